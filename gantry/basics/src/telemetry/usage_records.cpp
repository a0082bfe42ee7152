// The usage records: adding a call, their saved JSON forms and their reflection.
#include <array>
#include <limits>
#include <utility>

#include "ecs/reflect.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/ecs/saved/saved.h"
#include "saturating.h"

namespace gantry_basics::telemetry::usage {

namespace {

using Count = std::optional<std::uint64_t>;

using detail::saturating_add;

// Keeps "not reported" apart from zero: none and none stay none, none and 5 give 5, and 5 and none
// stay 5.
void merge(Count& sum, const Count& call) {
  if (!call) return;
  sum = sum ? saturating_add(*sum, *call) : *call;
}

// The token counts that `UsageTotals::add` sums. A new count in `Usage` is left out of the totals
// until it is listed here and the array size raised.
std::array<Count Usage::*, 7> token_kinds() {
  return {&Usage::input_tokens,
          &Usage::output_tokens,
          &Usage::total_tokens,
          &Usage::cached_input_tokens,
          &Usage::cache_creation_input_tokens,
          &Usage::tool_use_prompt_tokens,
          &Usage::reasoning_tokens};
}

// The order is part of the format: a position here is the index `read_totals_field` switches on,
// and the place of the field in the array form. A change must be made in all of these, and in the
// count inside `totals_expected`.
constexpr std::string_view totals_fields[] = {"tokens", "cost", "unpriced", "calls"};
constexpr std::string_view agent_fields[] = {"total", "models", "purposes"};
constexpr std::string_view totals_expected = "struct UsageTotals with 4 elements";

// Refuses negative numbers, and fractions even when they are whole, such as 3.0.
json::Result<std::uint64_t> read_count(const json::Value& value) {
  if (!value.is_number_unsigned()) return std::unexpected(json::errors::invalid_type(value, "u64"));
  return value.get<std::uint64_t>();
}

// Takes integers too, so a cost saved as 2 reads as 2.0.
json::Result<double> read_amount(const json::Value& value) {
  if (!value.is_number()) return std::unexpected(json::errors::invalid_type(value, "f64"));
  return value.get<double>();
}

// Reads field `index` of a `UsageTotals` into `out`.
json::Result<void> read_totals_field(std::size_t index, const json::Value& value,
                                     UsageTotals& out) {
  switch (index) {
    case 0: {
      auto tokens = gantry_core::completion::read_usage(value);
      if (!tokens) return std::unexpected(tokens.error());
      out.tokens = std::move(*tokens);
      // The cost lives in `UsageTotals::cost` alone, so one found among the saved tokens is
      // dropped.
      out.tokens.cost.reset();
      return {};
    }
    case 1: {
      auto cost = read_amount(value);
      if (!cost) return std::unexpected(cost.error());
      out.cost = *cost;
      return {};
    }
    // Serves index 2, the unpriced count, and sends anything else to `calls`. Callers therefore
    // pass only indexes below 4.
    default: {
      auto count = read_count(value);
      if (!count) return std::unexpected(count.error());
      (index == 2 ? out.unpriced : out.calls) = *count;
      return {};
    }
  }
}

// The index of `key` among `fields`, or the size when it is none of them.
std::size_t field_index(std::span<const std::string_view> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == key) return i;
  }
  return fields.size();
}

// Fails as a whole on the first bad entry, so no partly read map comes back. An empty object gives
// an empty map.
json::Result<TotalsByKey> read_totals_map(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(json::errors::invalid_type(value, "a map"));
  TotalsByKey out;
  for (const auto& [key, item] : value.items()) {
    auto totals = read_totals(item);
    if (!totals) return std::unexpected(totals.error());
    // `emplace` leaves an existing entry as it is and returns false, which is how a repeated key
    // is noticed.
    if (!out.emplace(key, std::move(*totals)).second) {
      return std::unexpected(json::errors::custom("invalid entry: found duplicate key"));
    }
  }
  return out;
}

json::Value totals_map_to_json(const TotalsByKey& map) {
  json::Value out = json::Value::object();
  for (const auto& [key, totals] : map)
    out[key] = totals_to_json(totals);
  return out;
}

}  // namespace

// A call without a cost, or with an incomplete one, counts as unpriced, though an incomplete
// amount is still added. One call at a full 0.10, one at an incomplete 0.02 and one without a cost
// give calls 3, unpriced 2 and cost 0.12.
void UsageTotals::add(const Usage& call) {
  calls = saturating_add(calls, 1);
  if (call.cost) {
    cost += call.cost->total;
    if (call.cost->incomplete) unpriced = saturating_add(unpriced, 1);
  } else {
    unpriced = saturating_add(unpriced, 1);
  }
  for (auto kind : token_kinds())
    merge(tokens.*kind, call.*kind);
  // Keeps the rule that the token record of a total carries no cost of its own.
  tokens.cost.reset();
}

