// Finishing a slide-code call on the UI thread: what the run of a python or insert_icon call gave
// back is put into the presentation it ran on, and the agent's answer is built from it.
//
// A run asked for a new slide (`PythonRequest` kind 0) gives a one-slide file that goes in after
// the position the call named; a run on an existing slide (kind 1) gives the slide that takes the
// old one's place, and the old id is remembered as standing for the new slide; a read (kind 2)
// ends with a ready answer. The answer names the slide that changed, what the code printed, the
// template check of the slide and its notes, and, while the user still shows that presentation,
// the slide as get_slide shows it with its picture:
//
//   apply_python_result(state, PythonRequest{.kind = 1, .target = 257, .number = 2},
//                       origin, std::move(outcome))
//     -> {"replaced":2,"printed":"","check":"Nothing off the template.","slide":{...}} + picture
//
// The run's folder goes as soon as the slide is in (or the outcome is dropped), whatever the path.
#pragma once

#include <optional>

#include "agent/chat/pending_call.h"
#include "agent/chat/tool_state.h"
#include "agent/records/content.h"
#include "deck_host/deck_host.h"

namespace corvella::agent {

// Puts the run's slide into the deck it ran on (`origin`) and answers the call; UI thread only.
ToolReply apply_python_result(ToolState& state, const PythonRequest& request,
                              const std::optional<windows::DeckIdentity>& origin,
                              PythonOutcome outcome, const windows::DeckHost& deck);

}  // namespace corvella::agent
