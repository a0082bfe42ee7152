// The usage records: the add rule, the per-key maps and the saved JSON forms.
#include <gtest/gtest.h>

#include <limits>

#include "gantry/basics/telemetry/usage.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/session_log.h"

namespace gantry_basics::telemetry::usage {
namespace {

using Count = std::optional<std::uint64_t>;

// An argument of `{}` leaves the count absent, which the add rule and the saved form treat
// differently from a reported 0.
Usage tokens(Count in, Count out, Count total = {}) {
  Usage usage;
  usage.input_tokens = in;
  usage.output_tokens = out;
  usage.total_tokens = total;
  return usage;
}

// `incomplete` marks an amount that covers only part of the call: the money is still added, but
// the call counts as unpriced.
CallCost cost(double total, bool incomplete = false) {
  CallCost out;
  out.total = total;
  out.incomplete = incomplete;
  return out;
}

TEST(UsageTotals, AddRules) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // The optional counts are the expected sums, where absent means that no call reported that kind.
  // `unpriced` counts calls with no cost or an incomplete one.
  struct Case {
    const char* name;
    std::vector<Usage> calls;
    Count in, out, total;
    double cost;
    std::uint64_t unpriced;
  };
  Usage priced = tokens(1000, 200);
  priced.cost = cost(0.01);
  Usage incomplete = tokens({}, {});
  incomplete.cost = cost(0.25, true);
  Usage zero = tokens(0, {});
  // In the merging case each call reports a different kind, so 100 and 20 stand side by side and
  // neither is reset by the call that lacks it. In the last case `most - 1` plus 5 would wrap
  // round to 3, so the sum must stop at the maximum instead.
  const Case cases[] = {
      {"nothing reported", {Usage{}}, {}, {}, {}, 0.0, 1},
      {"kinds merge one by one", {tokens(100, {}), tokens({}, 20)}, 100, 20, {}, 0.0, 2},
      {"priced call", {priced}, 1000, 200, {}, 0.01, 0},
      {"incomplete cost counts as unpriced", {incomplete}, {}, {}, {}, 0.25, 1},
      {"a reported zero is kept", {zero}, 0, {}, {}, 0.0, 1},
      {"sums saturate", {tokens(most - 1, {}), tokens(5, {})}, most, {}, {}, 0.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsageTotals totals;
    for (const Usage& call : c.calls)
      totals.add(call);
    EXPECT_EQ(totals.calls, c.calls.size());
    EXPECT_EQ(totals.tokens.input_tokens, c.in);
    EXPECT_EQ(totals.tokens.output_tokens, c.out);
    // A total is summed only from reported totals: the priced call has 1,000 in and 200 out, and
    // its total still stays absent.
    EXPECT_EQ(totals.tokens.total_tokens, c.total);
    // Money is kept in `totals.cost` alone. The cost inside `tokens` must stay absent, or the same
    // amount would be held twice.
    EXPECT_FALSE(totals.tokens.cost);
    EXPECT_DOUBLE_EQ(totals.cost, c.cost);
    EXPECT_EQ(totals.unpriced, c.unpriced);
  }
}

TEST(AgentUsage, AddsToTotalAndTheGivenEntries) {
  AgentUsage usage;
  // A missing key skips that map but never the total: of these two calls, one has only a model and
  // the other only a purpose, so the total is 2 and each map gets a single entry.
  usage.add("p/m", std::nullopt, tokens(10, 1));
  usage.add(std::nullopt, "compacting", tokens(5, {}));
  EXPECT_EQ(usage.total.calls, 2u);
  ASSERT_EQ(usage.models.size(), 1u);
  EXPECT_EQ(usage.models.at("p/m").calls, 1u);
  EXPECT_EQ(usage.models.at("p/m").tokens.input_tokens, Count(10));
  ASSERT_EQ(usage.purposes.size(), 1u);
  EXPECT_EQ(usage.purposes.at("compacting").tokens.input_tokens, Count(5));
}

TEST(UsageJson, SavedFormRoundTripsInKeyOrder) {
  AgentUsage usage;
  Usage call = tokens(0, 7);
  call.reasoning_tokens = 3;
  call.cost = cost(0.5, true);
  // Keys are added out of order, and one is a prefix of another, so the saved text proves sorting:
  // `a/y`, `a/yz`, `b/x`.
  for (const char* key : {"b/x", "a/yz", "a/y"})
    usage.add(key, "turn", call);

  // Three equal calls give 3 × 7 = 21 output tokens, 3 × 3 = 9 reasoning tokens and a cost of 1.5,
  // with all three unpriced because their cost is incomplete. The reported input of 0 is written,
  // while kinds nobody reported are left out. Halves are exact in binary, so comparing the text is
  // reliable.
  const json::Value saved = agent_usage_to_json(usage);
  EXPECT_EQ(saved.dump(),
            R"({"total":{"tokens":{"input_tokens":0,"output_tokens":21,"reasoning_tokens":9},)"
            R"("cost":1.5,"unpriced":3,"calls":3},"models":{"a/y":{"tokens":{"input_tokens":0,)"
            R"("output_tokens":7,"reasoning_tokens":3},"cost":0.5,"unpriced":1,"calls":1},)"
            R"("a/yz":{"tokens":{"input_tokens":0,"output_tokens":7,"reasoning_tokens":3},)"
            R"("cost":0.5,"unpriced":1,"calls":1},"b/x":{"tokens":{"input_tokens":0,)"
            R"("output_tokens":7,"reasoning_tokens":3},"cost":0.5,"unpriced":1,"calls":1}},)"
            R"("purposes":{"turn":{"tokens":{"input_tokens":0,"output_tokens":21,)"
            R"("reasoning_tokens":9},"cost":1.5,"unpriced":3,"calls":3}}})");
  auto back = read_agent_usage(saved);
  ASSERT_TRUE(back) << back.error().text();
  // Equality covers absent counts as well, so a reader that turned a missing kind into 0 would
  // fail here.
  EXPECT_EQ(*back, usage);
  EXPECT_EQ(back->total.tokens.input_tokens, Count(0));  // a reported zero, not absent
}

TEST(UsageJson, Reading) {
  struct Case {
    const char* text;
    std::optional<std::string> error;  // none: reads
  };
  // Totals read from an object, where unknown fields are ignored, or from an array in the order
  // tokens, cost, unpriced, calls. An object must have all four fields, and an array must have
  // exactly four elements.
  const Case totals_cases[] = {
      {R"({"tokens":{},"cost":0,"unpriced":0,"calls":2,"other":1})", std::nullopt},
      {R"([{}, 0.5, 1, 2])", std::nullopt},
      {R"({"tokens":{},"cost":0,"unpriced":0})", "missing field `calls`"},
      {R"([{}, 0.5, 1])", "invalid length 3, expected struct UsageTotals with 4 elements"},
      {R"({"tokens":{},"cost":0,"unpriced":0,"calls":1,"calls":2})", "duplicate field `calls`"},
      {R"({"tokens":{},"cost":"x","unpriced":0,"calls":1})", "invalid type"},
  };
  for (const Case& c : totals_cases) {
    SCOPED_TRACE(c.text);
    // Duplicate keys have to survive parsing, otherwise `read_totals` would never see the second
    // `calls` and could not report it.
    auto parsed = json::parse(c.text, {.duplicates = json::Duplicates::keep_all});
    ASSERT_TRUE(parsed);
    auto read = read_totals(*parsed);
    if (!c.error) {
      EXPECT_TRUE(read) << read.error().text();
    } else {
      ASSERT_FALSE(read);
      // Matches a part of the message, so a case can give just the words that matter, such as
      // "invalid type".
      EXPECT_NE(read.error().text().find(*c.error), std::string::npos) << read.error().text();
    }
  }

  // At the outer level missing sections read as empty, but an entry inside a map must be complete:
  // the one below has only `tokens`, and the first field it lacks is the one named.
  auto empty = read_agent_usage(json::Value::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, AgentUsage{});
  auto lacking = read_agent_usage(json::Value::parse(R"({"models":{"p/m":{"tokens":{}}}})"));
  ASSERT_FALSE(lacking);
  EXPECT_NE(lacking.error().text().find("missing field `cost`"), std::string::npos);
}

}  // namespace
}  // namespace gantry_basics::telemetry::usage