// The total takes each call, the two maps only calls with a known model or purpose. The rows of a
// map can therefore add up to less than the total.
void AgentUsage::add(std::optional<std::string_view> model, std::optional<std::string_view> purpose,
                     const Usage& call) {
  total.add(call);
  // Finds or creates the totals for a key, building a `std::string` only for a new one. The result
  // refers into the map and is used at once.
  auto entry = [](TotalsByKey& map, std::string_view key) -> UsageTotals& {
    auto it = map.find(key);
    if (it == map.end()) it = map.emplace(std::string(key), UsageTotals{}).first;
    return it->second;
  };
  if (model) entry(models, *model).add(call);
  if (purpose) entry(purposes, *purpose).add(call);
}

// Clears the cost on a copy, so the caller's totals stay unchanged and the amount is written once,
// as "cost".
json::Value totals_to_json(const UsageTotals& totals) {
  Usage tokens = totals.tokens;
  tokens.cost.reset();
  json::Value out = json::Value::object();
  out["tokens"] = gantry_core::completion::usage_to_json(tokens);
  out["cost"] = totals.cost;
  out["unpriced"] = totals.unpriced;
  out["calls"] = totals.calls;
  return out;
}

// Takes an array of exactly four elements in the order of `totals_fields`, or an object with the
// members in any order. `[{...}, 0.25, 1, 3]` reads as cost 0.25, 1 unpriced and 3 calls. In an
// object all four must be present, and unknown members are skipped.
json::Result<UsageTotals> read_totals(const json::Value& value) {
  UsageTotals out;
  if (value.is_array()) {
    if (value.size() != std::size(totals_fields)) {
      return std::unexpected(json::errors::invalid_length(value.size(), totals_expected));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto read = read_totals_field(i, value[i], out); !read) {
        return std::unexpected(read.error());
      }
    }
    return out;
  }
  if (!value.is_object()) {
    return std::unexpected(json::errors::invalid_type(value, "struct UsageTotals"));
  }
  std::array<bool, std::size(totals_fields)> seen{};
  for (const auto& [key, item] : value.items()) {
    const std::size_t index = field_index(totals_fields, key);
    // `field_index` returns the number of fields for an unknown key, which equals the size of
    // `seen`. Skipping it here also keeps the accesses below within the array.
    if (index == seen.size()) continue;
    if (seen[index]) return std::unexpected(json::errors::duplicate_field(key));
    seen[index] = true;
    if (auto read = read_totals_field(index, item, out); !read) {
      return std::unexpected(read.error());
    }
  }
  // Reports the first absent field in the order of `totals_fields`, whatever the order of the
  // input.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) return std::unexpected(json::errors::missing_field(totals_fields[i]));
  }
  return out;
}

json::Value agent_usage_to_json(const AgentUsage& usage) {
  json::Value out = json::Value::object();
  out["total"] = totals_to_json(usage.total);
  out["models"] = totals_map_to_json(usage.models);
  out["purposes"] = totals_map_to_json(usage.purposes);
  return out;
}

// Unlike `read_totals`, takes only an object and lets members be absent: `{}` gives an empty
// record. Repeated members are still refused, and an error in a nested total or map is passed on.
json::Result<AgentUsage> read_agent_usage(const json::Value& value) {
  if (!value.is_object()) {
    return std::unexpected(json::errors::invalid_type(value, "struct AgentUsage"));
  }
  AgentUsage out;
  std::array<bool, std::size(agent_fields)> seen{};
  for (const auto& [key, item] : value.items()) {
    const std::size_t index = field_index(agent_fields, key);
    if (index == seen.size()) continue;
    if (seen[index]) return std::unexpected(json::errors::duplicate_field(key));
    seen[index] = true;
    // The indexes follow `agent_fields`: 0 is the total, 1 the models and 2 the purposes.
    if (index == 0) {
      auto total = read_totals(item);
      if (!total) return std::unexpected(total.error());
      out.total = std::move(*total);
    } else {
      auto map = read_totals_map(item);
      if (!map) return std::unexpected(map.error());
      (index == 1 ? out.models : out.purposes) = std::move(*map);
    }
  }
  return out;
}

