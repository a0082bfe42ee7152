// The turn systems of the agent loop, in the stages the agent plugin puts them:
//
//   build_requests     Admit    gives an admitted turn or side call its request, delivering the
//                               agent's waiting messages first (turn calls)
//   carry_on_called    Admit    a turn whose new model call is admitted loses its outcome and holds
//   route_calls        Prepare  puts the connection a model call goes to on it (`Adapted`)
//   commit_turn_calls  Commit   a settled turn call's reply goes into the conversation and
//                               becomes tool calls, the next model call, or the turn's outcome
//   commit_replies     Commit   once a reply's tool calls have settled, their results go back as
//                               one message and the next model call is spawned
//   stop_calls         Commit   a failed or stopped turn's unsettled calls are answered
//   end_turns          Commit   a turn with an outcome and nothing left running ends: the
//                               conversation is tidied, the user told, the agent idle
//
// They change the world through queued commands, the agents' conversations and notices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/model/reasoning_setting.h"
#include "gantry/ecs/model/retry_verdict.h"
#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::turn {

// The inbox's view of an agent's messages.
using AgentWorkQuery = ecs::Query<const stage::AgentWork&>;
// Messages accepted and waiting to be taken into a model call.
using StartedMessages = ecs::Query<ecs::Entity, const stage::Effect&, const inbox::Incoming&,
                                   const stage::Decision&, ecs::With<stage::Started>,
                                   ecs::Without<stage::Outcome>, ecs::Without<stage::Settled>>;
// Messages not yet accepted.
using WaitingMessages = ecs::Query<const inbox::Incoming&, const stage::Decision&,
                                   ecs::Without<stage::Started>, ecs::Without<stage::Outcome>,
                                   ecs::Without<stage::Settled>, ecs::Without<stage::SupersededBy>>;

// A call waiting for its request.
using Unbuilt =
    ecs::Query<ecs::Entity, ecs::Mut<stage::Effect>, ecs::Opt<const SideCall&>, ecs::Has<TurnCall>,
               ecs::Has<restore::Restored>, ecs::Opt<const agent::CallOf&>,
               ecs::Opt<const stage::ForAgent&>, ecs::Or<ecs::With<TurnCall>, ecs::With<SideCall>>,
               ecs::Added<stage::Admitted>, ecs::Without<ModelRequest>,
               ecs::Without<stage::Outcome>, ecs::Without<stage::Started>>;
// The agent a request is built from.
using Builder = ecs::Query<const agent::AgentId&, ecs::Opt<const agent::CacheKey&>,
                           ecs::Opt<const model::Connection&>, const model::ReasoningSetting&,
                           const agent::SystemPrompt&, const agent::ToolAccess&,
                           ecs::Mut<agent::Conversation>, ecs::Opt<const agent::EffectParent&>>;

// The failure text of a model call without an agent to build it from.
inline constexpr std::string_view needs_agent_text = "a model call needs an agent";
inline constexpr std::string_view empty_conversation_text = "The conversation is empty.";

void build_requests(ecs::Commands commands, Unbuilt calls, ecs::Query<const agent::TurnOf&> turns,
                    Builder agents, AgentWorkQuery work, StartedMessages started,
                    WaitingMessages waiting, ecs::Query<const tools::ToolDef&> tools,
                    prompt::SectionQuery sections, ecs::MessageWriter<agent::Notice> notices);

void route_calls(ecs::Commands commands,
                 ecs::Query<ecs::Entity, const ModelRequest&, ecs::Opt<const stage::ForAgent&>,
                            ecs::Added<stage::Admitted>>
                     calls,
                 ecs::Query<const model::Connection&, ecs::With<agent::Agent>> agents);

void carry_on_called(
    ecs::Commands commands,
    ecs::Query<const agent::CallOf&, ecs::With<TurnCall>, ecs::Added<stage::Admitted>> calls,
    ecs::Query<ecs::Opt<const stage::Holds&>, ecs::With<agent::TurnOutcome>> turns);

// The agent a settled turn call answers into.
using Answered = ecs::Query<ecs::Mut<agent::Conversation>, ecs::Opt<const model::Connection&>,
                            ecs::Mut<agent::LastUsage>>;

inline constexpr std::string_view ended_without_message_text =
    "the model ended the turn without a message";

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
    ecs::MessageWriter<agent::Notice> notices);

