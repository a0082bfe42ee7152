/*
 * Turns message images, documents and tool results into the JSON parts of the Responses API, and
 * makes tool names that fit it. Content with no valid form gives an empty optional, which
 * lower_tool_output_parts turns into a request error. Names that sanitize to nothing fall back to
 * a hash of the original text.
 */
#include "gantry/core/providers/openai/responses_api/parts.h"

#include <algorithm>

#include "gantry/core/providers/call_ids.h"

namespace gantry_core::providers::openai {

namespace message = completion::message;
using json::Value;
using Source = message::DocumentSourceKind;

namespace {

// Indexed by the numeric value of the image media type, so the entries must stay in the enum's
// order.
constexpr std::string_view image_mime[] = {"image/jpeg", "image/png",  "image/gif",    "image/webp",
                                           "image/heic", "image/heif", "image/svg+xml"};

Value input_text(std::string text) {
  return Value{{"type", "input_text"}, {"text", std::move(text)}};
}

// The UTF-16 code units of UTF-8 text; malformed bytes count as one unit each.
std::vector<std::uint16_t> utf16_units(std::string_view text) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = b;
    std::size_t length = 1;
    if (b >= 0xF0) {
      length = 4;
      cp = b & 0x07;
    } else if (b >= 0xE0) {
      length = 3;
      cp = b & 0x0F;
    } else if (b >= 0xC0) {
      length = 2;
      cp = b & 0x1F;
    }
    // A sequence that would run past the end shrinks to one raw byte, which keeps the loop below
    // from reading beyond the text. A lone 0xE2 at the end gives the unit 0x00E2.
    if (i + length > text.size()) length = 1, cp = b;
    for (std::size_t k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (cp > 0xFFFF) {
      // Values above 0xFFFF need a surrogate pair. For U+1F600 the remainder is 0xF600, which
      // gives 0xD83D and then 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(cp));
    }
    i += length;
  }
  return out;
}

}  // namespace

completion::CompletionError unsupported_media_error(std::string_view what) {
  return completion::CompletionError::request_error(
      "the Responses API cannot carry this " + std::string(what) + "; prepare the request first");
}

std::optional<Value> lower_image_part(const message::Image& image) {
  std::string_view detail = "auto";
  if (image.detail == message::ImageDetail::low) detail = "low";
  if (image.detail == message::ImageDetail::high) detail = "high";
  Value part{{"type", "input_image"}, {"detail", detail}};
  if (const auto* url = std::get_if<Source::Url>(&image.data.value)) {
    part["image_url"] = url->value;
  } else if (const auto* data = std::get_if<Source::Base64>(&image.data.value)) {
    // The data URL has to name a MIME type, so inline bytes without one cannot be lowered.
    if (!image.media_type) return std::nullopt;
    part["image_url"] =
        "data:" + std::string(image_mime[static_cast<std::size_t>(*image.media_type)]) +
        ";base64," + data->value;
  } else if (const auto* file = std::get_if<Source::FileId>(&image.data.value)) {
    part["file_id"] = file->value;
  } else {
    return std::nullopt;
  }
  return part;
}

std::optional<Value> lower_document_part(const message::Document& document) {
  const auto* source = std::get_if<Source>(&document.data.value);
  // A value that is not a source is inline text, which becomes an `input_text` part and not a
  // file.
  if (!source) return input_text(std::get<message::DocumentData::Text>(document.data.value).value);
  if (const auto* url = std::get_if<Source::Url>(&source->value)) {
    return Value{{"type", "input_file"}, {"file_url", url->value}};
  }
  if (const auto* file = std::get_if<Source::FileId>(&source->value)) {
    return Value{{"type", "input_file"}, {"file_id", file->value}};
  }
  if (const auto* data = std::get_if<Source::Base64>(&source->value)) {
    // Inline bytes are accepted only as PDF, because the MIME type and filename below are fixed.
    if (document.media_type != message::DocumentMediaType::pdf) return std::nullopt;
    return Value{{"type", "input_file"},
                 {"file_data", "data:application/pdf;base64," + data->value},
                 {"filename", "document.pdf"}};
  }
  return std::nullopt;
}

std::expected<Value, completion::CompletionError> lower_tool_output_parts(
    const std::vector<message::ToolResultContent>& content) {
  Value parts = Value::array();
  for (const auto& item : content) {
    if (const auto* text = std::get_if<message::Text>(&item)) {
      parts.push_back(input_text(text->text));
    } else if (const auto* image = std::get_if<message::Image>(&item)) {
      auto part = lower_image_part(*image);
      // One image that cannot be lowered fails the whole result, and the parts built so far are
      // dropped. Empty content succeeds with an empty array.
      if (!part) return std::unexpected(unsupported_media_error("tool-result image"));
      parts.push_back(std::move(*part));
    } else {
      parts.push_back(input_text(std::get<message::Json>(item).value.dump()));
    }
  }
  return parts;
}

std::string base36_text(std::uint32_t value) {
  static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The loop would leave zero as an empty string. Other values come out lowest digit first, hence
  // the reverse: 71 gives `z`, then `1`, and returns `1z`.
  if (value == 0) return "0";
  std::string out;
  while (value > 0) {
    out.push_back(digits[value % 36]);
    value /= 36;
  }
  std::ranges::reverse(out);
  return out;
}

std::string fallback_name_hash(std::string_view text) {
  std::uint32_t h1 = 0xdeadbeefu;
  std::uint32_t h2 = 0x41c6ce57u;
  for (std::uint16_t c : utf16_units(text)) {
    h1 = (h1 ^ c) * 2654435761u;
    h2 = (h2 ^ c) * 1597334677u;
  }
  h1 = ((h1 ^ (h1 >> 16)) * 0x85ebca6bu) ^ ((h2 ^ (h2 >> 13)) * 0xc2b2ae35u);
  // This uses the h1 already mixed on the line before, so swapping the two lines changes the
  // generated names. Unsigned arithmetic wraps at 32 bits by design of the type.
  h2 = ((h2 ^ (h2 >> 16)) * 0x85ebca6bu) ^ ((h1 ^ (h1 >> 13)) * 0xc2b2ae35u);
  return base36_text(h2) + base36_text(h1);
}

std::string responses_safe_name(std::string_view text) {
  std::string name = sanitize_tool_name(text, 64);
  // Trimming follows the 64-character limit and can only shorten the name. If nothing is left, the
  // hash is taken from the original text, and its two base-36 halves have at most 14 characters
  // together.
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  if (name.empty()) return fallback_name_hash(text);
  return name;
}

}  // namespace gantry_core::providers::openai
