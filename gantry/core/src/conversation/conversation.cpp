#include "gantry/core/conversation/conversation.h"

#include <unordered_set>

#include <fmt/format.h>

namespace gantry_core::conversation {

Conversation::Conversation(const Conversation& other)
    : messages(other.messages),
      meta(other.meta),
      asides(other.asides),
      next_id(other.next_id),
      next_aside(other.next_aside),
      changes(other.changes),
      mark(other.mark),
      halted(other.halted) {}

Conversation& Conversation::operator=(const Conversation& other) {
  if (this == &other) return *this;
  Conversation copy(other);
  *this = std::move(copy);
  return *this;
}

std::expected<Conversation, std::string> conversation_from_parts(
    std::vector<std::shared_ptr<const Message>> messages, std::vector<Meta> meta,
    std::vector<std::pair<std::uint64_t, Aside>> asides, std::uint64_t next_id,
    std::uint64_t next_aside, std::optional<Halt> halted) {
  if (messages.size() != meta.size()) {
    return std::unexpected(fmt::format("{} messages but {} ids", messages.size(), meta.size()));
  }
  std::unordered_set<std::uint64_t> seen;
  for (const Meta& record : meta) {
    if (record.id >= next_id || !seen.insert(record.id).second) {
      return std::unexpected(fmt::format("message id {} reused", record.id));
    }
  }
  seen.clear();
  for (const auto& [id, aside] : asides) {
    if (id >= next_aside || !seen.insert(id).second) {
      return std::unexpected(fmt::format("aside id {} reused", id));
    }
  }
  Conversation out;
  out.messages = std::move(messages);
  out.meta = std::move(meta);
  out.asides = std::move(asides);
  out.next_id = next_id;
  out.next_aside = next_aside;
  out.halted = halted;
  out.mark = std::numeric_limits<std::uint64_t>::max();
  return out;
}

}  // namespace gantry_core::conversation
