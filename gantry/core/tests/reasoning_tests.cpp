// Option answers that depend on the model and the upstream: catalog notes and refusals, the
// catalog check of OpenAI bodies, reasoning choices and the three upstream tables.
#include <gtest/gtest.h>

#include "gantry/core/catalog/option_answers.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/events.h"

namespace gantry_core::completion {
namespace {

using Spec = catalog::ReasoningSpec;

// Builds a Listed control from the parts these tests vary. The parameters run levels, can_disable,
// budget, while Listed stores the budget before the flag, so the arguments are reordered here. The
// fourth field stays empty in each spec made this way.
Spec listed(std::vector<Effort> levels, bool can_disable,
            std::optional<Spec::Budget> budget = std::nullopt) {
  return Spec{Spec::Listed{std::move(levels), budget, can_disable, std::nullopt}};
}

// The smallest wire check_openai_body can be called with. Its provider and model ids are the same
// "openai" and "o-test" that facts_of writes into the catalog entry; the bodies below also name
// "o-test", except the one meant to miss the catalog.
class Wire final : public OptionWire {
 public:
  std::string provider_id() const override { return "openai"; }
  std::string model_id() const override { return "o-test"; }
  std::string api_name() const override { return "openai.chat"; }
  // Ignores the request and options and answers as llama.cpp would for default options, so a
  // refusal seen through this wire comes from the catalog facts and not from this mapping.
  OptionAnswers map_options(const CompletionRequest&, const CompletionOptions&) const override {
    return llamacpp_answers({});
  }
};

// Wraps one made-up catalog entry as the facts of a bound model. An empty `sampling` or
// `chat_tools` leaves that rule unstated. The second pointer of ModelFacts is null.
catalog::ModelFacts facts_of(Spec reasoning, std::optional<catalog::Allowance> sampling,
                             std::optional<catalog::Allowance> chat_tools = std::nullopt) {
  auto spec = std::make_shared<catalog::ModelSpec>();
  spec->id = "o-test";
  spec->provider.kind = catalog::Declared{"openai"};
  spec->reasoning = std::move(reasoning);
  spec->sampling = sampling;
  spec->compat.chat_tools = chat_tools;
  return catalog::ModelFacts{std::make_shared<const catalog::Bound>(catalog::Bound{"o-test", spec}),
                             nullptr};
}

// Each row pairs what the model can do with what the caller asked for. An empty note means there
// is nothing to object to.
TEST(ReasoningNotes, table) {
  struct Case {
    Spec control;
    Reasoning setting;
    std::optional<std::string> note;
  };
  // Turning reasoning off is no conflict for a model that never reasons, and an unknown control
  // draws no objection either. For listed controls the text depends on what the model does have:
  // an effort sent to a model with no levels is pointed to the budget if one exists, and otherwise
  // told that no level is taken. The budget 21 is one past the range 10 to 20, so the upper bound
  // is tested at its edge.
  const Case cases[] = {
      {Spec{Spec::None{}}, Reasoning::with_effort(Effort::low), "the model does not reason"},
      {Spec{Spec::None{}}, Reasoning::off(), std::nullopt},
      {Spec{Spec::Unknown{}}, Reasoning::budget(5), std::nullopt},
      {listed({Effort::low}, false), Reasoning::off(),
       "reasoning cannot be turned off on this model"},
      {listed({Effort::low}, false), Reasoning::with_effort(Effort::high),
       "the model has no `high` effort level"},
      {listed({}, false, Spec::Budget{10, 20}), Reasoning::with_effort(Effort::high),
       "the model takes a reasoning budget, not an effort level"},
      {listed({}, false), Reasoning::with_effort(Effort::high), "the model takes no effort level"},
      {listed({}, false, Spec::Budget{10, 20}), Reasoning::budget(21),
       "the model takes a reasoning budget from 10 to 20 tokens"},
      {listed({Effort::low}, false), Reasoning::budget(21),
       "the model takes an effort level, not a reasoning budget"},
      {listed({}, false), Reasoning::budget(21), "the model takes no reasoning budget"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reasoning_budget_note(c.control, c.setting), c.note);
}

// Covers the names offered to a user, the token amounts behind the budget choices, and the lookup
// of a choice by name.
TEST(ReasoningChoices, listed_levels_and_budgets) {
  auto names = [](const std::vector<ReasoningChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices)
      out.push_back(c.name);
    return out;
  };
  // The order is fixed: "default" first, "off" only because can_disable is true, then the levels
  // as listed.
  EXPECT_EQ(names(reasoning_choices(listed({Effort::low, Effort::high}, true))),
            (std::vector<std::string>{"default", "off", "low", "high"}));
  // An Unknown control offers nothing beyond "default", even when it carries an effort, as `high`
  // here.
  EXPECT_EQ(names(reasoning_choices(Spec{Spec::Unknown{Effort::high}})),
            std::vector<std::string>{"default"});
  auto budgets = [](std::uint32_t lo, std::uint32_t hi) {
    std::vector<std::uint32_t> out;
    for (const auto& c : reasoning_choices(listed({}, false, Spec::Budget{lo, hi}))) {
      // "default" has no setting and is skipped. With no levels and can_disable false, neither an
      // effort nor "off" is on offer, so the settings left are budgets and tokens() can be read.
      if (c.setting) out.push_back(c.setting->tokens());
    }
    return out;
  };
  // Three budgets are offered and kept inside the model's range. With 1024 to 4096 the first is
  // 2048 and the other two rest on the upper bound; with 20000 to 30000 all three rest on the
  // lower bound. Equal amounts are not merged, so the number of choices stays at three.
  EXPECT_EQ(budgets(1024, 4096), (std::vector<std::uint32_t>{2048, 4096, 4096}));
  EXPECT_EQ(budgets(20000, 30000), (std::vector<std::uint32_t>{20000, 20000, 20000}));

  // can_disable is false here, so "off" is absent from the names. The lookup is case-sensitive,
  // and its error carries the name asked for together with the names on offer, in their order.
  auto choices = reasoning_choices(listed({Effort::low}, false));
  EXPECT_EQ(find_reasoning_choice(choices, "low")->setting, Reasoning::with_effort(Effort::low));
  EXPECT_EQ(find_reasoning_choice(choices, "Low").error(),
            (UnknownChoice{"Low", {"default", "low"}}));
}

// One set of options conflicts with the entry in several ways at once, and the refusals must all
// be reported, in a stable order.
TEST(CatalogRefusals, reasoning_cache_and_sampling) {
  catalog::ModelSpec spec;
  spec.reasoning = listed({Effort::high}, true);
  spec.sampling = catalog::Allowance::reasoning_off;
  spec.caching.retention = {CacheRetention::short_term};
  CompletionOptions options;
  options.reasoning = Reasoning::with_effort(Effort::low);
  options.cache = CacheRetention::long_term;
  options.top_p = 0.5;
  // The options set no temperature, so its refusal rests on the third argument being true. The
  // effort `low` is itself refused, yet it still counts as reasoning, which is why both sampling
  // options are refused under Allowance::reasoning_off.
  EXPECT_EQ(catalog_refusals(spec, options, true),
            (std::vector<CatalogRefusal>{
                {OptionKind::reasoning, "the model has no `low` effort level"},
                {OptionKind::cache, "the model does not honour `long` cache retention"},
                {OptionKind::temperature,
                 "the model rejects `temperature` while it reasons; remove `temperature` or set "
                 "`reasoning` to `Off`"},
                {OptionKind::top_p,
                 "the model rejects `top_p` while it reasons; remove `top_p` or set `reasoning` "
                 "to `Off`"}}));
  // Off is accepted because the spec can be disabled, and it also lifts the sampling limit, so
  // four refusals drop to one.
  options.reasoning = Reasoning::off();
  EXPECT_EQ(catalog_refusals(spec, options, true).size(), 1u);  // only the cache
  // Allowance::never refuses `top_p` even with reasoning off, and the text then gives no advice
  // about changing `reasoning`.
  spec.sampling = catalog::Allowance::never;
  EXPECT_EQ(catalog_refusals(spec, options, false).back().reason, "the model takes no `top_p`");
}

// Runs one body through the outcomes of a catalog conflict: an error, a removed field, a field
// sent as written, and a note only. The steps share `request`, `body` and `capture`, so their
// order matters.
TEST(CheckOpenAiBody, sampling_and_tools) {
  Wire wire;
  const auto facts = facts_of(listed({Effort::high}, true), catalog::Allowance::reasoning_off,
                              catalog::Allowance::never);
  // Two fields conflict with the entry: `temperature`, because the effort is "high", and `tools`.
  // The null `logprobs` is not treated as a sampling value and survives the skip below.
  auto body = json::Value::parse(
      R"({"model":"o-test","reasoning_effort":"high","temperature":0.2,"logprobs":null,"tools":[{}]})");
  CompletionRequest request;
  // Any generation option will do. It makes the conflict count as an error, where a request
  // without options only gets a note, as the last part of the test shows.
  request.options.seed = 1;

  // Held by pointer so that it can be replaced midway. `seen` reads through the pointer and
  // therefore follows the replacement.
  auto capture = std::make_unique<events::Capture>();
  auto seen = [&] { return capture->events(); };
  auto failed = check_openai_body(wire, facts, request, body, OpenAiApi::chat);
  ASSERT_FALSE(failed);
  // The error names a single option, `temperature`, although `tools` is refused too.
  EXPECT_EQ(failed.error().get<CompletionError::UnsupportedOption>()->refusal.option,
            "temperature");

  request.options.skip_unhonoured = true;
  auto skipped = check_openai_body(wire, facts, request, body, OpenAiApi::chat);
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(skipped->contains("temperature"));
  EXPECT_TRUE(skipped->contains("logprobs"));
  EXPECT_TRUE(skipped->contains("tools"));  // a refused "tools" is never removed
  // The capture was opened before the failed call, so the count of two covers both calls: one
  // event for the removed `temperature`, one for the `tools` that stayed.
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].message, "option skipped: the model's catalog entry refuses it");
  // This reason speaks in the body's own terms, `reasoning_effort` and `none`, where
  // catalog_refusals speaks of the option `reasoning` and `Off`.
  EXPECT_EQ(*seen()[0].field("reason"),
            "the model rejects `temperature` while it reasons, which it does unless "
            "`reasoning_effort` is `none`; remove `temperature` or set `reasoning_effort` to "
            "`none`");
  EXPECT_EQ(seen()[1].message, "catalog refusal ignored: sent as written");

