/*
 * Decides, provider by provider, what becomes of each completion option: sent as JSON fields,
 * honoured without sending anything, or refused with a reason. map_openai_options_more picks the
 * table by dialect name. Each table here starts from nothing_answers and fills one slot per
 * OptionKind, using Common for the answers that several providers share. A slot left unfilled
 * keeps its initial answer, so a new option kind has to be added to the tables to be sent or
 * refused.
 */
#include "gantry/core/providers/openai/wire/chat_options.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "gantry/core/catalog/option_answers.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/openai/options_openai_chat.h"
#include "gantry/core/providers/openai/upstream_answers.h"
#include "gantry/core/providers/openai/wire/chat.h"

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

// The text must contain `{}`: without it find returns npos and replace throws. Only the first
// placeholder is filled, so "no `{}` effort level" with `max` reads "no `max` effort level".
std::string with_name(std::string_view text, std::string_view value) {
  std::string out(text);
  out.replace(out.find("{}"), 2, value);
  return out;
}

// Meant for the effort kind only; callers rule out `off` and budgets first, by a switch on the
// kind or through level_in.
std::string_view level(const Reasoning& r) {
  return completion::name(r.effort());
}

// False for `off` and for budgets as well, so a true result also proves that r holds an effort
// level.
bool level_in(const Reasoning& r, std::initializer_list<Effort> levels) {
  return r.kind() == Reasoning::Kind::effort &&
         std::ranges::find(levels, r.effort()) != levels.end();
}

Mapping refuse(std::string text) {
  return Mapping::refuse(std::move(text));
}

// {"thinking": {"type": t}} with, when given, "reasoning_effort" after it.
Mapping thinking(std::string_view type, std::optional<std::string_view> effort = std::nullopt) {
  json::Value object = json::Value::object();
  object["thinking"] = json::Value::object();
  object["thinking"]["type"] = std::string(type);
  if (effort) object["reasoning_effort"] = std::string(*effort);
  return Mapping::send(std::move(object));
}

// The answers every table shares for the options it simply forwards or refuses alike.
struct Common {
  // A reference, so a Common must not outlive the options it was built from; the tables keep it as
  // a local.
  const CompletionOptions& o;

  Mapping parallel() const {
    return Mapping::of(o.parallel_tool_calls,
                       [](bool v) { return object_with_bool("parallel_tool_calls", v); });
  }
  Mapping top_p() const { return Mapping::of(o.top_p, object_with_number); }
  // The field name is a parameter because not every provider calls it `seed`.
  Mapping seed(std::string_view key = "seed") const {
    return Mapping::of(o.seed, [&](std::uint64_t v) { return object_with_integer(key, v); });
  }
  // The limit travels as a flag and a number: stop(4) passes true and 4, while stop() passes false
  // and 0, where the 0 is only a filler.
  Mapping stop(std::optional<std::size_t> limit = std::nullopt) const {
    return Mapping::of(o.stop, [&](const std::vector<std::string>& s) {
      return object_with_list(s, limit.has_value(), limit.value_or(0));
    });
  }
  Mapping key() const {
    return Mapping::of(o.cache_key, [](const std::string& k) {
      return object_with_string("prompt_cache_key", k);
    });
  }
  // For providers that get no cache key field: the key is not sent, and the answer carries the
  // shared keyless_cache note instead.
  Mapping key_note() const {
    return Mapping::of(o.cache_key, [](const std::string&) {
      return Mapping::honoured(std::string(keyless_cache));
    });
  }
  // `text` for the option when set.
  Mapping refuse_set(OptionKind kind, std::string_view text) const {
    // An unset option yields nothing rather than a refusal, so a request is not turned down over
    // an option it never used.
    const bool set = completion::option_set(o, kind);
    return set ? refuse(std::string(text)) : Mapping::nothing();
  }
};

// Whether a Grok model does not reason: its entry says so, or without one its id says so.
bool grok_without_reasoning(const catalog::ModelSpec* entry, std::string_view model) {
  // The catalog entry outranks the id: a model with `non-reasoning` in its id still counts as
  // reasoning if its entry says anything but None.
  if (entry != nullptr) {
    return std::holds_alternative<catalog::ReasoningSpec::None>(entry->reasoning.value);
  }
  return model.find("non-reasoning") != std::string_view::npos;
}

