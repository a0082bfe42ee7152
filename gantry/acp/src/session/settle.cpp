/*
 * Decides when a running prompt may be answered and what the answer is. While OpenWork reports
 * anything open, settle holds the answer back; once the work is done, or a failed or cancelled
 * prompt has waited out its limit, it lets one more frame pass and then responds, along with any
 * session closes that were deferred. stop_cancelled drives a cancelled prompt towards that point
 * by refusing waiting calls and stopping the turn. The functions share their state through
 * Session: the running prompt, the cancelled flag, the one-frame delay and the deadline for open
 * work.
 */
#include "gantry/acp/session/settle.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gantry/acp/session/opening.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/harness/clock/clock.h"
#include "trace/subscriber.h"

namespace gantry_acp::session {

namespace msg = gantry_core::completion::message;
using gantry_ecs::agent::TurnOutcome;

// Cancellation is tested first and wins over any outcome: a cancelled prompt whose turn also
// failed answers `cancelled`, not the failure text. A StopReason in the result becomes a normal
// response in settle, while a string becomes an error.
PromptAnswer prompt_answer(bool cancelled, const std::optional<TurnOutcome>& outcome) {
  if (cancelled) return protocol::StopReason::cancelled;
  if (!outcome) return protocol::StopReason::end_turn;
  if (const auto* replied = std::get_if<TurnOutcome::Replied>(&outcome->value)) {
    const auto* reply = std::get_if<msg::AssistantMessage>(&replied->message->value);
    // Only a reply cut off by length is told apart. A reply without a stop, or a message that is
    // not an assistant's, falls through to end_turn.
    if (reply && reply->stop && reply->stop->kind == msg::StopReason::Kind::length) {
      return protocol::StopReason::max_tokens;
    }
    return protocol::StopReason::end_turn;
  }
  if (const auto* failed = std::get_if<TurnOutcome::Failed>(&outcome->value)) return failed->text;
  // Stopped has to be the only alternative left here, since std::get throws on any other. A new
  // kind of outcome needs its own branch above this line.
  const auto& stopped = std::get<TurnOutcome::Stopped>(outcome->value);
  if (!stopped.reason) return protocol::StopReason::cancelled;
  if (*stopped.reason == step_limit_text) return protocol::StopReason::max_turn_requests;
  return protocol::StopReason::end_turn;
}

// An effect that has started and has no answer yet does not count as open by itself, and neither
// does a running task that is not one-shot. So one started, unanswered effect with no turn,
// message or one-shot task gives false.
bool OpenWork::any() const {
  if (!turns.is_empty() || !messages.is_empty()) return true;
  for (const auto& [started, answered] : effects) {
    // Waiting to start, or answered and not yet committed.
    if (!started || answered) return true;
  }
  for (const gantry_ecs::tasks::Running& running : tasks) {
    if (running.is_once()) return true;
  }
  return false;
}

// Counts by the same conditions as any(), with each effect in at most one group: one not started
// counts as waiting even if it has an answer. Two turns and one effect not started give "2 turns,
// 1 effect waiting to start".
std::string OpenWork::described() const {
  std::size_t to_start = 0;
  std::size_t uncommitted = 0;
  for (const auto& [started, answered] : effects) {
    if (!started) ++to_start;
    if (started && answered) ++uncommitted;
  }
  std::size_t once = 0;
  for (const gantry_ecs::tasks::Running& running : tasks) {
    if (running.is_once()) ++once;
  }
  std::string text;
  auto add = [&](std::size_t count, std::string_view one, std::string_view many) {
    if (count == 0) return;
    if (!text.empty()) text += ", ";
    text += fmt::format("{} {}", count, count == 1 ? one : many);
  };
  add(turns.count(), "turn", "turns");
  add(messages.count(), "unsettled message", "unsettled messages");
  add(to_start, "effect waiting to start", "effects waiting to start");
  add(uncommitted, "answered effect not committed", "answered effects not committed");
  add(once, "one-shot task", "one-shot tasks");
  return text.empty() ? std::string("nothing") : text;
}

bool open_work(const OpenWork& work) {
  return work.any();
}

namespace {

// The wake entity and the deadline are set together in stops_waiting and must be cleared together.
// A deadline left behind would cut short the wait of a later prompt.
void end_open_work_wait(Session& session, ecs::Commands& commands) {
  if (session.open_work_wake) commands.entity(*session.open_work_wake).try_despawn();
  session.open_work_wake.reset();
  session.open_work_deadline.reset();
}

// Whether the prompt stops waiting for the work still open: no turn runs, its turn failed or the
// editor cancelled it, and the limit since that was first seen has passed. The first time, a
// frame is asked for at the limit.
bool stops_waiting(Session& session, const OpenWork& work, ecs::Commands& commands) {
  const std::optional<TurnOutcome>& outcome = session.running_prompt->outcome;
  const bool failed = outcome && std::holds_alternative<TurnOutcome::Failed>(outcome->value);
  // A turn that runs again, or a prompt neither failed nor cancelled, drops the deadline, so a
  // later wait gets the full limit again.
  if (!work.turns.is_empty() || !(failed || session.cancelled)) {
    end_open_work_wait(session, commands);
    return false;
  }
  const auto now = std::chrono::system_clock::now();
  // Set once per wait, so later frames do not push the limit back. With a limit of 10 s first seen
  // at second 100, the deadline is 110: a frame at 105 keeps waiting and one at 110 stops. A limit
  // of zero stops at once, because `now` is read before the deadline is set.
  if (!session.open_work_deadline) {
    session.open_work_deadline = now + session.open_work_limit;
    session.open_work_wake =
        commands.spawn(gantry_harness::clock::WakeAt{*session.open_work_deadline}).id();
  }
  return now >= *session.open_work_deadline;
}

}  // namespace

void settle(OpenWork work, output::Out out, ecs::Commands commands) {
  // Reads go through the const view, and mutable access is taken only where something may change.
  const Session& seen = *std::as_const(out.session);
  if (!seen.running_prompt) return;
  if (work.any() && !stops_waiting(*out.session, work, commands)) {
    // Work that turned up during the extra frame cancels the delay; it starts afresh once settle
    // gets past this check again.
    if (seen.answer_next_frame) out.session->answer_next_frame = false;
    return;
  }
  // The saved values the turn's end changed (its usage among them) are saved and written by this
  // frame's last schedule: the answer comes in the next frame, after the notice of a write that
  // failed.
  if (!seen.answer_next_frame) {
    out.session->answer_next_frame = true;
    seen.wake.wake_now();
    return;
  }
  out.flush();

  Session& session = *out.session;
  if (work.any()) {
    trace::event(trace::Level::warn, "gantry_acp::session", open_work_text,
                 {{"open", work.described()}, {"cancelled", session.cancelled}});
  }
  end_open_work_wait(session, commands);
  session.answer_next_frame = false;
  // The prompt is moved out and the field reset before responding, so the next run of settle
  // returns early and the responder is used once.
  RunningPrompt prompt = std::move(*session.running_prompt);
  session.running_prompt.reset();

  PromptAnswer answer = prompt_answer(session.cancelled, prompt.outcome);
  if (const auto* reason = std::get_if<protocol::StopReason>(&answer)) {
    protocol::PromptResponse response;
    response.stop_reason = *reason;
    prompt.responder.respond(protocol::encode(response));
  } else {
    // -32603 is the JSON-RPC code for an internal error; the turn's failure text becomes its
    // message.
    prompt.responder.fail(rpc::Error{-32603, std::get<std::string>(std::move(answer)), nullptr});
  }

  // A prompt sent after the cancel waits for this answer: the next frame takes it.
  if (!session.held_requests.empty()) session.wake.wake();

  // Answered after the prompt itself, so an editor that closed the session mid-prompt gets the
  // prompt's answer before the reply to its close.
  std::vector<rpc::Responder> closes = std::move(session.deferred_closes);
  session.deferred_closes.clear();
  for (rpc::Responder& close : closes)
    close.respond(json::Value::object());
  // The editor closed the session while the prompt ran: the process ends now.
  if (!closes.empty())
    commands.trigger(
        gantry_harness::host::exit::Exit{gantry_harness::host::exit::ExitReason::quit()});
}

void write_while_prompted(ecs::World& world) {
  const Session* session = world.resource_ptr<Session>();
  if (!session || !session->running_prompt) return;
  gantry_ecs::session_log::write_at_once(world);
}

void stop_cancelled(ecs::Res<Session> session, OpenWork work, AgentRows agents,
                    ecs::Query<ecs::Mut<gantry_ecs::stage::Decision>, ecs::With<Prompted>,
                               ecs::Without<gantry_ecs::stage::Started>>
                        waiting,
                    ecs::Commands commands) {
  // Once settle has taken the prompt away this does nothing, even if the cancelled flag is still
  // set.
  if (!session->running_prompt || !session->cancelled) return;
  const std::optional<ecs::Entity> agent = pick_main_agent(agents);
  if (!agent) return;
  // The query leaves out effects that have started, so only calls still waiting are refused here.
  // A decision already made by someone else is kept.
  for (ecs::Mut<gantry_ecs::stage::Decision> decision : waiting) {
    if (decision.read().is_decided()) continue;
    decision->decide(gantry_ecs::stage::Outcome::value(json::Value(std::string(cancelled_reason))),
                     std::string(acp_decider));
  }
  // Queued again every frame while work remains, so that a turn started meanwhile stops too.
  if (work.any()) commands.trigger(gantry_ecs::agent::StopTurn{*agent, std::nullopt});
}

void usage(
    ecs::Opt<ecs::Res<gantry_basics::telemetry::usage::SessionUsage>> session_usage,
    output::Out out,
    ecs::Query<ecs::Opt<const gantry_ecs::agent::LastUsage&>,
               ecs::Opt<const gantry_ecs::model::Connection&>, ecs::With<gantry_ecs::agent::Agent>>
        agents) {
  // Sends nothing without usage data, without a reported cost, or when the cost has not moved:
  // 0.25 against a reported 0.25 is skipped, 0.31 is sent.
  if (!session_usage) return;
  const std::optional<double> reported = (*std::as_const(out.session)).reported_cost;
  if (!reported) return;
  const double cost = session_usage->usage.total.cost;
  if (cost == *reported) return;

  // Both stay null when there is no agent or its row is not found; the update is still built and
  // sent then.
  const gantry_ecs::agent::LastUsage* last = nullptr;
  const gantry_ecs::model::Connection* connection = nullptr;
  if (const std::optional<ecs::Entity> agent = out.agent()) {
    if (auto row = agents.get(*agent)) std::tie(last, connection) = *row;
  }
  protocol::UsageUpdate update = usage_update_of(*out.session, &*session_usage, last, connection);
  out.send(std::move(update));
}

}  // namespace gantry_acp::session
