// Session processes: start, run folder, environment, output lines, relay, stop and cleanup. The
// session program is a shell script standing in for `acp-session`.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "gantry/acp/router/session_process.h"
#include "router_support.h"
#include "system/file_lock.h"

namespace gantry_acp::router {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::FakeEditor;
using testing::lock_is_free;
using testing::run;
using testing::Scratch;

// Starts real processes from shell scripts and checks them from outside: by the files they leave,
// the locks they hold, the messages that reach the editor and the text on standard error. `Router`
// holds the state, a scratch folder and a fake editor, and its `start` takes the session's lock
// and hands it to `start_session_process`. Scripts report through files in their run folder; since
// reading a missing file gives an empty string, tests wait for a marker file first. A session ends
// by its own exit or through `stop_session_process`. The last two tests check plain functions and
// start no process.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `editor` is the last member and so the first destroyed: its connections close before the state
// and the scratch folder go.
struct Router {
  Scratch scratch;
  std::shared_ptr<RouterState> state = std::make_shared<RouterState>();
  FakeEditor editor;

  // `script` runs as the session process: sh -c script sh acp-session.
  explicit Router(std::string script) {
    // Only the home folder is created here; the run folder is left for the start to create.
    state->home = scratch.path() / "home";
    state->run_folder = scratch.path() / "run" / "acp";
    // With `-c`, the word after the script is `$0`, so the argument added at the start,
    // `acp-session`, arrives as `$1`.
    state->session_command = SessionCommand{"/bin/sh", {"-c", std::move(script), "sh"}};
    fs::create_directories(state->home);
  }

