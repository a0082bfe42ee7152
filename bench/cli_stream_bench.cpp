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

namespace claude_code = corvella::agent::harness::claude_code;
namespace harness = corvella::agent::harness;

void bench_claude_code_text_deltas(benchmark::State& state) {
  constexpr int deltas = 10000;
  std::vector<std::string> lines;
  lines.reserve(deltas);
  for (int index = 0; index < deltas; ++index) {
    lines.push_back(R"({"type":"stream_event","session_id":"s-1","parent_tool_use_id":null,)"
                    R"("event":{"type":"content_block_delta","index":0,"delta":)"
                    R"({"type":"text_delta","text":"word )" +
                    std::to_string(index) + R"( "}}})");
  }
  double total_seconds = 0;
  for (auto _ : state) {
    auto [events, received] = async::channel<harness::HarnessEvent>();
    harness::LoopContext context{std::move(events), {}, "corvella.claude-code", {}, {}, {}, false};
    claude_code::ClaudeChild child;
    claude_code::ClaudeTurnState turn;
    std::size_t words = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& text : lines) {
      auto line = json::parse(text, {.duplicates = json::Duplicates::keep_last});
      auto result = claude_code::claude_code_event(child, context, turn, *line);
      benchmark::DoNotOptimize(result);
      while (auto event = received.try_receive())
        words += 1;
    }
    total_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (words != lines.size()) state.SkipWithError("a delta gave no words");
  }
  state.counters["us_per_delta"] =
      benchmark::Counter(total_seconds * 1e6 / (static_cast<double>(state.iterations()) * deltas));
}
BENCHMARK(bench_claude_code_text_deltas)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

namespace codex = corvella::agent::harness::codex;

// Codex's streamed words: 10,000 `item/agentMessage/delta` lines, each parsed as a child line is
// and turned into the `Words` event sent to the chat's channel, as the Codex session does.
void bench_codex_text_deltas(benchmark::State& state) {
  constexpr int deltas = 10000;
  std::vector<std::string> lines;
  lines.reserve(deltas);
  for (int index = 0; index < deltas; ++index) {
    lines.push_back(R"({"method":"item/agentMessage/delta","params":{"threadId":"t-1",)"
                    R"("turnId":"turn-1","itemId":"item-1","delta":"word )" +
                    std::to_string(index) + R"( "}})");
  }
  double total_seconds = 0;
  for (auto _ : state) {
    auto [events, received] = async::channel<harness::HarnessEvent>();
    harness::LoopContext context{std::move(events), {}, "corvella.codex", {}, {}, {}, false};
    codex::CodexTurnState turn;
    std::size_t words = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& text : lines) {
      auto line = json::parse(text, {.duplicates = json::Duplicates::keep_last});
      harness::forward_harness_update(
          context,
          {harness::HarnessEvent::Words{codex::codex_answer_delta(turn, (*line)["params"])}});
      while (auto event = received.try_receive())
        words += 1;
    }
    total_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (words != lines.size()) state.SkipWithError("a delta gave no words");
  }
  state.counters["us_per_delta"] =
      benchmark::Counter(total_seconds * 1e6 / (static_cast<double>(state.iterations()) * deltas));
}
BENCHMARK(bench_codex_text_deltas)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

namespace acp = corvella::agent::harness::transport::acp;

// The ACP client's streamed words beside them: 10,000 `session/update` notification lines with an
// `agent_message_chunk`, each parsed as the connection reads it and handed to
// `apply_session_update`, which sends the `Words` event into the chat's channel.
void bench_acp_client_text_updates(benchmark::State& state) {
  constexpr int updates = 10000;
  std::vector<std::string> lines;
  lines.reserve(updates);
  for (int index = 0; index < updates; ++index) {
    lines.push_back(R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s-1",)"
                    R"("update":{"sessionUpdate":"agent_message_chunk","content":)"
                    R"({"type":"text","text":"word )" +
                    std::to_string(index) + R"( "}}}})");
  }
  const acp::AcpAgentSpec spec = acp::builtin_agent_spec();
  double total_seconds = 0;
  for (auto _ : state) {
    auto [events, received] = async::channel<harness::HarnessEvent>();
    harness::LoopContext context{std::move(events), {}, "corvella.gantry-agent", {}, {}, {}, false};
    acp::AcpLoopState loop;
    loop.spec = &spec;
    acp::TurnProgress progress;
    std::size_t words = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& text : lines) {
      auto line = json::parse(text, {.duplicates = json::Duplicates::keep_last});
      acp::apply_session_update(loop, context, progress, (*line)["params"]);
      while (auto event = received.try_receive())
        words += 1;
    }
    total_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (words != lines.size()) state.SkipWithError("an update gave no words");
  }
  state.counters["us_per_update"] =
      benchmark::Counter(total_seconds * 1e6 / (static_cast<double>(state.iterations()) * updates));
}
BENCHMARK(bench_acp_client_text_updates)->Unit(benchmark::kMillisecond);

}  // namespace
