// The near-window check of one turn call on a long, tool-heavy conversation: 2,000 messages
// (about half a million characters, 400 tool results), with the last reply's usage counting all
// but the newest entries, as on every call of a running turn. Two cases: far from the window
// (count and answer room only) and near it (the clearing choice, the summary test and the notes
// test as well). Beside them, one compact JSON write of the same conversation; each check reports
// its time as a multiple of that write's, measured in the same run (`x_json_write`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gantry/basics/compaction/near_window.h"
#include "gantry/core/conversation/state_json.h"
#include "sample_conversation.h"

namespace {

namespace message = gantry_core::completion::message;
namespace compaction = gantry_basics::compaction;
using gantry_core::completion::CompletionRequest;
using gantry_core::conversation::Conversation;
using message::Message;

using bench_conversation::words;

constexpr std::string_view connection = "openrouter/model-x";

std::vector<std::shared_ptr<const Message>> basics_messages() {
  std::mt19937_64 rng(31);
  std::vector<std::shared_ptr<const Message>> out;
  for (int round = 0; round < 400; ++round) {
    out.push_back(
        std::make_shared<const Message>(Message::user({message::Text{words(rng, 12), {}, {}}})));
    const std::string id = "call_" + std::to_string(round);
    message::AssistantMessage call;
    call.content.push_back(message::Text{words(rng, 15), {}, {}});
    call.content.push_back(message::ToolCall{
        message::CallId::provider(id),
        message::ToolFunction{"edit_shape", bench_conversation::arguments(rng), {}}, std::nullopt});
    call.stop = message::StopReason{message::StopReason::Kind::tool_use, {}};
    out.push_back(std::make_shared<const Message>(Message::assistant(std::move(call))));
    // Every fourth result is long enough to be worth clearing.
    const std::size_t length = round % 4 == 0 ? 320 : 50;
    out.push_back(std::make_shared<const Message>(
        Message::user({message::ToolResult{message::CallId::provider(id),
                                           "edit_shape",
                                           {message::Text{words(rng, length), {}, {}}},
                                           false}})));
    message::AssistantMessage answer;
    answer.content.push_back(message::Text{words(rng, 12), {}, {}});
    out.push_back(std::make_shared<const Message>(Message::assistant(std::move(answer))));
    out.push_back(
        std::make_shared<const Message>(Message::user({message::Text{words(rng, 8), {}, {}}})));
  }
  return out;
}

struct Fixture {
  Conversation conversation =
      gantry_core::conversation::conversation_from_messages(basics_messages());
  std::string system = [] {
    std::mt19937_64 rng(5);
    return "You help with slides.\n" + words(rng, 200);
  }();
  CompletionRequest request = [] {
    CompletionRequest r;
    r.model = "model-x";
    auto tool = std::make_shared<gantry_core::completion::ToolDefinition>();
    tool->name = "edit_shape";
    tool->description = "Edits a shape on a slide.";
    tool->parameters = json::Value{{"type", "object"}, {"properties", json::Value::object()}};
    r.tools.push_back(std::move(tool));
    return r;
  }();
  compaction::PolicyTable policy;
  std::optional<gantry_core::completion::Anchor> usage;
  std::optional<compaction::Sent> sent;

  Fixture() {
    // The last reply counted everything but the newest user message, with a count a little
    // above the estimate, as providers' tokenizers give.
    const compaction::RequestView before = view(2);
    const auto counted = compaction::count_request_tokens(before, std::nullopt, std::nullopt);
    sent = counted.sent;
    gantry_core::completion::Anchor anchor;
    anchor.usage.input_tokens = counted.estimate + counted.estimate / 5;
    anchor.usage.output_tokens = 200;
    anchor.through = conversation.messages.size() - 2;
    usage = anchor;
  }