  rpc::Result<std::shared_ptr<SessionHandle>> start(std::string id, StartKind kind = StartKind::New,
                                                    fs::path folder = {}) {
    // An empty `folder` stands for the scratch folder, which becomes the process's working
    // directory.
    if (folder.empty()) folder = scratch.path();
    // One lock file per session id. The lock moves into the start, so whether it is free later
    // tells whether the session has let go of it.
    auto lock = corvella_system::lock_file(scratch.path() / ("session-" + id + ".lock"));
    return run(
        start_session_process(state, std::move(id), folder, std::move(*lock), editor.router, kind));
  }
  bool listed(const std::string& id) { return state->session(id) != nullptr; }
};

// Waits for stdin to end, as a session process does.
constexpr const char* idle = "cat >/dev/null";

TEST(SessionProcess, runs_in_a_numbered_run_folder_with_its_environment) {
  ::setenv("GANTRY_LAUNCHER", "x", 1);
  ::setenv("GANTRY_NOTICE", "x", 1);
  ::setenv("GANTRY_BUILD_FAILURE", "x", 1);
  ::setenv("GANTRY_SECRET_TEST_KEY", "k", 1);
  // `ready` is touched last, so once it exists the other three files are complete. The final `cat`
  // keeps the process alive until its input ends.
  Router router(
      "env > \"$GANTRY_RUN/env\"; echo \"$1\" > \"$GANTRY_RUN/argument\"; pwd > "
      "\"$GANTRY_RUN/pwd\";"
      " touch \"$GANTRY_RUN/ready\"; cat >/dev/null");
  // The variables must still be set during this start, or their absence from the process's
  // environment would prove nothing.
  auto first = router.start("s-1", StartKind::New);
  ::unsetenv("GANTRY_LAUNCHER");
  ::unsetenv("GANTRY_NOTICE");
  ::unsetenv("GANTRY_BUILD_FAILURE");
  ASSERT_TRUE(first) << first.error().text();
  auto second = router.start("s-2", StartKind::Resumed);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ((*first)->start_number, 1u);
  EXPECT_EQ((*second)->start_number, 2u);
  EXPECT_TRUE(router.listed("s-1"));
  EXPECT_TRUE(router.listed("s-2"));

  // Run folders are named after the start number, so the first session has `1`.
  const fs::path folder = router.state->run_folder / "1";
  ASSERT_TRUE(eventually([&] { return fs::exists(folder / "ready"); }));
  const std::string env = read_file(folder / "env");
  // The newline in the searched text pins the whole value: `s-10` would not match.
  EXPECT_NE(env.find("GANTRY_SESSION=s-1\n"), std::string::npos);
  EXPECT_NE(env.find("GANTRY_RUN=" + folder.string() + "\n"), std::string::npos);
  EXPECT_NE(env.find("GANTRY_HOME=" + router.state->home.string() + "\n"), std::string::npos);
  EXPECT_NE(env.find("GANTRY_START=new\n"), std::string::npos);
  EXPECT_NE(env.find("GANTRY_SECRET_TEST_KEY=k\n"), std::string::npos);
  for (const char* gone : {"GANTRY_LAUNCHER=", "GANTRY_NOTICE=", "GANTRY_BUILD_FAILURE="}) {
    EXPECT_EQ(env.find(gone), std::string::npos) << gone;
  }
  EXPECT_EQ(read_file(folder / "argument"), "acp-session\n");
  EXPECT_EQ(read_file(folder / "pwd"), router.scratch.path().string() + "\n");
  // `flock` belongs to an open of the file, so a new open in this same process is refused as well
  // while the session holds the lock.
  EXPECT_FALSE(lock_is_free(folder / "lock"));
  ASSERT_TRUE(eventually([&] { return fs::exists(router.state->run_folder / "2" / "ready"); }));
  EXPECT_NE(read_file(router.state->run_folder / "2" / "env").find("GANTRY_START=resumed\n"),
            std::string::npos);
  ::unsetenv("GANTRY_SECRET_TEST_KEY");

  // Stopping: the process sees its input end and exits; everything is cleaned up, and a second
  // stop at the same time completes as well.
  auto handle = *first;
  // This stop runs on the runtime while the next line blocks the test's thread with its own, so
  // the two can overlap.
  auto again = async::spawn<void>(testing::test_runtime(), stop_session_process(handle));
  run(stop_session_process(handle));
  EXPECT_TRUE(again.wait().has_value());
  EXPECT_TRUE(handle->ended.is_set());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(router.listed("s-1"));
  EXPECT_TRUE(lock_is_free(router.scratch.path() / "session-s-1.lock"));
  // Stopping an ended session completes at once.
  run(stop_session_process(handle));
  // The second session is still waiting on its input and has to be stopped before the fixture
  // goes.
  run(stop_session_process(*second));
}

TEST(SessionProcess, a_process_that_exits_at_once_still_starts_then_leaves) {
  Router router("exit 0");
  auto started = router.start("quick");
  ASSERT_TRUE(started) << started.error().text();
  // The checks after this do not poll, so they rely on `ended` being set only once the listing,
  // the run folder and the lock have been dealt with.
  EXPECT_TRUE(eventually([&] { return (*started)->ended.is_set(); }));
  EXPECT_FALSE(router.listed("quick"));
  EXPECT_FALSE(fs::exists(router.state->run_folder / "1"));
  EXPECT_TRUE(lock_is_free(router.scratch.path() / "session-quick.lock"));
}

TEST(SessionProcess, a_program_that_cannot_start_fails_and_keeps_its_folder) {
  Router router(idle);
  // The path lies inside the fresh scratch folder, so it cannot exist and the start fails with the
  // system's "no such file" error, reported under code -32603.
  router.state->session_command.program = router.scratch.path() / "no-such-program";
  auto started = router.start("missing");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, -32603);
  EXPECT_EQ(started.error().message,
            std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_TRUE(started.error().data.is_null());
  // After a failed start the run folder and its lock file stay on disk, while the session's own
  // lock is released so the id can be started again.
  EXPECT_TRUE(fs::exists(router.state->run_folder / "1" / "lock"));
  EXPECT_TRUE(lock_is_free(router.scratch.path() / "session-missing.lock"));
  // The failed start used up its number.
  router.state->session_command.program = "/bin/sh";
  auto next = router.start("next");
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)->start_number, 2u);
  run(stop_session_process(*next));
}

