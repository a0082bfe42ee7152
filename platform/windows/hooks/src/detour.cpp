#include "hooks/detour.h"

#include <fmt/format.h>
#include <patch/detours.h>

#include "base/addin_log.h"

namespace corvella::windows {

std::expected<void, std::string> detour_transaction(void** slot, void* target, void* detour) {
  *slot = target;
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  if (const LONG failed = DetourAttach(slot, detour); failed != 0) {
    DetourTransactionAbort();
    return std::unexpected(fmt::format("DetourAttach failed ({})", failed));
  }
  if (const LONG failed = DetourTransactionCommit(); failed != 0)
    return std::unexpected(fmt::format("DetourTransactionCommit failed ({})", failed));
  return {};
}

bool take_hook_out(void** slot, void* detour) {
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  const LONG detached = DetourDetach(slot, detour);
  if (detached == 0 && DetourTransactionCommit() == 0) return true;
  DetourTransactionAbort();
  write_addin_log("hooks: couldn't take a hook out");
  return false;
}

}  // namespace corvella::windows
