// The record buffer behind the recording interface of served calls.
#include "gantry/core/serve/record_buffer.h"

#include <chrono>

namespace gantry_core::serve {

// Keeps a list of records of served calls, each found by its key. A call opens a record with
// begin_record, adds request, items, origin and meta while it runs, and closes it with
// set_outcome; only closed records can then be taken out in finished form. Buffers made by
// with_switches share one list and its mutex but differ in what they keep and stamp. A key may
// occur more than once, so the updates search from the newest record backwards.
std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch gives 0; casting a negative count to unsigned would give a huge
  // time instead, such as 2^64 - 1 for -1.
  if (since.count() < 0) return 0;
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The new buffer works on the same list, so a record opened through one can be updated or taken
// through the other.
std::shared_ptr<RecordBuffer> RecordBuffer::with_switches(bool keep_items, bool stamp_times) const {
  return std::shared_ptr<RecordBuffer>(new RecordBuffer(keep_items, stamp_times, list_));
}

// Finds the newest record of the key, open or closed: with keys 7, 9, 7 a search for 7 gives the
// third. The caller must hold the list's mutex, and the pointer is good only until the lock is
// released, because adding or erasing records can move them.
CallRecord* RecordBuffer::last(std::uint64_t key) {
  for (auto it = list_->records.rbegin(); it != list_->records.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

void RecordBuffer::begin_record(std::uint64_t key, std::shared_ptr<void> handle,
                                ServedRequest request, Attribution attribution) {
  std::optional<std::uint64_t> started;
  // Stamped before the lock is taken, so time spent waiting for the mutex doesn't delay the
  // recorded start.
  if (stamp_times_) started = now_millis();
  const auto* completion = std::get_if<ServedRequest::Completion>(&request.value);
  // Decided before the request is moved into the record below, since completion points into it.
  // Only a streamed completion gets an item list.
  const bool keeps = keep_items_ && completion && completion->stream;
  std::lock_guard lock(list_->mutex);
  CallRecord record{std::move(attribution), std::nullopt, started,
                    std::nullopt,           std::nullopt, std::nullopt,
                    std::move(request),     std::nullopt, std::nullopt,
                    std::move(handle),      key};
  // An empty list differs from none: its presence is what push_item and set_origin check later.
  if (keeps) record.items.emplace();
  list_->records.push_back(std::move(record));
}

void RecordBuffer::discard_record(std::uint64_t key) {
  std::optional<CallRecord> gone;  // dropped after the lock is released
  std::lock_guard lock(list_->mutex);
  for (auto it = list_->records.rbegin(); it != list_->records.rend(); ++it) {
    if (it->key != key) continue;
    gone = std::move(*it);
    // A reverse iterator's base() is one past its element, so the next one's base() is the element
    // itself: for index 2, it.base() is index 3 and std::next(it).base() is index 2. The erase
    // invalidates the iterators, so the loop must end here.
    list_->records.erase(std::next(it).base());
    return;
  }
}

// Swaps the request on the newest record of the key. Whether items are kept was settled in
// begin_record and isn't decided again for the new request.
void RecordBuffer::set_request(std::uint64_t key, ServedRequest request) {
  std::lock_guard lock(list_->mutex);
  if (auto* record = last(key)) record->request = std::move(request);
}

void RecordBuffer::push_item(std::uint64_t key, const StreamItem& item) {
  // With both switches off there is nothing to note, so the streaming path skips the lock for each
  // item.
  if (!keep_items_ && !stamp_times_) return;
  std::lock_guard lock(list_->mutex);
  auto* record = last(key);
  if (!record) return;
  if (stamp_times_ && !record->first_item_at) record->first_item_at = now_millis();
  // The record's own list decides, not keep_items_: a record opened by a buffer that keeps items
  // also gets those pushed through a sharing buffer that only stamps times.
  if (record->items) record->items->push_back(item);
}

void RecordBuffer::set_origin(std::uint64_t key, const completion::message::Origin& origin) {
  std::lock_guard lock(list_->mutex);
  for (auto it = list_->records.rbegin(); it != list_->records.rend(); ++it) {
    // Passes over records without an item list, so the origin may go to an older record of the key
    // than last() would give.
    if (it->key != key || !it->items) continue;
    it->origin = origin;
    return;
  }
}

void RecordBuffer::set_meta(std::uint64_t key, std::map<std::string, json::Value> meta) {
  std::lock_guard lock(list_->mutex);
  for (auto it = list_->records.rbegin(); it != list_->records.rend(); ++it) {
    // Only an open record takes meta; if the key's newest record is closed, the search goes on to
    // an older open one.
    if (it->key != key || it->outcome) continue;
    it->meta = std::move(meta);
    return;
  }
}

// Closes the newest record of the key and makes it ready to be taken. A second outcome replaces
// the first, along with its finish time, which is none when this buffer doesn't stamp.
void RecordBuffer::set_outcome(std::uint64_t key, ReadyOutcome outcome) {
  std::optional<std::uint64_t> finished;
  if (stamp_times_) finished = now_millis();
  std::lock_guard lock(list_->mutex);
  auto* record = last(key);
  if (!record) return;
  record->outcome = std::move(outcome);
  record->finished_at = finished;
}

bool RecordBuffer::has_record(std::uint64_t key) const {
  std::lock_guard lock(list_->mutex);
  for (const auto& record : list_->records) {
    if (record.key == key) return true;
  }
  return false;
}

namespace {

// The blocks of the items by index, or none when an item breaks the rules: an opening item
// carries an id exactly for a tool call; a piece or a completion names an open block of its kind.
std::optional<std::map<std::uint32_t, BlockState>> check_blocks(
    const std::vector<StreamItem>& items) {
  std::map<std::uint32_t, BlockState> blocks;
  auto belongs = [&](std::uint32_t index, BlockKind kind) -> BlockState* {
    auto found = blocks.find(index);
    if (found == blocks.end() || found->second.kind != kind || found->second.closed) return nullptr;
    return &found->second;
  };
  for (const auto& item : items) {
    if (const auto* start = std::get_if<StreamItem::BlockStart>(&item.value)) {
      // The two tests must agree: a tool call without an id and a text block with one both fail
      // the whole list.
      if (start->id.has_value() != (start->kind == BlockKind::tool_call)) return std::nullopt;
      blocks[start->index] = BlockState{start->kind, false};
    } else if (const auto* delta = std::get_if<StreamItem::BlockDelta>(&item.value)) {
      if (!belongs(delta->index, delta->kind)) return std::nullopt;
    } else if (const auto* end = std::get_if<StreamItem::BlockEnd>(&item.value)) {
      auto* block = belongs(end->index, end->kind);
      if (!block) return std::nullopt;
      block->closed = true;
    }
  }
  // Blocks still open at the end are no error; they come back with closed false, as after a stream
  // that broke off.
  return blocks;
}

}  // namespace

namespace {

// The finished form of a closed record; its items are kept only when they follow the block rules.
FinishedRecord finish(CallRecord& record) {
  // The outcome is dereferenced unchecked, so callers must pass only records that have one. The
  // record is left moved-from.
  FinishedRecord finished{std::move(record.attribution),
                          std::move(record.meta),
                          record.started_at,
                          record.first_item_at,
                          record.finished_at,
                          std::move(record.origin),
                          std::move(record.request),
                          std::move(*record.outcome),
                          std::nullopt,
                          std::nullopt,
                          std::move(record.handle),
                          record.key};
  if (record.items) {
    // Items that break the rules leave both blocks and items empty, while the rest of the record
    // is still handed out.
    if (auto blocks = check_blocks(*record.items)) {
      finished.blocks = std::move(*blocks);
      finished.items = std::move(*record.items);
    }
  }
  return finished;
}

}  // namespace

std::optional<FinishedRecord> RecordBuffer::take_finished(std::uint64_t key) {
  // Both are declared before the lock so that they are destroyed after it is released; what
  // finish() leaves behind, such as rejected items, is then freed outside the mutex.
  std::optional<CallRecord> taken;
  std::optional<FinishedRecord> finished;
  std::lock_guard lock(list_->mutex);
  for (auto it = list_->records.rbegin(); it != list_->records.rend(); ++it) {
    if (it->key != key || !it->outcome) continue;
    finished = finish(*it);
    taken = std::move(*it);
    list_->records.erase(std::next(it).base());
    break;
  }
  return finished;
}

std::size_t RecordBuffer::count_finished() const {
  std::lock_guard lock(list_->mutex);
  std::size_t count = 0;
  for (const CallRecord& record : list_->records)
    count += record.outcome ? 1 : 0;
  return count;
}

std::vector<FinishedRecord> RecordBuffer::take_finished_unless(
    const std::function<bool(std::uint64_t)>& keep) {
  std::vector<CallRecord> taken;
  {
    std::lock_guard lock(list_->mutex);
    std::vector<CallRecord> staying;
    for (CallRecord& record : list_->records) {
      // An open record stays without keep being asked. keep runs under the lock, so it must not
      // call back into a buffer on this list. Both groups hold their order: of closed 1, open 2,
      // closed 3 with keep true for 3, record 1 is taken and 2, 3 stay.
      if (!record.outcome || keep(record.key)) {
        staying.push_back(std::move(record));
      } else {
        taken.push_back(std::move(record));
      }
    }
    list_->records = std::move(staying);
  }
  std::vector<FinishedRecord> finished;
  finished.reserve(taken.size());
  // The conversion, with its walk over the items, runs after the lock is released so that other
  // calls aren't held up.
  for (CallRecord& record : taken)
    finished.push_back(finish(record));
  return finished;
}

}  // namespace gantry_core::serve
