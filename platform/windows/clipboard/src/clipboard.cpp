// Keeping and restoring the user's clipboard around the chart code's own use of it.
#include "clipboard/clipboard.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <base/addin_log.h>
#include <desktop/clipboard.h>
#include <desktop/shell.h>
#include <desktop/win32.h>
#include <fmt/format.h>

namespace corvella::windows {

namespace {

constexpr std::uint64_t clipboard_wait_ms = 2000;

// `keep_clipboard` copies bytes out of global memory. For a picture held by handle that would not
// copy the picture itself, so such formats are skipped, while CF_DIB, which is plain memory, is
// kept.
constexpr std::array<std::uint32_t, 8> never_kept{2, 3, 9, 14, 128, 130, 131, 142};

// Each thread has its own three slots, so a capture or a pending paste on one thread isn't seen by
// another.
thread_local bool capture_on = false;
thread_local oleauto::ComPtr<IUnknown> captured;
thread_local oleauto::ComPtr<IDataObject> paste_clip;

}  // namespace

bool never_kept_format(std::uint32_t format) {
  return std::ranges::find(never_kept, format) != never_kept.end();
}

void wait_for_clipboard_holder() {
  const std::uint64_t start = GetTickCount64();
  // The system also answers null when the holder opened the clipboard without a window. The wait
  // then ends at once, and `open_clipboard_retrying` has to pass the time itself.
  HWND holder = GetOpenClipboardWindow();
  if (holder == nullptr) return;
  DWORD process = 0;
  // Read before the loop, since the holder's window may be gone by the time the log line is
  // written.
  GetWindowThreadProcessId(holder, &process);
  std::string_view outcome;
  for (;;) {
    if (GetTickCount64() - start > clipboard_wait_ms) {
      outcome = "still, after";
      break;
    }
    // Sleeps for 5 ms at most and wakes earlier for a sent message. With the strict comparison
    // above, a wait that runs out ends just past 2000 ms.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_SENDMESSAGE);
    MSG msg{};
    // The peek delivers waiting sent messages and leaves posted ones in the queue. A holder that
    // empties the clipboard sends a message to its previous owner; if that window belongs to this
    // thread and the message weren't answered, each side would wait for the other.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (GetOpenClipboardWindow() == nullptr) {
      outcome = "for";
      break;
    }
  }
  write_addin_log(fmt::format("clipboard: held open by process {} {} {} ms", process, outcome,
                              GetTickCount64() - start));
}

bool open_clipboard_retrying() {
  const std::uint64_t start = GetTickCount64();
  for (;;) {
    // Tried before the time is checked, so a clipboard freed during the last wait is still opened.
    if (OpenClipboard(nullptr)) return true;
    if (GetTickCount64() - start > clipboard_wait_ms) return false;
    const std::uint64_t before = GetTickCount64();
    wait_for_clipboard_holder();
    // Nobody to wait for and a clock that stands still: let a little time pass so the 2 s bound
    // is reached.
    if (GetTickCount64() == before) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_SENDMESSAGE);
  }
}

// The clipboard must be open, and the caller closes it. Once the clipboard accepts the block the
// system owns it, so it is freed here only on failure.
bool put_clipboard_bytes(std::uint32_t format, std::span<const std::uint8_t> bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return false;
  void* at = GlobalLock(block);
  if (at == nullptr) {
    GlobalFree(block);
    return false;
  }
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  GlobalUnlock(block);
  if (SetClipboardData(format, block) != nullptr) return true;
  // The clipboard did not take the block over.
  GlobalFree(block);
  return false;
}