  // Sent as written: the request's own additional parameters hold the same value.
  request.additional_params = json::Value::parse(R"({"temperature":0.2})");
  EXPECT_TRUE(
      check_openai_body(wire, facts, request, body, OpenAiApi::chat)->contains("temperature"));
  // Must be cleared, or the later checks would keep `temperature` for this reason instead of the
  // one under test.
  request.additional_params.reset();

  // Effort "none" satisfies Allowance::reasoning_off, so `temperature` 0.2 may stay. With `tools`
  // gone too, the body comes back unchanged.
  body["reasoning_effort"] = "none";
  body.erase("tools");
  EXPECT_EQ(*check_openai_body(wire, facts, request, body, OpenAiApi::chat), body);

  // No generation options: the refusal is only noted.
  capture.reset();
  // The old capture is destroyed first; assigning a new one directly would construct it while the
  // old one was still alive.
  capture = std::make_unique<events::Capture>();
  // Brings the `temperature` conflict back as the only one, which the single event expected below
  // depends on.
  body["reasoning_effort"] = "high";
  EXPECT_EQ(*check_openai_body(wire, facts, CompletionRequest{}, body, OpenAiApi::chat), body);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].message,
            "catalog refusal not applied: the request sets no generation options");

  // The Responses body reads the effort under "reasoning"; a model the catalog lacks passes.
  auto responses =
      json::Value::parse(R"({"model":"o-test","reasoning":{"effort":"none"},"top_p":1})");
  EXPECT_EQ(*check_openai_body(wire, facts, request, responses, OpenAiApi::responses), responses);
  // The model here is the number 7, not a catalog name, so the temperature refused for "o-test"
  // passes untouched.
  auto unknown = json::Value::parse(R"({"model":7,"temperature":1})");
  EXPECT_EQ(*check_openai_body(wire, facts, request, unknown, OpenAiApi::chat), unknown);
}

