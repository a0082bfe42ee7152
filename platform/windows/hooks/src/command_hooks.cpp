#include "hooks/command_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "chart_toolbar/chart_keys.h"
#include "chart_toolbar/shape_commands.h"
#include "desktop/dpi.h"
#include "desktop/hooks.h"
#include "desktop/input.h"
#include "hook_targets/decoder.h"
#include "hook_targets/image.h"
#include "hook_targets/table.h"
#include "hooks/detour.h"
#include "hooks/slide_hooks.h"
#include "hooks/toolbar_window.h"
#include "oleauto/bstr.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

std::atomic<bool> selected{false};
std::atomic<void*> get_tcid{nullptr};
void* fenabled_slot = nullptr;

std::atomic<CheckedRead> checked_read{nullptr};

std::atomic<FindHookTarget> finder{nullptr};
std::atomic<ResolveHookTargets> resolver{nullptr};
std::atomic<AsksGetTcidFirst> get_tcid_check{nullptr};

// The proxies' FEnabled implementations met so far: whether each asks its GetTcid first, and
// that GetTcid's vtable offset. Appended once per implementation, never shrunk.
struct ProxyCheck {
  std::uintptr_t fenabled = 0;
  bool asks_get_tcid = false;
  std::uint32_t get_tcid_offset = 0;
};
std::mutex proxy_checks_mutex;
std::vector<ProxyCheck> proxy_checks;

// Control vtables met by the Cut and Copy detour: whether any of their first 48 entries is
// GetTcid.
std::mutex control_vtables_mutex;
std::vector<std::pair<std::uintptr_t, bool>> control_vtables;

thread_local CommandHookState command_hook_record;

bool read_through_memory_query(std::uintptr_t address, void* out, std::size_t size) {
  const void* at = reinterpret_cast<const void*>(address);
  if (address == 0 || hooks::readable_bytes(at, size) < size) return false;
  std::memcpy(out, at, size);
  return true;
}

std::expected<FoundAddress, std::string> find_target(std::string_view library,
                                                     std::string_view function,
                                                     std::string_view remembered) {
  if (FindHookTarget find = finder.load(); find != nullptr) return find(library, function);
  auto scanned = hooks::scan_hook_targets(library, function, remembered);
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  return FoundAddress{scanned->address, std::move(scanned->how)};
}

std::string system_error_text() {
  const DWORD error = GetLastError();
  return system_message_text(HRESULT_FROM_WIN32(error));
}

}  // namespace

bool keeps_command_enabled(std::int32_t command_id) {
  return std::ranges::find(kept_enabled_ids, command_id) != kept_enabled_ids.end();
}

std::atomic<bool>& chart_selected() {
  return selected;
}
std::atomic<void*>& get_tcid_address() {
  return get_tcid;
}
void*& fenabled_original() {
  return fenabled_slot;
}

bool read_checked(std::uintptr_t address, void* out, std::size_t size) {
  if (CheckedRead read = checked_read.load(); read != nullptr) return read(address, out, size);
  return read_through_memory_query(address, out, size);
}
void set_checked_read(CheckedRead read) {
  checked_read.store(read);
}

std::array<HookedFunction, 5>& hooked_functions() {
  static std::array<HookedFunction, 5> rows{{
      {0,
       "ppcore.dll",
       "FContextualTabSetActive",
       "Shape Format",
       nullptr,
       {false},
       reinterpret_cast<void*>(contextual_tab_detour)},
      {1,
       "oart.dll",
       "FApplyFontFace",
       "the font box",
       nullptr,
       {false},
       reinterpret_cast<void*>(font_face_hook)},
      {2,
       "oart.dll",
       "FApplyFontSize",
       "the size box",
       nullptr,
       {false},
       reinterpret_cast<void*>(font_size_hook)},
      {3,
       "oart.dll",
       "GetValue",
       "the ribbon's look where it reads Enabled itself",
       nullptr,
       {false},
       reinterpret_cast<void*>(get_value_detour)},
      {4,
       "Mso98Win32Client.dll",
       "AdapterGetValue",
       "the ribbon's look of Cut and Copy where it reads Enabled itself",
       nullptr,
       {false},
       reinterpret_cast<void*>(adapter_get_value_detour)},
  }};
  return rows;
}

