// Where the HTTP layer's few log events go (the certificate warning among them). The process
// installs one sink; without one, events at WARN and above go to standard error as
// "LEVEL target: message".
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace gantry_http {

enum class LogLevel : std::uint8_t { error, warn, info, debug, trace };

using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

// Replaces the sink; an empty sink restores the default.
void set_log_sink(LogSink sink);
void log_event(LogLevel level, std::string_view target, std::string_view message);

}  // namespace gantry_http
