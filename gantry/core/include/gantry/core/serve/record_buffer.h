// The record buffer: the records of running served calls, kept in memory from the start of each
// call until the effect pipeline takes the finished record out by its key.
//
// Every operation that names a key acts on the last record with that key (the list is searched
// from its end), so a second record under one key hides the first until it is taken. The one
// list is guarded by one mutex; copies of items and origins are made under it, clock readings
// of `begin_record` and `set_outcome` before it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gantry/core/completion/served.h"
#include "gantry/core/driver/recorder.h"

namespace gantry_core::serve {

struct CallRecord {
  Attribution attribution;
  std::optional<std::map<std::string, json::Value>> meta;
  std::optional<std::uint64_t> started_at;
  std::optional<std::uint64_t> first_item_at;
  std::optional<std::uint64_t> finished_at;
  std::optional<completion::message::Origin> origin;
  ServedRequest request;
  std::optional<ReadyOutcome> outcome;  // none while pending
  std::optional<std::vector<StreamItem>> items;
  std::shared_ptr<void> handle;
  std::uint64_t key = 0;
};

// A block of a finished record's items: its kind and whether an item completed it.
struct BlockState {
  BlockKind kind = BlockKind::text;
  bool closed = false;
  bool operator==(const BlockState&) const = default;
};

struct FinishedRecord {
  Attribution attribution;
  std::optional<std::map<std::string, json::Value>> meta;
  std::optional<std::uint64_t> started_at;
  std::optional<std::uint64_t> first_item_at;
  std::optional<std::uint64_t> finished_at;
  std::optional<completion::message::Origin> origin;
  ServedRequest request;
  ReadyOutcome outcome;
  // Absent when the record kept no items or its items broke the block rules.
  std::optional<std::vector<StreamItem>> items;
  std::optional<std::map<std::uint32_t, BlockState>> blocks;
  std::shared_ptr<void> handle;
  std::uint64_t key = 0;
};

// Milliseconds since 1970 by the system clock; 0 before 1970.
std::uint64_t now_millis();

class RecordBuffer final : public Recorder {
 public:
  RecordBuffer(bool keep_items, bool stamp_times)
      : keep_items_(keep_items), stamp_times_(stamp_times), list_(std::make_shared<List>()) {}

  // A buffer over the same list with its own switches: each dispatch keeps the switches it
  // started with while all of them share the records.
  std::shared_ptr<RecordBuffer> with_switches(bool keep_items, bool stamp_times) const;

  void begin_record(std::uint64_t key, std::shared_ptr<void> handle, ServedRequest request,
                    Attribution attribution) override;
  void discard_record(std::uint64_t key) override;
  void set_request(std::uint64_t key, ServedRequest request) override;
  bool keeps_items() const override { return keep_items_; }
  void push_item(std::uint64_t key, const StreamItem& item) override;
  void set_origin(std::uint64_t key, const completion::message::Origin& origin) override;
  void set_meta(std::uint64_t key, std::map<std::string, json::Value> meta) override;
  void set_outcome(std::uint64_t key, ReadyOutcome outcome) override;

  // Takes out the last record with the key whose outcome is set.
  std::optional<FinishedRecord> take_finished(std::uint64_t key);
  bool has_record(std::uint64_t key) const;
  // How many records have their outcome set.
  std::size_t count_finished() const;
  // Takes out, in buffer order, every record whose outcome is set and whose key `keep` refuses;
  // `keep` runs under the buffer's lock and must not call back into it.
  std::vector<FinishedRecord> take_finished_unless(const std::function<bool(std::uint64_t)>& keep);
  bool stamps_times() const { return stamp_times_; }

 private:
  struct List {
    std::mutex mutex;
    std::vector<CallRecord> records;
  };
  RecordBuffer(bool keep_items, bool stamp_times, std::shared_ptr<List> list)
      : keep_items_(keep_items), stamp_times_(stamp_times), list_(std::move(list)) {}
  CallRecord* last(std::uint64_t key);  // with the list's mutex held

  const bool keep_items_;
  const bool stamp_times_;
  std::shared_ptr<List> list_;
};

}  // namespace gantry_core::serve