std::optional<std::string> read_clipboard_text() {
  if (!open_clipboard_retrying()) return std::nullopt;
  std::optional<std::string> text;
  if (HANDLE block = GetClipboardData(CF_UNICODETEXT); block != nullptr) {
    const SIZE_T size = GlobalSize(block);
    if (const auto* at = static_cast<const char16_t*>(GlobalLock(block)); at != nullptr) {
      std::u16string_view units(at, size / sizeof(char16_t));
      // The block can be larger than the text, so what follows the first NUL is dropped. Without a
      // NUL, `find` gives `npos` and the whole block is taken.
      units = units.substr(0, units.find(u'\0'));
      // Converted into a string of its own before the unlock, because the block belongs to the
      // clipboard.
      text = oleauto::to_utf8(units);
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return text;
}

bool put_clipboard_text(std::string_view text) {
  if (!open_clipboard_retrying()) return false;
  std::u16string units = oleauto::to_utf16(text);
  units.push_back(u'\0');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(units.data());
  // The size includes the NUL added above: "hi" is 3 units, so 6 bytes.
  const bool put = EmptyClipboard() != FALSE &&
                   put_clipboard_bytes(CF_UNICODETEXT, {bytes, units.size() * sizeof(char16_t)});
  CloseClipboard();
  return put;
}

KeptClipboard keep_clipboard() {
  KeptClipboard kept;
  if (!open_clipboard_retrying()) {
    write_addin_log("clipboard: couldn't open it to keep it");
    return kept;
  }
  // 0 starts the enumeration and also ends it. The order is worth keeping because programs often
  // take the first format they can use.
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    if (never_kept_format(format)) continue;
    HANDLE block = GetClipboardData(format);
    if (block == nullptr) continue;
    const SIZE_T size = GlobalSize(block);
    // Keeps the rule that a `KeptFormat` is never empty.
    if (size == 0) continue;
    const auto* at = static_cast<const std::uint8_t*>(GlobalLock(block));
    if (at == nullptr) continue;
    kept.push_back(KeptFormat{format, std::vector<std::uint8_t>(at, at + size)});
    GlobalUnlock(block);
  }
  CloseClipboard();
  return kept;
}

void put_back_clipboard(KeptClipboard kept) {
  if (!open_clipboard_retrying()) {
    write_addin_log("clipboard: couldn't open it to put it back");
    return;
  }
  // Done for an empty `kept` too, so a clipboard that was empty becomes empty again.
  EmptyClipboard();
  for (const auto& entry : kept) {
    if (!put_clipboard_bytes(entry.format, entry.bytes))
      write_addin_log(fmt::format("clipboard: format {} wasn't put back", entry.format));
  }
  CloseClipboard();
}

// None means the medium couldn't be read; an empty vector means it was read and held nothing.
std::optional<std::vector<std::uint8_t>> read_medium_bytes(STGMEDIUM& medium) {
  std::optional<std::vector<std::uint8_t>> bytes;
  if (medium.tymed == TYMED_ISTREAM && medium.pstm != nullptr) {
    // A stream is often handed over positioned at its end, where a read would give nothing.
    LARGE_INTEGER start{};
    if (SUCCEEDED(medium.pstm->Seek(start, STREAM_SEEK_SET, nullptr))) {
      bytes.emplace();
      std::vector<std::uint8_t> buffer(65536);
      for (;;) {
        ULONG read = 0;
        HRESULT hr = medium.pstm->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
        // A read of 0 bytes marks the end. 70000 bytes arrive as 65536, then 4464, then 0.
        if (FAILED(hr) || read == 0) break;
        bytes->insert(bytes->end(), buffer.begin(), buffer.begin() + read);
      }
    }
  } else if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
    const SIZE_T size = GlobalSize(medium.hGlobal);
    if (size == 0) {
      bytes.emplace();
    } else if (const auto* at = static_cast<const std::uint8_t*>(GlobalLock(medium.hGlobal))) {
      bytes.emplace(at, at + size);
      GlobalUnlock(medium.hGlobal);
    }
  }
  ReleaseStgMedium(&medium);
  return bytes;
}

void set_clipboard_capture(bool on) {
  capture_on = on;
}
bool clipboard_capture_on() {
  return capture_on;
}

void capture_clipboard_object(IUnknown* object) {
  // Cleared first, so a null object also drops an earlier capture.
  captured.reset();
  if (object != nullptr) {
    object->AddRef();
    captured = oleauto::ComPtr<IUnknown>::adopt(object);
  }
}

oleauto::ComPtr<IUnknown> take_captured_clipboard() {
  // The slot gives up its reference, so a second take returns null. Turning the capture off
  // doesn't empty the slot.
  return std::exchange(captured, {});
}

void set_pending_paste_clip(oleauto::ComPtr<IDataObject> clip) {
  paste_clip = std::move(clip);
}
oleauto::ComPtr<IDataObject> pending_paste_clip() {
  // Returns a further reference and leaves the slot filled, so one clip can answer several
  // requests.
  return paste_clip;
}

}  // namespace corvella::windows
