// The chat turn runner: the UI thread's side of a chat's harness loop.
//
// Each wake-up of the pane pumps the session: the harness events already waiting become updates
// of the chat view, the agents' tool calls run here (where every call into PowerPoint must run),
// the turn's record is built from the updates and handed back to the loop to be stored when the
// turn ends, and the shapes the agent changed are checked against the deck's template, with at
// most one feedback message a user message.
//
//   std::vector<ChatUpdate> updates = pump_chat_session(session->state());
//   chat_view.apply(updates);
//
// The pump never blocks: it takes what is in the channels and in the finished jobs, and returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat/check_finding.h"
#include "agent/chat/tool_state.h"
#include "agent/records/chat_update.h"
#include "agent/records/content.h"
#include "agent/records/shown_turn.h"
#include "deck_host/deck_host.h"
#include "json/json.h"

namespace corvella::agent {

using SteadyTime = std::chrono::steady_clock::time_point;

// The template check of one slide of the open deck: its findings, or why it can't be checked.
using DeckFacts =
    std::function<std::expected<std::vector<CheckFinding>, std::string>(std::int32_t slide_id)>;

// The check of the open presentation's template through the UI thread's application object.
std::expected<std::vector<CheckFinding>, std::string> active_deck_facts(std::int32_t slide_id);

// What the pump works with besides the session: the deck, the template check and the clock.
struct PumpContext {
  const windows::DeckHost* deck = nullptr;  // none: the add-in's own deck host
  DeckFacts facts;                          // empty: `active_deck_facts`
  SteadyTime now = std::chrono::steady_clock::now();
  // A chat let go that finishes its last answer beside the one shown (`finishing_chats`): the
  // store's notices and log lines are the shown chat's to take.
  bool finishing = false;
};

// Drains the waiting harness events and finished jobs into updates of the chat view; the chats
// let go that still finish their last answer are taken one step on first
// (`advance_finishing_chats`).
std::vector<ChatUpdate> pump_chat_session(ChatSession& session, const PumpContext& context = {});

// Applies a batch to the current turn; stores the turn when the batch ends it.
void merge_chat_updates(ChatSession& session, const std::vector<ChatUpdate>& batch, SteadyTime now);

// One update on a turn record, and the finished record's stored turn.
void apply_chat_update(TurnRecord& record, const ChatUpdate& update, SteadyTime now);
ShownTurn finish_turn_record(TurnRecord record, SteadyTime now);

// The add-in log line of a finished call: "chat tool {name} {arguments}: {error}" or
// "... : {n} chars[ and a picture]".
std::string tool_call_log_line(std::string_view name, const json::Value& arguments,
                               const ToolReply& reply);
void log_tool_call(std::string_view name, const json::Value& arguments, const ToolReply& reply);

// A reply of one text item.
ToolReply text_tool_result(std::string text);

// The chat view's failure for a harness failure text: title and detail as the harness's own
// notices write them, else "The model's provider returned an error." with the whole text;
// Continue for the steps limit, Sign in for the sign-in notice, else Retry.
ChatUpdate::Failed failure_update(std::string_view text, bool steps_limit, bool kept);

// The feedback message for the kept findings, written as one compact JSON array.
std::string template_feedback_text(const json::Value& findings);

}  // namespace corvella::agent
