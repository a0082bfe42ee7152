/*
 * Decides which generation options can be sent to a provider and which are refused, with the
 * reason as text. The answer functions for llama.cpp, Ollama and Cohere start from a table of
 * empty answers and fill slots by OptionKind with a field to send, a note that the option is
 * honoured anyway, or a refusal. catalog_refusals judges options against a model's catalog entry,
 * while check_openai_body judges a finished OpenAI body and also carries its refusals out. Both
 * rely on the ReasoningSpec helpers, which tell whether a model reasons by default and can be
 * turned off.
 */
#include "gantry/core/catalog/option_answers.h"

#include <fmt/format.h>

#include <algorithm>

#include "gantry/core/completion/request.h"
#include "gantry/core/events.h"

namespace gantry_core::completion {

namespace {

using Spec = catalog::ReasoningSpec;

std::string_view retention_name(CacheRetention retention) {
  return cache_retention_names[std::size_t(retention)];
}

// Reasoning is on for a request: an effort or a budget on a model that reasons, off refused by
// a model that cannot turn it off, or the model's default when the request says nothing.
bool reasoning_on(const Spec& control, const std::optional<Reasoning>& setting) {
  if (!setting) return reasons_by_default(control);
  // An effort or a budget counts as on for Unknown entries too; only None rules it out.
  if (setting->kind() != Reasoning::Kind::off) {
    return !std::holds_alternative<Spec::None>(control.value);
  }
  // Off still counts as on when a Listed model cannot turn reasoning off, so its sampling limits
  // keep applying. For an Unknown entry off is taken at its word.
  const auto* listed = std::get_if<Spec::Listed>(&control.value);
  return listed && !listed->can_disable;
}

bool listed_can_disable(const Spec& control) {
  const auto* listed = std::get_if<Spec::Listed>(&control.value);
  return listed && listed->can_disable;
}

Mapping send(std::string_view key, json::Value value) {
  json::Value object = json::Value::object();
  object[std::string(key)] = std::move(value);
  return Mapping::send(std::move(object));
}

// The rows the three tables share: top_p, seed, stop and cache_key.
void shared_rows(OptionAnswers& answers, const CompletionOptions& o) {
  answers[std::size_t(OptionKind::top_p)] =
      Mapping::of(o.top_p, [](double v) { return send("top_p", v); });
  answers[std::size_t(OptionKind::seed)] =
      Mapping::of(o.seed, [](std::uint64_t v) { return send("seed", v); });
  answers[std::size_t(OptionKind::stop)] = Mapping::of(
      o.stop, [](const std::vector<std::string>& v) { return send("stop", json::Value(v)); });
  // The key's value is not used: the answer reports the option as honoured instead of refusing it
  // or sending a field.
  answers[std::size_t(OptionKind::cache_key)] = Mapping::of(o.cache_key, [](const std::string&) {
    return Mapping::honoured("the provider routes its prompt cache without a key");
  });
}

// Gives each slot an empty answer before a table fills in its own, so an option that a table
// leaves alone keeps this one.
OptionAnswers nothing_answers() {
  return {Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
          Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
          Mapping::nothing(), Mapping::nothing(), Mapping::nothing()};
}

// Serves wires with a flat reasoning_effort field: off becomes none, an effort becomes its name,
// and a budget is refused with the provider's own text.
Mapping effort_or_off(const Reasoning& r, std::string_view budget_refusal) {
  if (r.kind() == Reasoning::Kind::budget) return Mapping::refuse(std::string(budget_refusal));
  return send("reasoning_effort", r.kind() == Reasoning::Kind::off ? std::string("none")
                                                                   : std::string(name(r.effort())));
}

}  // namespace

json::Value json_array_from(const std::vector<std::string>& texts) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  json::Value array = json::Value::array();
  for (const std::string& text : texts)
    array.push_back(text);
  return array;
}

// An Unknown model reasons by default only when a default effort is recorded. A Listed one also
// does when it cannot be turned off, because it then has no other state.
bool reasons_by_default(const Spec& control) {
  if (const auto* unknown = std::get_if<Spec::Unknown>(&control.value)) {
    return unknown->default_effort.has_value();
  }
  if (const auto* listed = std::get_if<Spec::Listed>(&control.value)) {
    return listed->default_effort.has_value() || !listed->can_disable;
  }
  return false;
}

