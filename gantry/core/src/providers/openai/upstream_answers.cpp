/*
 * Turns provider-neutral completion options into answers for OpenAI-style upstreams. Each answer
 * is a Mapping that sends a JSON fragment, says the option is honoured with a note, refuses it
 * with a reason, or says nothing. Where a catalog entry is consulted, its facts usually decide
 * first, and tests on the model name fill the gaps. The small `object_with_*` builders make the
 * fragments, while the Groq and Copilot functions assemble a whole set of answers, one slot per
 * option kind. No state is kept between calls, so every result follows from the arguments and the
 * catalog facts.
 */
#include "gantry/core/providers/openai/upstream_answers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gantry/core/catalog/option_answers.h"
#include "gantry/core/providers/helpers.h"

namespace gantry_core::providers::openai {
namespace {

using completion::CacheRetention;
using completion::CompletionOptions;
using completion::Effort;
using completion::OptionAnswers;
using completion::OptionKind;
using completion::Reasoning;
using completion::ServiceTier;
using completion::Verbosity;

bool begins_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view p) { return text.starts_with(p); });
}

// Matches `-pro` only as a whole name segment, at the end or between hyphens: `gpt-5-pro` and
// `x-pro-mini` match, `x-proto` does not.
bool pro_name(std::string_view base) {
  return (base.size() >= 4 && base.ends_with("-pro")) ||
         base.find("-pro-") != std::string_view::npos;
}

bool reasoning_family(std::string_view model) {
  return openai_model_reasons(model) == ReasoningGuess::yes;
}

// A name from which no GPT version can be read matches no version at all.
bool version_is(std::string_view model, std::uint32_t major, std::uint32_t minor) {
  auto version = gpt_version(model);
  return version && version->major == major && version->minor == minor;
}

// A null entry gives false: an uncatalogued model is unknown, which is not the same as known not
// to reason.
bool reasons_not_at_all(const catalog::ModelSpec* entry) {
  return entry != nullptr &&
         std::holds_alternative<catalog::ReasoningSpec::None>(entry->reasoning.value);
}

// Whether the model reasons for this request, from its catalog facts.
bool reasons_now(const catalog::ModelSpec& entry, const std::optional<Reasoning>& reasoning) {
  const auto& value = entry.reasoning.value;
  if (reasoning) {
    if (reasoning->kind() == Reasoning::Kind::off) {
      const auto* levels = std::get_if<catalog::ReasoningSpec::Listed>(&value);
      // Asking for off does not stop a model whose listed levels cannot be disabled, so that case
      // still counts as reasoning. For unknown or absent reasoning, off is taken at its word.
      return levels != nullptr && !levels->can_disable;
    }
    return !std::holds_alternative<catalog::ReasoningSpec::None>(value);
  }
  if (std::holds_alternative<catalog::ReasoningSpec::None>(value)) return false;
  if (const auto* any = std::get_if<catalog::ReasoningSpec::Unknown>(&value)) {
    // With no request and unknown levels, a default effort is the sole evidence that the model
    // reasons by itself.
    return any->default_effort.has_value();
  }
  // std::get throws if the variant holds another alternative, so the None and Unknown cases must
  // be dealt with above.
  const auto& levels = std::get<catalog::ReasoningSpec::Listed>(value);
  // Silent only when reasoning can be disabled and no default effort is listed. A model with
  // can_disable and a default effort reasons here, as does one that cannot be disabled.
  return !(levels.can_disable && !levels.default_effort);
}

// Builds a nested object: `reasoning` and `low` give {"reasoning": {"effort": "low"}}.
Mapping reasoning_effort(std::string_view key_outer, std::string_view effort) {
  json::Value inner = json::Value::object();
  inner["effort"] = std::string(effort);
  return object_with_value(key_outer, std::move(inner));
}

Mapping prompt_cache_ttl(std::string_view ttl) {
  json::Value inner = json::Value::object();
  inner["mode"] = "implicit";
  inner["ttl"] = std::string(ttl);
  return object_with_value("prompt_cache_options", std::move(inner));
}

}  // namespace

