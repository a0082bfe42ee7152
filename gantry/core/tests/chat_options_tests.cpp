// The Chat Completions option answers per upstream: upstream x option -> placed fragment,
// honoured note or exact refusal. Catalog facts come from an empty catalog or a bound test model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gantry/core/catalog/catalog.h"
#include "gantry/core/providers/openai/wire/chat.h"
#include "gantry/core/providers/openai/wire/chat_options.h"
#include "wire_test_support.h"

namespace gantry_core::providers::openai {
namespace {

using catalog::ReasoningSpec;
using completion::CacheRetention;
using completion::CompletionOptions;
using completion::Effort;
using completion::Mapping;
using completion::OptionKind;
using completion::Reasoning;
using completion::ServiceTier;
using completion::Verbosity;

using wire_test::show;

// Asks the option mapper what it does with one option for one upstream and compares the answer,
// written out as text, with a table. `chat_with_model` sets up the upstream and its catalog facts,
// `with` builds options with a single field set, and `map_openai_options_more` returns one answer
// per option kind, at the index of that kind. Without a spec the catalog is empty and nothing is
// bound, so the dialect and the model's name must decide; with one, the bound entry supplies the
// reasoning facts. The spec is changed in place to carry the model's id, so give each chat its
// own.
Chat chat_with_model(std::string_view dialect, std::string model,
                     std::shared_ptr<catalog::ModelSpec> spec = nullptr) {
  Chat chat;
  chat.provider.dialect.name = dialect;
  chat.model = model;
  chat.facts.catalog = std::make_shared<const catalog::Catalog>();
  if (spec) {
    spec->id = model;
    spec->provider.kind = catalog::Declared{"test"};
    chat.facts.bound = std::make_shared<const catalog::Bound>(catalog::Bound{model, spec});
  }
  return chat;
}

std::shared_ptr<catalog::ModelSpec> reasoning_spec(ReasoningSpec reasoning) {
  auto spec = std::make_shared<catalog::ModelSpec>();
  spec->reasoning = std::move(reasoning);
  return spec;
}

// One option set at a time.
CompletionOptions with(OptionKind kind, int variant = 0) {
  // The meaning of `variant` depends on the kind: an index into a local list, an enum's number, a
  // flag or a count. Seed, cache key and temperature ignore it.
  CompletionOptions o;
  switch (kind) {
    case OptionKind::reasoning: {
      // The tables choose by position: 0 is high effort, 1 off, 2 a budget of 64, 3 medium, 4
      // minimal and 5 max. Add new values at the end, or existing rows will silently test
      // something else. There is no range check, so a row must stay within 0 to 5.
      const Reasoning values[] = {Reasoning::with_effort(Effort::high),
                                  Reasoning::off(),
                                  Reasoning::budget(64),
                                  Reasoning::with_effort(Effort::medium),
                                  Reasoning::with_effort(Effort::minimal),
                                  Reasoning::with_effort(Effort::max)};
      o.reasoning = values[variant];
      break;
    }
    case OptionKind::cache:
      // The number is cast straight to the enum here, and likewise for tier and verbosity, so the
      // rows depend on the order in which those enums are declared. For the cache, the Venice rows
      // show 0 as off, 1 as the default retention and 2 as the long one.
      o.cache = CacheRetention(variant);
      break;
    case OptionKind::service_tier:
      o.service_tier = ServiceTier(variant);
      break;
    case OptionKind::verbosity:
      o.verbosity = Verbosity(variant);
      break;
    case OptionKind::parallel_tool_calls:
      o.parallel_tool_calls = variant != 0;
      break;
    case OptionKind::top_p: {
      // The list surrounds the range that Z.AI takes: 0.01 and 1.0 are its accepted ends, while
      // 0.009 and 1.01 lie just outside.
      const double values[] = {0.5, 0.01, 1.0, 0.009, 1.01};
      o.top_p = values[variant];
      break;
    }
    case OptionKind::seed:
      o.seed = 42;
      break;
    case OptionKind::stop:
      // Here the variant is the number of stop sequences, except that 0 means two, so a row that
      // does not care about the count can leave it at 0. An empty list cannot be asked for this
      // way.
      o.stop = std::vector<std::string>(variant == 0 ? 2 : std::size_t(variant), "x");
      break;
    case OptionKind::cache_key:
      o.cache_key = "k1";
      break;
    // Temperature sets nothing, so asking for it gives the default options.
    case OptionKind::temperature:
      break;
  }
  return o;
}

TEST(ChatOptionTable, UpstreamByOption) {
  using K = OptionKind;
  struct Case {
    std::string_view dialect;
    std::string model;
    K option;
    int variant;
    // The text starts with the kind of answer: "send" and the JSON fragment, "note" for an option
    // honoured without sending anything, or "refuse" and the exact reason. A changed wording in
    // the mapper therefore fails the row.
    std::string want;
  };
  const std::string keyless = "note the provider routes its prompt cache without a key";
  const std::string gateway =
      "refuse no option mapping is known for this gateway; send it through `additional_params`";
  // Dialect names are matched with their case: "XAI" is an unknown gateway, while "xai" has rules
  // of its own. Limits are tested from both sides where it matters, as with MiMo, where 4 stop
  // sequences are sent and 5 refused. Model names decide finely too: `MiniMax-M3` can switch
  // thinking off but takes no effort level, and `MiniMax-M3.1` takes one. The same request can
  // also differ in kind between upstreams, since a cache key is sent to xAI but only noted for
  // DeepSeek.
  const Case cases[] = {
      // Unknown and unverified upstreams.
      {"XAI", "grok-4", K::seed, 0, gateway},
      {"XAI", "grok-4", K::cache_key, 0, keyless},
      {"XAI", "grok-4", K::top_p, 0, gateway},
      {"mira", "m", K::stop, 0, "refuse Mira rejects every pass-through parameter"},
      {"copilot", "m", K::verbosity, 0, "refuse unverified for copilot"},
      {"huggingface", "m", K::top_p, 0, "refuse unverified for this provider"},
      // xAI without a catalog entry.
      {"xai", "grok-4-fast-non-reasoning", K::reasoning, 1, "note the model does not reason"},
      {"xai", "grok-4-fast-non-reasoning", K::stop, 9,
       R"(send {"stop":["x","x","x","x","x","x","x","x","x"]})"},
      {"xai", "grok-4", K::reasoning, 1, "refuse a reasoning Grok model cannot turn reasoning off"},
      {"xai", "grok-4", K::stop, 0, "refuse a reasoning Grok model takes no stop sequences"},
      {"xai", "grok-4", K::reasoning, 0, R"(send {"reasoning_effort":"high"})"},
      {"xai", "grok-4", K::reasoning, 4, "refuse xAI has no `minimal` effort level"},
      {"xai", "grok-4", K::reasoning, 2, "refuse xAI takes an effort level, not a budget"},
      {"xai", "grok-4", K::service_tier, 2, "refuse xAI takes the default and priority tiers only"},
      {"xai", "grok-4", K::seed, 0, "refuse unverified for xai"},
      {"xai", "grok-4", K::cache_key, 0, R"(send {"prompt_cache_key":"k1"})"},
      {"xai", "grok-4", K::verbosity, 0, "refuse xAI has no verbosity setting"},
      // Z.AI.
      {"zai", "glm-5", K::reasoning, 0,
       R"(send {"thinking":{"type":"enabled"},"reasoning_effort":"high"})"},
      {"zai", "glm-5", K::reasoning, 3, "refuse this model takes no such effort level"},
      {"zai", "glm-4.6", K::reasoning, 0, "refuse this model takes no such effort level"},
      {"zai", "glm-4.6", K::reasoning, 1, R"(send {"thinking":{"type":"disabled"}})"},
      {"zai", "glm-5", K::top_p, 1, R"(send {"top_p":0.01})"},
      {"zai", "glm-5", K::top_p, 2, R"(send {"top_p":1.0})"},
      {"zai", "glm-5", K::top_p, 3, "refuse Z.AI takes `top_p` from 0.01 to 1.0"},
      {"zai", "glm-5", K::top_p, 4, "refuse Z.AI takes `top_p` from 0.01 to 1.0"},
      {"zai", "glm-5", K::seed, 0, "refuse Z.AI has no such parameter"},
      {"zai", "glm-5", K::stop, 5, "refuse at most 4 stop sequences are taken"},
      // Venice.
      {"venice", "v", K::cache, 2, R"(send {"prompt_cache_retention":"24h"})"},
      {"venice", "v", K::cache, 1, R"(send {"prompt_cache_retention":"default"})"},
      {"venice", "v", K::cache, 0, "refuse Venice caching cannot be turned off per request"},
      {"venice", "v", K::reasoning, 2, "refuse Venice takes an effort level, not a budget"},
      {"venice", "v", K::seed, 0, R"(send {"seed":42})"},
      // Mistral.
      {"mistral", "m", K::seed, 0, R"(send {"random_seed":42})"},
      {"mistral", "m", K::service_tier, 1, R"(send {"service_tier":"standard_only"})"},
      {"mistral", "m", K::service_tier, 3,
       "refuse Mistral takes the `auto` and standard tiers only"},
      {"mistral", "m", K::stop, 9, R"(send {"stop":["x","x","x","x","x","x","x","x","x"]})"},
      // MiniMax.
      {"minimax", "MiniMax-M3", K::reasoning, 1, R"(send {"thinking":{"type":"disabled"}})"},
      {"minimax", "MiniMax-M3.1-Pro", K::reasoning, 1,
       "refuse thinking cannot be disabled on this model"},
      {"minimax", "MiniMax-M", K::reasoning, 1, "refuse thinking cannot be disabled on this model"},
      {"minimax", "MiniMax-M3", K::reasoning, 0, "refuse this model takes no effort level"},
      {"minimax", "MiniMax-M3.1", K::reasoning, 0,
       R"(send {"thinking":{"type":"adaptive"},"reasoning_effort":"high"})"},
      {"minimax", "MiniMax-M3.1", K::reasoning, 4, "refuse MiniMax has no `minimal` effort level"},
      {"minimax", "m", K::seed, 0, "refuse unverified for minimax"},
      {"minimax", "m", K::cache, 1, "note MiniMax caches prompts passively"},
      // DeepSeek.
      {"deepseek", "d", K::reasoning, 3,
       "refuse DeepSeek takes `low`, `high` and `max`, not `medium`"},
      {"deepseek", "d", K::reasoning, 5,
       R"(send {"thinking":{"type":"enabled"},"reasoning_effort":"max"})"},
      {"deepseek", "d", K::stop, 17, "refuse at most 16 stop sequences are taken"},
      {"deepseek", "d", K::cache, 1, "note the disk cache is always on"},
      {"deepseek", "d", K::cache, 2, "refuse the disk cache is always on, with a fixed retention"},
      {"deepseek", "d", K::verbosity, 1, "refuse DeepSeek does not document this parameter"},
      {"deepseek", "d", K::cache_key, 0, keyless},
      // Together.
      {"together", "t", K::reasoning, 3,
       R"(send {"reasoning":{"enabled":true},"reasoning_effort":"medium"})"},
      {"together", "t", K::reasoning, 1, R"(send {"reasoning":{"enabled":false}})"},
      {"together", "t", K::reasoning, 5, "refuse Together has no `max` effort level"},
      {"together", "t", K::parallel_tool_calls, 1, "refuse unverified for together"},
      // Perplexity.
      {"perplexity", "sonar-deep-research", K::reasoning, 0, R"(send {"reasoning_effort":"high"})"},
      {"perplexity", "sonar-pro", K::reasoning, 0,
       "refuse only `sonar-deep-research` takes a reasoning effort, `low` to `high`"},
      {"perplexity", "sonar-pro", K::cache, 1, "refuse Perplexity does not support it"},
      // OpenRouter.
      {"openrouter", "anthropic/claude", K::cache, 2,
       R"(send {"cache_control":{"type":"ephemeral","ttl":"1h"}})"},
      {"openrouter", "a/b", K::verbosity, 2, R"(send {"verbosity":"high"})"},
      {"openrouter", "a/b", K::service_tier, 0,
       "note requests use the standard tier unless one is named"},
      {"openrouter", "a/b", K::stop, 5, "refuse at most 4 stop sequences are taken"},
      {"openrouter", "a/b", K::parallel_tool_calls, 0, R"(send {"parallel_tool_calls":false})"},
      // Groq, Moonshot, MiMo.
      {"groq", "openai/gpt-oss-20b", K::reasoning, 1, "refuse GPT-OSS cannot turn reasoning off"},
      {"moonshot", "moonshotai/kimi-k3", K::reasoning, 0, R"(send {"reasoning_effort":"high"})"},
      {"moonshot", "moonshotai/kimi-k3", K::reasoning, 3,
       "refuse this model takes no such effort level"},
      {"moonshot", "kimi-k2.6", K::reasoning, 1, R"(send {"thinking":{"type":"disabled"}})"},
      {"moonshot", "kimi-k2.5", K::reasoning, 1, "refuse this model cannot turn thinking off"},
      {"moonshot", "kimi-k2.5", K::reasoning, 2,
       "refuse Moonshot takes an effort level, not a budget"},
      {"moonshot", "kimi-k2.5", K::stop, 6, "refuse at most 5 stop sequences are taken"},
      {"moonshot", "kimi-k2.5", K::cache, 0,
       "refuse Moonshot caching cannot be turned off per request"},
      {"moonshot", "kimi-k2.5", K::cache, 1,
       R"(send {"prompt_cache_options":{"mode":"implicit","ttl":"5m"}})"},
      {"moonshot", "kimi-k2.5", K::top_p, 0, "refuse unverified for moonshot"},
      {"moonshot", "kimi-k2.5", K::cache_key, 0, R"(send {"prompt_cache_key":"k1"})"},
      {"xiaomimimo", "mimo", K::reasoning, 0,
       "refuse MiMo takes only thinking enabled or disabled"},
      {"xiaomimimo", "mimo", K::top_p, 0, "refuse MiMo fixes `top_p` at 0.95 while thinking"},
      {"xiaomimimo", "mimo", K::stop, 4, R"(send {"stop":["x","x","x","x"]})"},
      {"xiaomimimo", "mimo", K::stop, 5, "refuse at most 4 stop sequences are taken"},
      {"xiaomimimo", "mimo", K::cache, 1, "note MiMo caches prompts implicitly"},
      {"xiaomimimo", "mimo", K::parallel_tool_calls, 1,
       "refuse MiMo has no `parallel_tool_calls` parameter"},
      {"xiaomimimo", "mimo", K::cache_key, 0, keyless},
  };
  for (const Case& c : cases) {
    const Chat chat = chat_with_model(c.dialect, c.model);
    const CompletionOptions o = with(c.option, c.variant);
    // The request stays empty, so the model is the one named by the chat; a model on the request
    // would take its place.
    completion::CompletionRequest request;
    const auto answers = map_openai_options_more(chat, request, o);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // The other answers are compared as well and must be "nothing". This catches a mapper that
      // writes into the wrong slot or answers an option nobody set: for a `seed` row, only the
      // seed's index may hold a result.
      const std::string want = i == std::size_t(c.option) ? c.want : "nothing";
      EXPECT_EQ(show(answers[i]), want) << c.dialect << " " << c.model << " option " << i;
    }
  }
}

// The plain indexes are option kinds: 0 is reasoning, 5 is `top_p` and 7 is stop. They have to
// follow the enum if its order changes.
TEST(ChatOptionTable, CatalogFactsAndTheRequestsModel) {
  // An xAI entry that lists levels: an unlisted one is refused, `Off` is placed when it can be.
  auto listed = reasoning_spec(ReasoningSpec{
      ReasoningSpec::Listed{{Effort::low, Effort::high}, std::nullopt, true, std::nullopt}});
  // The entry lists low and high, so medium is refused although the upstream has such a level for
  // other models. The `true` in the entry allows reasoning to be switched off, which is sent as
  // the effort "none"; without an entry, `grok-4` refuses the same request.
  const Chat xai = chat_with_model("xai", "grok-5", listed);
  completion::CompletionRequest request;
  EXPECT_EQ(show(map_openai_options_more(xai, request, with(OptionKind::reasoning, 3))[0]),
            "refuse xAI has no `medium` effort level");
  EXPECT_EQ(show(map_openai_options_more(xai, request, with(OptionKind::reasoning, 1))[0]),
            R"(send {"reasoning_effort":"none"})");
  // An entry that says the model does not reason has two effects: no effort level is accepted, and
  // stop sequences, which a reasoning Grok model refuses, are sent.
  const Chat plain =
      chat_with_model("xai", "grok-5", reasoning_spec(ReasoningSpec{ReasoningSpec::None{}}));
  EXPECT_EQ(show(map_openai_options_more(plain, request, with(OptionKind::reasoning, 0))[0]),
            "refuse xAI has no `high` effort level");
  EXPECT_EQ(show(map_openai_options_more(plain, request, with(OptionKind::stop, 2))[7]),
            R"(send {"stop":["x","x"]})");

  // The request's own model decides.
  const Chat zai = chat_with_model("zai", "glm-4.6");
  EXPECT_EQ(show(map_openai_options_more(zai, request, with(OptionKind::reasoning, 0))[0]),
            "refuse this model takes no such effort level");
  // The chat still names `glm-4.6`, which has just refused high effort. Naming `glm-5` on the
  // request turns the same option into a sent fragment, so the rules must look at the request's
  // model before the chat's.
  request.model = "glm-5";
  EXPECT_EQ(show(map_openai_options_more(zai, request, with(OptionKind::reasoning, 0))[0]),
            R"(send {"thinking":{"type":"enabled"},"reasoning_effort":"high"})");

  // Moonshot: a too-long stop sequence decides before the count.
  CompletionOptions stops;
  // Seven short sequences and one of 33 bytes make eight, so the list breaks both the limit on the
  // count and the limit of 32 bytes. Only one reason can be given, and the length is the one
  // reported.
  stops.stop = std::vector<std::string>(7, "x");
  stops.stop.push_back(std::string(33, 'y'));
  EXPECT_EQ(show(map_moonshot_options("kimi-k3", stops)[7]),
            "refuse Moonshot takes stop sequences of at most 32 bytes");
  // MiMo: top_p is sent with thinking off, NaN as null.
  CompletionOptions mimo;
  // Thinking has to be off for `top_p` to be placed at all, since the table above shows it refused
  // otherwise. JSON has no way to write NaN, so the fragment holds null, and the mapper does not
  // turn the value into a refusal.
  mimo.reasoning = Reasoning::off();
  mimo.top_p = std::nan("");
  EXPECT_EQ(show(map_mimo_options(mimo)[5]), R"(send {"top_p":null})");
}

// The same model can get different answers from the two upstreams: max effort is sent to OpenAI
// and refused on Azure. Reasoning that is switched off also depends on the model: `gpt-5.1` sends
// "none", `gpt-5-mini` cannot do it, and `gpt-4.1` is refused because it does not reason at all.
TEST(ChatOptionTable, OpenAiAndAzure) {
  using K = OptionKind;
  const std::string old_reason =
      "refuse unverified on Azure `api-version` 2024-10-21; set a later one";
  struct Case {
    std::optional<std::string> azure;  // "-" for plain OpenAI, "" for Azure without a version
    std::string model;
    K option;
    int variant;
    std::string want;
  };
  const std::optional<std::string> plain = "-";
  // API versions are compared as text, which puts dates written year first in the right order.
  // 2024-10-21 is itself refused, so a version has to be strictly later, and a suffix such as
  // `-preview` does not get in the way. With no version set this refusal does not apply, and the
  // row gets its answer from a later rule. A model name that tells nothing, such as `llama-3`,
  // lets the option through where `gpt-4.1` would be refused.
  const Case cases[] = {
      {"2024-10-21", "gpt-5.2", K::reasoning, 0, old_reason},
      {"2024-06-01", "gpt-5.2", K::verbosity, 0, old_reason},
      {"2024-10-2", "gpt-5.2", K::cache, 1, old_reason},  // a prefix sorts first
      {"2025-04-01-preview", "gpt-5.2", K::reasoning, 0, R"(send {"reasoning_effort":"high"})"},
      {"", "gpt-5.2", K::reasoning, 5, "refuse Azure takes `max` effort only on Responses"},
      {plain, "gpt-5.2", K::reasoning, 5, R"(send {"reasoning_effort":"max"})"},
      {"", "gpt-5.2", K::service_tier, 0, "refuse unverified for azure.openai"},
      {plain, "gpt-5.2", K::service_tier, 0, R"(send {"service_tier":"auto"})"},
      {"", "gpt-5.2", K::cache_key, 0, "refuse the provider routes its prompt cache without a key"},
      {plain, "gpt-5.2", K::cache_key, 0, R"(send {"prompt_cache_key":"k1"})"},
      {plain, "gpt-4.1", K::reasoning, 0, "refuse the model does not reason"},
      {plain, "gpt-4.1", K::reasoning, 1, "refuse the model does not reason"},
      {plain, "gpt-5-mini", K::reasoning, 1, "refuse this model cannot turn reasoning off"},
      {plain, "gpt-5.1", K::reasoning, 1, R"(send {"reasoning_effort":"none"})"},
      {plain, "gpt-5.1", K::reasoning, 2,
       "refuse Chat Completions takes an effort level, not a budget"},
      {plain, "gpt-5.6", K::cache, 2,
       "refuse Chat Completions has no longer retention from GPT-5.6 on"},
      {plain, "gpt-4.1", K::cache, 2, R"(send {"prompt_cache_retention":"24h"})"},
      {plain, "gpt-4.1", K::verbosity, 1, "refuse `medium` is the model's only verbosity"},
      {plain, "gpt-4.1", K::verbosity, 2, "refuse this model takes only `medium` verbosity"},
      {plain, "gpt-5.1", K::verbosity, 0, R"(send {"verbosity":"low"})"},
      {plain, "llama-3", K::verbosity, 2, R"(send {"verbosity":"high"})"},  // the name cannot tell
      {plain, "gpt-5.1", K::stop, 0, "refuse an OpenAI reasoning model takes no `stop`"},
      {plain, "gpt-4.1", K::stop, 5, "refuse at most 4 stop sequences are taken"},
      {plain, "llama-3", K::stop, 4, R"(send {"stop":["x","x","x","x"]})"},
      {plain, "gpt-5.5", K::top_p, 0, "refuse GPT-5.5 rejects `top_p`"},
      {plain, "gpt-4.1", K::seed, 0, R"(send {"seed":42})"},
  };
  for (const Case& c : cases) {
    const bool azure = *c.azure != "-";
    Chat chat = chat_with_model(azure ? "azure.openai" : "openai", c.model);
    // An empty text leaves the version unset and does not pass on an empty one, so those rows test
    // Azure as it is without a configured version.
    if (azure && !c.azure->empty()) chat.provider.api_version = *c.azure;
    completion::CompletionRequest request;
    const auto answers = map_openai_options_more(chat, request, with(c.option, c.variant));
    // Only the slot of the option under test is compared here; the table of the other upstreams is
    // the one that also checks that the remaining slots are empty.
    EXPECT_EQ(show(answers[std::size_t(c.option)]), c.want) << *c.azure << " " << c.model;
  }
  // A listed entry: only its levels, and `Off` only when it can be.
  auto listed = reasoning_spec(ReasoningSpec{
      ReasoningSpec::Listed{{Effort::low, Effort::high}, std::nullopt, false, std::nullopt}});
  // The name `gpt-9` is in no table row, so the entry's facts are what decide. The levels are the
  // same as in the xAI entry above, but its flag is `false`, and switching reasoning off is
  // refused here where xAI sent "none".
  const Chat chat = chat_with_model("openai", "gpt-9", listed);
  completion::CompletionRequest request;
  EXPECT_EQ(show(map_openai_options_more(chat, request, with(OptionKind::reasoning, 3))[0]),
            "refuse this model has no `medium` effort level");
  EXPECT_EQ(show(map_openai_options_more(chat, request, with(OptionKind::reasoning, 1))[0]),
            "refuse this model cannot turn reasoning off");
}

}  // namespace
}  // namespace gantry_core::providers::openai
