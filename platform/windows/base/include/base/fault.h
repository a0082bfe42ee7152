// Faults inside the add-in: internal errors (a conflicting borrow, a broken invariant, an
// allocation failure) that must never cross into the host process.
//
// Every COM method, event sink and window procedure runs its body through `guard_entry`, which
// catches whatever escapes, reports it to the fault hook as "location: message" and answers the
// entry point's fault value (E_UNEXPECTED for COM methods). The hook is process-wide and replaced,
// not chained: `OnConnection` installs `log_panic`, which writes one "panic: " line into the
// add-in log; the same hook serves before the first connection.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace corvella::windows {

using FaultHook = void (*)(std::string_view location, std::string_view message);

// "panic: " + location + ": " + message, as one add-in log line.
void log_panic(std::string_view location, std::string_view message) noexcept;

// Replaces the process-wide hook; null restores the default, `log_panic`.
void set_fault_hook(FaultHook hook) noexcept;

// Hands one fault to the current hook; never throws.
void report_fault(std::string_view location, std::string_view message) noexcept;

// The message of the exception being handled ("unknown fault" when it is not a std::exception).
std::string current_fault_message() noexcept;

// Installs, once per process, a terminate handler that reports an escaped fault (on any thread)
// through the hook before the process stops.
void install_terminate_reporter() noexcept;

// Runs body() and answers its value; a fault escaping it is reported under location and answered
// as on_fault.
template <class R, class F>
R guard_entry(std::string_view location, R on_fault, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    report_fault(location, current_fault_message());
    return on_fault;
  }
}

// The same for entry points without an answer (thread bodies, callbacks from C code).
template <class F>
void guard_entry_void(std::string_view location, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    report_fault(location, current_fault_message());
  }
}

}  // namespace corvella::windows
