/*
 * Runs small shell scripts in place of the agent program and checks what JSON-RPC calls over their
 * standard streams give back. `started` spawns a script, `one_call` makes a single request on it,
 * and the fixture's `call_with_replies` builds a script from canned answers and runs that
 * coroutine to its end. Tests that depend on the child's input, exit or error output write a
 * script of their own. The last test needs no child: it checks the text made from an error object.
 */
#include "agent/harness/transport/cli/json_lines.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/transport/cli/stderr_relay.h"
#include "async/timer.h"
#include "child_fixture.h"

namespace corvella::agent::harness::transport::cli {
namespace {

using cli_test::write_program;
using CallResult = std::expected<json::Value, std::string>;

// A literal that doesn't parse has no value to take, so a mistyped expectation fails the test
// instead of being compared.
json::Value parsed(std::string_view text) {
  return json::parse(text).value();
}

// Throws when the start fails, because gtest's ASSERT macros return nothing and can't stand in a
// function that returns a child. The program's own folder is handed over as the one to run in,
// which lets a script name `replies` without a path.
JsonRpcChild started(const std::filesystem::path& program) {
  auto process = spawn_agent_process(program, {}, program.parent_path(), {}, "Codex", {},
                                     "Codex stopped unexpectedly.");
  if (!process) throw std::runtime_error(process.error());
  return JsonRpcChild{std::move(*process), "Codex stopped unexpectedly."};
}

// The path is taken by value so that it lives in the coroutine's frame, whatever the caller does
// with its own. The child lives there too and is destroyed only once the call has its result.
asio::awaitable<CallResult> one_call(std::filesystem::path program) {
  JsonRpcChild child = started(program);
  json::Value params = parsed(R"({"refresh":false})");
  co_return co_await call_jsonrpc_child(child, "account/read", std::move(params));
}

class JsonLinesTest : public cli_test::ChildTest {
 protected:
  // A child that reads one request, answers with `replies` as they stand, then runs `after`.
  CallResult call_with_replies(const std::string& replies, const std::string& after = "") {
    const auto dir = folder("json-lines");
    std::filesystem::create_directories(dir);
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // child can read it. Binary mode and `cat` keep the replies byte for byte, out of reach of the
    // shell's quoting.
    std::ofstream(dir / "replies", std::ios::binary) << replies;
    const auto program = write_program(dir, "codex", "read -r request\ncat replies\n" + after);
    return run(one_call(program));
  }
};

TEST_F(JsonLinesTest, requests_and_notifications_are_written_as_compact_lines) {
  // The child writes every line it reads to its standard error, where the tail keeps it.
  const auto program = write_program(folder("written"), "codex",
                                     "while read -r line; do printf '%s\\n' \"$line\" >&2; done");
  // The lambda has a name so that it outlives the run: a coroutine lambda's captures stay in the
  // closure object, not in the coroutine's frame, and `program` is read through them.
  auto written = [&]() -> asio::awaitable<std::string> {
    JsonRpcChild child = started(program);
    json::Value params = parsed(R"({"a": [1, 2]})");
    const auto first = co_await send_jsonrpc_request(child, "initialize", std::move(params));
    // Null parameters are written out as `"params":null`, while the notification below, which is
    // given none, has no such member.
    const auto second = co_await send_jsonrpc_request(child, "thread/start", nullptr);
    co_await send_jsonrpc_notification(child.process, "initialized");
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // Closing the child's input makes its `read` fail, which ends its loop and the program.
    // Without this the read below would wait for an end of output that never comes.
    child.process.input.reset();
    while (co_await read_child_line(child.process)) {
    }
    // The end of the output says nothing about standard error, which is relayed separately, so the
    // tail is read only after this wait.
    co_await await_stderr_end(*child.process.stderr_tail, std::chrono::seconds(5));
    co_return stderr_tail_text(*child.process.stderr_tail);
  };
  EXPECT_EQ(run(written()),
            "{\"id\":1,\"method\":\"initialize\",\"params\":{\"a\":[1,2]}}\n"
            "{\"id\":2,\"method\":\"thread/start\",\"params\":null}\n"
            "{\"method\":\"initialized\"}");
}

TEST_F(JsonLinesTest, a_call_ends_with_the_reply_to_its_own_id) {
  struct Case {
    const char* name;
    std::string replies;
    CallResult result;
  };
  // An id matches by type as well as by value: in the last case the string "1" and the fraction
  // 1.0 are passed over along with the notification, the broken and empty lines, id 2 and the
  // array, and only the eighth line answers the call. A reply with neither member counts as a null
  // result, and an error gives its message alone.
  const std::vector<Case> cases = {
      {"a result", "{\"id\":1,\"result\":{\"plan\":\"pro\"}}\n", parsed(R"({"plan":"pro"})")},
      {"carriage return and line feed", "{\"id\":1,\"result\":7}\r\n", parsed("7")},
      {"an empty object", "{\"id\":1,\"result\":{}}\n", parsed("{}")},
      {"neither result nor error", "{\"id\":1}\n", json::Value(nullptr)},
      {"an error", "{\"id\":1,\"error\":{\"code\":-32000,\"message\":\"not signed in\"}}\n",
       std::unexpected(std::string("not signed in"))},
      {"an error wins over a result", "{\"id\":1,\"result\":1,\"error\":{\"message\":\"no\"}}\n",
       std::unexpected(std::string("no"))},
      {"what comes first is dropped",
       "{\"method\":\"note\"}\nnot json\n\n{\"id\":2,\"result\":\"other\"}\n"
       "{\"id\":\"1\",\"result\":\"string id\"}\n{\"id\":1.0,\"result\":\"fraction\"}\n"
       "[1]\n{\"id\":1,\"result\":\"mine\"}\n",
       parsed("\"mine\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sleep keeps the child alive after its replies, so the call has to end on the matching
    // reply and not on the end of the output.
    EXPECT_EQ(call_with_replies(c.replies, "sleep 5"), c.result);
  }
}

// The child blocks in its second `read` until the refusal arrives, so a call that left the agent's
// request unanswered would never get its result. The refusal goes into the reply unquoted, as a
// JSON object, and must carry the string id "ask-1" unchanged.
TEST_F(JsonLinesTest, a_request_of_the_agent_while_a_call_waits_is_refused) {
  // The child hands the refusal it got back as its result.
  const auto program = write_program(folder("refused"), "codex", R"(read -r request
echo '{"id":"ask-1","method":"execCommandApproval","params":{}}'
read -r refusal
printf '{"id":1,"result":%s}\n' "$refusal")");
  EXPECT_EQ(
      run(one_call(program)),
      parsed(R"({"id":"ask-1","error":{"code":-32601,"message":"Corvella doesn't allow this."}})"));
}

TEST_F(JsonLinesTest, a_child_that_exits_in_mid_call_fails_it_with_its_last_error_lines) {
  struct Case {
    const char* name;
    std::string body;
    std::string failure;
  };
  // Of 25 lines the last 20 are kept, so 6 is the first one expected. Each line brings its own
  // leading line feed, which also parts the first from the failure text.
  std::string last_lines;
  for (int i = 6; i <= 25; ++i)
    last_lines += "\nline " + std::to_string(i);
  // The failure is the exit text, a line feed and the kept lines; with no lines kept the line feed
  // still stands. The last case writes 32 MiB and one byte without a line feed, and "gone" goes to
  // standard error before that, so it is in the tail when the call fails.
  const std::vector<Case> cases = {
      {"twenty-five error lines",
       "read -r request\ni=1; while [ $i -le 25 ]; do echo \"line $i\" >&2; i=$((i+1)); done\n"
       "exit 3",
       "Codex stopped unexpectedly." + last_lines},
      {"no error lines", "read -r request\nexit 0", "Codex stopped unexpectedly.\n"},
      {"a line past the cap counts as the end",
       "read -r request\necho gone >&2\nhead -c 33554433 /dev/zero | tr '\\0' a\n"
       "echo '{\"id\":1,\"result\":1}'\nsleep 5",
       "Codex stopped unexpectedly.\ngone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = write_program(folder("exits"), "codex", c.body);
    EXPECT_EQ(run(one_call(program)), std::unexpected(c.failure));
  }
}

// A child that cuts its texts by UTF-16 units writes lone surrogate escapes: the answer is read
// with U+FFFD in their place, not skipped as a line that is no JSON.
TEST_F(JsonLinesTest, an_answer_holding_a_lone_surrogate_reads_with_replacement_characters) {
  // The line feed has a literal of its own, since `\n` inside the raw string would be two
  // characters and wouldn't end the line.
  const auto answer = call_with_replies(R"({"id":1,"result":{"text":"cut \ud83d","k\udc00":1}})"
                                        "\n",
                                        "read -r more");
  // The three escaped bytes are U+FFFD in UTF-8. The replacement applies to a member's name as
  // well as to its value.
  EXPECT_EQ(answer, CallResult(parsed("{\"text\":\"cut \xEF\xBF\xBD\",\"k\xEF\xBF\xBD\":1}")));
}

TEST_F(JsonLinesTest, writing_to_a_child_that_has_exited_is_not_a_failure) {
  const auto program = write_program(folder("exited"), "codex", "exit 0");
  auto writes = [&]() -> asio::awaitable<bool> {
    JsonRpcChild child = started(program);
    // Waiting for the exit first makes sure that each write below meets a process that is gone.
    // The sleep gives the thread back to the runtime between looks.
    while (!child.process.child.exited())
      co_await async::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 3; ++i)
      co_await send_jsonrpc_notification(child.process, "still/there");
    // With nothing ever written by the child, the read finds the end of the output and comes back
    // empty.
    co_return static_cast<bool>(co_await read_child_line(child.process));
  };
  EXPECT_FALSE(run(writes()));
}

// Octal 377 is the byte 0xFF, which never occurs in UTF-8. The second read still gets the object
// after it, so an empty answer alone doesn't prove that the output has ended.
TEST_F(JsonLinesTest, a_line_that_is_not_utf8_reads_as_nothing) {
  const auto program = write_program(folder("utf8"), "codex", R"(printf '"\377"\n{"a":1}\n')");
  auto reads = [&]() -> asio::awaitable<std::vector<std::optional<json::Value>>> {
    JsonRpcChild child = started(program);
    std::vector<std::optional<json::Value>> values;
    values.push_back(co_await read_child_line(child.process));
    values.push_back(co_await read_child_line(child.process));
    co_return values;
  };
  EXPECT_EQ(run(reads()),
            (std::vector<std::optional<json::Value>>{std::nullopt, parsed(R"({"a":1})")}));
}

TEST(JsonRpcErrorText, reads_the_message_and_what_its_data_adds) {
  struct Case {
    const char* name;
    std::string error;
    std::string text;
  };
  // Text in `data`, or the message inside it, is added after a colon unless it is empty or the
  // message already contains it: "Request failed: quota" doesn't get a second "quota". Without a
  // message that is text, the whole error is given as JSON, its data included.
  const std::vector<Case> cases = {
      {"a message", R"({"code":-32000,"message":"Rate limited"})", "Rate limited"},
      {"the data's message adds to it",
       R"({"message":"Request failed","data":{"message":"quota"}})", "Request failed: quota"},
      {"data as text", R"({"message":"Request failed","data":"timeout"})",
       "Request failed: timeout"},
      {"data already in the message",
       R"({"message":"Request failed: quota","data":{"message":"quota"}})",
       "Request failed: quota"},
      {"empty data", R"({"message":"Failed","data":""})", "Failed"},
      {"other data", R"({"message":"Failed","data":{"code":7}})", "Failed"},
      {"no message", R"({"code":-32603})", R"({"code":-32603})"},
      {"a message that is no text", R"({"message":3,"data":"x"})", R"({"message":3,"data":"x"})"},
      {"null", "null", "null"},
      {"a text", R"("broken")", R"("broken")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jsonrpc_error_text(parsed(c.error)), c.text);
  }
}

}  // namespace
}  // namespace corvella::agent::harness::transport::cli