void attach_found_hooks() {
  for (const FoundHookTarget& target : hooks::take_found_hook_targets()) {
    if (target.index >= hooked_functions().size()) continue;
    HookedFunction& row = hooked_functions()[target.index];
    if (row.attached.load()) continue;  // a reconnection's search found a row still in
    if (target.index == 4 && (!hooks::ribbon_enabled_facts() || get_tcid.load() == nullptr)) {
      write_addin_log(
          fmt::format("hooks: none for {}: it needs the hooks of OART's GetValue and of commands",
                      row.purpose));
      continue;
    }
    auto in = detour_transaction(&row.slot, reinterpret_cast<void*>(target.address), row.detour);
    if (!in) {
      write_addin_log(fmt::format("hooks: none for {}: {}", row.purpose, in.error()));
      continue;
    }
    row.attached.store(true);
    write_addin_log(fmt::format("hooks: {} in, {}", row.purpose, target.how));
  }
}

void set_hook_target_finder(FindHookTarget find) {
  finder.store(find);
}
void set_hook_target_resolver(ResolveHookTargets resolve) {
  resolver.store(resolve);
}
void set_get_tcid_check(AsksGetTcidFirst check) {
  get_tcid_check.store(check);
}

CommandHookState& command_hook_state() {
  return command_hook_record;
}

namespace {

void try_command_hook() {
  const std::string remembered = hooks::read_remembered_hooks();
  auto fenabled = find_target("Mso98Win32Client.dll", "FEnabled", remembered);
  std::expected<FoundAddress, std::string> tcid =
      fenabled ? find_target("Mso98Win32Client.dll", "GetTcid", remembered)
               : std::expected<FoundAddress, std::string>(std::unexpected(fenabled.error()));
  constexpr std::string_view greyed =
      "hooks: none for commands, so PowerPoint's stay greyed on our charts: ";
  if (!tcid) {
    write_addin_log(fmt::format("{}{}", greyed, tcid.error()));
    return;
  }
  get_tcid.store(reinterpret_cast<void*>(tcid->address));
  auto in = detour_transaction(&fenabled_slot, reinterpret_cast<void*>(fenabled->address),
                               reinterpret_cast<void*>(command_enabled_hook));
  if (!in) {
    get_tcid.store(nullptr);
    write_addin_log(fmt::format("{}{}", greyed, in.error()));
    return;
  }
  write_addin_log("hooks: commands in, " + fenabled->how);
}

// A search through a resolver the tests set; waited for like the real one's, at exit too.
struct InjectedSearch {
  std::thread thread;
  ~InjectedSearch() {
    if (thread.joinable()) thread.join();
  }
} injected_search;

void start_hooks_search(HWND window) {
  ResolveHookTargets resolve = resolver.load();
  if (resolve == nullptr) {
    hooks::start_hooks_search(window, WM_HOOK_TARGETS_FOUND);
    return;
  }
  if (injected_search.thread.joinable()) injected_search.thread.join();
  try {
    injected_search.thread = std::thread([resolve, window] {
      try {
        pthread_setname_np(pthread_self(), "hooks search");
        resolve(window, WM_HOOK_TARGETS_FOUND);
      } catch (...) {
        // A failure of the search ends its thread.
      }
    });
  } catch (const std::system_error&) {
    // The search is skipped when its thread cannot start.
  }
}

}  // namespace

