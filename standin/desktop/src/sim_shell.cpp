// Drag and drop registration, the CF_HDROP file list, the file-open dialog and shell requests of
// the simulation. The registrations and records are process-wide behind one lock; the dialog and
// the shell calls run on the caller's thread.
#include "desktop/shell.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

namespace {

// Stands in for the shell and OLE calls a program makes, answering from prepared results and
// recording what was asked. A test queues an answer with script_file_dialog, CoCreateInstance
// moves it into a new dialog, and that dialog's methods succeed or fail by it while Show records
// the settings gathered so far. Drop targets are kept per window between RegisterDragDrop and
// RevokeDragDrop. File lists travel as CF_HDROP blocks, which make_hdrop builds and DragQueryFileW
// reads back.
struct ShellState {
  std::mutex lock;
  std::map<HWND, oleauto::ComPtr<IDropTarget>> drop_targets;
  // Used up by the next registration that gets past the argument checks, then back to S_OK.
  HRESULT next_registration_failure = S_OK;
  // Serves one dialog only; a dialog created while this is empty behaves as cancelled.
  std::optional<desktop::FileDialogAnswer> next_answer;
  std::vector<desktop::ShownFileDialog> shown;
  std::vector<desktop::ShellRequest> requests;
};

ShellState& state() {
  // Allocated once and never deleted, so the state is still usable by code that runs during static
  // destruction.
  static auto* shell = new ShellState;
  return *shell;
}

// Maps null to an empty view, since building a string_view from a null pointer is undefined. The
// view borrows the caller's text, so whoever keeps it has to copy it.
std::u16string_view text_of(LPCWSTR text) {
  return text == nullptr ? std::u16string_view{} : std::u16string_view(text);
}

std::string utf8_path(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written
      // below as F0 9F 98 80. The extra step of `i` passes over the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // The lead byte carries the high bits and each following byte six more: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The names of a CF_HDROP block (wide names only).
std::vector<std::u16string_view> hdrop_names(HDROP drop) {
  // The views point into the block itself, so they are good only while the block stays allocated
  // and in place.
  std::vector<std::u16string_view> names;
  auto* block = static_cast<const unsigned char*>(GlobalLock(reinterpret_cast<HGLOBAL>(drop)));
  if (block == nullptr) return names;
  const SIZE_T size = GlobalSize(reinterpret_cast<HGLOBAL>(drop));
  DROPFILES header{};
  if (size >= sizeof header) {
    std::memcpy(&header, block, sizeof header);
    // pFiles comes from the block's creator, so it must lie past the header and inside the block
    // before it is used as an offset.
    if (header.fWide && header.pFiles >= sizeof header && header.pFiles < size) {
      auto* first = reinterpret_cast<const char16_t*>(block + header.pFiles);
      const std::size_t units = (size - header.pFiles) / sizeof(char16_t);
      std::size_t at = 0;
      // An empty name ends the list. The units a 0 b c 0 0 give (0, 1) and (2, 2), and then the
      // zero at 5 stops the loop.
      while (at < units && first[at] != 0) {
        std::size_t end = at;
        while (end < units && first[end] != 0)
          ++end;
        if (end == units) break;  // unterminated: the rest is not a name
        names.emplace_back(first + at, end - at);
        at = end + 1;
      }
    }
  }
  GlobalUnlock(reinterpret_cast<HGLOBAL>(drop));
  return names;
}

class ShellItem final : public oleauto::ComObject<ShellItem, IShellItem> {
 public:
  explicit ShellItem(std::u16string path) : path_(std::move(path)) {}
  // The caller owns the returned string and frees it with CoTaskMemFree. The output is nulled
  // first, so the failures that follow leave no stale pointer.
  STDMETHODIMP GetDisplayName(SIGDN kind, LPWSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    if (kind != SIGDN_FILESYSPATH) return E_INVALIDARG;
    auto* copy = static_cast<char16_t*>(CoTaskMemAlloc((path_.size() + 1) * sizeof(char16_t)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, path_.c_str(), (path_.size() + 1) * sizeof(char16_t));
    *name = copy;
    return S_OK;
  }

 private:
  std::u16string path_;
};

class ShellItemArray final : public oleauto::ComObject<ShellItemArray, IShellItemArray> {
 public:
  explicit ShellItemArray(std::vector<std::u16string> paths) : paths_(std::move(paths)) {}
  STDMETHODIMP GetCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<DWORD>(paths_.size());
    return S_OK;
  }
  // Makes a new item on each call; detach passes its reference to the caller, who must release it.
  STDMETHODIMP GetItemAt(DWORD index, IShellItem** item) override {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    if (index >= paths_.size()) return E_INVALIDARG;
    *item = ShellItem::create(paths_[index]).detach();
    return S_OK;
  }

 private:
  std::vector<std::u16string> paths_;
};

// Plays out one FileDialogAnswer: the setters collect into shown_, and a method whose step name
// equals failing_step returns E_FAIL.
class FileOpenDialog final : public oleauto::ComObject<FileOpenDialog, IFileOpenDialog> {
 public:
  explicit FileOpenDialog(desktop::FileDialogAnswer answer) : answer_(std::move(answer)) {}

  STDMETHODIMP Show(HWND owner) override {
    shown_.owner = owner;
    {
      std::lock_guard guard(state().lock);
      // Recorded before any scripted failure is returned, so failed and cancelled dialogs are
      // listed too. It is a copy: settings changed after Show do not reach the record.
      state().shown.push_back(shown_);
    }
    if (fails("show")) return E_FAIL;
    if (FAILED(answer_.show_result)) return answer_.show_result;
    shown_ok_ = true;
    return S_OK;
  }
  STDMETHODIMP SetFileTypes(UINT count, const COMDLG_FILTERSPEC* specs) override {
    if (fails("types")) return E_FAIL;
    // A null array is accepted with a count of zero, which simply clears the types.
    if (count > 0 && specs == nullptr) return E_INVALIDARG;
    shown_.file_types.clear();
    for (UINT i = 0; i < count; ++i) {
      shown_.file_types.emplace_back(text_of(specs[i].pszName), text_of(specs[i].pszSpec));
    }
    return S_OK;
  }
  STDMETHODIMP SetOptions(DWORD options) override {
    if (fails("options")) return E_FAIL;
    shown_.options = options;
    return S_OK;
  }
  STDMETHODIMP GetOptions(DWORD* options) override {
    if (options == nullptr) return E_POINTER;
    if (fails("options")) return E_FAIL;
    *options = shown_.options;
    return S_OK;
  }
  STDMETHODIMP SetTitle(LPCWSTR title) override {
    if (fails("title")) return E_FAIL;
    shown_.title = std::u16string(text_of(title));
    return S_OK;
  }
  STDMETHODIMP GetResults(IShellItemArray** results) override {
    if (results == nullptr) return E_POINTER;
    *results = nullptr;
    // Results exist only after a Show that succeeded; a cancelled dialog answers E_UNEXPECTED
    // here.
    if (!shown_ok_) return E_UNEXPECTED;
    if (fails("results")) return E_FAIL;
    *results = ShellItemArray::create(answer_.paths).detach();
    return S_OK;
  }

 private:
  // Steps are matched by exact name. "options" covers both SetOptions and GetOptions, and "create"
  // is checked in CoCreateInstance before a dialog exists.
  bool fails(std::string_view step) const { return answer_.failing_step == step; }
  desktop::FileDialogAnswer answer_;
  desktop::ShownFileDialog shown_;
  bool shown_ok_ = false;
};

}  // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* pDropTarget) {
  if (pDropTarget == nullptr) return E_INVALIDARG;
  if (hwnd == nullptr || !IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  std::lock_guard guard(state().lock);
  // The exchange clears the planned failure as it reads it, so a retry goes through. Calls turned
  // away above for a bad target or window do not use it up.
  if (HRESULT failure = std::exchange(state().next_registration_failure, S_OK); FAILED(failure)) {
    return failure;
  }
  // try_emplace leaves an existing entry untouched, so a second registration fails and the first
  // target stays in place.
  auto [at, added] = state().drop_targets.try_emplace(hwnd, pDropTarget);
  if (!added) return DRAGDROP_E_ALREADYREGISTERED;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  // Declared outside the locked scope so that it outlives the guard. The last Release may run the
  // target's own code, and if that called back into these functions it would deadlock on the
  // non-recursive mutex.
  oleauto::ComPtr<IDropTarget> released;
  {
    std::lock_guard guard(state().lock);
    auto at = state().drop_targets.find(hwnd);
    if (at == state().drop_targets.end()) return DRAGDROP_E_NOTREGISTERED;
    released = std::move(at->second);
    state().drop_targets.erase(at);
  }
  return S_OK;  // the target is released outside the lock
}

// Index 0xFFFFFFFF asks for the number of names, a null buffer for one name's length without its
// terminator, and anything else copies the name.
UINT DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch) {
  // The names of the last list read, by offset: a caller that asks for each name in turn (twice,
  // for its length and its text) walks the list once, not once a call.
  struct Spans {
    HGLOBAL handle = nullptr;
    const void* block = nullptr;
    SIZE_T size = 0;
    // Offsets rather than pointers, so the text itself is read from the block on every call and
    // only the positions are remembered.
    std::vector<std::pair<std::size_t, std::size_t>> names;  // offset and length, in code units
  };
  // One cache per thread, which lets it be used without a lock.
  thread_local Spans last;
  auto handle = reinterpret_cast<HGLOBAL>(hDrop);
  auto* block = static_cast<const unsigned char*>(GlobalLock(handle));
  if (block == nullptr) return 0;
  const SIZE_T size = GlobalSize(handle);
  const auto* units = reinterpret_cast<const char16_t*>(block);
  // A block freed and another made at its address with the same size: the spans kept no longer
  // end where its names end.
  auto still_ends = [&](std::size_t i) {
    const auto [offset, length] = last.names[i];
    return (offset + length) * sizeof(char16_t) < size && units[offset + length] == 0 &&
           (offset == 0 || units[offset - 1] == 0 || i == 0);
  };
  if (last.handle != handle || last.block != block || last.size != size ||
      (iFile != 0xFFFFFFFFu && iFile < last.names.size() && !still_ends(iFile))) {
    last = Spans{handle, block, size, {}};
    for (std::u16string_view name : hdrop_names(hDrop)) {
      const auto* start = reinterpret_cast<const unsigned char*>(name.data());
      // Counted from the start of the block, header included: with names starting at byte 20, the
      // first offset is 10.
      last.names.emplace_back(static_cast<std::size_t>(start - block) / sizeof(char16_t),
                              name.size());
    }
  }
  GlobalUnlock(handle);
  if (iFile == 0xFFFFFFFFu) return static_cast<UINT>(last.names.size());
  if (iFile >= last.names.size()) return 0;
  const auto [offset, length] = last.names[iFile];
  const std::u16string_view name(units + offset, length);
  if (lpszFile == nullptr) return static_cast<UINT>(name.size());
  if (cch == 0) return 0;
  // cch includes the terminator: a buffer of 4 receives "abc" from "abcdef", and the call returns
  // 3.
  const std::size_t copied = std::min<std::size_t>(name.size(), cch - 1);
  std::memcpy(lpszFile, name.data(), copied * sizeof(char16_t));
  lpszFile[copied] = 0;
  return static_cast<UINT>(copied);
}

