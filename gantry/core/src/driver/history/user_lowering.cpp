/*
 * Rewrites a user message into parts that one provider wire accepts. lower_user_message walks the
 * content in order, offers media to the wire and, on refusal, falls back to a short text note or
 * to the document's own text. Tool results go through lower_tool_result, which fills the same part
 * list and also collects images that must travel in a second message. The rename list belongs to
 * the caller and can shrink as results use it up, so messages have to be lowered in conversation
 * order. A message that needs no change comes back as the same shared object.
 */
#include "gantry/core/driver/history/user_lowering.h"

#include <unicode/utf8.h>

#include "gantry/core/driver/history/text_forms.h"
#include "omission_notes.h"

namespace gantry_core::completion::history {

namespace msg = message;
using Source = msg::DocumentSourceKind;

namespace {

constexpr std::string_view audio_refused =
    "(audio omitted: the provider cannot receive it in this form)";
constexpr std::string_view video_refused =
    "(video omitted: the provider cannot receive it in this form)";
constexpr std::string_view document_refused =
    "(document omitted: the provider cannot receive it in this form)";
constexpr std::string_view see_attached = "(see attached image)";
constexpr std::string_view no_tool_output = "(no tool output)";

msg::Text note(std::string_view text) {
  return msg::Text{std::string(text), {}, {}};
}

// Only the item directly before is compared: three refused images in a row leave one note, but
// with text between two of them there are two.
template <class Part>
void push_note(std::vector<Part>& parts, std::string_view text) {
  if (!parts.empty()) {
    if (const auto* last = std::get_if<msg::Text>(&parts.back()); last && last->text == text) {
      return;
    }
  }
  parts.emplace_back(note(text));
}

bool is_unknown(const Source& source) {
  return std::holds_alternative<Source::Unknown>(source.value);
}

// Whether an image may be offered as it stands: url or file id, base64 with a media type, or
// base64 whose type cannot be sniffed.
bool offerable_as_is(const msg::Image& image) {
  if (std::holds_alternative<Source::Url>(image.data.value) ||
      std::holds_alternative<Source::FileId>(image.data.value)) {
    return true;
  }
  // Base64 without a media type but with a recognisable one is turned down here, which sends the
  // caller on to normalize_image_source.
  if (const auto* b64 = std::get_if<Source::Base64>(&image.data.value)) {
    return image.media_type || !sniff_image_type(b64->value);
  }
  return false;
}

bool ask(const LoweringWire& wire, const msg::UserContent& part) {
  return wire.can_send(part);
}

// Other source kinds are left alone, so callers need not test the kind first.
void raw_to_base64(Source& source) {
  if (auto* raw = std::get_if<Source::Raw>(&source.value)) {
    std::string text = base64_encode(raw->bytes);
    source.value = Source::Base64{std::move(text)};
  }
}

bool valid_utf8(const std::vector<std::uint8_t>& bytes) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(bytes.size());
  while (i < length) {
    UChar32 c;
    // U8_NEXT advances i itself and makes c negative on an ill-formed sequence; a lone 0xFF byte
    // fails, and an empty vector passes.
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Blank text counts as nothing, while a single image or JSON item is enough.
bool has_content(const std::vector<msg::ToolResultContent>& content) {
  for (const auto& item : content) {
    if (const auto* text = std::get_if<msg::Text>(&item)) {
      if (!is_blank(text->text)) return true;
    } else {
      return true;
    }
  }
  return false;
}

std::size_t non_images(const std::vector<msg::ToolResultContent>& content) {
  std::size_t count = 0;
  for (const auto& item : content)
    count += std::holds_alternative<msg::Image>(item) ? 0 : 1;
  return count;
}

// T1: the id lowering gave the answered call.
msg::CallId renamed_call(const msg::CallId& call, Renames& renames) {
  // One id may have several entries, used front to back. With (a, a1) and (a, a2), the first
  // result for a takes a1 and erases that entry; the second takes a2, which stays because no later
  // entry matches, so a third would get a2 again. An id without an entry keeps its name.
  for (auto it = renames.begin(); it != renames.end(); ++it) {
    if (it->first != call) continue;
    msg::CallId use = it->second;
    for (auto later = std::next(it); later != renames.end(); ++later) {
      if (later->first == call) {
        renames.erase(it);
        return use;
      }
    }
    return use;
  }
  return call;
}

// Steps T1 to T6; true when the result was kept as it stands.
bool lower_tool_result(const msg::ToolResult& result, Renames& renames, const LoweringWire& wire,
                       std::vector<msg::UserContent>& out, std::vector<msg::Image>& attached) {
  // Call this once per result: it may erase an entry, and a second call would then return the next
  // result's id.
  msg::CallId call = renamed_call(result.call, renames);
  const bool multi = wire.tool_result_images() || wire.tool_result_parts();

  // One image that needs normalising, or that the wire refuses, sends the whole result down the
  // rebuilding path.
  bool images_stay = true;
  for (const auto& item : result.content) {
    const auto* image = std::get_if<msg::Image>(&item);
    if (!image) continue;
    bool stays = wire.tool_result_images() && !is_unknown(image->data) &&
                 !std::holds_alternative<Source::Raw>(image->data.value) &&
                 offerable_as_is(*image) && ask(wire, msg::UserContent(*image));
    if (!stays) {
      images_stay = false;
      break;
    }
  }
  // An unchanged id is part of the test because the kept result still carries its old one. Empty
  // or blank content also fails here, so that it gets a note below.
  if (call == result.call && images_stay && has_content(result.content) &&
      (multi || non_images(result.content) <= 1)) {
    out.emplace_back(result);
    return true;
  }

  msg::ToolResult lowered{std::move(call), result.name, {}, result.is_error};
  for (const auto& item : result.content) {
    const auto* image = std::get_if<msg::Image>(&item);
    if (!image) {
      if (const auto* text = std::get_if<msg::Text>(&item)) {
        lowered.content.emplace_back(*text);
      } else {
        lowered.content.push_back(item);
      }
      continue;
    }
    msg::Image normal = normalize_image_source(*image);
    const bool known = !is_unknown(normal.data);
    msg::UserContent offered = normal;
    // The order of preference is inside the result, then in the separate attachment message with a
    // pointer left in the result, then a note that the image was omitted.
    if (wire.tool_result_images() && known && ask(wire, offered)) {
      lowered.content.emplace_back(std::move(normal));
    } else if (wire.images() && known && ask(wire, offered)) {
      attached.push_back(std::move(normal));
      push_note(lowered.content, see_attached);
    } else {
      push_note(lowered.content, tool_image_omitted);
    }
  }
  // The error marker goes into the text too: a failed call without output reads "[tool error] (no
  // tool output)".
  if (!has_content(lowered.content)) {
    lowered.content.clear();
    lowered.content.emplace_back(note(result.is_error
                                          ? "[tool error] " + std::string(no_tool_output)
                                          : std::string(no_tool_output)));
  } else if (!multi && non_images(lowered.content) >= 2) {
    // This wire takes a single text per result, so text and JSON items are joined by newlines.
    // Text "a" plus an image moved to the attachments becomes "a\n(see attached image)".
    std::string joined;
    std::vector<msg::ToolResultContent> images;
    bool first = true;
    for (auto& item : lowered.content) {
      if (std::holds_alternative<msg::Image>(item)) {
        images.push_back(std::move(item));
        continue;
      }
      if (!first) joined += '\n';
      first = false;
      if (const auto* text = std::get_if<msg::Text>(&item)) {
        joined += text->text;
      } else {
        joined += json::write(std::get<msg::Json>(item).value);
      }
    }
    lowered.content.clear();
    lowered.content.emplace_back(note(joined));
    for (auto& image : images)
      lowered.content.push_back(std::move(image));
  }
  out.emplace_back(std::move(lowered));
  return false;
}

}  // namespace

// Yields the original message, one or two rebuilt ones, or none at all when the content was only
// blank text.
std::vector<SharedMessage> lower_user_message(const SharedMessage& message, Renames& renames,
                                              const LoweringWire& wire) {
  const auto* user = std::get_if<msg::Message::User>(&message->value);
  if (!user) return {message};

  std::vector<msg::UserContent> parts;
  std::vector<msg::Image> attached;
  bool unchanged = true;

  for (const auto& part : user->content) {
    if (const auto* text = std::get_if<msg::Text>(&part)) {
      if (is_blank(text->text)) {
        unchanged = false;
      } else {
        parts.push_back(*text);
      }
    } else if (const auto* image = std::get_if<msg::Image>(&part)) {
      // The untouched image is tried first so that an accepted one does not force a rebuild; only
      // then is the normalised form offered.
      if (wire.images() && offerable_as_is(*image) && ask(wire, part)) {
        parts.push_back(*image);
        continue;
      }
      unchanged = false;
      msg::UserContent normal = normalize_image_source(*image);
      if (wire.images() && !is_unknown(std::get<msg::Image>(normal).data) && ask(wire, normal)) {
        parts.push_back(std::move(normal));
      } else {
        push_note(parts, wire.images() ? image_refused : image_no_support);
      }
    } else if (std::holds_alternative<msg::Audio>(part) ||
               std::holds_alternative<msg::Video>(part)) {
      // Cleared even if the wire accepts the part, so a message with audio or video is always
      // rebuilt.
      unchanged = false;
      const bool audio = std::holds_alternative<msg::Audio>(part);
      msg::UserContent copy = part;
      Source& source = audio ? std::get<msg::Audio>(copy).data : std::get<msg::Video>(copy).data;
      if (!is_unknown(source)) {
        // Encoding comes before asking, so the wire judges the very form that would be sent.
        raw_to_base64(source);
        if (ask(wire, copy)) {
          parts.push_back(std::move(copy));
          continue;
        }
      }
      push_note(parts, audio ? audio_refused : video_refused);
    } else if (const auto* document = std::get_if<msg::Document>(&part)) {
      unchanged = false;
      msg::UserContent copy = *document;
      auto& data = std::get<msg::Document>(copy).data;
      auto* source = std::get_if<Source>(&data.value);
      if (source && is_unknown(*source)) {
        push_note(parts, document_refused);
        continue;
      }
      if (source) raw_to_base64(*source);
      if (ask(wire, copy)) {
        parts.push_back(std::move(copy));
        continue;
      }
      // Inline text survives a refusal as an ordinary text part.
      if (const auto* inline_text = std::get_if<msg::DocumentData::Text>(&data.value)) {
        parts.emplace_back(note(inline_text->value));
        continue;
      }
      const auto* b64 = std::get_if<Source::Base64>(&source->value);
      // Raw bytes are base64 by now, so both kinds get this last chance. A refused non-PDF
      // document holding "aGk=" becomes the text "hi"; a PDF, a missing media type or bytes that
      // are not UTF-8 end in the refusal note.
      if (b64 && document->media_type && *document->media_type != msg::DocumentMediaType::pdf) {
        if (auto bytes = base64_decode(b64->value, true); bytes && valid_utf8(*bytes)) {
          parts.emplace_back(note(std::string(bytes->begin(), bytes->end())));
          continue;
        }
      }
      push_note(parts, document_refused);
    } else {
      // The callee appends the result to parts itself; its return value only says whether the
      // message is still unchanged.
      if (!lower_tool_result(std::get<msg::ToolResult>(part), renames, wire, parts, attached)) {
        unchanged = false;
      }
    }
  }

  if (unchanged && attached.empty()) return {message};
  std::vector<SharedMessage> out;
  if (!parts.empty())
    out.push_back(std::make_shared<const msg::Message>(msg::Message::user(std::move(parts))));
  // Attached images follow the message whose tool results point to them, in the order they were
  // found.
  if (!attached.empty()) {
    std::vector<msg::UserContent> attachment;
    attachment.emplace_back(note(attached_images_text));
    for (auto& image : attached)
      attachment.emplace_back(std::move(image));
    out.push_back(std::make_shared<const msg::Message>(msg::Message::user(std::move(attachment))));
  }
  return out;
}

}  // namespace gantry_core::completion::history
