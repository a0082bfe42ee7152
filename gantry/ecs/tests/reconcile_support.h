// What the reconcile tests share: a conversation saved by a run that crashed in the middle of a
// turn, with its calls' marks.
#pragma once

#include <string>

#include "gantry/core/conversation/call_marks.h"
#include "saving_fixture.h"

namespace gantry_ecs::testing {

namespace msg_alias = gantry_core::completion::message;

msg_alias::ToolCall call_of(std::string id);

void push(conversation::Conversation& conv, message::Message content);

// A conversation whose last reply asked for three calls: the second answered, a started mark for
// the first, two settled marks for the third (the later one counts) and a mark for the second.
conversation::Conversation crashed_mid_turn();

}  // namespace gantry_ecs::testing