// The catalog entry may be null for an unknown model. Effort levels are then checked against the
// general list only, and the model id alone decides whether it reasons.
OptionAnswers xai_options(const catalog::ModelFacts& facts, std::string_view model,
                          const CompletionOptions& o) {
  const auto entry = catalog::catalog_entry(facts, "xai", model);
  // Used twice below: it lets `off` be honoured, and it decides whether stop sequences are
  // forwarded.
  const bool plain = grok_without_reasoning(entry.get(), model);
  const Common c{o};
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    const std::string no_level = "xAI has no `{}` effort level";
    switch (r.kind()) {
      case Reasoning::Kind::budget:
        return refuse("xAI takes an effort level, not a budget");
      case Reasoning::Kind::off: {
        // Null both without an entry and when the entry's reasoning is not a list of levels.
        const auto* levels =
            entry ? std::get_if<catalog::ReasoningSpec::Listed>(&entry->reasoning.value) : nullptr;
        if (levels != nullptr && levels->can_disable) {
          return object_with_string("reasoning_effort", "none");
        }
        // Nothing needs sending here, since there is no reasoning to turn off. A reasoning model
        // that cannot disable it is refused below instead of silently reasoning on.
        if (plain) return Mapping::honoured("the model does not reason");
        return refuse("a reasoning Grok model cannot turn reasoning off");
      }
      case Reasoning::Kind::effort:
        break;
    }
    // The outer bound for every Grok model: `minimal` and `max` are refused whatever the catalog
    // lists.
    if (!level_in(r, {Effort::low, Effort::medium, Effort::high, Effort::xhigh})) {
      return refuse(with_name(no_level, level(r)));
    }
    if (entry) {
      const auto& value = entry->reasoning.value;
      const auto* levels = std::get_if<catalog::ReasoningSpec::Listed>(&value);
      // An entry narrows the choice further. If it lists `low` and `high`, a request for `medium`
      // is refused; None refuses every level, and a spec of another form lets the level through.
      if (std::holds_alternative<catalog::ReasoningSpec::None>(value) ||
          (levels != nullptr &&
           std::ranges::find(levels->levels, r.effort()) == levels->levels.end())) {
        return refuse(with_name(no_level, level(r)));
      }
    }
    return object_with_string("reasoning_effort", level(r));
  });
  answer_at(a, OptionKind::cache) = completion::map_cache_option(o.cache, Mapping::nothing());
  answer_at(a, OptionKind::service_tier) = map_xai_service_tier(o.service_tier, Mapping::nothing());
  answer_at(a, OptionKind::verbosity) =
      c.refuse_set(OptionKind::verbosity, "xAI has no verbosity setting");
  answer_at(a, OptionKind::parallel_tool_calls) = c.parallel();
  answer_at(a, OptionKind::top_p) = c.top_p();
  answer_at(a, OptionKind::seed) = c.refuse_set(OptionKind::seed, "unverified for xai");
  // Stop sequences go out only for models that do not reason; otherwise a set option is refused.
  answer_at(a, OptionKind::stop) =
      plain ? c.stop()
            : c.refuse_set(OptionKind::stop, "a reasoning Grok model takes no stop sequences");
  answer_at(a, OptionKind::cache_key) = c.key();
  return a;
}

