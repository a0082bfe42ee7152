/*
 * Decides for each completion option what a Messages request does with it: send body fields,
 * honour it without fields, or refuse it with a reason. map_messages_options is the entry point
 * and picks an answer table by the dialect name of the wire. The tables start with empty answers
 * and fill them by option kind. Some answers depend on others' inputs: a thinking budget is
 * checked against the output limit, top_p against reasoning and temperature, and parallel calls
 * against the tool choice. Nothing is sent here; the functions only build and return answers.
 */
#include "gantry/core/providers/anthropic/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gantry/core/catalog/option_answers.h"
#include "gantry/core/providers/helpers.h"

namespace gantry_core::providers::anthropic {

namespace {

using completion::CacheRetention;
using completion::CompletionOptions;
using completion::Effort;
using completion::Mapping;
using completion::OptionAnswers;
using completion::OptionKind;
using completion::Reasoning;
using completion::ServiceTier;
using completion::ToolChoice;
using Spec = catalog::ReasoningSpec;
using json::Value;

constexpr std::string_view unverified_messages = "unverified for this Messages-format provider";
constexpr std::string_view no_key_note = "the provider routes its prompt cache without a key";

// Assigning by key makes sure the result is an object with one member, whatever the value holds.
Value object_of(std::string_view key, Value value) {
  Value object = Value::object();
  object[std::string(key)] = std::move(value);
  return object;
}

// Wraps a value as a body fragment under one top-level key, so 0.5 for "top_p" becomes {"top_p":
// 0.5}.
Mapping send(std::string_view key, Value value) {
  return Mapping::send(object_of(key, std::move(value)));
}

// A value that is not finite goes out as null.
Value number_or_null(double value) {
  // JSON has no way to write NaN or infinity.
  return std::isfinite(value) ? Value(value) : Value(nullptr);
}

Mapping thinking_type(std::string_view type) {
  return send("thinking", object_of("type", Value(std::string(type))));
}

// Sends the level without a thinking field, for models whose facts do not ask for adaptive
// thinking and for the compatible providers below.
Mapping effort_only(Effort level) {
  return send("output_config", object_of("effort", Value(std::string(name(level)))));
}

// Sends two top-level fields in one answer, turning adaptive thinking on as well as naming the
// level.
Mapping adaptive(Effort level) {
  Value body = Value::object();
  body["thinking"] = object_of("type", Value("adaptive"));
  body["output_config"] = object_of("effort", Value(std::string(name(level))));
  return Mapping::send(std::move(body));
}

Mapping budget_thinking(std::uint32_t tokens) {
  Value thinking = Value::object();
  thinking["type"] = "enabled";
  thinking["budget_tokens"] = tokens;
  return send("thinking", std::move(thinking));
}

OptionAnswers nothing_answers() {
  // One entry stands for each option kind. A new kind needs another entry here, and tables that
  // leave a slot alone answer it with nothing.
  return {Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
          Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
          Mapping::nothing(), Mapping::nothing(), Mapping::nothing()};
}

Mapping& at(OptionAnswers& answers, OptionKind kind) {
  // The enum value is used directly as the index, so it has to stay below the number of answers.
  return answers[std::size_t(kind)];
}

// Whether the model reasons for this request, from its catalog facts and the setting.
bool model_reasons(const Spec& control, const std::optional<Reasoning>& setting) {
  // Without a setting the model's default decides. A setting other than off counts as reasoning
  // unless the catalog says that the model has none. With off, a model still reasons when it is
  // listed as unable to stop; an unknown control counts as stopped.
  if (!setting) return completion::reasons_by_default(control);
  if (setting->kind() != Reasoning::Kind::off)
    return !std::holds_alternative<Spec::None>(control.value);
  const auto* listed = std::get_if<Spec::Listed>(&control.value);
  return listed && !listed->can_disable;
}

bool can_disable(const Spec& control) {
  const auto* listed = std::get_if<Spec::Listed>(&control.value);
  // Unknown controls give false here, so a caller that wants to let them through has to test for
  // them itself.
  return listed && listed->can_disable;
}

Mapping anthropic_reasoning(const catalog::ModelSpec* facts, const Reasoning& setting,
                            std::optional<std::uint64_t> max_tokens) {
  // Shared by the paths with and without catalog facts. The model's own rule comes first, then the
  // lower bound, then the output limit.
  auto budget = [&]() -> Mapping {
    if (facts) {
      const auto* listed = std::get_if<Spec::Listed>(&facts->reasoning.value);
      // A listed model without budget support is refused, but an unknown control passes on to the
      // numeric checks.
      if (listed && !listed->budget) {
        return Mapping::refuse("this model takes an effort level, not a thinking budget");
      }
    }
    if (setting.tokens() < 1024)
      return Mapping::refuse("a thinking budget must be at least 1024 tokens");
    // An equal value is refused too: with a limit of 4096, a budget of 4096 fails and 4095 passes.
    // When no limit is known, this check is skipped.
    if (max_tokens && *max_tokens <= setting.tokens()) {
      return Mapping::refuse("a thinking budget must be below `max_tokens`");
    }
    return budget_thinking(setting.tokens());
  };
  // For a model outside the catalog the setting alone decides, and nothing but `minimal` and a
  // budget out of range is refused. The cases here all return, so the code below can rely on
  // having facts.
  if (!facts) {
    switch (setting.kind()) {
      case Reasoning::Kind::off:
        return thinking_type("disabled");
      case Reasoning::Kind::effort:
        if (setting.effort() == Effort::minimal) {
          return Mapping::refuse("Claude has no `minimal` effort level");
        }
        return adaptive(setting.effort());
      case Reasoning::Kind::budget:
        return budget();
    }
  }
  const Spec& control = facts->reasoning;
  if (std::holds_alternative<Spec::None>(control.value)) {
    // For a model that does not reason, a note from the helper becomes the refusal; without one
    // the setting counts as honoured and no field is sent.
    auto note = completion::reasoning_budget_note(control, setting);
    if (!note) return Mapping::honoured("the model does not reason");
    return Mapping::refuse(std::move(*note));
  }
  switch (setting.kind()) {
    case Reasoning::Kind::off:
      // An unknown control is given the benefit of the doubt and the switch is sent. A listed
      // model must state that it can be disabled.
      if (std::holds_alternative<Spec::Unknown>(control.value) || can_disable(control)) {
        // The catalog may name another word for thinking turned off; "disabled" is used when it
        // does not.
        return thinking_type(facts->compat.thinking_off.value_or("disabled"));
      }
      return Mapping::refuse("thinking cannot be disabled on this model");
    case Reasoning::Kind::effort: {
      if (setting.effort() == Effort::minimal) {
        return Mapping::refuse("Claude has no `minimal` effort level");
      }
      if (const auto* listed = std::get_if<Spec::Listed>(&control.value)) {
        // An empty list of levels is tested first, so that the caller is pointed to a budget
        // instead of being told that one level is missing.
        if (listed->levels.empty()) {
          return Mapping::refuse("this model takes a thinking budget, not an effort level");
        }
        if (std::find(listed->levels.begin(), listed->levels.end(), setting.effort()) ==
            listed->levels.end()) {
          return Mapping::refuse(
              fmt::format("this model has no `{}` effort level", name(setting.effort())));
        }
      }
      // An unknown control reaches this line without a check of its levels. The compatibility flag
      // then chooses between the two body shapes.
      if (facts->compat.adaptive_thinking) return adaptive(setting.effort());
      return effort_only(setting.effort());
    }
    case Reasoning::Kind::budget:
      return budget();
  }
  return Mapping::nothing();
}

Mapping anthropic_top_p(const catalog::ModelSpec* facts, const std::optional<Reasoning>& setting,
                        bool temperature_set, double value) {
  // The reasoning rule is tested first because its refusal can tell the caller how to make `top_p`
  // work. The advice to turn reasoning off is given just where the model allows that.
  if (facts && facts->sampling == catalog::Allowance::reasoning_off &&
      model_reasons(facts->reasoning, setting)) {
    if (can_disable(facts->reasoning)) {
      return Mapping::refuse(
          "the model rejects `top_p` while it reasons; remove `top_p` or set `reasoning` to `Off`");
    }
    return Mapping::refuse("the model rejects `top_p` while it reasons");
  }
  if (facts && facts->sampling == catalog::Allowance::never) {
    return Mapping::refuse("the model takes no `top_p`");
  }
  // This holds for models without catalog facts as well. Setting both options fails even when
  // their values would change nothing.
  if (temperature_set)
    return Mapping::refuse("this model takes `temperature` or `top_p`, not both");
  return send("top_p", number_or_null(value));
}

// Every table but Anthropic's and the unlisted one answers a set cache key the same way.
void cache_key_row(OptionAnswers& answers, const CompletionOptions& options) {
  // The key is accepted but not sent, since the note says that the provider needs none. The value
  // itself is not looked at.
  at(answers, OptionKind::cache_key) = Mapping::of(options.cache_key, [](const std::string&) {
    return Mapping::honoured(std::string(no_key_note));
  });
}

OptionAnswers ollama_messages_answers(const CompletionOptions& o) {
  constexpr std::string_view unsupported = "Ollama's Anthropic-compatible API does not support it";
  OptionAnswers answers = nothing_answers();
  at(answers, OptionKind::reasoning) = Mapping::of(o.reasoning, [](const Reasoning& r) {
    // Off and the three named levels give a body field. Other levels are refused on the spot, and
    // a budget leaves the switch for the refusal after it.
    switch (r.kind()) {
      case Reasoning::Kind::off:
        return thinking_type("disabled");
      case Reasoning::Kind::effort:
        if (r.effort() == Effort::low || r.effort() == Effort::medium ||
            r.effort() == Effort::high) {
          return effort_only(r.effort());
        }
        return Mapping::refuse("Ollama takes only low, medium or high effort");
      case Reasoning::Kind::budget:
        break;
    }
    return Mapping::refuse("Ollama takes an effort level, not a budget");
  });
  at(answers, OptionKind::cache) = Mapping::of(o.cache, [&](CacheRetention c) {
    // Only the short term matches what the provider does by itself. The other retentions are
    // refused, including the request for no caching.
    if (c == CacheRetention::short_term)
      return Mapping::honoured("Ollama reuses the loaded prompt");
    return Mapping::refuse(std::string(unsupported));
  });
  // One generic lambda serves options of different types, because it ignores the value it is
  // given.
  auto refuse = [&](const auto&) { return Mapping::refuse(std::string(unsupported)); };
  at(answers, OptionKind::service_tier) = Mapping::of(o.service_tier, refuse);
  at(answers, OptionKind::verbosity) = Mapping::of(o.verbosity, refuse);
  at(answers, OptionKind::parallel_tool_calls) = Mapping::of(o.parallel_tool_calls, refuse);
  at(answers, OptionKind::seed) = Mapping::of(o.seed, refuse);
  // The range is not checked here; a value that is not finite goes out as null.
  at(answers, OptionKind::top_p) =
      Mapping::of(o.top_p, [](double v) { return send("top_p", number_or_null(v)); });
  at(answers, OptionKind::stop) = stop_sequences_answer(o.stop);
  cache_key_row(answers, o);
  return answers;
}

OptionAnswers minimax_answers(const CompletionOptions& o, std::string_view model_id) {
  // The class settles what reasoning takes: class 0 accepts effort levels, class 1 can turn
  // thinking off, and class 2 does neither.
  const int model_class = minimax_model_class(model_id);
  OptionAnswers answers = nothing_answers();
  at(answers, OptionKind::reasoning) = Mapping::of(o.reasoning, [&](const Reasoning& r) {
    switch (r.kind()) {
      case Reasoning::Kind::off:
        if (model_class == 1) return thinking_type("disabled");
        return Mapping::refuse("thinking cannot be disabled on this model");
      case Reasoning::Kind::effort:
        // `minimal` is refused before the class is looked at, so that message comes up for each
        // model.
        if (r.effort() == Effort::minimal) {
          return Mapping::refuse("MiniMax has no `minimal` effort level");
        }
        if (model_class == 0) return effort_only(r.effort());
        return Mapping::refuse("this model takes no effort level");
      case Reasoning::Kind::budget:
        break;
    }
    return Mapping::refuse("unverified for minimax");
  });
  at(answers, OptionKind::cache) = Mapping::of(o.cache, [](CacheRetention c) {
    switch (c) {
      // Asking for no caching is honoured with a note and without a marker. The short term is
      // answered with a placement instead of a body field, and the long term falls out to the
      // refusal.
      case CacheRetention::none:
        return Mapping::honoured("passive caching cannot be turned off; no marker is sent");
      case CacheRetention::short_term:
        return Mapping::place();
      case CacheRetention::long_term:
        break;
    }
    return Mapping::refuse("MiniMax caches for five minutes only");
  });
  at(answers, OptionKind::service_tier) = Mapping::of(o.service_tier, [](ServiceTier tier) {
    // The two accepted tiers are sent under their own names. This differs from the Anthropic
    // table, where standard becomes "standard_only".
    if (tier == ServiceTier::standard) return send("service_tier", Value("standard"));
    if (tier == ServiceTier::priority) return send("service_tier", Value("priority"));
    return Mapping::refuse("MiniMax takes only the standard and priority tiers");
  });
  at(answers, OptionKind::verbosity) = Mapping::of(
      o.verbosity, [](auto) { return Mapping::refuse("MiniMax has no verbosity setting"); });
  at(answers, OptionKind::parallel_tool_calls) = Mapping::of(o.parallel_tool_calls, [](bool on) {
    if (on) return Mapping::honoured("parallel tool use is the default");
    return Mapping::refuse("unverified for minimax");
  });
  at(answers, OptionKind::top_p) =
      Mapping::of(o.top_p, [](double v) { return send("top_p", number_or_null(v)); });
  at(answers, OptionKind::seed) =
      Mapping::of(o.seed, [](auto) { return Mapping::refuse("MiniMax has no seed parameter"); });
  at(answers, OptionKind::stop) = Mapping::of(o.stop, [](const auto&) {
    // Stop sequences are refused rather than sent, as a caller would otherwise expect output to
    // end at a text that has no effect.
    return Mapping::refuse("MiniMax documents `stop_sequences` as ignored");
  });
  cache_key_row(answers, o);
  return answers;
}

// Z.AI and Moonshot.
OptionAnswers implicit_cache_upstream_answers(const CompletionOptions& o) {
  OptionAnswers answers = nothing_answers();
  // The same refusal serves the options whose behaviour here is unverified. Caching, parallel tool
  // calls and the cache key get answers of their own.
  auto refuse = [](const auto&) { return Mapping::refuse(std::string(unverified_messages)); };
  at(answers, OptionKind::reasoning) = Mapping::of(o.reasoning, refuse);
  at(answers, OptionKind::cache) = implicit_cache_answer(o.cache, Mapping::nothing());
  at(answers, OptionKind::service_tier) = Mapping::of(o.service_tier, refuse);
  at(answers, OptionKind::verbosity) = Mapping::of(o.verbosity, refuse);
  at(answers, OptionKind::parallel_tool_calls) = Mapping::of(o.parallel_tool_calls, [](bool on) {
    // Leaving parallel calls on needs no field, so it can be honoured; turning them off would need
    // one that is unverified here.
    if (on) return Mapping::honoured("parallel tool use is the default");
    return Mapping::refuse(std::string(unverified_messages));
  });
  at(answers, OptionKind::top_p) = Mapping::of(o.top_p, refuse);
  at(answers, OptionKind::seed) = Mapping::of(o.seed, refuse);
  at(answers, OptionKind::stop) = Mapping::of(o.stop, refuse);
  cache_key_row(answers, o);
  return answers;
}

OptionAnswers mimo_answers(const CompletionOptions& o, const std::optional<ToolChoice>& choice,
                           bool tools) {
  OptionAnswers answers = nothing_answers();
  at(answers, OptionKind::reasoning) = Mapping::of(o.reasoning, [](const Reasoning& r) {
    // Off is the one reasoning setting with a body field here. Effort levels and budgets are
    // refused because the provider takes no degree.
    if (r.kind() == Reasoning::Kind::off) return thinking_type("disabled");
    return Mapping::refuse("MiMo takes only thinking enabled or disabled");
  });
  at(answers, OptionKind::cache) = implicit_cache_answer(o.cache, Mapping::nothing());
  auto refuse = [](const auto&) { return Mapping::refuse("unverified for xiaomimimo"); };
  at(answers, OptionKind::service_tier) = Mapping::of(o.service_tier, refuse);
  at(answers, OptionKind::verbosity) = Mapping::of(o.verbosity, refuse);
  at(answers, OptionKind::seed) = Mapping::of(o.seed, refuse);
  // The answer depends on the request as well as the option, which is why this table also receives
  // the tool choice and whether tools are declared.
  at(answers, OptionKind::parallel_tool_calls) = Mapping::of(
      o.parallel_tool_calls, [&](bool on) { return parallel_tool_use_answer(choice, tools, on); });
  at(answers, OptionKind::top_p) = Mapping::of(o.top_p, [](double v) {
    // A NaN fails both comparisons and is refused.
    if (v >= 0.01 && v <= 1.0) return send("top_p", Value(v));
    return Mapping::refuse("MiMo takes `top_p` from 0.01 to 1.0");
  });
  at(answers, OptionKind::stop) = stop_sequences_answer(o.stop);
  cache_key_row(answers, o);
  return answers;
}

}  // namespace

Mapping implicit_cache_answer(const std::optional<CacheRetention>& cache, Mapping unset) {
  // The caller decides what an unset option means; the tables in this code pass an answer of
  // nothing.
  if (!cache) return unset;
  switch (*cache) {
    case CacheRetention::none:
      return Mapping::honoured("caching is implicit and cannot be turned off; no marker is sent");
    case CacheRetention::short_term:
      return Mapping::honoured("caching is implicit");
    case CacheRetention::long_term:
      break;
  }
  return Mapping::refuse("the provider has no retention control");
}

Mapping parallel_tool_use_answer(const std::optional<ToolChoice>& choice, bool declares_tools,
                                 bool parallel) {
  // Parallel use needs no field, so this case ends before the tools are looked at. With it turned
  // off, a request that declares no tools or forbids calls already meets the wish and sends
  // nothing either.
  if (parallel) return Mapping::honoured("parallel tool use is the default");
  if (!declares_tools) {
    return Mapping::honoured("the request declares no tools to call in parallel");
  }
  if (choice && choice->mode == ToolChoice::Mode::none) {
    return Mapping::honoured("the request calls no tools");
  }
  Value tool_choice = Value::object();
  // The type is written just for an absent or automatic choice. For the remaining modes the answer
  // holds the flag alone, {"disable_parallel_tool_use": true}, and does not name the mode.
  if (!choice || choice->mode == ToolChoice::Mode::automatic) tool_choice["type"] = "auto";
  tool_choice["disable_parallel_tool_use"] = true;
  return send("tool_choice", std::move(tool_choice));
}

Mapping stop_sequences_answer(const std::vector<std::string>& stop) {
  // An empty list counts as unset, so no empty array is sent.
  if (stop.empty()) return Mapping::nothing();
  return send("stop_sequences", completion::json_array_from(stop));
}

int minimax_model_class(std::string_view model_id) {
  // Folds the model kinds into the numbers that minimax_answers tests. A kind that is not
  // recognized gets 2, the class with the fewest reasoning settings.
  switch (openai::minimax_model_kind(model_id)) {
    case openai::MiniMaxKind::m3_1:
      return 0;
    case openai::MiniMaxKind::m3:
      return 1;
    case openai::MiniMaxKind::other:
      break;
  }
  return 2;
}

OptionAnswers map_anthropic_options(const Messages& wire, std::string_view model_id,
                                    bool temperature_set, const std::optional<ToolChoice>& choice,
                                    bool tools, std::optional<std::uint64_t> max_tokens,
                                    const CompletionOptions& o) {
  // The pointer below borrows from this entry, which must live until the answers are built. It is
  // null for a model without an entry, and the helpers accept that.
  const auto entry = catalog::catalog_entry(wire.facts, "anthropic", model_id);
  const catalog::ModelSpec* facts = entry.get();
  OptionAnswers answers = nothing_answers();
  at(answers, OptionKind::reasoning) = Mapping::of(
      o.reasoning, [&](const Reasoning& r) { return anthropic_reasoning(facts, r, max_tokens); });
  // Either setting makes the wire add cache markers on its own. A request for no caching would
  // then not be kept, so it is refused below instead of being honoured.
  const bool places_markers = wire.prompt_caching || wire.static_prefix_cache_ttl.has_value();
  at(answers, OptionKind::cache) = Mapping::of(o.cache, [&](CacheRetention c) {
    switch (c) {
      case CacheRetention::short_term:
        // The short term sends no lifetime, while the long term adds "1h" to the same marker.
        return send("cache_control", object_of("type", Value("ephemeral")));
      case CacheRetention::long_term: {
        Value marker = Value::object();
        marker["type"] = "ephemeral";
        marker["ttl"] = "1h";
        return send("cache_control", std::move(marker));
      }
      case CacheRetention::none:
        break;
    }
    if (places_markers) {
      return Mapping::refuse(
          "the wire places cache markers (`with_prompt_caching` or "
          "`with_static_prefix_cache_ttl`)");
    }
    return Mapping::honoured("no cache marker is sent");
  });
  at(answers, OptionKind::service_tier) = Mapping::of(o.service_tier, [](ServiceTier tier) {
    // Automatic and standard have wire values; flex and priority are refused, each with its own
    // reason.
    switch (tier) {
      case ServiceTier::automatic:
        return send("service_tier", Value("auto"));
      case ServiceTier::standard:
        return send("service_tier", Value("standard_only"));
      case ServiceTier::flex:
        return Mapping::refuse("Anthropic has no flex tier");
      case ServiceTier::priority:
        break;
    }
    return Mapping::refuse(
        "Anthropic has no priority-only tier; `auto` uses Priority capacity under a commitment");
  });
  at(answers, OptionKind::verbosity) = Mapping::of(
      o.verbosity, [](auto) { return Mapping::refuse("Anthropic has no verbosity setting"); });
  at(answers, OptionKind::parallel_tool_calls) = Mapping::of(
      o.parallel_tool_calls, [&](bool on) { return parallel_tool_use_answer(choice, tools, on); });
  // The reasoning option is passed along because whether `top_p` is allowed can depend on whether
  // the model reasons for this request.
  at(answers, OptionKind::top_p) = Mapping::of(
      o.top_p, [&](double v) { return anthropic_top_p(facts, o.reasoning, temperature_set, v); });
  at(answers, OptionKind::seed) =
      Mapping::of(o.seed, [](auto) { return Mapping::refuse("Anthropic has no seed parameter"); });
  at(answers, OptionKind::stop) = stop_sequences_answer(o.stop);
  at(answers, OptionKind::cache_key) = Mapping::of(
      o.cache_key, [](const std::string&) { return Mapping::honoured(std::string(no_key_note)); });
  return answers;
}

std::optional<std::uint64_t> max_tokens_in_effect(const Messages& wire,
                                                  const completion::CompletionRequest& request) {
  // A limit on the request wins over the defaults.
  if (request.max_tokens) return request.max_tokens;
  const std::string_view model_id =
      request.model_override() ? std::string_view(*request.model_override()) : wire.model;
  // For the wire's own model the stored default is used, even when it is empty. The search below
  // is for a request that names another model, whose limit may differ.
  if (model_id == wire.model) return wire.default_max_tokens;
  // From here on the order is that of messages_default_max_tokens: the dialect's fixed limit, then
  // the catalog entry, then the family names. The two must agree, or an overriding model would get
  // another limit than a wire built for it.
  if (const auto& fixed = wire.provider.dialect.quirks.max_tokens.fixed) return *fixed;
  if (auto entry = catalog::catalog_entry(wire.facts, "anthropic", model_id)) {
    if (entry->max_output_tokens) return *entry->max_output_tokens;
    return std::nullopt;
  }
  for (std::string_view family : {"claude-opus-4", "claude-sonnet-4", "claude-haiku-4-5"}) {
    if (model_id.starts_with(family)) return 64000;
  }
  return std::nullopt;
}

bool declares_tools(const completion::CompletionRequest& request) {
  // Applies the same test as WireModel::uses_tools, including tools given as raw JSON, so a change
  // to one belongs in the other too.
  if (!request.tools.empty()) return true;
  const auto& params = request.additional_params;
  if (!params || !params->is_object()) return false;
  auto tools = params->find("tools");
  return tools != params->end() && tools->is_array() && !tools->empty();
}

OptionAnswers map_messages_options(const Messages& wire,
                                   const completion::CompletionRequest& request,
                                   const CompletionOptions& options) {
  // A model named on the request replaces the wire's own for the catalog lookup and the model
  // class.
  const std::string_view model_id =
      request.model_override() ? std::string_view(*request.model_override()) : wire.model;
  const bool tools = declares_tools(request);
  const std::string_view provider = wire.provider.dialect.name;
  // The names are compared exactly, and a dialect that matches none has its options refused by the
  // last line rather than guessed at.
  if (provider == "anthropic") {
    // The output limit is resolved here so that a thinking budget is checked against the limit in
    // effect, not just against one written on the request.
    return map_anthropic_options(wire, model_id, request.temperature.has_value(),
                                 request.tool_choice, tools, max_tokens_in_effect(wire, request),
                                 options);
  }
  if (provider == "ollama") return ollama_messages_answers(options);
  if (provider == "minimax") return minimax_answers(options, model_id);
  if (provider == "zai" || provider == "moonshot") return implicit_cache_upstream_answers(options);
  if (provider == "xiaomimimo") return mimo_answers(options, request.tool_choice, tools);
  return openai::refuse_all_options(options,
                                    "no option mapping is known for this Messages-format provider");
}

}  // namespace gantry_core::providers::anthropic
