#include "patch/detours.h"

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

struct Change {
  bool attach = true;
  PVOID* slot = nullptr;
  void* target = nullptr;
  void* detour = nullptr;
};

struct Table {
  std::mutex mutex;
  std::map<const void*, void*> detours;          // target -> committed detour
  std::map<const void*, void*> implementations;  // target -> host's implementation
  std::optional<std::thread::id> owner;          // the open transaction's thread
  std::vector<Change> queued;
  LONG attach_failure = 0;
  LONG commit_failure = 0;
};

Table& table() {
  static Table* shared = new Table;  // lives as long as the process: detours may run at exit
  return *shared;
}

bool owns_transaction(const Table& t) {
  return t.owner && *t.owner == std::this_thread::get_id();
}

void* trampoline_of(const Table& t, const void* target) {
  auto found = t.implementations.find(target);
  return found != t.implementations.end() ? found->second : const_cast<void*>(target);
}

bool queued_attach_on(const Table& t, const void* target) {
  for (const Change& change : t.queued) {
    if (change.attach && change.target == target) return true;
  }
  return false;
}

}  // namespace

HANDLE GetCurrentThread() {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}

LONG DetourTransactionBegin() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (t.owner) return ERROR_INVALID_OPERATION;
  t.owner = std::this_thread::get_id();
  t.queued.clear();
  return NO_ERROR;
}

LONG DetourUpdateThread(HANDLE) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return owns_transaction(t) ? NO_ERROR : ERROR_INVALID_OPERATION;
}

LONG DetourAttach(PVOID* ppPointer, PVOID pDetour) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (!owns_transaction(t)) return ERROR_INVALID_OPERATION;
  if (LONG failure = std::exchange(t.attach_failure, 0); failure != 0) return failure;
  if (ppPointer == nullptr || *ppPointer == nullptr || pDetour == nullptr)
    return static_cast<LONG>(ERROR_INVALID_HANDLE);
  void* target = *ppPointer;
  if (t.detours.contains(target) || queued_attach_on(t, target)) return ERROR_INVALID_BLOCK;
  t.queued.push_back({true, ppPointer, target, pDetour});
  return NO_ERROR;
}

LONG DetourDetach(PVOID* ppPointer, PVOID pDetour) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (!owns_transaction(t)) return ERROR_INVALID_OPERATION;
  if (ppPointer == nullptr || *ppPointer == nullptr) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  // The slot holds the trampoline; find the target it belongs to.
  for (const auto& [target, detour] : t.detours) {
    if (detour == pDetour && trampoline_of(t, target) == *ppPointer) {
      t.queued.push_back({false, ppPointer, const_cast<void*>(target), pDetour});
      return NO_ERROR;
    }
  }
  return ERROR_INVALID_BLOCK;
}

LONG DetourTransactionCommit() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (!owns_transaction(t)) return ERROR_INVALID_OPERATION;
  if (LONG failure = std::exchange(t.commit_failure, 0); failure != 0) return failure;
  for (const Change& change : t.queued) {
    if (change.attach) {
      t.detours[change.target] = change.detour;
      *change.slot = trampoline_of(t, change.target);
    } else {
      t.detours.erase(change.target);
      *change.slot = change.target;
    }
  }
  t.queued.clear();
  t.owner.reset();
  return NO_ERROR;
}

LONG DetourTransactionAbort() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (!owns_transaction(t)) return ERROR_INVALID_OPERATION;
  t.queued.clear();
  t.owner.reset();
  return NO_ERROR;
}

namespace patch {

void register_hookable(const void* target, void* implementation) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.implementations[target] = implementation;
}

void unregister_hookable(const void* target) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.implementations.erase(target);
}

void* detour_of(const void* target) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto found = t.detours.find(target);
  return found != t.detours.end() ? found->second : nullptr;
}

void* entry_of(const void* target) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (auto found = t.detours.find(target); found != t.detours.end()) return found->second;
  return trampoline_of(t, target);
}

void fail_next_attach(LONG code) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.attach_failure = code;
}

void fail_next_commit(LONG code) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.commit_failure = code;
}

std::size_t attached_count() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.detours.size();
}

void reset() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  // The host's hookable functions stay registered: they are the program's, not the test's.
  t.detours.clear();
  t.queued.clear();
  t.owner.reset();
  t.attach_failure = 0;
  t.commit_failure = 0;
}

}  // namespace patch
