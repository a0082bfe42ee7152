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

FORMATETC hglobal_format(CLIPFORMAT format) {
  FORMATETC wanted{};
  wanted.cfFormat = format;
  wanted.ptd = nullptr;
  wanted.dwAspect = DVASPECT_CONTENT;
  wanted.lindex = -1;
  wanted.tymed = TYMED_HGLOBAL;
  return wanted;
}

bool offers(IDataObject* data, CLIPFORMAT format) {
  FORMATETC wanted = hglobal_format(format);
  return data != nullptr && SUCCEEDED(data->QueryGetData(&wanted));
}

void set_effect(DWORD* effect, DWORD value) {
  if (effect != nullptr) *effect = value;
}

}  // namespace

bool FileDropTarget::send(DropEvent event) {
  return handler_ ? handler_(std::move(event)) : false;
}

STDMETHODIMP FileDropTarget::DragEnter(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect) {
  // Files first: a drag of files that also carries their names as text attaches the files.
  if (offers(pDataObj, CF_HDROP)) {
    carrying_ = Carrying::files;
    send(drop_event::Entered{});
  } else if (offers(pDataObj, CF_UNICODETEXT) && send(drop_event::TextOffered{})) {
    carrying_ = Carrying::text;
  } else {
    carrying_ = Carrying::nothing;
  }
  set_effect(pdwEffect, accepting() ? DROPEFFECT_COPY : DROPEFFECT_NONE);
  return S_OK;
}

STDMETHODIMP FileDropTarget::DragOver(DWORD, POINTL, DWORD* pdwEffect) {
  set_effect(pdwEffect, accepting() ? DROPEFFECT_COPY : DROPEFFECT_NONE);
  return S_OK;
}

STDMETHODIMP FileDropTarget::DragLeave() {
  if (std::exchange(carrying_, Carrying::nothing) == Carrying::files) send(drop_event::Left{});
  return S_OK;
}

STDMETHODIMP FileDropTarget::Drop(IDataObject* pDataObj, DWORD, POINTL pt, DWORD* pdwEffect) {
  set_effect(pdwEffect, DROPEFFECT_NONE);
  const Carrying carrying = std::exchange(carrying_, Carrying::nothing);
  if (carrying == Carrying::nothing) return S_OK;
  const bool files = carrying == Carrying::files;
  FORMATETC format = hglobal_format(files ? CF_HDROP : CF_UNICODETEXT);
  STGMEDIUM medium{};
  if (pDataObj == nullptr || FAILED(pDataObj->GetData(&format, &medium))) {
    if (files) send(drop_event::Left{});
    return S_OK;
  }
  if (!files) {
    std::u16string text;
    if (medium.tymed == TYMED_HGLOBAL) text = read_drop_text(medium.hGlobal);
    ReleaseStgMedium(&medium);
    const bool taken = !text.empty() && send(drop_event::TextDropped{std::move(text), pt});
    set_effect(pdwEffect, taken ? DROPEFFECT_COPY : DROPEFFECT_NONE);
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

std::u16string read_drop_text(HGLOBAL drop) {
  std::u16string text;
  if (const auto* units = static_cast<const char16_t*>(GlobalLock(drop)); units != nullptr) {
    // The block holds a terminated text, but never trust it to be: stop at its end.
    const std::size_t capacity = GlobalSize(drop) / sizeof(char16_t);
    const std::u16string_view all(units, capacity);
    text = all.substr(0, all.find(u'\0'));
    GlobalUnlock(drop);
  }
  return text;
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

bool on_files_dropped(HWND window, DropEvent event) {
  auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr) return false;
  bool taken = false;
  {
    pane_ui::PaneStateHold hold(*state);
    if (hold) {
      try {
        pane_ui::update_toolkit();
        if (std::holds_alternative<drop_event::Entered>(event)) {
          set_root_property(*state, "file_drag_over", true);
        } else if (std::holds_alternative<drop_event::Left>(event)) {
          set_root_property(*state, "file_drag_over", false);
        } else if (std::holds_alternative<drop_event::TextOffered>(event)) {
          taken = composer_takes_text(*state);
        } else if (auto* text = std::get_if<drop_event::TextDropped>(&event)) {
          POINT client{text->at.x, text->at.y};
          ScreenToClient(window, &client);
          taken = write_dropped_text(*state, text->text, client);
          write_addin_log(taken ? "pane: a text dropped" : "pane: a text dropped, not taken");
          if (taken) return_focus_to_composer(*state, window);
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
          taken = true;
          if (!files.empty()) {
            // A layer left open over the Chat page would keep the keys the composer is given.
            close_pane_layers(*state);
            set_root_property(*state, "current_page", 1);
            add_attachments(*state, files);
            return_focus_to_composer(*state, window);
          }
        }
      } catch (...) {
        write_addin_log("dropping on the pane panicked");
        taken = false;
      }
    }
  }
  after_pane_event(*state, window);
  return taken;
}

}  // namespace corvella::windows
