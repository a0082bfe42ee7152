// Structured log events of the agent framework: a level, a target that names the module
// ("gantry_core::completion::options::merge"), a fixed message and named fields.
//
// The framework's code only emits; the agent process installs one sink for the whole process
// that routes events into its log. Tests capture the events of their own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gantry_core::events {

enum class Level : std::uint8_t { trace, debug, info, warn, error };

struct Field {
  std::string name;
  std::string value;
  bool operator==(const Field&) const = default;
};

struct Event {
  Level level = Level::info;
  std::string target;
  std::string message;
  std::vector<Field> fields;
  bool operator==(const Event&) const = default;

  // The value of the named field, or nullptr.
  const std::string* field(std::string_view name) const;
};

using Sink = std::function<void(const Event&)>;

// Replaces the process's sink; an empty sink drops events.
void set_sink(Sink sink);

void emit(Event event);

// While alive, every event emitted on the constructing thread is kept here instead of going to
// the sink. Captures nest; the innermost one takes the events.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  const std::vector<Event>& events() const { return events_; }

 private:
  friend void emit(Event event);
  std::vector<Event> events_;
  Capture* outer_ = nullptr;
};

}  // namespace gantry_core::events
