// The pane's drop target and its handler.
#include "pane/file_drop.h"

#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include <desktop/clipboard.h>
#include <desktop/shell.h>
#include <desktop/win32.h>

#include "base/addin_log.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui_calls.h"

namespace corvella::windows {
namespace {

FORMATETC file_list_format() {
  FORMATETC format{};
  format.cfFormat = CF_HDROP;
  format.ptd = nullptr;
  format.dwAspect = DVASPECT_CONTENT;
  format.lindex = -1;
  format.tymed = TYMED_HGLOBAL;
  return format;
}

void set_effect(DWORD* effect, DWORD value) {
  if (effect != nullptr) *effect = value;
}

}  // namespace

void FileDropTarget::send(DropEvent event) {
  if (handler_) handler_(std::move(event));
}

STDMETHODIMP FileDropTarget::DragEnter(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect) {
  FORMATETC format = file_list_format();
  if (pDataObj != nullptr && SUCCEEDED(pDataObj->QueryGetData(&format))) {
    accepting_ = true;
    send(drop_event::Entered{});
    set_effect(pdwEffect, DROPEFFECT_COPY);
  } else {
    accepting_ = false;
    set_effect(pdwEffect, DROPEFFECT_NONE);
  }
  return S_OK;
}

STDMETHODIMP FileDropTarget::DragOver(DWORD, POINTL, DWORD* pdwEffect) {
  set_effect(pdwEffect, accepting_ ? DROPEFFECT_COPY : DROPEFFECT_NONE);
  return S_OK;
}

STDMETHODIMP FileDropTarget::DragLeave() {
  if (std::exchange(accepting_, false)) send(drop_event::Left{});
  return S_OK;
}

STDMETHODIMP FileDropTarget::Drop(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect) {
  set_effect(pdwEffect, DROPEFFECT_NONE);
  if (!std::exchange(accepting_, false)) return S_OK;
  if (pDataObj == nullptr) {
    send(drop_event::Left{});
    return S_OK;
  }
  FORMATETC format = file_list_format();
  STGMEDIUM medium{};
  if (FAILED(pDataObj->GetData(&format, &medium))) {
    send(drop_event::Left{});
    return S_OK;
  }
  std::vector<std::string> paths;
  if (medium.tymed == TYMED_HGLOBAL) paths = read_drop_paths(medium.hGlobal);
  ReleaseStgMedium(&medium);
  const bool any = !paths.empty();
  send(drop_event::Dropped{std::move(paths)});
  set_effect(pdwEffect, any ? DROPEFFECT_COPY : DROPEFFECT_NONE);
  return S_OK;
}

std::vector<std::string> read_drop_paths(HGLOBAL drop) {
  std::vector<std::string> paths;
  // A wide list is read in one pass over the block: a drop of thousands of files is one walk,
  // not one query per name.
  if (const auto* block = static_cast<const unsigned char*>(GlobalLock(drop))) {
    const SIZE_T size = GlobalSize(drop);
    DROPFILES header{};
    bool wide = false;
    if (size >= sizeof header) {
      std::memcpy(&header, block, sizeof header);
      wide = header.fWide && header.pFiles >= sizeof header && header.pFiles < size;
    }
    if (wide) {
      std::u16string_view names(reinterpret_cast<const char16_t*>(block + header.pFiles),
                                (size - header.pFiles) / sizeof(char16_t));
      while (!names.empty() && names.front() != u'\0') {
        const std::size_t end = names.find(u'\0');
        if (end == std::u16string_view::npos) break;  // unterminated: the rest is not a name
        paths.push_back(oleauto::to_utf8(names.substr(0, end)));
        names.remove_prefix(end + 1);
      }
    }
    GlobalUnlock(drop);
    if (wide) return paths;
  }
  auto handle = reinterpret_cast<HDROP>(drop);
  const UINT count = DragQueryFileW(handle, 0xFFFFFFFFu, nullptr, 0);
  paths.reserve(count);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(handle, i, nullptr, 0);
    std::u16string name(static_cast<std::size_t>(length) + 1, u'\0');
    const UINT copied = DragQueryFileW(handle, i, name.data(), length + 1);
    name.resize(copied);
    paths.push_back(oleauto::to_utf8(name));
  }
  return paths;
}

void on_files_dropped(HWND window, DropEvent event) {
  auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr) return;
  {
    pane_ui::PaneStateHold hold(*state);
    if (hold) {
      try {
        pane_ui::update_toolkit();
        if (std::holds_alternative<drop_event::Entered>(event)) {
          set_root_property(*state, "file_drag_over", true);
        } else if (std::holds_alternative<drop_event::Left>(event)) {
          set_root_property(*state, "file_drag_over", false);
        } else {
          auto& dropped = std::get<drop_event::Dropped>(event);
          write_addin_log(fmt::format("pane: {} files dropped", dropped.paths.size()));
          set_root_property(*state, "file_drag_over", false);
          std::vector<std::string> files;
          for (const std::string& path : dropped.paths) {
            std::error_code error;
            if (std::filesystem::is_regular_file(std::filesystem::u8path(path), error)) {
              files.push_back(path);
            }
          }
          if (!files.empty()) {
            // A layer left open over the Chat page would keep the keys the composer is given.
            close_pane_layers(*state);
            set_root_property(*state, "current_page", 1);
            add_attachments(*state, files);
            return_focus_to_composer(*state, window);
          }
        }
      } catch (...) {
        write_addin_log("dropping files on the pane panicked");
      }
    }
  }
  after_pane_event(*state, window);
}

}  // namespace corvella::windows