TEST(SessionProcess, output_lines_that_are_not_messages_go_to_standard_error) {
  // Four lines: a banner, one of white space only, a message with leading spaces and a CRLF
  // ending, and a message with no line ending at all. The doubled backslashes leave the escapes
  // for the shell's `printf` to expand.
  Router router(
      "printf 'starting up\\n   \\t \\n'; "
      "printf '  "
      "{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"sessionId\":\"s\","
      "\"update\":{\"sessionUpdate\":\"agent_message_chunk\",\"content\":{\"type\":\"text\","
      "\"text\":\"hi\"},\"extra\":1}}}\\r\\n'; "
      "printf '{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"sessionId\":\"s\","
      "\"update\":{\"sessionUpdate\":\"agent_thought_chunk\",\"content\":{\"type\":\"text\","
      "\"text\":\"hm\"}}}}'");
  ::testing::internal::CaptureStderr();
  auto started = router.start("lines");
  ASSERT_TRUE(started);
  // The last message had no line ending: it is read when the process ends.
  ASSERT_TRUE(eventually([&] { return (*started)->ended.is_set(); }));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // The exact match also shows that the blank line is dropped without a word and that neither
  // message is reported.
  EXPECT_EQ(errors, "corvella_gantry acp: a session wrote a line that is not ACP: starting up\n");
  // Both were relayed before the end; the editor's side reads them in its own time.
  EXPECT_TRUE(eventually([&] { return router.editor.notification_count() >= 2; }));
  // Needed because the runtime's threads append to the list. `notification_count` takes the same
  // mutex, which is not recursive, so it must not be called from here on.
  std::lock_guard lock(router.editor.mutex);
  ASSERT_EQ(router.editor.notifications.size(), 2u);
  EXPECT_EQ(router.editor.notifications[0].first, "session/update");
  // Re-encoded: members the protocol does not define are gone.
  EXPECT_EQ(
      json::write(router.editor.notifications[0].second),
      R"({"sessionId":"s","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"hi"}}})");
  EXPECT_EQ(router.editor.notifications[1].second["update"]["sessionUpdate"],
            "agent_thought_chunk");
}

TEST(SessionProcess, a_question_goes_to_the_editor_under_a_new_id_and_back) {
  // The script asks question 7, sends an unknown request 8, asks question 9 and then cancels 9. It
  // saves the first two lines it reads to a temporary file and renames it, so `answers` never
  // appears half written.
  Router router(
      "printf '{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"session/request_permission\","
      "\"params\":{\"sessionId\":\"s\",\"toolCall\":{\"toolCallId\":\"a/m1/0\"},\"options\":"
      "[{\"optionId\":\"allow\",\"name\":\"Allow\",\"kind\":\"allow_once\"}]}}\\n'; "
      "printf '{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"fs/read_text_file\",\"params\":{}}\\n'; "
      "printf '{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"session/request_permission\","
      "\"params\":{\"sessionId\":\"s\",\"toolCall\":{\"toolCallId\":\"a/m1/"
      "1\"},\"options\":[]}}\\n'; "
      "printf "
      "'{\"jsonrpc\":\"2.0\",\"method\":\"$/cancel_request\",\"params\":{\"requestId\":9}}\\n'; "
      "read -r one; read -r two; printf '%s\\n%s\\n' \"$one\" \"$two\" > \"$GANTRY_RUN/../a.tmp\"; "
      "mv \"$GANTRY_RUN/../a.tmp\" \"$GANTRY_RUN/../answers\"; cat >/dev/null");
  auto started = router.start("asks");
  ASSERT_TRUE(started);
  // Two and not three: questions 7 and 9 reach the editor, while request 8 is refused by the
  // router.
  ASSERT_TRUE(eventually([&] { return router.editor.request_count() == 2; }));
  // The session process's cancellation of its second question reaches the editor.
  EXPECT_TRUE(eventually([&] {
    // Index 1 is question 9, the one cancelled. The lock is taken anew on each poll, so the
    // handlers can get in between.
    std::lock_guard lock(router.editor.mutex);
    return router.editor.waiting[1].cancelled();
  }));
  {
    std::lock_guard lock(router.editor.mutex);
    // The router numbers its own requests to the editor from 1, so the process's id 7 travels as
    // `editor-id-1`, and the answer goes back under 7.
    EXPECT_EQ(router.editor.requests[0].first, "editor-id-1");
    EXPECT_EQ(router.editor.requests[0].second["toolCall"]["toolCallId"], "a/m1/0");
    json::Value outcome =
        json::parse(R"({"outcome":{"outcome":"selected","optionId":"allow"}})").value();
    // Sent only after question 9 has arrived, which the process wrote after request 8; that is why
    // the refusal of 8 comes first in `answers`.
    router.editor.waiting[0].respond(outcome);
  }
  const fs::path answers = router.state->run_folder / "answers";
  ASSERT_TRUE(eventually([&] { return fs::exists(answers); }));
  // The unknown request is refused at once; the question's answer comes when the editor gave it.
  EXPECT_EQ(
      read_file(answers),
      R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":7,"result":{"outcome":{"outcome":"selected","optionId":"allow"}}})"
      "\n");
  run(stop_session_process(*started));
}

