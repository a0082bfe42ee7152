// The server connection task against servers that fail: reports in order, the connect limit,
// the retry delays, a lost connection, and the end of the task.
#include <fstream>
#include <sstream>

#include "server_task_support.h"

namespace gantry_mcp_client {
namespace {

using namespace testing;

// The first retry comes after 20 ms, so tests that need one don't wait long, while the cap of 60 s
// is far too high to play a part in them.
constexpr ServerTaskTimings quick{.first_delay = 20ms, .delay_cap = 60s, .listing_pause = 50ms};

bool is_failed(const ServerEvent& event) {
  return event.is<ServerEvent::Failed>();
}

// Five failures have four waits between them. From 25 ms the delay doubles to 50 ms, and there the
// cap holds it: 25, 50, 50, 50.
TEST(ServerTask, failed_attempts_are_retried_after_doubling_delays_up_to_the_cap) {
  TaskRun run;
  auto groups = std::make_shared<GroupsRecord>();
  run.start("gone", stdio_inputs("/nonexistent/server", {}, groups),
            {.first_delay = 25ms, .delay_cap = 50ms});
  // Connecting, Failed, five times.
  ASSERT_TRUE(run.recorder.wait_for(10));
  ASSERT_TRUE(run.stop());
  const auto reports = run.recorder.reports();
  for (std::size_t i = 0; i < 10; ++i) {
    // The numbers are positions in the event's variant, 0 for `Connecting` and 5 for `Failed`, so
    // reordering its alternatives changes what this checks.
    EXPECT_EQ(reports[i].event.value.index(), i % 2 == 0 ? 0u : 5u) << i;
  }
  EXPECT_EQ(failure_of(reports[1].event),
            "could not start `/nonexistent/server`: No such file or directory");
  const std::chrono::milliseconds waits[] = {25ms, 50ms, 50ms, 50ms};
  // Wait `i` runs from the failure at `2i + 1` to the next attempt at `2i + 2`: reports 1 to 2 for
  // the first, 7 to 8 for the last.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto waited = reports[2 * i + 2].at - reports[2 * i + 1].at;
    EXPECT_GE(waited, waits[i]) << i;
    // The cap holds: the later waits are not doubled again (that would be 100 and 200 ms).
    if (i == 3) {
      // Without the cap this wait would be at least 200 ms. The bound of 180 ms stays below that
      // and leaves a slow machine room above the 50 ms expected.
      EXPECT_LT(waited, 180ms);
    }
  }
  EXPECT_TRUE(groups->pids.empty());
}

TEST(ServerTask, a_server_that_never_answers_fails_after_the_connect_limit_and_is_ended) {
  TaskRun run;
  auto groups = std::make_shared<GroupsRecord>();
  run.start("silent", raw_server({"silent"}, groups, 1s), quick);
  ASSERT_TRUE(run.recorder.wait_until(is_failed, 5s));
  // Taken while the task is still running. A retry may already have added reports, hence at least
  // three and not exactly three.
  const auto reports = run.recorder.reports();
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(run.recorder.kinds()[0], "Connecting");
  const auto* spawned = reports[1].event.get<ServerEvent::Spawned>();
  ASSERT_NE(spawned, nullptr);
  EXPECT_EQ(failure_of(reports[2].event), "no answer within 1s");
  // Measured from the `Connecting` report, so the time to start the process is included.
  EXPECT_GE(reports[2].at - reports[0].at, 1s);
  // The abandoned attempt's process was ended and struck off.
  EXPECT_FALSE(process_alive(static_cast<pid_t>(spawned->pid)));
  ASSERT_TRUE(run.stop());
  EXPECT_TRUE(groups->pids.empty());
}

// Each mode breaks the handshake in its own way: the server leaves, answers with another protocol
// version, or sends a line without end. Only a part of the text is compared, as the rest may vary.
TEST(ServerTask, handshake_failures_report_the_client_library_text) {
  struct Case {
    const char* mode;
    std::string contains;
  };
  const Case cases[] = {
      {"exit", "ended"},
      {"version", "the server answered protocol version \"1999-01-01\""},
      {"endless", "a line passed the limit of"},
  };
  for (const Case& c : cases) {
    TaskRun run;
    auto groups = std::make_shared<GroupsRecord>();
    run.start("raw", raw_server({c.mode}, groups), quick);
    ASSERT_TRUE(run.recorder.wait_until(is_failed)) << c.mode;
    // Stopped as soon as the failure is seen, so that the retry, due 20 ms later, adds nothing to
    // the exact list below.
    ASSERT_TRUE(run.stop());
    EXPECT_EQ(run.recorder.kinds(), (std::vector<std::string>{"Connecting", "Spawned", "Failed"}))
        << c.mode;
    EXPECT_NE(failure_of(run.recorder.reports()[2].event).find(c.contains), std::string::npos)
        << c.mode << ": " << failure_of(run.recorder.reports()[2].event);
    EXPECT_TRUE(groups->pids.empty()) << c.mode;
  }
}

TEST(ServerTask, garbage_before_the_answer_is_skipped_and_no_tools_capability_lists_nothing) {
  // The process id in the name keeps test runs at the same time from writing to one log.
  const auto log =
      std::filesystem::temp_directory_path() / ("mcp-raw-" + std::to_string(::getpid()) + ".log");
  TaskRun run;
  auto groups = std::make_shared<GroupsRecord>();
  run.start("raw", raw_server({"garbage", log.string()}, groups), quick);
  // `Connecting`, `Spawned` and `Connected`: the garbage brings no report of its own.
  ASSERT_TRUE(run.recorder.wait_for(3));
  const auto reports = run.recorder.reports();
  const auto* connected = reports[2].event.get<ServerEvent::Connected>();
  ASSERT_NE(connected, nullptr) << failure_of(reports[2].event);
  EXPECT_TRUE(connected->tools.empty());
  auto logged = [&] {
    std::ifstream in(log);
    std::stringstream seen;
    seen << in.rdbuf();
    return seen.str();
  };
  // The server writes what it read in its own time: the connection is reported once the answer
  // is read, maybe before the server has read the notification that follows it.
  EXPECT_TRUE(
      eventually([&] { return logged().find("notifications/initialized") != std::string::npos; }));
  ASSERT_TRUE(run.stop());
  // Checked after the task has ended, so a request sent late would show too. The empty list above
  // must come from not asking, not from an empty answer.
  EXPECT_EQ(logged().find("tools/list"), std::string::npos);
  std::filesystem::remove(log);
}

TEST(ServerTask, a_lost_connection_is_reported_and_retried_after_the_first_delay) {
  TaskRun run;
  auto groups = std::make_shared<GroupsRecord>();
  run.start("raw", raw_server({"leave"}, groups), quick);
  // The first attempt gives four reports, up to the lost connection; two more show that a second
  // one has started a process.
  ASSERT_TRUE(run.recorder.wait_for(6));
  ASSERT_TRUE(run.stop());
  const auto kinds = run.recorder.kinds();
  // Only the first six are compared, because the second attempt may get further before the stop
  // takes effect.
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 6),
            (std::vector<std::string>{"Connecting", "Spawned", "Connected", "Failed", "Connecting",
                                      "Spawned"}));
  const auto reports = run.recorder.reports();
  EXPECT_EQ(failure_of(reports[3].event), "server `raw` disconnected");
  EXPECT_GE(reports[4].at - reports[3].at, quick.first_delay);
  // The upper bound separates the first delay of 20 ms from a wait anywhere near the cap of 60 s.
  EXPECT_LT(reports[4].at - reports[3].at, 1s);
  const auto first = reports[1].event.get<ServerEvent::Spawned>()->pid;
  EXPECT_FALSE(process_alive(static_cast<pid_t>(first)));
}

