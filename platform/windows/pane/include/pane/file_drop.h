// Files dragged onto the pane: `FileDropTarget`, the drop target registered for the pane window,
// turns OLE's drag calls into three events, and `on_files_dropped` shows the drag in the pane and
// hands dropped files to the composer.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <oleauto/oleauto.h>

namespace corvella::windows {

namespace drop_event {
struct Entered {};
struct Left {};
struct Dropped {
  std::vector<std::string> paths;  // UTF-8, in the drag source's order
};
}  // namespace drop_event
using DropEvent = std::variant<drop_event::Entered, drop_event::Left, drop_event::Dropped>;

class FileDropTarget final : public oleauto::ComObject<FileDropTarget, IInspectable, IDropTarget> {
 public:
  static constexpr bool agile = true;
  static constexpr bool weak_references = true;
  using Handler = std::function<void(DropEvent)>;

  STDMETHODIMP DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                         DWORD* pdwEffect) override;
  STDMETHODIMP DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
  STDMETHODIMP DragLeave() override;
  STDMETHODIMP Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

  bool accepting() const { return accepting_; }

 private:
  friend class oleauto::ComObject<FileDropTarget, IInspectable, IDropTarget>;
  explicit FileDropTarget(Handler handler) : handler_(std::move(handler)) {}
  void send(DropEvent event);

  Handler handler_;
  bool accepting_ = false;
};

// The paths of a CF_HDROP block, in order.
std::vector<std::string> read_drop_paths(HGLOBAL drop);

// The handler bound to the pane window by `create_pane_window`.
void on_files_dropped(HWND window, DropEvent event);

}  // namespace corvella::windows
