// The library's log sink: every warning or error the library itself writes (relationship refusals,
// unregistered messages, the default error handler, failed schedule builds) goes through one
// process-wide, swappable function, so that a program can route it into its own logging and tests
// can capture it. The default sink writes "LEVEL target: message" lines to standard error.
#pragma once

#include <functional>
#include <string_view>

namespace ecs {

enum class LogLevel : unsigned char { Trace, Debug, Info, Warn, Error };

struct LogRecord {
  LogLevel level = LogLevel::Info;
  std::string_view target;  // the module that logs, such as "ecs" or "gantry_ecs::stage"
  std::string_view message;
};

using LogSink = std::function<void(const LogRecord&)>;

// Installs `sink` (an empty function restores the default) and returns the previous sink.
// Safe to call from any thread; records being written meanwhile go to one sink or the other.
LogSink set_log_sink(LogSink sink);

void log(LogLevel level, std::string_view target, std::string_view message);

inline void log_warn(std::string_view message) {
  log(LogLevel::Warn, "ecs", message);
}
inline void log_error(std::string_view message) {
  log(LogLevel::Error, "ecs", message);
}

std::string_view level_text(LogLevel level);

}  // namespace ecs
