/*
 * Runs scripts that write to their standard error and checks the two things made of it: the texts
 * sent to the log and the tail kept with the child. The fixture's `relay` writes the script and
 * runs `relay_of`, which reads the output to its end, waits for standard error to end and copies
 * the tail out. The log texts gather in a `LogTexts` behind a mutex. Tests without a child check
 * the text functions on their own.
 */
#include "agent/harness/transport/cli/stderr_relay.h"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/transport/cli/json_lines.h"
#include "child_fixture.h"

namespace corvella::agent::harness::transport::cli {
namespace {

using cli_test::write_program;

// The log texts a relay sent, from the runtime's thread.
struct LogTexts {
  std::mutex mutex;
  std::vector<std::string> texts;

  // The returned function holds a pointer to this object, which therefore has to outlive every
  // relay that was given the sink.
  LogSink sink() {
    return [this](std::string text) {
      std::lock_guard lock(mutex);
      texts.push_back(std::move(text));
    };
  }
  // Hands out a copy and leaves the texts in place, so a second call gets them again.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return texts;
  }
};

// Holds copies only, because the child and its tail are gone once `relay_of` has returned.
struct Relayed {
  std::vector<std::string> tail;
  std::string tail_text;
  std::optional<json::Value> last_output;  // the last JSON line of the child's output
};

// Runs the child to the end of its output and of its standard error.
asio::awaitable<Relayed> relay_of(std::filesystem::path program,
                                  std::vector<ChildVariable> variables,
                                  std::vector<std::string> secrets_later, LogSink log) {
  auto child = spawn_agent_process(program, {}, program.parent_path(), variables, "Agent",
                                   std::move(log), "Agent stopped unexpectedly.");
  if (!child) throw std::runtime_error(child.error());
  // No co_await stands between the start and this loop, so on a runtime with one thread the relay
  // can't pass on a line before these secrets are known.
  for (auto& secret : secrets_later)
    hide_in_output(*child->stderr_tail, std::move(secret));
  Relayed relayed;
  while (auto line = co_await read_child_line(*child))
    relayed.last_output = std::move(*line);
  auto settle = await_stderr_end(*child->stderr_tail, std::chrono::seconds(5));
  co_await std::move(settle);
  {
    // The relay adds to `lines` as well, so they are copied under the tail's lock. The block
    // releases it before the same tail is handed to `stderr_tail_text`.
    std::lock_guard lock(child->stderr_tail->lock);
    relayed.tail.assign(child->stderr_tail->lines.begin(), child->stderr_tail->lines.end());
  }
  relayed.tail_text = stderr_tail_text(*child->stderr_tail);
  co_return relayed;
}

class StderrRelayTest : public cli_test::ChildTest {
 protected:
  Relayed relay(const std::string& body, std::vector<ChildVariable> variables = {},
                std::vector<std::string> secrets_later = {}) {
    const auto program = write_program(folder("relay"), "agent", body);
    return run(relay_of(program, std::move(variables), std::move(secrets_later), log.sink()));
  }

  // gtest builds a new fixture for each test, so no texts carry over, and as a member this
  // outlives the run that uses its sink.
  LogTexts log;
};

TEST_F(StderrRelayTest, twenty_five_lines_are_all_logged_and_the_last_twenty_kept) {
  auto relayed = relay("i=1; while [ $i -le 25 ]; do echo \"line $i\" >&2; i=$((i+1)); done");
  std::vector<std::string> logged, kept;
  for (int i = 1; i <= 25; ++i)
    logged.push_back("Agent: line " + std::to_string(i));
  // Only the log has the "Agent: " prefix. The tail keeps the bare lines and drops the oldest,
  // here 1 to 5.
  for (int i = 6; i <= 25; ++i)
    kept.push_back("line " + std::to_string(i));
  EXPECT_EQ(log.taken(), logged);
  EXPECT_EQ(relayed.tail, kept);
  EXPECT_TRUE(relayed.tail_text.starts_with("line 6\nline 7\n"));
  EXPECT_TRUE(relayed.tail_text.ends_with("line 24\nline 25"));
}

TEST_F(StderrRelayTest, line_ends_are_not_part_of_a_line) {
  auto relayed = relay(R"(printf 'one\r\n\ntwo' >&2)");
  // The carriage return goes with its line feed, the empty line counts as a line, and "two" counts
  // although the stream ends without a line feed.
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"Agent: one", "Agent: ", "Agent: two"}));
  EXPECT_EQ(relayed.tail_text, "one\n\ntwo");
}

TEST_F(StderrRelayTest, a_silent_child_leaves_no_log_and_an_empty_tail) {
  auto relayed = relay("echo '{}'");
  EXPECT_TRUE(log.taken().empty());
  EXPECT_TRUE(relayed.tail.empty());
  EXPECT_EQ(relayed.tail_text, "");
}

