// Operations on the message model itself: local ids, the blank-part test of history lowering,
// tool output as text, and the Copilot upstream's facts.
#include "gantry/core/completion/message.h"

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/http/random.h"
#include "gantry/http/text.h"

namespace gantry_core::completion::message {

namespace {

// True when the part has no native item or has one that is no longer fresh, so only a fresh item
// can make a blank part worth sending.
bool stale_or_none(const AssistantContent& part) {
  auto state = fresh_native(part);
  return !state || !state->fresh;
}

}  // namespace

Uuid Uuid::random_v4() {
  Uuid uuid;
  // Two 64-bit draws fill the 16 bytes, low byte first.
  for (std::size_t i = 0; i < 16; i += 8) {
    std::uint64_t bits = gantry_http::random_bits();
    for (std::size_t k = 0; k < 8; ++k)
      uuid.bytes[i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
  // The high half of byte 6 is the version, 4, and the top two bits of byte 8 are the variant,
  // binary 10. So 0xAB in byte 6 becomes 0x4B and 0xFF in byte 8 becomes 0xBF, and the other 122
  // bits stay random.
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
  return uuid;
}

std::string Uuid::text() const {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4
    // hyphens fill the 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[bytes[i] >> 4]);
    out.push_back(hex[bytes[i] & 0xF]);
  }
  return out;
}

bool empty_on_wire(const AssistantContent& part) {
  return std::visit(
      [&](const auto& body) {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, Text>) {
          // Blank text alone does not make the part empty, because a fresh native item still has
          // something to send. The whole part is passed since freshness is judged on the variant,
          // not on its body.
          return gantry_http::is_blank(body.text) && stale_or_none(part);
        } else if constexpr (std::is_same_v<T, Reasoning>) {
          // A redacted part travels only as its native item; its visible text does not matter.
          if (body.redacted) return stale_or_none(part);
          return gantry_http::is_blank(body.text) && stale_or_none(part);
        } else if constexpr (std::is_same_v<T, Opaque>) {
          return !body.replay;
        } else {
          // Other kinds, such as tool calls, count as content even when their fields are empty.
          return false;
        }
      },
      part);
}

// A single plain text is returned as it is, without quotes, and a single JSON value in its written
// form. Anything else becomes a JSON array, so no parts give "[]" and a lone text with a native
// item gives an array of one.
std::string tool_result_text(std::span<const ToolResultContent> parts) {
  if (parts.size() == 1) {
    if (const auto* text = std::get_if<Text>(&parts[0]); text != nullptr && !text->native) {
      return text->text;
    }
    if (const auto* value = std::get_if<Json>(&parts[0])) return json::write(value->value);
  }
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ',';
    out += write_content_json(parts[i]);
  }
  out += ']';
  return out;
}

// Both facts only ever switch one way, so a single match anywhere in the history decides them, and
// an empty history gives "user" without vision. A user text, an assistant reply and a user image
// give "agent" with vision. Images count only as direct parts of user messages. The pointers are
// dereferenced untested and must not be null.
CopilotInitiator copilot_initiator(std::span<const std::shared_ptr<const Message>> messages) {
  CopilotInitiator facts{"user", false};
  for (const auto& message : messages) {
    if (std::holds_alternative<AssistantMessage>(message->value)) facts.initiator = "agent";
    const auto* user = std::get_if<Message::User>(&message->value);
    if (user == nullptr) continue;
    for (const auto& part : user->content) {
      if (std::holds_alternative<ToolResult>(part)) facts.initiator = "agent";
      if (std::holds_alternative<Image>(part)) facts.vision = true;
    }
  }
  return facts;
}

