/*
 * Decides what happens to each completion option on a Responses request: send JSON, count it as
 * honoured, refuse it with a reason, or do nothing. map_openai_options picks the effective model,
 * then chooses a table by the wire's contract and, failing that, by the dialect name. Most tables
 * start from common_answers and overwrite slots where the provider differs, so the last assignment
 * to a slot wins. Where a table uses both, a catalogue entry outranks a guess from the model name.
 */
#include "gantry/core/providers/openai/responses_api/options.h"

#include <algorithm>

#include "gantry/core/catalog/option_answers.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/openai/upstream_answers.h"

namespace gantry_core::providers::openai {

using completion::CacheRetention;
using completion::CompletionOptions;
using completion::Effort;
using completion::Mapping;
using completion::OptionAnswers;
using completion::Reasoning;
using completion::ServiceTier;
using json::Value;

namespace {

// The answers from map_groq_options and refuse_all_options are patched through these same indexes,
// so reordering the names here would put answers under the wrong option. A tenth slot also needs a
// tenth entry in common_answers.
enum Slot : std::size_t { reasoning, cache, tier, verbosity, parallel, top_p, seed, stop, key };

Mapping effort(std::string_view level) {
  return completion::object_with_reasoning(level);
}

std::string_view verbosity_word(completion::Verbosity v) {
  switch (v) {
    case completion::Verbosity::low:
      return "low";
    case completion::Verbosity::medium:
      return "medium";
    case completion::Verbosity::high:
      break;
  }
  return "high";
}

// Verbosity nests under `text`, so low becomes {"text": {"verbosity": "low"}}, whereas the service
// tier is a top-level field.
Mapping verbosity_object(completion::Verbosity v) {
  return Mapping::send(Value{{"text", Value{{"verbosity", verbosity_word(v)}}}});
}

Mapping tier_object(std::string_view tier) {
  return Mapping::send(Value{{"service_tier", tier}});
}

// Two wire words differ from the enum names: automatic is `auto` and standard is `default`. A
// provider with other words has to bypass this, as minimax_table does with `standard`.
std::string_view tier_word(ServiceTier tier) {
  switch (tier) {
    case ServiceTier::automatic:
      return "auto";
    case ServiceTier::standard:
      return "default";
    case ServiceTier::flex:
      return "flex";
    case ServiceTier::priority:
      break;
  }
  return "priority";
}

// The answers every table starts from: nothing for unset options, the common seed, stop and
// cache-key answers, parallel tool calls and top_p placed as asked.
OptionAnswers common_answers(const CompletionOptions& o) {
  OptionAnswers a{Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
                  Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
                  Mapping::nothing(), Mapping::nothing(), Mapping::nothing()};
  // These tests ask whether the option is set, not what it holds, so an explicit `false` here or a
  // top_p of 0 still gets an answer. Stop counts as unset when it is empty.
  if (o.parallel_tool_calls)
    a[parallel] = object_with_bool("parallel_tool_calls", *o.parallel_tool_calls);
  if (o.top_p) a[top_p] = object_with_number(*o.top_p);
  if (o.seed) a[seed] = Mapping::refuse("Responses has no seed parameter");
  if (!o.stop.empty()) a[stop] = Mapping::refuse("Responses has no stop parameter");
  if (o.cache_key) a[key] = object_with_string("prompt_cache_key", *o.cache_key);
  return a;
}

// A null entry gives false: a model missing from the catalogue is not taken to be non-reasoning,
// and callers that want a name-based guess add it themselves.
bool does_not_reason(const catalog::ModelSpec* entry) {
  return entry && std::holds_alternative<catalog::ReasoningSpec::None>(entry->reasoning.value);
}
bool lists_level(const catalog::ReasoningSpec::Listed& l, Effort level) {
  return std::ranges::find(l.levels, level) != l.levels.end();
}

std::string no_level(Effort level, std::string_view prefix) {
  return std::string(prefix) + " `" + std::string(completion::name(level)) + "` effort level";
}

OptionAnswers xai_table(const Responses& wire, std::string_view model, const CompletionOptions& o) {
  auto a = common_answers(o);
  auto entry = catalog::catalog_entry(wire.facts, "xai", model);
  if (o.reasoning) {
    const auto& r = *o.reasoning;
    if (r.kind() == Reasoning::Kind::budget) {
      a[reasoning] = Mapping::refuse("xAI takes an effort level, not a budget");
    } else if (r.kind() == Reasoning::Kind::effort) {
      const auto level = r.effort();
      // These two levels are refused whatever the catalogue says, so a listed level set cannot let
      // them through.
      if (level == Effort::minimal || level == Effort::max) {
        a[reasoning] = Mapping::refuse(no_level(level, "xAI has no"));
      } else if (does_not_reason(entry.get()) ||
                 (listed_reasoning(entry.get()) &&
                  !lists_level(*listed_reasoning(entry.get()), level))) {
        a[reasoning] = Mapping::refuse(no_level(level, "this model has no"));
      } else {
        a[reasoning] = effort(completion::name(level));
      }
    } else if (const auto* l = listed_reasoning(entry.get()); l && l->can_disable) {
      // Off is sent only when the catalogue lists the model as able to disable reasoning. With no
      // entry, the model counts as non-reasoning only if its name contains `non-reasoning`. What
      // remains is refused, since dropping the request silently would leave the model reasoning.
      a[reasoning] = effort("none");
    } else if (does_not_reason(entry.get()) ||
               (!entry && model.find("non-reasoning") != std::string_view::npos)) {
      a[reasoning] = Mapping::honoured("the model does not reason");
    } else {
      a[reasoning] = Mapping::refuse("a reasoning Grok model cannot turn reasoning off");
    }
  }
  a[cache] = completion::map_cache_option(o.cache, Mapping::nothing());
  a[tier] = map_xai_service_tier(o.service_tier, Mapping::nothing());
  const std::string unsupported = "xAI's Responses API does not support it";
  if (o.verbosity) a[verbosity] = Mapping::refuse(unsupported);
  if (o.seed) a[seed] = Mapping::refuse(unsupported);
  if (!o.stop.empty()) a[stop] = Mapping::refuse(unsupported);
  return a;
}

OptionAnswers codex_table(const CompletionOptions& o) {
  auto a = common_answers(o);
  const std::string refused = "the ChatGPT backend does not take it";
  if (o.reasoning) {
    const auto& r = *o.reasoning;
    if (r.kind() == Reasoning::Kind::budget) {
      a[reasoning] = Mapping::refuse("the ChatGPT backend takes an effort level, not a budget");
    } else if (r.kind() == Reasoning::Kind::effort) {
      // The object is built by hand here to put `summary` beside the effort. Turning reasoning off
      // goes through the shared helper instead.
      a[reasoning] = Mapping::send(Value{
          {"reasoning", Value{{"effort", completion::name(r.effort())}, {"summary", "auto"}}}});
    } else {
      a[reasoning] = effort("none");
    }
  }
  if (o.cache) {
    // Nothing is sent for cache retention. Long-term retention is what the backend does anyway, so
    // it counts as honoured; other values ask for something else and are refused.
    a[cache] = *o.cache == CacheRetention::long_term
                   ? Mapping::honoured("the backend keeps prompts for 24 hours")
                   : Mapping::refuse("the ChatGPT backend keeps prompts for 24 hours");
  }
  if (o.service_tier) {
    const auto t = *o.service_tier;
    a[tier] = t == ServiceTier::flex || t == ServiceTier::priority ? tier_object(tier_word(t))
                                                                   : Mapping::refuse(refused);
  }
  if (o.verbosity) a[verbosity] = verbosity_object(*o.verbosity);
  if (o.top_p) a[top_p] = Mapping::refuse(refused);
  if (o.seed) a[seed] = Mapping::refuse(refused);
  if (!o.stop.empty()) a[stop] = Mapping::refuse(refused);
  return a;
}

OptionAnswers openai_table(const Responses& wire, std::string_view model,
                           const CompletionOptions& o) {
  auto a = common_answers(o);
  const auto entry = catalog::catalog_entry(wire.facts, "openai", base_name(model));
  const auto guess = openai_model_reasons(model);
  // The name guess counts only when the catalogue has no entry, and then only a definite `no`
  // does. An unknown guess does not mark the model as non-reasoning.
  const bool no_reasoning = does_not_reason(entry.get()) || (!entry && guess == ReasoningGuess::no);
  if (o.reasoning) {
    const auto& r = *o.reasoning;
    if (r.kind() == Reasoning::Kind::budget) {
      a[reasoning] = Mapping::refuse("Responses takes an effort level, not a budget");
    } else if (r.kind() == Reasoning::Kind::effort) {
      if (no_reasoning) {
        a[reasoning] = Mapping::refuse("the model does not reason");
      } else if (const auto* l = listed_reasoning(entry.get()); l && !lists_level(*l, r.effort())) {
        a[reasoning] = Mapping::refuse(no_level(r.effort(), "this model has no"));
      } else {
        a[reasoning] = effort(completion::name(r.effort()));
      }
    } else if (no_reasoning) {
      a[reasoning] = Mapping::honoured("the model does not reason");
    } else if (!entry && !can_turn_reasoning_off(model)) {
      a[reasoning] = Mapping::refuse("this model cannot turn reasoning off");
    } else if (auto refusal = refuse_reasoning_off(wire.facts, entry.get(), model)) {
      // Reached by listed models and by unlisted ones that passed the name check above, so a
      // catalogue entry skips that check but not this one.
      a[reasoning] = *refusal;
    } else {
      a[reasoning] = effort("none");
    }
  }
  // The last argument is the long-retention placement of the models that take cache options.
  if (o.cache) {
    a[cache] = map_openai_cache_retention(
        wire.facts, model, o.cache,
        Mapping::send(Value{{"prompt_cache_options", Value{{"ttl", "12h"}}}}));
  }
  if (o.service_tier) a[tier] = tier_object(tier_word(*o.service_tier));
  if (o.verbosity) {
    const bool reasons = entry ? !does_not_reason(entry.get()) : guess == ReasoningGuess::yes;
    // A catalogue entry settles the question alone. Without one, both a `yes` and an `unknown`
    // guess send the value. Only a model held to be non-reasoning falls through, where `medium` is
    // honoured without being sent and low or high is refused.
    if ((!entry && guess == ReasoningGuess::unknown) || reasons) {
      a[verbosity] = verbosity_object(*o.verbosity);
    } else if (*o.verbosity == completion::Verbosity::medium) {
      a[verbosity] = Mapping::honoured("`medium` is the model's only verbosity");
    } else {
      a[verbosity] = Mapping::refuse("this model takes only `medium` verbosity");
    }
  }
  // Replaces the plain placement from common_answers, because here the answer also depends on the
  // model and the reasoning option.
  if (o.top_p) a[top_p] = map_openai_top_p(wire.facts, model, o.top_p, o.reasoning);
  return a;
}

OptionAnswers groq_table(const Responses& wire, std::string_view model,
                         const CompletionOptions& o) {
  auto a = map_groq_options(wire.facts, model, o);
  if (o.reasoning) {
    // Without this case an unlisted GPT-OSS model would go through check_reasoning_option, which
    // has no entry to object with and would send `none`. A listed one does go there and is judged
    // by its catalogue entry.
    if (o.reasoning->kind() == Reasoning::Kind::off &&
        model.find("gpt-oss") != std::string_view::npos &&
        !catalog::catalog_entry(wire.facts, "groq", model)) {
      a[reasoning] = Mapping::refuse("GPT-OSS cannot turn reasoning off");
    } else {
      a[reasoning] = check_reasoning_option(wire.facts, "groq", model, o.reasoning,
                                            "Groq takes an effort level, not a budget");
    }
  }
  const auto common = common_answers(o);
  // Only seed and stop are copied from the common answers; the remaining slots keep what
  // map_groq_options gave, apart from reasoning when that is set.
  a[seed] = common[seed];
  a[stop] = common[stop];
  return a;
}

OptionAnswers minimax_table(std::string_view model, const CompletionOptions& o) {
  auto a = common_answers(o);
  const auto kind = minimax_model_kind(model);
  const std::string unsupported = "MiniMax's Responses API does not support it";
  if (o.reasoning) {
    const auto& r = *o.reasoning;
    if (r.kind() == Reasoning::Kind::budget) {
      a[reasoning] = Mapping::refuse(unsupported);
    } else if (r.kind() == Reasoning::Kind::off) {
      // Only m3 can be switched off and only m3_1 takes effort levels, so low effort on m3 is
      // refused and so is off on m3_1.
      a[reasoning] = kind == MiniMaxKind::m3
                         ? effort("none")
                         : Mapping::refuse("thinking cannot be disabled on this model");
    } else if (r.effort() == Effort::minimal) {
      a[reasoning] = Mapping::refuse("MiniMax has no `minimal` effort level");
    } else {
      a[reasoning] = kind == MiniMaxKind::m3_1
                         ? effort(completion::name(r.effort()))
                         : Mapping::refuse("this model takes no effort level");
    }
  }
  a[cache] = map_minimax_cache(o.cache, Mapping::nothing());
  if (o.service_tier) {
    const std::string tiers = "MiniMax takes the standard and priority tiers only";
    switch (*o.service_tier) {
      case ServiceTier::standard:
        // m3_1 sends nothing for standard and refuses priority, while other kinds send either
        // tier. The word is `standard`, not the `default` that tier_word would give.
        a[tier] = kind == MiniMaxKind::m3_1 ? Mapping::honoured("the standard tier is the only one")
                                            : tier_object("standard");
        break;
      case ServiceTier::priority:
        a[tier] = kind == MiniMaxKind::m3_1 ? Mapping::refuse(tiers) : tier_object("priority");
        break;
      default:
        a[tier] = Mapping::refuse(tiers);
    }
  }
  if (o.verbosity) a[verbosity] = Mapping::refuse(unsupported);
  // A parameter the provider would ignore is refused rather than sent, so the caller learns that
  // it has no effect. This replaces the answer from common_answers.
  if (o.parallel_tool_calls) a[parallel] = Mapping::refuse("MiniMax ignores `parallel_tool_calls`");
  if (o.top_p) a[top_p] = Mapping::refuse("MiniMax's Responses API ignores `top_p`");
  return a;
}

OptionAnswers moonshot_table(std::string_view model, const CompletionOptions& o) {
  auto a = common_answers(o);
  const auto base = base_name(model);
  // A k3 model takes low, high and max; medium and minimal are refused, and other models refuse
  // every level. The test uses the base name, while budgets and off are refused whatever the
  // model.
  const bool k3 = base.size() >= 7 && base.starts_with("kimi-k3");
  if (o.reasoning) {
    const auto& r = *o.reasoning;
    if (r.kind() == Reasoning::Kind::budget) {
      a[reasoning] = Mapping::refuse("Moonshot takes an effort level, not a budget");
    } else if (r.kind() == Reasoning::Kind::off) {
      a[reasoning] = Mapping::refuse("this model cannot turn thinking off");
    } else if (k3 && (r.effort() == Effort::low || r.effort() == Effort::high ||
                      r.effort() == Effort::max)) {
      a[reasoning] = effort(completion::name(r.effort()));
    } else {
      a[reasoning] = Mapping::refuse("this model takes no such effort level");
    }
  }
  a[cache] = map_moonshot_cache(o.cache, Mapping::nothing());
  const std::string refused = "Moonshot's Responses API does not take it";
  if (o.service_tier) a[tier] = Mapping::refuse(refused);
  if (o.verbosity) a[verbosity] = Mapping::refuse(refused);
  if (o.parallel_tool_calls) a[parallel] = Mapping::refuse(refused);
  if (o.top_p) a[top_p] = Mapping::refuse(refused);
  return a;
}

// The catalogue flag decides when there is an entry, even against the version number. Otherwise
// the version is compared in two steps: 5.5 fails, 5.6 passes, and 6.0 passes on its major number
// alone. A name that yields no version gives false.
bool gpt_56_or_later(const catalog::ModelFacts& facts, std::string_view model) {
  if (auto entry = catalog::catalog_entry(facts, "openai", base_name(model))) {
    return entry->compat.prompt_cache_options;
  }
  auto version = gpt_version(model);
  return version && (version->major > 5 || (version->major == 5 && version->minor >= 6));
}

OptionAnswers openrouter_table(const Responses& wire, std::string_view model,
                               const CompletionOptions& o) {
  auto a = common_answers(o);
  if (o.reasoning) a[reasoning] = map_openrouter_options(wire.facts, model, o.reasoning);
  if (o.cache) {
    // Retention `none` is sent as the explicit cache mode only for an `openai/` model that passes
    // gpt_56_or_later. Other combinations, including `none` on earlier models, go to
    // map_openrouter_cache.
    if (*o.cache == CacheRetention::none && model.size() >= 7 && model.starts_with("openai/") &&
        gpt_56_or_later(wire.facts, model)) {
      a[cache] = Mapping::send(Value{{"prompt_cache_options", Value{{"mode", "explicit"}}}});
    } else {
      a[cache] = map_openrouter_cache(model, *o.cache);
    }
  }
  a[tier] = map_service_tier(o.service_tier, Mapping::nothing());
  if (o.verbosity) a[verbosity] = verbosity_object(*o.verbosity);
  // Replaces the prompt_cache_key that common_answers placed, so the key is not sent although the
  // option counts as honoured.
  if (o.cache_key) a[key] = Mapping::honoured("the provider routes its prompt cache without a key");
  return a;
}

}  // namespace

Mapping check_reasoning_option(const catalog::ModelFacts& facts, std::string_view provider,
                               std::string_view model, const std::optional<Reasoning>& reasoning,
                               std::string_view budget_text) {
  if (!reasoning) return Mapping::nothing();
  // The budget test comes before the catalogue lookup so that the caller's own wording is used. It
  // also means effort() at the end is read only for an effort level.
  if (reasoning->kind() == Reasoning::Kind::budget)
    return Mapping::refuse(std::string(budget_text));
  // A catalogue note becomes the refusal text. A model with no entry is not checked, and its level
  // is sent as asked.
  if (auto entry = catalog::catalog_entry(facts, provider, model)) {
    if (auto note = completion::reasoning_budget_note(entry->reasoning, *reasoning)) {
      return Mapping::refuse(*note);
    }
  }
  if (reasoning->kind() == Reasoning::Kind::off) return effort("none");
  return effort(completion::name(reasoning->effort()));
}

OptionAnswers map_doubleword_options(const catalog::ModelFacts& facts, std::string_view model,
                                     const CompletionOptions& o) {
  // Works the other way round from common_answers: the starting point is refusal, and only top_p,
  // reasoning and the service tier are opened up again.
  auto a = refuse_all_options(o, "Doubleword's Responses route does not take it");
  if (o.top_p) a[top_p] = object_with_number(*o.top_p);
  if (o.reasoning) {
    a[reasoning] = check_reasoning_option(facts, "doubleword", model, o.reasoning,
                                          "Doubleword takes an effort level, not a budget");
  }
  if (o.service_tier) {
    const auto t = *o.service_tier;
    a[tier] = t == ServiceTier::flex || t == ServiceTier::priority
                  ? tier_object(tier_word(t))
                  : Mapping::refuse("Doubleword takes the flex and priority tiers only");
  }
  return a;
}

OptionAnswers map_openai_options(const Responses& wire,
                                 const completion::CompletionRequest& request,
                                 const CompletionOptions& options) {
  // The request's model overrides the wire's. The tables see this local string through views, so
  // their answers must not keep a view into it.
  const std::string model = request.model ? *request.model : wire.model;
  using catalog::openai::Contract;
  // The contract outranks the dialect name: an xai or codex contract never reaches the name tests
  // below.
  switch (wire.quirks().contract) {
    case Contract::xai:
      return xai_table(wire, model, options);
    case Contract::codex:
      return codex_table(options);
    case Contract::openai:
      break;
  }
  const std::string_view name = wire.provider.dialect.name;
  if (name == "openai") return openai_table(wire, model, options);
  if (name == "groq") return groq_table(wire, model, options);
  if (name == "minimax") return minimax_table(model, options);
  if (name == "moonshot") return moonshot_table(model, options);
  if (name == "openrouter") return openrouter_table(wire, model, options);
  if (name == "copilot") return map_copilot_codex_options(options);
  if (name == "doubleword") return map_doubleword_options(wire.facts, model, options);
  return refuse_all_options(options,
                            "no Responses option mapping is known for this provider; send it "
                            "through `additional_params`");
}

}  // namespace gantry_core::providers::openai
