// Turning a library and function name into an address in this process: the remembered find when
// its bytes still match, else the table and a scan of the loaded image. `resolve_hook_targets`
// does it for the hooked-function rows on the "hooks search" thread, keeps the finds in
// `found_hook_targets` and tells a window that they are ready. Two facts read from the code of
// two of those functions (`RibbonEnabledFacts`, `adapter_control_offset`) are set once a process.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/win32.h"
#include "hook_targets/image.h"

namespace corvella::hooks {

// The library, function and purpose text of one hooked-function row; the rows' slots, flags
// and detours belong to the hooks that attach them.
struct HookedFunctionName {
  std::string_view library;
  std::string_view function;
  std::string_view purpose;
};

inline constexpr std::size_t shape_format_row = 0;
inline constexpr std::size_t font_face_row = 1;
inline constexpr std::size_t font_size_row = 2;
inline constexpr std::size_t ribbon_get_value_row = 3;
inline constexpr std::size_t adapter_get_value_row = 4;

inline constexpr std::array<HookedFunctionName, 5> hooked_function_names{{
    {"ppcore.dll", "FContextualTabSetActive", "Shape Format"},
    {"oart.dll", "FApplyFontFace", "the font box"},
    {"oart.dll", "FApplyFontSize", "the size box"},
    {"oart.dll", "GetValue", "the ribbon's look where it reads Enabled itself"},
    {"Mso98Win32Client.dll", "AdapterGetValue",
     "the ribbon's look of Cut and Copy where it reads Enabled itself"},
}};

struct FoundHookTarget {
  std::size_t index = 0;       // row of hooked_function_names
  std::uintptr_t address = 0;  // the function in this process
  std::string how;
  bool operator==(const FoundHookTarget&) const = default;
};

// The process-wide list of finds, behind its own lock, held only to append or to take: the
// search appends, the UI thread takes the whole list and leaves it empty.
class FoundHookTargets {
 public:
  void append(FoundHookTarget find);
  std::vector<FoundHookTarget> take();

 private:
  std::mutex lock_;
  std::vector<FoundHookTarget> finds_;
};

FoundHookTargets& found_hook_targets();
// found_hook_targets().append / .take.
void append_found_hook_target(FoundHookTarget find);
std::vector<FoundHookTarget> take_found_hook_targets();

struct RibbonEnabledFacts {
  std::uintptr_t setter = 0;  // what GetValue calls to store a false Enabled value
  std::uint32_t proxy_offset = 0;
  std::uint32_t fenabled_offset = 0;
  std::uint32_t enabled_property = 0;
  bool operator==(const RibbonEnabledFacts&) const = default;
};

// Once-only cells: the first set wins; readers see nothing or the whole value.
std::optional<RibbonEnabledFacts> ribbon_enabled_facts();
bool set_ribbon_enabled_facts(const RibbonEnabledFacts& facts);
std::optional<std::uint32_t> adapter_control_offset();
bool set_adapter_control_offset(std::uint32_t offset);

struct ScannedTarget {
  std::uintptr_t address = 0;
  std::string how;
};

// One function: "no {}: {}" when the library is not loaded, the image texts, "signatures.json:
// {}", "{}; no signature for {}", "{}; {} {}". May rewrite office-hooks.json.
std::expected<ScannedTarget, std::string> scan_hook_targets(std::string_view library,
                                                            std::string_view function,
                                                            std::string_view remembered);

// Every row in order: logs each failure as "hooks: none for {}: {}", appends the finds, then
// posts `message` to `window` with both parameters zero.
void resolve_hook_targets(HWND window, UINT message);

// Starts `resolve_hook_targets` on a thread named "hooks search" (after the previous search has
// ended); false when the thread cannot be started.
bool start_hooks_search(HWND window, UINT message);
// Waits until a started search has ended (at disconnection: nothing of the search runs on while
// the add-in's state goes away, or the process exits, under it).
void finish_hooks_search();

// The message the search posts to the chart toolbar window: WM_APP + 8.
inline constexpr UINT hook_targets_found_message = 0x8008;

struct OpenedImage {
  LoadedImage image;
  std::uint32_t rva = 0;
};

// The image of a loaded library and the RVA of an address in it.
std::expected<OpenedImage, std::string> open_image_at(std::string_view library,
                                                      std::uintptr_t address);
// The function's code from `rva` to the end of the entry that begins there: "no .pdata end",
// "unreadable".
std::expected<std::span<const std::uint8_t>, std::string> function_code(const LoadedImage& image,
                                                                        std::uint32_t rva);
// The facts in GetValue's code at `address` (in oart.dll), or the reason they are not there.
std::expected<RibbonEnabledFacts, std::string> read_ribbon_enabled_facts(std::uintptr_t address);
// The control offset in AdapterGetValue's code at `address` (in Mso98Win32Client.dll).
std::expected<std::uint32_t, std::string> read_adapter_control_offset(std::uintptr_t address);
// The displacement d of "mov rcx, [reg+d]; test rcx, rcx; jcc; mov rax, [rcx]; ..
// mov rax, [rax+0x28]" in the code, if it is there.
std::optional<std::uint32_t> find_control_offset(std::span<const std::uint8_t> code,
                                                 std::uint64_t address);

// "The specified module could not be found. (0x0000007E)": the system's message for a Win32
// error and its code.
std::string system_error_text(DWORD error);

}  // namespace corvella::hooks