// The makers the header declares.
CallId CallId::provider(std::string id) {
  // The text is taken as given, even when empty; unique_call_id avoids that case by making a local
  // id instead.
  return CallId{Provider{std::move(id)}};
}
CallId CallId::local(Uuid id) {
  return CallId{Local{id}};
}
StopReason StopReason::error(std::string text) {
  return {Kind::error, std::move(text)};
}
StopReason StopReason::aborted(std::string text) {
  return {Kind::aborted, std::move(text)};
}
Message Message::system(std::string text) {
  return Message{System{std::move(text)}};
}
Message Message::user(std::vector<UserContent> parts) {
  return Message{User{std::move(parts)}};
}
// The reply is itself an alternative of the message variant, without a wrapper like System or
// User, so it is tested for directly.
Message Message::assistant(AssistantMessage reply) {
  return Message{std::move(reply)};
}
AuthorKind AuthorKind::of_plugin(std::string name) {
  return {Kind::plugin, std::move(name)};
}

// The comparisons the header declares, defined here once: defaulted inline, each file that
// included the header instantiated the comparison of every variant and vector they hold.
bool CallId::Provider::operator==(const Provider&) const = default;
bool CallId::Local::operator==(const Local&) const = default;
// The alternatives count as well as the text: a provider id spelled like a local id's text is not
// equal to it. unique_call_id compares texts for that reason of form.
bool CallId::operator==(const CallId&) const = default;
bool Native::operator==(const Native&) const = default;
bool Span::operator==(const Span&) const = default;
bool Range::operator==(const Range&) const = default;
bool DocumentRange::operator==(const DocumentRange&) const = default;
bool SourceLocation::Document::operator==(const Document&) const = default;
bool SourceLocation::Url::operator==(const Url&) const = default;
bool SourceLocation::File::operator==(const File&) const = default;
bool SourceLocation::SearchResult::operator==(const SearchResult&) const = default;
bool SourceLocation::ToolOutput::operator==(const ToolOutput&) const = default;
bool SourceLocation::operator==(const SourceLocation&) const = default;
bool Source::operator==(const Source&) const = default;
bool Citation::operator==(const Citation&) const = default;
bool Citations::operator==(const Citations&) const = default;
// The native item takes part in the comparison, so texts with the same words can still differ; use
// copy_without_native to leave it out.
bool Text::operator==(const Text&) const = default;
bool DocumentSourceKind::Url::operator==(const Url&) const = default;
bool DocumentSourceKind::Base64::operator==(const Base64&) const = default;
bool DocumentSourceKind::FileId::operator==(const FileId&) const = default;
bool DocumentSourceKind::Raw::operator==(const Raw&) const = default;
bool DocumentSourceKind::Unknown::operator==(const Unknown&) const = default;
// Equality is by stored form, so raw bytes never equal their own base64 text. Normalize images
// before comparing them by content.
bool DocumentSourceKind::operator==(const DocumentSourceKind&) const = default;
bool DocumentData::Text::operator==(const Text&) const = default;
bool DocumentData::operator==(const DocumentData&) const = default;
bool Image::operator==(const Image&) const = default;
bool Audio::operator==(const Audio&) const = default;
bool Video::operator==(const Video&) const = default;
bool Document::operator==(const Document&) const = default;
bool ToolFunction::operator==(const ToolFunction&) const = default;
bool ToolCall::operator==(const ToolCall&) const = default;
bool Reasoning::operator==(const Reasoning&) const = default;
bool Opaque::operator==(const Opaque&) const = default;
bool Json::operator==(const Json&) const = default;
bool ToolResult::operator==(const ToolResult&) const = default;
bool Origin::operator==(const Origin&) const = default;
// The text is compared along with the kind, so two errors with different texts are unequal.
bool StopReason::operator==(const StopReason&) const = default;
bool AssistantMessage::operator==(const AssistantMessage&) const = default;
bool Message::System::operator==(const System&) const = default;
bool Message::User::operator==(const User&) const = default;
bool Message::operator==(const Message&) const = default;
bool AuthorKind::operator==(const AuthorKind&) const = default;
bool Author::operator==(const Author&) const = default;
bool CopilotInitiator::operator==(const CopilotInitiator&) const = default;

}  // namespace gantry_core::completion::message
