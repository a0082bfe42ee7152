// Committing a turn's settled model calls and, once a reply's tool calls have settled, their
// results.
#include <algorithm>

#include "gantry/core/conversation/call_marks.h"
#include "gantry/core/telemetry/secrets.h"
#include "gantry/ecs/agent/deliver.h"
#include "gantry/ecs/tools/calls.h"
#include "gantry/ecs/turn/systems.h"
#include "gantry/ecs/turn/texts.h"

namespace gantry_ecs::turn {

namespace completion = gantry_core::completion;
namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;
using gantry_core::serve::ServedAnswer;

namespace {

std::string call_id_text(const msg::CallId& id) {
  if (const auto* provider = std::get_if<msg::CallId::Provider>(&id.value)) return provider->id;
  return std::get<msg::CallId::Local>(id.value).id.text();
}

// Appends messages to the conversation as one change, after the stop note when the last request
// was stopped.
void append(conv::Conversation& conversation, msg::Message message) {
  std::vector<conv::Entry> entries(1);
  entries[0].message = std::make_shared<const msg::Message>(std::move(message));
  conv::add_stop_note(conversation, std::move(entries));
}

// The failure text of a settled turn call by its verdict.
std::string failure_text(const RetryVerdict* verdict, const std::string& message) {
  if (!verdict) return message;
  return std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, RetryVerdict::Overflow>) {
          return "The conversation does not fit the model's context window: " + message;
        } else if constexpr (std::is_same_v<V, RetryVerdict::GiveUp>) {
          return "The model call failed: " + message + ". Not retrying: " + v.reason;
        } else {
          return "The model call failed: " + message;
        }
      },
      verdict->value);
}

msg::ToolResult tool_result(const msg::ToolCall& call, std::vector<msg::ToolResultContent> content,
                            bool is_error) {
  return msg::ToolResult{call.id, call.function.name, std::move(content), is_error};
}

std::vector<msg::ToolResultContent> text_content(std::string text) {
  std::vector<msg::ToolResultContent> out;
  out.emplace_back(msg::Text{std::move(text), {}, {}});
  return out;
}

// A call's answer as the model is to see it.
msg::ToolDisposition answer_of(const stage::Outcome& outcome) {
  if (const auto* failure = outcome.as_failure()) {
    msg::ToolExecutionError error;
    error.kind = failure->kind == gantry_core::serve::FailureKind::tool ? failure->tool_kind
                                                                        : msg::ToolErrorKind::other;
    error.message = failure->message;
    error.model_output = text_content(failure->message);
    error.code = failure->code;
    error.http_status = failure->http_status;
    error.refusal = failure->refusal;
    return msg::ToolDisposition{msg::ToolDisposition::Error{std::move(error)}};
  }
  const ServedAnswer& answer = *outcome.as_answer();
  if (const auto* tool = std::get_if<ServedAnswer::ToolCall>(&answer.value))
    return tool->disposition;
  std::string text = "the tool answered with a " +
                     std::string(gantry_core::serve::kind_name(answer.kind())) + " outcome";
  msg::ToolExecutionError error;
  error.message = text;
  error.model_output = text_content(std::move(text));
  return msg::ToolDisposition{msg::ToolDisposition::Error{std::move(error)}};
}

msg::ToolDisposition text_disposition(std::string text) {
  msg::ToolExecutionError error;
  error.message = text;
  error.model_output = text_content(std::move(text));
  return msg::ToolDisposition{msg::ToolDisposition::Error{std::move(error)}};
}

// The parts of an answer and whether it is an error.
std::pair<std::vector<msg::ToolResultContent>, bool> result_content(msg::ToolDisposition answer) {
  return std::visit(
      [](auto&& v) -> std::pair<std::vector<msg::ToolResultContent>, bool> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, msg::ToolDisposition::Success> ||
                      std::is_same_v<V, msg::ToolDisposition::Skipped>) {
          return {std::move(v.output), false};
        } else {
          return {std::move(v.error.model_output), true};
        }
      },
      std::move(answer.value));
}

