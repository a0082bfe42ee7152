// Usage telemetry: what the session's model calls used, in tokens of each kind, cost and calls.
//
// Records are kept per turn (`TurnUsage`), per agent (`AgentUsage`, also split per model key and
// per purpose) and for the whole session (`SessionUsage`, which keeps the calls of agents that are
// gone). `record_usage` adds every settled model call to them; `/usage` reports them; the agent and
// session records are saved with the session and count on after a resume. Every sum saturates at
// the largest 64-bit count instead of wrapping.
//
// Text forms of the figures, shared with the resume labels:
//   format_token_count(9'999) == "10.0k", format_token_count(999'999) == "1000k"
//   format_usage_summary(t)   == "3 model calls: 12k in, 40k cache read, 1.8k out; $0.042"
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/completion/request.h"
#include "gantry/ecs/agent/logged.h"
#include "gantry/harness/commands/commands.h"
#include "json/json.h"

namespace gantry_basics::telemetry::usage {

using gantry_core::completion::CallCost;
using gantry_core::completion::Usage;

// Usage summed over any number of calls. A token kind stays absent until some call reports it;
// `tokens.cost` is always absent.
struct UsageTotals {
  static constexpr std::string_view type_path = "gantry_basics::telemetry::usage::UsageTotals";
  Usage tokens;
  double cost = 0;             // sum of the `total` of every call that had a cost
  std::uint64_t unpriced = 0;  // calls without a cost, or whose cost is incomplete
  std::uint64_t calls = 0;

  // Adds one call; never fails.
  void add(const Usage& call);
  bool fully_priced() const { return unpriced == 0; }
  bool operator==(const UsageTotals&) const = default;
};

// Keys in byte order (a shorter key before a longer one that starts with it).
using TotalsByKey = std::map<std::string, UsageTotals, std::less<>>;

// Component on a model call whose outcome is not a completion: what it used, put there by a
// plugin that knows before the call settles.
struct CallUsage {
  static constexpr std::string_view type_path = "gantry_basics::telemetry::usage::CallUsage";
  Usage usage;
  bool operator==(const CallUsage&) const = default;
};

// Component on a turn entity: what the turn's model calls used so far. Not saved.
struct TurnUsage {
  static constexpr std::string_view type_path = "gantry_basics::telemetry::usage::TurnUsage";
  UsageTotals totals;
  bool operator==(const TurnUsage&) const = default;
};

// Component on every agent: what its model calls used, in all and per model key and purpose.
// Every call in a map entry is also in `total`.
struct AgentUsage {
  static constexpr std::string_view type_path = "gantry_basics::telemetry::usage::AgentUsage";
  UsageTotals total;
  TotalsByKey models;    // "provider/model"
  TotalsByKey purposes;  // the name of the call's effect

  // Adds one call to `total`, then to the model key's entry, then to the purpose's entry (each
  // created when missing and only when given).
  void add(std::optional<std::string_view> model, std::optional<std::string_view> purpose,
           const Usage& call);
  bool operator==(const AgentUsage&) const = default;
};

// Resource: every model call of the session, those of despawned agents included.
struct SessionUsage {
  static constexpr std::string_view type_path = "gantry_basics::telemetry::usage::SessionUsage";
  AgentUsage usage;