// Returns why the setting does not fit the model, or nullopt when there is no objection, which
// includes entries with Unknown controls. catalog_refusals and map_effort_none use the text as
// their refusal.
std::optional<std::string> reasoning_budget_note(const Spec& control, const Reasoning& setting) {
  if (std::holds_alternative<Spec::None>(control.value)) {
    if (setting.kind() == Reasoning::Kind::off) return std::nullopt;
    return "the model does not reason";
  }
  const auto* listed = std::get_if<Spec::Listed>(&control.value);
  if (!listed) return std::nullopt;
  switch (setting.kind()) {
    case Reasoning::Kind::off:
      if (listed->can_disable) return std::nullopt;
      return "reasoning cannot be turned off on this model";
    case Reasoning::Kind::effort:
      if (!listed->levels.empty()) {
        if (std::find(listed->levels.begin(), listed->levels.end(), setting.effort()) !=
            listed->levels.end()) {
          return std::nullopt;
        }
        return fmt::format("the model has no `{}` effort level", name(setting.effort()));
      }
      if (listed->budget) return "the model takes a reasoning budget, not an effort level";
      return "the model takes no effort level";
    case Reasoning::Kind::budget:
      if (listed->budget) {
        // Both ends belong to the range: with 1024 to 32000, a budget of 1024 passes and 1023 is
        // refused with both bounds in the text.
        if (setting.tokens() >= listed->budget->min && setting.tokens() <= listed->budget->max) {
          return std::nullopt;
        }
        return fmt::format("the model takes a reasoning budget from {} to {} tokens",
                           listed->budget->min, listed->budget->max);
      }
      if (!listed->levels.empty()) return "the model takes an effort level, not a reasoning budget";
      return "the model takes no reasoning budget";
  }
  return std::nullopt;
}

// Collects the conflicts instead of stopping at the first, in the order reasoning, cache,
// temperature, top_p. Temperature comes as a flag because it is not read from options here.
std::vector<CatalogRefusal> catalog_refusals(const catalog::ModelSpec& entry,
                                             const CompletionOptions& options,
                                             bool temperature_set) {
  std::vector<CatalogRefusal> out;
  if (options.reasoning) {
    if (auto note = reasoning_budget_note(entry.reasoning, *options.reasoning)) {
      out.push_back({OptionKind::reasoning, std::move(*note)});
    }
  }
  // An empty retention list is treated as the catalog stating nothing, so it leads to no refusal.
  const auto& honoured = entry.caching.retention;
  if (options.cache && !honoured.empty() &&
      std::find(honoured.begin(), honoured.end(), *options.cache) == honoured.end()) {
    out.push_back({OptionKind::cache, fmt::format("the model does not honour `{}` cache retention",
                                                  retention_name(*options.cache))});
  }
  // Without a sampling fact neither temperature nor top_p is judged. This return must stay ahead
  // of the lambda's calls, which dereference entry.sampling.
  if (!entry.sampling) return out;
  const bool on = reasoning_on(entry.reasoning, options.reasoning);
  auto sampling = [&](OptionKind kind, bool set) {
    if (!set) return;
    const std::string_view option = name(kind);
    if (*entry.sampling == catalog::Allowance::never) {
      out.push_back({kind, fmt::format("the model takes no `{}`", option)});
    } else if (*entry.sampling == catalog::Allowance::reasoning_off && on) {
      out.push_back({kind, listed_can_disable(entry.reasoning)
                               ? fmt::format("the model rejects `{0}` while it reasons; remove "
                                             "`{0}` or set `reasoning` to `Off`",
                                             option)
                               : fmt::format("the model rejects `{}` while it reasons", option)});
    }
  };
  sampling(OptionKind::temperature, temperature_set);
  sampling(OptionKind::top_p, options.top_p.has_value());
  return out;
}

