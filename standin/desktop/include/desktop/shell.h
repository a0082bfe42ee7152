// The shell pieces under the platform's names: OLE drag and drop (`RegisterDragDrop`,
// `RevokeDragDrop`, the CF_HDROP file list read with `DragQueryFileW`, `ReleaseStgMedium`), the
// system's file-open dialog reached through `CoCreateInstance`, and `ShellExecuteW`.
//
// The simulation's side: the registered drop targets (`drop_target_of`), a scripted next answer
// of the file dialog and what it was shown with, and the recorded shell requests
// (`ShellExecuteW` answers 2, file not found, for a path that does not exist and 42 otherwise).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/clipboard.h"
#include "desktop/win32.h"
#include "oleauto/oleauto.h"

// ---- drag and drop ----

CORVELLA_DECLARE_HANDLE(HDROP);

inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102);

// The block a CF_HDROP global starts with; the names follow at `pFiles`, each zero-terminated,
// the list ended by one more zero.
struct DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
};

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* pDropTarget);
HRESULT RevokeDragDrop(HWND hwnd);
// iFile 0xFFFFFFFF: the count of names; lpszFile null: the length of name iFile without its zero;
// otherwise copies at most cch - 1 characters and a zero, answering the characters copied.
UINT DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch);
void ReleaseStgMedium(STGMEDIUM* pmedium);

// ---- the file-open dialog ----

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

inline constexpr DWORD FOS_ALLOWMULTISELECT = 0x200;
inline constexpr DWORD FOS_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD FOS_FORCEFILESYSTEM = 0x40;

enum SIGDN : DWORD { SIGDN_FILESYSPATH = 0x80058000 };

struct COMDLG_FILTERSPEC {
  LPCWSTR pszName;
  LPCWSTR pszSpec;
};

struct IShellItem : IUnknown {
  static constexpr IID iid = oleauto::guid("43826D1E-E718-42EE-BC55-A1E261C37BFE");
  using base_interface = IUnknown;
  // The name, in a CoTaskMemAlloc'd string the caller frees with CoTaskMemFree.
  STDMETHOD(GetDisplayName)(SIGDN sigdnName, LPWSTR* ppszName) = 0;
};

struct IShellItemArray : IUnknown {
  static constexpr IID iid = oleauto::guid("B63EA76D-1F85-456F-A19C-48159EFA858B");
  using base_interface = IUnknown;
  STDMETHOD(GetCount)(DWORD* pdwNumItems) = 0;
  STDMETHOD(GetItemAt)(DWORD dwIndex, IShellItem** ppsi) = 0;
};

struct IModalWindow : IUnknown {
  static constexpr IID iid = oleauto::guid("B4DB1657-70D7-485E-8E3E-6FCB5A5C1802");
  using base_interface = IUnknown;
  STDMETHOD(Show)(HWND hwndOwner) = 0;
};

struct IFileDialog : IModalWindow {
  static constexpr IID iid = oleauto::guid("42F85136-DB7E-439C-85F1-E4075D135FC8");
  using base_interface = IModalWindow;
  STDMETHOD(SetFileTypes)(UINT cFileTypes, const COMDLG_FILTERSPEC* rgFilterSpec) = 0;
  STDMETHOD(SetOptions)(DWORD fos) = 0;
  STDMETHOD(GetOptions)(DWORD* pfos) = 0;
  STDMETHOD(SetTitle)(LPCWSTR pszTitle) = 0;
};

struct IFileOpenDialog : IFileDialog {
  static constexpr IID iid = oleauto::guid("D57C7288-D4AD-4768-BE02-9D969532D960");
  using base_interface = IFileDialog;
  STDMETHOD(GetResults)(IShellItemArray** ppenum) = 0;
};

inline constexpr const IID& IID_IFileOpenDialog = IFileOpenDialog::iid;
inline constexpr CLSID CLSID_FileOpenDialog = oleauto::guid("DC1C5A9C-E88A-4DDE-A5A1-60F82A20AEF7");

// Creates the classes the stand-in offers: the file-open dialog.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);

// ---- shell requests ----

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd);

namespace desktop {

// The drop target registered for the window; null when none.
oleauto::ComPtr<IDropTarget> drop_target_of(HWND window);
// The next RegisterDragDrop answers this failure (once); S_OK clears it.
void fail_next_drop_registration(HRESULT failure);
// A CF_HDROP global holding the paths (wide names), as a drag source offers it.
HGLOBAL make_hdrop(const std::vector<std::u16string>& paths);

// What the next file dialog answers when shown: the chosen paths, or a failure of `Show`
// (0x800704C7 for a cancel); `failing_step` makes that step fail instead ("create", "options",
// "title", "types", "results").
struct FileDialogAnswer {
  std::vector<std::u16string> paths;
  HRESULT show_result = S_OK;
  std::string failing_step;
};
void script_file_dialog(FileDialogAnswer answer);

struct ShownFileDialog {
  HWND owner = nullptr;
  DWORD options = 0;
  std::u16string title;
  std::vector<std::pair<std::u16string, std::u16string>> file_types;
};
// The dialogs shown on this process, oldest first.
std::vector<ShownFileDialog>& shown_file_dialogs();

struct ShellRequest {
  HWND window = nullptr;
  std::u16string operation;
  std::u16string file;
  INT show = 0;
  INT_PTR answer = 0;
};
std::vector<ShellRequest>& shell_requests();

}  // namespace desktop
