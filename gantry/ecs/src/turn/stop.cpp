// Stopping a running turn at once, and the stop of an agent and the agents below it.
#include "gantry/ecs/turn/stop.h"

#include <deque>
#include <vector>

#include "gantry/core/conversation/call_marks.h"
#include "gantry/core/serve/turn_record.h"
#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/turn/systems.h"
#include "gantry/ecs/turn/texts.h"

namespace gantry_ecs::turn {

namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;

namespace {

bool is_blank(std::string_view text) {
  return prompt::trim_white_space(text).empty();
}

// The answer a call of the stopped turn is given when it has none by the time the stop applies.
struct PreparedAnswer {
  ecs::Entity call;
  stage::Outcome answer;
  bool from_if_stopped = false;  // read again from the call when the stop applies
};

void push(conv::Conversation& conversation, msg::Message message) {
  std::vector<conv::Entry> entries(1);
  entries[0].message = std::make_shared<const msg::Message>(std::move(message));
  conv::add_stop_note(conversation, std::move(entries));
}

}  // namespace

bool Stopper::stop(ecs::Entity agent, std::optional<std::string> given) {
  auto agent_row = agents_.get(agent);
  if (!agent_row) return false;
  auto& [agent_id, conversation, active] = *agent_row;
  if (!active) return false;
  const ecs::Entity turn = active->turn;
  const std::string reason = given ? *given : std::string(agent::user_stopped_text);

  std::vector<ecs::Entity> calls;
  const agent::Turn* turn_state = nullptr;
  if (auto turn_row = turns_.get(turn)) {
    const auto& [listed, state] = *turn_row;
    if (listed) calls = listed->entities;
    turn_state = &state;
  }

  // What streamed stays, marked as stopped; but not the words of a call that failed (one held
  // for its retry, or already replaced by it): the model never stood by them.
  std::string text;
  std::string reasoning;
  for (const ecs::Entity call : calls) {
    auto row = calls_.get(call);
    if (!row || !std::get<0>(*row)) continue;
    const stage::Outcome* outcome = std::get<5>(*row);
    if ((outcome && outcome->is_failure()) || std::get<7>(*row)) continue;
    text += std::get<0>(*row)->text.str();
    reasoning += std::get<0>(*row)->reasoning;
  }
  if (!is_blank(text) || !is_blank(reasoning)) {
    std::vector<msg::AssistantContent> content;
    if (!is_blank(reasoning)) content.emplace_back(msg::Reasoning{reasoning, false, std::nullopt});
    if (!is_blank(text)) content.emplace_back(msg::Text{text, {}, {}});
    push(*conversation,
         msg::Message::assistant(msg::AssistantMessage{
             std::move(content), std::nullopt, msg::StopReason::aborted("stopped: " + reason)}));
  }

  // Every unsettled call without an outcome gets an answer.
  std::vector<PreparedAnswer> prepared;
  for (const ecs::Entity call : calls) {
    auto row = calls_.get(call);
    if (!row) continue;
    const auto& [partial, request, started, footprint, if_stopped, outcome, settled, superseded] =
        *row;
    if (settled || outcome) continue;
    if (if_stopped) {
      prepared.push_back({call, if_stopped->outcome, true});
      continue;
    }
    const bool may_change = !(footprint && footprint->is_reads());
    std::string answer = not_finished(reason, started, may_change);
    if (request) {
      prepared.push_back(
          {call, tool_text_answer(std::move(answer), msg::ToolErrorKind::cancelled)});
    } else {
      prepared.push_back({call, stage::Outcome::text(std::move(answer))});
    }
  }
  // The reply whose tool calls are out gets one message of results, so the model sees each of
  // its calls answered: from the live call, else from its settled mark.
  if (turn_state && turn_state->pending_reply) {
    const auto asked = reply_tool_calls(*conversation);
    const auto marks = conv::read_call_marks(conversation.read().asides);
    std::vector<msg::UserContent> results;
    std::vector<msg::CallId> answered;
    for (const msg::ToolCall& call : asked) {
      if (std::ranges::find(answered, call.id) != answered.end()) continue;
      answered.push_back(call.id);
      std::optional<msg::ToolDisposition> answer;
      for (const ecs::Entity entity : calls) {
        auto row = calls_.get(entity);
        if (!row) continue;
        const auto& [p, request, s, f, i, outcome, settled, superseded] = *row;
        if (!request || superseded || !(request->call.id == call.id)) continue;
        if (outcome) {
          answer = tool_disposition(*outcome);
        } else {
          for (const PreparedAnswer& ready : prepared) {
            if (ready.call == entity) answer = tool_disposition(ready.answer);
          }
        }
        if (answer) break;
      }
      if (!answer) {
        for (const auto& [aside, mark] : marks) {
          const auto* settled = std::get_if<conv::CallMark::Settled>(&mark.value);
          if (settled && settled->call == call.id) answer = settled->result;
        }
      }
      if (!answer) {
        answer = tool_disposition(
            tool_text_answer(not_finished(reason, false, true), msg::ToolErrorKind::cancelled));
      }
      results.emplace_back(masked_result(call, std::move(*answer)));
    }
    if (!results.empty()) push(*conversation, msg::Message::user(std::move(results)));
  }

  // A request left without an answer is halted: as stopped by the user, or as cut when the
  // agent itself stopped (its process restarted after it ended mid-turn, or is exiting), so the
  // model is not told the user stopped it. The turn's end is recorded and the conversation saved
  // at once.
  const bool agent_stopped = exiting_ || reason == restart_reason_text;
  conv::halt_if_unanswered(*conversation, agent_stopped ? conv::Halt::cut : conv::Halt::stopped);
  gantry_core::serve::record_turn_end(
      *conversation,
      gantry_core::serve::TurnEnd{gantry_core::serve::TurnEnd::Stopped{given, {}, {}}});
  if (log_) {
    for (auto& change : log_->save_changes(agent, agent_id, *conversation)) {
      committed_.write(std::move(change));
    }
  }

  if (!exiting_) {
    notices_.write(agent::Notice{reason == restart_reason_text
                                     ? std::string(restart_stopped_notice_text)
                                     : std::string(stopped_notice_text),
                                 agent, agent::NoticeLevel::Info});
  }

  commands_.queue(
      [turn, given = std::move(given), prepared = std::move(prepared)](ecs::World& world) mutable {
        if (world.contains(turn)) world.insert(turn, agent::TurnOutcome::stopped(std::move(given)));
        for (PreparedAnswer& ready : prepared) {
          if (!world.contains(ready.call) || world.has<stage::Outcome>(ready.call)) continue;
          if (ready.from_if_stopped) {
            if (const auto* now = world.get<stage::IfStopped>(ready.call))
              ready.answer = now->outcome;
          }
          world.insert(ready.call, std::move(ready.answer));
        }
        if (!world.contains(turn)) return;
        if (const auto* listed = world.get<agent::Calls>(turn)) {
          const std::vector<ecs::Entity> calls = listed->entities;
          for (const ecs::Entity call : calls) {
            const auto* holds = world.get<stage::Holds>(call);
            if (!holds) continue;
            const std::vector<ecs::Entity> held_by = holds->entities;
            for (const ecs::Entity hold : held_by) {
              if (world.contains(hold)) world.despawn(hold);
            }
          }
        }
        if (!world.contains(turn)) return;
        if (world.has<agent::TurnOf>(turn)) world.remove<agent::TurnOf>(turn);
        world.insert(turn, stage::Settled{});
      });
  return true;
}

std::optional<std::string> Stopper::flush_store() const {
  if (!log_) return std::nullopt;
  return log_->call_local_store();
}

void on_stop_turn(ecs::On<agent::StopTurn> stop, ecs::Query<const agent::Spawned&> spawned,
                  Stopper stopper) {
  // Breadth first from the agent; each agent once, whatever its links say.
  std::vector<ecs::Entity> seen{stop->entity};
  std::deque<ecs::Entity> queue{stop->entity};
  bool any = false;
  while (!queue.empty()) {
    const ecs::Entity agent = queue.front();
    queue.pop_front();
    any = stopper.stop(agent, stop->reason) || any;
    auto children = spawned.get(agent);
    if (!children) continue;
    for (const ecs::Entity child : children->entities) {
      if (std::ranges::find(seen, child) != seen.end()) continue;
      seen.push_back(child);
      queue.push_back(child);
    }
  }
  // A failed write stops the log; the log's own writer reports that once.
  if (any) (void)stopper.flush_store();
}

}  // namespace gantry_ecs::turn
