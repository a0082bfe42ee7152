// The saving pipeline: the session log's handle on the memory log's writer, the save pass, the
// save schedule run on demand, the end-of-frame write and reading saved values back.
#include "gantry/ecs/session/session_log.h"

#include <chrono>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "gantry/memory/replay.h"

#include "gantry/ecs/saved/saved.h"

namespace gantry_ecs::session_log {

namespace conversation = gantry_core::conversation;

namespace {

bool accepting(const gantry_memory::SessionLog& writer) {
  return writer.store && writer.state.logging && !writer.state.failure;
}

// Lines are taken (written, or held while a failure stands) whenever a store is there and saving
// is on.
bool holding(const gantry_memory::SessionLog& writer) {
  return writer.store && writer.state.logging;
}

}  // namespace

SessionLog::SessionLog() : writer_(std::make_shared<gantry_memory::SessionLog>()) {
  writer_->state.logging = false;
}

SessionLog::SessionLog(std::shared_ptr<gantry_memory::LogStore> store) : SessionLog() {
  writer_->store = std::move(store);
}

bool SessionLog::has_store() const {
  std::lock_guard lock(writer_->mutex);
  return writer_->store != nullptr;
}

bool SessionLog::accepts_writes() const {
  std::lock_guard lock(writer_->mutex);
  return accepting(*writer_);
}

bool SessionLog::takes_lines() const {
  std::lock_guard lock(writer_->mutex);
  return holding(*writer_);
}

void SessionLog::switch_on() const {
  std::lock_guard lock(writer_->mutex);
  if (writer_->store) writer_->state.logging = true;
}

void SessionLog::write_waiting_lines() const {
  std::lock_guard lock(writer_->mutex);
  if (!holding(*writer_)) return;
  for (auto& [name, log] : writer_->state.logs) {
    if (!log.pending.empty()) log.due = true;
  }
}

std::optional<std::string> SessionLog::failure() const {
  std::lock_guard lock(writer_->mutex);
  return writer_->state.failure;
}

std::optional<std::uint64_t> SessionLog::unsaved_since() const {
  std::lock_guard lock(writer_->mutex);
  const gantry_memory::WriterState& state = writer_->state;
  if (!state.failure || !state.failure_told) return std::nullopt;
  return state.failure_told_at_ms;
}

std::vector<ConversationChanged> SessionLog::save_changes(
    ecs::Entity agent, const agent::AgentId& id, conversation::Conversation& conversation) const {
  // Without a store, or before saving is on, nothing is kept.
  if (!takes_lines()) {
    conversation.outbox.clear();
    return {};
  }
  // While a failure stands the records are held as lines, and the write after the retry appends
  // them: a failure costs what it held back, never the conversation written anew.
  std::vector<conversation::LoggedEdit> written =
      gantry_memory::log_conversation_changes(*writer_, id.value, conversation);

  std::lock_guard lock(writer_->mutex);
  auto log = writer_->state.logs.find(id.value);
  // The log could not be opened: what came back is the outbox taken, not records appended.
  if (log == writer_->state.logs.end()) return {};
  if (written.empty()) return {};
  // Held, not appended: nothing to announce yet.
  if (writer_->state.failure) return {};
  log->second.due = true;
  std::vector<ConversationChanged> changes;
  changes.reserve(written.size());
  for (auto& change : written)
    changes.push_back(ConversationChanged{agent, std::move(change)});
  return changes;
}

void SessionLog::save_state(std::string_view log, std::string_view key,
                            std::optional<json::Value> value, bool existing) const {
  std::lock_guard lock(writer_->mutex);
  if (!holding(*writer_)) return;
  gantry_memory::WriterState& state = writer_->state;
  if (value && value->is_null()) value.reset();
  auto before = state.logs.find(log);
  const bool tracked = before != state.logs.end();
  const std::uint64_t lines = tracked ? before->second.lines : 0;
  // A log the store holds already (a loaded session's) is a saved session: a new value there is
  // kept by the next write even when no turn follows, like any later change.
  const bool on_store = tracked && before->second.written > 0;
  // The value that opens a log is remembered like any later one: otherwise its removal would
  // find nothing remembered and never be written, and a resumed session would bring it back.
  std::optional<json::Value> opening = tracked ? std::nullopt : value;
  gantry_memory::keep_state_value(state, log, std::string(key), std::move(value), existing ? 1 : 0);
  auto after = state.logs.find(log);
  if (after == state.logs.end() || after->second.lines == lines) return;
  if (opening) after->second.meta.kept.insert_or_assign(std::string(key), std::move(*opening));
  if (existing || on_store) {
    after->second.meta.mark |= 1;
    after->second.due = true;
  }
}

void SessionLog::open_child(std::string_view child, std::string_view parent) const {
  std::lock_guard lock(writer_->mutex);
  if (!holding(*writer_)) return;
  gantry_memory::LogWriter* log =
      gantry_memory::open_log(writer_->state, child, std::string(parent));
  // A new log's header waits in its pending bytes; the next write puts it on the store.
  if (log && !log->pending.empty()) log->due = true;
}

void SessionLog::retire(std::string_view id) const {
  std::lock_guard lock(writer_->mutex);
  if (!holding(*writer_)) return;
  gantry_memory::retire_log(writer_->state, id);
  if (auto log = writer_->state.logs.find(id); log != writer_->state.logs.end()) {
    log->second.due = true;
  }
}

std::optional<std::string> SessionLog::call_local_store() const {
  auto written = gantry_memory::call_local_store(*writer_);
  if (!written) return written.error().text();
  // What was due is on the store now; the next write waits for the next mark.
  std::lock_guard lock(writer_->mutex);
  for (auto& [name, log] : writer_->state.logs) {
    if (log.pending.empty()) log.due = false;
  }
  return std::nullopt;
}

std::optional<agent::Notice> SessionLog::write_and_tell() const {
  std::optional<std::string> failure = call_local_store();
  std::lock_guard lock(writer_->mutex);
  gantry_memory::WriterState& state = writer_->state;
  if (failure) {
    if (state.failure_told) return std::nullopt;
    state.failure_told = true;
    state.failure_told_at_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    ecs::log(ecs::LogLevel::Error, log_target, fmt::format("{}{}", stopped_event, *failure));
    if (writer_->on_told) writer_->on_told(state.failure_told_at_ms);
    return agent::Notice{fmt::format("{}{}", stopped_notice, *failure), std::nullopt,
                         agent::NoticeLevel::Error};
  }
  if (!state.failure_told) return std::nullopt;
  state.failure_told = false;
  if (writer_->on_told) writer_->on_told(std::nullopt);
  ecs::log(ecs::LogLevel::Info, log_target, std::string(saved_again_event));
  return agent::Notice{std::string(saved_again_notice), std::nullopt, agent::NoticeLevel::Info};
}

void SessionLog::try_again() const {
  std::lock_guard lock(writer_->mutex);
  if (!writer_->store || !writer_->state.failure) return;
  (void)gantry_memory::prepare_retry(writer_->state, *writer_->store);
}

void install_session_store(ecs::World& world, std::shared_ptr<gantry_memory::LogStore> store,
                           Opened opened) {
  world.insert_resource(SessionStore{store});
  world.insert_resource(SessionLog(std::move(store)));
  world.insert_resource(std::move(opened));
}

std::optional<ecs::Entity> Drain::save() {
  std::optional<ecs::Entity> last;
  for (auto [entity, id, conversation] : changed_) {
    // Emptying an outbox is no change of the conversation: only a save that appended marks it.
    std::vector<ConversationChanged> changes =
        log_->save_changes(entity, id, conversation.bypass_change_detection());
    if (changes.empty()) continue;
    conversation.set_changed();
    for (auto& change : changes)
      committed_.write(std::move(change));
    last = entity;
  }
  return last;
}

void open_child_log(ecs::On<ecs::Add, agent::SpawnedBy> added,
                    ecs::Query<const agent::AgentId&, const agent::SpawnedBy&> spawned,
                    ecs::Query<const agent::AgentId&> ids, ecs::Res<SessionLog> log) {
  auto child = spawned.get(added.entity());
  if (!child) return;
  const auto& [child_id, by] = *child;
  auto parent_id = ids.get(by.parent);
  if (!parent_id) return;
  log->open_child(child_id.value, parent_id->value);
}

void retire(ecs::On<Retire> event,
            ecs::Query<const agent::AgentId&, ecs::Mut<agent::Conversation>> agents,
            ecs::Res<SessionLog> log, ecs::MessageWriter<ConversationChanged> changes,
            ecs::Commands commands) {
  const ecs::Entity entity = event->entity;
  auto agent = agents.get(entity);
  if (!agent) return;
  auto& [id, conversation] = *agent;
  // The last changes come before the retired record, and are announced before the despawn.
  std::vector<ConversationChanged> saved =
      log->save_changes(entity, id, conversation.bypass_change_detection());
  conversation.set_changed();
  for (auto& change : saved)
    changes.write(std::move(change));
  log->retire(id.value);
  commands.queue([entity](ecs::World& world) {
    if (world.contains(entity)) world.despawn(entity);
  });
}

void save_conversations(Drain drain, ecs::ResMut<SavedOne> saved) {
  if (std::optional<ecs::Entity> last = drain.save()) saved->agent = last;
}

namespace {

// True when running the save schedule now would change nothing: it holds only the conversation
// saver, the saver's parameters are all there, and no conversation changed since the saver last
// ran (what its own query would find). The agent pass saves at eight points, most of which find
// nothing new; running the schedule to learn that costs far more than the look.
bool nothing_to_save(ecs::World& world, const ecs::Schedule& schedule) {
  if (!world.contains_resource<SessionLog>() ||
      !world.contains_resource<ecs::Messages<ConversationChanged>>()) {
    return false;
  }
  if (schedule.system_count() != 1 || schedule.system(0).name() != saver_name) return false;
  const ecs::Tick last_run = schedule.system(0).last_run();
  if (last_run == 0) return false;
  if (const auto* kept = world.resource_ptr<ChangedConversations>())
    return kept->changed.query(world, last_run).is_empty();
  return ChangedConversations(world).changed.query(world, last_run).is_empty();
}

}  // namespace

std::optional<ecs::Entity> save_at_once(ecs::World& world) {
  if (!world.contains_resource<SavedOne>()) return std::nullopt;
  world.resource_ptr<SavedOne>()->agent.reset();
  const ecs::Schedule* schedule = world.schedules().get(SaveConversations{});
  if (!schedule) return std::nullopt;
  if (nothing_to_save(world, *schedule)) return std::nullopt;
  (void)world.run_schedule(SaveConversations{});
  SavedOne* saved = world.resource_ptr<SavedOne>();
  if (!saved) return std::nullopt;
  return std::exchange(saved->agent, std::nullopt);
}

void save_now(ecs::World& world) {
  save_at_once(world);
}

void write_logs(ecs::Res<SessionLog> log, ecs::MessageWriter<agent::Notice> notices) {
  if (std::optional<agent::Notice> notice = log->write_and_tell())
    notices.write(std::move(*notice));
}

void write_at_once(ecs::World& world) {
  save_at_once(world);
  const SessionLog* log = world.resource_ptr<SessionLog>();
  if (!log) return;
  if (std::optional<agent::Notice> notice = log->write_and_tell())
    agent::write_notice(world, std::move(*notice));
}

void try_again_on_message(ecs::On<ecs::Add, inbox::Incoming> added, ecs::Res<SessionLog> log) {
  (void)added;
  log->try_again();
}

void try_again_on_exit(ecs::Query<const agent::AgentId&, ecs::Mut<agent::Conversation>> agents,
                       ecs::Res<SessionLog> log) {
  if (!log->failure()) return;
  log->try_again();
  if (!log->accepts_writes()) return;
  // What a failed log dropped leaves a conversation out of step with it: saved, it is written
  // whole.
  for (auto [id, conversation] : agents) {
    (void)id;
    conversation.set_changed();
  }
}

std::expected<ecs::AnyValue, std::string> read_saved_value(std::string_view key,
                                                           const json::Value& value,
                                                           const ecs::TypeRegistry& registry) {
  const ecs::TypeRegistration* registration = registry.get_by_path(key);
  if (!registration || !registration->has<SavedComponent>()) {
    return std::unexpected(std::string("no plugin saves it in this build"));
  }
  if (!registration->has<ecs::ReflectComponent>()) {
    return std::unexpected(std::string("it is not a reflected component"));
  }
  constexpr std::string_view no_longer_fits = "its saved value no longer fits";
  auto read = ecs::from_json(*registration, value);
  if (!read) return std::unexpected(fmt::format("{}: {}", no_longer_fits, read.error().message));
  if (!registration->has<ecs::ReflectFromReflect>() || !read->has_value()) {
    return std::unexpected(std::string(no_longer_fits));
  }
  return std::move(*read);
}

void remove_unsaved_marks(const std::vector<std::filesystem::path>& paths) {
  for (const std::filesystem::path& path : paths) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

}  // namespace gantry_ecs::session_log

std::optional<std::string> ecs::ParamTraits<gantry_ecs::session_log::Drain>::validate(
    World& world, State&, const SystemMeta&) {
  using namespace gantry_ecs::session_log;
  if (!world.contains_resource<SessionLog>()) {
    return std::string("Parameter `Drain::log` failed validation: Resource does not exist");
  }
  if (!world.contains_resource<ecs::Messages<ConversationChanged>>()) {
    return std::string(
        "Parameter `Drain::committed` failed validation: the message type was not added");
  }
  return std::nullopt;
}
