// Delivering a message into an agent's conversation: the message becomes one user message whose
// first text carries an author line for anyone but the user ("[Output of agent 1a2b3c4d, not the
// user's words]"), with blank texts left out and images the model cannot read replaced by a
// notice (and, when nothing else is left, by their labels).
#pragma once

#include "ecs/ecs.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/models.h"

namespace gantry_ecs::agent {

// The first 8 characters of an agent id, as the author line names the agent: the whole id when
// it is shorter; a character is never split.
std::string short_agent_id(std::string_view id);

// Appends at most one user message to the conversation (after the stop note when the last
// request was stopped); nothing for no message. A text part that is only white space is left
// out; the user's own text goes as written, another author's trimmed.
void deliver_message(ecs::Entity agent, const model::Connection* connection,
                     const inbox::Incoming* message,
                     gantry_core::conversation::Conversation& conversation,
                     ecs::MessageWriter<Notice>& notices);

}  // namespace gantry_ecs::agent
