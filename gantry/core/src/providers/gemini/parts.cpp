// Gemini parts from neutral content.
#include "gantry/core/providers/gemini/parts.h"

#include <array>
#include <utility>

#include "gantry/core/providers/helpers.h"

namespace gantry_core::providers::gemini {

namespace {

using completion::CompletionError;
using json::Value;
using Source = message::DocumentSourceKind;

// media_type_text indexes this table with the enumerator's numeric value, so the strings have to
// stand in the order of message::ImageMediaType. The lookup has no bounds check, and a table with
// fewer strings than its declared size would still compile, with empty views at the end.
constexpr std::array<std::string_view, 7> image_types = {"image/jpeg",   "image/png",  "image/gif",
                                                         "image/webp",   "image/heic", "image/heif",
                                                         "image/svg+xml"};
// Same rule as for the image types: the position of a string is the numeric value of its
// message::AudioMediaType.
constexpr std::array<std::string_view, 9> audio_types = {"audio/wav", "audio/mp3",   "audio/aiff",
                                                         "audio/aac", "audio/ogg",   "audio/flac",
                                                         "audio/m4a", "audio/pcm16", "audio/pcm24"};
constexpr std::array<std::string_view, 5> video_types = {"video/avi", "video/mp4", "video/mpeg",
                                                         "video/mov", "video/webm"};
constexpr std::array<std::string_view, 10> document_types = {"application/pdf",
                                                             "text/plain",
                                                             "text/rtf",
                                                             "text/html",
                                                             "text/css",
                                                             "text/markdown",
                                                             "text/csv",
                                                             "text/xml",
                                                             "application/x-javascript",
                                                             "application/x-python"};

// The type T picks the media_type_text overload. An unset type stays unset, which leaves
// gemini_media_part to decide whether the part can go without one.
template <class T>
std::optional<std::string_view> type_text(const std::optional<T>& type) {
  if (!type) return std::nullopt;
  return media_type_text(*type);
}

Value text_part(std::string text) {
  return Value{{"text", std::move(text)}};
}

std::unexpected<CompletionError> refuse(std::string_view text) {
  return std::unexpected(CompletionError::request_error(std::string(text)));
}

// Gives a call id only for a gemini3_class request and only when the table knows the call. In the
// other cases the callers leave the "id" key out instead of sending it empty.
std::optional<std::string> wire_id_of(const message::CallId& id, const WireCallIds& table,
                                      bool gemini3_class) {
  if (!gemini3_class) return std::nullopt;
  if (auto found = table.wire_id(id)) return std::string(*found);
  return std::nullopt;
}

// Builds one functionResponse part from a whole tool result. Texts and JSON values gather in one
// list and images in another, so order is kept within each list but not between a text and an
// image.
LoweredPart tool_result_part(const message::ToolResult& result, const WireCallIds& table,
                             bool gemini3_class) {
  Value values = Value::array();
  Value media = Value::array();
  for (const auto& item : result.content) {
    if (const auto* text = std::get_if<message::Text>(&item)) {
      values.push_back(text->text);
    } else if (const auto* data = std::get_if<message::Json>(&item)) {
      values.push_back(data->value);
    } else if (const auto* image = std::get_if<message::Image>(&item)) {
      // No thought flag on the inner media: the outer part built at the end carries it for the
      // whole response.
      auto part = gemini_media_part(type_text(image->media_type), image->data, false);
      // One image that cannot be lowered fails the whole tool result.
      if (!part) return part;
      media.push_back(std::move(*part));
    }
  }
  Value response = Value::object();
  response["name"] = result.name;
  if (auto id = wire_id_of(result.call, table, gemini3_class)) response["id"] = *id;
  // A result with only images, or with nothing, gets no "response" key at all.
  if (!values.empty()) {
    // A single value is sent bare and several as an array: "42" alone gives {"result": "42"},
    // while "a" and "b" give {"result": ["a", "b"]}. A single JSON value that is itself an array
    // therefore looks the same as several values.
    Value value = values.size() == 1 ? std::move(values[0]) : std::move(values);
    response["response"] = Value{{result.is_error ? "error" : "result", std::move(value)}};
  }
  if (!media.empty()) response["parts"] = std::move(media);
  return Value{{"functionResponse", std::move(response)}, {"thought", false}};
}

// A stored native part, repaired for this request.
Value repaired_native(Value part, bool gemini3_class) {
  if (!part.is_object()) return part;
  // Outside the gemini3_class a replayed call must not carry an id, just as wire_id_of withholds
  // it from rebuilt parts.
  if (auto call = part.find("functionCall");
      call != part.end() && call->is_object() && !gemini3_class) {
    call->erase("id");
  }
  // A signature string that is not padded standard base64 is dropped, and the rest of the part is
  // still sent.
  if (auto signature = part.find("thoughtSignature");
      signature != part.end() && signature->is_string() &&
      !is_padded_base64(signature->get_ref<const std::string&>())) {
    part.erase("thoughtSignature");
  }
  return part;
}

// The callback that lower_gemini_assistant_parts hands to replay_native; it yields an empty object
// whatever value it is given.
Value empty_fields(const Value&) {
  return Value::object();
}

}  // namespace

std::string_view media_type_text(message::ImageMediaType type) {
  return image_types[std::size_t(type)];
}
std::string_view media_type_text(message::AudioMediaType type) {
  return audio_types[std::size_t(type)];
}
std::string_view media_type_text(message::VideoMediaType type) {
  return video_types[std::size_t(type)];
}
std::string_view media_type_text(message::DocumentMediaType type) {
  return document_types[std::size_t(type)];
}

// Lowers media by the form of its source: a URL becomes fileData, base64 becomes inlineData, and
// any other form is refused with a request error.
LoweredPart gemini_media_part(std::optional<std::string_view> media_type,
                              const message::DocumentSourceKind& data, bool with_thought_flag) {
  Value part = Value::object();
  auto mime = [&]() -> Value {
    // A URL without a known type is still sent, with a null mimeType. Only the inline form insists
    // on a type.
    return media_type ? Value(std::string(*media_type)) : Value(nullptr);
  };
  if (const auto* url = std::get_if<Source::Url>(&data.value)) {
    part["fileData"] = Value{{"mimeType", mime()}, {"fileUri", url->value}};
  } else if (const auto* inline_data = std::get_if<Source::Base64>(&data.value)) {
    if (!media_type) return refuse("Gemini cannot receive media without its type");
    part["inlineData"] = Value{{"mimeType", mime()}, {"data", inline_data->value}};
  } else {
    return refuse("Gemini cannot receive this media in its form");
  }
  if (with_thought_flag) part["thought"] = false;
  return part;
}

// Tries the content kinds in turn and treats what is left as a document, so a new kind needs its
// own branch before that point; std::get throws on a kind it does not expect.
LoweredPart lower_gemini_user_part(const message::UserContent& part, const WireCallIds& table,
                                   bool gemini3_class) {
  if (const auto* text = std::get_if<message::Text>(&part)) return text_part(text->text);
  if (const auto* result = std::get_if<message::ToolResult>(&part)) {
    return tool_result_part(*result, table, gemini3_class);
  }
  if (const auto* image = std::get_if<message::Image>(&part)) {
    return gemini_media_part(type_text(image->media_type), image->data, true);
  }
  if (const auto* audio = std::get_if<message::Audio>(&part)) {
    return gemini_media_part(type_text(audio->media_type), audio->data, true);
  }
  if (const auto* video = std::get_if<message::Video>(&part)) {
    auto lowered = gemini_media_part(type_text(video->media_type), video->data, true);
    if (lowered && lowered->is_object() && video->additional_params &&
        video->additional_params->is_object()) {
      // Written after the part is built, so an extra parameter replaces a key of the same name,
      // "thought" and "fileData" included.
      for (auto entry = video->additional_params->begin(); entry != video->additional_params->end();
           ++entry) {
        (*lowered)[entry.key()] = entry.value();
      }
    }
    return lowered;
  }
  const auto& document = std::get<message::Document>(part);
  // A document held as text goes out as a plain text part, without its media type.
  if (const auto* text = std::get_if<message::DocumentData::Text>(&document.data.value)) {
    return text_part(text->value);
  }
  return gemini_media_part(type_text(document.media_type),
                           std::get<message::DocumentSourceKind>(document.data.value), true);
}

// Checks shape only and decodes nothing. "QUI=" passes with one padding sign and "QQ==" with two;
// "Q===" fails for having three, "====" for having no data, and a text with "-" or "_" fails
// because only the standard alphabet is accepted.
bool is_padded_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=')
    --end;
  if (end == 0 || text.size() - end > 2) return false;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// Keeps the order of the parts. Each is first offered to replay_native; only when that does not
// return a whole native part is it rebuilt from its neutral fields.
std::expected<std::vector<Value>, CompletionError> lower_gemini_assistant_parts(
    const std::vector<message::AssistantContent>& parts, const WireCallIds& table,
    bool gemini3_class, bool generation3) {
  std::vector<Value> out;
  for (const auto& part : parts) {
    std::optional<std::string_view> wire_id;
    // Looked up without regard to gemini3_class, since repaired_native takes the id out again
    // where it must not be sent.
    if (const auto* call = std::get_if<message::ToolCall>(&part)) wire_id = table.wire_id(call->id);
    auto replay = openai::replay_native(part, empty_fields, "/functionCall/id", wire_id);
    if (replay.kind == openai::ReplayNative::Kind::whole) {
      out.push_back(repaired_native(std::move(replay.value), gemini3_class));
      continue;
    }
    if (const auto* text = std::get_if<message::Text>(&part)) {
      out.push_back(text_part(text->text));
    } else if (const auto* call = std::get_if<message::ToolCall>(&part)) {
      Value function = Value::object();
      function["name"] = call->function.name;
      function["args"] = call->function.arguments;
      if (auto id = wire_id_of(call->id, table, gemini3_class)) function["id"] = *id;
      Value lowered{{"functionCall", std::move(function)}};
      // A rebuilt call has no stored signature to send, so for generation3 this fixed text fills
      // the field.
      if (generation3) lowered["thoughtSignature"] = "skip_thought_signature_validator";
      out.push_back(std::move(lowered));
    } else if (const auto* reasoning = std::get_if<message::Reasoning>(&part)) {
      // Redacted reasoning and reasoning of nothing but whitespace are left out, so the output can
      // hold fewer parts than the input.
      if (reasoning->redacted) continue;
      if (reasoning->text.find_first_not_of(" \t\n\r\f\v") == std::string::npos) continue;
      out.push_back(Value{{"thought", true}, {"text", reasoning->text}});
    } else if (const auto* image = std::get_if<message::Image>(&part)) {
      auto lowered = gemini_media_part(type_text(image->media_type), image->data, true);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      out.push_back(std::move(*lowered));
    } else if (const auto* opaque = std::get_if<message::Opaque>(&part)) {
      out.push_back(opaque->item);
    }
  }
  return out;
}

}  // namespace gantry_core::providers::gemini