namespace gantry_basics::telemetry::usage {
namespace {

TEST(UsageRegistry, SavedTypesAndTheirForms) {
  ecs::App app;
  register_usage_types(app);
  register_usage_types(app);  // twice changes nothing
  auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
  using gantry_ecs::session_log::SavedComponent;
  // Only the agent and session records carry the saved marker. Turn records and report rows are
  // registered, so they can be turned into JSON, but are not marked for the session log.
  EXPECT_TRUE(registry->get<AgentUsage>()->has<SavedComponent>());
  EXPECT_TRUE(registry->get<SessionUsage>()->has<SavedComponent>());
  EXPECT_FALSE(registry->get<TurnUsage>()->has<SavedComponent>());
  EXPECT_FALSE(registry->get<UsageRow>()->has<SavedComponent>());
  EXPECT_TRUE(registry->get<diagnostics::Diagnostics>());
  diagnostics::Diagnostics logged;
  EXPECT_EQ(diagnostics::debug_text(logged), "Diagnostics([])");
  // The fourth value is the agent and the fifth the plugin; the debug text names whichever is set,
  // and no records at all print as an empty list.
  logged.records.push_back({gantry_ecs::agent::NoticeLevel::Error, "m", "broke", "a1", {}});
  logged.records.push_back({gantry_ecs::agent::NoticeLevel::Warn, "n", "odd", {}, "p"});
  EXPECT_EQ(diagnostics::debug_text(logged),
            "Diagnostics([Error m: broke (agent a1), Warn n: odd (plugin p)])");
  // These two are not registered at all, unlike the turn record, which is registered without being
  // saved.
  EXPECT_FALSE(registry->get<CallUsage>());
  EXPECT_FALSE(registry->get<InputLimit>());

  // The session record is written as the agent record it wraps; a turn's as its totals.
  SessionUsage session;
  // An empty `Usage` still counts as one call, so the written record is not the default one and a
  // reader that dropped its content would be noticed.
  session.add("p/m", "turn", Usage{});
  auto written = ecs::to_json(*registry->get<SessionUsage>(), &session);
  ASSERT_TRUE(written);
  // No extra level is written for the wrapper, so the saved session record has the same shape as
  // an agent's.
  EXPECT_EQ(*written, agent_usage_to_json(session.usage));
  TurnUsage turn;
  turn.totals.add(Usage{});
  auto turn_written = ecs::to_json(*registry->get<TurnUsage>(), &turn);
  ASSERT_TRUE(turn_written);
  EXPECT_EQ(*turn_written, totals_to_json(turn.totals));
  auto read = ecs::from_json(*registry->get<SessionUsage>(), *written);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read->get<SessionUsage>(), session);
  // A resumed session reads the saved record back with the session log's reader, which the
  // restore then puts into the world as the app's resource.
  auto restored = gantry_ecs::session_log::read_saved_value(registry->get<SessionUsage>()->path(),
                                                            *written, *registry);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored->get<SessionUsage>(), session);

  // A reflected row keeps its text fields; anything else leaves a field empty.
  auto row = ecs::from_json(*registry->get<UsageRow>(),
                            json::Value::parse(R"({"tag":"budget","text":"$1 left","x":1})"));
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->get<UsageRow>(), (UsageRow{"budget", "$1 left"}));
  auto partial = ecs::from_json(*registry->get<UsageRow>(), json::Value::parse(R"({"text":"t"})"));
  ASSERT_TRUE(partial);
  EXPECT_EQ(*partial->get<UsageRow>(), (UsageRow{"", "t"}));
}

}  // namespace
}  // namespace gantry_basics::telemetry::usage
