// What an agent's log keeps aside: the messages that a summary took out of the conversation,
// as the log still holds them, by the number of the summary that stands in their place.
//
// A view of the whole history (an editor's replay of a loaded session) shows these in place of
// the summary. An entry whose own number is the number of an older summary stands for what that
// summary replaced in turn.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gantry/core/conversation/conversation.h"
#include "gantry/memory/store.h"

namespace gantry_memory {

struct AsideEntry {
  std::shared_ptr<const gantry_core::completion::message::Message> message;
  gantry_core::conversation::Meta meta;
  std::optional<std::uint64_t> number;  // the number of the message it stands for
  bool operator==(const AsideEntry&) const = default;
};

// Conversation message number -> the entries kept for it, in the log's order.
using LogAsides = std::map<std::uint64_t, std::vector<AsideEntry>>;

// Reads the log `agent_id` through the store, images stored as blobs loaded back.
StoreResult<LogAsides> read_log_asides(LogStore& store, std::string_view agent_id);

// The same over a log's text, for callers that hold it.
StoreResult<LogAsides> log_asides_of(std::string_view log, std::string_view text,
                                     LogStore* blobs = nullptr);

}  // namespace gantry_memory
