// DPI awareness around calls between the host and the add-in.
//
// Every call from the host into the add-in (Invoke, event Invoke, hook procedures, window-creating
// operations) runs per-monitor-v2 aware inside a `DpiScope` and gets the thread's previous
// awareness back afterwards, nested scopes included. Only the outermost scope records the
// awareness the host itself ran with; a call from the add-in back into the host made meanwhile
// (task-pane creation) runs inside a `HostDpiScope`, which restores that recorded awareness for
// its duration.
#pragma once

#include <desktop/dpi.h>

namespace corvella::windows {

class DpiScope {
 public:
  DpiScope();
  ~DpiScope();
  DpiScope(const DpiScope&) = delete;
  DpiScope& operator=(const DpiScope&) = delete;

 private:
  DPI_AWARENESS_CONTEXT previous_;
  bool recording_ = false;
};

class HostDpiScope {
 public:
  HostDpiScope();
  ~HostDpiScope();
  HostDpiScope(const HostDpiScope&) = delete;
  HostDpiScope& operator=(const HostDpiScope&) = delete;

 private:
  DPI_AWARENESS_CONTEXT previous_ = nullptr;
  bool switched_ = false;
};

// The awareness the outermost `DpiScope` of this thread recorded for the host, or null.
DPI_AWARENESS_CONTEXT recorded_host_dpi_awareness();

}  // namespace corvella::windows
