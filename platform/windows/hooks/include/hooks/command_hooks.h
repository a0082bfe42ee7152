// The hooks inside the presentation program's own libraries that keep its commands enabled
// while one of the program's charts is selected, and the state they share.
//
//   install_command_hooks();   // toolbar window, FEnabled hook, keyboard hook, "hooks search"
//   ... WM_APP+8 on the toolbar window -> attach_found_hooks();
//   take_out_command_hooks(); // at disconnection: every hook out, the per-connection flags reset
//
// The detours run on whatever thread the program calls the hooked function on. They change an
// answer only while `chart_selected` is set, and they read the program's objects (vtables,
// proxies, controls) only through `read_checked`: a read that is refused makes the detour answer
// what the real function answered, so an unexpected layout never becomes an access violation
// inside the program.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <desktop/hooks.h>
#include <desktop/win32.h>
#include <hook_targets/resolve.h>
#include <oleauto/wintypes.h>
#include <patch/detours.h>

namespace corvella::windows {

// ---- the kept-enabled command ids ----

inline constexpr std::array<std::int32_t, 27> kept_enabled_ids{
    19,    21,    113,   114,   166,   167,   170,   171,   403,   404,   478,   571,   1728, 1731,
    11920, 12784, 12785, 12786, 12787, 12788, 12789, 12790, 12791, 16073, 17239, 17240, 19082};
bool keeps_command_enabled(std::int32_t command_id);

// ---- process-wide words the detours read ----

// True while one of the program's charts is the program's selection (kept by the chart toolbar).
std::atomic<bool>& chart_selected();
// The address of `GetTcid` while the command hook is in, else null.
std::atomic<void*>& get_tcid_address();

// The facts read once per process from the program's code (`RibbonEnabledFacts`,
// `adapter_control_offset`) and the search's finds (`FoundHookTarget`) are the hook-target
// search's (hook_targets/resolve.h).
using hooks::FoundHookTarget;
using hooks::RibbonEnabledFacts;

// ---- checked reads ----

// Copies `size` bytes at `address` into `out` when the whole range is readable memory of the
// process, as the system's memory query answers it; false (nothing copied) otherwise.
using CheckedRead = bool (*)(std::uintptr_t address, void* out, std::size_t size);
bool read_checked(std::uintptr_t address, void* out, std::size_t size);
// Replaces the query (null: the built-in one, the system's memory query through the
// hook-target search's `readable_bytes`).
void set_checked_read(CheckedRead read);

template <class T>
std::optional<T> read_checked_as(std::uintptr_t address) {
  T value{};
  if (!read_checked(address, &value, sizeof value)) return std::nullopt;
  return value;
}

// ---- the hooked-function list ----

struct HookedFunction {
  std::uint32_t index;
  std::string_view library;
  std::string_view function;
  std::string_view purpose;
  void* slot = nullptr;  // the found address before the attach, the trampoline after it
  std::atomic<bool> attached{false};
  void* detour = nullptr;
};
std::array<HookedFunction, 5>& hooked_functions();

// Attaches every row the search found (one transaction each) and logs each outcome.
void attach_found_hooks();

// ---- the command hook ----

// Where a library's function lies in this process, and how that was learned; or a failure text.
struct FoundAddress {
  std::uintptr_t address = 0;
  std::string how;
};
using FindHookTarget = std::expected<FoundAddress, std::string> (*)(std::string_view library,
                                                                    std::string_view function);
// The hook-target search the command hook and "hooks search" use (null: the built-in one,
// `scan_hook_targets` with the remembered finds, and `start_hooks_search`).
void set_hook_target_finder(FindHookTarget find);
// Runs the search of every row of `hooked_functions` and posts `message` to `window` at the end,
// on the thread "hooks search".
using ResolveHookTargets = void (*)(HWND window, UINT message);
void set_hook_target_resolver(ResolveHookTargets resolve);

inline constexpr UINT WM_HOOK_TARGETS_FOUND = WM_APP + 8;  // 0x8008

// Makes the chart toolbar window exist ("CorvellaChartToolbar", hidden, 0 by 0) and, the first
// time in a connection, attaches the FEnabled hook and starts the "hooks search" thread. The
// window handle, or null when there is no application or the window could not be made.
HWND install_command_hooks();

// The thread's hook state, for observing it.
struct CommandHookState {
  HWND toolbar_window = nullptr;
  HHOOK keyboard_hook = nullptr;
  bool command_hooks_tried = false;
};
CommandHookState& command_hook_state();

// The thread's keyboard hook out (its failure ignored).
void unhook_chart_keys();
// At disconnection, in this order: `chart_selected` cleared, the FEnabled hook out and
// `get_tcid_address` cleared, then each attached row in index order. The per-connection flag of
// the command hook is reset, so the next connection attaches again from the remembered finds;
// the once-per-process facts stay.
void take_out_command_hooks();

// ---- detours ----

DETOUR_API std::int32_t command_enabled_hook(void* command);
DETOUR_API std::uint8_t contextual_tab_detour(void* object, std::int32_t tab_id, std::uint8_t* flag,
                                              void* passed_on);
DETOUR_API std::int32_t get_value_detour(void* control, std::int32_t property, void* value,
                                         void* passed_on);
DETOUR_API std::int32_t adapter_get_value_detour(void* adapter, std::int32_t property, void* value,
                                                 void* passed_on);
// The font box and the size box: the program's own function runs first; then, while one of our
// charts is selected, a face name (read up to its terminating zero within 128 units; longer
// counts as empty) or a finite size is queued for the chart toolbar (`queue_font_command`) and
// the hook answers success. Otherwise it answers what the program's function answered. The
// arguments: the object, a pointer to the pointer to the UTF-16 face name (or the size), and
// two passed on. Both count the calls they saw.
DETOUR_API std::int32_t font_face_hook(void* object, const char16_t* const* name, void* c, void* d);
DETOUR_API std::int32_t font_size_hook(void* object, double size, void* c, void* d);
struct FontHookCalls {
  std::uint64_t faces = 0;
  std::uint64_t sizes = 0;
};
FontHookCalls font_hook_calls();

// Does the `FEnabled` implementation at the address ask its `GetTcid` first? The offset of that
// `GetTcid` in the vtable when it does (null: `fenabled_asks_get_tcid_first`).
using AsksGetTcidFirst = std::optional<std::uint32_t> (*)(std::uintptr_t fenabled,
                                                          std::uint32_t fenabled_offset);
void set_get_tcid_check(AsksGetTcidFirst check);
// Decodes the first 64 bytes at the address (those readable): the first 64-bit load of a register
// from memory based on that same register, without index and with a displacement d, decides:
// d + 16 == `fenabled_offset` (GetTcid two entries before FEnabled).
std::optional<std::uint32_t> fenabled_asks_get_tcid_first(std::uintptr_t fenabled,
                                                          std::uint32_t fenabled_offset);

// Function types of the hooked functions as the detours call them.
using FEnabledFn = std::int32_t(DETOUR_API*)(void*);
using GetTcidFn = std::int32_t(DETOUR_API*)(void*);
using ContextualTabFn = std::uint8_t(DETOUR_API*)(void*, std::int32_t, std::uint8_t*, void*);
using GetValueFn = std::int32_t(DETOUR_API*)(void*, std::int32_t, void*, void*);
using SetterFn = void(DETOUR_API*)(std::int32_t, void*);
using PassOnFn = std::int32_t(DETOUR_API*)(void*, void*, void*, void*);
using FontFaceFn = std::int32_t(DETOUR_API*)(void*, const char16_t* const*, void*, void*);
using FontSizeFn = std::int32_t(DETOUR_API*)(void*, double, void*, void*);

// The slot of the FEnabled hook.
void*& fenabled_original();

}  // namespace corvella::windows
