// Reading back what a log keeps aside for its summaries.
#include "gantry/memory/log_asides.h"

#include <algorithm>
#include <unordered_set>

#include "gantry/memory/compaction.h"
#include "gantry/memory/replay.h"

namespace gantry_memory {

namespace conversation = gantry_core::conversation;
using conversation::Edit;

StoreResult<LogAsides> log_asides_of(std::string_view log, std::string_view text, LogStore* blobs) {
  const conversation::Author author = compaction_author();
  LogAsides asides;
  // The same reading as an undo of a summary: a splice that brings in a new message by
  // compaction keeps what it took out under that message's number.
  auto visit = [&](const conversation::LoggedEdit& change,
                   const conversation::Conversation& before) {
    const auto* splice = std::get_if<Edit::Splice>(&change.edit.value);
    if (!splice) return;
    std::unordered_set<std::uint64_t> put_back;
    for (const auto& entry : splice->with) {
      if (entry.id) put_back.insert(*entry.id);
    }
    auto summary = std::find_if(splice->with.begin(), splice->with.end(),
                                [&](const conversation::Entry& e) { return e.author == author; });
    if (summary == splice->with.end() || !summary->id || *summary->id < before.next_id) return;
    std::vector<AsideEntry> gone;
    for (std::uint64_t i = splice->from; i < splice->to && i < before.meta.size(); ++i) {
      const auto& meta = before.meta[i];
      if (put_back.contains(meta.id)) continue;
      gone.push_back(AsideEntry{before.messages[i], meta, meta.id});
    }
    if (!gone.empty()) asides[*summary->id] = std::move(gone);
  };
  ReplayOptions options;
  if (blobs) options.blobs = store_blob_reader(*blobs);
  auto replayed = replay_log(log, text, options, visit);
  if (!replayed) return std::unexpected(replayed.error());
  return asides;
}

StoreResult<LogAsides> read_log_asides(LogStore& store, std::string_view agent_id) {
  auto text = store.read_log(agent_id);
  if (!text) return std::unexpected(text.error());
  return log_asides_of(agent_id, *text, &store);
}

}  // namespace gantry_memory
