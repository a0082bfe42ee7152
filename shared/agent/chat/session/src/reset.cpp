#include "agent/chat/session/reset.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "agent/chat/chat_list.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/turn_runner.h"
#include "agent/chat/tool_lines.h"
#include "agent/chat/tool_summary.h"
#include "agent/chat/turn_format.h"
#include "agent/harness/transport/cli/child.h"
#include "agent/harness/unsaved_mark.h"
#include "agent/wake/pane_wake_hook.h"
#include "base/addin_log.h"

namespace corvella::agent {
namespace {

constexpr std::string_view stopped_text = "stopped by the user";

}  // namespace

std::uint32_t highest_tool_line(const std::vector<ShownTurn>& turns) {
  std::uint32_t highest = 0;
  for (const ShownTurn& turn : turns) {
    for (const Shown& item : turn.answer) {
      if (const auto* line = std::get_if<ToolLine>(&item.value))
        highest = std::max(highest, line->id);
    }
  }
  return highest;
}

std::expected<std::string, std::string> chat_to_open(ChatSession& session, std::string_view id) {
  (void)ensure_chat_store(session);
  if (!id.empty()) {
    if (!session.store) return std::unexpected(std::string("Saved chats can't be read."));
    // Only an id of the store's own form names a folder under the chats folder.
    if (!is_chat_id(id)) return std::unexpected(not_a_chat_id_text(id));
    return std::string(id);
  }
  if (!session.store) return std::unexpected(std::string("There are no saved chats."));
  auto rows = list_chats(*session.store, "");
  if (!rows || rows->empty()) return std::unexpected(std::string("There are no saved chats."));
  // A row whose id is of another form (written by something else) is not opened.
  if (!is_chat_id(rows->front().id)) return std::unexpected(not_a_chat_id_text(rows->front().id));
  return rows->front().id;
}

namespace {

// How long the end waits, once it stopped the tries, for the writes still posted to fail.
constexpr auto stopped_writes_limit = std::chrono::seconds(2);
// How long a close at idle waits at most for the rest of the answer that ended last.
constexpr auto answer_rest_limit = std::chrono::seconds(10);
constexpr auto answer_rest_look = std::chrono::milliseconds(10);
// How long a chat let go in the pane's own chat waits for its loop to store what it was handed.
constexpr auto loop_drain_limit = std::chrono::seconds(5);

// The running turn as far as it came, its message and answer closed with a stop, then each
// message sent after it whose turn had not begun, closed the same: none when no message or
// feedback turn runs. The updates made outside a pump go into the running turn unless a pump
// has merged them since (`merged`).
std::vector<ShownTurn> interrupted_turns(ChatSession& session, bool merged) {
  std::vector<ShownTurn> turns;
  if (session.running_turns == 0 || session.compressing || !session.harness) return turns;
  const auto now = std::chrono::steady_clock::now();
  std::vector<TurnRecord> records;
  if (session.current_turn) records.push_back(std::move(*session.current_turn));
  if (session.next_turn) records.push_back(std::move(*session.next_turn));
  for (TurnRecord& waiting : session.waiting_turns)
    records.push_back(std::move(waiting));
  if (records.empty()) records.emplace_back();
  session.current_turn.reset();
  session.next_turn.reset();
  session.waiting_turns.clear();
  for (std::size_t i = 0; i < records.size(); ++i) {
    // What came outside a pump belongs to the turn that ran.
    if (i == 0 && !merged) {
      for (const ChatUpdate& update : session.pending_updates)
        apply_chat_update(records[i], update, now);
    }
    apply_chat_update(records[i], ChatUpdate{ChatUpdate::Stopped{}}, now);
    turns.push_back(finish_turn_record(std::move(records[i]), now));
  }
  return turns;
}

}  // namespace

namespace {

// The running turn's stop, sent again for each held turn that begins after the one stopped
// (`stop_for_current_turn` numbers the turn the loop runs next): none once no turn runs.
void stop_held_turns(ChatSession& session, std::uint64_t& stopped) {
  if (session.running_turns == 0 || !session.harness) return;
  const harness::StopTurn stop = session.harness->stop_for_current_turn();
  if (stop.turn == stopped) return;
  stopped = stop.turn;
  (void)session.harness->stop.send(stop);
  session.stop_requested = true;
}

// How long the program's end waits for what the harness loop still has to store of the chat (a
// late amend among it) before it stores the running turns itself.
constexpr auto loop_writes_at_end = std::chrono::seconds(5);

// The turns the chat had running when its harness goes, each handed to the harness loop to be
// stored after every request sent before (a late amend of the answer before them among them), so
// that each lands under its own turn; stored directly when no loop takes them. At the program's
// end (`at_end`), once the loop has stored what it was handed for the chat, they are stored
// directly: a loop still starting its agent takes them too late for the end's bound.
void store_interrupted_turns(ChatSession& session, bool merged, bool at_end = false) {
  std::vector<ShownTurn> turns = interrupted_turns(session, merged);
  ChatStore* const store = chat_store_for_writes(session);
  const bool direct = at_end && store && !turns.empty() &&
                      store->wait_for_turns(session.chat_id, loop_writes_at_end);
  for (ShownTurn& turn : turns) {
    if (store) {
      // Off the UI thread: another program may hold chats.db locked.
      store->post_write([chat_id = session.chat_id, indexed = turn](ChatStore& on) {
        (void)index_turn_text(on, chat_id, indexed);
      });
    }
    if (session.ended_turn) ++session.stored_after_ended;
    // Expected either way: `append_turn` counts it arrived, whoever runs it.
    if (store) store->expect_turn(session.chat_id);
    if (!direct && session.harness &&
        session.harness->requests.send(
            harness::HarnessRequest{harness::HarnessRequest::Append{turn}}))
      continue;
    if (!store) continue;
    store->post_write([chat_id = session.chat_id, kept = std::move(turn)](ChatStore& on) {
      if (auto stored = append_turn(on, chat_id, kept); !stored)
        windows::write_addin_log("chat: " + stored.error());
    });
  }
}

}  // namespace

// The chat's harness about to go right as the chat went idle: the agent may still write the rest
// of the answer that ended last (it says so, `answer_rest_coming`), and a message sent since may
// wait behind that rest, its prompt not yet written. Each such message is stopped before its
// prompt (the agent never had it): its turn ends through the pump, stored once under its own
// turn and counted, so that the late words lengthen the answer they belong to and no other
// row. The words are taken into that answer, which is stored again, until the agent says the
// answer is settled (whole, or completed from what it stored), at most `answer_rest_limit`. What
// the pumps made for the pane is handed out by the next pump.
namespace {

// The wait itself: whether it pumped (the updates made outside a pump are merged then).
bool wait_for_answer_rest(ChatSession& session) {
  if (!session.harness || !session.ended_turn || !session.answer_rest_coming || session.compressing)
    return false;
  windows::write_addin_log("chat: the agent goes while the last answer's rest may still come");
  if (session.running_turns != 0)
    windows::write_addin_log("chat: the message waiting behind it is stopped before its prompt");
  std::uint64_t stopped = 0;
  stop_held_turns(session, stopped);
  // The harness settles it from what the agent stored, without waiting for its chunks.
  (void)session.harness->requests.send(harness::HarnessRequest{harness::HarnessRequest::Settle{}});
  // The limit counts the time the agent could run: a loaded machine's wait for a processor is
  // left out, as a run of the program's is (at most `run_limit_stretch` times it in all).
  harness::transport::cli::RunDeadline deadline(answer_rest_limit);
  if (const int group = session.harness->agent_group ? session.harness->agent_group->load() : -1;
      group > 0)
    deadline.follow(group);
  std::vector<ChatUpdate> shown;
  const auto keep_shown = [&] {
    session.pending_updates.insert(session.pending_updates.begin(),
                                   std::make_move_iterator(shown.begin()),
                                   std::make_move_iterator(shown.end()));
  };
  for (;;) {
    std::vector<ChatUpdate> made =
        pump_chat_session(session, PumpContext{.now = std::chrono::steady_clock::now()});
    shown.insert(shown.end(), std::make_move_iterator(made.begin()),
                 std::make_move_iterator(made.end()));
    if (!session.harness) break;
    stop_held_turns(session, stopped);
    if (!session.answer_rest_coming && session.running_turns == 0) break;
    if (deadline.passed()) {
      windows::write_addin_log(fmt::format(
          "chat: the last answer's rest didn't come within {} s; the agent goes without it",
          std::chrono::duration_cast<std::chrono::seconds>(answer_rest_limit).count()));
      break;
    }
    std::this_thread::sleep_for(answer_rest_look);
  }
  keep_shown();
  return true;
}

}  // namespace

// A chat let go while its last answer's rest was still coming: its harness and turns, pumped beside
// the chat shown until the rest has come, within the close's bound.
struct FinishingChat {
  explicit FinishingChat(std::chrono::milliseconds limit) : deadline(limit) {}
  ChatSession chat;
  harness::transport::cli::RunDeadline deadline;
  std::uint64_t stopped = 0;
  // Let go while the pane goes on in the same chat (a new harness for it): its late words are
  // shown there, past the turns the pane began since (`turns_begun` then). In either case the
  // chat's next turns (the pane's own, or those of the chat entered again from the drawer) are
  // handed to be stored only after the loop let go has stored all it was handed
  // (`turns_behind`), whose events end once it has (`draining`).
  bool same_chat = false;
  std::uint32_t turns_begun = 0;
  std::optional<async::Receiver<harness::HarnessEvent>> draining;
  std::chrono::steady_clock::time_point drain_until{};
};

namespace {

bool answer_rest_pending(const ChatSession& session) {
  return session.harness && session.ended_turn && session.answer_rest_coming &&
         !session.compressing;
}

// The finishing chat's end: the turns still running stored as stopped behind the loop's earlier
// requests, its harness let go, the read of the chat let through.
void end_finishing(FinishingChat& finishing) {
  ChatSession& chat = finishing.chat;
  // At its bound, whatever still waits goes (the chat's rows may then lose their order).
  hand_turns_behind(chat);
  store_interrupted_turns(chat, true);
  // The loop ends once it has stored what it was handed: its events end then. Until they have,
  // the chat's later turns wait, whether the pane went on in it or comes back to it.
  if (chat.harness) {
    finishing.draining.emplace(std::move(chat.harness->events));
    finishing.drain_until = std::chrono::steady_clock::now() + loop_drain_limit;
  }
  chat.harness.reset();
  if (ChatStore* const store = chat_store_for_writes(chat))
    store->forget_expected_turn(chat.chat_id);
}

// Whether the loop of a chat let go in the pane's own chat has stored everything (its events
// ended), or its bound passed: the chat's later turns are stored from then on.
bool drained(FinishingChat& finishing) {
  if (!finishing.draining) return true;
  while (finishing.draining->try_receive()) {
  }
  if (!finishing.draining->finished() && std::chrono::steady_clock::now() < finishing.drain_until)
    return false;
  finishing.draining.reset();
  return true;
}

// What a chat let go in the pane's own chat showed, for the pane: its late words placed past the
// turns the pane began since, its notices.
void show_in_pane(ChatSession& session, const FinishingChat& finishing,
                  std::vector<ChatUpdate> made) {
  for (ChatUpdate& update : made) {
    if (auto* late = std::get_if<ChatUpdate::LateWords>(&update.value)) {
      late->turns_after += session.turns_begun - finishing.turns_begun;
      session.pending_updates.push_back(std::move(update));
    } else if (std::holds_alternative<ChatUpdate::Notice>(update.value)) {
      session.pending_updates.push_back(std::move(update));
    }
  }
}

}  // namespace

namespace {
bool chat_still_finishing(const ChatSession& session);
}  // namespace

bool let_answer_finish(ChatSession& session, bool same_chat) {
  // Turns held behind a harness let go before in this chat finish with this harness too; so does
  // a turn still running while such a harness finishes: stopped, it is stored behind that one's
  // late amend, not ahead of it.
  const bool behind_earlier = session.harness && chat_still_finishing(session);
  if (!answer_rest_pending(session) && (session.turns_behind.empty() || !session.harness) &&
      !(behind_earlier && (session.running_turns != 0 || session.current_turn)))
    return false;
  windows::write_addin_log(
      same_chat ? "chat: the agent goes while the last answer's rest may still come; it finishes "
                  "beside the chat's next agent"
                : "chat: the agent goes while the last answer's rest may still come; it finishes "
                  "beside the next chat");
  if (session.running_turns != 0)
    windows::write_addin_log("chat: the message waiting behind it is stopped before its prompt");
  auto finishing = std::make_shared<FinishingChat>(answer_rest_limit);
  ChatSession& chat = finishing->chat;
  chat.opened = true;
  chat.chat_id = session.chat_id;
  chat.chats_folder = session.chats_folder;
  chat.store = session.store;
  chat.held_store = session.held_store;
  chat.harness = std::exchange(session.harness, std::nullopt);
  chat.harness_kind = session.harness_kind;
  chat.tool_line_counter = session.tool_line_counter;
  chat.current_turn = std::exchange(session.current_turn, std::nullopt);
  chat.next_turn = std::exchange(session.next_turn, std::nullopt);
  chat.waiting_turns = std::exchange(session.waiting_turns, {});
  chat.ended_turn = std::exchange(session.ended_turn, std::nullopt);
  chat.turns_after_ended = session.turns_after_ended;
  chat.stored_after_ended = session.stored_after_ended;
  chat.earlier_turns = std::exchange(session.earlier_turns, {});
  chat.answer_rest_coming = session.answer_rest_coming;
  chat.turns_behind = std::exchange(session.turns_behind, {});
  chat.running_turns = session.running_turns;
  chat.feedback_pending = session.feedback_pending;
  chat.stop_requested = session.stop_requested;
  chat.pending_updates = std::exchange(session.pending_updates, {});
  chat.stream_calls = std::exchange(session.stream_calls, {});
  chat.pending_jobs = std::exchange(session.pending_jobs, {});
  if (const int group = chat.harness->agent_group ? chat.harness->agent_group->load() : -1;
      group > 0)
    finishing->deadline.follow(group);
  // Until it has finished, a read of the chat waits for it (`post_chat_read`).
  if (ChatStore* const store = chat_store_for_writes(chat)) store->expect_turn(chat.chat_id);
  finishing->same_chat = same_chat;
  // A turn still running ends through the finishing chat's own pumps: it waits behind a harness
  // let go before in the chat as the pane's turns do.
  chat.behind_earlier = behind_earlier;
  finishing->turns_begun = session.turns_begun;
  chat.turns_begun = session.turns_begun;
  stop_held_turns(chat, finishing->stopped);
  (void)chat.harness->requests.send(harness::HarnessRequest{harness::HarnessRequest::Settle{}});
  session.finishing_chats.push_back(std::move(finishing));
  // The pane's next pump takes the first step.
  wake_pane_now();
  return true;
}

namespace {

// Whether a harness let go in chat `chat_id` before `upto` (none: any) still finishes, its loop
// still storing what it was handed.
bool finishing_before(const ChatSession& session, std::string_view chat_id,
                      const FinishingChat* upto = nullptr) {
  for (const std::shared_ptr<FinishingChat>& finishing : session.finishing_chats) {
    if (finishing.get() == upto) break;
    if (finishing->chat.chat_id == chat_id) return true;
  }
  return false;
}

bool chat_still_finishing(const ChatSession& session) {
  return finishing_before(session, session.chat_id);
}

}  // namespace

void hand_turns_behind(ChatSession& session) {
  for (harness::HarnessRequest& request : std::exchange(session.turns_behind, {})) {
    if (session.harness && session.harness->requests.send(request)) continue;
    // No loop takes it: stored directly, after what was posted before.
    ChatStore* const store = chat_store_for_writes(session);
    if (!store) continue;
    if (auto* append = std::get_if<harness::HarnessRequest::Append>(&request.value)) {
      store->post_write([chat_id = session.chat_id, kept = std::move(append->turn)](ChatStore& on) {
        if (auto stored = append_turn(on, chat_id, kept); !stored)
          windows::write_addin_log("chat: " + stored.error());
      });
    } else if (auto* amend = std::get_if<harness::HarnessRequest::Amend>(&request.value)) {
      store->post_write([chat_id = session.chat_id, kept = std::move(amend->turn),
                         from_end = amend->from_end](ChatStore& on) {
        if (auto stored = replace_last_turn(on, chat_id, kept, from_end); !stored)
          windows::write_addin_log("chat: " + stored.error());
      });
    }
  }
}

namespace {

// A request storing a turn of the chat: held in `turns_behind` while a harness let go in this
// chat still finishes or requests wait there already, else handed to the chat's harness.
bool send_to_store(ChatSession& session, harness::HarnessRequest request) {
  if (!session.harness) return false;
  if (!session.turns_behind.empty() || session.behind_earlier || chat_still_finishing(session)) {
    session.turns_behind.push_back(std::move(request));
    return true;
  }
  return session.harness->requests.send(std::move(request));
}

}  // namespace

bool send_turn_to_store(ChatSession& session, ShownTurn turn) {
  return send_to_store(session,
                       harness::HarnessRequest{harness::HarnessRequest::Append{std::move(turn)}});
}

bool send_amend_to_store(ChatSession& session, ShownTurn turn, std::uint32_t from_end) {
  return send_to_store(
      session, harness::HarnessRequest{harness::HarnessRequest::Amend{std::move(turn), from_end}});
}

bool advance_finishing_chats(ChatSession& session) {
  std::vector<std::shared_ptr<FinishingChat>>& all = session.finishing_chats;
  if (all.empty()) return false;
  // Once no harness let go in this chat still finishes, its turns held behind go to be stored.
  const struct HandBehind {
    ChatSession& session;
    ~HandBehind() {
      if (!session.turns_behind.empty() && !chat_still_finishing(session))
        hand_turns_behind(session);
    }
  } hand_behind{session};
  const auto now = std::chrono::steady_clock::now();
  for (auto it = all.begin(); it != all.end();) {
    FinishingChat& finishing = **it;
    ChatSession& chat = finishing.chat;
    if (finishing.draining) {
      if (!drained(finishing)) {
        ++it;
        continue;
      }
      it = all.erase(it);
      continue;
    }
    // What it shows goes nowhere (the chat is no longer shown), unless the pane goes on in it.
    std::vector<ChatUpdate> made =
        pump_chat_session(chat, PumpContext{.now = now, .finishing = true});
    if (finishing.same_chat && chat.chat_id == session.chat_id)
      show_in_pane(session, finishing, std::move(made));
    if (chat.harness) stop_held_turns(chat, finishing.stopped);
    // Its turns held behind a harness let go before in the chat go once that one has finished.
    const bool earlier = finishing_before(session, chat.chat_id, &finishing);
    if (!earlier) chat.behind_earlier = false;
    if (!chat.turns_behind.empty() && chat.harness && !earlier) hand_turns_behind(chat);
    const bool whole = !chat.harness || (!chat.answer_rest_coming && chat.running_turns == 0 &&
                                         chat.turns_behind.empty());
    if (!whole && !finishing.deadline.passed()) {
      ++it;
      continue;
    }
    if (!whole) {
      windows::write_addin_log(fmt::format(
          "chat: the last answer's rest didn't come within {} s; the agent goes without it",
          std::chrono::duration_cast<std::chrono::seconds>(answer_rest_limit).count()));
    }
    end_finishing(finishing);
    const bool told = !finishing.same_chat;
    if (!finishing.draining || drained(finishing)) {
      it = all.erase(it);
    } else {
      ++it;
    }
    if (told && std::ranges::none_of(
                    all, [](const auto& other) { return !other->same_chat && !other->draining; })) {
      session.pending_updates.push_back(
          ChatUpdate{ChatUpdate::Notice{std::string(finishing_answer_text), true, true}});
    }
  }
  return !all.empty();
}

void finish_chats_let_go(ChatSession& session) {
  while (advance_finishing_chats(session))
    std::this_thread::sleep_for(answer_rest_look);
}

void await_answer_rest(ChatSession& session) {
  (void)wait_for_answer_rest(session);
}

void release_chat_harness(ChatSession& session) {
  if (!session.harness) return;
  // The answer that ended last still takes its rest: it finishes beside the chat, shown in it,
  // off the pane's input; the chat's next turns are stored after it.
  if (let_answer_finish(session, true)) return;
  store_interrupted_turns(session, false);
  session.harness.reset();
}

void renew_chat_harness(ChatSession& session) {
  if (session.running_turns > 0) {
    session.restart_harness = true;
    return;
  }
  release_chat_harness(session);
  session.harness_in_use.reset();
  session.restart_harness = false;
}

void end_chat_session(ChatSession& session) {
  // How long the program's end waits for chats.db to take what is still on its way.
  const auto settle_limit = chat_store_waits().end_wait;
  const auto deadline = std::chrono::steady_clock::now() + settle_limit;
  // The chats let go before finish first, each within its bound.
  finish_chats_let_go(session);
  const bool merged = wait_for_answer_rest(session);
  ChatStore* const store = chat_store_for_writes(session);
  if (session.running_turns != 0 && !session.compressing && session.harness)
    windows::write_addin_log("chat: the program closes during an answer; it is kept as stopped");
  // The running turn's step ends, so that the loop stores what it was handed.
  if (session.harness) (void)session.harness->stop.send(harness::StopTurn{});
  // Behind what the harness loop was handed before (a late amend of the answer before), so that
  // each turn lands under its own.
  store_interrupted_turns(session, merged, true);
  session.running_turns = 0;
  // The harness loop still runs here, so that the turns it was handed reach chats.db too.
  if (store && !store->settle(settle_limit)) {
    windows::write_addin_log("chat: chats.db didn't take everything before the end");
    // What is still tried against another program's lock fails now; what it would have
    // written is kept beside chats.db.
    store->stop_retries();
    (void)store->settle(stopped_writes_limit);
  }
  // The chats held in memory while chats.db couldn't be opened go into it now, or beside it,
  // as does whatever chats.db hasn't taken of this run's chats.
  (void)keep_held_chats(session, deadline);
  // What the store found since the pane's last pump reaches the log still.
  if (ChatStore* const last = chat_store_for_writes(session)) {
    for (const std::string& line : last->take_log_lines())
      windows::write_addin_log("chat: " + line);
    for (const auto& [chat_id, text] : last->take_notices())
      windows::write_addin_log("chat: " + text);
  }
  session.harness.reset();
  session.pending_jobs.clear();
  // A store whose end kept parts beside chats.db takes no more writes, held in memory or not:
  // the add-in connected again in this process opens chats.db anew.
  let_closed_store_go(session);
}

void stop_chat_turn(ChatSession& session) {
  if (!session.harness || session.running_turns == 0) return;
  windows::write_addin_log("chat: stopped by the user");
  (void)session.harness->stop.send(session.harness->stop_for_current_turn());
  session.stop_requested = true;
  std::vector<PendingToolJob> jobs = std::exchange(session.pending_jobs, {});
  for (PendingToolJob& job : jobs) {
    const ToolReply reply = std::unexpected(std::string(stopped_text));
    session.pending_updates.push_back(
        ChatUpdate{ChatUpdate::Tool{tool_result_summary(job.call, reply)}});
    (void)std::move(job.reply).send(reply);
  }
  wake_pane_now();
}

void reset_chat_session(ChatSession& session) {
  // While the answer that ended last may still take its rest, the chat finishes it beside the
  // new one (a message waiting behind it stopped before its prompt), off the pane's input;
  // otherwise the interrupted turn is stored and the harness let go now.
  if (!let_answer_finish(session)) release_chat_harness(session);
  session.harness_in_use.reset();
  session.harness_kind = unknown_harness_kind;
  session.restart_harness = false;
  set_session_chat(session, new_chat_id());
  session.current_turn.reset();
  session.next_turn.reset();
  session.waiting_turns.clear();
  session.ended_turn.reset();
  session.turns_after_ended = 0;
  session.stored_after_ended = 0;
  session.earlier_turns.clear();
  session.answer_rest_coming = false;
  session.tool_line_counter = 0;
  session.stream_calls.clear();
  // A new chat tells its agent the deck's template and the web-search switch afresh.
  session.message_context =
      templates::ChatMessageContext{.web_search = session.message_context.web_search};
  session.deck_context.reset();
  session.last_message.reset();
  session.tools.touched_shapes.clear();
  session.tools.slide_aliases.clear();
  session.tools.cached_template.reset();
  session.stop_requested = false;
  session.compressing = false;
  session.feedback_pending = 0;
  session.running_turns = 0;
  // Dropping a job drops its reply: the agent reads "Not run: the answer ended first.".
  session.pending_jobs.clear();
  session.pending_updates.clear();
  // The pane tells, while any chat let go still finishes its last answer; the notice goes once
  // the last has.
  if (std::ranges::any_of(session.finishing_chats, [](const auto& finishing) {
        return !finishing->same_chat && !finishing->draining;
      })) {
    session.pending_updates.push_back(
        ChatUpdate{ChatUpdate::Notice{std::string(finishing_answer_text), false, true}});
  }
}

std::expected<std::vector<ShownTurn>, std::string> read_chat_turns(ChatStore& store,
                                                                   std::string_view chat_id,
                                                                   bool to_open) {
  // The chat shown is the chat stored: a turn or a late amend still on its way to a harness loop
  // (a chat let go just now, its last answer's rest taken) lands before the read.
  if (!store.wait_for_turns(chat_id, chat_store_waits().read_wait))
    windows::write_addin_log(std::string(turns_not_come_line));
  return read_stored_chat_turns(store, chat_id, to_open);
}

void post_chat_read(ChatStore& store, std::string chat_id, bool to_open,
                    std::optional<std::chrono::milliseconds> limit, ChatReadShown shown) {
  store.post_read(
      chat_id,
      [chat_id, to_open, shown = std::move(shown)](ChatStore& on, bool whole) {
        if (!whole) windows::write_addin_log(std::string(turns_not_come_line));
        auto turns = read_stored_chat_turns(on, chat_id, to_open);
        shown(turns, whole);
      },
      limit);
}

std::expected<std::vector<ShownTurn>, std::string> read_stored_chat_turns(ChatStore& store,
                                                                          std::string_view chat_id,
                                                                          bool to_open) {
  auto texts = stored_turn_texts(store, chat_id, to_open);
  if (!texts) return std::unexpected(std::move(texts.error()));
  std::vector<ShownTurn> turns;
  for (std::string& text : *texts) {
    if (auto turn = deserialize_shown_turn(text)) {
      // Older versions stored a line its turn's end left running as failed, with the running
      // title: it reads as failed.
      for (Shown& item : turn->answer) {
        auto* line = std::get_if<ToolLine>(&item.value);
        if (!line || line->state != ToolLineState::Failed) continue;
        if (std::optional<std::string> failed = failed_sentence_of_running(line->title))
          line->title = std::move(*failed);
      }
      turns.push_back(std::move(*turn));
    }
    // A long answer's JSON goes as soon as it is decoded.
    std::string().swap(text);
  }
  return turns;
}

namespace {

// The notice stays where it was told, above the chat's next message: a turn of its own, without
// a message, whose stored error row a later reopening shows as the notice was shown.
void keep_notice_in_chat(ChatSession& session, const std::string& chat_id, std::string text) {
  ChatStore* const store = chat_store_for_writes(session);
  if (!store) return;
  ShownTurn kept;
  kept.answer.push_back(Shown{Shown::Error{std::move(text)}});
  store->expect_turn(chat_id);
  store->post_write([chat_id, kept = std::move(kept)](ChatStore& on) {
    if (auto stored = append_turn(on, chat_id, kept); !stored)
      windows::write_addin_log("chat: " + stored.error());
  });
}

}  // namespace

void enter_chat(ChatSession& session, std::string chat_id, std::size_t turn_count,
                std::uint32_t tool_lines) {
  stop_chat_turn(session);
  windows::write_addin_log(fmt::format("chat: reopened {}, {} turns", chat_id, turn_count));
  reset_chat_session(session);
  set_session_chat(session, std::move(chat_id));
  session.tool_line_counter = tool_lines;
}

namespace {

// The chat's turns read on the pane's thread once those on their way to it have come (at most
// `read_wait`): a chat let go still finishing its last answer holds a turn of it until it has
// finished, which only its steps on this thread end, so they are taken meanwhile.
std::expected<std::vector<ShownTurn>, std::string> read_chat_to_open(ChatSession& session,
                                                                     std::string_view chat_id) {
  ChatStore& store = *session.store;
  const auto until = std::chrono::steady_clock::now() + chat_store_waits().read_wait;
  while (!session.finishing_chats.empty() && !store.wait_for_turns(chat_id, answer_rest_look)) {
    if (std::chrono::steady_clock::now() >= until) {
      windows::write_addin_log(std::string(turns_not_come_line));
      return read_stored_chat_turns(store, chat_id, true);
    }
    (void)advance_finishing_chats(session);
  }
  return read_chat_turns(store, chat_id, true);
}

}  // namespace

std::expected<OpenedChat, std::string> open_chat_in(ChatSession& session,
                                                    std::string_view chat_id) {
  auto id = chat_to_open(session, chat_id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto turns = read_chat_to_open(session, *id);
  if (!turns) return std::unexpected(std::move(turns.error()));
  enter_chat(session, *id, turns->size(), highest_tool_line(*turns));
  // A chat whose agent's session log stopped being written says at once what the model lost,
  // before the next message is sent (and not again when the agent connects); the chat keeps it.
  if (!session.chats_folder.empty() &&
      harness::take_unsaved_mark(chat_folder(session.chats_folder, *id))) {
    session.pending_updates.push_back(
        ChatUpdate{ChatUpdate::Notice{std::string(harness::lost_turns_text)}});
    keep_notice_in_chat(session, *id, std::string(harness::lost_turns_text));
  }
  return OpenedChat{std::move(*id), std::move(*turns), session.attachments.folder};
}

std::expected<OpenedChat, std::string> open_chat(std::string_view chat_id) {
  std::optional<ChatStateBorrow> session = borrow_chat_session();
  if (!session) return std::unexpected(std::string(still_busy_text));
  return open_chat_in(session->state(), chat_id);
}

}  // namespace corvella::agent