OptionAnswers zai_options(std::string_view model, const CompletionOptions& o) {
  // A prefix test, so `glm-4.6` matches and `glm-5` does not. Matching models can have thinking
  // disabled but take no effort level.
  const bool glm4 = model.size() >= 5 && model.starts_with("glm-4");
  const Common c{o};
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    if (r.kind() == Reasoning::Kind::budget) {
      return refuse("Z.AI takes an effort level, not a budget");
    }
    if (r.kind() == Reasoning::Kind::off) return thinking("disabled");
    // Levels outside these three, such as `medium`, end in the refusal below along with every
    // level on a `glm-4` model.
    if (!glm4 && level_in(r, {Effort::low, Effort::high, Effort::max})) {
      return thinking("enabled", level(r));
    }
    return refuse("this model takes no such effort level");
  });
  answer_at(a, OptionKind::cache) = completion::map_cache_option(o.cache, Mapping::nothing());
  for (OptionKind kind : {OptionKind::service_tier, OptionKind::verbosity,
                          OptionKind::parallel_tool_calls, OptionKind::seed}) {
    answer_at(a, kind) = c.refuse_set(kind, "Z.AI has no such parameter");
  }
  // Both bounds are included: 0.01 and 1.0 pass, 0 is refused. NaN fails the comparisons and is
  // refused too.
  answer_at(a, OptionKind::top_p) = Mapping::of(o.top_p, [](double v) {
    if (v >= 0.01 && v <= 1.0) return object_with_number(v);
    return refuse("Z.AI takes `top_p` from 0.01 to 1.0");
  });
  answer_at(a, OptionKind::stop) = c.stop(4);
  answer_at(a, OptionKind::cache_key) = c.key_note();
  return a;
}

OptionAnswers venice_options(const catalog::ModelFacts& facts, std::string_view model,
                             const CompletionOptions& o) {
  const Common c{o};
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = completion::map_effort_none(
      facts, "venice", model, o.reasoning, "Venice takes an effort level, not a budget");
  // Venice gets an explicit retention value for both long and short caching. `none` leaves the
  // switch and is refused, because accepting it would suggest that caching was off.
  answer_at(a, OptionKind::cache) = Mapping::of(o.cache, [](CacheRetention cache) {
    switch (cache) {
      case CacheRetention::long_term:
        return object_with_string("prompt_cache_retention", "24h");
      case CacheRetention::short_term:
        return object_with_string("prompt_cache_retention", "default");
      case CacheRetention::none:
        break;
    }
    return refuse("Venice caching cannot be turned off per request");
  });
  answer_at(a, OptionKind::service_tier) =
      c.refuse_set(OptionKind::service_tier, "Venice has no service tiers");
  answer_at(a, OptionKind::verbosity) =
      c.refuse_set(OptionKind::verbosity, "Venice has no verbosity setting");
  answer_at(a, OptionKind::parallel_tool_calls) = c.parallel();
  answer_at(a, OptionKind::top_p) = c.top_p();
  answer_at(a, OptionKind::seed) = c.seed();
  answer_at(a, OptionKind::stop) = c.stop(4);
  answer_at(a, OptionKind::cache_key) = c.key();
  return a;
}

OptionAnswers mistral_options(const catalog::ModelFacts& facts, std::string_view model,
                              const CompletionOptions& o) {
  const Common c{o};
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = completion::map_effort_none(
      facts, "mistral", model, o.reasoning, "Mistral takes an effort level, not a budget");
  answer_at(a, OptionKind::cache) = completion::map_cache_option(o.cache, Mapping::nothing());
  // Only two tiers have a counterpart here. `flex` and `priority` leave the switch and are
  // refused, not mapped to a nearby tier.
  answer_at(a, OptionKind::service_tier) = Mapping::of(o.service_tier, [](ServiceTier tier) {
    switch (tier) {
      case ServiceTier::automatic:
        return object_with_string("service_tier", "auto");
      case ServiceTier::standard:
        return object_with_string("service_tier", "standard_only");
      case ServiceTier::flex:
      case ServiceTier::priority:
        break;
    }
    return refuse("Mistral takes the `auto` and standard tiers only");
  });
  answer_at(a, OptionKind::verbosity) =
      c.refuse_set(OptionKind::verbosity, "Mistral has no verbosity setting");
  answer_at(a, OptionKind::parallel_tool_calls) = c.parallel();
  answer_at(a, OptionKind::top_p) = c.top_p();
  // Same value as elsewhere, but under the field name `random_seed`.
  answer_at(a, OptionKind::seed) = c.seed("random_seed");
  answer_at(a, OptionKind::stop) = c.stop();
  answer_at(a, OptionKind::cache_key) = c.key();
  return a;
}

