// The Messages wire's option answers: Anthropic's own table against the catalog facts of the
// model, the tables of the Messages-format upstreams, and the shared answer builders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/providers/anthropic/options.h"

namespace gantry_core::providers::anthropic {
namespace {

using catalog::ReasoningSpec;
using completion::CacheRetention;
using completion::CompletionOptions;
using completion::CompletionRequest;
using completion::Effort;
using completion::Mapping;
using completion::OptionKind;
using completion::Reasoning;
using completion::ServiceTier;
using completion::ToolChoice;
using json::Value;

// Puts the kind in front of the payload or reason, so two answers with the same reason but
// different kinds, such as honoured and refused, do not compare equal.
std::string render(const Mapping& m) {
  switch (m.kind()) {
    case Mapping::Kind::nothing:
      return "nothing";
    case Mapping::Kind::send:
      return "send " + json::write(m.value());
    case Mapping::Kind::honoured:
      return "honoured: " + m.reason();
    case Mapping::Kind::place:
      return "place";
    case Mapping::Kind::refuse:
      return "refuse: " + m.reason();
  }
  // Reached only if the kind is none of the enumerators above; it also keeps the function from
  // ending without a return value.
  return "?";
}

// A wire for `dialect_name` whose facts hold `spec` (when given) as model "m".
Messages wire_with_spec(std::string_view dialect_name,
                        std::shared_ptr<catalog::ModelSpec> spec = nullptr,
                        std::string model = "m") {
  // The result is dereferenced below without a check, so `dialect_name` must be one the catalog
  // holds.
  auto dialect = catalog::builtin_dialects(dialect_name);
  AnthropicConfig config{"sk", "https://up.test", "2023-06-01",
                         {},   *dialect,          catalog::Addressing::body};
  // Both pointers stay null when no spec is given, which is how the tests stand for a model the
  // catalog knows nothing about.
  catalog::ModelFacts facts{nullptr, nullptr};
  if (spec) {
    // Writes into the caller's own spec, not a copy, so a spec shared between rows gets its id and
    // provider set again on each use. The provider is Anthropic's whatever the dialect.
    spec->id = model;
    spec->provider = *catalog::provider_defaults("anthropic");
    // The bound facts share ownership of the spec, so it outlives this function. Changes to the
    // spec belong before this helper is called.
    facts.bound = std::make_shared<const catalog::Bound>(catalog::Bound{model, spec});
  }
  return build_messages(config, model, facts);
}

// Returns a mutable spec so that a test can still set `compat` or `sampling` on it before handing
// it to `wire_with_spec`.
std::shared_ptr<catalog::ModelSpec> spec_with(ReasoningSpec reasoning) {
  auto spec = std::make_shared<catalog::ModelSpec>();
  spec->reasoning = std::move(reasoning);
  return spec;
}

// The mapping answers the whole option set at once, and the enum value serves as the index, so the
// order of `OptionKind` and the order of the answers must stay in step.
std::string answer(const Messages& wire, const CompletionRequest& request, OptionKind kind) {
  return render(map_messages_options(wire, request, request.options)[std::size_t(kind)]);
}

// The fields other than `options` keep their defaults; tests then set `model`, `max_tokens` or
// `temperature` where an answer depends on them.
CompletionRequest with_options(CompletionOptions options) {
  CompletionRequest request;
  request.options = std::move(options);
  return request;
}

CompletionOptions reasoning(Reasoning r) {
  CompletionOptions o;
  o.reasoning = r;
  return o;
}

// The same setting can be sent, honoured or refused depending on the facts, so each row pairs a
// spec with a setting and a token limit.
TEST(messages_options, anthropic_reasoning_against_the_model_facts) {
  ReasoningSpec::Listed listed;
  // `xhigh` is left out on purpose of the row that expects it to be refused as a level this model
  // lacks.
  listed.levels = {Effort::low, Effort::medium, Effort::high};
  listed.can_disable = true;
  auto adaptive = spec_with({listed});
  // With this flag an effort is sent together with an adaptive `thinking` block; the plain listed
  // spec sends `output_config` alone.
  adaptive->compat.adaptive_thinking = true;
  auto between = spec_with({listed});
  // The string itself goes out as the `thinking` type when reasoning is turned off, in place of
  // the usual "disabled".
  between->compat.thinking_off = "between_tools";
  ReasoningSpec::Listed budget_only;
  // No levels are listed, so an effort is refused. The range is not a cap in the answer: 40000
  // lies above 32000 and is still sent, since `max_tokens` is 64000.
  budget_only.budget = ReasoningSpec::Budget{1024, 32000};
  // Copies the listed levels, so this spec differs from `listed` only in that its thinking cannot
  // be turned off.
  ReasoningSpec::Listed fixed_on = listed;
  fixed_on.can_disable = false;

  struct Case {
    std::shared_ptr<catalog::ModelSpec> spec;
    Reasoning setting;
    std::optional<std::uint64_t> max_tokens;
    std::string expected;
  };
  // The budget rows sit on the limits: 1024 passes and 1023 does not, and a budget of 2048 is
  // refused when `max_tokens` is also 2048, because it must be strictly below. A model that does
  // not reason honours `off`, as there is nothing to turn off, but refuses an effort.
  const Case cases[] = {
      // Unknown models: adaptive efforts, disabled thinking, budgets checked against max_tokens.
      {nullptr, Reasoning::with_effort(Effort::max), 4096,
       R"(send {"thinking":{"type":"adaptive"},"output_config":{"effort":"max"}})"},
      {nullptr, Reasoning::with_effort(Effort::minimal), 4096,
       "refuse: Claude has no `minimal` effort level"},
      {nullptr, Reasoning::off(), 4096, R"(send {"thinking":{"type":"disabled"}})"},
      {nullptr, Reasoning::budget(1024), 2048,
       R"(send {"thinking":{"type":"enabled","budget_tokens":1024}})"},
      {nullptr, Reasoning::budget(1023), 2048,
       "refuse: a thinking budget must be at least 1024 tokens"},
      {nullptr, Reasoning::budget(2048), 2048,
       "refuse: a thinking budget must be below `max_tokens`"},
      {nullptr, Reasoning::budget(900000), std::nullopt,
       R"(send {"thinking":{"type":"enabled","budget_tokens":900000}})"},
      // Listed models.
      {spec_with({listed}), Reasoning::with_effort(Effort::xhigh), 4096,
       "refuse: this model has no `xhigh` effort level"},
      {spec_with({listed}), Reasoning::with_effort(Effort::high), 4096,
       R"(send {"output_config":{"effort":"high"}})"},
      {adaptive, Reasoning::with_effort(Effort::low), 4096,
       R"(send {"thinking":{"type":"adaptive"},"output_config":{"effort":"low"}})"},
      {between, Reasoning::off(), 4096, R"(send {"thinking":{"type":"between_tools"}})"},
      {spec_with({fixed_on}), Reasoning::off(), 4096,
       "refuse: thinking cannot be disabled on this model"},
      {spec_with({listed}), Reasoning::budget(2000), 4096,
       "refuse: this model takes an effort level, not a thinking budget"},
      {spec_with({budget_only}), Reasoning::with_effort(Effort::high), 4096,
       "refuse: this model takes a thinking budget, not an effort level"},
      {spec_with({budget_only}), Reasoning::budget(40000), 64000,
       R"(send {"thinking":{"type":"enabled","budget_tokens":40000}})"},
      // Models that do not reason.
      {spec_with({ReasoningSpec::None{}}), Reasoning::off(), 4096,
       "honoured: the model does not reason"},
      {spec_with({ReasoningSpec::None{}}), Reasoning::with_effort(Effort::high), 4096,
       "refuse: the model does not reason"},
  };
  for (const Case& c : cases) {
    Messages wire = wire_with_spec("anthropic", c.spec);
    CompletionRequest request = with_options(reasoning(c.setting));
    request.max_tokens = c.max_tokens;
    // Clearing the limit alone is not enough, since the wire's default would apply to its own
    // model "m". Naming a model outside the Claude families leaves no limit, so even a budget of
    // 900000 has nothing to be compared with.
    if (!c.max_tokens) request.model = "not-a-known-model";  // nothing in effect
    EXPECT_EQ(answer(wire, request, OptionKind::reasoning), c.expected)
        << completion::debug_text(c.setting);
  }
}

// Checks a full set of answers in one go, then the options whose answer depends on another
// setting.
TEST(messages_options, anthropic_cache_tier_sampling_and_fixed_answers) {
  CompletionOptions o;
  o.cache = CacheRetention::long_term;
  o.service_tier = ServiceTier::standard;
  o.verbosity = completion::Verbosity::low;
  // JSON has no NaN, so the value is written as null in the answer below.
  o.top_p = std::numeric_limits<double>::quiet_NaN();
  o.seed = 7;
  o.stop = {"END", "STOP"};
  o.cache_key = "k";
  const Messages wire = wire_with_spec("anthropic");
  // The options go in twice, inside the request and as an argument of their own, and both must be
  // the same set for the answers to make sense.
  const auto answers = map_messages_options(wire, with_options(o), o);
  std::vector<std::string> got;
  for (const Mapping& m : answers)
    got.push_back(render(m));
  // Listed in `OptionKind` order. The two "nothing" entries are reasoning and parallel tool calls,
  // which are not set above; an unset option gets an answer too, so the positions never shift.
  const std::vector<std::string> expected = {
      "nothing",
      R"(send {"cache_control":{"type":"ephemeral","ttl":"1h"}})",
      R"(send {"service_tier":"standard_only"})",
      "refuse: Anthropic has no verbosity setting",
      "nothing",
      R"(send {"top_p":null})",
      "refuse: Anthropic has no seed parameter",
      R"(send {"stop_sequences":["END","STOP"]})",
      "honoured: the provider routes its prompt cache without a key",
  };
  EXPECT_EQ(got, expected);

  CompletionOptions none;
  // Asking for no cache is met by sending no marker, but only while the wire places none itself.
  // Once prompt caching is on, the two settings contradict each other and the request is refused.
  none.cache = CacheRetention::none;
  EXPECT_EQ(answer(wire, with_options(none), OptionKind::cache),
            "honoured: no cache marker is sent");
  EXPECT_EQ(answer(wire.with_prompt_caching(true), with_options(none), OptionKind::cache),
            "refuse: the wire places cache markers (`with_prompt_caching` or "
            "`with_static_prefix_cache_ttl`)");

  // top_p with a temperature is refused whatever the facts; a model that never samples, and one
  // that samples only while not reasoning, refuse it on their own terms.
  CompletionOptions p;
  p.top_p = 0.5;
  CompletionRequest both = with_options(p);
  // The temperature sits on the request, not in the options, so the mapping has to look at both to
  // see the conflict.
  both.temperature = 0.2;
  EXPECT_EQ(answer(wire, both, OptionKind::top_p),
            "refuse: this model takes `temperature` or `top_p`, not both");
  auto never = spec_with({ReasoningSpec::None{}});
  // Refuses `top_p` on its own, with no temperature in the request.
  never->sampling = catalog::Allowance::never;
  EXPECT_EQ(answer(wire_with_spec("anthropic", never), with_options(p), OptionKind::top_p),
            "refuse: the model takes no `top_p`");
  ReasoningSpec::Listed can_off;
  can_off.levels = {Effort::high};
  can_off.can_disable = true;
  auto sampling_off = spec_with({can_off});
  // Sampling is allowed only with reasoning off, so the answer for `top_p` depends on the
  // reasoning option. The same 0.5 is refused with a high effort and sent once reasoning is off.
  sampling_off->sampling = catalog::Allowance::reasoning_off;
  CompletionOptions p_high = p;
  p_high.reasoning = Reasoning::with_effort(Effort::high);
  EXPECT_EQ(
      answer(wire_with_spec("anthropic", sampling_off), with_options(p_high), OptionKind::top_p),
      "refuse: the model rejects `top_p` while it reasons; remove `top_p` or set "
      "`reasoning` to `Off`");
  // Copied from `p`, not from `p_high`, so reasoning is the one thing that differs between the two
  // requests.
  CompletionOptions p_off = p;
  p_off.reasoning = Reasoning::off();
  EXPECT_EQ(
      answer(wire_with_spec("anthropic", sampling_off), with_options(p_off), OptionKind::top_p),
      R"(send {"top_p":0.5})");
}

TEST(messages_options, parallel_tool_use_by_tool_choice_and_declared_tools) {
  // The tools come in through `additional_params`, which shows that tools declared there count as
  // well.
  const Value extra_tools = Value::parse(R"({"tools":[{"name":"x"}]})");
  struct Case {
    std::optional<ToolChoice> choice;
    bool tools_in_params;
    bool parallel;
    std::string expected;
  };
  // Turning parallel use off matters only if tools can be called, so without tools, or with the
  // choice `none`, nothing is sent. With no choice given, the answer adds the type `auto` beside
  // the flag; with `required` it holds the flag alone.
  const Case cases[] = {
      {std::nullopt, true, true, "honoured: parallel tool use is the default"},
      {std::nullopt, false, false, "honoured: the request declares no tools to call in parallel"},
      {ToolChoice{ToolChoice::Mode::none, {}}, true, false, "honoured: the request calls no tools"},
      {std::nullopt, true, false,
       R"(send {"tool_choice":{"type":"auto","disable_parallel_tool_use":true}})"},
      {ToolChoice{ToolChoice::Mode::required, {}}, true, false,
       R"(send {"tool_choice":{"disable_parallel_tool_use":true}})"},
  };
  for (const Case& c : cases) {
    CompletionOptions o;
    // Set to true or false in every row, never left unset, since an unset option would give
    // "nothing".
    o.parallel_tool_calls = c.parallel;
    CompletionRequest request = with_options(o);
    request.tool_choice = c.choice;
    if (c.tools_in_params) request.additional_params = extra_tools;
    EXPECT_EQ(answer(wire_with_spec("anthropic"), request, OptionKind::parallel_tool_calls),
              c.expected);
  }
}

TEST(messages_options, upstream_tables) {
  struct Case {
    std::string_view dialect;
    std::string model;
    OptionKind kind;
    CompletionOptions options;
    std::string expected;
  };
  // Takes a function that edits a fresh option set and returns the set, so a row can state its one
  // setting inline.
  auto with = [](auto set) {
    CompletionOptions o;
    set(o);
    return o;
  };
  const auto effort = [](Effort e) {
    // Captures the effort by value because the returned lambda outlives the call that made it; a
    // reference would dangle.
    return [e](CompletionOptions& o) { o.reasoning = Reasoning::with_effort(e); };
  };
  // Already a setter, unlike the factories around it, so rows pass `off` without calling it.
  const auto off = [](CompletionOptions& o) { o.reasoning = Reasoning::off(); };
  const auto top_p = [](double v) { return [v](CompletionOptions& o) { o.top_p = v; }; };
  const auto cache = [](CacheRetention c) { return [c](CompletionOptions& o) { o.cache = c; }; };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // MiniMax answers follow the model name: M3.1 takes an effort but cannot turn thinking off, M3
  // is the reverse, and M2 cannot turn it off either. MiMo's `top_p` range includes both ends, so
  // 0.01 and 1.0 pass while 0.009 and 1.01 do not. NaN must be refused too, and it compares false
  // with every number, so a check of the form "below 0.01 or above 1.0" would let it through.
  // Ollama has no such range, and infinity goes out as null.
  const Case cases[] = {
      // Ollama
      {"ollama", "m", OptionKind::reasoning, with(effort(Effort::medium)),
       R"(send {"output_config":{"effort":"medium"}})"},
      {"ollama", "m", OptionKind::reasoning, with(effort(Effort::max)),
       "refuse: Ollama takes only low, medium or high effort"},
      {"ollama", "m", OptionKind::reasoning,
       with([](CompletionOptions& o) { o.reasoning = Reasoning::budget(2000); }),
       "refuse: Ollama takes an effort level, not a budget"},
      {"ollama", "m", OptionKind::cache, with(cache(CacheRetention::short_term)),
       "honoured: Ollama reuses the loaded prompt"},
      {"ollama", "m", OptionKind::parallel_tool_calls,
       with([](CompletionOptions& o) { o.parallel_tool_calls = true; }),
       "refuse: Ollama's Anthropic-compatible API does not support it"},
      {"ollama", "m", OptionKind::top_p, with(top_p(inf)), R"(send {"top_p":null})"},
      // MiniMax by model class
      {"minimax", "MiniMax-M3.1-Flash", OptionKind::reasoning, with(effort(Effort::xhigh)),
       R"(send {"output_config":{"effort":"xhigh"}})"},
      {"minimax", "MiniMax-M3.1-Flash", OptionKind::reasoning, with(off),
       "refuse: thinking cannot be disabled on this model"},
      {"minimax", "MiniMax-M3", OptionKind::reasoning, with(off),
       R"(send {"thinking":{"type":"disabled"}})"},
      {"minimax", "MiniMax-M3", OptionKind::reasoning, with(effort(Effort::high)),
       "refuse: this model takes no effort level"},
      {"minimax", "MiniMax-M2", OptionKind::reasoning, with(off),
       "refuse: thinking cannot be disabled on this model"},
      {"minimax", "MiniMax-M2", OptionKind::reasoning, with(effort(Effort::minimal)),
       "refuse: MiniMax has no `minimal` effort level"},
      {"minimax", "m", OptionKind::cache, with(cache(CacheRetention::short_term)), "place"},
      {"minimax", "m", OptionKind::cache, with(cache(CacheRetention::long_term)),
       "refuse: MiniMax caches for five minutes only"},
      {"minimax", "m", OptionKind::service_tier,
       with([](CompletionOptions& o) { o.service_tier = ServiceTier::priority; }),
       R"(send {"service_tier":"priority"})"},
      {"minimax", "m", OptionKind::service_tier,
       with([](CompletionOptions& o) { o.service_tier = ServiceTier::automatic; }),
       "refuse: MiniMax takes only the standard and priority tiers"},
      {"minimax", "m", OptionKind::stop, with([](CompletionOptions& o) { o.stop = {"x"}; }),
       "refuse: MiniMax documents `stop_sequences` as ignored"},
      // Z.AI and Moonshot
      {"zai", "m", OptionKind::cache, with(cache(CacheRetention::none)),
       "honoured: caching is implicit and cannot be turned off; no marker is sent"},
      {"moonshot", "m", OptionKind::cache, with(cache(CacheRetention::long_term)),
       "refuse: the provider has no retention control"},
      {"moonshot", "m", OptionKind::top_p, with(top_p(0.5)),
       "refuse: unverified for this Messages-format provider"},
      {"zai", "m", OptionKind::parallel_tool_calls,
       with([](CompletionOptions& o) { o.parallel_tool_calls = true; }),
       "honoured: parallel tool use is the default"},
      // MiMo
      {"xiaomimimo", "m", OptionKind::top_p, with(top_p(0.01)), R"(send {"top_p":0.01})"},
      {"xiaomimimo", "m", OptionKind::top_p, with(top_p(1.0)), R"(send {"top_p":1.0})"},
      {"xiaomimimo", "m", OptionKind::top_p, with(top_p(0.009)),
       "refuse: MiMo takes `top_p` from 0.01 to 1.0"},
      {"xiaomimimo", "m", OptionKind::top_p, with(top_p(1.01)),
       "refuse: MiMo takes `top_p` from 0.01 to 1.0"},
      {"xiaomimimo", "m", OptionKind::top_p, with(top_p(nan)),
       "refuse: MiMo takes `top_p` from 0.01 to 1.0"},
      {"xiaomimimo", "m", OptionKind::reasoning, with(effort(Effort::high)),
       "refuse: MiMo takes only thinking enabled or disabled"},
      {"xiaomimimo", "m", OptionKind::cache_key,
       with([](CompletionOptions& o) { o.cache_key = "k"; }),
       "honoured: the provider routes its prompt cache without a key"},
      // An upstream without a table refuses everything but the cache key.
      {"opencode", "m", OptionKind::top_p, with(top_p(0.5)),
       "refuse: no option mapping is known for this Messages-format provider"},
      {"opencode", "m", OptionKind::cache_key,
       with([](CompletionOptions& o) { o.cache_key = "k"; }),
       "honoured: the provider routes its prompt cache without a key"},
  };
  for (const Case& c : cases) {
    // No spec is given, so the answers rest on the dialect and the model name alone.
    const Messages wire = wire_with_spec(c.dialect, nullptr, c.model);
    EXPECT_EQ(answer(wire, with_options(c.options), c.kind), c.expected)
        << c.dialect << " " << c.model << " " << completion::name(c.kind);
  }
}

TEST(messages_options, max_tokens_in_effect_and_model_classes) {
  // The wire's own model uses its default; another model the catalog does not hold falls back
  // to the Claude families, else there is none.
  Messages zai_like = wire_with_spec("anthropic", nullptr, "own");
  // Removes the wire's default, so that any limit found below comes from the request or from the
  // model's name.
  zai_like.default_max_tokens = std::nullopt;
  CompletionRequest request;
  EXPECT_EQ(max_tokens_in_effect(zai_like, request), std::nullopt);
  // Not an exact catalog entry, so the 64000 comes from matching the family in the name.
  request.model = "claude-sonnet-4-7-preview";
  EXPECT_EQ(max_tokens_in_effect(zai_like, request), 64000u);
  request.model = "other-model";
  EXPECT_EQ(max_tokens_in_effect(zai_like, request), std::nullopt);
  // An explicit limit on the request wins even for a model that has none of its own.
  request.max_tokens = 99;
  EXPECT_EQ(max_tokens_in_effect(zai_like, request), 99u);
  // The explicit limit has to go first, or it would hide the default. The request still names
  // "other-model", so the 4096 shows that the zai wire applies its limit to a model other than its
  // own.
  request.max_tokens.reset();
  EXPECT_EQ(max_tokens_in_effect(wire_with_spec("zai", nullptr, "own"), request), 4096u);

  // Letter case does not matter and a suffix is allowed. "minimax-m3" is also the start of
  // "minimax-m3.1", so the longer name must be told apart first or M3.1 would land in class 1.
  // Other names fall to class 2.
  EXPECT_EQ(minimax_model_class("MINIMAX-M3.1"), 0);
  EXPECT_EQ(minimax_model_class("minimax-m3-mini"), 1);
  EXPECT_EQ(minimax_model_class("minimax"), 2);
}

}  // namespace
}  // namespace gantry_core::providers::anthropic
