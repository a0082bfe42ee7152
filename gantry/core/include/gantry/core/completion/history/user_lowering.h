// A user message lowered for one wire and model: media the model or wire cannot take becomes a
// short parenthesised note, tool results take the ids lowering gave their calls, never go out
// empty, are flattened where the wire takes one part, and lose images the wire cannot carry
// inside a result to an attachment message that follows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gantry/core/completion/history/parts.h"
#include "gantry/core/completion/message.h"

namespace gantry_core::completion::history {

enum class MediaKind : std::uint8_t { image = 0, audio = 1, video = 2, document = 3 };
enum class MediaPlace : std::uint8_t { user_message = 0, tool_result = 1 };

// A question put to the wire: may this part (in its offered form) be sent here?
struct MediaAsk {
  MediaKind kind = MediaKind::image;
  MediaPlace place = MediaPlace::user_message;
  const message::UserContent* part = nullptr;  // the offered image, audio, video or document
};

// What the media-note step asks of the wire and the model.
struct MediaWire {
  std::function<bool(const MediaAsk&)> can_send_media;
  bool tool_result_parts = false;   // a tool result may keep several content parts
  bool images = false;              // the model takes images
  bool tool_result_images = false;  // images may stay inside tool results
};

using SharedMessage = std::shared_ptr<const message::Message>;

inline constexpr std::string_view attached_images_text = "Attached image(s) from tool result:";

// The messages that take the user message's place: the lowered message (absent when no part is
// left) and the attachment message; the input itself when nothing needed a change. Pairs of
// `renames` consumed by a tool result are removed.
std::vector<SharedMessage> lower_user_message(const SharedMessage& message, Renames& renames,
                                              const MediaWire& wire);

}  // namespace gantry_core::completion::history
