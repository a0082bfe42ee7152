#include "gantry/core/providers/stop_reasons.h"

namespace gantry_core::providers {

ChatStop chat_stop(const std::optional<catalog::FinishReason>& reason, bool accept_unknown) {
  using StopReason = completion::message::StopReason;
  using Kind = catalog::FinishReason::Kind;
  ChatStop out;
  if (!reason) return out;
  switch (reason->kind) {
    case Kind::stop:
      out.stop = StopReason{};
      break;
    case Kind::length:
      out.stop = StopReason{StopReason::Kind::length, {}};
      break;
    case Kind::tool_calls:
      out.stop = StopReason{StopReason::Kind::tool_use, {}};
      break;
    case Kind::content_filter:
      out.stop_note = "content_filter";
      out.stop = StopReason::error("content_filter");
      break;
    case Kind::other:
      out.unknown_finish = reason->text;
      if (accept_unknown) {
        out.stop = StopReason{};
      } else {
        out.stop_note = reason->text;
        out.stop = StopReason::error(reason->text);
      }
      break;
  }
  return out;
}

}  // namespace gantry_core::providers