// One call of a turn as the systems that commit a reply's calls look it up.
using ReplyCall =
    ecs::Query<const stage::Effect&, const tools::ToolRequest&, ecs::Opt<const stage::Outcome&>,
               ecs::Opt<const stage::IfStopped&>, ecs::Opt<const stage::SupersededBy&>,
               ecs::Opt<const tools::Footprint&>, const stage::Decision&,
               ecs::Opt<const restore::Interrupted&>, ecs::Has<restore::Restored>,
               ecs::Has<stage::Settled>, ecs::Has<stage::Started>, ecs::Has<stage::Waiting>,
               ecs::Entity>;

inline constexpr std::string_view no_result_text = "the call had no result";

// The room of the walks over a reply's calls (gantry/ecs/tools/calls.h).
struct ReplyRows;

// The settled calls of replies still out whose settled mark `commit_replies` put in or found at
// its last run, with when the conversation that holds the mark was put on its agent: their marks
// are not looked up again in that conversation while they wait for the reply's other calls.
struct MarkedCalls {
  struct Entry {
    ecs::Entity call;
    ecs::Tick conversation_added = 0;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> calls;
};

void commit_replies(ecs::Commands commands,
                    ecs::Query<ecs::Entity, const agent::TurnOf&, ecs::Mut<agent::Turn>,
                               const agent::Calls&, ecs::Opt<const agent::TurnOutcome&>>
                        turns,
                    ReplyCall calls, ecs::Query<ecs::Mut<agent::Conversation>> agents,
                    ecs::Local<MarkedCalls> marked, ecs::Local<ReplyRows> room);

void stop_calls(
    ecs::Commands commands,
    ecs::Query<const agent::TurnOutcome&, const agent::Calls&, ecs::With<agent::TurnOf>> turns,
    ecs::Query<ecs::Has<stage::Outcome>, ecs::Opt<const stage::Holds&>,
               ecs::Opt<const stage::IfStopped&>, ecs::Has<tools::ToolRequest>,
               ecs::Has<stage::Started>, ecs::Opt<const tools::Footprint&>,
               ecs::With<stage::Admitted>, ecs::Without<stage::Settled>>
        calls);

inline constexpr std::string_view send_to_go_on_text =
    "Send a message to go on, or switch models first.";
inline constexpr std::string_view taken_out_text =
    "Your message was taken out of the conversation: send it again, or switch models first.";

void end_turns(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, const agent::TurnOf&, const agent::TurnOutcome&,
               ecs::Opt<const agent::Calls&>, ecs::Without<stage::Holds>>
        turns,
    ecs::Query<ecs::Entity, ecs::With<stage::Effect>, ecs::Without<stage::Settled>> unsettled,
    ecs::Query<ecs::Entity, ecs::With<TurnCall>, ecs::Added<stage::Settled>> just_settled,
    ecs::Query<const stage::Outcome&, ecs::With<TurnCall>, ecs::Without<stage::SupersededBy>>
        call_outcomes,
    ecs::Query<const agent::AgentId&, ecs::Mut<agent::Conversation>> agents, AgentWorkQuery work,
    StartedMessages started, ecs::MessageWriter<agent::Notice> notices);

// The agent's accepted messages whose decision lets them go on, lowest effect id first.
std::vector<ecs::Entity> waiting_messages(ecs::Entity agent, const AgentWorkQuery& work,
                                          const StartedMessages& started);
// Answers a delivered message "delivered" and, when it went with a turn, marks it `DeliveredIn`.
void mark_delivered(ecs::Commands& commands, ecs::Entity message, std::optional<ecs::Entity> turn);

// Entity command: the turn fails with `text`, unless it already has an outcome; a missing turn
// is ignored.
void fail(ecs::Commands& commands, ecs::Entity turn, std::string text);

// The tool-call outcome the kernel answers a call with itself, as an error of `kind` whose only
// output is the text.
stage::Outcome tool_text_answer(std::string text,
                                gantry_core::completion::message::ToolErrorKind kind);

// The tool calls of the conversation's last reply that asks for any, in the reply's order.
std::vector<gantry_core::completion::message::ToolCall> reply_tool_calls(
    const gantry_core::conversation::Conversation& conversation);
// The answer the model sees for a tool call's outcome.
gantry_core::completion::message::ToolDisposition tool_disposition(const stage::Outcome& outcome);
// The result of `call` answered with `answer`, secret-looking values masked.
gantry_core::completion::message::ToolResult masked_result(
    const gantry_core::completion::message::ToolCall& call,
    gantry_core::completion::message::ToolDisposition answer);

}  // namespace gantry_ecs::turn
