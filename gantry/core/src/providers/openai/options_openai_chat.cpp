#include "gantry/core/providers/openai/options_openai_chat.h"

#include <algorithm>

#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/openai/responses_api/parts.h"
#include "gantry/core/providers/openai/upstream_answers.h"
#include "gantry/core/providers/openai/wire/chat.h"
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

Mapping send(std::string_view key, Value value) { return Mapping::send(Value{{key, std::move(value)}}); }

// The OpenAI model rule for images.
bool openai_takes_images(std::string_view name) {
  const auto id = gantry_http::ascii_lower(name);
  if (id == "gpt-4" || id == "gpt-4-0314" || id == "gpt-4-0613") return false;
  for (std::string_view prefix : {"gpt-3.5", "gpt-4-32k", "gpt-4-0125-preview", "gpt-4-1106-preview",
                                  "gpt-4-turbo-preview", "o1-mini", "o1-preview", "o3-mini"}) {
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

}  // namespace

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
    a[1] = old_azure ? Mapping::refuse(old_reason)
                     : map_openai_cache_retention(
                           facts, model, o.cache,
                           Mapping::refuse("Chat Completions has no longer retention from GPT-5.6 on"));
  }
  if (o.service_tier) {
    static constexpr std::string_view tiers[] = {"auto", "default", "flex", "priority"};
    a[2] = deployment.azure
               ? Mapping::refuse("unverified for azure.openai")
               : send("service_tier", std::string(tiers[static_cast<std::size_t>(*o.service_tier)]));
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
    a[8] = deployment.azure
               ? Mapping::refuse("the provider routes its prompt cache without a key")
               : send("prompt_cache_key", *o.cache_key);
  }
  return a;
}

bool groq_image_input(std::string_view name) { return name.find("llama-4") != std::string_view::npos; }

std::optional<ImageInputRule> image_input_rule(std::string_view upstream) {
  if (upstream == "openai" || upstream == "azure.openai") return ImageInputRule{"openai", openai_takes_images};
  if (upstream == "xai" || upstream == "x-ai") return ImageInputRule{"xai", xai_takes_images};
  if (upstream == "zai" || upstream == "z-ai") return ImageInputRule{"zai", glm_takes_images};
  if (upstream == "groq") return ImageInputRule{"groq", groq_image_input};
  if (upstream == "cohere") {
    return ImageInputRule{"cohere", [](std::string_view n) {
                            return n.find("vision") != std::string_view::npos;
                          }};
  }
  if (upstream == "xiaomi" || upstream == "xiaomimimo") {
    return ImageInputRule{"xiaomimimo", [](std::string_view n) {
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

driver::ModelTraits responses_model_caps(const Responses& wire, std::string_view model) {
  const bool xai = wire.quirks().contract == catalog::openai::Contract::xai;
  const auto name = base_name(model);
  bool images = false;
  if (auto entry = catalog::catalog_entry(wire.facts, xai ? "xai" : "openai", name)) {
    images = entry->input.image;
  } else {
    images = xai ? xai_takes_images(name) : openai_takes_images(name);
  }
  const auto id = gantry_http::ascii_lower(model);
  const bool tools = !(id.starts_with("o1-mini") || id.starts_with("o1-preview"));
  driver::ModelTraits traits;
  traits.images = images;
  traits.image_tool_results = images;
  traits.tools = tools;
  return traits;
}

bool responses_media_test(const Responses& wire, const message::UserContent& part,
                          ImagePlacement placement) {
  const auto& quirks = wire.provider.dialect.quirks;
  using Source = message::DocumentSourceKind;
  if (const auto* image = std::get_if<message::Image>(&part)) {
    if (placement == ImagePlacement::other || !lower_image_part(*image)) return false;
    if (!std::holds_alternative<Source::FileId>(image->data.value)) return true;
    return quirks.accepts_file_ids && quirks.responses.contract != catalog::openai::Contract::xai;
  }
  if (const auto* document = std::get_if<message::Document>(&part)) {
    if (!lower_document_part(*document)) return false;
    if (quirks.accepts_file_ids) return true;
    const auto* source = std::get_if<Source>(&document->data.value);
    return !source || !std::holds_alternative<Source::FileId>(source->value);
  }
  return std::holds_alternative<message::Text>(part) ||
         std::holds_alternative<message::ToolResult>(part);
}

std::optional<std::string_view> item_content_key(const Value& item) {
  if (!item.is_object()) return std::nullopt;
  auto type = item.find("type");
  if (type == item.end() || !type->is_string()) return std::nullopt;
  if (*type == "function_call_output" || *type == "custom_tool_call_output") return "output";
  if (*type != "message") return std::nullopt;
  auto role = item.find("role");
  if (role != item.end() && role->is_string() && *role == "assistant") return std::nullopt;
  return "content";
}

bool chat_carries_item(const message::AssistantContent& item) {
  if (const auto* text = std::get_if<message::Text>(&item)) {
    if (!text->text.empty()) return true;
    auto replay = replay_native(item, chat_replay_item, "/id", std::nullopt);
    return replay.kind == ReplayNative::Kind::whole && replay.value.is_object() &&
           replay.value.contains("audio");
  }
  if (std::holds_alternative<message::ToolCall>(item)) return true;
  if (std::holds_alternative<message::Reasoning>(item)) {
    auto replay = replay_native(item, chat_replay_item, "/id", std::nullopt);
    if (replay.kind == ReplayNative::Kind::whole) {
      return replay.value.is_object() && replay.value.contains("type");
    }
    if (replay.kind == ReplayNative::Kind::hints) {
      auto type = replay.value.find("type");
      return type != replay.value.end() && type->is_string() && *type == "thinking";
    }
    return false;
  }
  if (const auto* opaque = std::get_if<message::Opaque>(&item)) {
    return opaque->item.is_object() && opaque->item.contains("type");
  }
  return false;
}

}  // namespace gantry_core::providers::openai
