// The final line of an ended tool call: `Done` with the done sentence and a readable summary of
// the answer, or `Failed` with the failed sentence and the error text.
//
// The summary reads each tool's answer the way the user wants to see it: a python run's printed
// output with its check and notes, the web pages a search used, the icons found, the template
// findings as a bullet list, or else the answer itself, pretty-printed when it is JSON; "(and a
// picture)" closes it when the answer carries a picture. Nothing here fails: an answer of an
// unexpected shape falls back to its own text.
#pragma once

#include <cstdint>

#include "agent/chat/check_finding.h"
#include "agent/records/content.h"
#include "agent/records/shown_turn.h"
#include "agent/records/tool_call.h"
#include "json/json.h"

namespace corvella::agent {

ToolLine tool_result_summary(const ChatToolCall& call, const ToolReply& outcome);

// The finding as tool answers carry it: {"rule","shape","name","message","fixable"}, and "ref"
// (the shape's reference on slide `slide_id`, as get_slide shows it) last when asked for.
json::Value finding_json(const CheckFinding& finding, bool with_ref, std::int32_t slide_id);

}  // namespace corvella::agent
