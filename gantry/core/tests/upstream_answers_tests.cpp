// Option answers shared by upstreams: the body-fragment builders, service tiers, cache answers,
// the OpenAI top_p and reasoning-off rules, and the Groq and Copilot answer sets. Catalog facts
// come from a bound test model or from an empty catalog, never from the shipped one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gantry/core/catalog/catalog.h"
#include "gantry/core/providers/openai/upstream_answers.h"
#include "wire_test_support.h"

namespace gantry_core::providers::openai {
namespace {

using catalog::ReasoningSpec;
using completion::CacheRetention;
using completion::CompletionOptions;
using completion::Effort;
using completion::Reasoning;
using completion::ServiceTier;

using wire_test::show;

// Compares the answers of the upstream mapping functions as text. `show` from the test support
// turns one mapping into `send` with its body fragment, `note`, `refuse` or `nothing`; the
// overload below does that for a whole answer set and keeps its order, so a test can pick one
// option by index. Facts come from two builders: `no_entries` leaves the model name to decide, and
// `entry` binds one made-up spec, whose reasoning part `levels` can fill. The tests share no
// state, so their order does not matter.
std::vector<std::string> show(const completion::OptionAnswers& answers) {
  std::vector<std::string> out;
  for (const Mapping& m : answers)
    out.push_back(show(m));
  return out;
}

// No catalog entry for any model.
catalog::ModelFacts no_entries() {
  // The null `bound` says that the model has no entry, while the catalog itself is present but
  // empty. That leaves the model name as the one source for the rules tested with these facts.
  return catalog::ModelFacts{nullptr, std::make_shared<const catalog::Catalog>()};
}

// One entry: `id` under any provider.
catalog::ModelFacts entry(std::string id, ReasoningSpec reasoning,
                          std::optional<catalog::Allowance> sampling = std::nullopt,
                          std::vector<CacheRetention> cache = {}, bool cache_options = false) {
  auto spec = std::make_shared<catalog::ModelSpec>();
  // Copied, not moved: `id` is needed once more for the `Bound` below, which takes it by move.
  spec->id = id;
  spec->provider.kind = catalog::Declared{"test"};
  spec->reasoning = std::move(reasoning);
  spec->sampling = sampling;
  spec->caching.retention = std::move(cache);
  spec->compat.prompt_cache_options = cache_options;
  // The catalog stays empty here too. The entry can be reached through `bound` alone, so a rule
  // that looked the model up in the catalog by name would not find it.
  return catalog::ModelFacts{
      std::make_shared<const catalog::Bound>(catalog::Bound{std::move(id), spec}),
      std::make_shared<const catalog::Catalog>()};
}

// A reasoning model that lists the levels low and high. `can_disable` says whether reasoning may
// be turned off, and `fallback` is the level in force when the request names none: `levels(true)`
// without a reasoning option counts as off, `levels(true, Effort::low)` as reasoning.
ReasoningSpec levels(bool can_disable, std::optional<Effort> fallback = std::nullopt) {
  return ReasoningSpec{
      ReasoningSpec::Listed{{Effort::low, Effort::high}, std::nullopt, can_disable, fallback}};
}

TEST(UpstreamAnswers, Builders) {
  EXPECT_EQ(show(object_with_bool("k", true)), R"(send {"k":true})");
  EXPECT_EQ(show(object_with_string("k", "v")), R"(send {"k":"v"})");
  // The largest 64-bit value has to come out digit for digit. On a detour through a double it
  // would round up to 18446744073709551616.
  EXPECT_EQ(show(object_with_integer("seed", std::numeric_limits<std::uint64_t>::max())),
            R"(send {"seed":18446744073709551615})");
  // JSON can write neither NaN nor infinity, so a value that is not finite becomes `null` and the
  // fragment stays parseable.
  EXPECT_EQ(show(object_with_number(std::nan(""))), R"(send {"top_p":null})");
  EXPECT_EQ(show(object_with_number(INFINITY)), R"(send {"top_p":null})");
  EXPECT_EQ(show(object_with_number(0.5)), R"(send {"top_p":0.5})");
  const std::vector<std::string> four = {"a", "b", "c", "d"};
  // The limit is inclusive: four sequences pass with a limit of 4. The flag before it says whether
  // the limit is enforced.
  EXPECT_EQ(show(object_with_list(four, true, 4)), R"(send {"stop":["a","b","c","d"]})");
  // One sequence too many refuses the whole list instead of cutting it to four. With the flag off,
  // the same five are sent as they are.
  EXPECT_EQ(show(object_with_list({"a", "b", "c", "d", "e"}, true, 4)),
            "refuse at most 4 stop sequences are taken");
  EXPECT_EQ(show(object_with_list({"a", "b", "c", "d", "e"}, false, 4)),
            R"(send {"stop":["a","b","c","d","e"]})");
}

TEST(UpstreamAnswers, TiersCachesAndVerbosity) {
  // Stands for the answer the caller passes in for the case that the function has no rule of its
  // own. Its text is used by no rule here, so `note fallback` in a row shows that it was handed
  // through.
  const auto fallback = [] { return Mapping::honoured("fallback"); };
  struct Case {
    // Computed while the table is built, so rows from several functions with different parameters
    // fit in one table.
    Mapping got;
    std::string_view want;
  };
  // An unset option yields the fallback, but an explicit `automatic` gets its own note and no
  // field, and `standard` is written as `default`. The OpenRouter rows vary the prefix of the
  // model: `anthropic/` gets a cache marker, with a `ttl` for long retention only, while
  // `deepseek/` and `x-ai/` cache by themselves, so that short retention is a note and `none` a
  // refusal. MiniMax and Moonshot differ on long retention: one refuses it, the other sends it.
  const Case cases[] = {
      {map_service_tier(std::nullopt, fallback()), "note fallback"},
      {map_service_tier(ServiceTier::automatic, fallback()),
       "note requests use the standard tier unless one is named"},
      {map_service_tier(ServiceTier::standard, fallback()), R"(send {"service_tier":"default"})"},
      {map_service_tier(ServiceTier::flex, fallback()), R"(send {"service_tier":"flex"})"},
      {map_xai_service_tier(ServiceTier::flex, fallback()),
       "refuse xAI takes the default and priority tiers only"},
      {map_xai_service_tier(ServiceTier::priority, fallback()),
       R"(send {"service_tier":"priority"})"},
      {map_openrouter_cache("anthropic/claude", CacheRetention::none),
       "note no cache marker is sent"},
      {map_openrouter_cache("anthropic/claude", CacheRetention::short_term),
       R"(send {"cache_control":{"type":"ephemeral"}})"},
      {map_openrouter_cache("anthropic/claude", CacheRetention::long_term),
       R"(send {"cache_control":{"type":"ephemeral","ttl":"1h"}})"},
      {map_openrouter_cache("groq/llama", CacheRetention::long_term),
       "refuse this upstream has no one-hour cache retention"},
      {map_openrouter_cache("deepseek/v4", CacheRetention::none),
       "refuse this upstream caches automatically and cannot be stopped"},
      {map_openrouter_cache("x-ai/grok", CacheRetention::short_term),
       "note this upstream caches automatically"},
      {map_minimax_cache(std::nullopt, fallback()), "note fallback"},
      {map_minimax_cache(CacheRetention::short_term, fallback()),
       "note MiniMax caches prompts passively"},
      {map_minimax_cache(CacheRetention::long_term, fallback()),
       "refuse MiniMax does not support it"},
      {map_moonshot_cache(CacheRetention::none, fallback()),
       "refuse Moonshot caching cannot be turned off per request"},
      {map_moonshot_cache(CacheRetention::long_term, fallback()),
       R"(send {"prompt_cache_options":{"mode":"implicit","ttl":"1h"}})"},
      {map_verbosity_text(completion::Verbosity::medium),
       R"(send {"text":{"verbosity":"medium"}})"},
      {map_verbosity_text(std::nullopt), "nothing"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(c.got), c.want);
}

// With no entry the version in the name picks the rule; with an entry, its retention list and its
// `prompt_cache_options` flag do. An unset retention skips both and gives the fallback.
TEST(UpstreamAnswers, OpenAiCacheRetention) {
  const auto fallback = [] { return Mapping::honoured("fallback"); };
  const auto none = no_entries();
  struct Case {
    catalog::ModelFacts facts;
    std::string_view model;
    CacheRetention cache;
    std::string_view want;
  };
  // By name, `gpt-5.5` takes 24 hours and nothing else, `gpt-4.1` takes both retentions, and
  // `gpt-4o` has no long one. From 5.6 on, `prompt_cache_options` replaces the retention field,
  // also with the `openai/` prefix in front. In the entry rows, `gpt-9` listing long retention
  // alone answers as `gpt-5.5` does, and `gpt-4` with the flag set answers as `openai/gpt-5.6`
  // does.
  const Case cases[] = {
      {none, "gpt-5.5", CacheRetention::short_term,
       "refuse this model keeps its prompt cache for 24 hours only"},
      {none, "gpt-5.5", CacheRetention::long_term, R"(send {"prompt_cache_retention":"24h"})"},
      {none, "gpt-5.5", CacheRetention::none, "refuse prompt caching is always on before GPT-5.6"},
      {none, "gpt-4.1", CacheRetention::short_term,
       R"(send {"prompt_cache_retention":"in_memory"})"},
      {none, "gpt-4.1", CacheRetention::long_term, R"(send {"prompt_cache_retention":"24h"})"},
      {none, "gpt-4o", CacheRetention::long_term,
       "refuse this model has no extended cache retention"},
      {none, "openai/gpt-5.6", CacheRetention::long_term, "note fallback"},
      {none, "gpt-6", CacheRetention::none, R"(send {"prompt_cache_options":{"mode":"explicit"}})"},
      {none, "gpt-5.6-mini", CacheRetention::short_term,
       "note 30 minutes is the default retention from GPT-5.6 on"},
      // The entry decides, not the name.
      {entry("gpt-9", levels(true), {}, {CacheRetention::long_term}), "gpt-9",
       CacheRetention::short_term, "refuse this model keeps its prompt cache for 24 hours only"},
      {entry("gpt-9", levels(true), {}, {CacheRetention::long_term}), "gpt-9",
       CacheRetention::long_term, R"(send {"prompt_cache_retention":"24h"})"},
      {entry("gpt-4", levels(true), {}, {}, true), "gpt-4", CacheRetention::long_term,
       "note fallback"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(map_openai_cache_retention(c.facts, c.model, c.cache, fallback())), c.want)
        << c.model;
  }
  // No retention was asked for, so there is nothing to refuse, even on a model that turns down two
  // of the three retentions.
  EXPECT_EQ(show(map_openai_cache_retention(none, "gpt-5.5", std::nullopt, fallback())),
            "note fallback");
}

// The catalog's `sampling` allowance comes before the rules by name. Where the entry has none, the
// name rules apply, but they still read from the entry whether the model reasons at all and at
// which default level.
TEST(UpstreamAnswers, OpenAiTopP) {
  const auto none = no_entries();
  // Unset and off are different requests. Unset leaves the model at its default, which may be a
  // reasoning level, and then `top_p` is refused although the caller never asked for reasoning.
  const std::optional<Reasoning> unset;
  const std::optional<Reasoning> off = Reasoning::off();
  const std::optional<Reasoning> high = Reasoning::with_effort(Effort::high);
  const std::string place = R"(send {"top_p":0.5})";
  struct Case {
    catalog::ModelFacts facts;
    std::string_view model;
    std::optional<Reasoning> reasoning;
    std::string want;
  };
  // By name, `gpt-4.1` takes `top_p` at any setting, `gpt-5.5`, `gpt-5` and `o3-mini` refuse it
  // even with reasoning off, and `gpt-5.2` takes it when off and refuses it at high. For entry
  // `m`, `any` and `never` settle the matter regardless of reasoning, while `reasoning_off` looks
  // at it. That refusal advises setting `Off` where the entry allows it; with `levels(false)` the
  // advice is left out, since it could not be followed. A `gpt-5.2` entry without reasoning sends
  // the value even when high is requested.
  const Case cases[] = {
      {none, "gpt-4.1", high, place},
      {none, "gpt-5.5", off, "refuse GPT-5.5 rejects `top_p`"},
      {none, "gpt-5.5", unset, "refuse GPT-5.5 rejects `top_p`"},
      {none, "gpt-5", off, "refuse this model takes no sampling parameters"},
      {none, "o3-mini", off, "refuse this model takes no sampling parameters"},
      {none, "gpt-5.4-pro", off, "refuse this model takes no sampling parameters"},
      {none, "gpt-5.2", off, place},
      {none, "gpt-5.2", high, "refuse a reasoning model takes `top_p` only at effort `none`"},
      {none, "gpt-6-astra-long", off, "refuse this model takes no sampling parameters"},
      {entry("m", levels(true), catalog::Allowance::any), "m", high, place},
      {entry("m", levels(true), catalog::Allowance::never), "m", off,
       "refuse the model takes no `top_p`"},
      {entry("m", levels(true), catalog::Allowance::reasoning_off), "m", high,
       "refuse the model rejects `top_p` while it reasons; remove `top_p` or set `reasoning` to "
       "`Off`"},
      {entry("m", levels(false), catalog::Allowance::reasoning_off), "m", off,
       "refuse the model rejects `top_p` while it reasons"},
      {entry("m", levels(true), catalog::Allowance::reasoning_off), "m", unset, place},
      {entry("m", levels(true, Effort::low), catalog::Allowance::reasoning_off), "m", unset,
       "refuse the model rejects `top_p` while it reasons; remove `top_p` or set `reasoning` to "
       "`Off`"},
      {entry("gpt-5.2", ReasoningSpec{ReasoningSpec::None{}}), "gpt-5.2", high, place},
      // Without an option, a model that can be off and has no default level is off.
      {entry("gpt-5.2", levels(true)), "gpt-5.2", unset, place},
      {entry("gpt-5.2", levels(true, Effort::low)), "gpt-5.2", unset,
       "refuse a reasoning model takes `top_p` only at effort `none`"},
  };
  for (const Case& c : cases) {
    // 0.5 has an exact binary form, so the printed fragment does not depend on rounding.
    EXPECT_EQ(show(map_openai_top_p(c.facts, c.model, 0.5, c.reasoning)), c.want) << c.model;
  }
  // Without a value there is neither a field nor a refusal.
  EXPECT_EQ(show(map_openai_top_p(none, "gpt-5.2", std::nullopt, off)), "nothing");
}

TEST(UpstreamAnswers, ReasoningOffAndOpenRouter) {
  const auto none = no_entries();
  const std::string refusal = "refuse this model cannot turn reasoning off";
  // An empty optional means that there is no objection to turning reasoning off. It is shown as
  // `absent` to keep it apart from a mapping that reads `nothing`.
  const auto check = [](const std::optional<Mapping>& m) {
    return m ? show(*m) : std::string("absent");
  };
  // With no spec passed, the name decides: `gpt-5-mini` and `o3-mini` cannot be turned off,
  // `gpt-5.1` can, and `gpt-4o` meets no objection.
  EXPECT_EQ(check(refuse_reasoning_off(none, nullptr, "gpt-5-mini")), refusal);
  EXPECT_EQ(check(refuse_reasoning_off(none, nullptr, "o3-mini")), refusal);
  EXPECT_EQ(check(refuse_reasoning_off(none, nullptr, "gpt-5.1")), "absent");
  EXPECT_EQ(check(refuse_reasoning_off(none, nullptr, "gpt-4o")), "absent");
  const auto listed_off = entry("gpt-5", levels(true));
  EXPECT_EQ(check(refuse_reasoning_off(listed_off, nullptr, "gpt-5")), refusal);  // by name
  // The spec pointer is borrowed from `listed_off`, which has to outlive the call. Passing it is
  // what lets `can_disable` override the name; the facts alone did not in the row before.
  EXPECT_EQ(check(refuse_reasoning_off(listed_off, listed_off.bound->spec.get(), "gpt-5")),
            "absent");
  const auto plain = entry("gpt-5", ReasoningSpec{ReasoningSpec::None{}});
  // Facts that show a model without reasoning lift the refusal by name, as there is nothing to
  // turn off. Once the spec itself is passed, the same entry leads to a refusal.
  EXPECT_EQ(check(refuse_reasoning_off(plain, nullptr, "gpt-5")), "absent");
  EXPECT_EQ(check(refuse_reasoning_off(plain, plain.bound->spec.get(), "gpt-5")), refusal);

  EXPECT_FALSE(can_turn_reasoning_off("gpt-5-mini"));
  EXPECT_FALSE(can_turn_reasoning_off("openai/o3-mini"));
  EXPECT_FALSE(can_turn_reasoning_off("gpt-5.4-pro"));
  EXPECT_TRUE(can_turn_reasoning_off("gpt-5.1"));
  // Being able to sample at effort `none` depends on more than the version: with 6.1 the suffix
  // `-mini` passes, while `-solar` and `-sol-x` do not.
  EXPECT_FALSE(samples_at_effort_none("gpt-5.4-pro"));
  EXPECT_TRUE(samples_at_effort_none("gpt-5.2"));
  EXPECT_TRUE(samples_at_effort_none("gpt-6.1-mini"));
  EXPECT_FALSE(samples_at_effort_none("gpt-6.1-solar"));
  EXPECT_FALSE(samples_at_effort_none("gpt-6.1-sol-x"));

  // A budget goes out as `max_tokens` and a level as `effort`, with off written as the level
  // `none`. The prefix `x-ai/` takes no budget, and an entry that cannot be disabled turns off
  // into a refusal.
  EXPECT_EQ(show(map_openrouter_options(none, "meta/llama", Reasoning::budget(900))),
            R"(send {"reasoning":{"max_tokens":900}})");
  EXPECT_EQ(show(map_openrouter_options(none, "x-ai/grok-5", Reasoning::budget(900))),
            "refuse this upstream takes an effort level, not a budget");
  EXPECT_EQ(show(map_openrouter_options(none, "meta/llama", Reasoning::off())),
            R"(send {"reasoning":{"effort":"none"}})");
  EXPECT_EQ(show(map_openrouter_options(entry("a/b", levels(false)), "a/b", Reasoning::off())),
            "refuse this upstream cannot turn reasoning off");
  EXPECT_EQ(show(map_openrouter_options(none, "a/b", Reasoning::with_effort(Effort::xhigh))),
            R"(send {"reasoning":{"effort":"xhigh"}})");
}

TEST(UpstreamAnswers, GroqAndCopilotAnswerSets) {
  // The options are set in the order in which the answers come back: reasoning 0, cache 1, tier 2,
  // verbosity 3, parallel calls 4, `top_p` 5, seed 6, stop 7, cache key 8. The index expressions
  // further down rely on these positions.
  CompletionOptions all;
  all.reasoning = Reasoning::off();
  all.cache = CacheRetention::short_term;
  all.service_tier = ServiceTier::standard;
  all.verbosity = completion::Verbosity::low;
  all.parallel_tool_calls = false;
  all.top_p = 0.25;
  all.seed = 7;
  all.stop = {"a", "b", "c", "d", "e"};
  all.cache_key = "k";
  const std::string keyless = "note the provider routes its prompt cache without a key";

  // Here `standard` becomes `on_demand`, not the `default` of `map_service_tier`. The five stop
  // sequences exceed the limit of 4, and that refusal leaves the other answers untouched.
  const auto groq = show(map_groq_options(no_entries(), "openai/gpt-oss-120b", all));
  EXPECT_EQ(groq,
            (std::vector<std::string>{
                "refuse GPT-OSS cannot turn reasoning off",
                "note the provider caches prompts automatically",
                R"(send {"service_tier":"on_demand"})", "refuse Groq has no verbosity setting",
                R"(send {"parallel_tool_calls":false})", R"(send {"top_p":0.25})",
                R"(send {"seed":7})", "refuse at most 4 stop sequences are taken", keyless}));
  CompletionOptions low;
  low.reasoning = Reasoning::with_effort(Effort::low);
  low.service_tier = ServiceTier::priority;
  EXPECT_EQ(show(map_groq_options(no_entries(), "openai/gpt-oss-120b", low)[0]),
            R"(send {"reasoning_effort":"low"})");
  EXPECT_EQ(show(map_groq_options(no_entries(), "qwen", low)[2]),
            R"(send {"service_tier":"performance"})");
  // Only the reasoning changes from here on; the same object is reused for each call.
  low.reasoning = Reasoning::budget(10);
  EXPECT_EQ(show(map_groq_options(no_entries(), "qwen", low)[0]),
            "refuse Groq takes an effort level, not a budget");
  low.reasoning = Reasoning::off();
  EXPECT_EQ(show(map_groq_options(no_entries(), "qwen", low)[0]),
            R"(send {"reasoning_effort":"none"})");
  // The catalog's own refusal wins over placing the level.
  low.reasoning = Reasoning::with_effort(Effort::high);
  // Just the first seven characters are compared, because the wording after `refuse ` belongs to
  // the catalog check and is not fixed here.
  EXPECT_EQ(
      show(map_groq_options(entry("qwen", ReasoningSpec{ReasoningSpec::None{}}), "qwen", low)[0])
          .substr(0, 7),
      "refuse ");

  // Changes the shared options after the Groq call above, whose expected cache answer is the one
  // for short retention.
  all.cache = CacheRetention::long_term;
  EXPECT_EQ(show(map_copilot_codex_options(all)),
            (std::vector<std::string>{
                "refuse Copilot's codex models cannot turn reasoning off",
                "note Copilot echoes a 24 hour retention", "refuse unverified for copilot",
                "refuse unverified for copilot", R"(send {"parallel_tool_calls":false})",
                R"(send {"top_p":0.25})", "refuse Responses has no seed parameter",
                "refuse Responses has no stop parameter", keyless}));
  CompletionOptions effort;
  effort.reasoning = Reasoning::with_effort(Effort::minimal);
  effort.cache = CacheRetention::none;
  auto copilot = show(map_copilot_codex_options(effort));
  // The level `minimal` is refused, while `max` is sent further down, so the levels are judged one
  // by one.
  EXPECT_EQ(copilot[0], "refuse Copilot's codex models have no `minimal` effort");
  EXPECT_EQ(copilot[1], "refuse unverified for copilot");
  // The tier is unset here and gives `nothing`; the refusal seen above applies to a tier that was
  // named.
  EXPECT_EQ(copilot[2], "nothing");
  effort.reasoning = Reasoning::with_effort(Effort::max);
  EXPECT_EQ(show(map_copilot_codex_options(effort)[0]), R"(send {"reasoning":{"effort":"max"}})");
  // Empty options still give nine answers, so a position means the same option whether or not it
  // was set.
  EXPECT_EQ(show(map_copilot_codex_options({})), std::vector<std::string>(9, "nothing"));
}

}  // namespace
}  // namespace gantry_core::providers::openai