// The silent server never answers, so the task is stopped in the middle of the handshake, with two
// reports given.
TEST(ServerTask, closing_the_channel_ends_the_task_and_its_server_without_another_report) {
  TaskRun run;
  auto groups = std::make_shared<GroupsRecord>();
  run.start("raw", raw_server({"silent"}, groups), quick);
  ASSERT_TRUE(run.recorder.wait_for(2));
  const auto pid = run.recorder.reports()[1].event.get<ServerEvent::Spawned>()->pid;
  EXPECT_TRUE(process_alive(static_cast<pid_t>(pid)));
  ASSERT_TRUE(run.stop());
  EXPECT_FALSE(process_alive(static_cast<pid_t>(pid)));
  EXPECT_TRUE(groups->pids.empty());
  // Gives a report that comes late the time to show up before they are counted again.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(run.recorder.reports().size(), 2u);
}

// Zero is raised to one second for both settings, so retries never spin and a connection always
// gets some time. A setting of 120 is used as it is. `UINT64_MAX` seconds do not fit in
// milliseconds, so the limit stops at the largest value instead of wrapping round.
TEST(ServerTask, settings_of_zero_act_as_one_second) {
  McpSettings settings;
  settings.first_retry_secs = 0;
  settings.connect_timeout_secs = 0;
  EXPECT_EQ(timings_of(settings).first_delay, 1s);
  EXPECT_EQ(connect_limit_of(settings), 1s);
  settings.first_retry_secs = 120;
  settings.connect_timeout_secs = UINT64_MAX;
  EXPECT_EQ(timings_of(settings).first_delay, 120s);
  EXPECT_EQ(connect_limit_of(settings), std::chrono::milliseconds::max());
  EXPECT_EQ(no_answer_text(30s), "no answer within 30s");
}

}  // namespace
}  // namespace gantry_mcp_client
