/*
 * Words the context of an error for people to read, and provides two handlers with the same
 * parameters: warn logs the error, ignore drops it.
 */
#include "ecs/error.h"

#include <fmt/format.h>

#include "ecs/log.h"

namespace ecs {

std::string_view ErrorContext::kind_text() const {
  switch (kind) {
    case ErrorKind::System:
      return "system";
    case ErrorKind::RunCondition:
      return "run condition";
    case ErrorKind::Command:
      return "command";
    case ErrorKind::Observer:
      return "observer";
  }
  // Reached only if kind holds a value that no case lists.
  return "system";
}

std::string ErrorContext::text() const {
  switch (kind) {
    case ErrorKind::System:
      return fmt::format("System `{}` failed", name);
    case ErrorKind::RunCondition:
      // With on_set the text reads "failed for set containing system `s`", otherwise "failed for
      // system `s`".
      return fmt::format("Run condition `{}` failed for{} system `{}`", name,
                         on_set ? " set containing" : "", system);
    case ErrorKind::Command:
      return fmt::format("Command `{}` failed", name);
    case ErrorKind::Observer:
      return fmt::format("Observer `{}` failed", name);
  }
  return name;
}

void warn(const Error& error, const ErrorContext& context) {
  log(LogLevel::Warn, "ecs",
      fmt::format("Encountered an error in {} `{}`: {}", context.kind_text(), context.name,
                  error.message));
}

void ignore(const Error&, const ErrorContext&) {}

}  // namespace ecs
