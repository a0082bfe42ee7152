// Forking an agent's log: the new log starts with its own header and goes on with the source
// log's lines up to a resting point of its conversation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gantry/memory/replay.h"

namespace gantry_memory {

// Whether the conversation is at rest: it does not end in an unhalted request, every tool call
// of its last assistant message has its result, and its latest turn record has ended.
bool at_rest(const gantry_core::conversation::Conversation& conversation);

// The end of the last line after which the rebuilt conversation was at rest (with `message` as
// its last message when given). Meta lines are read past.
StoreResult<std::uint64_t> replay_log_until_message(std::string_view log, std::string_view text,
                                                    std::optional<std::uint64_t> message);

struct ForkedLog {
  Replayed replayed;
  std::uint64_t length = 0;
};

// Under the session log's mutex: writes what is pending, copies the source log up to the cut
// behind a new header, proves the copy, stores it and registers it with the session log.
StoreResult<ForkedLog> fork_log(SessionLog& session, std::string_view name, std::string_view source,
                                std::optional<std::uint64_t> message = std::nullopt);

}  // namespace gantry_memory
