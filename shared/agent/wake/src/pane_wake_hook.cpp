#include "agent/wake/pane_wake_hook.h"

#include <mutex>
#include <utility>

namespace corvella::agent {
namespace {

struct PaneWakeSlot {
  std::mutex mutex;
  PaneWakeHook hook;
};

// Never destroyed: loop threads may still send events while the process exits.
PaneWakeSlot& pane_wake_slot() {
  static auto* slot = new PaneWakeSlot;
  return *slot;
}

}  // namespace

void set_pane_wake_hook(PaneWakeHook hook) {
  auto& slot = pane_wake_slot();
  std::lock_guard lock(slot.mutex);
  slot.hook = std::move(hook);
}

void wake_pane_now() {
  auto& slot = pane_wake_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.hook) slot.hook();
}

}  // namespace corvella::agent