Mapping object_with_bool(std::string_view key, bool value) {
  return object_with_value(key, json::Value(value));
}

Mapping object_with_string(std::string_view key, std::string_view value) {
  return object_with_value(key, json::Value(std::string(value)));
}

Mapping object_with_integer(std::string_view key, std::uint64_t value) {
  return object_with_value(key, json::Value(value));
}

// The other single-value builders end here, so each fragment is an object with exactly one
// top-level key.
Mapping object_with_value(std::string_view key, json::Value value) {
  json::Value object = json::Value::object();
  object[std::string(key)] = std::move(value);
  return Mapping::send(std::move(object));
}

// The key is fixed to `top_p`, so this does not serve other numeric options. JSON has no NaN or
// infinity, so a non-finite value becomes null.
Mapping object_with_number(double top_p) {
  return object_with_value("top_p", std::isfinite(top_p) ? json::Value(top_p) : json::Value());
}

// The limit counts only when `limited` is true. With a limit of 4, four sequences are sent and
// five are refused whole; the list is never cut short. An empty list is sent as an empty array.
Mapping object_with_list(const std::vector<std::string>& stop, bool limited, std::size_t limit) {
  if (limited && stop.size() > limit) {
    return Mapping::refuse("at most " + std::to_string(limit) + " stop sequences are taken");
  }
  json::Value list = json::Value::array();
  for (const std::string& text : stop)
    list.push_back(text);
  return object_with_value("stop", std::move(list));
}

// `unset` is the caller's own answer for a request that names no tier, and is handed back
// unchanged.
Mapping map_service_tier(const std::optional<ServiceTier>& tier, Mapping unset) {
  if (!tier) return unset;
  switch (*tier) {
    case ServiceTier::automatic:
      // Nothing is put on the wire for automatic; the note explains what the upstream does
      // instead.
      return Mapping::honoured("requests use the standard tier unless one is named");
    case ServiceTier::standard:
      return object_with_string("service_tier", "default");
    case ServiceTier::flex:
      return object_with_string("service_tier", "flex");
    case ServiceTier::priority:
      return object_with_string("service_tier", "priority");
  }
  return unset;
}

Mapping map_xai_service_tier(const std::optional<ServiceTier>& tier, Mapping unset) {
  if (!tier) return unset;
  switch (*tier) {
    case ServiceTier::standard:
      return object_with_string("service_tier", "default");
    case ServiceTier::priority:
      return object_with_string("service_tier", "priority");
    case ServiceTier::automatic:
    case ServiceTier::flex:
      // Both tiers leave the switch for the refusal below, so a tier is not silently replaced by
      // another.
      break;
  }
  return Mapping::refuse("xAI takes the default and priority tiers only");
}

