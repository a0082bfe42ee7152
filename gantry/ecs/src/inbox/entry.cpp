// The inbox entry of a waiting message, and reading message parts back by kind.
#include "gantry/ecs/inbox/entry.h"

#include <array>
#include <exception>

#include "gantry/core/completion/message_json.h"

namespace gantry_ecs::inbox {

namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;

namespace {

// read_message_part compares against these by position, 0 for text and 1 for attachment, and
// write_incoming spells the same two names out as literals, so a rename has to be made in both
// places.
constexpr std::array<std::string_view, 2> part_kinds = {"text", "attachment"};
// The order is also the layout of the array form: `["a.png", content]` is read as label, then
// content.
constexpr std::array<std::string_view, 2> attachment_fields = {"label", "content"};
constexpr std::string_view attachment_pair = "struct Attachment with 2 elements";
constexpr std::string_view bare_kind_text = "invalid type: unit variant, expected newtype variant";

// Also reads the payload of a text part, so a wrong type there gives the same "a string" error as
// a bad label.
json::Result<std::string> read_label(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(json::errors::invalid_type(value, "a string"));
  return value.get<std::string>();
}

// The label is read first, so when both values are bad the error names the label.
json::Result<Attachment> attachment_of(const json::Value& label, const json::Value& content) {
  auto text = read_label(label);
  if (!text) return std::unexpected(text.error());
  auto read = msg::read_user_content(content);
  if (!read) return std::unexpected(read.error());
  return Attachment{std::move(*text), std::move(*read)};
}

// The message's JSON form, or null when it cannot be written.
json::Value written_or_null(const Incoming& message) {
  try {
    std::string text;
    json::Writer out(text);
    write_incoming(out, message);
    // The text is parsed back because an aside holds a JSON value while write_incoming only
    // produces text. A parse error is dropped here and ends in the same null as a thrown
    // exception.
    auto value = json::parse(text, {json::Duplicates::keep_last, 1024});
    if (value) return std::move(*value);
  } catch (const std::exception&) {
  }
  return json::Value();
}

}  // namespace

// The entry is added even when the message could not be written; its value is then null. The
// returned number is the new aside's id.
std::uint64_t record_in_inbox(conv::Conversation& conversation, const Incoming& message) {
  conv::Aside aside;
  aside.kind = std::string(inbox_aside_key);
  // Ties the entry to the last message present now: with ids 3, 5, 8 it follows 8. In a
  // conversation without messages `after` stays unset.
  if (!conversation.meta.empty()) aside.after = conversation.meta.back().id;
  aside.author = msg::Author{{msg::AuthorKind::Kind::gantry, {}}, {}, {}, {}};
  aside.value = written_or_null(message);
  aside.saved = true;
  return conv::add_aside(conversation, std::move(aside));
}

// Takes two forms, an array of exactly two elements or an object with both fields. An array of one
// or of three is refused with its length.
json::Result<Attachment> read_attachment(const json::Value& value) {
  if (value.is_array()) {
    if (value.size() < attachment_fields.size()) {
      return std::unexpected(json::errors::invalid_length(value.size(), attachment_pair));
    }
    if (value.size() > attachment_fields.size()) {
      return std::unexpected(json::errors::invalid_length(value.size(), "fewer elements in array"));
    }
    return attachment_of(value[0], value[1]);
  }
  if (!value.is_object()) {
    return std::unexpected(json::errors::invalid_type(value, "struct Attachment"));
  }
  // Holds pointers into `value`, so nothing is copied until both fields are known to be there.
  // Keys other than the two are passed over.
  std::array<const json::Value*, attachment_fields.size()> found{};
  for (const auto& [key, member] : value.items()) {
    for (std::size_t n = 0; n < found.size(); ++n) {
      if (key != attachment_fields[n]) continue;
      if (found[n]) return std::unexpected(json::errors::duplicate_field(attachment_fields[n]));
      found[n] = &member;
    }
  }
  // Checked in field order: an empty object is reported as missing `label`.
  for (std::size_t n = 0; n < found.size(); ++n) {
    if (!found[n]) return std::unexpected(json::errors::missing_field(attachment_fields[n]));
  }
  return attachment_of(*found[0], *found[1]);
}

// A null `value` means the kind came as a bare name, which read_part passes on for a JSON string.
// A known kind is then refused for lacking its payload, while an unknown one is reported as
// unknown with or without a payload.
json::Result<MessagePart> read_message_part(std::string_view kind, const json::Value* value) {
  if (kind == part_kinds[0]) {
    if (!value) return std::unexpected(json::errors::custom(std::string(bare_kind_text)));
    auto text = read_label(*value);
    if (!text) return std::unexpected(text.error());
    return MessagePart{MessagePart::Text{std::move(*text)}};
  }
  if (kind == part_kinds[1]) {
    if (!value) return std::unexpected(json::errors::custom(std::string(bare_kind_text)));
    auto attachment = read_attachment(*value);
    if (!attachment) return std::unexpected(attachment.error());
    return MessagePart{std::move(*attachment)};
  }
  return std::unexpected(json::errors::unknown_variant(kind, part_kinds));
}

// Both overloads write the key `call`; keep them alike so that the two outputs match.
json::Result<void> write_call_id(json::Value& object, const msg::CallId& id) {
  object["call"] = msg::call_id_value(id);
  return {};
}

void write_call_id(json::Writer& out, const msg::CallId& id) {
  out.key("call").value(msg::call_id_value(id));
}

}  // namespace gantry_ecs::inbox
