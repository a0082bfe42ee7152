// The inbox's systems and observers: how a message reaches its agent.
//
//   accept             Start (after Gate passed)  an admitted message goes into an idle agent's
//                                                 conversation with a new turn, or waits in a busy
//                                                 agent's inbox
//   carry_on_accepted  Start (after accept)       a message that asks for an answer, accepted for
//                                                 an agent whose turn was already answered, carries
//                                                 that turn on with a new model call
//   settle_unsent      GatePhase::Fallback        a message that went nowhere waits again, goes into
//                                                 an idle agent's conversation or is handed back
//   on_deliver         observer of `Deliver`      spawns the message for the agent
//   unsent_on_turn_end observer: `TurnOf` removed the turn's waiting messages become `Unsent`
//   unmark             observer: `Outcome` insert an answered message's aside leaves the
//                                                 conversation
//   keep_on_the_way    one-shot, at exit          messages still on their way are put into their
//                                                 agents' inboxes, so the restart finds them
//
// They change the world through queued commands, the agents' conversations and messages.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::inbox {

// One waiting message as the inbox lists it.
using Listed = std::pair<ecs::Entity, const Incoming*>;

// The inbox as a system parameter: the agents' work, the accepted messages and the messages on
// their way.
class Inboxes {
 public:
  using AgentWork = ecs::Query<const stage::AgentWork&>;
  using Accepted = ecs::Query<ecs::Entity, const stage::Effect&, const Incoming&,
                              const stage::Decision&, ecs::With<stage::Started>,
                              ecs::Without<stage::Outcome>, ecs::Without<stage::Settled>>;
  using OnTheWay = ecs::Query<const Incoming&, const stage::Decision&, ecs::Without<stage::Started>,
                              ecs::Without<stage::Outcome>, ecs::Without<stage::Settled>,
                              ecs::Without<stage::SupersededBy>>;
  using Params = ecs::ParamList<AgentWork, Accepted, OnTheWay>;

  Inboxes(AgentWork work, Accepted accepted, OnTheWay on_the_way)
      : work_(std::move(work)),
        accepted_(std::move(accepted)),
        on_the_way_(std::move(on_the_way)) {}

  // The agent's accepted messages whose decision is still open (held ones too, any mode), in
  // the order their effects were created; empty for an entity that is no agent.
  std::vector<Listed> accepted_messages(ecs::Entity agent) const;

 private:
  AgentWork work_;
  Accepted accepted_;
  OnTheWay on_the_way_;
};

// Where delivered messages go: with a turn or none, and the queue their marks are queued on.
struct Into {
  std::optional<ecs::Entity> turn;
  ecs::Commands& commands;
};

// Puts the message into the conversation (agent/deliver.h), then queues its outcome
// "delivered" (kept when it has one by then) and, with a turn, `DeliveredIn` that turn. The
// caller marks the conversation changed.
void deliver_message(ecs::Entity agent, const model::Connection* connection, ecs::Entity message,
                     const Incoming& incoming,
                     gantry_core::conversation::Conversation& conversation,
                     ecs::MessageWriter<agent::Notice>& notices, Into into);
// `deliver_message` for each listed message, in list order.
void deliver_messages(ecs::Entity agent, const model::Connection* connection,
                      std::vector<Listed> messages,
                      gantry_core::conversation::Conversation& conversation,
                      ecs::MessageWriter<agent::Notice>& notices, Into into);

// Adds the "gantry.inbox" aside holding the message, anchored after the conversation's newest
// entry; gives its id.
std::uint64_t keep_in_inbox(gantry_core::conversation::Conversation& conversation,
                            const Incoming& message);

// ---- systems ----

using AcceptedMessages =
    ecs::Query<ecs::Entity, const stage::Effect&, const Incoming&, ecs::Opt<const stage::ForAgent&>,
               ecs::With<stage::Admitted>, ecs::Without<stage::Waiting>,
               ecs::Without<stage::Started>, ecs::Without<stage::Outcome>,
               ecs::Without<stage::Holds>, ecs::Without<stage::Settled>,
               ecs::Without<stage::SupersededBy>, ecs::Without<restore::Interrupted>>;
using InboxAgents = ecs::Query<ecs::Mut<agent::Conversation>, ecs::Opt<const model::Connection&>,
                               ecs::Has<agent::ActiveTurn>, ecs::With<agent::Agent>>;

void accept(ecs::Commands commands, AcceptedMessages messages, InboxAgents agents,
            ecs::MessageWriter<agent::Notice> notices);

void carry_on_accepted(
    ecs::Query<const Incoming&, const stage::ForAgent&, ecs::Added<stage::Started>,
               ecs::Without<stage::Outcome>>
        started,
    ecs::Query<ecs::Mut<agent::Conversation>, ecs::Opt<const model::Connection&>,
               const agent::ActiveTurn&>
        busy,
    ecs::Query<const agent::TurnOutcome&, ecs::Opt<const stage::Holds&>> answered, Inboxes inbox,
    ecs::Commands commands, ecs::MessageWriter<agent::Notice> notices);

void settle_unsent(ecs::Query<ecs::Entity, const stage::Effect&, const Incoming&,
                              const stage::ForAgent&, const stage::Decision&, ecs::With<Unsent>,
                              ecs::Without<stage::Outcome>, ecs::Without<stage::Holds>>
                       unsent,
                   ecs::Query<ecs::Mut<agent::Conversation>, ecs::Opt<const model::Connection&>,
                              ecs::Has<agent::ActiveTurn>>
                       agents,
                   ecs::Query<ecs::Entity, const Unanswered&> unanswered, ecs::Commands commands,
                   ecs::MessageWriter<Recalled> recalled,
                   ecs::MessageWriter<agent::Notice> notices);

void on_deliver(ecs::On<Deliver> event, ecs::Query<ecs::Entity, ecs::With<agent::Agent>> agents,
                ecs::Commands commands);

void unsent_on_turn_end(ecs::On<ecs::Remove, agent::TurnOf> event,
                        ecs::Query<const agent::TurnOf&, ecs::Opt<const agent::TurnOutcome&>> turns,
                        Inboxes inbox, ecs::Opt<ecs::Res<turn::Exiting>> exiting,
                        ecs::Commands commands);

void unmark(ecs::On<ecs::Insert, stage::Outcome> event,
            ecs::Query<const InboxMark&, const stage::ForAgent&> marks,
            ecs::Query<ecs::Mut<agent::Conversation>> agents);

void keep_on_the_way(
    ecs::Query<ecs::Entity, const Incoming&, const stage::ForAgent&, ecs::Without<stage::Started>,
               ecs::Without<stage::Outcome>, ecs::Without<stage::SupersededBy>>
        messages,
    ecs::Query<ecs::Mut<agent::Conversation>> agents, ecs::Commands commands);

}  // namespace gantry_ecs::inbox
