// The plain-text formatting layer: one line per event, appended to a file shared with whoever
// may move or close it.
//
// A line is the UTC time, the level in capitals, the target and a colon, the message, then the
// event's other fields as " name=value"; never colour codes, thread names or source places, and
// spans get no lines of their own:
//
//   2026-12-18T08:33:09.123456Z  WARN gantry_harness::host::session: could not mark count=3
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "trace/subscriber.h"

namespace trace {

// An open file (or none) behind a lock. Writers take the lock per line; whoever replaces the
// file takes it for the whole replacement, so no line lands between a copy and a switch.
struct SharedFile {
  std::mutex mutex;
  int fd = -1;  // -1: no file; writes go nowhere

  SharedFile() = default;
  explicit SharedFile(int open_fd) : fd(open_fd) {}
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Writes all of `text` under the lock; errors are dropped.
  void write(std::string_view text);
  // With the lock already held: closes the current file and keeps `open_fd` in its place.
  void replace_locked(int open_fd);
};

std::string format_line(const Event& event, std::chrono::system_clock::time_point when);

class FormatLayer final : public Layer {
 public:
  explicit FormatLayer(std::shared_ptr<SharedFile> file) : file_(std::move(file)) {}
  void on_event(const Event& event) override;

 private:
  std::shared_ptr<SharedFile> file_;
};

}  // namespace trace