HWND install_command_hooks() {
  auto application = current_application();
  if (!application || !*application) return nullptr;

  // The owner is the program's main window; without it the toolbar has none.
  HWND owner = nullptr;
  if (DispatchResult<Variant> hwnd = dispatch_call(application->get(), "HWND", invoke_get)) {
    std::int32_t value = 0;
    if (SUCCEEDED(VariantToInt32(*hwnd->get(), &value)))
      owner = reinterpret_cast<HWND>(static_cast<std::intptr_t>(value));
  }
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return nullptr;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = toolbar_message_proc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = toolbar_class_name;
  RegisterClassExW(&wc);  // already there on later calls

  const DPI_AWARENESS_CONTEXT before =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  void* record = make_toolbar_window_record();
  HWND window =
      CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW, toolbar_class_name,
                      u"Chart", WS_POPUP, 0, 0, 0, 0, owner, nullptr, module, record);
  if (window == nullptr) {
    write_addin_log("chart toolbar window: " + system_error_text());
    SetThreadDpiAwarenessContext(before);
    free_toolbar_window_record(record);
    return nullptr;
  }
  command_hook_record.toolbar_window = window;
  record_toolbar_event(toolbar_opened);

  hook_slide_mouse();

  if (command_hook_record.keyboard_hook == nullptr) {
    HHOOK keys = SetWindowsHookExW(WH_KEYBOARD, chart_key_hook, nullptr, GetCurrentThreadId());
    if (keys != nullptr) {
      command_hook_record.keyboard_hook = keys;
    } else {
      write_addin_log("chart keys: no keyboard hook: " + system_error_text());
    }
  }

  if (std::exchange(command_hook_record.command_hooks_tried, true)) {
    attach_found_hooks();
  } else {
    try_command_hook();
    start_hooks_search(window);
  }
  SetThreadDpiAwarenessContext(before);
  return window;
}

void unhook_chart_keys() {
  if (HHOOK keys = std::exchange(command_hook_record.keyboard_hook, nullptr); keys != nullptr)
    UnhookWindowsHookEx(keys);
}

void take_out_command_hooks() {
  // Every detour only forwards from here on.
  selected.store(false);
  if (get_tcid.load() != nullptr) {
    take_hook_out(&fenabled_slot, reinterpret_cast<void*>(command_enabled_hook));
    get_tcid.store(nullptr);
  }
  for (HookedFunction& row : hooked_functions()) {
    if (row.attached.exchange(false)) take_hook_out(&row.slot, row.detour);
  }
  // The next connection in this process tries the command hook and the search again (from the
  // remembered finds, so without a rescan); the facts read from the program's code stay.
  command_hook_record.command_hooks_tried = false;
  // The search thread ends before the connection's state does.
  hooks::finish_hooks_search();
  if (injected_search.thread.joinable()) injected_search.thread.join();
}

// ---- detours ----

DETOUR_API std::int32_t command_enabled_hook(void* command) {
  auto real = reinterpret_cast<FEnabledFn>(fenabled_slot);
  if (!selected.load()) return real(command);
  void* tcid = get_tcid.load();
  const std::int32_t id = tcid != nullptr ? reinterpret_cast<GetTcidFn>(tcid)(command) : 0;
  const std::int32_t answer = real(command);
  return tcid != nullptr && keeps_command_enabled(id) ? 1 : answer;
}

DETOUR_API std::uint8_t contextual_tab_detour(void* object, std::int32_t tab_id, std::uint8_t* flag,
                                              void* passed_on) {
  auto real = reinterpret_cast<ContextualTabFn>(hooked_functions()[0].slot);
  const std::uint8_t answer = real(object, tab_id, flag, passed_on);
  if (tab_id == 13261 && flag != nullptr && selected.load()) {
    *flag = 1;
    return 1;
  }
  return answer;
}

