// Opening the session log from an opened store.
#include "gantry/ecs/session/open.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "gantry/ecs/session/session_log.h"
#include "gantry/memory/log_lines.h"
#include "gantry/memory/replay.h"
#include "gantry/memory/writer.h"

namespace gantry_ecs::session_log {

namespace {

using Replays = std::map<std::string, gantry_memory::Replayed, std::less<>>;

std::optional<std::string> parent_of(const Replays& replayed, const std::string& name) {
  auto found = replayed.find(name);
  if (found == replayed.end()) return std::nullopt;
  return found->second.meta.header.parent;
}

// A log is left out when its own name or any name up its parent chain is retired. The walk is
// bounded, so parent links that loop end.
bool below_retired(const Replays& replayed, const std::set<std::string, std::less<>>& retired,
                   const std::string& name, std::size_t steps) {
  std::optional<std::string> at = name;
  for (std::size_t step = 0; at && step <= steps; ++step) {
    if (retired.contains(*at)) return true;
    at = parent_of(replayed, *at);
  }
  return false;
}

std::uint32_t depth_of(const Replays& replayed, const std::string& name, std::size_t steps) {
  std::uint32_t depth = 0;
  std::optional<std::string> at = parent_of(replayed, name);
  while (at && replayed.contains(*at) && depth < steps) {
    ++depth;
    at = parent_of(replayed, *at);
  }
  return depth;
}

// The `n` of the log's last complete line, when it reads.
std::optional<std::uint64_t> last_counter(std::string_view complete) {
  while (!complete.empty() && (complete.back() == '\n' || complete.back() == '\r')) {
    complete.remove_suffix(1);
  }
  if (complete.empty()) return std::nullopt;
  const std::size_t start = complete.rfind('\n');
  std::string_view line = start == std::string_view::npos ? complete : complete.substr(start + 1);
  auto read = gantry_memory::read_log_record(line);
  if (!read) return std::nullopt;
  return std::visit([](const auto& record) { return record.n; }, *read);
}

}  // namespace

gantry_memory::StoreResult<void> open_session_log(ecs::World& world,
                                                  std::shared_ptr<gantry_memory::LogStore> store) {
  const std::shared_ptr<gantry_memory::LogStore> handle = std::move(store);
  SessionLog log(handle);
  Replays replayed;
  gantry_memory::WriterState& state = log.writer()->state;
  auto opened = [&] {
    std::lock_guard lock(log.writer()->mutex);
    return gantry_memory::open_session_logs(
        *handle, gantry_memory::session_replayer(*handle, replayed), &state);
  }();
  if (!opened) return std::unexpected(opened.error());

  std::optional<std::uint64_t> counter;
  std::set<std::string, std::less<>> retired;
  for (const gantry_memory::OpenedLog& stored : opened->logs) {
    if (auto n = last_counter(stored.complete)) counter = std::max(counter.value_or(0), *n);
    auto found = replayed.find(stored.name);
    if (found != replayed.end() && found->second.meta.retired) retired.insert(stored.name);
  }

  const std::size_t steps = opened->logs.size();
  std::set<std::string, std::less<>> left_out;
  for (const gantry_memory::OpenedLog& stored : opened->logs) {
    if (below_retired(replayed, retired, stored.name, steps)) left_out.insert(stored.name);
  }
  Opened result;
  result.repairs = std::move(opened->repairs);
  for (gantry_memory::OpenedLog& stored : opened->logs) {
    if (left_out.contains(stored.name)) {
      state.logs.erase(stored.name);
      replayed.erase(stored.name);
      continue;
    }
    auto found = replayed.find(stored.name);
    if (found != replayed.end() && !found->second.meta.header.format &&
        state.logs[stored.name].written == 0) {
      // Nothing of the log is left but what was set aside (its header was cut short): the writer
      // starts it anew, header first, as it does a log it has not seen.
      state.logs.erase(stored.name);
    } else if (found != replayed.end()) {
      gantry_memory::Replayed& replay = found->second;
      gantry_memory::LogWriter& writer = state.logs[stored.name];
      // The writer continues the log where it stands: same identity and change count, so the
      // resumed conversation's next changes follow on instead of rewriting it whole.
      writer.meta = replay.meta;
      writer.changes = replay.conversation.changes;
      writer.depth = depth_of(replayed, stored.name, steps);
      replay.conversation.mark = replay.meta.header.lineage;
    }
    result.logs.push_back(std::move(stored));
  }
  result.replayed = std::move(replayed);
  if (counter) state.line_counter = std::max(state.line_counter, *counter + 1);

  world.insert_resource(SessionStore{handle});
  world.insert_resource(std::move(log));
  world.insert_resource(std::move(result));
  return {};
}

}  // namespace gantry_ecs::session_log
