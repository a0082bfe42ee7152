// Helpers shared by the ECS tests: capture of the log sink and of reported errors.
#pragma once

#include <string>
#include <vector>

#include "ecs/ecs.h"

namespace ecs::test {

// Collects "LEVEL message" lines while alive.
class LogCapture {
 public:
  LogCapture() {
    previous_ = set_log_sink([this](const LogRecord& record) {
      lines.push_back(std::string(level_text(record.level)) + " " + std::string(record.message));
    });
  }
  ~LogCapture() { set_log_sink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines;

 private:
  LogSink previous_;
};

// Installs a fallback error handler that records "kind name: error".
inline std::vector<std::string>& capture_errors(World& world) {
  auto errors = std::make_shared<std::vector<std::string>>();
  world.set_fallback_error_handler([errors](const Error& error, const ErrorContext& context) {
    errors->push_back(std::string(context.kind_text()) + " " + context.name + ": " + error.message);
  });
  // The handler keeps the vector alive as long as it is installed.
  return *errors;
}

// The label of a schedule a test makes to run its systems in.
struct Main {};

// A resource that systems, hooks and observers append to.
struct Journal {
  std::vector<std::string> entries;
};

}  // namespace ecs::test