Mapping map_openai_cache_retention(const catalog::ModelFacts& facts, std::string_view model,
                                   const std::optional<CacheRetention>& cache, Mapping unset) {
  if (!cache) return unset;
  const auto entry = catalog::catalog_entry(facts, "openai", base_name(model));
  const auto version = gpt_version(model);
  // Selects the newer caching scheme. A catalog entry's flag decides even if the name suggests
  // otherwise; without an entry the version must be 5.6 or higher, so 5.6 and 6.0 qualify while
  // 5.5 and an unreadable version do not.
  const bool late =
      entry ? entry->compat.prompt_cache_options
            : version && (version->major > 5 || (version->major == 5 && version->minor >= 6));
  // Dereferences `entry`, so callers must test it first, as both uses below do.
  const auto lists = [&](CacheRetention setting) {
    return std::ranges::find(entry->caching.retention, setting) != entry->caching.retention.end();
  };
  switch (*cache) {
    case CacheRetention::none: {
      if (!late) return Mapping::refuse("prompt caching is always on before GPT-5.6");
      json::Value inner = json::Value::object();
      // Explicit mode, sent without a ttl, is how the newer scheme expresses no caching.
      inner["mode"] = "explicit";
      return object_with_value("prompt_cache_options", std::move(inner));
    }
    case CacheRetention::short_term:
      if (late) return Mapping::honoured("30 minutes is the default retention from GPT-5.6 on");
      // An empty retention list is read as no information, so it does not cause a refusal here.
      // Without an entry, only version 5.5 is refused by name.
      if ((entry && !entry->caching.retention.empty() && !lists(CacheRetention::short_term)) ||
          (!entry && version_is(model, 5, 5))) {
        return Mapping::refuse("this model keeps its prompt cache for 24 hours only");
      }
      return object_with_string("prompt_cache_retention", "in_memory");
    case CacheRetention::long_term:
      if (late) return unset;
      // The name rule applies only without an entry: any 5.x that got past the check above, or
      // 4.1. An entry that does not list long retention is refused even when its version would
      // fit, and here an empty list counts as not listing it.
      if ((entry && lists(CacheRetention::long_term)) ||
          (!entry && version &&
           (version->major == 5 || (version->major == 4 && version->minor == 1)))) {
        return object_with_string("prompt_cache_retention", "24h");
      }
      return Mapping::refuse("this model has no extended cache retention");
  }
  return unset;
}

Mapping map_openai_top_p(const catalog::ModelFacts& facts, std::string_view model,
                         const std::optional<double>& top_p,
                         const std::optional<Reasoning>& reasoning) {
  if (!top_p) return Mapping::nothing();
  const auto entry = catalog::catalog_entry(facts, "openai", base_name(model));
  // A stated sampling rule settles the answer, since each case returns. The name-based checks
  // below run only when the entry or its rule is missing.
  if (entry && entry->sampling) {
    switch (*entry->sampling) {
      case catalog::Allowance::any:
        return object_with_number(*top_p);
      case catalog::Allowance::never:
        return Mapping::refuse("the model takes no `top_p`");
      case catalog::Allowance::reasoning_off:
        if (!reasons_now(*entry, reasoning)) return object_with_number(*top_p);
        // The advice to switch reasoning off is given only where the catalog says that is
        // possible; otherwise the shorter refusal is used.
        if (const auto* levels = listed_reasoning(entry.get());
            levels != nullptr && levels->can_disable) {
          return Mapping::refuse(
              "the model rejects `top_p` while it reasons; remove `top_p` or set `reasoning` to "
              "`Off`");
        }
        return Mapping::refuse("the model rejects `top_p` while it reasons");
    }
  }
  // Runs before the name test so that a catalog entry saying the model does not reason outweighs a
  // name that looks like a reasoning family.
  if (entry && reasons_not_at_all(entry.get())) return object_with_number(*top_p);
  if (!reasoning_family(model)) return object_with_number(*top_p);
  if (!samples_at_effort_none(model)) {
    return Mapping::refuse("this model takes no sampling parameters");
  }
  // Must come before the effort check, because 5.5 is refused even with reasoning off.
  if (version_is(model, 5, 5)) return Mapping::refuse("GPT-5.5 rejects `top_p`");
  // An explicit reasoning setting wins over the catalog default. When none is given, the model
  // counts as off only if its listed levels can be disabled and name no default effort; lacking
  // such evidence, `top_p` is refused.
  bool off = false;
  if (reasoning) {
    off = reasoning->kind() == Reasoning::Kind::off;
  } else if (const auto* levels = listed_reasoning(entry.get())) {
    off = levels->can_disable && !levels->default_effort;
  }
  if (off) return object_with_number(*top_p);
  return Mapping::refuse("a reasoning model takes `top_p` only at effort `none`");
}

