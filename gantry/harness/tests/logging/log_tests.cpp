#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ecs/log.h"
#include "gantry/core/events.h"
#include "gantry/harness/host/session/log.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/http/log.h"

namespace gantry_harness::host::session {
namespace {

namespace fs = std::filesystem;
using trace::Field;
using trace::FieldValue;
using trace::Level;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "gantry-log-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
};

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::optional<Logged> record_of(Level level, std::vector<Field> fields) {
  return logged_record(trace::Event{level, "gantry_harness::x", fields});
}

TEST(Capture, records_of_warnings_and_errors_from_their_fields) {
  const auto text = [](const char* s) { return FieldValue(std::string(s)); };
  struct Case {
    const char* what;
    Level level;
    std::vector<Field> fields;
    std::optional<Logged> expected;
  };
  const std::vector<Case> cases{
      {"info is never kept", Level::info, {{"message", text("fine")}}, std::nullopt},
      {"warning with a text field",
       Level::warn,
       {{"message", text("retry failed")}, {"path", text("a b")}},
       Logged{NoticeLevel::Warn, "gantry_harness::x", "retry failed path=a b", {}, {}}},
      {"field before the message, agent and log.file",
       Level::error,
       {{"count", std::uint64_t{3}},
        {"agent", text("a-1")},
        {"message", text("lost")},
        {"log.file", text("x.cpp")}},
       Logged{NoticeLevel::Error, "gantry_harness::x", "lost count=3", "a-1", {}}},
      {"no message begins with a blank; a second agent replaces the first",
       Level::warn,
       {{"agent", text("a-1")}, {"ok", false}, {"agent", std::int64_t{7}}},
       Logged{NoticeLevel::Warn, "gantry_harness::x", " ok=false", "7", {}}},
      {"log.target as text replaces the target, other log. fields are left out",
       Level::warn,
       {{"message", text("m")},
        {"log.target", text("origin::mod")},
        {"log.line", std::uint64_t{9}}},
       Logged{NoticeLevel::Warn, "origin::mod", "m", {}, {}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(record_of(c.level, c.fields), c.expected) << c.what;
}

TEST(Capture, a_full_queue_keeps_the_first_256_and_a_dropped_queue_takes_nothing) {
  ecs::App app;
  auto layer = capture_layer(app);
  auto channel = app.world().resource<LoggedQueue>().channel;
  EXPECT_TRUE(app.world().resource<ecs::AppTypeRegistry>().read()->get_by_path(Logged::type_path));
  for (int i = 0; i < 257; ++i) {
    const std::vector<Field> fields{{"message", std::to_string(i)}};
    layer->on_event(trace::Event{Level::warn, "t", fields});
  }
  const std::vector<Field> info{{"message", std::string("info")}};
  layer->on_event(trace::Event{Level::info, "t", info});
  const auto records = channel->take_all();
  ASSERT_EQ(records.size(), 256u);
  EXPECT_EQ(records.front().message, "0");
  EXPECT_EQ(records.back().message, "255");

  app.world().remove_resource<LoggedQueue>();
  EXPECT_FALSE(channel->try_send(Logged{}));
  EXPECT_TRUE(channel->take_all().empty());
}

TEST(Capture, senders_on_many_threads_fill_the_queue_exactly_in_order_per_thread) {
  LoggedChannel channel;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&channel, t] {
      for (int i = 0; i < 100; ++i) {
        channel.try_send(Logged{NoticeLevel::Warn, std::to_string(t), std::to_string(i), {}, {}});
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  const auto records = channel.take_all();
  ASSERT_EQ(records.size(), 256u);
  std::map<std::string, int> last;
  for (const auto& record : records) {
    const int i = std::stoi(record.message);
    auto [it, fresh] = last.try_emplace(record.target, i);
    if (!fresh) {
      EXPECT_GT(i, std::exchange(it->second, i));
    }
  }
  EXPECT_TRUE(channel.try_send(Logged{}));  // room again once taken
}

TEST(Capture, library_logs_reach_the_layers) {
  std::vector<std::string> seen;
  struct Recorder final : trace::Layer {
    std::vector<std::string>* seen;
    void on_event(const trace::Event& event) override {
      seen->push_back(std::string(event.target) + " " + trace::render(*event.field("message")));
    }
  };
  auto recorder = std::make_shared<Recorder>();
  recorder->seen = &seen;
  trace::ScopedSubscriber scope(std::make_shared<trace::Subscriber>(
      Level::info, std::vector<std::shared_ptr<trace::Layer>>{recorder}));
  route_library_logs();
  ecs::log(ecs::LogLevel::Warn, "ecs", "refused");
  ecs::log(ecs::LogLevel::Debug, "ecs", "below the level");
  gantry_http::log_event(gantry_http::LogLevel::error, "gantry_http", "no roots");
  gantry_core::events::emit({gantry_core::events::Level::warn, "gantry_core::x", "odd", {}});
  ecs::set_log_sink({});
  gantry_http::set_log_sink({});
  gantry_core::events::set_sink({});
  EXPECT_EQ(seen, (std::vector<std::string>{"ecs refused", "gantry_http no roots",
                                            "gantry_core::x odd"}));
}

// A world holding the text log of `file`, opened as the log set-up opens it.
struct LogRun {
  ecs::World world;
  explicit LogRun(const fs::path& file) { world.insert_resource(open_text_log(file)); }
  const TextLog& log() { return world.resource<TextLog>(); }
  void line(const std::string& text) { log().writer->write(text + "\n"); }
};

TEST(TextLog, opening_tells_where_this_runs_lines_begin) {
  TempDir dir;
  const fs::path file = dir.path / "agent.log";
  {
    LogRun first(file);
    EXPECT_EQ(first.log().prior_len, std::nullopt);
    EXPECT_EQ(first.log().path, file);
    first.line("one");
  }
  LogRun second(file);
  EXPECT_EQ(second.log().prior_len, 4u);
  second.line("two");
  EXPECT_EQ(read(file), "one\ntwo\n");

  ::chmod(dir.path.c_str(), 0500);
  if (::geteuid() != 0) {
    LogRun refused(dir.path / "other.log");
    EXPECT_EQ(refused.log().path, std::nullopt);
    refused.line("nowhere");  // no file, no failure
  }
}

TEST(TextLog, moves_leave_a_file_from_before_as_it_was_found) {
  struct Case {
    const char* what;
    bool existed;
    bool to_file;
    std::optional<std::string> old_after;  // none: the old file is gone
    std::optional<std::string> new_after;
  };
  const std::string before(100, 'x');
  const std::vector<Case> cases{
      {"old file, to a file", true, true, before, "run\n"},
      {"old file, to none", true, false, before, std::nullopt},
      {"own file, to a file", false, true, std::nullopt, "run\n"},
      {"own file, to none", false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path old_file = dir.path / "session" / "agent.log";
    const fs::path new_file = dir.path / "scratch" / "deep" / "agent.log";
    fs::create_directories(old_file.parent_path());
    if (c.existed) write(old_file, before);
    LogRun run(old_file);
    run.line("run");
    std::optional<fs::path> target;
    if (c.to_file) target = new_file;
    move_text_log(run.world, target);
    EXPECT_EQ(run.log().path, target) << c.what;
    EXPECT_EQ(run.log().prior_len, std::nullopt) << c.what;
    run.line("after");
    EXPECT_EQ(fs::exists(old_file) ? std::optional(read(old_file)) : std::nullopt, c.old_after)
        << c.what;
    const std::optional<std::string> written =
        c.new_after ? std::optional(*c.new_after + "after\n") : std::nullopt;
    EXPECT_EQ(fs::exists(new_file) ? std::optional(read(new_file)) : std::nullopt, written)
        << c.what;
  }
}

TEST(TextLog, moves_that_change_nothing) {
  TempDir dir;
  const fs::path file = dir.path / "agent.log";
  // Without a text log a move does nothing.
  ecs::World bare;
  move_text_log(bare, dir.path / "x.log");
  EXPECT_FALSE(fs::exists(dir.path / "x.log"));

  LogRun run(file);
  run.line("a");
  move_text_log(run.world, dir.path / "." / "agent.log");  // the current path
  EXPECT_EQ(run.log().path, file);

  // A failed move is logged (through the unmoved log) and changes nothing.
  write(dir.path / "blocker", "");
  trace::ScopedSubscriber scope(std::make_shared<trace::Subscriber>(
      Level::info, std::vector<std::shared_ptr<trace::Layer>>{
                       std::make_shared<trace::FormatLayer>(run.log().writer)}));
  move_text_log(run.world, dir.path / "blocker" / "agent.log");
  EXPECT_EQ(run.log().path, file);
  const std::string text = read(file);
  EXPECT_TRUE(text.starts_with("a\n")) << text;
  EXPECT_NE(text.find(" ERROR gantry_harness::host::session: could not move the text log: "),
            std::string::npos)
      << text;
}

TEST(TextLog, the_layer_writes_into_the_session_folder) {
  TempDir dir;
  ecs::App app;
  app.world().insert_resource(SessionPaths{dir.path});
  auto layer = text_log_layer(app);
  EXPECT_EQ(app.world().resource<TextLog>().path, agent_log_path(dir.path));
  const std::vector<Field> fields{{"message", std::string("hello")}, {"n", std::uint64_t{1}}};
  layer->on_event(trace::Event{Level::info, "gantry_harness::t", fields});
  EXPECT_TRUE(read(agent_log_path(dir.path)).ends_with("  INFO gantry_harness::t: hello n=1\n"));
}

}  // namespace
}  // namespace gantry_harness::host::session
