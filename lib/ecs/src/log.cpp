/*
 * Passes log records to a replaceable sink, or to stderr while none is set. The mutex guards only
 * the pointer to the sink, not calls to it.
 */
#include "ecs/log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ecs {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const LogSink> current_sink;  // null means the default

void write_to_stderr(const LogRecord& record) {
  std::string line;
  // 16 covers the longest level text (5) plus the separators and newline (4).
  line.reserve(record.target.size() + record.message.size() + 16);
  line += level_text(record.level);
  line += ' ';
  line += record.target;
  line += ": ";
  line += record.message;
  line += '\n';
  // One call for the whole line, so that another thread's output cannot land between its pieces.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string_view level_text(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "TRACE";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "INFO";
}

LogSink set_log_sink(LogSink sink) {
  // An empty sink is stored as null, which brings back the default.
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex);
  auto previous = std::exchange(current_sink, std::move(next));
  return previous ? *previous : LogSink{};
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  std::shared_ptr<const LogSink> sink;
  {
    // Only the pointer is copied under the lock. The sink can then log or replace itself without
    // deadlock, and stays alive until its call ends.
    std::lock_guard lock(sink_mutex);
    sink = current_sink;
  }
  const LogRecord record{level, target, message};
  if (sink) {
    (*sink)(record);
    return;
  }
  write_to_stderr(record);
}

}  // namespace ecs