// Works on the finished body rather than on the options, so a field counts however it got there.
// Refusals are gathered first; after that they are logged, returned as an error, or carried out by
// erasing the key.
std::expected<json::Value, CompletionError> check_openai_body(const OptionWire& wire,
                                                              const catalog::ModelFacts& facts,
                                                              const CompletionRequest& request,
                                                              json::Value body, OpenAiApi api) {
  std::vector<std::pair<std::string, std::string>> refusals;  // (key, reason)
  // A body that is no object, or whose model is missing or not a string, gives no entry, so
  // nothing is refused and the body goes back unchanged.
  const json::Value* model = body.is_object() && body.contains("model") ? &body["model"] : nullptr;
  std::shared_ptr<const catalog::ModelSpec> entry;
  if (model && model->is_string()) {
    entry = catalog::catalog_entry(facts, "openai", model->get<std::string>());
  }
  if (entry) {
    const bool chat = api == OpenAiApi::chat;
    const std::string label = chat ? "reasoning_effort" : "reasoning.effort";
    // Chat Completions holds the effort at the top level and the Responses API inside reasoning;
    // the pointer lets one lookup serve both.
    const json::Value::json_pointer effort_at(chat ? "/reasoning_effort" : "/reasoning/effort");
    // Starts from the model's default and lets the body override it: any string but none turns
    // reasoning on, while a missing or non-string effort keeps the default.
    bool on = reasons_by_default(entry->reasoning);
    if (body.contains(effort_at) && body[effort_at].is_string()) {
      on = body[effort_at].get<std::string>() != "none";
    }
    if (entry->sampling == catalog::Allowance::reasoning_off && on) {
      std::vector<std::string> keys = {"temperature", "top_p", "top_logprobs"};
      if (chat) keys.push_back("logprobs");
      for (const auto& key : keys) {
        // A null value counts as not set, so it is neither refused nor removed.
        if (!body.contains(key) || body[key].is_null()) continue;
        const std::string hint = listed_can_disable(entry->reasoning)
                                     ? fmt::format("remove `{}` or set `{}` to `none`", key, label)
                                     : fmt::format("remove `{}`", key);
        refusals.emplace_back(
            key, fmt::format("the model rejects `{}` while it reasons, which it does unless `{}` "
                             "is `none`; {}",
                             key, label, hint));
      }
    }
    if (chat && body.contains("tools") && body["tools"].is_array() && !body["tools"].empty()) {
      const auto tools = entry->compat.chat_tools;
      const bool none = std::holds_alternative<Spec::None>(entry->reasoning.value);
      const auto* listed = std::get_if<Spec::Listed>(&entry->reasoning.value);
      // Under reasoning_off, a Listed model that can turn reasoning off passes; the effort set in
      // this body is not consulted.
      if (tools == catalog::Allowance::never || (tools == catalog::Allowance::reasoning_off &&
                                                 (none || (listed && !listed->can_disable)))) {
        refusals.emplace_back("tools",
                              "the model cannot call tools through Chat Completions; use the "
                              "Responses API");
      }
    }
  }
  const std::string provider = wire.provider_id();
  const std::string model_id =
      request.model_override() ? *request.model_override() : wire.model_id();
  auto fields = [&](const std::string& key, const std::string& reason) {
    return std::vector<events::Field>{
        {"option", key}, {"provider", provider}, {"model", model_id}, {"reason", reason}};
  };
  // With all options at their defaults the refusals are only logged at debug level and the body is
  // returned as it is. This must come before the loop below, which can fail the request.
  if (options_equal(request.options, CompletionOptions{})) {
    for (const auto& [key, reason] : refusals) {
      events::emit({events::Level::debug, std::string(options_merge_target),
                    "catalog refusal not applied: the request sets no generation options",
                    fields(key, reason)});
    }
    return body;
  }
  for (auto& [key, reason] : refusals) {
    // A collected refusal neither fails the request nor logs a warning, though its key can still
    // be erased below. If it is not collected, the first one ends the call with an error unless
    // skip_unhonoured is set.
    const bool collected = collect_refusal(OptionRefusal{provider, model_id, reason, key});
    if (!collected && !request.options.skip_unhonoured.value_or(false)) {
      return std::unexpected(CompletionError(
          CompletionError::UnsupportedOption{OptionRefusal{provider, model_id, reason, key}}));
    }
    // Tools are never erased, and neither is a key whose value in additional_params equals the one
    // in the body. A temperature of 0.2 written there and found in the body stays; one that is
    // absent from additional_params is removed.
    bool sent_as_written = key == "tools";
    if (!sent_as_written && request.additional_params && request.additional_params->is_object()) {
      auto given = request.additional_params->find(key);
      sent_as_written = given != request.additional_params->end() && *given == body[key];
    }
    if (!sent_as_written) body.erase(key);
    if (collected) continue;
    events::emit(
        {events::Level::warn, std::string(options_merge_target),
         std::string(sent_as_written ? "catalog refusal ignored: sent as written"
                                     : "option skipped: the model's catalog entry refuses it"),
         fields(key, reason)});
  }
  return body;
}

