/*
 * Forwards reading and writing of messages and authors to the shared completion message code, so
 * the log keeps no encoding of its own. The three readers all pass the logged read mode, whether
 * they start from text or from a parsed value, and hand failures back in the result.
 */
#include "gantry/memory/logged_message.h"

#include "gantry/core/completion/message_json.h"

namespace gantry_memory {

namespace message = gantry_core::completion::message;

void write_logged_message(const Message& message, json::Writer& out) {
  message::write_logged_message(out, message);
}

std::string logged_message_text(const Message& message) {
  std::string text;
  json::Writer out(text);
  message::write_logged_message(out, message);
  return text;
}

json::Result<Message> read_logged_message(std::string_view text) {
  return message::read_message_text(text, message::ReadMode::logged());
}

void write_author_kind(const Author& author, json::Writer& out) {
  message::write_author(out, author);
}

json::Result<Author> read_logged_author_text(std::string_view text) {
  // Repeated keys stay in the parsed value, so read_author gets to see them.
  auto value = json::parse(text, {json::Duplicates::keep_all});
  if (!value) return std::unexpected(value.error());
  return message::read_author(*value, message::ReadMode::logged());
}

json::Result<Author> read_logged_author(const json::Value& value) {
  return message::read_author(value, message::ReadMode::logged());
}

}  // namespace gantry_memory