TEST_F(StderrRelayTest, invalid_utf8_ends_the_relay_but_the_child_writes_on_unharmed) {
  // Closing the error pipe at the bad line would end the child at its next write (SIGPIPE), so
  // the answer it writes afterwards would never come.
  auto relayed = relay(R"(printf 'before\n\377bad\nafter\n' >&2
sleep 0.2
i=0; while [ $i -lt 200 ]; do echo "later line $i" >&2; i=$((i+1)); done
echo '{"alive":true}')");
  // The line "after" is valid but comes behind the bad one, so it is lost with it, and so are the
  // 200 later lines. The sleep in the script gives the relay time to meet the bad byte before
  // those are written.
  EXPECT_EQ(log.taken(), std::vector<std::string>{"Agent: before"});
  EXPECT_EQ(relayed.tail, std::vector<std::string>{"before"});
  ASSERT_TRUE(relayed.last_output);
  EXPECT_EQ(*relayed.last_output, json::parse(R"({"alive":true})").value());
}

TEST_F(StderrRelayTest, secret_values_handed_to_the_child_are_hidden) {
  // "tok-9" stands for the MCP token, handed to the child's relay after the child started.
  auto relayed = relay(R"(echo "key=$GATEWAY_KEY home=$PLAIN token=tok-9" >&2)",
                       {{"GATEWAY_KEY", "sk-123", true}, {"PLAIN", "/home/a"}}, {"tok-9"});
  // Only the variable marked `true` is hidden; PLAIN has no mark and its value stays readable.
  EXPECT_EQ(log.taken(),
            std::vector<std::string>{"Agent: key=[hidden] home=/home/a token=[hidden]"});
  EXPECT_EQ(relayed.tail_text, "key=[hidden] home=/home/a token=[hidden]");
}

TEST(StderrTailText, hides_secrets_added_after_a_line_was_kept) {
  StderrTail tail;
  // The line is kept with its secret in it and hiding happens when the text is asked for, so a
  // secret added later still covers older lines.
  tail.lines = {"token abc-1", "nothing here"};
  EXPECT_EQ(stderr_tail_text(tail), "token abc-1\nnothing here");
  hide_in_output(tail, "abc-1");
  hide_in_output(tail, "");
  EXPECT_EQ(stderr_tail_text(tail), "token [hidden]\nnothing here");
}

// Codex colours its log lines; the log gets the words alone.
TEST(StripTerminalCodes, leaves_the_words_of_a_coloured_line) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x07after"
  // would read the "a" as part of the number. A title or link sequence may end in BEL or in ESC
  // and a backslash, a sequence cut off by the end of the line is dropped, and a tab survives
  // where other control characters don't.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[2m"
       "2026-12-29T18:00:00Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mcodex_core\x1b[0m\x1b[2m:\x1b[0m "
       "ready",
       "2026-12-29T18:00:00Z  INFO codex_core: ready"},
      {"\x1b]0;title\x07"
       "after",
       "after"},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"a\x1b(Bb\x1b"
       "c\tc\x7f\x01"
       "d",
       "ab\tcd"},
      {"cut \x1b[", "cut "},
      {"plain text ü", "plain text ü"},
  };
  for (const auto& [line, words] : cases)
    EXPECT_EQ(strip_terminal_codes(line), words) << line;
}

TEST_F(StderrRelayTest, colour_codes_do_not_reach_the_log) {
  auto relayed = relay(R"(printf '\033[2mwhen\033[0m \033[32m INFO\033[0m ready\n' >&2)");
  // The two spaces are both the child's own, one on each side of a removed code.
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"Agent: when  INFO ready"}));
  EXPECT_EQ(relayed.tail_text, "when  INFO ready");
}

TEST(HideSecrets, replaces_each_secret_whole) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> secrets;
    std::string hidden;
  };
  // Replacing "abc" first would leave "[hidden]def" and show the rest of the longer secret. In the
  // fifth case "d" also occurs in the mark put in for "x", and searching that again would break
  // the mark up.
  const std::vector<Case> cases = {
      {"no secrets", "a b", {}, "a b"},
      {"every occurrence", "k1 and k1", {"k1"}, "[hidden] and [hidden]"},
      {"the longer of two overlapping first", "abcdef", {"abc", "abcdef"}, "[hidden]"},
      {"a secret inside the mark is not searched", "x", {"x", "d"}, "[hidden]"},
      {"empty secrets are passed over", "text", {""}, "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hide_secrets(c.text, c.secrets), c.hidden);
  }
}

}  // namespace
}  // namespace corvella::agent::harness::transport::cli