Mapping map_openrouter_options(const catalog::ModelFacts& facts, std::string_view model,
                               const std::optional<Reasoning>& reasoning) {
  if (!reasoning) return Mapping::nothing();
  switch (reasoning->kind()) {
    case Reasoning::Kind::off: {
      // The lookup uses the full model name, vendor prefix included, unlike the lookups that go
      // through base_name.
      const auto entry = catalog::catalog_entry(facts, "openrouter", model);
      // Only a listed entry that cannot be disabled blocks this; in other cases effort `none` is
      // sent.
      if (const auto* levels = listed_reasoning(entry.get());
          levels != nullptr && !levels->can_disable) {
        return Mapping::refuse("this upstream cannot turn reasoning off");
      }
      return reasoning_effort("reasoning", "none");
    }
    case Reasoning::Kind::effort:
      return reasoning_effort("reasoning", completion::name(reasoning->effort()));
    case Reasoning::Kind::budget: {
      // These prefixes are matched against the full name, so a name passed without its vendor
      // prefix would be sent a token budget.
      if (begins_with_any(model, {"openai/", "x-ai/"})) {
        return Mapping::refuse("this upstream takes an effort level, not a budget");
      }
      json::Value inner = json::Value::object();
      inner["max_tokens"] = reasoning->tokens();
      return object_with_value("reasoning", std::move(inner));
    }
  }
  return Mapping::nothing();
}

Mapping map_openrouter_cache(std::string_view model, CacheRetention cache) {
  // Upstreams under these prefixes cache by themselves, which flips the answers below: none and
  // long are refused and short is honoured without a marker. Elsewhere caching happens through a
  // `cache_control` marker, so leaving it out satisfies none.
  const bool automatic = begins_with_any(model, {"openai/", "deepseek/", "x-ai/", "groq/"});
  switch (cache) {
    case CacheRetention::none:
      if (automatic) {
        return Mapping::refuse("this upstream caches automatically and cannot be stopped");
      }
      return Mapping::honoured("no cache marker is sent");
    case CacheRetention::short_term: {
      if (automatic) return Mapping::honoured("this upstream caches automatically");
      json::Value inner = json::Value::object();
      inner["type"] = "ephemeral";
      return object_with_value("cache_control", std::move(inner));
    }
    case CacheRetention::long_term: {
      if (automatic) return Mapping::refuse("this upstream has no one-hour cache retention");
      json::Value inner = json::Value::object();
      // Short retention sends the same marker without a ttl; the ttl is what asks for the longer
      // period.
      inner["type"] = "ephemeral";
      inner["ttl"] = "1h";
      return object_with_value("cache_control", std::move(inner));
    }
  }
  return Mapping::nothing();
}

// Passive caching matches short retention only, so both none and long are refused.
Mapping map_minimax_cache(const std::optional<CacheRetention>& cache, Mapping unset) {
  if (!cache) return unset;
  if (*cache == CacheRetention::short_term) {
    return Mapping::honoured("MiniMax caches prompts passively");
  }
  return Mapping::refuse("MiniMax does not support it");
}

// Both retentions use implicit mode and differ only in the ttl.
Mapping map_moonshot_cache(const std::optional<CacheRetention>& cache, Mapping unset) {
  if (!cache) return unset;
  switch (*cache) {
    case CacheRetention::none:
      return Mapping::refuse("Moonshot caching cannot be turned off per request");
    case CacheRetention::short_term:
      return prompt_cache_ttl("5m");
    case CacheRetention::long_term:
      return prompt_cache_ttl("1h");
  }
  return unset;
}

Mapping map_verbosity_text(const std::optional<Verbosity>& verbosity) {
  if (!verbosity) return Mapping::nothing();
  json::Value inner = json::Value::object();
  // The enum value indexes the name table, so the table must keep the order of the Verbosity
  // enumerators.
  inner["verbosity"] = std::string(completion::verbosity_names[std::size_t(*verbosity)]);
  return object_with_value("text", std::move(inner));
}