// Flattens a mapping to one string so that a table row can hold the expected answer as text.
// value() is read only for `send` and reason() only for `honoured` and `refuse`; "-" stands for an
// option that produces nothing.
std::string answer(const Mapping& m) {
  switch (m.kind()) {
    case Mapping::Kind::nothing:
      return "-";
    case Mapping::Kind::send:
      return json::write(m.value());
    case Mapping::Kind::honoured:
      return "honoured: " + m.reason();
    case Mapping::Kind::place:
      return "place";
    case Mapping::Kind::refuse:
      return "refuse: " + m.reason();
  }
  // Reached only if kind() holds none of the listed values; without it the function could run off
  // its end without returning a string.
  return "";
}

// Puts the same options to all three upstreams, so that each row shows where their answers part.
TEST(UpstreamTables, llamacpp_ollama_cohere) {
  const auto facts = facts_of(Spec{Spec::None{}}, std::nullopt);
  struct Case {
    CompletionOptions options;
    OptionKind kind;
    std::string llamacpp, ollama, cohere;
  };
  // Starts from default options and applies one change, so a row differs from the defaults in a
  // single field.
  auto with = [](auto set) {
    CompletionOptions o;
    set(o);
    return o;
  };
  // The model in `facts` does not reason, yet Cohere answers `medium` and the budget with the
  // limits of its API, so those come before the model's own. Retention `none` has to be sent to
  // llama.cpp as a field, while `short_term` is already its behaviour and sends nothing. An unset
  // seed gives "-", which is distinct from a refusal.
  const Case cases[] = {
      {with([](auto& o) { o.reasoning = Reasoning::off(); }), OptionKind::reasoning,
       R"({"reasoning_effort":"none"})", R"({"reasoning_effort":"none"})",
       R"({"reasoning_effort":"none"})"},
      {with([](auto& o) { o.reasoning = Reasoning::with_effort(Effort::medium); }),
       OptionKind::reasoning, R"({"reasoning_effort":"medium"})",
       R"({"reasoning_effort":"medium"})",
       "refuse: the Compatibility API takes only `none` and `high`"},
      {with([](auto& o) { o.reasoning = Reasoning::budget(9); }), OptionKind::reasoning,
       "refuse: llama.cpp sets a reasoning budget per server, not per request",
       "refuse: Ollama takes an effort level, not a budget",
       "refuse: the Compatibility API takes no thinking budget"},
      {with([](auto& o) { o.cache = CacheRetention::none; }), OptionKind::cache,
       R"({"cache_prompt":false})", "refuse: Ollama's OpenAI-compatible API does not support it",
       "refuse: the Compatibility API has no cache control"},
      {with([](auto& o) { o.cache = CacheRetention::short_term; }), OptionKind::cache,
       "honoured: llama-server reuses the prompt cache",
       "honoured: Ollama reuses the loaded prompt",
       "refuse: the Compatibility API has no cache control"},
      {with([](auto& o) { o.parallel_tool_calls = true; }), OptionKind::parallel_tool_calls,
       R"({"parallel_tool_calls":true})",
       "refuse: Ollama's OpenAI-compatible API does not support it",
       "refuse: Cohere's Compatibility API does not support it"},
      {with([](auto& o) { o.stop = {"x"}; }), OptionKind::stop, R"({"stop":["x"]})",
       R"({"stop":["x"]})", R"({"stop":["x"]})"},
      {with([](auto& o) { o.cache_key = "k"; }), OptionKind::cache_key,
       "honoured: the provider routes its prompt cache without a key",
       "honoured: the provider routes its prompt cache without a key",
       "honoured: the provider routes its prompt cache without a key"},
      {CompletionOptions{}, OptionKind::seed, "-", "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.kind));
    // The answers are indexed by the numeric value of the option kind, so the enum order and the
    // order of the answers must agree.
    const auto i = std::size_t(c.kind);
    EXPECT_EQ(answer(llamacpp_answers(c.options)[i]), c.llamacpp);
    EXPECT_EQ(answer(ollama_answers(c.options)[i]), c.ollama);
    EXPECT_EQ(answer(cohere_answers(c.options, facts, "o-test")[i]), c.cohere);
  }
  CompletionOptions high;
  high.reasoning = Reasoning::with_effort(Effort::high);
  // `high` passes Cohere's own limit and so reaches the model check, which refuses it. Index 0 is
  // the reasoning answer.
  EXPECT_EQ(answer(cohere_answers(high, facts, "o-test")[0]), "refuse: the model does not think");
  // Without catalog facts there is nothing to refuse on, so the effort is sent.
  EXPECT_EQ(answer(cohere_answers(high, catalog::ModelFacts{}, "unlisted")[0]),
            R"({"reasoning_effort":"high"})");

  EXPECT_EQ(answer(map_cache_option(CacheRetention::long_term, Mapping::nothing())),
            "refuse: the provider has no longer retention");
  // An effort is answered from the catalog entry. The budget below gets the caller's text "no
  // budgets" instead, even though this model does not reason at all.
  EXPECT_EQ(answer(map_effort_none(facts, "openai", "o-test", Reasoning::with_effort(Effort::low),
                                   "no budgets")),
            "refuse: the model does not reason");
  EXPECT_EQ(answer(map_effort_none(facts, "openai", "o-test", Reasoning::budget(5), "no budgets")),
            "refuse: no budgets");
  EXPECT_EQ(answer(object_with_reasoning("low")), R"({"reasoning":{"effort":"low"}})");
}

}  // namespace
}  // namespace gantry_core::completion
