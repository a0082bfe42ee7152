/*
 * Turns typed message content into the JSON parts of Chat Completions messages, and folds streamed
 * JSON deltas into one accumulated object. User content and tool results are lowered through
 * shared helpers for text parts, image parts and media URLs; a source with no wire form comes back
 * as an error in the result. The merge works on raw JSON and calls itself for nested objects and
 * for content blocks. A final check decides whether an assistant item has something to put on the
 * wire. Nothing here keeps state between calls.
 */
#include "gantry/core/providers/openai/wire/chat_parts.h"

#include <algorithm>
#include <string>

#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/openai/wire/chat.h"

namespace gantry_core::providers::openai {

namespace message = completion::message;
using json::Value;
using Source = message::DocumentSourceKind;

namespace {

// Indexed by the numeric value of message::ImageMediaType, so the order must match the enum and a
// new enumerator needs its entry at the same place.
constexpr std::string_view image_mime[] = {"image/jpeg", "image/png",  "image/gif",    "image/webp",
                                           "image/heic", "image/heif", "image/svg+xml"};
// Indexed by message::AudioMediaType in the same way, but holds bare format names, not MIME types.
constexpr std::string_view audio_format[] = {"wav",  "mp3", "aiff",  "aac",  "ogg",
                                             "flac", "m4a", "pcm16", "pcm24"};
constexpr std::string_view video_mime[] = {"video/avi", "video/mp4", "video/mpeg", "video/mov",
                                           "video/webm"};

// Keys whose string fragments merge_json_delta appends. Strings under other keys are replaced, so
// a key that streams in pieces must be listed here.
constexpr std::string_view text_keys[] = {"data",
                                          "text",
                                          "input",
                                          "content",
                                          "refusal",
                                          "summary",
                                          "thinking",
                                          "reasoning",
                                          "tool_plan",
                                          "arguments",
                                          "transcript",
                                          "reasoning_text",
                                          "reasoning_content"};

// Passes a URL source through unchanged and turns Base64 into a data URI: image/png with data QUJD
// gives data:image/png;base64,QUJD. Base64 without a media type, or another kind of source, gives
// nullopt. The table in mimes must belong to Media, since the enum value is used directly as the
// index.
template <class Media>
std::optional<std::string> media_url(const Source& source, const std::optional<Media>& media,
                                     const std::string_view* mimes) {
  if (const auto* url = std::get_if<Source::Url>(&source.value)) return url->value;
  const auto* data = std::get_if<Source::Base64>(&source.value);
  if (!data || !media) return std::nullopt;
  return "data:" + std::string(mimes[static_cast<std::size_t>(*media)]) + ";base64," + data->value;
}

Value text_part(std::string text) {
  return Value{{"type", "text"}, {"text", std::move(text)}};
}

// The result is a view into the argument, so it must not outlive that text. Blank text gives an
// empty view.
std::string_view trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Brings both sides of a content merge to array form. A non-empty string becomes one text block;
// an empty string, null or other type becomes an empty array and so adds no block.
Value as_blocks(const Value& value) {
  if (value.is_array()) return value;
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
    return Value::array({text_part(value.get<std::string>())});
  }
  return Value::array();
}

// The JSON library has separate types for signed, unsigned and floating numbers, so comparing
// types alone would stop 1 from being replaced by 1.5.
bool same_kind(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

}  // namespace

completion::CompletionError chat_form_error(std::string_view what) {
  return completion::CompletionError::request_error("Chat Completions cannot carry " +
                                                    std::string(what) + " in this form");
}

Value chat_image_detail(message::ImageDetail detail) {
  switch (detail) {
    case message::ImageDetail::low:
      return "low";
    case message::ImageDetail::high:
      return "high";
    case message::ImageDetail::automatic:
      break;
  }
  return "auto";
}

// A missing detail is written as auto when always_detail is set, as for user parts, and left out
// otherwise, as for tool results.
PartResult chat_image_part(const message::Image& image, bool always_detail) {
  auto url = media_url(image.data, image.media_type, image_mime);
  if (!url) return std::unexpected(chat_form_error("an image"));
  Value inner{{"url", std::move(*url)}};
  if (image.detail) {
    inner["detail"] = chat_image_detail(*image.detail);
  } else if (always_detail) {
    inner["detail"] = "auto";
  }
  return Value{{"type", "image_url"}, {"image_url", std::move(inner)}};
}

PartResult lower_chat_user_part(const message::UserContent& part) {
  if (const auto* text = std::get_if<message::Text>(&part)) return text_part(text->text);
  if (const auto* image = std::get_if<message::Image>(&part)) return chat_image_part(*image, true);
  if (const auto* audio = std::get_if<message::Audio>(&part)) {
    // Audio goes out only as inline Base64 data; a URL or file id is an error. A missing media
    // type is sent as mp3.
    const auto* data = std::get_if<Source::Base64>(&audio->data.value);
    if (!data) return std::unexpected(chat_form_error("audio"));
    const auto format = audio_format[static_cast<std::size_t>(
        audio->media_type.value_or(message::AudioMediaType::mp3))];
    return Value{{"type", "input_audio"},
                 {"input_audio", Value{{"data", data->value}, {"format", format}}}};
  }
  if (const auto* video = std::get_if<message::Video>(&part)) {
    auto url = media_url(video->data, video->media_type, video_mime);
    if (!url) return std::unexpected(chat_form_error("a video"));
    return Value{{"type", "video_url"}, {"video_url", Value{{"url", std::move(*url)}}}};
  }
  if (const auto* document = std::get_if<message::Document>(&part)) {
    // The document holds either a Source or plain text, and plain text travels as an ordinary text
    // part.
    const auto* source = std::get_if<Source>(&document->data.value);
    if (source) {
      // Tested before the media type, so a file id is accepted for documents that are not PDF too.
      if (const auto* file = std::get_if<Source::FileId>(&source->value)) {
        return Value{{"type", "file"}, {"file", Value{{"file_id", file->value}}}};
      }
    } else {
      return text_part(std::get<message::DocumentData::Text>(document->data.value).value);
    }
    // For a PDF, a URL and a data URI both go into file_data. Other source kinds leave data empty
    // and reach the error below.
    if (document->media_type == message::DocumentMediaType::pdf) {
      std::optional<std::string> data;
      if (const auto* url = std::get_if<Source::Url>(&source->value)) data = url->value;
      if (const auto* b64 = std::get_if<Source::Base64>(&source->value)) {
        data = "data:application/pdf;base64," + b64->value;
      }
      if (data) {
        return Value{
            {"type", "file"},
            {"file", Value{{"file_data", std::move(*data)}, {"filename", "document.pdf"}}}};
      }
    }
    return std::unexpected(chat_form_error("a document"));
  }
  // Tool results are lowered as tool messages, never as user parts.
  return std::unexpected(chat_form_error("a tool result"));
}

// Gives an array of parts or one string. An image forces the array, because a string cannot hold
// it. Otherwise a text a and a JSON value 5 become a, a newline and 5. An empty list gives an
// empty string, or an empty array if array is set.
PartResult lower_chat_tool_content(const std::vector<message::ToolResultContent>& items,
                                   bool array) {
  const bool any_image = std::ranges::any_of(
      items, [](const auto& item) { return std::holds_alternative<message::Image>(item); });
  if (array || any_image) {
    Value parts = Value::array();
    for (const auto& item : items) {
      if (const auto* text = std::get_if<message::Text>(&item)) {
        parts.push_back(text_part(text->text));
      } else if (const auto* value = std::get_if<message::Json>(&item)) {
        parts.push_back(text_part(value->value.dump()));
      } else {
        auto image = chat_image_part(std::get<message::Image>(item), false);
        if (!image) return image;
        parts.push_back(std::move(*image));
      }
    }
    return parts;
  }
  std::string joined;
  bool first = true;
  for (const auto& item : items) {
    // The flag, not the length of joined, decides on the separator, so an empty first item still
    // gets its newline.
    if (!first) joined += '\n';
    first = false;
    if (const auto* text = std::get_if<message::Text>(&item)) {
      joined += text->text;
    } else if (const auto* value = std::get_if<message::Json>(&item)) {
      joined += value->value.dump();
    }
  }
  return Value(std::move(joined));
}

// Folds source into target key by key, and does nothing unless both are objects. With id "a" and
// content "He" collected, a delta with id "" and content "llo" leaves id "a" and content "Hello".
void merge_json_delta(Value& target, const Value& source) {
  if (!target.is_object() || !source.is_object()) return;
  for (const auto& [key, incoming] : source.items()) {
    auto found = target.find(key);
    if (found == target.end()) {
      target[key] = incoming;
      continue;
    }
    Value& current = *found;
    // A null never erases a collected value, though a null under a new key has been stored by the
    // branch above.
    if (incoming.is_null()) continue;
    // Content may change between string and array during a stream, so both are compared as blocks.
    // A collected "Hi" followed by a text block "!" ends as one text block "Hi!".
    if ((key == "content" || key == "thinking") && (incoming.is_array() || current.is_array())) {
      Value blocks = as_blocks(current);
      for (const auto& block : as_blocks(incoming)) {
        const Value* type = block.is_object() && block.contains("type") ? &block["type"] : nullptr;
        const bool mergeable =
            type && type->is_string() && (*type == "text" || *type == "thinking");
        // Only the last block is a candidate, which keeps the order: text, thinking, text stays
        // three blocks.
        if (mergeable && !blocks.empty() && blocks.back().is_object()) {
          auto last_type = blocks.back().find("type");
          if (last_type != blocks.back().end() && last_type->is_string() && *last_type == *type) {
            merge_json_delta(blocks.back(), block);
            continue;
          }
        }
        blocks.push_back(block);
      }
      current = std::move(blocks);
      continue;
    }
    if (incoming.is_string() && current.is_string()) {
      const auto& piece = incoming.get_ref<const std::string&>();
      auto& text = current.get_ref<std::string&>();
      if (std::ranges::find(text_keys, key) != std::end(text_keys)) {
        // A collected text that is just the word null gives way to the first non-blank piece, so
        // that the word does not end up in front of real arguments.
        if (trimmed(text) == "null" && !trimmed(piece).empty()) text.clear();
        text += piece;
      } else if (!(piece.empty() && !text.empty())) {
        current = incoming;
      }
      continue;
    }
    // Elements are appended as they come, with no matching by an index member.
    if (incoming.is_array() && current.is_array()) {
      for (const auto& element : incoming)
        current.push_back(element);
      continue;
    }
    if (incoming.is_object() && current.is_object()) {
      merge_json_delta(current, incoming);
      continue;
    }
    // A null takes a value of another type, but a mismatch such as a number arriving for a string
    // keeps what is there.
    if (current.is_null() || same_kind(current, incoming)) current = incoming;
  }
}

bool chat_carries_item(const message::AssistantContent& item) {
  if (const auto* text = std::get_if<message::Text>(&item)) {
    if (!text->text.empty()) return true;
    // An empty text item still counts if its native form refers to audio, the form
    // close_chat_content_item stores for a spoken reply.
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
    // With hints alone, only the thinking form counts; a whole replay above needs just some type
    // member.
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
