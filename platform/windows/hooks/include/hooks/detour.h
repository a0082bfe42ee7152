// The one way the add-in attaches and takes out a function hook: a transaction of the hooking
// library on the calling thread.
//
//   void* slot = nullptr;  // where the detour finds the real function afterwards
//   if (auto in = detour_transaction(&slot, target, my_detour); !in) log(in.error());
//   ...
//   take_hook_out(&slot, my_detour);
#pragma once

#include <expected>
#include <string>

namespace corvella::windows {

// Stores the target in the slot, begins a transaction enlisting the calling thread, attaches the
// detour and commits. Failures: "DetourAttach failed (n)" (the transaction aborted) and
// "DetourTransactionCommit failed (n)". On success the slot holds the trampoline.
std::expected<void, std::string> detour_transaction(void** slot, void* target, void* detour);

// Detaches the detour in a transaction of its own; when the commit fails the transaction is
// aborted and "hooks: couldn't take a hook out" logged. Answers whether it came out.
bool take_hook_out(void** slot, void* detour);

}  // namespace corvella::windows