// An empty result means there is no objection to turning reasoning off, not that an answer was
// sent. The caller's entry is consulted first, then the `openai` catalog by base name, then the
// model name alone.
std::optional<Mapping> refuse_reasoning_off(const catalog::ModelFacts& facts,
                                            const catalog::ModelSpec* entry,
                                            std::string_view model) {
  const auto refusal = [] { return Mapping::refuse("this model cannot turn reasoning off"); };
  // Fallback for when the catalog does not settle the matter; it relies on can_turn_reasoning_off.
  const auto by_name = [&]() -> std::optional<Mapping> {
    if (can_turn_reasoning_off(model)) return std::nullopt;
    return refusal();
  };
  if (entry != nullptr) {
    const auto& value = entry->reasoning.value;
    if (std::holds_alternative<catalog::ReasoningSpec::None>(value)) return refusal();
    if (std::holds_alternative<catalog::ReasoningSpec::Unknown>(value)) return by_name();
    if (std::get<catalog::ReasoningSpec::Listed>(value).can_disable) return std::nullopt;
    return refusal();
  }
  if (const auto found = catalog::catalog_entry(facts, "openai", base_name(model))) {
    if (reasons_not_at_all(found.get())) return std::nullopt;
    return by_name();
  }
  // A name outside the reasoning families has nothing to turn off, so there is no objection.
  if (!reasoning_family(model)) return std::nullopt;
  return by_name();
}

// Starts from the nothing answers and overwrites one slot per option, so a kind not assigned here
// keeps its initial answer.
OptionAnswers map_groq_options(const catalog::ModelFacts& facts, std::string_view model,
                               const CompletionOptions& o) {
  OptionAnswers answers = nothing_answers();
  answer_at(answers, OptionKind::reasoning) = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    // Budgets are turned away first, so the code below deals only with off or an effort level.
    if (r.kind() == Reasoning::Kind::budget) {
      return Mapping::refuse("Groq takes an effort level, not a budget");
    }
    const bool off = r.kind() == Reasoning::Kind::off;
    // Searches the whole name, so the match holds with or without a vendor prefix, and it applies
    // even when the catalog has no entry.
    if (off && model.find("gpt-oss") != std::string_view::npos) {
      return Mapping::refuse("GPT-OSS cannot turn reasoning off");
    }
    if (const auto entry = catalog::catalog_entry(facts, "groq", base_name(model))) {
      // A note from the catalog check is the reason for refusal and becomes its text; no note
      // means the setting can go ahead.
      if (auto note = completion::reasoning_budget_note(entry->reasoning, r)) {
        return Mapping::refuse(std::move(*note));
      }
    }
    return object_with_string("reasoning_effort", off ? "none" : completion::name(r.effort()));
  });
  answer_at(answers, OptionKind::cache) = completion::map_cache_option(o.cache, Mapping::nothing());
  answer_at(answers, OptionKind::service_tier) = Mapping::of(o.service_tier, [](ServiceTier tier) {
    // Indexed by the numeric value of ServiceTier, so the order must follow the enum's
    // declaration. A new tier needs an entry here too, or the index would run past the array.
    static constexpr std::string_view groq_tiers[] = {"auto", "on_demand", "flex", "performance"};
    return object_with_string("service_tier", groq_tiers[std::size_t(tier)]);
  });
  answer_at(answers, OptionKind::verbosity) = Mapping::of(
      o.verbosity, [](Verbosity) { return Mapping::refuse("Groq has no verbosity setting"); });
  answer_at(answers, OptionKind::parallel_tool_calls) = Mapping::of(
      o.parallel_tool_calls, [](bool v) { return object_with_bool("parallel_tool_calls", v); });
  answer_at(answers, OptionKind::top_p) = Mapping::of(o.top_p, object_with_number);
  answer_at(answers, OptionKind::seed) =
      Mapping::of(o.seed, [](std::uint64_t v) { return object_with_integer("seed", v); });
  answer_at(answers, OptionKind::stop) = Mapping::of(
      o.stop, [](const std::vector<std::string>& s) { return object_with_list(s, true, 4); });
  // The key itself is not sent; the answer only carries the shared note.
  answer_at(answers, OptionKind::cache_key) = Mapping::of(o.cache_key, [](const std::string&) {
    return Mapping::honoured(std::string(keyless_cache));
  });
  return answers;
}