// The first choice carries no setting and leaves reasoning to the model; for None and Unknown it
// is the only one. Levels take precedence, so the budget presets appear only for a model with a
// budget and no levels.
std::vector<ReasoningChoice> reasoning_choices(const Spec& control) {
  std::vector<ReasoningChoice> out{{"default", std::nullopt}};
  const auto* listed = std::get_if<Spec::Listed>(&control.value);
  if (!listed) return out;
  if (listed->can_disable) out.push_back({"off", Reasoning::off()});
  if (!listed->levels.empty()) {
    for (Effort level : listed->levels) {
      out.push_back({std::string(name(level)), Reasoning::with_effort(level)});
    }
    return out;
  }
  if (listed->budget) {
    const std::uint32_t lo = listed->budget->min;
    const std::uint32_t hi = listed->budget->max;
    // Clamps a preset into the model's range: with 4096 to 10000, low becomes 4096, medium stays
    // 8192 and high becomes 10000. In a narrow range several names can stand for the same amount.
    auto tokens = [&](std::uint32_t want) { return std::min(std::max(lo, want), hi); };
    out.push_back({"low", Reasoning::budget(tokens(2048))});
    out.push_back({"medium", Reasoning::budget(tokens(8192))});
    out.push_back({"high", Reasoning::budget(tokens(16384))});
  }
  return out;
}

// Matches the name exactly, case included. On a miss the error carries the wanted name and the
// names on offer, in their order.
std::expected<ReasoningChoice, UnknownChoice> find_reasoning_choice(
    const std::vector<ReasoningChoice>& choices, std::string_view wanted) {
  for (const auto& choice : choices) {
    if (choice.name == wanted) return choice;
  }
  UnknownChoice unknown{std::string(wanted), {}};
  for (const auto& choice : choices)
    unknown.offered.push_back(choice.name);
  return std::unexpected(std::move(unknown));
}

// Builds the nested form, an effort inside a reasoning object, which is where check_openai_body
// looks for it under the Responses API.
Mapping object_with_reasoning(std::string_view effort) {
  json::Value inner = json::Value::object();
  inner["effort"] = std::string(effort);
  return send("reasoning", std::move(inner));
}

// For providers that cache on their own: short_term is what happens anyway and is honoured, while
// none and long_term are refused. The caller passes in unset as the answer for a request that says
// nothing about caching.
Mapping map_cache_option(const std::optional<CacheRetention>& cache, Mapping unset) {
  if (!cache) return unset;
  switch (*cache) {
    case CacheRetention::none:
      return Mapping::refuse("automatic caching cannot be turned off per request");
    case CacheRetention::short_term:
      return Mapping::honoured("the provider caches prompts automatically");
    case CacheRetention::long_term:
      return Mapping::refuse("the provider has no longer retention");
  }
  return unset;
}

// A budget is refused before the catalog is asked, so it gets the provider's text whatever the
// entry says. The entry's objection comes next; for a model the catalog does not list, the effort
// or off is sent unchecked.
Mapping map_effort_none(const catalog::ModelFacts& facts, std::string_view provider_id,
                        std::string_view model_id, const std::optional<Reasoning>& reasoning,
                        std::string_view budget_text) {
  if (!reasoning) return Mapping::nothing();
  if (reasoning->kind() == Reasoning::Kind::budget)
    return Mapping::refuse(std::string(budget_text));
  if (auto entry = catalog::catalog_entry(facts, provider_id, model_id)) {
    if (auto note = reasoning_budget_note(entry->reasoning, *reasoning)) {
      return Mapping::refuse(std::move(*note));
    }
  }
  return effort_or_off(*reasoning, budget_text);
}

