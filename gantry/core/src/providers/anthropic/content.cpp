// Messages content blocks from neutral content.
#include "gantry/core/providers/anthropic/content.h"

#include <array>
#include <string_view>
#include <utility>

#include "gantry/core/completion/content.h"
#include "gantry/core/completion/history/parts.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/http/text.h"

namespace gantry_core::providers::anthropic {

namespace {

using completion::CompletionError;
using json::Value;
using Source = message::DocumentSourceKind;

constexpr std::string_view media_refusal = "Anthropic cannot receive this media in its form";

Lowered refuse_media() {
  return std::unexpected(CompletionError::request_error(std::string(media_refusal)));
}

std::optional<std::string_view> image_mime(message::ImageMediaType type) {
  using T = message::ImageMediaType;
  // Types outside these four give no value, which image_source passes on as a source it cannot
  // express.
  switch (type) {
    case T::jpeg:
      return "image/jpeg";
    case T::png:
      return "image/png";
    case T::gif:
      return "image/gif";
    case T::webp:
      return "image/webp";
    default:
      return std::nullopt;
  }
}

Lowered image_block(const message::Image& image) {
  auto block = completion::messages_source_object(image);
  if (!block) return std::unexpected(std::move(block.error()));
  return std::move(*block);
}

// The block's "citations": a given "citations" must be {"enabled": bool}.
std::expected<std::optional<Value>, CompletionError> document_citations(const Value* params) {
  // There are three outcomes: no citations given, a checked object, or an error that fails the
  // request. Parameters that are not an object count as not given.
  if (params == nullptr || !params->is_object()) return std::nullopt;
  auto found = params->find("citations");
  if (found == params->end()) return std::nullopt;
  if (found->is_object()) {
    auto enabled = found->find("enabled");
    if (enabled != found->end() && enabled->is_boolean()) {
      // The object is built anew from the flag, so other keys beside "enabled" do not travel.
      return Value{{"enabled", enabled->get<bool>()}};
    }
  }
  return std::unexpected(CompletionError::request_error(
      "Document `additional_params.citations` must be `{\"enabled\": bool}`"));
}

Lowered document_block(const message::Document& document) {
  const Value* params = document.additional_params ? &*document.additional_params : nullptr;
  // Citations are checked before the source, so a document with both a malformed setting and an
  // unsupported source reports the citations error.
  auto citations = document_citations(params);
  if (!citations) return std::unexpected(std::move(citations.error()));
  auto source = document_source(document.data, document.media_type);
  // An empty source means that the data and media type have no form on this wire, and here it
  // becomes the refusal.
  if (!source) return refuse_media();
  Value block{{"type", "document"}, {"source", std::move(*source)}};
  if (params != nullptr && params->is_object()) {
    for (const char* key : {"title", "context"}) {
      auto value = params->find(key);
      // A title or context that is not a string is left out without an error, unlike a malformed
      // "citations".
      if (value != params->end() && value->is_string()) block[key] = *value;
    }
  }
  if (*citations) block["citations"] = std::move(**citations);
  return block;
}

// Turns a tool's output into one block whose id must match the earlier tool_use block, which is
// why both get it from messages_wire_id. Blank texts are skipped, JSON items are written out as
// text, and an image that cannot be lowered fails the whole block.
Lowered tool_result_block(const message::ToolResult& result, const WireCallIds& table) {
  Value content = Value::array();
  for (const message::ToolResultContent& item : result.content) {
    if (const auto* text = std::get_if<message::Text>(&item)) {
      if (!gantry_http::is_blank(text->text)) content.push_back(text_block(text->text));
    } else if (const auto* json_item = std::get_if<message::Json>(&item)) {
      content.push_back(text_block(json::write(json_item->value)));
    } else if (!result.is_error) {
      // The images of a failed call travel after the message's other blocks.
      auto image = image_block(std::get<message::Image>(item));
      if (!image) return image;
      content.push_back(std::move(**image));
    }
  }
  Value block{{"type", "tool_result"}, {"tool_use_id", messages_wire_id(result.call, table)}};
  // When no item is left, a plain string takes the place of the array. For a failed call that
  // string is a fixed sentence, so the model still reads that something went wrong.
  if (!content.empty()) {
    block["content"] = std::move(content);
  } else {
    block["content"] = result.is_error ? "Tool failed with no output." : "";
  }
  if (result.is_error) block["is_error"] = true;
  return block;
}

// Builds a block from the neutral fields alone, for items that have no stored block to send back
// whole. An empty result means that the item adds nothing to the message. Opaque items must be
// handled by the caller beforehand, because whatever matches no test here is treated as an image.
std::optional<Value> fresh_assistant_block(const message::AssistantContent& item,
                                           const WireCallIds& table) {
  if (const auto* text = std::get_if<message::Text>(&item)) return text_block(text->text);
  if (const auto* call = std::get_if<message::ToolCall>(&item)) {
    return Value{{"type", "tool_use"},
                 {"id", messages_wire_id(call->id, table)},
                 {"name", call->function.name},
                 {"input", call->function.arguments}};
  }
  if (const auto* reasoning = std::get_if<message::Reasoning>(&item)) {
    // Reasoning without its stored block can only travel as plain text.
    if (reasoning->redacted || gantry_http::is_blank(reasoning->text)) return std::nullopt;
    return text_block(reasoning->text);
  }
  return text_block("(image omitted: model does not support images)");
}

}  // namespace

std::string messages_wire_id(const message::CallId& id, const WireCallIds& table) {
  // The table has the first say, then the id the provider gave, and last the text of the local id.
  // A call and its result have to go through the same table, or their ids would no longer pair up.
  if (auto wire = table.wire_id(id)) return std::string(*wire);
  if (const auto* provider = std::get_if<message::CallId::Provider>(&id.value)) return provider->id;
  return std::get<message::CallId::Local>(id.value).id.text();
}

Lowered lower_messages_content(const message::UserContent& part, const WireCallIds& table) {
  if (const auto* text = std::get_if<message::Text>(&part)) {
    // An empty optional drops the part without failing the request, while an error stops the
    // request. Blank text takes the first way and unsupported media the second.
    if (gantry_http::is_blank(text->text)) return std::nullopt;
    return text_block(text->text);
  }
  if (const auto* image = std::get_if<message::Image>(&part)) return image_block(*image);
  if (const auto* document = std::get_if<message::Document>(&part))
    return document_block(*document);
  if (const auto* result = std::get_if<message::ToolResult>(&part)) {
    return tool_result_block(*result, table);
  }
  return refuse_media();  // audio and video
}

// Picks what may be copied from a stored block onto a freshly built one. Just a tool_use block
// with a "caller" yields a field; other input gives an empty object, so the merge in
// lower_assistant_item has nothing to add.
json::Value messages_replay_fields(const json::Value& native) {
  if (!native.is_object()) return Value::object();
  auto type = native.find("type");
  auto caller = native.find("caller");
  if (type == native.end() || *type != "tool_use" || caller == native.end()) return Value::object();
  return Value{{"caller", *caller}};
}

std::optional<json::Value> lower_assistant_item(const message::AssistantContent& item,
                                                const Messages& wire, const WireCallIds& table) {
  (void)wire;  // the replay operations of every Messages wire are the same
  if (const auto* opaque = std::get_if<message::Opaque>(&item)) {
    // Opaque items go back exactly as stored, apart from those of type "container", which are left
    // out of the message. An item that is not an object skips the type test and is sent too.
    if (opaque->item.is_object()) {
      auto type = opaque->item.find("type");
      if (type != opaque->item.end() && *type == "container") return std::nullopt;
    }
    return opaque->item;
  }
  std::optional<std::string> wire_id;
  if (const auto* call = std::get_if<message::ToolCall>(&item)) {
    wire_id = messages_wire_id(call->id, table);
  }
  // The outcome decides between three paths: a whole stored block is sent nearly as it is, hints
  // are laid over a fresh block, and otherwise the fresh block goes alone. For a tool call the
  // current wire id is passed along with the "/id" pointer; other items pass no id.
  auto replay = openai::replay_native(item, messages_replay_fields, "/id", wire_id);
  if (replay.kind == openai::ReplayNative::Kind::whole) {
    Value block = std::move(replay.value);
    if (block.is_object()) {
      auto type = block.find("type");
      // The token estimate is taken off a stored thinking block before it is sent; its other
      // fields stay untouched.
      if (type != block.end() && *type == "thinking") block.erase("estimated_tokens");
    }
    return block;
  }
  auto block = fresh_assistant_block(item, table);
  // Hints are merged into tool calls alone, and a hint replaces a field of the same name. The test
  // on the block guards the dereference, since a fresh block can be empty.
  if (replay.kind == openai::ReplayNative::Kind::hints && block &&
      std::holds_alternative<message::ToolCall>(item)) {
    for (auto field = replay.value.begin(); field != replay.value.end(); ++field) {
      (*block)[field.key()] = field.value();
    }
  }
  return block;
}

std::optional<json::Value> image_source(const message::DocumentSourceKind& data,
                                        std::optional<message::ImageMediaType> media_type) {
  // URLs and file ids pass without a look at the media type. Inline base64 needs one of the types
  // that image_mime knows, and otherwise gives no value.
  if (const auto* url = std::get_if<Source::Url>(&data.value)) {
    return Value{{"type", "url"}, {"url", url->value}};
  }
  if (const auto* file = std::get_if<Source::FileId>(&data.value)) {
    return Value{{"type", "file"}, {"file_id", file->value}};
  }
  const auto* base64 = std::get_if<Source::Base64>(&data.value);
  if (base64 == nullptr || !media_type) return std::nullopt;
  auto mime = image_mime(*media_type);
  if (!mime) return std::nullopt;
  return Value{{"type", "base64"}, {"media_type", std::string(*mime)}, {"data", base64->value}};
}

json::Value text_block(std::string text) {
  return json::Value{{"type", "text"}, {"text", std::move(text)}};
}

json::Value text_source(std::string text) {
  return Value{{"type", "text"}, {"media_type", "text/plain"}, {"data", std::move(text)}};
}

std::optional<json::Value> document_source(const message::DocumentData& data,
                                           std::optional<message::DocumentMediaType> media_type) {
  if (const auto* text = std::get_if<message::DocumentData::Text>(&data.value)) {
    return text_source(text->value);
  }
  const auto& source = std::get<Source>(data.value);
  // Comparing an optional with a value is false when it is empty, so a missing media type does not
  // count as PDF.
  const bool pdf = media_type == message::DocumentMediaType::pdf;
  if (const auto* url = std::get_if<Source::Url>(&source.value)) {
    // A URL without a stated type is accepted, but one stated as something other than PDF is not.
    // File ids below skip this test altogether.
    if (media_type && !pdf) return std::nullopt;
    return Value{{"type", "url"}, {"url", url->value}};
  }
  if (const auto* file = std::get_if<Source::FileId>(&source.value)) {
    return Value{{"type", "file"}, {"file_id", file->value}};
  }
  const auto* base64 = std::get_if<Source::Base64>(&source.value);
  if (base64 == nullptr || !media_type) return std::nullopt;
  if (pdf) {
    return Value{{"type", "base64"}, {"media_type", "application/pdf"}, {"data", base64->value}};
  }
  // A text document given as base64 travels as its decoded text.
  auto bytes = completion::history::base64_decode(base64->value, true);
  // Bytes that do not decode, or that are not UTF-8, give no source, because the text has to fit
  // into a JSON string.
  if (!bytes) return std::nullopt;
  std::string decoded(bytes->begin(), bytes->end());
  if (!gantry_http::is_valid_utf8(decoded)) return std::nullopt;
  return text_source(std::move(decoded));
}

std::expected<std::optional<json::Value>, completion::CompletionError> read_cache_control_param(
    const json::Value* marker) {
  // A JSON null counts the same as a missing marker and gives no value instead of an error.
  if (marker == nullptr || marker->is_null()) return std::nullopt;
  bool valid = false;
  if (marker->is_object()) {
    auto type = marker->find("type");
    auto ttl = marker->find("ttl");
    // The lifetime may be absent or null, but a given one must be readable. {"type": "ephemeral",
    // "ttl": "1h"} passes, while a ttl of "2h" fails.
    valid = type != marker->end() && *type == "ephemeral" &&
            (ttl == marker->end() || ttl->is_null() || read_cache_ttl(*ttl).has_value());
  }
  if (!valid) {
    return std::unexpected(CompletionError::request_error(
        "Invalid Anthropic `additional_params.cache_control` payload: " + json::write(*marker)));
  }
  // The marker is returned as it was given, including keys that the check did not look at.
  return *marker;
}

std::expected<CacheTtl, json::Error> read_cache_ttl(const json::Value& value) {
  static constexpr std::array<std::string_view, 2> variants = {"5m", "1h"};
  auto by_name = [](std::string_view name) -> std::expected<CacheTtl, json::Error> {
    if (name == "5m") return CacheTtl::five_minutes;
    if (name == "1h") return CacheTtl::one_hour;
    return std::unexpected(json::errors::unknown_variant(name, variants));
  };
  // A lifetime is read from a bare name or from an object with that name as its single key and
  // null as the value, so "5m" and {"5m": null} are equal. The name is checked before the value:
  // {"2h": 1} reports an unknown variant, {"5m": 1} a wrong type.
  if (value.is_string()) return by_name(value.get_ref<const std::string&>());
  if (!value.is_object())
    return std::unexpected(json::errors::invalid_type(value, "string or map"));
  if (value.size() != 1) {
    return std::unexpected(json::errors::invalid_length(value.size(), "map with a single key"));
  }
  const auto member = value.begin();
  auto ttl = by_name(member.key());
  if (!ttl) return ttl;
  if (!member.value().is_null()) {
    return std::unexpected(json::errors::invalid_type(member.value(), "unit value"));
  }
  return ttl;
}

}  // namespace gantry_core::providers::anthropic
