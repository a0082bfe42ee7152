#include "gantry/core/providers/openai/options_openai_chat.h"

#include <algorithm>

#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/openai/upstream_answers.h"
#include "gantry/http/headers.h"

namespace gantry_core::providers::openai {

namespace message = completion::message;
using completion::CacheRetention;
using completion::Effort;
using completion::Mapping;
using completion::OptionAnswers;
using completion::Reasoning;
using completion::ServiceTier;
using json::Value;

namespace {

// The newest Azure API version whose Chat option handling is not verified.
constexpr std::string_view last_old_azure_version = "2024-10-21";

Mapping send(std::string_view key, Value value) {
  return Mapping::send(Value{{key, std::move(value)}});
}

}  // namespace

// The OpenAI model rule for images.
bool openai_takes_images(std::string_view name) {
  const auto id = gantry_http::ascii_lower(name);
  if (id == "gpt-4" || id == "gpt-4-0314" || id == "gpt-4-0613") return false;
  for (std::string_view prefix :
       {"gpt-3.5", "gpt-4-32k", "gpt-4-0125-preview", "gpt-4-1106-preview", "gpt-4-turbo-preview",
        "o1-mini", "o1-preview", "o3-mini"}) {
    if (id.starts_with(prefix)) return false;
  }
  return !(id.size() > 18 && id.starts_with("gpt-5.3-codex-spark"));
}

// The xAI model rule for images.
bool xai_takes_images(std::string_view name) {
  const auto id = gantry_http::ascii_lower(name);
  if (id.starts_with("grok-2") && id.find("vision") == std::string::npos) return false;
  return !id.starts_with("grok-3") && !id.starts_with("grok-code");
}

OptionAnswers map_openai_chat_options(const catalog::ModelFacts& facts, std::string_view model,
                                      const completion::CompletionOptions& o,
                                      const ChatDeployment& deployment) {
  OptionAnswers a{Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
                  Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
                  Mapping::nothing(), Mapping::nothing(), Mapping::nothing()};
  const bool old_azure = deployment.azure && deployment.api_version &&
                         *deployment.api_version <= last_old_azure_version;
  const std::string old_reason = "unverified on Azure `api-version` " +
                                 std::string(last_old_azure_version) + "; set a later one";
  const auto name = base_name(model);
  const auto entry = catalog::catalog_entry(facts, "openai", name);
  const auto guess = openai_model_reasons(model);
  const bool none_spec =
      entry && std::holds_alternative<catalog::ReasoningSpec::None>(entry->reasoning.value);
  const bool no_reasoning = none_spec || (!entry && guess == ReasoningGuess::no);
  const bool reasoning_model = entry ? !none_spec : guess == ReasoningGuess::yes;
  const auto* listed =
      entry ? std::get_if<catalog::ReasoningSpec::Listed>(&entry->reasoning.value) : nullptr;

  if (o.reasoning) {
    const auto& r = *o.reasoning;
    if (old_azure) {
      a[0] = Mapping::refuse(old_reason);
    } else if (r.kind() == Reasoning::Kind::budget) {
      a[0] = Mapping::refuse("Chat Completions takes an effort level, not a budget");
    } else if (no_reasoning) {
      a[0] = Mapping::refuse("the model does not reason");
    } else if (r.kind() == Reasoning::Kind::off) {
      const bool can_off = listed ? listed->can_disable : can_turn_reasoning_off(model);
      a[0] = can_off ? send("reasoning_effort", "none")
                     : Mapping::refuse("this model cannot turn reasoning off");
    } else if (deployment.azure && r.effort() == Effort::max) {
      a[0] = Mapping::refuse("Azure takes `max` effort only on Responses");
    } else if (listed && std::ranges::find(listed->levels, r.effort()) == listed->levels.end()) {
      a[0] = Mapping::refuse("this model has no `" + std::string(completion::name(r.effort())) +
                             "` effort level");
    } else {
      a[0] = send("reasoning_effort", std::string(completion::name(r.effort())));
    }
  }
  if (o.cache) {
    a[1] = old_azure
               ? Mapping::refuse(old_reason)
               : map_openai_cache_retention(
                     facts, model, o.cache,
                     Mapping::refuse("Chat Completions has no longer retention from GPT-5.6 on"));
  }
  if (o.service_tier) {
    static constexpr std::string_view tiers[] = {"auto", "default", "flex", "priority"};
    a[2] = deployment.azure ? Mapping::refuse("unverified for azure.openai")
                            : send("service_tier",
                                   std::string(tiers[static_cast<std::size_t>(*o.service_tier)]));
  }
  if (o.verbosity) {
    static constexpr std::string_view words[] = {"low", "medium", "high"};
    const std::string word(words[static_cast<std::size_t>(*o.verbosity)]);
    if (old_azure) {
      a[3] = Mapping::refuse(old_reason);
    } else if ((!entry && guess == ReasoningGuess::unknown) || reasoning_model) {
      a[3] = send("verbosity", word);
    } else if (*o.verbosity == completion::Verbosity::medium) {
      a[3] = Mapping::refuse("`medium` is the model's only verbosity");
    } else {
      a[3] = Mapping::refuse("this model takes only `medium` verbosity");
    }
  }
  if (o.parallel_tool_calls) a[4] = send("parallel_tool_calls", *o.parallel_tool_calls);
  if (o.top_p) a[5] = map_openai_top_p(facts, model, o.top_p, o.reasoning);
  if (o.seed) a[6] = send("seed", *o.seed);
  if (!o.stop.empty()) {
    if (reasoning_model) {
      a[7] = Mapping::refuse("an OpenAI reasoning model takes no `stop`");
    } else {
      a[7] = object_with_list(o.stop, true, 4);
    }
  }
  if (o.cache_key) {
    a[8] = deployment.azure ? Mapping::refuse("the provider routes its prompt cache without a key")
                            : send("prompt_cache_key", *o.cache_key);
  }
  return a;
}

bool groq_image_input(std::string_view name) {
  return name.find("llama-4") != std::string_view::npos;
}

std::optional<ImageInputRule> image_input_rule(std::string_view upstream) {
  if (upstream == "openai" || upstream == "azure.openai")
    return ImageInputRule{"openai", openai_takes_images};
  if (upstream == "xai" || upstream == "x-ai") return ImageInputRule{"xai", xai_takes_images};
  if (upstream == "zai" || upstream == "z-ai") return ImageInputRule{"zai", glm_takes_images};
  if (upstream == "groq") return ImageInputRule{"groq", groq_image_input};
  if (upstream == "cohere") {
    return ImageInputRule{
        "cohere", [](std::string_view n) { return n.find("vision") != std::string_view::npos; }};
  }
  if (upstream == "xiaomi" || upstream == "xiaomimimo") {
    return ImageInputRule{
        "xiaomimimo", [](std::string_view n) {
          if (n.starts_with("mimo-v2-") && n.find("omni") == std::string_view::npos) {
            return false;
          }
          return !n.starts_with("mimo-v2.5-pro");
        }};
  }
  if (upstream == "mistral" || upstream == "mistralai") {
    return ImageInputRule{"mistral", [](std::string_view n) {
                            return !n.starts_with("codestral") && !n.starts_with("devstral");
                          }};
  }
  if (upstream == "minimax") {
    return ImageInputRule{"minimax", [](std::string_view n) {
                            return !gantry_http::ascii_lower(n).starts_with("minimax-m2");
                          }};
  }
  if (upstream == "moonshot" || upstream == "moonshotai") {
    return ImageInputRule{"moonshot", [](std::string_view n) {
                            if (n == "kimi-k2" || n.starts_with("kimi-k2-")) return false;
                            if (n.starts_with("moonshot-v1")) {
                              return n.find("vision") != std::string_view::npos;
                            }
                            return true;
                          }};
  }
  if (upstream == "mira" || upstream == "deepseek") return std::nullopt;
  return ImageInputRule{std::string(upstream), [](std::string_view) { return true; }};
}

}  // namespace gantry_core::providers::openai
