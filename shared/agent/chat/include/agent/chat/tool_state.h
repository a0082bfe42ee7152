// What the tool calls of a chat share on the UI thread, and the cell that holds it.
//
// `ToolState` is borrowed by one user at a time: the chat code while it handles a chat's work,
// or the add-in's `Tool` member for one call. A borrow that finds the cell taken is refused at
// once, never waited for:
//
//   auto chat = borrow_chat_state();
//   if (!chat) return "Still busy, try again.";
//   run_tool_call_entry(chat->tools(), "get_selection", json::Value::object(), deck);
//
// Slide references resolve against the active presentation through the deck host, following
// the slides a python run replaced (`slide_aliases`).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/chat/pending_call.h"
#include "agent/harness/harness.h"
#include "agent/records/chat_update.h"
#include "agent/records/content.h"
#include "agent/records/shown_turn.h"
#include "agent/records/tool_call.h"
#include "agent/tools/arguments.h"
#include "async/oneshot.h"
#include "deck_host/deck_host.h"
#include "template/chat_context.h"

namespace corvella::agent {

class ChatStore;
struct ChatFileTools;
struct FinishingChat;

// The harness kind of a chat whose harness is not known yet.
inline constexpr std::uint8_t unknown_harness_kind = 255;

struct ToolState {
  // The chat's workspace folder, where the file tools and python work; none outside a chat.
  std::optional<std::filesystem::path> workspace;
  // The file tools of that workspace (and its file helper), made on the chat's first file tool
  // call and made anew when the workspace changes.
  std::shared_ptr<ChatFileTools> file_tools;
  // (slide id, shape id) of every shape the changing tools made, moved or edited, in order; the
  // chat turn takes them out to check them against the template.
  std::vector<std::pair<std::int32_t, std::int32_t>> touched_shapes;
  // Set by the chat code; unset, each call that needs the template reads it anew.
  std::optional<std::optional<templates::SharedTemplateIndex>> cached_template;
  // (the deck's FullName, an old slide id) -> the id of the slide that replaced it.
  std::map<std::pair<std::string, std::int32_t>, std::int32_t> slide_aliases;
  // The template model the slide-code jobs check their slides against, shared with each job;
  // made on the first job.
  SharedTemplateCheck template_check_state;
  // The last slide picture get_slide exported, and what it was taken of: the deck with no unsaved
  // change (its mark), the slide id and the slide's facts as the answer wrote them. A call that
  // finds the same three answers with it and spares the program's export (tens of milliseconds
  // on the UI thread, on every turn that reads an unchanged slide). A deck with an unsaved change
  // is pictured on every call: its facts don't show every change (a picture's image replaced).
  struct SlidePicture {
    windows::SavedDeckMark deck;
    std::int32_t slide_id = 0;
    std::string facts;
    std::vector<std::uint8_t> png;
  };
  std::optional<SlidePicture> last_slide_picture;
};

// A file attached to the chat, as its attachments folder holds it.
struct Attachment {
  std::string name;                 // in the chat's attachments folder
  std::optional<std::string> note;  // for a Microsoft 365 file, what the agent is told of it
  std::uint64_t size = 0;
  bool operator==(const Attachment&) const = default;
};

// The chat's attachments folder and the files in it.
struct ChatAttachments {
  std::filesystem::path folder;
  std::vector<Attachment> files;
};

// A turn being built from the updates of the chat view: the stored turn, and the two clocks of
// its items (the running thinking item's, the turn's own start).
struct TurnRecord {
  ShownTurn turn;
  std::optional<std::chrono::steady_clock::time_point> thinking_since;
  std::optional<std::chrono::steady_clock::time_point> started;
  // The failed titles of the lines still running, by line id: a turn that ends before its call
  // does closes the line under it.
  std::map<std::uint32_t, std::string> failed_titles;
  // The ids of the agent's messages shown in it (an agent that names its messages): their words
  // that come after its end are its own.
  std::vector<std::string> agent_messages;
};

// An answered turn before the one that ended last, whose messages the agent named: a word of one
// of them that comes late lengthens it where it is shown (past the turns begun after it, the
// running one counted) and where it is stored (past the turns stored after it).
struct EarlierTurn {
  TurnRecord record;
  std::uint32_t turns_after = 0;
  std::uint32_t stored_after = 0;
};

// How many earlier turns a chat session keeps (`ChatSession::earlier_turns`).
inline constexpr std::size_t kept_earlier_turns = 16;

// An agent's tool call running on a worker: its numbered record, the running call, the agent's
// reply.
struct PendingToolJob {
  ChatToolCall call;
  PendingToolCall running;
  async::OneshotSender<ToolReply> reply;
};

// The last message sent, kept for sending it again.
struct LastMessage {
  std::string text;
  std::vector<Attachment> files;
};

// The deck context the opening-context renderer put into a message.
struct DeckContext {
  std::string text;
  std::optional<templates::SharedTemplateIndex> deck_template;
  bool context_sent = false;
  bool context_delivered = false;
};

// The UI thread's chat session: the chat open in the pane, its harness session's ends, its
// turn being built and what the tool calls of its agent share. `tools.touched_shapes` holds the
// turn's changed shapes and `tools.slide_aliases` the chat's slide ids.
struct ChatSession {
  ToolState tools;
  // The number of the last tool line; the next call's line is one higher.
  std::uint32_t tool_line_counter = 0;