// Unlike the Groq mapping this takes no model or catalog facts, so the answers are the same for
// every model it is used for.
OptionAnswers map_copilot_codex_options(const CompletionOptions& o) {
  const auto unverified = [] { return Mapping::refuse("unverified for copilot"); };
  OptionAnswers answers = nothing_answers();
  answer_at(answers, OptionKind::reasoning) = Mapping::of(o.reasoning, [](const Reasoning& r) {
    switch (r.kind()) {
      case Reasoning::Kind::off:
        return Mapping::refuse("Copilot's codex models cannot turn reasoning off");
      case Reasoning::Kind::budget:
        return Mapping::refuse("Copilot takes an effort level, not a budget");
      case Reasoning::Kind::effort:
        break;
    }
    // Off and budget have returned by now, so reading the effort is valid here. Every level but
    // minimal is passed on by name.
    if (r.effort() == Effort::minimal) {
      return Mapping::refuse("Copilot's codex models have no `minimal` effort");
    }
    return completion::object_with_reasoning(completion::name(r.effort()));
  });
  // Only long retention matches what the upstream reports, and it is honoured without sending a
  // field. None and short are refused as unverified.
  answer_at(answers, OptionKind::cache) = Mapping::of(o.cache, [&](CacheRetention cache) {
    if (cache == CacheRetention::long_term) {
      return Mapping::honoured("Copilot echoes a 24 hour retention");
    }
    return unverified();
  });
  answer_at(answers, OptionKind::service_tier) =
      Mapping::of(o.service_tier, [&](ServiceTier) { return unverified(); });
  answer_at(answers, OptionKind::verbosity) =
      Mapping::of(o.verbosity, [&](Verbosity) { return unverified(); });
  answer_at(answers, OptionKind::parallel_tool_calls) = Mapping::of(
      o.parallel_tool_calls, [](bool v) { return object_with_bool("parallel_tool_calls", v); });
  answer_at(answers, OptionKind::top_p) = Mapping::of(o.top_p, object_with_number);
  answer_at(answers, OptionKind::seed) = Mapping::of(
      o.seed, [](std::uint64_t) { return Mapping::refuse("Responses has no seed parameter"); });
  answer_at(answers, OptionKind::stop) = Mapping::of(o.stop, [](const std::vector<std::string>&) {
    return Mapping::refuse("Responses has no stop parameter");
  });
  answer_at(answers, OptionKind::cache_key) = Mapping::of(o.cache_key, [](const std::string&) {
    return Mapping::honoured(std::string(keyless_cache));
  });
  return answers;
}

// Judges by name alone. `gpt-5` and `gpt-5-mini` are ruled out, but `gpt-5.1` escapes those two
// tests because a dot, not a hyphen, follows the 5.
bool can_turn_reasoning_off(std::string_view model) {
  const std::string_view base = base_name(model);
  return !(pro_name(base) || o_series_model(base) || base == "gpt-5" || base.starts_with("gpt-5-"));
}

// Tells whether sampling parameters can be accepted once effort is `none`; it does not check that
// the effort really is `none`, which is left to the caller.
bool samples_at_effort_none(std::string_view model) {
  const std::string_view base = base_name(model);
  if (pro_name(base)) return false;
  const auto version = gpt_version(model);
  // A reasoning name without a readable GPT version gives no basis for assuming sampling works, so
  // it is refused. A non-reasoning name without a version passes on.
  if (reasoning_family(model) && !version) return false;
  if (version && version->major == 5 && version->minor == 0) return false;
  // Both prefixes below are 11 characters long, so a shorter name cannot start with either.
  if (base.size() < 11) return true;
  return !(base.starts_with("gpt-6-astra") || base.starts_with("gpt-6.1-sol"));
}

}  // namespace gantry_core::providers::openai