OptionAnswers minimax_options(std::string_view model, const CompletionOptions& o) {
  std::string id(model);
  // Lower-cases the ASCII letters by hand, which keeps the result independent of the locale.
  // `MiniMax-M3` and `minimax-m3` then pass the same prefix tests.
  std::ranges::transform(id, id.begin(), [](unsigned char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : static_cast<char>(ch);
  });
  const bool m3_1 = id.size() >= 12 && id.starts_with("minimax-m3.1");
  // `minimax-m3.1` also starts with `minimax-m3`, so it has to be excluded here. Without that,
  // M3.1 would be offered the `disabled` form that this table refuses for it. Other suffixes, such
  // as `minimax-m3-x`, still count as m3.
  const bool m3 = !m3_1 && id.size() >= 10 && id.starts_with("minimax-m3");
  const Common c{o};
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    switch (r.kind()) {
      case Reasoning::Kind::budget:
        return refuse("MiniMax does not support it");
      case Reasoning::Kind::off:
        if (m3) return thinking("disabled");
        return refuse("thinking cannot be disabled on this model");
      case Reasoning::Kind::effort:
        break;
    }
    // Checked before the model is considered, so `minimal` gets this message even on models that
    // take no level at all.
    if (r.effort() == Effort::minimal) return refuse("MiniMax has no `minimal` effort level");
    // Every remaining level is passed on as it is, next to the `adaptive` type. Models other than
    // M3.1 fall through to the refusal.
    if (m3_1) return thinking("adaptive", level(r));
    return refuse("this model takes no effort level");
  });
  answer_at(a, OptionKind::cache) = map_minimax_cache(o.cache, Mapping::nothing());
  answer_at(a, OptionKind::service_tier) =
      c.refuse_set(OptionKind::service_tier, "MiniMax does not support it");
  answer_at(a, OptionKind::verbosity) =
      c.refuse_set(OptionKind::verbosity, "MiniMax does not support it");
  answer_at(a, OptionKind::parallel_tool_calls) =
      c.refuse_set(OptionKind::parallel_tool_calls, "unverified for minimax");
  answer_at(a, OptionKind::seed) = c.refuse_set(OptionKind::seed, "unverified for minimax");
  answer_at(a, OptionKind::top_p) = c.top_p();
  answer_at(a, OptionKind::stop) = c.stop();
  answer_at(a, OptionKind::cache_key) = c.key_note();
  return a;
}

// Takes no model id: the same answers hold for every model of this provider.
OptionAnswers deepseek_options(const CompletionOptions& o) {
  const Common c{o};
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    switch (r.kind()) {
      case Reasoning::Kind::budget:
        return refuse("DeepSeek takes an effort level, not a budget");
      case Reasoning::Kind::off:
        return thinking("disabled");
      case Reasoning::Kind::effort:
        break;
    }
    // `medium`, for example, is refused with "DeepSeek takes `low`, `high` and `max`, not
    // `medium`".
    if (level_in(r, {Effort::low, Effort::high, Effort::max})) return thinking("enabled", level(r));
    return refuse(with_name("DeepSeek takes `low`, `high` and `max`, not `{}`", level(r)));
  });
  // Short caching matches what happens anyway, so it is honoured without a field. Long retention
  // and no caching both ask for something the request cannot change and are refused.
  answer_at(a, OptionKind::cache) = Mapping::of(o.cache, [](CacheRetention cache) {
    if (cache == CacheRetention::short_term)
      return Mapping::honoured("the disk cache is always on");
    return refuse("the disk cache is always on, with a fixed retention");
  });
  for (OptionKind kind : {OptionKind::service_tier, OptionKind::verbosity,
                          OptionKind::parallel_tool_calls, OptionKind::seed}) {
    answer_at(a, kind) = c.refuse_set(kind, "DeepSeek does not document this parameter");
  }
  answer_at(a, OptionKind::top_p) = c.top_p();
  answer_at(a, OptionKind::stop) = c.stop(16);
  answer_at(a, OptionKind::cache_key) = c.key_note();
  return a;
}

