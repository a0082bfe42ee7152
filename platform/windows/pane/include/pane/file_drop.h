// Files and text dragged onto the pane: `FileDropTarget`, the drop target registered for the pane
// window, turns OLE's drag calls into events, and `on_files_dropped` shows a file drag in the pane,
// hands dropped files to the composer as attachments and writes a dropped text into it. A drag
// that carries files (CF_HDROP) is a file drag even when it carries text too; one that carries
// Unicode text alone (CF_UNICODETEXT, as another program drags a selection) is a text drag.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <oleauto/oleauto.h>

namespace corvella::windows {

namespace drop_event {
struct Entered {};
// A text drag entered the pane: the handler answers whether the pane takes a text now.
struct TextOffered {};
struct Left {};
struct Dropped {
  std::vector<std::string> paths;  // UTF-8, in the drag source's order
};
// A text drag let go: the text (up to its first NUL) and the screen point it was let go at.
struct TextDropped {
  std::u16string text;
  POINTL at{};
};
}  // namespace drop_event
using DropEvent = std::variant<drop_event::Entered, drop_event::Left, drop_event::Dropped,
                               drop_event::TextOffered, drop_event::TextDropped>;

class FileDropTarget final : public oleauto::ComObject<FileDropTarget, IInspectable, IDropTarget> {
 public:
  static constexpr bool agile = true;
  static constexpr bool weak_references = true;
  // Answers whether the pane takes a text (TextOffered) and took what was dropped (a text needs
  // the composer); the other events' answers are not read.
  using Handler = std::function<bool(DropEvent)>;

  STDMETHODIMP DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                         DWORD* pdwEffect) override;
  STDMETHODIMP DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
  STDMETHODIMP DragLeave() override;
  STDMETHODIMP Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

  bool accepting() const { return carrying_ != Carrying::nothing; }

 private:
  friend class oleauto::ComObject<FileDropTarget, IInspectable, IDropTarget>;
  explicit FileDropTarget(Handler handler) : handler_(std::move(handler)) {}
  bool send(DropEvent event);

  Handler handler_;
  // What the drag over the pane carries, as DragEnter found it.
  enum class Carrying { nothing, files, text };
  Carrying carrying_ = Carrying::nothing;
};

// The paths of a CF_HDROP block, in order.
std::vector<std::string> read_drop_paths(HGLOBAL drop);
// The text of a CF_UNICODETEXT block, up to its first NUL or the block's end.
std::u16string read_drop_text(HGLOBAL drop);

// The handler bound to the pane window by `create_pane_window`: true when a dropped text was
// written into the composer (or files were dropped).
bool on_files_dropped(HWND window, DropEvent event);

}  // namespace corvella::windows
