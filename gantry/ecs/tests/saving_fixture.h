// An agent world with the session log on a store in a temporary folder: the agent plugin, the
// session log's plugin, saving switched on as the restore does, a disk that fails on request,
// and readers of what reached the store and of the messages and log events of the frames.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/memory/store.h"

namespace gantry_ecs::testing {

namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;

// The local disk, with appends to logs and writes of files failing while asked to, and room
// for a number of bytes when given one.
class FailingDisk final : public gantry_memory::Disk {
 public:
  std::atomic<bool> fail_appends = false;
  std::atomic<bool> fail_files = false;
  // Every append and every file written fails, as in a folder made read-only.
  std::atomic<bool> read_only = false;
  // A failed append writes the first half of its bytes, as a disk that fills up during it does.
  std::atomic<bool> half_written = false;
  // The bytes the disk still takes (negative: no bound): a write past them stores what fits and
  // fails as a full disk does; a cut gives its bytes back.
  std::atomic<std::int64_t> room = -1;

  gantry_memory::StoreResult<void> append(const std::filesystem::path& path,
                                          std::string_view bytes) override {
    if (fail_appends || read_only) {
      if (half_written && !read_only) (void)Disk::append(path, bytes.substr(0, bytes.size() / 2));
      return refused();
    }
    const std::size_t fits = fitting(bytes.size());
    if (auto done = Disk::append(path, bytes.substr(0, fits)); !done) return done;
    if (fits < bytes.size()) return refused();
    return {};
  }
  gantry_memory::StoreResult<void> write_new(const std::filesystem::path& path,
                                             std::string_view bytes, bool flush) override {
    if (read_only) return refused();
    if (fail_files && path.string().find("blobs") != std::string::npos) return refused();
    const std::size_t fits = fitting(bytes.size());
    if (auto done = Disk::write_new(path, bytes.substr(0, fits), flush); !done) return done;
    if (fits < bytes.size()) return refused();
    return {};
  }
  // A removed file gives its bytes back.
  gantry_memory::StoreResult<void> remove(const std::filesystem::path& path) override {
    std::error_code failed;
    const std::uint64_t before = std::filesystem::file_size(path, failed);
    if (auto done = Disk::remove(path); !done) return done;
    if (!failed && room >= 0) room += static_cast<std::int64_t>(before);
    return {};
  }
  gantry_memory::StoreResult<void> truncate(const std::filesystem::path& path,
                                            std::uint64_t length) override {
    std::error_code failed;
    const std::uint64_t before = std::filesystem::file_size(path, failed);
    if (auto done = Disk::truncate(path, length); !done) return done;
    if (!failed && room >= 0 && before > length) room += static_cast<std::int64_t>(before - length);
    return {};
  }

 private:
  std::size_t fitting(std::size_t wanted) {
    if (room < 0) return wanted;
    const std::size_t fits = std::min(wanted, static_cast<std::size_t>(room.load()));
    room -= static_cast<std::int64_t>(fits);
    return fits;
  }
  static gantry_memory::StoreResult<void> refused() {
    return std::unexpected(
        gantry_memory::StoreError::io(gantry_memory::IoKind::other, "no space left on device"));
  }
};

// The error events, and every event of the session log, captured while the fixture lives.
class CapturedEvents {
 public:
  CapturedEvents() {
    previous_ = ecs::set_log_sink([this](const ecs::LogRecord& record) {
      if (record.level != ecs::LogLevel::Error && record.target != session_log::log_target) return;
      std::lock_guard lock(mutex_);
      events_.push_back(std::string(record.target) + ": " + std::string(record.message));
    });
  }
  ~CapturedEvents() { ecs::set_log_sink(previous_); }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  ecs::LogSink previous_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

struct StateLine {
  std::string key;
  json::Value value;
  bool operator==(const StateLine&) const = default;
};

class SavingWorld {
 public:
  enum class Store { none, off, on };

