#include "gantry/http/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace gantry_http {
namespace {

std::mutex sink_mutex;
LogSink& sink() {
  static LogSink* installed = new LogSink;
  return *installed;
}

std::string_view level_text(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "ERROR";
    case LogLevel::warn:
      return "WARN";
    case LogLevel::info:
      return "INFO";
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::trace:
      return "TRACE";
  }
  return "INFO";
}

}  // namespace

void set_log_sink(LogSink new_sink) {
  std::lock_guard lock(sink_mutex);
  sink() = std::move(new_sink);
}

void log_event(LogLevel level, std::string_view target, std::string_view message) {
  LogSink current;
  {
    std::lock_guard lock(sink_mutex);
    current = sink();
  }
  if (current) {
    current(level, target, message);
    return;
  }
  if (level > LogLevel::warn) return;
  std::string line = std::string(level_text(level)) + " " + std::string(target) + ": " +
                     std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace gantry_http
