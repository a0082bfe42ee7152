// The process-wide fault hook and the terminate reporter.
#include "base/fault.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/addin_log.h"

namespace corvella::windows {
namespace {

// Atomic because one thread may set the hook while another reports a fault; null means faults go
// to the log.
std::atomic<FaultHook> current_hook{nullptr};

[[noreturn]] void report_then_abort() {
  // A terminate call with no exception in flight gives a null pointer here, and rethrowing that
  // would not be valid, hence the second branch.
  if (std::exception_ptr escaped = std::current_exception()) {
    try {
      std::rethrow_exception(escaped);
    } catch (...) {
      report_fault("thread", current_fault_message());
    }
  } else {
    report_fault("thread", "terminate called without an active exception");
  }
  // A terminate handler must not return to its caller, so the process ends here once the report is
  // made.
  std::abort();
}

}  // namespace

void log_panic(std::string_view location, std::string_view message) noexcept {
  try {
    std::string line = "panic: ";
    line.append(location);
    line += ": ";
    line.append(message);
    write_addin_log(line);
  } catch (...) {
  }
}

void set_fault_hook(FaultHook hook) noexcept {
  current_hook.store(hook);
}

void report_fault(std::string_view location, std::string_view message) noexcept {
  // Loaded once, so the pointer tested for null is the one called even if the hook is replaced in
  // between.
  FaultHook hook = current_hook.load();
  try {
    if (hook != nullptr) {
      hook(location, message);
    } else {
      log_panic(location, message);
    }
  } catch (...) {
    // A hook that faults itself has nowhere left to report to.
  }
}

std::string current_fault_message() noexcept {
  try {
    std::exception_ptr handled = std::current_exception();
    if (!handled) return "unknown fault";
    try {
      std::rethrow_exception(handled);
    } catch (const std::exception& fault) {
      return fault.what();
    } catch (...) {
      return "unknown fault";
    }
  } catch (...) {
    // Copying the text of `what()` can itself run out of memory; an empty string needs no
    // allocation, which keeps the noexcept promise.
    return {};
  }
}

void install_terminate_reporter() noexcept {
  static std::once_flag once;
  // Only the first call sets the handler, so a later call does not displace one installed since.
  std::call_once(once, [] { std::set_terminate(report_then_abort); });
}

}  // namespace corvella::windows