// The same answer with secret-looking values masked, when there are any.
msg::ToolDisposition redacted(msg::ToolDisposition answer) {
  std::visit(
      [](auto& v) {
        using V = std::decay_t<decltype(v)>;
        std::vector<msg::ToolResultContent>* parts;
        if constexpr (std::is_same_v<V, msg::ToolDisposition::Success> ||
                      std::is_same_v<V, msg::ToolDisposition::Skipped>) {
          parts = &v.output;
        } else {
          parts = &v.error.model_output;
        }
        if (auto masked = gantry_core::telemetry::redact_tool_output(*parts))
          *parts = std::move(*masked);
      },
      answer.value);
  return answer;
}

}  // namespace

msg::ToolDisposition tool_disposition(const stage::Outcome& outcome) {
  return answer_of(outcome);
}

msg::ToolResult masked_result(const msg::ToolCall& call, msg::ToolDisposition answer) {
  auto [content, is_error] = result_content(redacted(std::move(answer)));
  return tool_result(call, std::move(content), is_error);
}

stage::Outcome tool_text_answer(std::string text, msg::ToolErrorKind kind) {
  msg::ToolExecutionError error;
  error.kind = kind;
  error.message = text;
  error.model_output = text_content(std::move(text));
  return stage::Outcome{
      gantry_core::serve::ReadyOutcome::answer(ServedAnswer{ServedAnswer::ToolCall{
          msg::ToolDisposition{msg::ToolDisposition::Error{std::move(error)}}}})};
}

namespace {

// The tool calls of the conversation's last assistant message that asks for any: the reply whose
// calls are out, in its own order, where the conversation holds them.
std::vector<const msg::ToolCall*> reply_tool_call_parts(const conv::Conversation& conversation) {
  for (auto it = conversation.messages.rbegin(); it != conversation.messages.rend(); ++it) {
    const auto* assistant = std::get_if<msg::AssistantMessage>(&(*it)->value);
    if (!assistant) continue;
    std::vector<const msg::ToolCall*> out;
    for (const auto& part : assistant->content) {
      if (const auto* call = std::get_if<msg::ToolCall>(&part)) out.push_back(call);
    }
    if (!out.empty()) return out;
  }
  return {};
}

}  // namespace

std::vector<msg::ToolCall> reply_tool_calls(const conv::Conversation& conversation) {
  std::vector<msg::ToolCall> out;
  for (const msg::ToolCall* call : reply_tool_call_parts(conversation))
    out.push_back(*call);
  return out;
}

void fail(ecs::Commands& commands, ecs::Entity turn, std::string text) {
  commands.queue([turn, text = std::move(text)](ecs::World& world) mutable {
    if (!world.contains(turn) || world.has<agent::TurnOutcome>(turn)) return;
    world.insert(turn, agent::TurnOutcome::failed(std::move(text)));
  });
}