  void add(std::optional<std::string_view> model, std::optional<std::string_view> purpose,
           const Usage& call) {
    usage.add(model, purpose, call);
  }
  bool operator==(const SessionUsage&) const = default;
};

// Component on an agent: the input the model that last answered one of its turn calls takes
// (the smaller of the catalog's context and input limits); present but empty when the catalog
// knows neither. Absent until such a call reported input or total tokens since the agent's
// connection was last set.
struct InputLimit {
  static constexpr std::string_view type_path = "gantry_basics::telemetry::usage::InputLimit";
  std::optional<std::uint32_t> tokens;
  bool operator==(const InputLimit&) const = default;
};

// Component on an entity of another plugin: one more line of the usage report, sorted by `tag`.
// An empty `text` leaves the line out.
struct UsageRow {
  static constexpr std::string_view type_path = "gantry_basics::telemetry::usage::UsageRow";
  std::string tag;
  std::string text;
  bool operator==(const UsageRow&) const = default;
};

// ---- saved forms ----

json::Value totals_to_json(const UsageTotals& totals);
// All four keys required; unknown keys skipped, a repeated key refused; the positional array
// form of four items is read too.
json::Result<UsageTotals> read_totals(const json::Value& value);
json::Value agent_usage_to_json(const AgentUsage& usage);
// Missing keys take their defaults.
json::Result<AgentUsage> read_agent_usage(const json::Value& value);

// ---- text forms ----

// The short count: 999, 1.0k ... 10.0k, 10k ... 1000k, 1.0M ... 10.0M, 10M ...; halves round to
// the even digit.
std::string format_token_count(std::uint64_t tokens);
// "$0.042" below one dollar, "$1.00" from one on, "+" when some calls are unpriced; none when no
// call has a complete cost.
std::optional<std::string> format_cost(const UsageTotals& totals);
// The cost text, or "{in + out} tokens".
std::string format_spent(const UsageTotals& totals);
// "{spent}, 1 call" / "{spent}, {calls} calls".
std::string format_call_summary(const UsageTotals& totals);
// "{calls} model calls: {in} in[, {n} cache read][, {n} cache written], {out} out[ ({n}
// reasoning)]; {cost | cost unknown}".
std::string format_usage_summary(const UsageTotals& totals);
// "{n}/{limit} ({pct}%)" when the limit is known and not 0, else the short count of n.
std::string format_context_figure(std::uint64_t tokens, std::optional<std::uint64_t> limit);

// ---- recording and the command ----

inline constexpr std::string_view command_name = "usage";
inline constexpr std::string_view command_help =
    "Show the tokens, cost and context this agent, its subagents and the session used";

// Registers the records above (and `Diagnostics`) in the app's type registry; twice is harmless.
void register_usage_types(ecs::App& app);

// The plugin: usage records required on agents and turns, the session record, `/usage`, the two
// observers, the two resume-label entities and their systems.
class UsagePlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_basics::telemetry::usage::UsagePlugin"; }
};

}  // namespace gantry_basics::telemetry::usage

namespace gantry_basics::telemetry::resume {

// Marks the "spent" resume-label entity.
struct Spent {
  static constexpr std::string_view type_path = "gantry_basics::telemetry::resume::Spent";
};
// Marks the "ctx" resume-label entity.
struct Context {
  static constexpr std::string_view type_path = "gantry_basics::telemetry::resume::Context";
};

}  // namespace gantry_basics::telemetry::resume

namespace gantry_basics::telemetry::diagnostics {

// Resource: warnings and errors the process logged. Nothing fills or reads it yet.
struct Diagnostics {
  static constexpr std::string_view type_path =
      "gantry_basics::telemetry::diagnostics::Diagnostics";
  std::deque<gantry_harness::host::session::Logged> records;
  bool operator==(const Diagnostics&) const = default;
};

// The debug print: "Diagnostics([Warn target: message, ...])", each record with its agent and
// plugin when known.
std::string debug_text(const Diagnostics& diagnostics);

}  // namespace gantry_basics::telemetry::diagnostics

template <>
struct ecs::Reflect<gantry_basics::telemetry::usage::AgentUsage> {
  static void describe(TypeBuilder<gantry_basics::telemetry::usage::AgentUsage>& type);
};
template <>
struct ecs::Reflect<gantry_basics::telemetry::usage::SessionUsage> {
  static void describe(TypeBuilder<gantry_basics::telemetry::usage::SessionUsage>& type);
};
template <>
struct ecs::Reflect<gantry_basics::telemetry::usage::TurnUsage> {
  static void describe(TypeBuilder<gantry_basics::telemetry::usage::TurnUsage>& type);
};
template <>
struct ecs::Reflect<gantry_basics::telemetry::usage::UsageRow> {
  static void describe(TypeBuilder<gantry_basics::telemetry::usage::UsageRow>& type);
};
template <>
struct ecs::Reflect<gantry_basics::telemetry::diagnostics::Diagnostics> {
  static void describe(TypeBuilder<gantry_basics::telemetry::diagnostics::Diagnostics>& type);
};