  explicit SavingWorld(Store store = Store::on,
                       const std::function<void(ecs::App&)>& before_finish = {}) {
    static std::atomic<int> counter = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("corvella-saving-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(folder_);
    app.add_plugins(AgentPlugin{});
    app.add_plugins(session_log::SessionLogPlugin{});
    if (before_finish) before_finish(app);
    app.finish();
    app.cleanup();
    if (store == Store::none) return;
    this->store = std::make_shared<gantry_memory::LocalStore>(folder_, disk);
    session_log::install_session_store(world(), this->store, {});
    if (store == Store::on) log().switch_on();
    // Saving stays off: with nothing opened and no store to open, the restore at the first
    // update finds nothing to restore and leaves the switch as it is.
    if (store == Store::off) {
      world().remove_resource<session_log::Opened>();
      world().remove_resource<session_log::SessionStore>();
    }
  }
  ~SavingWorld() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  ecs::World& world() { return app.world(); }
  const std::filesystem::path& folder() const { return folder_; }
  // The bytes of every file below the store's folder, and the paths of those below `part`.
  std::uint64_t bytes_on_disk() const {
    std::uint64_t total = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ignored))
      if (entry.is_regular_file(ignored)) total += entry.file_size(ignored);
    return total;
  }
  std::vector<std::string> files_named(std::string_view part) const {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ignored)) {
      const std::string path = entry.path().lexically_relative(folder_).generic_string();
      if (path.find(part) != std::string::npos) found.push_back(path);
    }
    return found;
  }
  const session_log::SessionLog& log() { return world().resource<session_log::SessionLog>(); }

  ecs::Entity spawn_agent(std::string id) {
    return world().spawn(agent::Agent{}, agent::AgentId{std::move(id)}).id();
  }
  void say(ecs::Entity agent, std::string text) {
    auto conv = world().get_mut<agent::Conversation>(agent);
    auto content = std::make_shared<const message::Message>(
        message::Message::user({message::Text{std::move(text), {}, {}}}));
    conversation::edit_conversation(
        *conv, conversation::Edit{conversation::Edit::Push{
                   {conversation::Entry{conv->next_id, std::nullopt, std::nullopt, content}}}});
  }

  // A reply of `text` as a streamed one is kept: its stored item leaves the text out (the part
  // holds it).
  void reply(ecs::Entity agent, std::string text) {
    auto conv = world().get_mut<agent::Conversation>(agent);
    message::Native native;
    native.item = json::Value::parse(
        R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":null}]})");
    message::Text part{std::move(text), {}, {}};
    part.native = std::move(native);
    auto content = std::make_shared<const message::Message>(
        message::Message::assistant(message::AssistantMessage{{std::move(part)}, {}, {}}));
    conversation::edit_conversation(
        *conv, conversation::Edit{conversation::Edit::Push{
                   {conversation::Entry{conv->next_id, std::nullopt, std::nullopt, content}}}});
  }

  // The state lines the writer holds for the log and has not written yet.
  std::vector<StateLine> pending_states(std::string_view log_name) {
    std::vector<StateLine> out;
    const auto& writer = log().writer();
    std::lock_guard lock(writer->mutex);
    auto found = writer->state.logs.find(log_name);
    if (found == writer->state.logs.end()) return out;
    std::string_view text = found->second.pending;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
      json::Value line = json::Value::parse(text.substr(start, end - start));
      if (line.value("type", std::string()) == "state") {
        out.push_back({line.at("key").get<std::string>(), line.at("value")});
      }
    }
    return out;
  }

  // The "type" of each line of the log as the store holds it.
  std::vector<std::string> stored_types(std::string_view log_name) {
    std::vector<std::string> out;
    for (const json::Value& line : stored_lines(log_name)) {
      out.push_back(line.value("type", std::string()));
    }
    return out;
  }
  std::vector<StateLine> stored_states(std::string_view log_name) {
    std::vector<StateLine> out;
    for (const json::Value& line : stored_lines(log_name)) {
      if (line.value("type", std::string()) == "state") {
        out.push_back({line.at("key").get<std::string>(), line.at("value")});
      }
    }
    return out;
  }
  std::vector<json::Value> stored_lines(std::string_view log_name) {
    std::vector<json::Value> out;
    if (!store) return out;
    auto text = store->read_log(log_name);
    if (!text) return out;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) break;
      out.push_back(json::Value::parse(text->substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }

  // Messages of type M written since the last call.
  template <class M>
  std::vector<M> take() {
    std::vector<M> out;
    const auto* messages = world().get_resource<ecs::Messages<M>>();
    if (!messages) return out;
    std::uint64_t& cursor = cursors_[typeid(M).name()];
    for (const M& m : messages->since(cursor))
      out.push_back(m);
    cursor = messages->next_sequence();
    return out;
  }

  ecs::App app;
  std::shared_ptr<FailingDisk> disk = std::make_shared<FailingDisk>();
  std::shared_ptr<gantry_memory::LocalStore> store;
  CapturedEvents events;

 private:
  std::filesystem::path folder_;
  std::map<std::string, std::uint64_t> cursors_;
};

}  // namespace gantry_ecs::testing