void ReleaseStgMedium(STGMEDIUM* pmedium) {
  if (pmedium == nullptr) return;
  if (pmedium->pUnkForRelease != nullptr) {
    // With pUnkForRelease set, that object answers for the memory; freeing hGlobal here as well
    // could free it twice.
    pmedium->pUnkForRelease->Release();
  } else if (pmedium->tymed == TYMED_HGLOBAL && pmedium->hGlobal != nullptr) {
    GlobalFree(pmedium->hGlobal);
  } else if (pmedium->tymed == TYMED_ISTREAM && pmedium->pstm != nullptr) {
    pmedium->pstm->Release();
  }
  // Resetting the fields makes a second call on the same medium do nothing.
  pmedium->tymed = TYMED_NULL;
  pmedium->hGlobal = nullptr;
  pmedium->pUnkForRelease = nullptr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if (rclsid != CLSID_FileOpenDialog || (dwClsContext & CLSCTX_INPROC_SERVER) == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  desktop::FileDialogAnswer answer;
  {
    std::lock_guard guard(state().lock);
    // Taking the answer empties the slot, so two dialogs need two scripts, the second queued after
    // the first is created. Without one, show_result is a failure code and Show returns it.
    if (state().next_answer)
      answer = *std::exchange(state().next_answer, std::nullopt);
    else
      answer.show_result = static_cast<HRESULT>(0x800704C7);  // nobody there to choose
  }
  // The scripted answer has been consumed by now, so a failed creation does not affect the next
  // dialog.
  if (answer.failing_step == "create") return E_FAIL;
  // The temporary pointer drops its reference when the statement ends, so the dialog survives only
  // through the one QueryInterface hands out; an unsupported riid destroys it.
  return FileOpenDialog::create(std::move(answer))->QueryInterface(riid, ppv);
}

// Launches nothing: it judges whether the target could be opened, records the request with that
// result, and returns it.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR, LPCWSTR,
                        INT nShowCmd) {
  std::u16string file(text_of(lpFile));
  const bool link = file.find(u"://") != std::u16string::npos || file.starts_with(u"mailto:");
  std::error_code error;
  // The error_code overload reports file system trouble as "does not exist" instead of throwing.
  const bool exists = !file.empty() && std::filesystem::exists(utf8_path(file), error);
  // ShellExecute callers treat values above 32 as success, so 42 reports success and 2 a failure.
  const INT_PTR answer = link || exists ? 42 : 2;
  {
    std::lock_guard guard(state().lock);
    state().requests.push_back(
        {hwnd, std::u16string(text_of(lpOperation)), file, nShowCmd, answer});
  }
  return reinterpret_cast<HINSTANCE>(answer);
}

