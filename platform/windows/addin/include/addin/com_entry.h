// The edge between the host and the add-in: every COM method body runs through `com_entry`, so
// that an internal fault is logged ("panic: ...") and answered E_UNEXPECTED instead of taking
// the host process down, and failures carry their description to the caller through the
// thread's error information.
#pragma once

#include <string_view>
#include <utility>

#include "base/fault.h"
#include "bridge/dispatch.h"

namespace corvella::windows {

template <class F>
HRESULT com_entry(std::string_view location, F&& body) noexcept {
  return guard_entry(location, E_UNEXPECTED, std::forward<F>(body));
}

// Answers a failed call's HRESULT and makes its description available to the caller
// (SetErrorInfo with the failure's error information, or a new one holding its message).
HRESULT answer_failure(const DispatchError& error);

// A null REFIID or REFCLSID from a C caller; the empty asm keeps the compiler from assuming that
// a reference is never null.
inline bool is_null_reference(const void* address) {
  asm volatile("" : "+r"(address));
  return address == nullptr;
}

}  // namespace corvella::windows
