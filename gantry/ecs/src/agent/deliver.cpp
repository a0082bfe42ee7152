/*
 * Turns an incoming message into a user entry and adds it to the agent's conversation. The parts
 * are taken in order: text is kept or trimmed depending on who wrote it, and an image the
 * connected model can't read is held back with a notice. Output that is not the user's own gets a
 * line naming its author, placed before the content so the model can tell the two apart.
 */
#include "gantry/ecs/agent/deliver.h"

#include <optional>
#include <string>
#include <vector>

#include "gantry/ecs/prompt/prompt.h"
#include "json/utf8.h"

namespace gantry_ecs::agent {

namespace msg = gantry_core::completion::message;

namespace {

// The user gets no line. An agent whose id starts with 1a2b3c4d and whose title is Plan gives:
// [Output of agent 1a2b3c4d "Plan", not the user's words]. An agent without a sender id is shown
// as "?".
std::optional<std::string> author_line(const msg::Author& author) {
  std::string label;
  switch (author.kind.kind) {
    case msg::AuthorKind::Kind::user:
      return std::nullopt;
    case msg::AuthorKind::Kind::agent:
      label = "agent " + (author.from ? short_agent_id(*author.from) : std::string("?"));
      break;
    case msg::AuthorKind::Kind::plugin:
      label = "plugin " + author.kind.plugin;
      break;
    case msg::AuthorKind::Kind::gantry:
      label = "gantry";
      break;
  }
  if (author.title) label += " \"" + *author.title + "\"";
  return "[Output of " + label + ", not the user's words]";
}

// Being of the user kind is not enough: a sender, request or title is information that the entry
// must keep.
bool is_plain_user(const msg::Author& author) {
  return author.kind.kind == msg::AuthorKind::Kind::user && !author.from && !author.request &&
         !author.title;
}

}  // namespace

// Counts eight code points, not bytes, so a multi-byte character is never cut in half. A shorter
// id comes back whole.
std::string short_agent_id(std::string_view id) {
  std::size_t at = 0;
  for (int n = 0; n < 8 && at < id.size(); ++n)
    json::utf8::next_code_point(id, at);
  return std::string(id.substr(0, at));
}

void deliver_message(ecs::Entity agent, const model::Connection* connection,
                     const inbox::Incoming* message,
                     gantry_core::conversation::Conversation& conversation,
                     ecs::MessageWriter<Notice>& notices) {
  if (!message) return;
  // Holds the author line until it is placed: joined to the first text part, or put in front of
  // everything if there is no text part.
  std::optional<std::string> pending = author_line(message->author);
  std::vector<msg::UserContent> items;
  std::vector<std::string> labels_left_out;

  for (const auto& part : message->parts) {
    if (const auto* text = std::get_if<inbox::MessagePart::Text>(&part.value)) {
      const std::string_view trimmed = prompt::trim_white_space(text->text);
      // A blank first text part still uses up the author line, which then stands alone.
      if (pending) {
        std::string joined = *pending;
        if (!trimmed.empty()) {
          joined += '\n';
          joined += trimmed;
        }
        items.emplace_back(msg::Text{std::move(joined), {}, {}});
        pending.reset();
      } else if (!trimmed.empty()) {
        // The user's own words go as written (the chat keeps them so): their leading line
        // breaks, no-break spaces and trailing white space included; others' texts trimmed.
        const bool own = message->author.kind.kind == msg::AuthorKind::Kind::user;
        items.emplace_back(
            msg::Text{std::string(own ? std::string_view(text->text) : trimmed), {}, {}});
      }
      continue;
    }
    const auto& attachment = std::get<inbox::MessagePart::Attachment>(part.value);
    // With no connection, or one without a model entry, images count as unreadable. Other
    // attachments pass either way.
    const bool reads_images = connection && connection->entry && connection->entry->input.image;
    if (!std::holds_alternative<msg::Image>(attachment.content) || reads_images) {
      items.push_back(attachment.content);
      continue;
    }
    labels_left_out.push_back(attachment.label);
    std::string text =
        connection && connection->entry
            ? connection->entry->display_name + " does not read images, so " + attachment.label +
                  " is sent as its name only."
            : "No model is connected, so " + attachment.label + " is sent as its name only.";
    notices.write(Notice{std::move(text), agent, NoticeLevel::Info});
  }

  // If nothing else is left to send, the labels become the content, so the message isn't empty.
  // This must come before the author line is inserted, since that would make items non-empty.
  if (items.empty()) {
    for (auto& label : labels_left_out)
      items.emplace_back(msg::Text{std::move(label), {}, {}});
  }
  if (pending)
    items.insert(items.begin(), msg::UserContent(msg::Text{std::move(*pending), {}, {}}));

  gantry_core::conversation::Entry entry;
  entry.message = std::make_shared<const msg::Message>(msg::Message::user(std::move(items)));
  // An entry without an author stands for the user's plain words.
  if (!is_plain_user(message->author)) entry.author = message->author;
  std::vector<gantry_core::conversation::Entry> entries;
  entries.push_back(std::move(entry));
  gantry_core::conversation::add_stop_note(conversation, std::move(entries));
}

}  // namespace gantry_ecs::agent
