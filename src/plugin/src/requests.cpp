/*
 * Edits the model requests of admitted calls, counts the steps of a turn and sets the compaction
 * margin. Systems that change the shared completion request put an edited copy in its place, so
 * other holders of the old one see no change. Limits come from the chat folder on each run that
 * has calls, so a new value applies without a restart. The step counts and the first compaction
 * margin live in resources and carry over from run to run.
 */
#include "corvella/plugin/requests.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "corvella/web/chat_folder.h"
#include "corvella/web/request_params.h"
#include "corvella/web/tools.h"

namespace corvella_gantry::plugin {

namespace completion = gantry_core::completion;
namespace turn = gantry_ecs::turn;
namespace chat = corvella_gantry::corvella::web;

namespace {

// The request to change: a copy of the shared one, so the change reaches only this call.
completion::CompletionRequest& own_copy(turn::ModelRequest& request) {
  // The caller must have checked that the request is set, as no_output_limit does, since it is
  // dereferenced here.
  auto copy = std::make_shared<completion::CompletionRequest>(*request.request);
  // Taken before the move empties `copy`; it stays valid for as long as the request keeps the new
  // pointer.
  completion::CompletionRequest& owned = *copy;
  request.request = std::move(copy);
  return owned;
}

// The smaller of the context and input limits when both are known, else the one known.
std::optional<std::uint64_t> window_of(const turn::Adapted& adapted) {
  const auto& entry = adapted.connection.entry;
  if (!entry) return std::nullopt;
  const auto& context = entry->context_window;
  const auto& input = entry->max_input_tokens;
  if (context && input) return std::min<std::uint64_t>(*context, *input);
  if (context) return *context;
  if (input) return *input;
  return std::nullopt;
}

}  // namespace

void step_limit(AdmittedSteps calls, TurnsOf turns, ecs::ResMut<Steps> steps,
                ecs::Commands commands) {
  if (calls.is_empty()) return;
  auto& counts = steps->counts;
  // Turns that no longer match are dropped before the limit is read, so their counts go even when
  // no limit is set.
  std::erase_if(counts, [&](const auto& entry) { return !turns.contains(entry.first); });
  const auto limits = chat::read_limits();
  if (!limits) return;
  const auto max_steps = chat::positive_limit(*limits, "max_steps");
  if (!max_steps) return;
  for (auto [call, call_of] : calls) {
    (void)call;
    // A turn seen for the first time starts from zero, so with a limit of 3 its calls 1 to 3 pass
    // and the fourth asks for a stop.
    const std::uint64_t count = ++counts[call_of.turn];
    if (count <= *max_steps) continue;
    auto turn_of = turns.get(call_of.turn);
    if (!turn_of) continue;
    const ecs::Entity agent = std::get<1>(*turn_of).agent;
    commands.trigger(gantry_ecs::agent::StopTurn{agent, std::string(step_limit_reason)});
  }
}

void our_prompt(AdmittedAgentCalls calls, ecs::Res<Prompt> prompt) {
  for (auto request : calls) {
    // Marked changed whether or not the own part changes below.
    turn::ModelRequest& changed = *request;
    if (!changed.prompt.base.empty()) continue;
    changed.prompt.base = prompt->text;
  }
}

void compact_at(AdmittedTurnRoutes calls, ecs::ResMut<CompactAt> base,
                ecs::Opt<ecs::ResMut<gantry_basics::compaction::CompactionDefault>> defaults) {
  if (!defaults) return;
  if (calls.is_empty()) return;
  // Remembered once, before the first write below; read later, it would be a margin this system
  // had set itself.
  if (!base->base) base->base = defaults.read().policy.limits.reserve;
  const std::uint64_t base_margin = *base->base;
  std::optional<std::uint64_t> threshold;
  if (auto limits = chat::read_limits()) threshold = chat::positive_limit(*limits, "compact_at");
  for (const auto& adapted : calls) {
    const auto window = window_of(adapted);
    std::uint64_t wanted = base_margin;
    // Compaction at 600 in a window of 800 needs a margin of 200. The strict comparison above also
    // keeps this unsigned subtraction from wrapping round.
    if (threshold && window && *threshold < *window) wanted = *window - *threshold;
    // Written only when it changes, so that the resource counts as changed only then.
    if (wanted == defaults.read().policy.limits.reserve) continue;
    defaults->policy.limits.reserve = wanted;
  }
}

void no_output_limit(AdmittedTurnCalls calls) {
  for (auto request : calls) {
    const turn::ModelRequest& seen = request.read();
    if (!seen.request || !seen.request->max_tokens) continue;
    own_copy(*request).max_tokens.reset();
  }
}

}  // namespace corvella_gantry::plugin

namespace corvella_gantry::corvella {

void effort(AdmittedModelCalls calls) {
  namespace completion = gantry_core::completion;
  for (auto request : calls) {
    const auto& seen = request.read();
    if (!seen.request || !seen.request->options.reasoning) continue;
    auto copy = std::make_shared<completion::CompletionRequest>(*seen.request);
    // Copied out, because the reset on the next line destroys the original.
    const completion::Reasoning reasoning = *copy->options.reasoning;
    // Cleared for each kind of reasoning, but only an effort is written back below; a budget or an
    // off setting leaves nothing behind.
    copy->options.reasoning.reset();
    if (reasoning.kind() == completion::Reasoning::Kind::effort) {
      json::Value setting = json::Value::object();
      setting["effort"] = std::string(completion::name(reasoning.effort()));
      set_additional_param(*copy, "reasoning", std::move(setting));
    }
    request->request = std::move(copy);
  }
}

}  // namespace corvella_gantry::corvella

namespace corvella_gantry::corvella::web {

void hide_when_off(corvella_gantry::plugin::AdmittedAgentCalls calls) {
  if (calls.is_empty()) return;
  if (web_turned_on()) return;
  // Whole names are compared, so a tool called `web_search_more` stays. Null entries are passed
  // over and kept.
  const auto is_web_tool = [](const auto& tool) {
    return tool && (tool->name == web_search_name || tool->name == web_fetch_name);
  };
  for (auto request : calls) {
    const auto& seen = request.read();
    if (!seen.request) continue;
    // Requests without a web tool keep their shared pointer, which saves a copy.
    if (std::none_of(seen.request->tools.begin(), seen.request->tools.end(), is_web_tool)) continue;
    auto copy = std::make_shared<gantry_core::completion::CompletionRequest>(*seen.request);
    std::erase_if(copy->tools, is_web_tool);
    request->request = std::move(copy);
  }
}

}  // namespace corvella_gantry::corvella::web
