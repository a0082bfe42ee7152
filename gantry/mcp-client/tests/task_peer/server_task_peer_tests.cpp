// The server connection task against real MCP servers: the SDK fixture's listing modes, relisting
// while connected, and server-everything over stdio (its environment) and streamable HTTP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdlib>

#include <fmt/ranges.h>
#include <asio/use_future.hpp>

#include "fixtures/everything_http.h"
#include "gantry/mcp_calls/connection.h"
#include "server_task_support.h"

namespace gantry_mcp_client {
namespace {

using namespace testing;

// The 50 ms listing pause sets the scale for the tests that wait out a possible relisting: their
// 200 ms sleep spans four such pauses.
constexpr ServerTaskTimings quick{.first_delay = 20ms, .delay_cap = 60s, .listing_pause = 50ms};

bool is_connected(const ServerEvent& event) {
  return event.is<ServerEvent::Connected>();
}
bool is_failed(const ServerEvent& event) {
  return event.is<ServerEvent::Failed>();
}

// Calls a tool from the test thread and blocks until the answer is in, so it must not run on the
// run's own executor. A failed call is not thrown: it comes back as a JSON string with the error's
// text, in place of the object holding `content`.
json::Value call(TaskRun& run, const std::shared_ptr<McpConnection>& link, std::string tool,
                 json::Value arguments = json::Value::object()) {
  // The callable itself is handed to co_spawn, which keeps it, and with it the captured link, tool
  // and arguments, alive until the coroutine ends. Passing the awaitable of a temporary lambda
  // would leave those captures dangling.
  auto answer = asio::co_spawn(
      run.executor(),
      [link, tool, arguments]() -> asio::awaitable<json::Value> {
        auto result = co_await link->peer->call_tool(tool, arguments, std::chrono::seconds(10));
        co_return result ? *result : json::Value(result.error().text());
      },
      asio::use_future);
  // Rethrows here whatever the coroutine threw.
  return answer.get();
}

TEST(ServerTaskPeer, listings_gather_every_page_or_fail_whole) {
  struct Case {
    const char* mode;
    std::vector<std::string> tools;  // empty with `failure`: no Connected
    // Null means the listing must succeed and `tools` is compared, even when it is empty as for
    // "no-tools".
    const char* failure;
  };
  // The "paged" row expects "a" twice: names keep the order of the pages, and a repeated name is
  // not merged away.
  const Case cases[] = {
      {"paged", {"a", "b", "c", "a"}, nullptr},
      {"no-tools", {}, nullptr},
      {"bad-page", {}, "the second page is broken"},
  };
  for (const Case& c : cases) {
    TaskRun run;
    auto groups = std::make_shared<GroupsRecord>();
    run.start("modes", modes_server(c.mode, groups), quick);
    if (c.failure) {
      ASSERT_TRUE(run.recorder.wait_until(is_failed)) << c.mode;
      ASSERT_TRUE(run.stop());
      // Comparing the whole sequence shows that no Connected went out with the tools of the good
      // first page.
      EXPECT_EQ(run.recorder.kinds(),
                (std::vector<std::string>{"Connecting", "Spawned", "Failed"}));
      // Index 2 is the Failed report of the sequence just checked; only a part of its text is
      // matched, so wording around it may vary.
      EXPECT_NE(failure_of(run.recorder.reports()[2].event).find(c.failure), std::string::npos)
          << failure_of(run.recorder.reports()[2].event);
      // The listing's failure ended the attempt's process.
      EXPECT_TRUE(groups->pids.empty());
      continue;
    }
    ASSERT_TRUE(run.recorder.wait_until(is_connected))
        << c.mode << ": " << fmt::format("{}", fmt::join(run.recorder.kinds(), ", "));
    // An ordered comparison, so a lost page, a reordering or a dropped duplicate fails here.
    EXPECT_EQ(names_of(run.recorder.first_connected()->tools), c.tools) << c.mode;
    ASSERT_TRUE(run.stop());
    EXPECT_TRUE(groups->pids.empty());
  }
}

TEST(ServerTaskPeer, changes_during_the_first_listings_are_listed_again_at_most_three_times) {
  {
    TaskRun run;
    run.start("modes", modes_server("change-once", std::make_shared<GroupsRecord>()), quick);
    ASSERT_TRUE(run.recorder.wait_until(is_connected));
    // The first tool's name tells which listing it came from: "t2" means the change forced one
    // repeat, and that only the repeated result was reported.
    EXPECT_EQ(names_of(run.recorder.first_connected()->tools).front(), "t2");
    // Gives a stray relisting time to be reported before the run stops; the exact list of kinds
    // below would then show it.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(run.stop());
    EXPECT_EQ(run.recorder.kinds(),
              (std::vector<std::string>{"Connecting", "Spawned", "Connected"}));
  }
  TaskRun run;
  run.start("modes", modes_server("changing", std::make_shared<GroupsRecord>()), quick);
  // The four reports are Connecting, Spawned, Connected and Relisted, hence the indexes 2 and 3
  // below.
  ASSERT_TRUE(run.recorder.wait_for(4));
  ASSERT_TRUE(run.stop());
  // Kept in a local because the event pointers taken below point into it.
  const auto reports = run.recorder.reports();
  const auto* connected = reports[2].event.get<ServerEvent::Connected>();
  ASSERT_NE(connected, nullptr);
  // Three listings is the limit before connecting: with a server that changes every time, the
  // third result is reported instead of listing forever.
  EXPECT_EQ(names_of(connected->tools).front(), "t3");
  // The change still pending after the third listing: a relisting right after.
  const auto* relisted = reports[3].event.get<ServerEvent::Relisted>();
  ASSERT_NE(relisted, nullptr);
  EXPECT_EQ(names_of(relisted->tools).front(), "t4");
}

TEST(ServerTaskPeer, a_change_while_connected_is_relisted_and_a_failed_relisting_keeps_the_link) {
  for (const char* mode : {"quiet", "relist-fails"}) {
    TaskRun run;
    run.start("modes", modes_server(mode, std::make_shared<GroupsRecord>()), quick);
    ASSERT_TRUE(run.recorder.wait_until(is_connected)) << mode;
    const auto link = run.recorder.first_connected()->link;
    // The tool call itself makes the server announce a change, so the relisting can only start
    // once the session is up.
    EXPECT_EQ(call(run, link, "change")["content"][0]["text"], "changed");
    ASSERT_TRUE(run.recorder.wait_for(4)) << mode;
    const auto reports = run.recorder.reports();
    if (std::string(mode) == "quiet") {
      const auto* relisted = reports[3].event.get<ServerEvent::Relisted>();
      ASSERT_NE(relisted, nullptr);
      EXPECT_EQ(names_of(relisted->tools).front(), "t2");
    } else {
      const auto* failed = reports[3].event.get<ServerEvent::RelistFailed>();
      ASSERT_NE(failed, nullptr);
      EXPECT_NE(failed->error.find("cannot list again"), std::string::npos) << failed->error;
      // A call over the same link, made before the stop, shows that the failed relisting did not
      // close the session.
      EXPECT_EQ(call(run, link, "echo", {{"message", "still"}})["content"][0]["text"],
                "Echo: still");
    }
    ASSERT_TRUE(run.stop());
    // Counted after the stop: one change gives exactly one further report, and a failed relisting
    // brings no Failed and no new Connecting.
    EXPECT_EQ(run.recorder.reports().size(), 4u) << mode;
  }
}

TEST(ServerTaskPeer, a_stdio_server_sees_no_secrets_but_the_ledger_and_no_terminal_prompt) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // ledger.
  const auto folder =
      std::filesystem::temp_directory_path() / ("mcp-env-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Has to come before the server is launched, since the server's environment is expected to name
  // a path in this folder.
  gantry_harness::processes::start_process_ledger(folder);
  ::setenv("GANTRY_SECRET_PEER_TEST_KEY", "do-not-leak", 1);
  ::setenv("GIT_TERMINAL_PROMPT", "1", 1);

  TaskRun run;
  auto groups = std::make_shared<GroupsRecord>();
  run.start("everything",
            stdio_inputs(node_program(),
                         {peers_dir() + "/node_modules/@modelcontextprotocol/server-everything/"
                                        "dist/index.js",
                          "stdio"},
                         groups),
            quick);
  ASSERT_TRUE(run.recorder.wait_until(is_connected, 20s));
  const auto connected = run.recorder.first_connected();
  const auto names = names_of(connected->tools);
  EXPECT_NE(std::find(names.begin(), names.end(), "get-env"), names.end());
  const std::string env = call(run, connected->link, "get-env")["content"][0]["text"];
  // The variable's name and its value are searched for separately, so a value passed on under
  // another name is caught too.
  EXPECT_EQ(env.find("GANTRY_SECRET_"), std::string::npos);
  EXPECT_EQ(env.find("do-not-leak"), std::string::npos);
  // The test's own environment holds "1", so finding "0" proves the value is overridden for the
  // server and not merely inherited.
  EXPECT_NE(env.find("\"GIT_TERMINAL_PROMPT\": \"0\""), std::string::npos) << env;
  EXPECT_NE(env.find((folder / "groups").string()), std::string::npos);
  ASSERT_TRUE(run.stop());
  EXPECT_TRUE(groups->pids.empty());
  // Meaningful only after the stop, which has to take the server's entry out of the ledger as well
  // as out of `groups`.
  EXPECT_TRUE(gantry_harness::processes::process_ledger_ids().empty());
  ::unsetenv("GANTRY_SECRET_PEER_TEST_KEY");
  std::filesystem::remove_all(folder);
}

TEST(ServerTaskPeer, an_http_server_connects_with_its_headers_and_a_bad_header_sends_nothing) {
  const int port = mcp_test::free_port();
  const std::string everything = mcp_test::everything_script().string();
  const std::string loopback = mcp_test::loopback_preload().string();
  // Like the two paths above, built before the fork: the child then only reads finished strings
  // and never allocates, which could hang on a lock another thread held at the fork.
  const std::string port_variable = "PORT=" + std::to_string(port);
  // Between fork and exec only system calls: the test runs threads.
  const pid_t server = ::fork();
  // The child leads its own process group, so the kill of `-server` at the end also reaches
  // processes it starts. If exec fails, `_exit` leaves without running the test program's exit
  // handlers in the child.
  if (server == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execlp("env", "env", port_variable.c_str(), "node", "-r", loopback.c_str(),
             everything.c_str(), "streamableHttp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Connecting before the port is open would make the first attempt fail for a reason this test is
  // not about.
  ASSERT_TRUE(mcp_test::listening(port));

  ConnectInputs inputs;
  inputs.launch = ServerLaunch{
      ServerLaunch::Http{"http://127.0.0.1:" + std::to_string(port) + "/mcp", {{"X-Test", "yes"}}}};
  inputs.connect_limit = 20s;
  inputs.groups = std::make_shared<GroupsRecord>();
  {
    TaskRun run;
    run.start("http", inputs, quick);
    ASSERT_TRUE(run.recorder.wait_until(is_connected, 20s));
    const auto connected = run.recorder.first_connected();
    const auto names = names_of(connected->tools);
    EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
    EXPECT_EQ(call(run, connected->link, "echo", {{"message", "hi"}})["content"][0]["text"],
              "Echo: hi");
    ASSERT_TRUE(run.stop());
  }
  {
    // The line break makes the value unfit for a header. The server is still up, so the failure
    // below cannot come from an unreachable endpoint.
    std::get<ServerLaunch::Http>(inputs.launch.value).headers = {{"X-Bad", "a\nb"}};
    TaskRun run;
    run.start("http", inputs, quick);
    ASSERT_TRUE(run.recorder.wait_until(is_failed));
    ASSERT_TRUE(run.stop());
    // An HTTP launch starts no process, so there is no Spawned and the failure sits at index 1.
    EXPECT_EQ(run.recorder.kinds(), (std::vector<std::string>{"Connecting", "Failed"}));
    // The header is named in lower case although it was configured as `X-Bad`.
    EXPECT_EQ(failure_of(run.recorder.reports()[1].event),
              "header `x-bad`: failed to parse header value");
  }
  ::kill(-server, SIGKILL);
  ::waitpid(server, nullptr, 0);
}

}  // namespace
}  // namespace gantry_mcp_client
