// The clipboard as the chart code uses it: opening it with a bounded wait while another program
// holds it, putting one format's bytes there, keeping a copy of what the user had there and
// putting that copy back afterwards, and reading a data object's storage medium into bytes.
//
// Also the add-in's clipboard hook slots: the per-thread capture of the data object the program hands to the system while a
// copy is taken, and the per-thread data object a paste is answered from.
//
// Everything here runs on the presentation program's UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <oleauto/oleauto.h>

namespace corvella::windows {

struct KeptFormat {
  std::uint32_t format = 0;
  std::vector<std::uint8_t> bytes;  // never empty
  bool operator==(const KeptFormat&) const = default;
};

// The user's clipboard, in the order the clipboard enumerated its formats.
using KeptClipboard = std::vector<KeptFormat>;

// Whether a format is one the keeping leaves out (pictures by handle and display formats).
bool never_kept_format(std::uint32_t format);

// Waits (at most about 2 s) while another window holds the clipboard open, letting sent messages
// through, and logs who held it for how long; returns at once when nobody holds it.
void wait_for_clipboard_holder();
// Opens the clipboard without an owner window, retrying for up to 2 s.
bool open_clipboard_retrying();
// Puts the bytes in a movable global block under the format on the open, emptied clipboard.
bool put_clipboard_bytes(std::uint32_t format, std::span<const std::uint8_t> bytes);
KeptClipboard keep_clipboard();
// The clipboard's text (CF_UNICODETEXT, up to its first NUL) as UTF-8; none when the clipboard
// can't be opened or holds no text.
std::optional<std::string> read_clipboard_text();
// Empties the clipboard and puts the text there as CF_UNICODETEXT; false when it can't be opened
// or didn't take the text.
bool put_clipboard_text(std::string_view text);
void put_back_clipboard(KeptClipboard kept);
// The bytes of a stream or global memory medium (released on every path).
std::optional<std::vector<std::uint8_t>> read_medium_bytes(STGMEDIUM& medium);

// ---- the clipboard hook's slots ----

// Whether the hook is installed: `hook_clipboard` (base/host_neighbours.h).
// While set, the hook keeps the data object handed to the system clipboard in this thread's
// capture slot instead of setting the clipboard.
void set_clipboard_capture(bool on);
bool clipboard_capture_on();
// Hands the hooked call's data object to the capture slot (taking a reference).
void capture_clipboard_object(IUnknown* object);
// Takes the captured object and empties the slot.
oleauto::ComPtr<IUnknown> take_captured_clipboard();
// The data object a paste is answered from while set (at most one per thread).
void set_pending_paste_clip(oleauto::ComPtr<IDataObject> clip);
oleauto::ComPtr<IDataObject> pending_paste_clip();

}  // namespace corvella::windows
