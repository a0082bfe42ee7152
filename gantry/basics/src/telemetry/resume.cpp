// The "spent" and "ctx" resume labels.
#include "gantry/basics/telemetry/resume.h"

#include <limits>
#include <string_view>

namespace gantry_basics::telemetry::resume {

namespace {

constexpr std::string_view spent_tag = "spent";
constexpr std::string_view context_tag = "ctx";

// Compares by subtraction, so the test itself cannot wrap. With `b` = 5 and `a` = max - 3, `a`
// exceeds max - 5 and the result is max, where a plain sum would wrap to 1.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

std::string spent_text(const usage::UsageTotals& total) {
  if (total.calls == 0) return {};
  return usage::format_spent(total) + " spent";
}

// Staleness is tested first and so wins even when no usage is given. A reported total is preferred
// to input plus output: input 1200 without an output count gives 1200, while an output count alone
// gives an empty text.
std::string context_text(const gantry_core::completion::Usage* last, bool stale) {
  if (stale) return "ctx ?";
  if (!last) return {};
  std::uint64_t figure = 0;
  if (last->total_tokens) {
    figure = *last->total_tokens;
  } else if (last->input_tokens) {
    figure = add_saturating(*last->input_tokens, last->output_tokens.value_or(0));
  } else {
    return {};
  }
  return "ctx " + usage::format_token_count(figure);
}

void label_usage(ecs::Res<usage::SessionUsage> session,
                 ecs::Query<ecs::Mut<sessions::ResumeLabel>, ecs::With<Spent>> labels) {
  const std::string text = spent_text(session->usage.total);
  for (ecs::Mut<sessions::ResumeLabel> label : labels)
    sessions::write_label(label, spent_tag, text);
}

void label_context(
    ecs::Query<ecs::Entity, const gantry_ecs::agent::AgentId&,
               ecs::Has<gantry_ecs::agent::SpawnedBy>,
               ecs::Opt<const gantry_ecs::agent::LastUsage&>,
               ecs::Has<gantry_ecs::agent::ContextStale>, ecs::With<gantry_ecs::agent::Agent>>
        agents,
    ecs::Query<ecs::Mut<sessions::ResumeLabel>, ecs::With<Context>> labels) {
  // The main agent: the one not spawned by another, the smallest id among several (the first met
  // on a tie); when every agent was spawned, the smallest id of all.
  const gantry_ecs::agent::LastUsage* last = nullptr;
  bool stale = false;
  bool found = false;
  bool found_root = false;
  // Views the id inside the component without copying it, which holds because nothing in the loop
  // changes the agents.
  std::string_view best;
  for (auto [entity, id, spawned, usage, context_stale] : agents) {
    const bool root = !spawned;
    // For spawned "a", root "m", root "c", spawned "b" in that order: "a" is taken as the first,
    // "m" because it is a root, "c" because it is smaller, and "b" loses to a root. The strict
    // comparison keeps the first on a tie.
    const bool better = !found || (root && !found_root) ||
                        (root == found_root && std::string_view(id.value) < best);
    if (!better) continue;
    found = true;
    found_root = root;
    best = id.value;
    last = usage;
    stale = context_stale;
  }
  std::string text;
  // Without a `LastUsage` component the text stays empty, even for a stale agent. With the
  // component but no value in it, a stale agent still gets "ctx ?".
  if (found && last) {
    const gantry_core::completion::Usage* reported = last->value ? &last->value->usage : nullptr;
    text = context_text(reported, stale);
  }
  for (ecs::Mut<sessions::ResumeLabel> label : labels)
    sessions::write_label(label, context_tag, text);
}

}  // namespace gantry_basics::telemetry::resume
