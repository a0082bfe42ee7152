// Claude Code's streamed words as the add-in reads them: 10,000 `stream_event` text-delta lines,
// each parsed as a child line is and handed to `claude_code_event`, which sends one `Words`
// event per delta into the chat's channel (drained as the pane does). The counter `us_per_delta`
// is the time of one delta from its line's text to its event; the Codex delta path and the ACP
// client's `session/update` path are measured beside it the same way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent/harness/claude_code/claude_code_events.h"
#include "agent/harness/codex/codex_turn.h"
#include "agent/harness/reporting.h"
#include "agent/harness/transport/acp/acp_client.h"
#include "json/json.h"

namespace {

namespace acp = corvella::agent::harness::transport::acp;
namespace claude_code = corvella::agent::harness::claude_code;
namespace codex = corvella::agent::harness::codex;
namespace harness = corvella::agent::harness;

constexpr int word_lines = 10000;

// `word_lines` lines, each `before` + "word N " + `after`.
std::vector<std::string> numbered_lines(const std::string& before, const std::string& after) {
  std::vector<std::string> lines;
  lines.reserve(word_lines);
  for (int index = 0; index < word_lines; ++index)
    lines.push_back(before + "word " + std::to_string(index) + " " + after);
  return lines;
}

// Times the lines through one path: each iteration opens a fresh chat channel, `make_step` makes
// that iteration's reader over its context, and every line is parsed as the child's reader parses
// it, handed to the step, and its events drained. Each line must give one `Words` event; the
// counter `counter` is the time of one line in microseconds.
template <class MakeStep>
void time_word_lines(benchmark::State& state, const std::vector<std::string>& lines,
                     const char* harness_id, const char* counter, MakeStep make_step) {
  double total_seconds = 0;
  for (auto _ : state) {
    auto [events, received] = async::channel<harness::HarnessEvent>();
    harness::LoopContext context{std::move(events), {}, harness_id, {}, {}, {}, false};
    auto step = make_step(context);
    std::size_t words = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& text : lines) {
      auto line = json::parse(text, {.duplicates = json::Duplicates::keep_last});
      step(*line);
      while (auto event = received.try_receive())
        words += 1;
    }
    total_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (words != lines.size()) state.SkipWithError("a line gave no words");
  }
  state.counters[counter] = benchmark::Counter(
      total_seconds * 1e6 / (static_cast<double>(state.iterations()) * lines.size()));
}

void bench_claude_code_text_deltas(benchmark::State& state) {
  const auto lines =
      numbered_lines(R"({"type":"stream_event","session_id":"s-1","parent_tool_use_id":null,)"
                     R"("event":{"type":"content_block_delta","index":0,"delta":)"
                     R"({"type":"text_delta","text":")",
                     R"("}}})");
  time_word_lines(state, lines, "corvella.claude-code", "us_per_delta",
                  [](harness::LoopContext& context) {
                    return [&context, child = claude_code::ClaudeChild{},
                            turn = claude_code::ClaudeTurnState{}](json::Value& line) mutable {
                      auto result = claude_code::claude_code_event(child, context, turn, line);
                      benchmark::DoNotOptimize(result);
                    };
                  });
}
BENCHMARK(bench_claude_code_text_deltas)->Unit(benchmark::kMillisecond);

// Codex's streamed words: `item/agentMessage/delta` lines, each turned into the `Words` event sent
// to the chat's channel, as the Codex session does.
void bench_codex_text_deltas(benchmark::State& state) {
  const auto lines =
      numbered_lines(R"({"method":"item/agentMessage/delta","params":{"threadId":"t-1",)"
                     R"("turnId":"turn-1","itemId":"item-1","delta":")",
                     R"("}})");
  time_word_lines(
      state, lines, "corvella.codex", "us_per_delta", [](harness::LoopContext& context) {
        return [&context, turn = codex::CodexTurnState{}](json::Value& line) mutable {
          harness::forward_harness_update(
              context,
              {harness::HarnessEvent::Words{codex::codex_answer_delta(turn, line["params"])}});
        };
      });
}
BENCHMARK(bench_codex_text_deltas)->Unit(benchmark::kMillisecond);

// The ACP client's streamed words beside them: `session/update` notification lines with an
// `agent_message_chunk`, each handed to `apply_session_update`, which sends the `Words` event into
// the chat's channel.
void bench_acp_client_text_updates(benchmark::State& state) {
  const auto lines =
      numbered_lines(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s-1",)"
                     R"("update":{"sessionUpdate":"agent_message_chunk","content":)"
                     R"({"type":"text","text":")",
                     R"("}}}})");
  const acp::AcpAgentSpec spec = acp::builtin_agent_spec();
  time_word_lines(state, lines, "corvella.gantry-agent", "us_per_update",
                  [&spec](harness::LoopContext& context) {
                    acp::AcpLoopState loop;
                    loop.spec = &spec;
                    return [&context, loop = std::move(loop),
                            progress = acp::TurnProgress{}](json::Value& line) mutable {
                      acp::apply_session_update(loop, context, progress, line["params"]);
                    };
                  });
}
BENCHMARK(bench_acp_client_text_updates)->Unit(benchmark::kMillisecond);

}  // namespace
