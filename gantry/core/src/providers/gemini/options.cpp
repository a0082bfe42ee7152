// The Gemini wire's option answers.
#include "gantry/core/providers/gemini/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "gantry/core/catalog/option_answers.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/providers/helpers.h"

namespace gantry_core::providers::gemini {

namespace {

using completion::Effort;
using completion::Mapping;
using completion::Reasoning;
using json::Value;

// Lowercasing comes before the prefix test, so "Models/Gemini-2.5-Pro" also loses its prefix and
// becomes "gemini-2.5-pro". Only ASCII letters change.
std::string normalized_id(std::string_view model) {
  std::string id(model);
  for (char& c : id) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  if (id.size() > 6 && id.starts_with("models/")) id.erase(0, 7);
  return id;
}

// The id the catalog is asked a second time: without a "-NNN" version, else cut at the first
// "-preview", else at the first "-exp".
std::optional<std::string> shortened_id(const std::string& id) {
  // A distance of 4 from the last dash to the end means the dash plus exactly three characters,
  // which must all be digits: "gemini-2.0-flash-001" becomes "gemini-2.0-flash", while a tail of
  // "-20" is left alone. Only one cut is made per call, so a preview marker before the version
  // stays.
  if (auto dash = id.rfind('-'); dash != std::string::npos && id.size() - dash == 4 &&
                                 std::all_of(id.begin() + std::ptrdiff_t(dash) + 1, id.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
    return id.substr(0, dash);
  }
  for (std::string_view marker : {"-preview", "-exp"}) {
    // "gemini-2.5-flash-preview-05-20" becomes "gemini-2.5-flash"; everything after the marker
    // goes too.
    if (auto at = id.find(marker); at != std::string::npos) return id.substr(0, at);
  }
  return std::nullopt;
}

// Builds {"generationConfig": {"thinkingConfig": {key: value}}}, nested from the root of the
// request body.
Value thinking_fragment(std::string_view key, Value value) {
  Value config = Value::object();
  config[std::string(key)] = std::move(value);
  return Value{{"generationConfig", Value{{"thinkingConfig", std::move(config)}}}};
}

Value generation_fragment(std::string_view key, Value value) {
  Value config = Value::object();
  config[std::string(key)] = std::move(value);
  return Value{{"generationConfig", std::move(config)}};
}

constexpr std::string_view cannot_disable = "this model cannot turn thinking off";
constexpr std::string_view no_thinking = "the model does not think";

Mapping reasoning_answer(const GeminiThinking& thinking, const Reasoning& setting) {
  // These two efforts are refused before the model is looked at, so even a model that does not
  // think gets this message.
  if (setting.kind() == Reasoning::Kind::effort &&
      (setting.effort() == Effort::xhigh || setting.effort() == Effort::max)) {
    return Mapping::refuse("Gemini's thinking levels stop at `high`");
  }
  const std::string level(completion::name(setting.effort()));
  // The visit picks the model's description at compile time and the switch picks the requested
  // setting at run time, so each pair has its own answer.
  return std::visit(
      [&](const auto& facts) -> Mapping {
        using F = std::decay_t<decltype(facts)>;
        switch (setting.kind()) {
          case Reasoning::Kind::off:
            if constexpr (std::is_same_v<F, GeminiThinking::Levels>) {
              // Turning thinking off is sent as level "minimal" here and as budget 0 for budget
              // models. If can_disable is false, or nothing is known of the model, control drops
              // to the refusal below the chain.
              if (facts.can_disable)
                return Mapping::send(thinking_fragment("thinkingLevel", "minimal"));
            } else if constexpr (std::is_same_v<F, GeminiThinking::Budget>) {
              if (facts.can_disable) return Mapping::send(thinking_fragment("thinkingBudget", 0));
            } else if constexpr (std::is_same_v<F, GeminiThinking::NoThinking>) {
              // Off is already true for a model that does not think, so the request counts as
              // honoured instead of refused.
              return Mapping::honoured(std::string(no_thinking));
            }
            return Mapping::refuse(std::string(cannot_disable));
          case Reasoning::Kind::effort:
            if constexpr (std::is_same_v<F, GeminiThinking::Levels>) {
              // With levels low and high, asking for medium is refused and not rounded to a
              // neighbour.
              if (std::ranges::find(facts.levels, setting.effort()) != facts.levels.end()) {
                return Mapping::send(thinking_fragment("thinkingLevel", level));
              }
              return Mapping::refuse(fmt::format("this model has no `{}` thinking level", level));
            } else if constexpr (std::is_same_v<F, GeminiThinking::Budget>) {
              return Mapping::refuse(
                  "Gemini 2.5 takes a thinking budget, and gantry has no effort-to-budget table");
            } else if constexpr (std::is_same_v<F, GeminiThinking::NoThinking>) {
              return Mapping::refuse(std::string(no_thinking));
            } else {
              // Nothing is known to check the level against, so it is sent as given; budgets for
              // unknown models are treated the same way.
              return Mapping::send(thinking_fragment("thinkingLevel", level));
            }
          case Reasoning::Kind::budget:
            if constexpr (std::is_same_v<F, GeminiThinking::Levels>) {
              return Mapping::refuse("this model takes a thinking level, not a budget");
            } else if constexpr (std::is_same_v<F, GeminiThinking::Budget>) {
              // Both ends are included. With a range of 512 to 24576, 512 is sent and 511 refused.
              // An explicit budget of 0 is refused there too, even if the model can be disabled:
              // zero is then reached through the off setting.
              if (facts.min <= setting.tokens() && setting.tokens() <= facts.max) {
                return Mapping::send(thinking_fragment("thinkingBudget", setting.tokens()));
              }
              return Mapping::refuse(fmt::format("this model takes a thinking budget from {} to {}",
                                                 facts.min, facts.max));
            } else if constexpr (std::is_same_v<F, GeminiThinking::NoThinking>) {
              return Mapping::refuse(std::string(no_thinking));
            } else {
              return Mapping::send(thinking_fragment("thinkingBudget", setting.tokens()));
            }
        }
        // Each case above returns, so this is reached only by a kind outside the three
        // enumerators.
        return Mapping::refuse(std::string(cannot_disable));
      },
      thinking.value);
}

}  // namespace

// Matches by prefix, so the id must already be lowercase and without "models/", as gemini_thinking
// passes it.
GeminiThinking guess_gemini_thinking(std::string_view id) {
  using L = GeminiThinking::Levels;
  const std::vector<Effort> all = {Effort::minimal, Effort::low, Effort::medium, Effort::high};
  const std::vector<Effort> three = {Effort::low, Effort::medium, Effort::high};
  auto starts = [&](std::initializer_list<std::string_view> prefixes) {
    return std::ranges::any_of(prefixes, [&](std::string_view p) { return id.starts_with(p); });
  };
  if (starts({"gemini-3.8-flash", "gemini-3.7-flash"})) return {L{three, false}};
  if (starts({"gemini-3.6-flash", "gemini-3.5-flash"})) return {L{all, false}};
  if (starts({"gemini-3.1-pro"})) return {L{three, false}};
  if (starts({"gemini-3.1-flash-lite", "gemini-3-flash-preview"})) return {L{all, false}};
  if (starts({"gemini-3-pro"})) return {L{{Effort::low, Effort::high}, false}};
  // Has to come before the plain flash test, whose prefix also matches the lite ids and would give
  // them a minimum of 0 instead of 512.
  if (starts({"gemini-2.5-flash-lite"})) return {GeminiThinking::Budget{512, 24576, true}};
  if (starts({"gemini-2.5-flash"})) return {GeminiThinking::Budget{0, 24576, true}};
  if (starts({"gemini-2.5-pro"})) return {GeminiThinking::Budget{128, 32768, false}};
  auto generation = openai::gemini_generation(id);
  if (!generation) return {GeminiThinking::Unknown{}};
  // Generation 2 is not below 2, so the 2.0 models are caught by name. Later ids that match no
  // prefix above stay unknown.
  if (*generation < 2 || id.starts_with("gemini-2.0")) return {GeminiThinking::NoThinking{}};
  return {GeminiThinking::Unknown{}};
}

// The catalog wins over the guess. It is asked with the full id, then with the shortened one; the
// guess always uses the full normalized id.
GeminiThinking gemini_thinking(const catalog::ModelFacts& facts, std::string_view model) {
  const std::string id = normalized_id(model);
  auto entry = catalog::catalog_entry(facts, catalog::gemini_provider_id, id);
  if (!entry) {
    if (auto shorter = shortened_id(id))
      entry = catalog::catalog_entry(facts, catalog::gemini_provider_id, *shorter);
  }
  if (!entry) return guess_gemini_thinking(id);
  const auto& reasoning = entry->reasoning.value;
  if (std::holds_alternative<catalog::ReasoningSpec::None>(reasoning))
    return {GeminiThinking::NoThinking{}};
  const auto* listed = std::get_if<catalog::ReasoningSpec::Listed>(&reasoning);
  if (!listed) return guess_gemini_thinking(id);
  // A budget counts only when no levels are listed; if both are present, the levels win. With
  // neither, the result is an empty level list, which refuses every effort.
  if (listed->levels.empty() && listed->budget) {
    return {GeminiThinking::Budget{listed->budget->min, listed->budget->max, listed->can_disable}};
  }
  return {GeminiThinking::Levels{listed->levels, listed->can_disable}};
}

completion::OptionAnswers map_gemini_options(const catalog::ModelFacts& facts,
                                             std::string_view model,
                                             const completion::CompletionOptions& options) {
  using completion::CacheRetention;
  using completion::ServiceTier;
  // Each slot number stands for one option and must match the order in which the result is filled
  // at the end.
  std::vector<Mapping> answers(9, Mapping::nothing());
  // The model lookup sits inside the lambda, so it costs nothing unless the lambda is run.
  answers[0] = Mapping::of(options.reasoning, [&](const Reasoning& setting) {
    return reasoning_answer(gemini_thinking(facts, model), setting);
  });
  answers[1] = Mapping::of(options.cache, [](CacheRetention cache) {
    switch (cache) {
      case CacheRetention::none:
        return Mapping::refuse("implicit caching cannot be turned off per request");
      case CacheRetention::short_term:
        return Mapping::honoured("Gemini caches prompts implicitly");
      case CacheRetention::long_term:
        break;
    }
    // Long-term retention arrives here through its break.
    return Mapping::refuse("explicit caching is a `cachedContents` resource, not a request field");
  });
  answers[2] = Mapping::of(options.service_tier, [](ServiceTier tier) {
    switch (tier) {
      case ServiceTier::automatic:
        return Mapping::honoured("the standard tier is the default");
      case ServiceTier::standard:
        return Mapping::send(Value{{"serviceTier", "standard"}});
      case ServiceTier::flex:
        return Mapping::send(Value{{"serviceTier", "flex"}});
      case ServiceTier::priority:
        break;
    }
    return Mapping::send(Value{{"serviceTier", "priority"}});
  });
  answers[3] = Mapping::of(options.verbosity, [](completion::Verbosity) {
    return Mapping::refuse("Gemini has no verbosity setting");
  });
  answers[4] = Mapping::of(options.parallel_tool_calls, [](bool parallel) {
    return parallel ? Mapping::honoured("parallel function calls are the default")
                    : Mapping::refuse("Gemini cannot turn parallel function calls off");
  });
  answers[5] = Mapping::of(options.top_p, [](double top_p) {
    // JSON has no NaN or infinity, so a non-finite value is sent as null.
    return Mapping::send(
        generation_fragment("topP", std::isfinite(top_p) ? Value(top_p) : Value(nullptr)));
  });
  answers[6] = Mapping::of(options.seed, [](std::uint64_t seed) {
    // 2147483647 is the largest signed 32-bit value; 2147483648 is refused, not truncated.
    if (seed > 2147483647u) return Mapping::refuse("Gemini's seed is a 32-bit integer");
    return Mapping::send(generation_fragment("seed", seed));
  });
  answers[7] = Mapping::of(options.stop, [](const std::vector<std::string>& stop) {
    // Five sequences pass and six are refused whole, with none dropped silently.
    if (stop.size() > 5) return Mapping::refuse("Gemini takes at most 5 stop sequences");
    return Mapping::send(generation_fragment("stopSequences", completion::json_array_from(stop)));
  });
  answers[8] = Mapping::of(options.cache_key, [](const std::string&) {
    return Mapping::honoured("the provider routes its prompt cache without a key");
  });
  // Braced initialization goes by position, so this order has to follow the member order of
  // OptionAnswers; all elements share one type, and a swap would still compile.
  return {answers[0], answers[1], answers[2], answers[3], answers[4],
          answers[5], answers[6], answers[7], answers[8]};
}

}  // namespace gantry_core::providers::gemini
