// The notes put in front of a user's chat message before it goes to the chat's agent: the deck's
// template brief (once per deck in a chat), the skills the user named with a slash, the files the
// user attached, and a change of the web-search switch. Pictures among the attachments travel
// with the message. Each note begins "[From corvella" or "[Context from corvella" so that the
// agent can tell the add-in's words from the user's.
//
//   render_chat_context(session.message_context, harness_requests, attachments_folder,
//                       active_deck, text, attachments);
//
// Runs on the UI thread; the only hand-over to another thread is the harness channel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/harness.h"
#include "agent/tools/reference_docs.h"
#include "async/channel.h"
#include "template/template_index.h"

namespace corvella::templates {

// What a chat keeps for its message notes.
struct ChatMessageContext {
  std::optional<std::string> briefed_deck;  // the full path of the deck the agent was told about
  // The template read for that deck; none when it was unreadable (it is not read again while
  // that deck stays the chat's deck).
  std::optional<SharedTemplateIndex> deck_template;
  bool briefed = false;  // the brief of that deck has been given in this chat
  bool web_search = false;
  std::optional<bool> web_search_told;  // what the agent was last told; none: nothing yet
  std::uint32_t messages_sent = 0;
};

// A file of the message, as the chat's attachments folder holds it.
struct MessageAttachment {
  std::string name;
  std::optional<std::string> source;  // for a Microsoft 365 pick, the text naming where it is
  std::uint64_t size = 0;
  bool operator==(const MessageAttachment&) const = default;
};

// The deck the user is working in, as the chat sees it.
struct ActiveDeck {
  std::string full_name;
  std::string name;
  bool operator==(const ActiveDeck&) const = default;
};

// How the chat reaches the active deck: its identity (none when it can't be read) and its
// template (none when unreadable).
struct DeckReader {
  std::function<std::optional<ActiveDeck>()> identity;
  std::function<std::optional<SharedTemplateIndex>()> read_template;
};

using HarnessRequests = async::Sender<agent::harness::HarnessRequest>;

// The largest attachment sent along as a picture.
inline constexpr std::uint64_t max_picture_bytes = 3'750'000;

// "{} bytes" below 1024, "{} KB" (rounded) below 1,048,576, "{:.1} MB" from there.
std::string attachment_size_text(std::uint64_t bytes);

// The skills the text names with "/name" (trailing ASCII punctuation cut), each once, in the
// order of first mention.
std::vector<agent::ReferenceDoc> named_skills(std::string_view text,
                                              std::span<const agent::ReferenceDoc> skills);

// The next attachment from `at` that is a JPEG or PNG of at most `max_picture_bytes`, read from
// the folder by the last component of its name only; `at` moves past it. None at the end.
// Unreadable, larger and other files are passed over without a word.
std::optional<agent::harness::ImageAttachment> next_picture_attachment(
    std::span<const MessageAttachment>::iterator& at,
    std::span<const MessageAttachment>::iterator end,
    const std::filesystem::path& attachments_folder);

// Queues a message without pictures on the chat's harness channel; nothing without a channel.
void queue_user_message(ChatMessageContext& chat, const HarnessRequests* requests,
                        std::string text);

// Composes the message (web-search note, attachments note, skills, template context, the user's
// words, from the top) and queues it with its pictures; without a channel the message is dropped.
void render_chat_context(ChatMessageContext& chat, const HarnessRequests* requests,
                         const std::filesystem::path& attachments_folder, const DeckReader& deck,
                         std::string_view text, std::span<const MessageAttachment> attachments);

}  // namespace corvella::templates