namespace desktop {

// The returned pointer holds its own reference, taken under the lock, so the target stays alive
// even if it is revoked while the caller uses it.
oleauto::ComPtr<IDropTarget> drop_target_of(HWND window) {
  std::lock_guard guard(state().lock);
  auto at = state().drop_targets.find(window);
  return at == state().drop_targets.end() ? nullptr : at->second;
}

// Replaces a failure not yet used; passing a success code cancels it.
void fail_next_drop_registration(HRESULT failure) {
  std::lock_guard guard(state().lock);
  state().next_registration_failure = failure;
}

HGLOBAL make_hdrop(const std::vector<std::u16string>& paths) {
  // Starts at 1 for the empty name that closes the list. For "a" and "bc" the total is 1 + 2 + 3 =
  // 6 units, or 12 bytes after the header.
  std::size_t units = 1;
  for (const auto& path : paths)
    units += path.size() + 1;
  const SIZE_T size = sizeof(DROPFILES) + units * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(bytes, &header, sizeof header);
  auto* names = reinterpret_cast<char16_t*>(bytes + sizeof header);
  // Each path is followed by its terminator. An empty path would look like the end of the list,
  // and readers would miss the paths after it.
  for (const auto& path : paths) {
    std::memcpy(names, path.data(), path.size() * sizeof(char16_t));
    names += path.size();
    *names++ = 0;
  }
  *names = 0;
  GlobalUnlock(block);
  // The caller owns the block and frees it with GlobalFree, or passes it on in a medium that does.
  return block;
}

// Only one answer is held, so a second call before a dialog is created replaces the first.
void script_file_dialog(FileDialogAnswer answer) {
  std::lock_guard guard(state().lock);
  state().next_answer = std::move(answer);
}

// Hands out the live list, so a caller can clear it between checks. References to its elements may
// not survive the next Show, whose push_back can reallocate.
std::vector<ShownFileDialog>& shown_file_dialogs() {
  return state().shown;
}

std::vector<ShellRequest>& shell_requests() {
  return state().requests;
}

}  // namespace desktop
