// Sending a chat message: the harness made sure of, the attached files checked and copied into
// the chat's attachments folder, the deck given its id, the chat listed in chats.db, the turn
// record prepared and the message handed to the harness loop. Returns at once; the agent's work
// arrives through the pump (agent/chat/session/turn_runner.h).
//
//   auto sent = start_chat_turn(session, "What is on slide 1?", {}, {});
//   if (!sent) show(sent.error().text);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat/dispatcher.h"
#include "agent/chat/session/prepare_harness.h"
#include "agent/chat/tool_state.h"
#include "deck_host/deck_host.h"

namespace corvella::agent {

inline constexpr std::size_t max_message_files = 10;
inline constexpr std::uint64_t max_attachment_bytes = 52'428'800;

// A file attached from the computer.
struct LocalFile {
  std::filesystem::path path;
  bool flag = false;
};

// A file picked from the user's Microsoft 365 storage, downloaded to `path`.
struct Microsoft365File {
  std::filesystem::path path;
  bool flag = false;
  std::string mention;   // the name the message mentions it by
  std::string location;  // where it is kept
  std::string changed;   // its last-changed time, ISO 8601
};

// A file of a message from its check to its copy, kept open all the while, so that what was
// checked is what is copied: a link or another file put in its place later is never read.
class CheckedAttachment {
 public:
  CheckedAttachment(std::string name, int fd, std::uint64_t size);
  CheckedAttachment(CheckedAttachment&& other) noexcept;
  CheckedAttachment& operator=(CheckedAttachment&&) = delete;
  CheckedAttachment(const CheckedAttachment&) = delete;
  ~CheckedAttachment();

  const std::string& name() const { return name_; }  // as the messages name it
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  std::string name_;
  int fd_;
  std::uint64_t size_;
};

// Opens the file without following a link and checks the open file: a regular file of at most
// 50 MiB; else the refusal ("{} can't be attached: {}", "{} isn't a file.", the size text).
std::expected<CheckedAttachment, std::string> check_attachment(const std::filesystem::path& path);

// Copies the checked file into a new private file `target`: the bytes copied, or the failure
// ("{} couldn't be attached: {}", or the size text when the file grew past the limit).
std::expected<std::uint64_t, std::string> copy_checked_attachment(
    const CheckedAttachment& source, const std::filesystem::path& target);

// Checks, copies and lists the files, lists the chat, prepares the turn and sends the message:
// the paths of the files it attached, or the notice that stopped it (nothing was sent then).
std::expected<std::vector<std::filesystem::path>, ChatNotice> start_chat_turn(
    ChatSession& session, std::string_view text, const std::vector<LocalFile>& local_files,
    const std::vector<Microsoft365File>& drive_files,
    const windows::DeckHost& deck = bridge_deck_host());

// The agent's message for a text and this message's attachments, with the notes before it (the
// deck's template once per deck, the skills named, the files, a change of web search) and the
// pictures among the files, sent as a turn; raises `running_turns` when it was sent.
void render_chat_context(ChatSession& session, std::string_view text,
                         const std::vector<Attachment>& files,
                         const windows::DeckHost& deck = bridge_deck_host());

// Sends the loop a turn with this text and no images; nothing when the loop is gone.
void send_followup_message(ChatSession& session, std::string text);

// The title of a chat from its first message: its words joined by single spaces, else the first
// file's name; more than 60 characters become 59 and "…".
std::string chat_title(std::string_view text, const std::vector<Attachment>& files);

// The name a file takes beside the names already used (ignoring letter case): its own, else
// "{stem} ({n}){extension}" for the first free n from 2.
std::string unused_attachment_name(std::string_view name, const std::vector<std::string>& taken);

// A size as messages write it: megabytes with one decimal and " MB".
std::string megabytes_text(std::uint64_t bytes);

// A new deck id: 16 random bytes as 32 lowercase hex digits.
std::expected<std::string, std::string> new_deck_id();

}  // namespace corvella::agent
