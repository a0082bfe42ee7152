// The one way a wire's reply reader writes streamed content into an open reply item.
//
// A delta is a piece of bytes for one item, named by its item index. What the bytes mean follows
// from the item's kind: more text, more reasoning text, more base64 image data or more tool-call
// input. The events that let the reply's consumer show the text as it arrives are queued under
// the same lock as the bytes are appended, so both become visible together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/completion/error.h"
#include "gantry/core/driver/reply_stream.h"

namespace gantry_core::providers {

// The ResponseError of a reply that writes to item `item` while it is not open.
completion::CompletionError item_not_open(std::uint64_t item);

// Nothing when the delta was applied (or was empty); otherwise the ResponseError that ends the
// call, with the reply left unchanged.
std::optional<completion::CompletionError> apply_item_delta(completion::SharedReply& shared,
                                                            std::uint64_t item,
                                                            std::string_view bytes);
// The same on an item state the caller already holds the lock for.
std::optional<completion::CompletionError> apply_item_delta(
    completion::ItemState& items, std::deque<completion::ReplyEvent>& queue, std::uint64_t item,
    std::string_view bytes);
// The same with bytes the caller hands over: a text item's first text is taken as it is, not
// copied (a reply of one long delta is then held once).
std::optional<completion::CompletionError> apply_owned_item_delta(completion::SharedReply& shared,
                                                                  std::uint64_t item,
                                                                  std::string&& bytes);

}  // namespace gantry_core::providers
