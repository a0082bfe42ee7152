// The function-hook library's transaction calls under their own names, for the add-in's hooks
// inside the presentation program's libraries:
//
//   fenabled_original = target;                       // the slot holds the target first
//   DetourTransactionBegin();
//   DetourUpdateThread(GetCurrentThread());
//   if (LONG failed = DetourAttach(&fenabled_original, fenabled_detour)) DetourTransactionAbort();
//   else failed = DetourTransactionCommit();          // the slot now runs the real function
//
// Code cannot be rewritten here, so a hooked function is one whose callers ask the table first:
// the simulated host calls its hookable functions through `patch::call_hooked`, which runs the
// committed detour of that address, if any, else the function itself. A target address that the
// host registered (`register_hookable`, say an address inside a library image that is data, not
// code) gets its registered implementation as the trampoline in the slot; any other target stays
// in the slot as it was (the original is left in place), so a test's fake original is what the
// detour reaches through its slot.
//
// Detours keep the Windows x64 calling convention: declare them with DETOUR_API.
//
// One table per process (this is part of the shared platform runtime); one transaction at a
// time, owned by the thread that began it.
#pragma once

#include <cstddef>
#include <utility>

#include "oleauto/hresult.h"
#include "oleauto/wintypes.h"

#define DETOUR_API __attribute__((ms_abi))

inline constexpr LONG NO_ERROR = 0;
inline constexpr LONG ERROR_INVALID_BLOCK = 9;
inline constexpr LONG ERROR_INVALID_OPERATION = 4317;

// The pseudo-handle of the calling thread.
HANDLE GetCurrentThread();

// Begins a transaction on the calling thread; ERROR_INVALID_OPERATION when one is open.
LONG DetourTransactionBegin();
// Enlists a thread; NO_ERROR inside the open transaction, ERROR_INVALID_OPERATION outside it.
LONG DetourUpdateThread(HANDLE hThread);
// Queues the attach of pDetour on *ppPointer (the target). ERROR_INVALID_OPERATION outside a
// transaction, ERROR_INVALID_HANDLE for a null slot or target, ERROR_INVALID_BLOCK for a target
// that already has a detour, or the code `fail_next_attach` set.
LONG DetourAttach(PVOID* ppPointer, PVOID pDetour);
// Queues the detach of pDetour from the target whose trampoline *ppPointer holds;
// ERROR_INVALID_BLOCK when that detour is not attached there.
LONG DetourDetach(PVOID* ppPointer, PVOID pDetour);
// Carries the queued changes out and ends the transaction: after an attach the slot holds the
// trampoline, after a detach the target again. A failure (`fail_next_commit`) changes nothing
// and leaves the transaction open for DetourTransactionAbort.
LONG DetourTransactionCommit();
// Drops the queued changes and ends the transaction; ERROR_INVALID_OPERATION without one.
LONG DetourTransactionAbort();

namespace patch {

// The host's implementation of a hookable address: the function calls of that address run
// (a committed detour first). Registering again replaces it.
void register_hookable(const void* target, void* implementation);
void unregister_hookable(const void* target);
// The committed detour of the target, or null.
void* detour_of(const void* target);
// What a call of the target runs: its committed detour, else its registered implementation,
// else the target itself.
void* entry_of(const void* target);

// Calls the target as its callers would, through the table.
template <class Result, class... Args>
Result call_hooked(const void* target, Args... args) {
  using Fn = Result(DETOUR_API*)(Args...);
  return reinterpret_cast<Fn>(entry_of(target))(std::forward<Args>(args)...);
}

// The next DetourAttach (or DetourTransactionCommit) answers this code instead; 0 clears it.
void fail_next_attach(LONG code);
void fail_next_commit(LONG code);
// Committed detours in the table.
std::size_t attached_count();
// Drops every detour and any open transaction (between tests); registrations stay.
void reset();

}  // namespace patch