OptionAnswers together_options(const CompletionOptions& o) {
  const Common c{o};
  OptionAnswers a = nothing_answers();
  // Returns plain JSON rather than a Mapping, so that the effort branch can add its level to the
  // object before sending it.
  const auto enabled = [](bool on) {
    json::Value object = json::Value::object();
    object["reasoning"] = json::Value::object();
    object["reasoning"]["enabled"] = on;
    return object;
  };
  answer_at(a, OptionKind::reasoning) = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    switch (r.kind()) {
      case Reasoning::Kind::budget:
        return refuse("Together takes an effort level, not a budget");
      case Reasoning::Kind::off:
        return Mapping::send(enabled(false));
      case Reasoning::Kind::effort:
        break;
    }
    if (!level_in(r, {Effort::low, Effort::medium, Effort::high})) {
      return refuse(with_name("Together has no `{}` effort level", level(r)));
    }
    // `high` sends {"reasoning": {"enabled": true}, "reasoning_effort": "high"}; both fields go
    // together, while `off` sends the first one alone with false.
    json::Value object = enabled(true);
    object["reasoning_effort"] = std::string(level(r));
    return Mapping::send(std::move(object));
  });
  answer_at(a, OptionKind::cache) = completion::map_cache_option(o.cache, Mapping::nothing());
  answer_at(a, OptionKind::service_tier) =
      c.refuse_set(OptionKind::service_tier, "Together has no service tiers");
  answer_at(a, OptionKind::verbosity) =
      c.refuse_set(OptionKind::verbosity, "Together has no verbosity setting");
  answer_at(a, OptionKind::parallel_tool_calls) =
      c.refuse_set(OptionKind::parallel_tool_calls, "unverified for together");
  answer_at(a, OptionKind::top_p) = c.top_p();
  answer_at(a, OptionKind::seed) = c.seed();
  answer_at(a, OptionKind::stop) = c.stop();
  answer_at(a, OptionKind::cache_key) = c.key_note();
  return a;
}

OptionAnswers perplexity_options(std::string_view model, const CompletionOptions& o) {
  // A prefix test, so ids that add a suffix to `sonar-deep-research` match as well.
  const bool deep = model.size() >= 19 && model.starts_with("sonar-deep-research");
  const Common c{o};
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    // Everything else shares the one refusal below: other models, other levels, budgets, and also
    // `off`.
    if (deep && level_in(r, {Effort::low, Effort::medium, Effort::high})) {
      return object_with_string("reasoning_effort", level(r));
    }
    return refuse("only `sonar-deep-research` takes a reasoning effort, `low` to `high`");
  });
  // Caching is in this list too, so any set retention is refused, short caching included.
  for (OptionKind kind : {OptionKind::cache, OptionKind::service_tier, OptionKind::verbosity,
                          OptionKind::parallel_tool_calls}) {
    answer_at(a, kind) = c.refuse_set(kind, "Perplexity does not support it");
  }
  answer_at(a, OptionKind::top_p) = c.top_p();
  answer_at(a, OptionKind::seed) = c.refuse_set(OptionKind::seed, "unverified for perplexity");
  answer_at(a, OptionKind::stop) = c.stop();
  answer_at(a, OptionKind::cache_key) = c.key_note();
  return a;
}

// Most answers that depend on the routed model are left to the openrouter helpers, which get the
// full model id.
OptionAnswers openrouter_options(const catalog::ModelFacts& facts, std::string_view model,
                                 const CompletionOptions& o) {
  const Common c{o};
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = map_openrouter_options(facts, model, o.reasoning);
  answer_at(a, OptionKind::cache) = Mapping::of(
      o.cache, [&](CacheRetention cache) { return map_openrouter_cache(model, cache); });
  answer_at(a, OptionKind::service_tier) = map_service_tier(o.service_tier, Mapping::nothing());
  answer_at(a, OptionKind::verbosity) = Mapping::of(o.verbosity, [](Verbosity v) {
    // The enum value is the index, so verbosity_names must keep the order of the Verbosity
    // enumerators.
    return object_with_string("verbosity", completion::verbosity_names[std::size_t(v)]);
  });
  answer_at(a, OptionKind::parallel_tool_calls) = c.parallel();
  answer_at(a, OptionKind::top_p) = c.top_p();
  answer_at(a, OptionKind::seed) = c.seed();
  answer_at(a, OptionKind::stop) = c.stop(4);
  answer_at(a, OptionKind::cache_key) = c.key_note();
  return a;
}

}  // namespace