namespace {

// The tool calls a reply asks for, in its order.
std::vector<msg::ToolCall> asked_tool_calls(const completion::CompletionReply& reply) {
  std::vector<msg::ToolCall> calls;
  calls.reserve(
      static_cast<std::size_t>(std::ranges::count_if(reply.content, [](const auto& content) {
        return std::holds_alternative<msg::ToolCall>(content);
      })));
  for (const auto& content : reply.content) {
    if (const auto* tool = std::get_if<msg::ToolCall>(&content)) calls.push_back(*tool);
  }
  return calls;
}

// Why a settled call that brought no reply failed: its failure's message, or the kind of answer
// it gave instead of one.
std::string no_reply_message(const stage::Outcome& outcome) {
  if (const auto* failure = outcome.as_failure()) return failure->message;
  return "the model answered with a " +
         std::string(gantry_core::serve::kind_name(outcome.as_answer()->kind())) + " outcome";
}

// The agent of a settled call's turn, as `Answered` holds it.
struct ReplyAgent {
  ecs::Entity entity;
  ecs::Mut<agent::Conversation>& conversation;
  const model::Connection* connection;
  ecs::Mut<agent::LastUsage>& last_usage;
};

// The reply's content for its message in the conversation. A reply that only the call's outcome
// holds gives its content up, so that a long reply is not held twice while its message is
// logged: the call's records and first-outcome copy keep the reply without it
// (stage::turn_call_record_outcome), and replies are made as mutable objects that are only
// shared as const ones. Its raw reply object goes too: nothing reads it once the call has
// settled. A reply held elsewhere as well is copied.
std::vector<msg::AssistantContent> conversation_content(
    const std::shared_ptr<const completion::CompletionReply>& reply) {
  if (reply.use_count() != 1) return reply->content;
  auto& owned = const_cast<completion::CompletionReply&>(*reply);
  owned.raw.reset();
  return std::move(owned.content);
}

// Puts the reply into the conversation as the assistant's message. A reply that counts its
// tokens anchors the usage at that message, and the agent's context is no longer stale.
void append_reply(const std::shared_ptr<const completion::CompletionReply>& held, ReplyAgent& agent,
                  ecs::Commands& commands) {
  const completion::CompletionReply& reply = *held;
  if (reply.content.empty()) return;
  append(*agent.conversation, msg::Message::assistant(msg::AssistantMessage{
                                  conversation_content(held), reply.origin, reply.stop}));
  if (reply.usage.total_tokens || reply.usage.input_tokens) {
    agent.last_usage->value =
        completion::Anchor{reply.usage, agent.conversation.read().messages.size() - 1};
    commands.entity(agent.entity).remove<agent::ContextStale>();
  }
}

// Delivers the messages that arrived for the agent while its model answered, when one of them
// carries the turn on: steering ones when any steers, else queued ones, with the informing ones
// beside them. True when they went.
bool deliver_waiting_messages(ReplyAgent& agent, ecs::Entity turn, AgentWorkQuery& work,
                              StartedMessages& started, ecs::MessageWriter<agent::Notice>& notices,
                              ecs::Commands& commands) {
  std::vector<std::pair<ecs::Entity, const inbox::Incoming*>> kept;
  bool steer = false;
  const auto waiting = waiting_messages(agent.entity, work, started);
  for (const ecs::Entity message : waiting) {
    steer = steer || std::get<2>(*started.get(message)).mode == inbox::DeliveryMode::Steer;
  }
  const auto chosen = steer ? inbox::DeliveryMode::Steer : inbox::DeliveryMode::Queue;
  bool goes = false;
  for (const ecs::Entity message : waiting) {
    const auto& incoming = std::get<2>(*started.get(message));
    if (incoming.mode != chosen && incoming.mode != inbox::DeliveryMode::Inform) continue;
    kept.emplace_back(message, &incoming);
    goes = goes || incoming.mode == chosen;
  }
  if (!goes) return false;
  for (const auto& [message, incoming] : kept) {
    agent::deliver_message(agent.entity, agent.connection, incoming, *agent.conversation, notices);
    mark_delivered(commands, message, turn);
  }
  return true;
}

// Where a turn goes once its model's reply is in.
struct AfterReply {
  enum class Kind { answer, fail, carry_on, call_tools };
  Kind kind;
  std::string fail_text;                              // fail
  std::shared_ptr<const msg::Message> final_message;  // answer
};

// Takes a reply into the conversation and decides where the turn goes: a reply the turn cannot
// go on from fails it, tool calls are made, messages that arrived meanwhile carry the turn on,
// and otherwise the conversation's last assistant message answers the turn.
AfterReply take_reply(const std::shared_ptr<const completion::CompletionReply>& held,
                      bool asks_for_tools, std::optional<FinishReason> finish, ReplyAgent& agent,
                      ecs::Entity turn, AgentWorkQuery& work, StartedMessages& started,
                      ecs::MessageWriter<agent::Notice>& notices, ecs::Commands& commands) {
  const completion::CompletionReply& reply = *held;
  if (auto feedback = turn_failed_feedback(reply.content, finish_class(reply), finish)) {
    return {AfterReply::Kind::fail, std::move(*feedback), {}};
  }
  append_reply(held, agent, commands);
  if (asks_for_tools) return {AfterReply::Kind::call_tools, {}, {}};
  if (deliver_waiting_messages(agent, turn, work, started, notices, commands)) {
    return {AfterReply::Kind::carry_on, {}, {}};
  }
  const auto& messages = agent.conversation.read().messages;
  if (!messages.empty() && std::holds_alternative<msg::AssistantMessage>(messages.back()->value)) {
    return {AfterReply::Kind::answer, {}, messages.back()};
  }
  return {AfterReply::Kind::fail, std::string(ended_without_message_text), {}};
}

// The turn's outcome is its final message, unless it has one by the time the command runs. The
// outcome shares the conversation's message: a long reply is not held once more.
void reply_turn(ecs::Commands& commands, ecs::Entity turn,
                std::shared_ptr<const msg::Message> final_message) {
  commands.queue([turn, message = std::move(final_message)](ecs::World& world) mutable {
    if (!world.contains(turn) || world.has<agent::TurnOutcome>(turn)) return;
    world.insert(turn, agent::TurnOutcome::replied(std::move(message)));
  });
}

// A stopped turn runs none of its reply's tool calls: each is answered with why, as one message.
void answer_unrun_calls(conv::Conversation& conversation, const std::vector<msg::ToolCall>& calls,
                        const std::string& reason) {
  std::vector<msg::UserContent> results;
  for (const auto& tool_call : calls) {
    results.emplace_back(tool_result(tool_call, text_content("not run: " + reason), true));
  }
  append(conversation, msg::Message::user(std::move(results)));
}

// Spawns the reply's tool calls as children of its call, each request taking its call over. A
// call the model's output limit or content filter cut off is answered at once with what its
// arguments were, instead of running.
void spawn_tool_calls(std::vector<msg::ToolCall> calls, const completion::CompletionReply& reply,
                      std::optional<FinishReason> finish, std::uint64_t reply_effect,
                      ecs::Entity turn, ecs::Entity agent, ecs::Commands& commands) {
  const bool cut_off = finish == FinishReason::Length || finish == FinishReason::ContentFilter;
  for (msg::ToolCall& tool_call : calls) {
    std::optional<stage::Outcome> answer;
    if (cut_off && std::ranges::find(reply.incomplete_calls, call_id_text(tool_call.id)) !=
                       reply.incomplete_calls.end()) {
      const std::string arguments = tool_call.function.invalid_arguments
                                        ? *tool_call.function.invalid_arguments
                                        : tool_call.function.arguments.dump();
      answer = tool_text_answer(output_limit_feedback(tool_call.function.name, arguments),
                                msg::ToolErrorKind::invalid_args);
    }
    stage::Effect child;
    child.parent = reply_effect;
    auto spawned = commands.spawn(tools::ToolRequest{std::move(tool_call)}, std::move(child),
                                  agent::CallOf{turn}, stage::ForAgent{agent});
    if (answer) spawned.insert(std::move(*answer));
  }
}

}  // namespace