  std::optional<harness::HarnessSession> harness;
  std::string chat_id;
  std::filesystem::path chats_folder;  // a chat's folder is this folder joined with its id
  ChatAttachments attachments;
  std::vector<PendingToolJob> pending_jobs;
  // Updates made outside a pump (a stop); the next pump hands them out first.
  std::vector<ChatUpdate> pending_updates;
  // The sign-in token the running harness session started with; none when nobody was signed in.
  std::optional<std::string> harness_in_use;
  // The last `prepare_chat_harness` met the harness's refusal to start for this chat (another
  // window holds it, say): the message it was asked for is stored with the refusal.
  bool harness_refused = false;
  std::optional<TurnRecord> current_turn;
  std::optional<TurnRecord> next_turn;
  // The messages sent after `next_turn` whose turns had not begun yet (the one before still held
  // or stopping), in the order sent: each turn that begins takes the first.
  std::deque<TurnRecord> waiting_turns;
  // The turn that ended last, when it was answered, as it stood before it was stored (its words
  // untrimmed), until the next turn ends: the agent's late words lengthen it and it is stored
  // again in its place. A turn stopped before its prompt was written leaves it so: the agent
  // never had that message, and what it writes is still this answer's.
  std::optional<TurnRecord> ended_turn;
  // While `ended_turn` is kept: the turns begun after it (the running one counted) and the
  // turns stored after it.
  std::uint32_t turns_after_ended = 0;
  std::uint32_t stored_after_ended = 0;
  // The answered turns before `ended_turn` whose messages the agent named, oldest first (the
  // last `kept_earlier_turns`): an agent's stream may lag answers behind, and a late word of one
  // of their messages is still that turn's.
  std::vector<EarlierTurn> earlier_turns;
  // The harness said the answer that ended last may still get words it writes late
  // (`HarnessEvent::AnswerRest`): a close waits for them, bounded.
  bool answer_rest_coming = false;
  // The turns the chat's harnesses began in this session, counted at each start.
  std::uint32_t turns_begun = 0;
  // Turns of the chat ended while a harness it let go still finishes beside it, and the late
  // amends of answers among them or before them, in the order made: handed to the chat's harness
  // to be stored once that one's loop has stored all it was handed, so that its late amend of the
  // answer before lands first and each amend finds its turn stored where it counts it
  // (`send_turn_to_store`, `send_amend_to_store`).
  std::vector<harness::HarnessRequest> turns_behind;
  // This chat finishes beside the pane behind a harness let go before it in the same chat (its
  // session holds no list of those): the turns it ends wait in `turns_behind` all the same, until
  // that one has finished (`advance_finishing_chats`).
  bool behind_earlier = false;
  // The chats let go (a new chat, another chat opened) while their last answer's rest was still
  // coming: each finishes beside this one, pumped with it, until that answer is whole and stored
  // (`agent/chat/session/reset.h`).
  std::vector<std::shared_ptr<FinishingChat>> finishing_chats;
  std::optional<LastMessage> last_message;
  std::optional<DeckContext> deck_context;
  // Calls the agent's own stream reported running, by call id.
  std::map<std::string, ChatToolCall, std::less<>> stream_calls;
  // chats.db; null when it could not be opened, and then why (the chats live in memory only).
  std::shared_ptr<ChatStore> store;
  std::optional<std::string> store_problem;
  // While `store` is null: the store in memory that the chats of this run are written to, moved
  // into chats.db once it opens (`ensure_chat_store`).
  std::shared_ptr<ChatStore> held_store;
  // A notice the next message sent shows beside its turn: a damaged chats.db set aside, or the
  // chat that can't be saved.
  std::optional<std::string> store_notice;
  // The agents' sessions of the chat shown, from a store let go after its end kept them beside
  // chats.db: the next store of the add-in connected again goes on with them.
  std::vector<std::pair<std::string, std::string>> carried_sessions;
  // The marks of the files beside chats.db that this session's ends kept: the stores it opens
  // after take them in as its own, not as chats of the program's end.
  std::vector<std::string> kept_marks;
  std::string store_problem_told;       // the chat last told that it can't be saved
  std::string store_problem_told_text;  // and what it was told
  std::uint32_t feedback_pending = 0;   // 0 or 1
  std::uint32_t running_turns = 0;      // messages, feedback turns and compressions running
  bool restart_harness = false;
  bool stop_requested = false;
  bool compressing = false;
  // What the message notes keep: the briefed deck, the web-search switch and what the agent was
  // last told of it (none when it must be told again), the messages sent.
  templates::ChatMessageContext message_context;
  std::uint8_t harness_kind = unknown_harness_kind;
  // The store and the first chat id have been set up (`borrow_chat_session`).
  bool opened = false;
  // The session's next end is the add-in's disconnection while the program goes on (it may be
  // connected again), not the program's end: what that end keeps beside chats.db is told so.
  bool add_in_disconnecting = false;
};

// The store the session's writes go to: chats.db's, else the one held in memory meanwhile; null
// when there is neither.
inline ChatStore* chat_store_for_writes(const ChatSession& session) {
  return session.store ? session.store.get() : session.held_store.get();
}

// The borrow of this thread's chat state, given back when it ends.
class ChatStateBorrow {
 public:
  explicit ChatStateBorrow(ChatSession& state);
  ~ChatStateBorrow();
  ChatStateBorrow(ChatStateBorrow&& other) noexcept;
  ChatStateBorrow(const ChatStateBorrow&) = delete;
  ChatStateBorrow& operator=(const ChatStateBorrow&) = delete;
  ChatStateBorrow& operator=(ChatStateBorrow&&) = delete;

  ChatSession& state() const { return *state_; }
  ToolState& tools() const { return state_->tools; }

 private:
  ChatSession* state_;
};

// This thread's chat state, made on first use; none while another borrow of it is alive.
std::optional<ChatStateBorrow> borrow_chat_state();

// The text of a refused borrow.
inline constexpr std::string_view still_busy_text = "Still busy, try again.";

// The slide id an old id stands for in the active deck: replacements followed from the first to
// the newest, at most as many steps as there are aliases; the id itself without a deck or
// aliases.
std::int32_t follow_slide_aliases(const ToolState& state, std::int32_t slide_id,
                                  const windows::DeckHost& deck);

// The id of the slide a reference names: a position through `slide_at_index`, an id through
// its aliases (not checked against the deck), the current slide through `current_slide_index`
// and then `slide_at_index`. The deck host's errors pass through unchanged.
windows::DeckResult<std::int32_t> resolve_slide_ref(const ToolState& state, const SlideRef& ref,
                                                    const windows::DeckHost& deck);

// The deck template a call uses: the cached one when set, else the deck's, read now.
std::optional<templates::SharedTemplateIndex> call_template(const ToolState& state,
                                                            const windows::DeckHost& deck);

}  // namespace corvella::agent