OptionAnswers llamacpp_answers(const CompletionOptions& o) {
  OptionAnswers answers = nothing_answers();
  answers[std::size_t(OptionKind::reasoning)] = Mapping::of(o.reasoning, [](const Reasoning& r) {
    return effort_or_off(r, "llama.cpp sets a reasoning budget per server, not per request");
  });
  // Turning the cache off has a real field here, cache_prompt set to false. long_term breaks out
  // of the switch to reach the refusal after it.
  answers[std::size_t(OptionKind::cache)] = Mapping::of(o.cache, [](CacheRetention c) {
    switch (c) {
      case CacheRetention::none:
        return send("cache_prompt", false);
      case CacheRetention::short_term:
        return Mapping::honoured("llama-server reuses the prompt cache");
      case CacheRetention::long_term:
        break;
    }
    return Mapping::refuse("llama.cpp has no cache retention");
  });
  answers[std::size_t(OptionKind::service_tier)] = Mapping::of(o.service_tier, [](ServiceTier) {
    return Mapping::refuse("llama.cpp has no service tiers");
  });
  answers[std::size_t(OptionKind::verbosity)] = Mapping::of(
      o.verbosity, [](Verbosity) { return Mapping::refuse("llama.cpp has no verbosity setting"); });
  answers[std::size_t(OptionKind::parallel_tool_calls)] =
      Mapping::of(o.parallel_tool_calls, [](bool v) { return send("parallel_tool_calls", v); });
  shared_rows(answers, o);
  return answers;
}

OptionAnswers ollama_answers(const CompletionOptions& o) {
  constexpr std::string_view unsupported = "Ollama's OpenAI-compatible API does not support it";
  auto refuse = [&](auto) { return Mapping::refuse(std::string(unsupported)); };
  OptionAnswers answers = nothing_answers();
  answers[std::size_t(OptionKind::reasoning)] = Mapping::of(o.reasoning, [](const Reasoning& r) {
    return effort_or_off(r, "Ollama takes an effort level, not a budget");
  });
  // Both none and long_term are refused; short_term is the one retention that is met.
  answers[std::size_t(OptionKind::cache)] = Mapping::of(o.cache, [&](CacheRetention c) {
    if (c == CacheRetention::short_term)
      return Mapping::honoured("Ollama reuses the loaded prompt");
    return Mapping::refuse(std::string(unsupported));
  });
  answers[std::size_t(OptionKind::service_tier)] = Mapping::of(o.service_tier, refuse);
  answers[std::size_t(OptionKind::verbosity)] = Mapping::of(o.verbosity, refuse);
  answers[std::size_t(OptionKind::parallel_tool_calls)] =
      Mapping::of(o.parallel_tool_calls, refuse);
  shared_rows(answers, o);
  return answers;
}

// For reasoning, only none and high can be sent. Off goes out without a catalog lookup, budgets
// and efforts other than high are refused, and high is checked against the model's entry first.
OptionAnswers cohere_answers(const CompletionOptions& o, const catalog::ModelFacts& facts,
                             std::string_view model_id) {
  constexpr std::string_view unsupported = "Cohere's Compatibility API does not support it";
  auto refuse = [&](auto) { return Mapping::refuse(std::string(unsupported)); };
  OptionAnswers answers = nothing_answers();
  answers[std::size_t(OptionKind::reasoning)] = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    switch (r.kind()) {
      case Reasoning::Kind::off:
        return send("reasoning_effort", "none");
      case Reasoning::Kind::budget:
        return Mapping::refuse("the Compatibility API takes no thinking budget");
      case Reasoning::Kind::effort:
        break;
    }
    if (r.effort() != Effort::high) {
      return Mapping::refuse("the Compatibility API takes only `none` and `high`");
    }
    auto entry = catalog::catalog_entry(facts, "cohere", model_id);
    // Only a None entry stops high; a missing entry, or one with Listed or Unknown controls, lets
    // it through.
    if (entry && std::holds_alternative<Spec::None>(entry->reasoning.value)) {
      return Mapping::refuse("the model does not think");
    }
    return send("reasoning_effort", "high");
  });
  answers[std::size_t(OptionKind::cache)] = Mapping::of(o.cache, [](CacheRetention) {
    return Mapping::refuse("the Compatibility API has no cache control");
  });
  answers[std::size_t(OptionKind::service_tier)] = Mapping::of(o.service_tier, refuse);
  answers[std::size_t(OptionKind::verbosity)] = Mapping::of(o.verbosity, refuse);
  answers[std::size_t(OptionKind::parallel_tool_calls)] =
      Mapping::of(o.parallel_tool_calls, refuse);
  shared_rows(answers, o);
  return answers;
}

}  // namespace gantry_core::completion