namespace {

std::optional<ProxyCheck> proxy_check_of(std::uintptr_t fenabled, std::uint32_t fenabled_offset) {
  std::lock_guard lock(proxy_checks_mutex);
  for (const ProxyCheck& check : proxy_checks) {
    if (check.fenabled == fenabled) return check;
  }
  ProxyCheck check{fenabled, false, 0};
  AsksGetTcidFirst asks = get_tcid_check.load();
  if (asks == nullptr) asks = fenabled_asks_get_tcid_first;
  {
    if (std::optional<std::uint32_t> offset = asks(fenabled, fenabled_offset)) {
      check.asks_get_tcid = true;
      check.get_tcid_offset = *offset;
    }
  }
  proxy_checks.push_back(check);
  if (!check.asks_get_tcid)
    write_addin_log(fmt::format(
        "hooks: a ribbon proxy whose FEnabled doesn't ask its GetTcid first (vtable +{:#x}), "
        "left as it is",
        fenabled_offset));
  return check;
}

}  // namespace

DETOUR_API std::int32_t get_value_detour(void* control, std::int32_t property, void* value,
                                         void* passed_on) {
  auto real = reinterpret_cast<GetValueFn>(hooked_functions()[3].slot);
  const std::int32_t answer = real(control, property, value, passed_on);
  const std::optional<RibbonEnabledFacts> known = hooks::ribbon_enabled_facts();
  if (!known || static_cast<std::uint32_t>(property) != known->enabled_property ||
      control == nullptr || value == nullptr || !selected.load())
    return answer;
  // The proxy, its vtable and its entries are read through the checked view: an object laid out
  // otherwise than expected leaves the answer as the program gave it.
  const std::uintptr_t proxy = reinterpret_cast<std::uintptr_t>(control) + known->proxy_offset;
  auto vtable = read_checked_as<std::uintptr_t>(proxy);
  if (!vtable) return answer;
  auto fenabled = read_checked_as<std::uintptr_t>(*vtable + (known->fenabled_offset & ~7u));
  if (!fenabled) return answer;
  std::optional<ProxyCheck> check = proxy_check_of(*fenabled, known->fenabled_offset);
  if (!check || !check->asks_get_tcid) return answer;
  auto tcid = read_checked_as<std::uintptr_t>(*vtable + (check->get_tcid_offset & ~7u));
  if (!tcid || *tcid == 0) return answer;
  const std::int32_t id = reinterpret_cast<GetTcidFn>(*tcid)(reinterpret_cast<void*>(proxy));
  if (!keeps_command_enabled(id)) return answer;
  reinterpret_cast<SetterFn>(known->setter)(1, value);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(answer) | 1u);
}

DETOUR_API std::int32_t adapter_get_value_detour(void* adapter, std::int32_t property, void* value,
                                                 void* passed_on) {
  auto real = reinterpret_cast<GetValueFn>(hooked_functions()[4].slot);
  const std::int32_t answer = real(adapter, property, value, passed_on);
  const std::optional<RibbonEnabledFacts> known = hooks::ribbon_enabled_facts();
  if (!known || static_cast<std::uint32_t>(property) != known->enabled_property ||
      adapter == nullptr || value == nullptr || !selected.load())
    return answer;
  const std::optional<std::uint32_t> offset = hooks::adapter_control_offset();
  void* tcid = get_tcid.load();
  if (!offset || tcid == nullptr) return answer;
  auto control =
      read_checked_as<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(adapter) + *offset);
  if (!control || *control == 0) return answer;
  auto vtable = read_checked_as<std::uintptr_t>(*control);
  if (!vtable) return answer;
  bool has_get_tcid = false;
  {
    std::lock_guard lock(control_vtables_mutex);
    auto known_vtable = std::ranges::find_if(
        control_vtables, [&](const auto& entry) { return entry.first == *vtable; });
    if (known_vtable != control_vtables.end()) {
      has_get_tcid = known_vtable->second;
    } else {
      for (std::uintptr_t entry = 0; entry < 48 && !has_get_tcid; ++entry) {
        auto slot = read_checked_as<std::uintptr_t>(*vtable + entry * 8);
        if (!slot) break;  // the rest of the vtable is unreadable: no GetTcid found there
        has_get_tcid = *slot == reinterpret_cast<std::uintptr_t>(tcid);
      }
      control_vtables.emplace_back(*vtable, has_get_tcid);
    }
  }
  if (!has_get_tcid) return answer;
  const std::int32_t id = reinterpret_cast<GetTcidFn>(tcid)(reinterpret_cast<void*>(*control));
  if (!keeps_command_enabled(id)) return answer;
  reinterpret_cast<SetterFn>(known->setter)(1, value);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(answer) | 1u);
}

