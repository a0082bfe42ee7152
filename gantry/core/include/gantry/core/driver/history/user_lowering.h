// A user message lowered for one wire and model: media the model or wire cannot take becomes a
// short parenthesised note, tool results take the ids lowering gave their calls, never go out
// empty, are flattened where the wire takes one part, and lose images the wire cannot carry
// inside a result to an attachment message that follows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gantry/core/completion/history/parts.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/driver/wire_model.h"

namespace gantry_core::completion::history {

// What the media-note step asks of the wire for one model: the wire itself (which parts it can
// send, whether a tool result keeps several parts) and the model's traits on it as lowering
// settled them for the request.
struct LoweringWire {
  const driver::WireModel& wire;
  std::string_view model;
  driver::ModelTraits caps;
  bool tools = false;           // tool calls and results may be sent as such
  bool keep_reasoning = false;  // foreign reasoning stays reasoning

  bool images() const { return caps.images != 0; }
  bool assistant_images() const { return caps.second != 0; }
  bool tool_result_images() const { return caps.image_tool_results != 0; }
  bool tool_result_parts() const { return wire.tool_result_array_content(); }
  bool can_send(const message::UserContent& part) const { return wire.accepts_part(part); }
};

using SharedMessage = std::shared_ptr<const message::Message>;

inline constexpr std::string_view attached_images_text = "Attached image(s) from tool result:";

// The messages that take the user message's place: the lowered message (absent when no part is
// left) and the attachment message; the input itself when nothing needed a change. Pairs of
// `renames` consumed by a tool result are removed.
std::vector<SharedMessage> lower_user_message(const SharedMessage& message, Renames& renames,
                                              const LoweringWire& wire);

}  // namespace gantry_core::completion::history
