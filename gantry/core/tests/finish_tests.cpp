// Finishing a streamed reply: the catalog cost, stop notes, item order and native records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gantry/core/driver/finish.h"
#include "gantry/core/events.h"

namespace gantry_core::driver {
namespace {

using completion::CallCost;
using completion::FinalFacts;
using completion::SpanRecord;
using completion::Usage;
using completion::message::AssistantContent;
using completion::message::Native;
using completion::message::StopReason;
using completion::message::Text;
using completion::message::ToolCall;

// The prices are per million tokens. Cached and cache-creation tokens are counted inside
// input_tokens, so the plain input price covers 1000 - 200 - 100 = 700 tokens, which makes 700 * 3
// / 1e6 = 0.0021. With 0.00075 for output, 0.00006 for cache reads and 0.000375 for cache writes
// the total is 0.003285.
TEST(CatalogCost, PricesAndPartialCost) {
  Usage usage;
  usage.input_tokens = 1000;
  usage.cached_input_tokens = 200;
  usage.cache_creation_input_tokens = 100;
  usage.output_tokens = 50;
  // With no creation count, those 100 tokens fall back to the plain input price: 800 * 3 / 1e6 =
  // 0.0024, the first term of the last case's total.
  Usage no_creation = usage;
  no_creation.cache_creation_input_tokens.reset();
  // A missing price makes the cost partial, and drops its share from the total, if the usage has
  // tokens of that kind. The last case lacks the cache-creation price but has no such tokens, so
  // its cost is complete.
  struct Case {
    const char* name;
    catalog::Pricing prices;
    Usage usage;
    double total;
    bool partial;
  } cases[] = {
      {"all prices", {3, 15, 0.3, 3.75}, usage, 0.003285, false},
      {"no cache-read price", {3, 15, std::nullopt, 3.75}, usage, 0.003225, true},
      {"no cache-creation price", {3, 15, 0.3, std::nullopt}, usage, 0.00291, true},
      {"no creation tokens",
       {3, 15, 0.3, std::nullopt},
       no_creation,
       0.0024 + 0.00075 + 0.00006,
       false},
  };
  for (const auto& c : cases) {
    auto cost = catalog_cost(c.usage, c.prices);
    ASSERT_TRUE(cost) << c.name;
    EXPECT_NEAR(cost->total, c.total, 1e-12) << c.name;
    EXPECT_EQ(cost->incomplete, c.partial) << c.name;
  }
  // The shares are checked one by one as well, because an amount booked under the wrong kind would
  // leave the total unchanged.
  auto all = *catalog_cost(usage, {3, 15, 0.3, 3.75});
  EXPECT_NEAR(*all.input, 0.0021, 1e-12);
  EXPECT_NEAR(*all.output, 0.00075, 1e-12);
  EXPECT_NEAR(*all.cache_read, 0.00006, 1e-12);
  EXPECT_NEAR(*all.cache_write, 0.000375, 1e-12);
  // An absent output count yields no cost at all, rather than a partial one for the ten input
  // tokens.
  Usage no_output;
  no_output.input_tokens = 10;
  EXPECT_FALSE(catalog_cost(no_output, {3, 15, {}, {}}));
}

// Covers how the stop status and the stop note depend on each other. A provider's own note wins
// over a generated one. An unfinished tool call earns a note when the status is stop, but not when
// it is length.
TEST(FinishStreamedReply, StopNotesAndToolUse) {
  const auto text = AssistantContent(Text{"hi", {}, {}});
  const auto call = AssistantContent(ToolCall{});
  struct Case {
    const char* name;
    std::optional<StopReason> stop;
    std::optional<std::string> provider_note;
    bool incomplete_call;
    bool with_call;
    std::optional<std::string> note;
    std::optional<StopReason::Kind> status;
  } cases[] = {
      {"no status", std::nullopt, std::nullopt, false, false,
       "the provider ended the reply without a finish reason", std::nullopt},
      {"length", StopReason{StopReason::Kind::length, {}}, std::nullopt, true, false, std::nullopt,
       StopReason::Kind::length},
      {"incomplete call", StopReason{}, std::nullopt, true, false,
       "the provider ended the reply with a tool call it never finished", StopReason::Kind::stop},
      {"provider note kept", std::nullopt, "own", true, false, "own", std::nullopt},
      {"stop with a call", StopReason{}, std::nullopt, false, true, std::nullopt,
       StopReason::Kind::tool_use},
      {"stop with text", StopReason{}, std::nullopt, false, false, std::nullopt,
       StopReason::Kind::stop},
  };
  for (const auto& c : cases) {
    SpanRecord record;
    record.items.items = {text};
    // A finished call turns a plain stop into tool_use. An unfinished one, listed in
    // incomplete_calls below, leaves the status at stop.
    if (c.with_call) record.items.items.push_back(call);
    if (c.incomplete_call) record.items.incomplete_calls = {"call_1"};
    FinalFacts facts;
    facts.stop = c.stop;
    facts.stop_note = c.provider_note;
    // The empty request id has to come out as an absent one, which the last check of the loop
    // confirms.
    auto reply = finish_streamed_reply(record, facts, "", std::nullopt);
    EXPECT_EQ(reply.stop_note, c.note) << c.name;
    EXPECT_EQ(reply.stop ? std::optional(reply.stop->kind) : std::nullopt, c.status) << c.name;
    EXPECT_FALSE(reply.request_id) << c.name;
  }
}

// Six slots hold three finished items, and the empty slots vanish from the reply. The checks then
// cover the order of the three, which of them keep their native record, and what the origin and
// the cost are taken from.
TEST(FinishStreamedReply, OrderNativeRecordsOriginAndProviderCost) {
  SpanRecord record;
  record.origin.provider = "anthropic";
  record.catalog_priced = true;
  // Text and native record carry the same letter, so a part can be recognised in the reply whether
  // or not its record was kept.
  auto native = [](std::string t) {
    Native n;
    n.item = json::Value(t);
    return AssistantContent(Text{t, {}, n});
  };
  record.items.items = {native("a"),  std::nullopt, native("c"),
                        std::nullopt, std::nullopt, native("f")};
  // Slots from 2 on, slot 2 included, lose their native record: "c" and "f" come back without one,
  // while "a" in slot 0 keeps its own.
  record.items.incomplete_from = 2;
  // The pairs are slot and place, which alone would give f, a, c. The lead moves "c" to the front,
  // so the reply reads c, f, a.
  record.items.order = {{5, 0}, {0, 1}, {2, 2}};
  record.items.lead = 2;
  FinalFacts facts;
  facts.stop = StopReason{};
  facts.response_id = "";
  facts.response_model = "m-2024";
  facts.usage.input_tokens = 1;
  facts.usage.output_tokens = 1;
  // The record asks for catalog pricing, yet a cost reported with the usage must be kept as it is.
  facts.usage.cost = CallCost{.total = 7};
  auto reply = finish_streamed_reply(record, facts, "req-1", std::nullopt);
  ASSERT_EQ(reply.content.size(), 3U);
  EXPECT_EQ(std::get<Text>(reply.content[0]).text, "c");
  EXPECT_EQ(std::get<Text>(reply.content[1]).text, "f");
  EXPECT_EQ(std::get<Text>(reply.content[2]).text, "a");
  EXPECT_FALSE(std::get<Text>(reply.content[0]).native);
  EXPECT_FALSE(std::get<Text>(reply.content[1]).native);
  EXPECT_TRUE(std::get<Text>(reply.content[2]).native);
  EXPECT_FALSE(reply.origin.response_id);
  EXPECT_EQ(reply.origin.response_model, "m-2024");
  EXPECT_EQ(reply.origin.model, "m-2024");  // the asked model was empty
  EXPECT_EQ(reply.usage.cost, CallCost{.total = 7});
  EXPECT_EQ(reply.request_id, "req-1");
}

// The capture has to exist before the reply is finished, as it collects the events raised while it
// is alive.
TEST(FinishStreamedReply, UnknownFinishWarnsOnce) {
  events::Capture capture;
  SpanRecord record;
  record.origin.provider = "p";
  record.accept_unknown_finish = true;
  FinalFacts facts;
  facts.unknown_finish = "weird";
  auto reply = finish_streamed_reply(record, facts, std::nullopt, std::nullopt);
  // A fatal check, because the next line takes the first event by index.
  ASSERT_EQ(capture.events().size(), 1U);
  const auto& e = capture.events()[0];
  EXPECT_EQ(e.level, events::Level::warn);
  EXPECT_EQ(e.target, "gantry_core::operation::completion");
  EXPECT_EQ(e.message, "the provider ended the reply with an unknown finish reason");
  // String fields are captured with their quotes, while the boolean below is captured bare.
  EXPECT_EQ(*e.field("provider"), "\"p\"");
  EXPECT_EQ(*e.field("reason"), "\"weird\"");
  EXPECT_EQ(*e.field("accepted"), "true");
  EXPECT_TRUE(reply.accept_unknown_finish);
}

// The span declares five fields, but just the ones with a value to report may be filled. An empty
// response id, a missing output count and a reply without items leave theirs unset.
TEST(FinishStreamedReply, RecordsResponseAndUsageOnTheSpan) {
  static const trace::CallSite site{
      "chat",
      "gantry::completions",
      trace::Level::info,
      {"gen_ai.response.id", "gen_ai.response.model", "gen_ai.usage.input_tokens",
       "gen_ai.usage.output_tokens", "gen_ai.output.messages"}};
  // The level must admit info while the span is opened. It is cleared straight afterwards so that
  // it does not stay set for later tests, and the open span still takes the values recorded below.
  trace::set_max_level(trace::Level::info);
  SpanRecord record;
  record.span = trace::open_span(site);
  trace::set_max_level(std::nullopt);
  FinalFacts facts;
  facts.response_id = "";
  facts.response_model = "m";
  facts.usage.input_tokens = 12;
  // The returned reply is dropped on purpose, since the results are read back from the span that
  // the record still holds.
  finish_streamed_reply(record, facts, std::nullopt, std::nullopt);
  EXPECT_FALSE(record.span->value("gen_ai.response.id"));  // empty counts as absent
  EXPECT_EQ(record.span->value("gen_ai.response.model"), trace::FieldValue(std::string("m")));
  EXPECT_EQ(record.span->value("gen_ai.usage.input_tokens"), trace::FieldValue(std::uint64_t{12}));
  EXPECT_FALSE(record.span->value("gen_ai.usage.output_tokens"));
  EXPECT_FALSE(record.span->value("gen_ai.output.messages"));
}

}  // namespace
}  // namespace gantry_core::driver
