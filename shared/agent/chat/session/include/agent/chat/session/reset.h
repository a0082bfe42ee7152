// Stopping a turn, starting a new conversation and reopening a saved chat, on the UI thread.
//
//   stop_chat_turn(session);        // the stop button: the loop reports the end later
//   reset_chat_session(session);    // a new chat: the running turn stored, a new id
//   auto opened = open_chat("");    // the newest saved chat becomes the pane's chat
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat/tool_state.h"
#include "agent/records/shown_turn.h"

namespace corvella::agent {

// Signals the running turn's stop and ends the agent's waiting background calls at once;
// nothing when no turn runs.
void stop_chat_turn(ChatSession& session);

// The program's end: the last answer's rest taken first (`await_answer_rest`), then the running
// turn as far as it came (the user's message and the answer so far) stored as stopped, behind
// what the harness loop was handed before; chats.db given up to 15 s to take every write still on
// its way (a chat row waiting for another program's lock among them), then the harness session
// dropped.
void end_chat_session(ChatSession& session);

// Lets the chat's harness session go without waiting on the pane's thread: while the last
// answer's rest may still come it finishes beside the chat (`let_answer_finish`, its late words
// shown in the chat, the chat's next turns stored after them); otherwise each turn still running
// is stored as stopped and the harness dropped at once. Every road that drops a chat's harness (a
// new chat, another chat opened, a settings pick, a sign-in change or sign-out, an outdated
// session) goes through it or through `end_chat_session`.
void release_chat_harness(ChatSession& session);

// New settings for the chat's harness (a model or effort picked, a key stored or removed, a
// limit changed): the next message starts a harness session with them, the harness let go now
// (`release_chat_harness`) when no turn runs, else once the running one ends.
void renew_chat_harness(ChatSession& session);

// The one wait for the last answer's rest: while the harness says the rest of the answer that
// ended last may still come (`answer_rest_coming`), each message held behind it (sent since, its
// prompt not yet written) is stopped before its prompt and its turn's end taken through the pump
// (stored once, under its own turn, and counted, so that a late amend lengthens only its own
// answer's row); the harness is told to settle the rest (`HarnessRequest::Settle`: shown from
// what the agent stored) and its words are taken into that answer, at most 10 s of the agent's
// time. The harness kept.
void await_answer_rest(ChatSession& session);

// The notice the pane shows while a chat let go still finishes its last answer.
inline constexpr std::string_view finishing_answer_text =
    "Finishing the last answer of the chat before…";

// A chat let go (a new chat, another chat opened) while its last answer's rest may still come:
// its harness and turns move to `finishing_chats`, where each message held behind the rest is
// stopped before its prompt and the rest is taken in, pumped with the chat shown
// (`advance_finishing_chats`), so that the pane never waits for it. False when nothing is to wait
// for (the session unchanged). Until it has finished, a read of that chat waits for it.
// `same_chat`: the pane goes on in that chat with a new harness (`release_chat_harness`).
bool let_answer_finish(ChatSession& session, bool same_chat = false);

// A turn of the chat ended, handed to the chat's harness to be stored: held in `turns_behind`
// while a harness let go in this chat still finishes (or turns wait there already), so that the
// chats.db rows keep their order; false when the session has no harness to hand it to.
bool send_turn_to_store(ChatSession& session, ShownTurn turn);
// A stored turn again, lengthened by late words (`HarnessRequest::Amend`: the turn `from_end`
// turns before the chat's last), handed to the chat's harness the same road as its turns: held
// behind the turns still waiting in `turns_behind` (its own among them), so that it is stored
// after them and takes its own turn's row, never the row of the turn stored last before them.
bool send_amend_to_store(ChatSession& session, ShownTurn turn, std::uint32_t from_end);
// The turns held so handed to the session's harness now, in order (stored directly without one).
void hand_turns_behind(ChatSession& session);

// One step of each chat let go: its events pumped (shown nowhere), held messages stopped; a chat
// whose rest has come, or whose bound passed, stores its turns still running as stopped and lets
// its harness go. After the last, the finishing notice is taken back. Whether any still finish.
bool advance_finishing_chats(ChatSession& session);

// The same, waited through until every chat let go has finished (the program's end).
void finish_chats_let_go(ChatSession& session);

// A fresh conversation: the interrupted turn closed and stored (and each message sent after it
// whose turn had not begun), the last answer's rest taken first (`release_chat_harness`), the
// harness session dropped, a new chat id, everything of the old chat cleared.
void reset_chat_session(ChatSession& session);

// A reopened chat: its decoded turns in stored order and its attachments folder.
struct OpenedChat {
  std::string id;
  std::vector<ShownTurn> turns;
  std::filesystem::path attachments_folder;
};

// Opens the saved chat (an empty id: the newest) in the thread's session: its turns read and
// decoded, the running turn stopped, the session reset and set to the chat. An error text
// changes nothing.
std::expected<OpenedChat, std::string> open_chat(std::string_view chat_id);
// The same on a borrowed session.
std::expected<OpenedChat, std::string> open_chat_in(ChatSession& session, std::string_view chat_id);

// The open in its three steps, for an open that reads the chat on another thread:
//   auto id = chat_to_open(session, "");                     // the UI thread: which chat
//   post_chat_read(*store, *id, true, limit, shown);         // the store's writer: the JSON
//   enter_chat(session, *id, turns->size(), highest_tool_line(*turns));  // the UI thread
// Which chat an open asks for: the id given (of the store's own form), else the newest listed.
std::expected<std::string, std::string> chat_to_open(ChatSession& session, std::string_view id);
// The chat's stored turns decoded, in stored order (a turn that does not decode is left out),
// those kept beside chats.db waiting to be moved in after the rest, as they are stored now: every
// road that shows a stored chat reads it here. `to_open`: a chat saved nowhere is an error
// (`stored_turn_texts`), so that an open never opens nothing.
std::expected<std::vector<ShownTurn>, std::string> read_stored_chat_turns(ChatStore& store,
                                                                          std::string_view chat_id,
                                                                          bool to_open = false);
// Logged when a chat is read before every turn and amend sent to be stored for it had come.
inline constexpr std::string_view turns_not_come_line =
    "chat: a turn sent to be stored hadn't come when the chat was read";
// The same once the turns and amends sent to be stored for the chat have come (at most
// `read_wait`, then `turns_not_come_line` is logged): the chat shown is the chat stored. It waits
// on the calling thread, never the store's writer (a turn it waits for may be stored by a write
// posted there): for a caller that can wait, whose waiting holds back no turn of the chat.
std::expected<std::vector<ShownTurn>, std::string> read_chat_turns(ChatStore& store,
                                                                   std::string_view chat_id,
                                                                   bool to_open = false);
// What a chat read for the pane gives: its turns or the error (to be taken), and whether every
// turn sent to be stored for it had come (false: its bound passed first, or the store ended).
using ChatReadShown =
    std::function<void(std::expected<std::vector<ShownTurn>, std::string>& turns, bool whole)>;
// Reads the chat (`read_stored_chat_turns`) on the store's writer thread once the turns and
// amends sent to be stored for it have come, the writes posted meanwhile going on
// (`ChatStore::post_read`), or at `limit` (none: no bound), logging `turns_not_come_line`; then
// hands it to `shown` there.
void post_chat_read(ChatStore& store, std::string chat_id, bool to_open,
                    std::optional<std::chrono::milliseconds> limit, ChatReadShown shown);
// The highest tool line id among the turns' answers (0 for none): the session's counter of a
// chat reopened with them.
std::uint32_t highest_tool_line(const std::vector<ShownTurn>& turns);
// The running turn stopped, the session reset and set to the chat whose `turn_count` turns were
// read, its tool line counter at `tool_lines`.
void enter_chat(ChatSession& session, std::string chat_id, std::size_t turn_count,
                std::uint32_t tool_lines);

}  // namespace corvella::agent