void commit_turn_calls(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, const stage::Effect&, ecs::Opt<const stage::Outcome&>,
               ecs::Opt<const RetryVerdict&>, const agent::CallOf&, ecs::Has<stage::SupersededBy>,
               ecs::With<TurnCall>, ecs::Added<stage::Settled>>
        settled,
    ecs::Query<const agent::TurnOf&, ecs::Mut<Recovery>, ecs::Mut<agent::Turn>,
               ecs::Opt<const agent::TurnOutcome&>>
        turns,
    Answered agents, AgentWorkQuery work, StartedMessages started,
    ecs::MessageWriter<agent::Notice> notices) {
  for (auto [call, effect, outcome, verdict, call_of, superseded] : settled) {
    // What streamed goes with the call, whatever follows.
    commands.entity(call).try_remove<agent::Partial, Feed>();
    // Nothing to commit, or its successor carries the turn.
    if (!outcome || superseded) continue;
    auto turn_row = turns.get(call_of.turn);
    if (!turn_row) continue;
    auto& [turn_of, recovery, turn, turn_outcome] = *turn_row;
    auto agent_row = agents.get(turn_of.agent);
    if (!agent_row) continue;
    auto& [conversation, connection, last_usage] = *agent_row;
    ReplyAgent agent{turn_of.agent, conversation, connection, last_usage};
    const ecs::Entity turn_entity = call_of.turn;
    const std::optional<std::string> reason = agent::stop_reason(turn_outcome);

    const completion::CompletionReply* reply = outcome->reply();
    if (!reply) {
      // A stopped turn keeps the reason it stopped for.
      if (!reason) fail(commands, turn_entity, failure_text(verdict, no_reply_message(*outcome)));
      continue;
    }

    recovery->retries = 0;
    std::vector<msg::ToolCall> calls = asked_tool_calls(*reply);
    const std::optional<FinishReason> finish = finish_reason(*reply);
    const auto& held = std::get<ServedAnswer::Completion>(outcome->as_answer()->value).reply;
    AfterReply next = take_reply(held, !calls.empty(), finish, agent, turn_entity, work, started,
                                 notices, commands);
    switch (next.kind) {
      case AfterReply::Kind::answer:
        if (!turn_outcome) reply_turn(commands, turn_entity, std::move(next.final_message));
        break;
      case AfterReply::Kind::fail:
        fail(commands, turn_entity, std::move(next.fail_text));
        break;
      case AfterReply::Kind::carry_on:
        if (!reason) {
          commands.spawn(TurnCall{}, agent::CallOf{turn_entity}, stage::ForAgent{agent.entity});
        }
        break;
      case AfterReply::Kind::call_tools:
        if (reason) {
          answer_unrun_calls(*conversation, calls, *reason);
          break;
        }
        turn->pending_reply = effect.id;
        spawn_tool_calls(std::move(calls), *reply, finish, effect.id, turn_entity, agent.entity,
                         commands);
        break;
    }
  }
}