  // The request as it was `dropped` entries ago.
  compaction::RequestView view(std::size_t dropped = 0) {
    if (dropped == 0) return {connection, system, &request, &conversation};
    shorter = conversation;
    shorter.messages.resize(shorter.messages.size() - dropped + 1);
    shorter.meta.resize(shorter.messages.size());
    return {connection, system, &request, &shorter};
  }
  Conversation shorter;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One check as the turn call's near-window step makes it.
compaction::NearDecision check(Fixture& f, std::uint64_t context) {
  const compaction::TokenCount count = compaction::count_request_tokens(f.view(), f.usage, f.sent);
  compaction::AnswerBudget answer;
  answer.limits.context = context;
  answer.limits.output = 32000;
  compaction::NearInput input;
  input.tokens = count.tokens;
  input.answer = answer;
  input.reserve = f.policy.limits.reserve;
  input.ratio = compaction::calibration_ratio(count.tokens, count.estimate);
  const auto keep_tokens =
      static_cast<std::uint64_t>(static_cast<double>(f.policy.clearing.keep_tokens) / input.ratio);
  compaction::OutputClearing selection;
  if (compaction::is_near(count.tokens, answer, input.reserve)) {
    selection =
        compaction::plan_clearing(keep_tokens, f.policy.clearing.keep_under, f.conversation);
  }
  input.selection_tokens = selection.tokens;
  input.selection_count = selection.count;
  input.summary_wanted = [&] {
    return compaction::summary_wanted(f.conversation, compaction::compaction_lead(f.conversation),
                                      std::min<std::uint64_t>(f.policy.keep_recent, context / 4));
  };
  input.notes_wanted = [&] {
    return selection.found &&
           compaction::needs_notes(f.conversation, "/work", selection, f.policy,
                                   [](const std::filesystem::path&) { return true; });
  };
  return compaction::decide(input);
}

std::size_t write_json(const Conversation& conversation) {
  std::string out;
  json::Writer writer(out);
  gantry_core::conversation::write_state(writer, conversation);
  return out.size();
}

// Nanoseconds per compact JSON write of the whole conversation, measured here in this run: the
// best of a few batches.
double write_ns() {
  static const double ns = [] {
    double best = 0;
    for (int batch = 0; batch < 6; ++batch) {
      const int rounds = 10;
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(write_json(fixture().conversation));
      std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
      const double per_round = took.count() / rounds;
      if (batch == 0 || per_round < best) best = per_round;
    }
    return best;
  }();
  return ns;
}

template <class Body>
void basics_timed(benchmark::State& state, Body body) {
  const double baseline = write_ns();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    body();
  std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  state.counters["x_json_write"] =
      took.count() / static_cast<double>(state.iterations()) / baseline;
  state.counters["messages"] = static_cast<double>(fixture().conversation.messages.size());
  state.counters["json_bytes"] = static_cast<double>(write_json(fixture().conversation));
}

void conversation_json_write(benchmark::State& state) {
  basics_timed(state, [] { benchmark::DoNotOptimize(write_json(fixture().conversation)); });
}

void near_window_check_far(benchmark::State& state) {
  Fixture& f = fixture();
  if (check(f, 2'000'000).near) state.SkipWithError("expected a call far from the window");
  basics_timed(state, [&] { benchmark::DoNotOptimize(check(f, 2'000'000)); });
}

void near_window_check_near(benchmark::State& state) {
  Fixture& f = fixture();
  const auto count = compaction::count_request_tokens(f.view(), f.usage, f.sent);
  // A window the conversation fills up to less than the reserve.
  const std::uint64_t context = count.tokens + f.policy.limits.reserve / 2;
  const compaction::NearDecision decision = check(f, context);
  if (!decision.near || decision.path == compaction::NearPath::Send)
    state.SkipWithError("expected a call near the window that clears or summarizes");
  state.counters["path"] = static_cast<double>(decision.path);
  state.counters["tokens"] = static_cast<double>(count.tokens);
  basics_timed(state, [&] { benchmark::DoNotOptimize(check(f, context)); });
}

}  // namespace

BENCHMARK(conversation_json_write)->Unit(benchmark::kMicrosecond);
BENCHMARK(near_window_check_far)->Unit(benchmark::kMicrosecond);
BENCHMARK(near_window_check_near)->Unit(benchmark::kMicrosecond);
