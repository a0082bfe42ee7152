// The calling thread's DPI awareness context for the life of a scope: set at the start, the one
// before put back on every way out.
//
//   DpiAwarenessScope awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
//   HWND window = CreateWindowExW(...);   // made per-monitor aware
#pragma once

#include "desktop/dpi.h"

namespace corvella::windows {

class DpiAwarenessScope {
 public:
  explicit DpiAwarenessScope(DPI_AWARENESS_CONTEXT context)
      : previous_(SetThreadDpiAwarenessContext(context)) {}
  ~DpiAwarenessScope() {
    if (previous_ != nullptr) SetThreadDpiAwarenessContext(previous_);
  }
  DpiAwarenessScope(const DpiAwarenessScope&) = delete;
  DpiAwarenessScope& operator=(const DpiAwarenessScope&) = delete;

 private:
  DPI_AWARENESS_CONTEXT previous_;
};

}  // namespace corvella::windows
