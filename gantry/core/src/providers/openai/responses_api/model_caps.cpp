/*
 * Tells callers what a Responses wire can carry for a given model and message part. Model traits
 * come from the catalogue when it has an entry and from the model name otherwise. Part checks run
 * the real lowering functions first and then apply the wire's file-id rules.
 */
#include "gantry/core/providers/openai/responses_api/model_caps.h"

#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/openai/options_openai_chat.h"
#include "gantry/core/providers/openai/responses_api/parts.h"
#include "gantry/http/headers.h"

namespace gantry_core::providers::openai {

namespace message = completion::message;
using json::Value;

driver::ModelTraits responses_model_caps(const Responses& wire, std::string_view model) {
  const bool xai = wire.quirks().contract == catalog::openai::Contract::xai;
  const auto name = base_name(model);
  bool images = false;
  if (auto entry = catalog::catalog_entry(wire.facts, xai ? "xai" : "openai", name)) {
    images = entry->input.image;
  } else {
    images = xai ? xai_takes_images(name) : openai_takes_images(name);
  }
  // The prefix test runs on a lowercased copy of the full model string, so `O1-Mini` loses tool
  // support just as `o1-mini` does.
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
    // The lowered value is thrown away and only success counts, so this check follows
    // lower_image_part when that changes. An inline image without a media type fails here.
    if (placement == ImagePlacement::other || !lower_image_part(*image)) return false;
    if (!std::holds_alternative<Source::FileId>(image->data.value)) return true;
    return quirks.accepts_file_ids && quirks.responses.contract != catalog::openai::Contract::xai;
  }
  if (const auto* document = std::get_if<message::Document>(&part)) {
    if (!lower_document_part(*document)) return false;
    // Documents have no xAI exception, unlike images. Without file-id support, plain text, URL and
    // PDF sources still pass.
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
  // A message with no role still yields `content`; only an explicit assistant role is excluded.
  if (role != item.end() && role->is_string() && *role == "assistant") return std::nullopt;
  return "content";
}

}  // namespace gantry_core::providers::openai