// The cautious table for providers whose options are unknown or rejected: every set option is
// refused with the same reason, except the cache key, which is honoured with a note.
OptionAnswers map_cache_key_option(const CompletionOptions& o, std::string_view reason) {
  const Common c{o};
  OptionAnswers a = nothing_answers();
  // Lists every kind but cache_key by hand. A kind missing from it would keep its initial answer
  // instead of being refused.
  for (OptionKind kind :
       {OptionKind::reasoning, OptionKind::cache, OptionKind::service_tier, OptionKind::verbosity,
        OptionKind::parallel_tool_calls, OptionKind::top_p, OptionKind::seed, OptionKind::stop}) {
    answer_at(a, kind) = c.refuse_set(kind, reason);
  }
  answer_at(a, OptionKind::cache_key) = c.key_note();
  return a;
}

// Two model families have opposite abilities: `kimi-k3` takes an effort level but cannot turn
// thinking off, and `kimi-k2.6` can turn it off but takes no level. Any other model is refused
// both.
OptionAnswers map_moonshot_options(std::string_view model, const CompletionOptions& o) {
  // The prefix tests below run on what base_name returns, not on the full id.
  const std::string_view base = base_name(model);
  const bool k3 = base.starts_with("kimi-k3");
  const bool k2_6 = base.starts_with("kimi-k2.6");
  const Common c{o};
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    switch (r.kind()) {
      case Reasoning::Kind::budget:
        return refuse("Moonshot takes an effort level, not a budget");
      case Reasoning::Kind::off:
        if (k2_6) return thinking("disabled");
        return refuse("this model cannot turn thinking off");
      case Reasoning::Kind::effort:
        break;
    }
    if (k3 && level_in(r, {Effort::low, Effort::high, Effort::max})) {
      return object_with_string("reasoning_effort", level(r));
    }
    return refuse("this model takes no such effort level");
  });
  answer_at(a, OptionKind::cache) = map_moonshot_cache(o.cache, Mapping::nothing());
  for (OptionKind kind : {OptionKind::service_tier, OptionKind::verbosity,
                          OptionKind::parallel_tool_calls, OptionKind::top_p, OptionKind::seed}) {
    answer_at(a, kind) = c.refuse_set(kind, "unverified for moonshot");
  }
  answer_at(a, OptionKind::stop) = Mapping::of(o.stop, [](const std::vector<std::string>& stop) {
    // size() counts bytes, not characters: 17 two-byte letters make 34 bytes and are refused. One
    // sequence that is too long refuses the whole option.
    if (std::ranges::any_of(stop, [](const std::string& s) { return s.size() > 32; })) {
      return refuse("Moonshot takes stop sequences of at most 32 bytes");
    }
    // Reached only when every sequence is short enough; the limit of 5 on the list is passed on
    // here.
    return object_with_list(stop, true, 5);
  });
  answer_at(a, OptionKind::cache_key) = c.key();
  return a;
}