TEST(SessionProcess, one_that_writes_a_last_line_after_the_stop_still_closes_at_once) {
  // Answers the end of its input with one more message, then exits.
  Router router("cat >/dev/null; printf '{\"jsonrpc\":\"2.0\",\"method\":\"session/update\"}\\n'");
  // The message is printed only after `cat` ends, that is, once the stop has closed the process's
  // input.
  auto started = router.start("last-word");
  ASSERT_TRUE(started);
  ::testing::internal::CaptureStderr();
  const auto before = std::chrono::steady_clock::now();
  run(stop_session_process(*started));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Well below the least time the next test expects for a process that has to be killed, so this
  // stop did not wait for the close limit.
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_FALSE(fs::exists(router.state->run_folder / "1"));
}

TEST(SessionProcess, one_that_ignores_the_stop_is_killed_after_the_close_limit) {
  // Keeps its output open and ignores the end of its input.
  Router router("trap '' TERM; exec sleep 60 < /dev/null");
  auto started = router.start("stubborn");
  ASSERT_TRUE(started);
  ::testing::internal::CaptureStderr();
  const auto before = std::chrono::steady_clock::now();
  run(stop_session_process(*started));
  const auto took = std::chrono::steady_clock::now() - before;
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "corvella_gantry acp: session stubborn: it did not close in time\n");
  // The lower bound shows that the process was given its time to close; the upper one, far below
  // the 60 seconds of `sleep`, shows that it was killed and not waited out.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::seconds(9));
  EXPECT_FALSE(fs::exists(router.state->run_folder / "1"));
  EXPECT_FALSE(router.listed("stubborn"));
}

TEST(SessionLineRules, kinds_and_trimmed_lengths) {
  struct Case {
    std::string line;
    LineKind kind;
    // Length in bytes without the white space at both ends: `"  x  "` gives 1, while the inner
    // space of `"banner {"` counts and gives 8.
    std::size_t trimmed;
  };
  // White space includes Unicode's: the third line has 2 + 3 bytes of it before `{}`, so 2 of its
  // 7 bytes remain. `[1]` is valid JSON but no object, and counts as `other`.
  const Case cases[] = {
      {"{\"a\":1}", LineKind::message, 7},
      {" \t {}", LineKind::message, 2},
      {"\xC2\xA0\xE3\x80\x80{}", LineKind::message, 2},  // no-break space, ideographic space
      {"", LineKind::blank, 0},
      {" \t\r\x0B\x0C", LineKind::blank, 0},
      {"\xE2\x80\xA8\xE2\x80\x83", LineKind::blank, 0},  // line separator, em space
      {"banner {", LineKind::other, 8},
      {"  x  ", LineKind::other, 1},
      {"[1]", LineKind::other, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_kind(c.line), c.kind) << c.line;
    EXPECT_EQ(trimmed_length(c.line), c.trimmed) << c.line;
  }
}

TEST(SessionErrorText, message_code_and_data) {
  EXPECT_EQ(error_text({-32603, "it did not close in time", nullptr}), "it did not close in time");
  // With an empty message the code stands in for it; otherwise the code is left out of the text.
  EXPECT_EQ(error_text({-32000, "", nullptr}), "-32000");
  // Data that is not null follows the message after a colon, as compact JSON.
  EXPECT_EQ(error_text({-32602, "bad", json::parse(R"({"a":[1,"b"]})").value()}),
            R"(bad: {"a":[1,"b"]})");
}

}  // namespace
}  // namespace gantry_acp::router