std::optional<std::uint32_t> fenabled_asks_get_tcid_first(std::uintptr_t fenabled,
                                                          std::uint32_t fenabled_offset) {
  // Only what the memory query calls readable is decoded: an implementation at the end of a
  // mapping is read as far as it goes.
  std::array<std::uint8_t, 64> code{};
  const std::size_t readable =
      hooks::readable_bytes(reinterpret_cast<const void*>(fenabled), code.size());
  if (readable == 0) return std::nullopt;
  std::memcpy(code.data(), reinterpret_cast<const void*>(fenabled), readable);
  for (const hooks::Instruction& instruction :
       hooks::decode_run(std::span(code.data(), readable), fenabled)) {
    const bool register_load = instruction.op == hooks::Op::mov && instruction.rex_w &&
                               instruction.first.kind == hooks::OperandKind::reg &&
                               instruction.second.kind == hooks::OperandKind::mem;
    if (!register_load) continue;
    const hooks::Operand& memory = instruction.second;
    if (memory.index != hooks::Reg::none || memory.displacement == 0 ||
        memory.base != instruction.first.reg)
      continue;
    if (memory.displacement + 16 != static_cast<std::int64_t>(fenabled_offset)) return std::nullopt;
    return static_cast<std::uint32_t>(memory.displacement);
  }
  return std::nullopt;
}

namespace {
std::atomic<std::uint64_t> font_faces_seen{0};
std::atomic<std::uint64_t> font_sizes_seen{0};
}  // namespace

FontHookCalls font_hook_calls() {
  return {font_faces_seen.load(), font_sizes_seen.load()};
}

// The face name up to its terminating zero within the first 128 units; empty without one.
std::string font_face_text(const char16_t* const* name) {
  constexpr std::size_t longest_face = 128;
  if (name == nullptr || *name == nullptr) return {};
  const char16_t* text = *name;
  std::size_t length = 0;
  while (length < longest_face && text[length] != u'\0')
    ++length;
  if (length == longest_face) return {};
  return oleauto::to_utf8(std::u16string_view(text, length));
}

DETOUR_API std::int32_t font_face_hook(void* object, const char16_t* const* name, void* c,
                                       void* d) {
  font_faces_seen.fetch_add(1);
  const std::int32_t answer =
      reinterpret_cast<FontFaceFn>(hooked_functions()[1].slot)(object, name, c, d);
  if (!selected.load()) return answer;
  const DPI_AWARENESS_CONTEXT before =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  bool queued = false;
  try {
    std::string face = font_face_text(name);
    queued = !face.empty() && queue_font_command(FontEntry{std::move(face)});
  } catch (...) {
    queued = false;  // a fault answers as the program did
  }
  if (before != nullptr) SetThreadDpiAwarenessContext(before);
  return queued ? 1 : answer;
}

DETOUR_API std::int32_t font_size_hook(void* object, double size, void* c, void* d) {
  font_sizes_seen.fetch_add(1);
  const std::int32_t answer =
      reinterpret_cast<FontSizeFn>(hooked_functions()[2].slot)(object, size, c, d);
  if (!selected.load() || !std::isfinite(size)) return answer;
  const DPI_AWARENESS_CONTEXT before =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  bool queued = false;
  try {
    queued = queue_font_command(FontEntry{static_cast<float>(size)});
  } catch (...) {
    queued = false;
  }
  if (before != nullptr) SetThreadDpiAwarenessContext(before);
  return queued ? 1 : answer;
}

}  // namespace corvella::windows