OptionAnswers map_mimo_options(const CompletionOptions& o) {
  const Common c{o};
  // Worked out ahead of the table because the top_p answer depends on it. An unset reasoning
  // option counts as not off.
  const bool off = o.reasoning && o.reasoning->kind() == Reasoning::Kind::off;
  OptionAnswers a = nothing_answers();
  answer_at(a, OptionKind::reasoning) = Mapping::of(o.reasoning, [](const Reasoning& r) {
    if (r.kind() == Reasoning::Kind::off) return thinking("disabled");
    // Reached by effort levels and budgets alike, since there is no field here to carry either.
    return refuse("MiMo takes only thinking enabled or disabled");
  });
  answer_at(a, OptionKind::cache) = Mapping::of(o.cache, [](CacheRetention cache) {
    // Implicit caching already covers the short form, so nothing is sent; long retention and
    // `none` are refused.
    if (cache == CacheRetention::short_term)
      return Mapping::honoured("MiMo caches prompts implicitly");
    return refuse("MiMo does not support it");
  });
  answer_at(a, OptionKind::service_tier) =
      c.refuse_set(OptionKind::service_tier, "MiMo does not support it");
  answer_at(a, OptionKind::verbosity) =
      c.refuse_set(OptionKind::verbosity, "MiMo does not support it");
  answer_at(a, OptionKind::parallel_tool_calls) =
      c.refuse_set(OptionKind::parallel_tool_calls, "MiMo has no `parallel_tool_calls` parameter");
  // top_p is forwarded only when the same request turns reasoning off. With reasoning unset or set
  // to a level, a set top_p is refused, so changing one option can change the answer for the
  // other.
  answer_at(a, OptionKind::top_p) =
      off ? c.top_p()
          : c.refuse_set(OptionKind::top_p, "MiMo fixes `top_p` at 0.95 while thinking");
  answer_at(a, OptionKind::seed) = c.refuse_set(OptionKind::seed, "MiMo has no `seed` parameter");
  answer_at(a, OptionKind::stop) = Mapping::of(
      o.stop, [](const std::vector<std::string>& s) { return object_with_list(s, true, 4); });
  answer_at(a, OptionKind::cache_key) = c.key_note();
  return a;
}

// Picks the option table by the exact, case-sensitive dialect name. The tables get the facts and
// the model id only where their answers depend on them.
OptionAnswers map_openai_options_more(const Chat& chat,
                                      const completion::CompletionRequest& request,
                                      const CompletionOptions& o) {
  // The model named in the request wins; an empty name counts as unset and falls back to the
  // chat's own. The view points into one of the two arguments and is used only during this call.
  const std::string_view model = request.model && !request.model->empty()
                                     ? std::string_view(*request.model)
                                     : std::string_view(chat.model);
  const std::string_view name = chat.provider.dialect.name;
  const catalog::ModelFacts& facts = chat.facts;
  if (name == "xai") return xai_options(facts, model, o);
  if (name == "zai") return zai_options(model, o);
  if (name == "groq") return map_groq_options(facts, model, o);
  if (name == "mira") return map_cache_key_option(o, "Mira rejects every pass-through parameter");
  if (name == "openai") return map_openai_chat_options(facts, model, o, {});
  // Shares the OpenAI mapping, but passes deployment details with the API version, where plain
  // `openai` passes a default ChatDeployment.
  if (name == "azure.openai") {
    return map_openai_chat_options(facts, model, o,
                                   ChatDeployment{true, chat.provider.api_version});
  }
  if (name == "venice") return venice_options(facts, model, o);
  if (name == "ollama") return completion::ollama_answers(o);
  if (name == "cohere") return completion::cohere_answers(o, facts, model);
  if (name == "llamacpp") return completion::llamacpp_answers(o);
  if (name == "mistral") return mistral_options(facts, model, o);
  if (name == "minimax") return minimax_options(model, o);
  if (name == "copilot") return map_cache_key_option(o, "unverified for copilot");
  if (name == "deepseek") return deepseek_options(o);
  if (name == "together") return together_options(o);
  if (name == "moonshot") return map_moonshot_options(model, o);
  if (name == "openrouter") return openrouter_options(facts, model, o);
  if (name == "perplexity") return perplexity_options(model, o);
  if (name == "xiaomimimo") return map_mimo_options(o);
  if (name == "hyperbolic" || name == "doubleword" || name == "huggingface") {
    return map_cache_key_option(o, "unverified for this provider");
  }
  // Any name not matched above ends here. Set options are refused with a hint on how to send them,
  // rather than being dropped without notice; a cache key is still honoured.
  return map_cache_key_option(
      o, "no option mapping is known for this gateway; send it through `additional_params`");
}

}  // namespace gantry_core::providers::openai
