// The clipboard of SimDesktop and the process's global memory blocks that carry its data.
#include "desktop/clipboard.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "desktop/desktop.h"
#include "sim_state.h"

namespace {

// One block behind an HGLOBAL. size is what the caller asked for and may be 0, though data then
// still has one byte. locks counts for movable blocks alone; a fixed block stays at 0.
struct Block {
  std::unique_ptr<std::byte[]> data;
  SIZE_T size = 0;
  bool fixed = false;
  int locks = 0;
};

struct Blocks {
  std::mutex mutex;
  std::map<HGLOBAL, Block> blocks;
  // Handles of movable blocks count up from here in steps of 0x10, and freeing a block does not
  // turn the counter back, so a stale handle is looked up in vain instead of finding a newer
  // movable block.
  std::uintptr_t next_handle = 0x6A0000;
};

// Never destroyed: a desktop made before the first block frees its clipboard's blocks after
// every function-local static made later is gone.
Blocks& memory() {
  static Blocks* all = new Blocks;
  return *all;
}

// Folds the ASCII letters alone: u'b' becomes u'B', while an accented letter keeps its case and so
// differs from its capital.
char16_t fold(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// A registered format's number is this plus its index in format_names, so the third name
// registered is 0xC002.
constexpr UINT first_registered_format = 0xC000;

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  Block block;
  // One byte at least, so every block has an address of its own.
  block.data.reset(new (std::nothrow) std::byte[std::max<SIZE_T>(dwBytes, 1)]);
  if (!block.data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (uFlags & GMEM_ZEROINIT) std::memset(block.data.get(), 0, std::max<SIZE_T>(dwBytes, 1));
  block.size = dwBytes;
  block.fixed = (uFlags & GMEM_MOVEABLE) == 0;
  auto& all = memory();
  std::lock_guard lock(all.mutex);
  // A fixed block's handle is the address of its data, usable as a pointer without GlobalLock. It
  // must be read before the block is moved into the map, which empties block.data; the move leaves
  // the bytes at the same address.
  HGLOBAL handle = block.fixed ? static_cast<HGLOBAL>(block.data.get())
                               : reinterpret_cast<HGLOBAL>(all.next_handle);
  if (!block.fixed) all.next_handle += 0x10;
  all.blocks.emplace(handle, std::move(block));
  return handle;
}

LPVOID GlobalLock(HGLOBAL hMem) {
  auto& all = memory();
  std::lock_guard lock(all.mutex);
  auto it = all.blocks.find(hMem);
  if (it == all.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Fixed blocks are not counted, so GlobalUnlock on one fails with ERROR_NOT_LOCKED however often
  // it was locked.
  if (!it->second.fixed) ++it->second.locks;
  return it->second.data.get();
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  auto& all = memory();
  std::lock_guard lock(all.mutex);
  auto it = all.blocks.find(hMem);
  if (it == all.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second.locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // FALSE has two meanings, told apart by the last error. After two locks the first unlock returns
  // TRUE, the second returns FALSE with ERROR_SUCCESS because the block is now unlocked, and a
  // third returns FALSE with ERROR_NOT_LOCKED.
  if (--it->second.locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  auto& all = memory();
  std::lock_guard lock(all.mutex);
  auto it = all.blocks.find(hMem);
  if (it == all.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second.size;
}

// Returns null on success and the handle itself on failure. Erasing the entry frees the bytes
// whatever the lock count is, so pointers from GlobalLock end with it.
HGLOBAL GlobalFree(HGLOBAL hMem) {
  auto& all = memory();
  std::lock_guard lock(all.mutex);
  if (all.blocks.erase(hMem) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  return nullptr;
}

namespace desktop {

namespace {

// Ends a timed hold once the clock has passed its end.
void end_hold_when_due(SimDesktop::State& state, std::uint64_t now) {
  auto& c = state.clipboard;
  // The caller holds the state's mutex. A hold without held_until is left alone. The end itself
  // counts as passed: a hold of 100 ms begun at 1000 is over at 1100.
  if (c.held && c.held_until && now >= *c.held_until) {
    c.held = false;
    c.holder = nullptr;
    c.held_until.reset();
  }
}

// The ANSI code page's (Windows-1252's) characters 0x80 to 0x9F; the bytes past them are
// Latin-1's. A byte the code page leaves out is its own code point, as MultiByteToWideChar
// gives it.
constexpr char16_t windows_1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The CF_UNICODETEXT that the system makes of a CF_TEXT alone on the clipboard: its bytes up to
// the first NUL (or the block's end), through the ANSI code page, then a NUL.
HGLOBAL unicode_from_ansi(HGLOBAL ansi) {
  const auto* bytes = static_cast<const unsigned char*>(GlobalLock(ansi));
  if (bytes == nullptr) return nullptr;
  const SIZE_T size = GlobalSize(ansi);
  std::u16string text;
  for (SIZE_T at = 0; at < size && bytes[at] != 0; ++at) {
    const unsigned char byte = bytes[at];
    // Byte 0x80 is entry 0 of the table and becomes 0x20AC; byte 0xE9 lies past the table and
    // becomes 0x00E9.
    text.push_back(byte >= 0x80 && byte < 0xA0 ? windows_1252_high[byte - 0x80] : char16_t(byte));
  }
  GlobalUnlock(ansi);
  HGLOBAL made = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  // A failed allocation needs no check of its own: no block has a null handle, so GlobalLock gives
  // null, the copy is skipped and null is returned.
  if (auto* units = static_cast<char16_t*>(GlobalLock(made)); units != nullptr) {
    std::copy(text.begin(), text.end(), units);
    units[text.size()] = u'\0';
    GlobalUnlock(made);
  }
  return made;
}

// Call with the state's mutex held. It sets the last error itself, so callers just return their
// failure value. While the clipboard is closed open_thread is 0, which is no thread's id.
bool open_here(const SimDesktop::State& state) {
  if (state.clipboard.open_thread == GetCurrentThreadId()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

}  // namespace

BOOL SimDesktop::open_clipboard(HWND owner) {
  const std::uint64_t now = clock_->now_ms();
  std::lock_guard lock(state_->mutex);
  end_hold_when_due(*state_, now);
  auto& c = state_->clipboard;
  DWORD thread = GetCurrentThreadId();
  // A hold refuses even the thread that has the clipboard open. Without one, that thread may open
  // it again: the new window replaces the old, and as no count is kept, a single close ends both.
  if (c.held || (c.open_thread != 0 && c.open_thread != thread)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.open_thread = thread;
  c.open_window = owner;
  return TRUE;
}

BOOL SimDesktop::close_clipboard() {
  std::lock_guard lock(state_->mutex);
  if (!open_here(*state_)) return FALSE;
  state_->clipboard.open_thread = 0;
  state_->clipboard.open_window = nullptr;
  return TRUE;
}

BOOL SimDesktop::empty_clipboard() {
  // Filled under the lock and used after it, because the window's handler may call the clipboard
  // functions, which take the same mutex.
  HWND previous = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (!open_here(*state_)) return FALSE;
    auto& c = state_->clipboard;
    for (auto& [format, data] : c.data) {
      if (data != nullptr) GlobalFree(data);
    }
    c.data.clear();
    c.unicode_synthesized = false;
    // Ownership passes to the window given at opening, not at the time data is put there. Opened
    // with a null window, the clipboard has no owner, and a format stored without data then has
    // nobody to render it.
    previous = std::exchange(c.owner, c.open_window);
    ++c.sequence;
  }
  if (previous != nullptr && is_window(previous)) {
    // A window of this thread handles the message before the call returns; one of another thread
    // gets it posted, so this thread does not wait for it.
    if (window_thread(previous) == GetCurrentThreadId()) {
      send_message(previous, WM_DESTROYCLIPBOARD, 0, 0);
    } else {
      post_message(previous, WM_DESTROYCLIPBOARD, 0, 0);
    }
  }
  return TRUE;
}

// Once stored, the block belongs to the clipboard, which frees it when it is replaced or the
// clipboard is emptied; after a failure it is still the caller's. A null handle promises the data,
// and clipboard_data asks the owner for it later.
HANDLE SimDesktop::set_clipboard_data(UINT format, HANDLE data) {
  std::lock_guard lock(state_->mutex);
  if (!open_here(*state_)) return nullptr;
  if (format == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& c = state_->clipboard;
  // A text put there anew is what the system makes its Unicode text of again.
  if ((format == CF_TEXT || format == CF_UNICODETEXT) && c.unicode_synthesized) {
    auto made = std::ranges::find(c.data, UINT(CF_UNICODETEXT), &std::pair<UINT, HGLOBAL>::first);
    if (made != c.data.end()) {
      if (made->second != nullptr && made->second != data) GlobalFree(made->second);
      c.data.erase(made);
    }
    c.unicode_synthesized = false;
  }
  auto it = std::ranges::find(c.data, format, &std::pair<UINT, HGLOBAL>::first);
  if (it == c.data.end()) {
    c.data.emplace_back(format, data);
  } else {
    // Putting the same handle there again must not free it, since it is stored again on the next
    // line. The entry keeps its place in the enumeration order.
    if (it->second != nullptr && it->second != data) GlobalFree(it->second);
    it->second = data;
  }
  ++c.sequence;
  return data;
}

HANDLE SimDesktop::clipboard_data(UINT format) {
  HWND owner = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (!open_here(*state_)) return nullptr;
    auto& c = state_->clipboard;
    auto it = std::ranges::find(c.data, format, &std::pair<UINT, HGLOBAL>::first);
    if (it == c.data.end() && format == CF_UNICODETEXT) {
      // Only a CF_TEXT there: the system synthesises the Unicode text from it, once.
      auto ansi = std::ranges::find(c.data, UINT(CF_TEXT), &std::pair<UINT, HGLOBAL>::first);
      if (ansi == c.data.end() || ansi->second == nullptr) return nullptr;
      // The memory blocks' mutex is taken here inside the state's. The global memory functions do
      // not take the state's mutex, so the two have one order; keep it that way.
      HGLOBAL made = unicode_from_ansi(ansi->second);
      if (made == nullptr) return nullptr;
      c.data.emplace_back(CF_UNICODETEXT, made);
      // The sequence number stays as it is, since reading a text in another format is no change of
      // the clipboard.
      c.unicode_synthesized = true;
      return made;
    }
    if (it == c.data.end()) return nullptr;
    if (it->second != nullptr || c.owner == nullptr) return it->second;
    // Copied out so that the lock can be let go before the message: the owner answers by calling
    // set_clipboard_data, which takes it again.
    owner = c.owner;
  }
  // Delayed rendering: the owner puts the data there now.
  if (window_thread(owner) == GetCurrentThreadId()) send_message(owner, WM_RENDERFORMAT, format, 0);
  // The format is searched for afresh, because the handler may have added or removed entries and
  // so made the earlier iterator invalid. If the owner put nothing there, the entry's null is
  // returned.
  std::lock_guard lock(state_->mutex);
  auto& c = state_->clipboard;
  auto it = std::ranges::find(c.data, format, &std::pair<UINT, HGLOBAL>::first);
  return it == c.data.end() ? nullptr : it->second;
}

std::vector<UINT> SimDesktop::clipboard_formats() {
  std::lock_guard lock(state_->mutex);
  std::vector<UINT> formats;
  for (const auto& [format, data] : state_->clipboard.data)
    formats.push_back(format);
  // The Unicode text synthesised from a CF_TEXT, after the formats put there.
  if (std::ranges::find(formats, UINT(CF_TEXT)) != formats.end() &&
      std::ranges::find(formats, UINT(CF_UNICODETEXT)) == formats.end())
    formats.push_back(CF_UNICODETEXT);
  return formats;
}

UINT SimDesktop::register_clipboard_format(LPCWSTR name) {
  if (name == nullptr || name[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(state_->mutex);
  auto& names = state_->clipboard.format_names;
  auto it =
      std::ranges::find_if(names, [&](const std::u16string& n) { return same_name(n, name); });
  // Names are compared without ASCII case but kept as first spelled. New ones go at the end, so
  // numbers given out earlier stay right. The iterator is taken from insert, as the old one may
  // not outlive it.
  if (it == names.end()) it = names.insert(names.end(), std::u16string(name));
  return first_registered_format + static_cast<UINT>(it - names.begin());
}

std::u16string SimDesktop::clipboard_format_name(UINT format) {
  std::lock_guard lock(state_->mutex);
  const auto& names = state_->clipboard.format_names;
  // The lower bound is tested first so that the unsigned subtraction cannot wrap. With one name
  // registered, 0xC000 is index 0 and 0xC001 gives an empty string.
  if (format < first_registered_format || format - first_registered_format >= names.size()) {
    return {};
  }
  return names[format - first_registered_format];
}

HWND SimDesktop::clipboard_owner() {
  std::lock_guard lock(state_->mutex);
  return state_->clipboard.owner;
}

HWND SimDesktop::open_clipboard_window() {
  const std::uint64_t now = clock_->now_ms();
  std::lock_guard lock(state_->mutex);
  end_hold_when_due(*state_, now);
  // A hold hides the window that really has the clipboard open. The holder is null for a hold made
  // by hold_clipboard.
  if (state_->clipboard.held) return state_->clipboard.holder;
  return state_->clipboard.open_thread != 0 ? state_->clipboard.open_window : nullptr;
}

DWORD SimDesktop::clipboard_sequence() {
  std::lock_guard lock(state_->mutex);
  return state_->clipboard.sequence;
}

void SimDesktop::hold_clipboard(bool held) {
  std::lock_guard lock(state_->mutex);
  state_->clipboard.held = held;
  state_->clipboard.holder = nullptr;
  // Clears the end of an earlier timed hold, which would otherwise end this open-ended one.
  state_->clipboard.held_until.reset();
}

void SimDesktop::hold_clipboard_for(HWND holder, std::uint64_t ms) {
  const std::uint64_t now = clock_->now_ms();
  std::lock_guard lock(state_->mutex);
  state_->clipboard.held = true;
  state_->clipboard.holder = holder;
  // No timer runs: the hold lasts until open_clipboard or open_clipboard_window reads the clock at
  // or past this end.
  state_->clipboard.held_until = now + ms;
}

void SimDesktop::idle(std::uint64_t ms) {
  // On its own clock the desktop moves time forward without waiting; with another clock the thread
  // really sleeps.
  if (clock_ == &own_clock_) {
    own_clock_.advance(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace desktop

// ---- the Win32 names ----

BOOL OpenClipboard(HWND hWndNewOwner) {
  return desktop::current().open_clipboard(hWndNewOwner);
}
BOOL CloseClipboard() {
  return desktop::current().close_clipboard();
}
BOOL EmptyClipboard() {
  return desktop::current().empty_clipboard();
}
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  return desktop::current().set_clipboard_data(uFormat, hMem);
}
HANDLE GetClipboardData(UINT uFormat) {
  return desktop::current().clipboard_data(uFormat);
}
BOOL IsClipboardFormatAvailable(UINT format) {
  auto formats = desktop::current().clipboard_formats();
  return std::ranges::find(formats, format) != formats.end() ? TRUE : FALSE;
}
int CountClipboardFormats() {
  return static_cast<int>(desktop::current().clipboard_formats().size());
}
// The formats are gathered anew at each call, and the last error is cleared so that 0 reads as the
// end of the list. With CF_TEXT alone, 0 gives CF_TEXT, that gives CF_UNICODETEXT, and that gives
// 0. A format not in the list gives 0 too.
UINT EnumClipboardFormats(UINT format) {
  auto formats = desktop::current().clipboard_formats();
  SetLastError(ERROR_SUCCESS);
  if (format == 0) return formats.empty() ? 0 : formats.front();
  auto it = std::ranges::find(formats, format);
  if (it == formats.end() || ++it == formats.end()) return 0;
  return *it;
}
UINT RegisterClipboardFormatW(LPCWSTR lpszFormat) {
  return desktop::current().register_clipboard_format(lpszFormat);
}
int GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount) {
  std::u16string name = desktop::current().clipboard_format_name(format);
  if (name.empty() || lpszFormatName == nullptr || cchMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Leaves room for the NUL: a name of 9 characters and a buffer of 5 give 4 characters, a NUL and
  // the result 4. The check above keeps cchMaxCount - 1 from going below 0.
  std::size_t count = std::min(name.size(), static_cast<std::size_t>(cchMaxCount - 1));
  std::copy_n(name.data(), count, lpszFormatName);
  lpszFormatName[count] = 0;
  return static_cast<int>(count);
}
HWND GetClipboardOwner() {
  return desktop::current().clipboard_owner();
}
HWND GetOpenClipboardWindow() {
  return desktop::current().open_clipboard_window();
}
DWORD GetClipboardSequenceNumber() {
  return desktop::current().clipboard_sequence();
}
