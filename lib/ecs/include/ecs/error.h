// Errors and the world's error handler.
//
// Systems, run conditions, observers and commands report failures as `ecs::Error` values (a
// returned `std::unexpected(Error{...})` or a thrown exception, which the boundary turns into an
// Error). The world hands each failure with an `ErrorContext` (what failed, its name) to its
// fallback error handler, which a program may read and swap at run time; without one the default
// `ecs::warn` logs "Encountered an error in {kind} `{name}`: {error}" at warning level.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace ecs {

struct Error {
  std::string message;

  Error() = default;
  Error(std::string text) : message(std::move(text)) {}  // NOLINT: implicit by design
  Error(const char* text) : message(text) {}             // NOLINT
  const std::string& text() const { return message; }
  bool operator==(const Error&) const = default;
};

// What a fallible system, observer or command returns.
using Result = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

enum class ErrorKind : unsigned char { System, RunCondition, Command, Observer };

struct ErrorContext {
  ErrorContext() = default;
  ErrorContext(ErrorKind kind_, std::string name_, std::string system_ = {}, bool on_set_ = false)
      : kind(kind_), name(std::move(name_)), system(std::move(system_)), on_set(on_set_) {}

  ErrorKind kind = ErrorKind::System;
  std::string name;     // the system, condition, command or observer that failed
  std::string system;   // run conditions only: the system the condition guards
  bool on_set = false;  // run conditions only: the condition belongs to a set of that system

  // "system", "run condition", "command", "observer"
  std::string_view kind_text() const;
  // "System `a::b` failed", "Run condition `c` failed for set containing system `a::b`", ...
  std::string text() const;
};

using ErrorHandler = std::function<void(const Error&, const ErrorContext&)>;

// Logs "Encountered an error in {kind} `{name}`: {error}" at warning level (target "ecs").
void warn(const Error& error, const ErrorContext& context);
// Drops the error.
void ignore(const Error& error, const ErrorContext& context);

}  // namespace ecs
