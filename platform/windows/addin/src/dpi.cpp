#include "addin/dpi.h"

namespace corvella::windows {
namespace {

struct DpiRecord {
  bool recorded = false;
  DPI_AWARENESS_CONTEXT host_context = nullptr;
};

thread_local DpiRecord dpi_record;

// A failed switch answers null. The platform answers real handles, never -1, and a -1 there is
// refused as well; here the contexts are the pseudo-handles themselves, so -1 is the unaware
// context, which must be restored like any other.
bool is_valid_previous(DPI_AWARENESS_CONTEXT previous) {
  return previous != nullptr;
}

}  // namespace

DpiScope::DpiScope()
    : previous_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
  if (is_valid_previous(previous_) && !dpi_record.recorded) {
    dpi_record.recorded = true;
    dpi_record.host_context = previous_;
    recording_ = true;
  }
}

DpiScope::~DpiScope() {
  if (!is_valid_previous(previous_)) return;
  SetThreadDpiAwarenessContext(previous_);
  if (recording_) dpi_record.recorded = false;
}

HostDpiScope::HostDpiScope() {
  if (!dpi_record.recorded) return;
  previous_ = SetThreadDpiAwarenessContext(dpi_record.host_context);
  switched_ = true;
}

HostDpiScope::~HostDpiScope() {
  if (switched_ && is_valid_previous(previous_)) SetThreadDpiAwarenessContext(previous_);
}

DPI_AWARENESS_CONTEXT recorded_host_dpi_awareness() {
  return dpi_record.recorded ? dpi_record.host_context : nullptr;
}

}  // namespace corvella::windows
