/*
 * Delivers events either to a capture on the current thread or to one process-wide sink. An
 * emitted event goes to the innermost live capture of its thread and then never reaches the sink.
 * The sink pointer is shared between threads under a mutex, while the capture pointer is
 * thread-local and needs no lock.
 */
#include "gantry/core/events.h"

#include <memory>
#include <mutex>

namespace gantry_core::events {

namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;
thread_local Capture* current_capture = nullptr;

}  // namespace

const std::string* Event::field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return &f.value;
  }
  return nullptr;
}

void set_sink(Sink sink) {
  // An empty function clears the sink. The new one is built before the lock is taken.
  auto shared = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex);
  current_sink = std::move(shared);
}

void emit(Event event) {
  if (current_capture != nullptr) {
    current_capture->events_.push_back(std::move(event));
    return;
  }
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(sink_mutex);
    // The copied pointer keeps this sink alive through the call even if another thread replaces it
    // meanwhile.
    sink = current_sink;
  }
  // The sink runs outside the lock so that it may log or replace itself.
  if (sink) (*sink)(event);
}

// Captures nest by remembering the one they displace, so they must be destroyed in reverse order,
// on the thread that created them.
Capture::Capture() : outer_(current_capture) {
  current_capture = this;
}

Capture::~Capture() {
  current_capture = outer_;
}

}  // namespace gantry_core::events