namespace {

// Makes `T` one opaque value whose saved form is what `write` and `read` define. `read` may return
// any result whose error has a `text()`; only that text is carried over into the `ecs::Error`.
template <class T, class Write, class Read>
void describe_encoded(ecs::TypeBuilder<T>& type, Write write, Read read) {
  type.opaque().default_value().serialize(
      [write](const T& value) { return write(value); },
      [read](const json::Value& value) -> std::expected<T, ecs::Error> {
        auto out = read(value);
        if (!out) return std::unexpected(ecs::Error{out.error().text()});
        return std::move(*out);
      });
}

}  // namespace

void register_usage_types(ecs::App& app) {
  app.register_type<AgentUsage>()
      .register_type<SessionUsage>()
      .register_type<TurnUsage>()
      .register_type<UsageRow>()
      .register_type<diagnostics::Diagnostics>();
}

}  // namespace gantry_basics::telemetry::usage

namespace gantry_basics::telemetry::diagnostics {

// Gives, for example, `Diagnostics([Error net: timed out (agent a1), Warn disk: low])`. Any level
// other than `Error` prints as "Warn", and an empty queue gives `Diagnostics([])`.
std::string debug_text(const Diagnostics& diagnostics) {
  std::string out = "Diagnostics([";
  bool first = true;
  for (const auto& record : diagnostics.records) {
    if (!first) out += ", ";
    first = false;
    out += record.level == gantry_ecs::agent::NoticeLevel::Error ? "Error " : "Warn ";
    out += record.target + ": " + record.message;
    if (record.agent) out += " (agent " + *record.agent + ")";
    if (record.plugin) out += " (plugin " + *record.plugin + ")";
  }
  return out + "])";
}

}  // namespace gantry_basics::telemetry::diagnostics

using gantry_basics::telemetry::usage::AgentUsage;
using gantry_basics::telemetry::usage::SessionUsage;
using gantry_basics::telemetry::usage::TurnUsage;
using gantry_basics::telemetry::usage::UsageRow;

void ecs::Reflect<AgentUsage>::describe(TypeBuilder<AgentUsage>& type) {
  using namespace gantry_basics::telemetry::usage;
  type.doc("what the agent's model calls used, in all and per model and purpose").component();
  describe_encoded(type, agent_usage_to_json, read_agent_usage);
  type.data(gantry_ecs::session_log::saved_component<AgentUsage>());
}

void ecs::Reflect<SessionUsage>::describe(TypeBuilder<SessionUsage>& type) {
  using namespace gantry_basics::telemetry::usage;
  // A resource, reflected as a component too: the restore of a resumed session reads saved
  // values only through component reflection before it puts them back as resources.
  type.doc("what every model call of the session used, in all and per model and purpose")
      .component();
  // The session is saved in the same form as an agent's usage, without a wrapper, so a change to
  // that form affects both.
  describe_encoded(
      type, [](const SessionUsage& session) { return agent_usage_to_json(session.usage); },
      [](const json::Value& value) -> json::Result<SessionUsage> {
        auto usage = read_agent_usage(value);
        if (!usage) return std::unexpected(usage.error());
        return SessionUsage{std::move(*usage)};
      });
  type.data(gantry_ecs::session_log::saved_component<SessionUsage>());
}

// Uses the bare form of `UsageTotals`. Unlike the agent and session records, it gets no
// saved-component data here.
void ecs::Reflect<TurnUsage>::describe(TypeBuilder<TurnUsage>& type) {
  using namespace gantry_basics::telemetry::usage;
  type.doc("what the turn's model calls used so far").component();
  describe_encoded(
      type, [](const TurnUsage& turn) { return totals_to_json(turn.totals); },
      [](const json::Value& value) -> json::Result<TurnUsage> {
        auto totals = read_totals(value);
        if (!totals) return std::unexpected(totals.error());
        return TurnUsage{std::move(*totals)};
      });
}

void ecs::Reflect<UsageRow>::describe(TypeBuilder<UsageRow>& type) {
  type.doc("one more line of the usage report, sorted by its tag")
      .field("tag", &UsageRow::tag, "What the lines are sorted by, such as `budget`.")
      .field("text", &UsageRow::text, "The line; empty: left out.")
      .component()
      .default_value();
}

void ecs::Reflect<gantry_basics::telemetry::diagnostics::Diagnostics>::describe(
    TypeBuilder<gantry_basics::telemetry::diagnostics::Diagnostics>& type) {
  using gantry_basics::telemetry::diagnostics::Diagnostics;
  // A queue of records has no reflected shape of its own: the resource is held as one value.
  type.doc("warnings and errors the process logged, oldest first").opaque().default_value();
}