void commit_replies(ecs::Commands commands,
                    ecs::Query<ecs::Entity, const agent::TurnOf&, ecs::Mut<agent::Turn>,
                               const agent::Calls&, ecs::Opt<const agent::TurnOutcome&>>
                        turns,
                    ReplyCall calls, ecs::Query<ecs::Mut<agent::Conversation>> agents,
                    ecs::Local<MarkedCalls> marked, ecs::Local<ReplyRows> room) {
  // Only calls still waiting in this run stay remembered.
  std::vector<MarkedCalls::Entry> still_marked;
  for (auto [turn_entity, turn_of, turn, turn_calls, turn_outcome] : turns) {
    if (!turn.read().pending_reply) continue;
    const std::uint64_t pending = *turn.read().pending_reply;

    // Each call looked up once: its row as the walk over the reply's calls found it.
    pending_reply_rows(pending, turn_calls, calls, room->rows);
    const std::vector<ReplyCallRow>& reply_calls = room->rows;

    auto conversation = agents.get(turn_of.agent);
    if (!conversation) continue;

    // While some still run, those that have settled are recorded in their call marks.
    const bool all_settled =
        std::ranges::all_of(reply_calls, [](const ReplyCallRow& row) { return std::get<9>(row); });
    if (!all_settled) {
      // Each settled call's mark goes in once: a call whose mark says settled already keeps it,
      // and a call marked at an earlier run is not looked up again. Only the marks of the call
      // are read whole; the conversation is only marked changed when a mark goes in.
      for (const ReplyCallRow& row : reply_calls) {
        const ecs::Entity call = std::get<12>(row);
        const stage::Outcome* outcome = std::get<2>(row);
        if (!std::get<9>(row) || !outcome) continue;
        const MarkedCalls::Entry entry{call, conversation->ticks().added};
        still_marked.push_back(entry);
        if (std::ranges::find(marked->calls, entry) != marked->calls.end()) continue;
        conv::Conversation& history = conversation->bypass_change_detection();
        const std::optional<std::uint64_t> after =
            history.meta.empty() ? std::nullopt
                                 : std::optional<std::uint64_t>(history.meta.back().id);
        if (conv::put_settled_mark(
                history, std::get<1>(row).call.id, answer_of(*outcome),
                msg::Author{msg::AuthorKind{msg::AuthorKind::Kind::gantry, {}}, {}, {}, {}},
                after)) {
          conversation->set_changed();
        }
      }
      continue;
    }

    // All settled: one message of their results, and the next model call.
    turn->pending_reply.reset();
    auto live_result = [&](const ReplyCallRow& row) {
      const auto& request = std::get<1>(row);
      msg::ToolDisposition answer;
      if (const stage::Outcome* outcome = std::get<2>(row)) {
        answer = answer_of(*outcome);
      } else if (const stage::IfStopped* if_stopped = std::get<3>(row)) {
        answer = redacted(answer_of(if_stopped->outcome));
      } else {
        answer = redacted(text_disposition(std::string(no_result_text)));
      }
      auto [content, is_error] = result_content(std::move(answer));
      return tool_result(request.call, std::move(content), is_error);
    };
    // A call that settled while another of the reply still ran was despawned with that frame's
    // settled effects; its answer lives on in its settled call mark. So the results follow the
    // reply's own calls, as the conversation holds them: each from its call where that is still
    // here, else from its settled mark. Calls gone without a mark give no result.
    // The conversation's own calls are read in place: nothing changes it before the results go
    // in. It counts as changed by this branch whether or not any result goes in.
    conversation->set_changed();
    const conv::Conversation& history = conversation->read();
    // First which call answers each asked id, then the settled marks of those no call answers,
    // all in one walk over the asides.
    struct Answer {
      const msg::ToolCall* asked;
      std::optional<std::size_t> row;  // else its settled mark
    };
    std::vector<Answer> answers;
    std::vector<bool> used(reply_calls.size(), false);
    std::vector<const msg::CallId*> unanswered;
    for (const msg::ToolCall* asked_part : reply_tool_call_parts(history)) {
      const msg::ToolCall& asked = *asked_part;
      // One result per call id, as the reply's calls are counted.
      if (std::ranges::any_of(answers,
                              [&](const Answer& answer) { return answer.asked->id == asked.id; }))
        continue;
      Answer answer{&asked, std::nullopt};
      for (std::size_t i = 0; i < reply_calls.size() && !answer.row; ++i) {
        if (used[i] || std::get<1>(reply_calls[i]).call.id != asked.id) continue;
        used[i] = true;
        answer.row = i;
      }
      if (!answer.row) unanswered.push_back(&asked.id);
      answers.push_back(answer);
    }
    std::vector<std::optional<conv::CallMark::Settled>> marks =
        conv::first_settled_marks(history.asides, unanswered);
    std::vector<msg::UserContent> results;
    std::size_t next_mark = 0;
    for (const Answer& answer : answers) {
      if (answer.row) {
        results.emplace_back(live_result(reply_calls[*answer.row]));
        continue;
      }
      if (std::optional<conv::CallMark::Settled>& settled = marks[next_mark++]) {
        auto [content, is_error] = result_content(std::move(settled->result));
        results.emplace_back(tool_result(*answer.asked, std::move(content), is_error));
      }
    }
    for (std::size_t i = 0; i < reply_calls.size(); ++i) {
      if (!used[i]) results.emplace_back(live_result(reply_calls[i]));
    }
    if (!results.empty()) append(**conversation, msg::Message::user(std::move(results)));
    if (!agent::stop_reason(turn_outcome)) {
      commands.spawn(TurnCall{}, agent::CallOf{turn_entity}, stage::ForAgent{turn_of.agent});
    }
  }
  marked->calls = std::move(still_marked);
  // The rows' references last only as long as this run.
  room->rows.clear();
}

}  // namespace gantry_ecs::turn
