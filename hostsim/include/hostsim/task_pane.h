// The program's custom task pane container: a window at the right of the screen holding an OLE
// control (the add-in's pane control), sited and activated in place as the program does, with
// the pane's `Width`; and dragging files from the file manager onto whatever window registered a
// drop target under a point.
//
//   auto pane = hostsim::TaskPaneContainer::open(factory.get(), 400, 800);  // IClassFactory
//   pane->set_width(474);                        // the control gets SetObjectRects
//   hostsim::drag_files({1700, 300}, {"/tmp/a.pdf"});
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "oleauto/oleauto.h"

namespace hostsim {

class TaskPaneContainer {
 public:
  // Creates the control through the class factory, gives it the container's client site and
  // activates it in place (OLEIVERB_INPLACEACTIVATE) in a new container window of the given size
  // in physical pixels. The failing call's HRESULT on failure.
  static std::expected<std::unique_ptr<TaskPaneContainer>, HRESULT> open(IClassFactory* factory,
                                                                         int width, int height);
  ~TaskPaneContainer();
  TaskPaneContainer(const TaskPaneContainer&) = delete;
  TaskPaneContainer& operator=(const TaskPaneContainer&) = delete;

  HWND container_window() const { return container_; }
  // The control's window (IOleWindow::GetWindow); null when it has none.
  HWND pane_window() const;
  IOleObject* control() const { return control_.get(); }

  // The smallest size the pane's window accepts (WM_GETMINMAXINFO's minimum tracking size), in
  // physical pixels, as asked when it opened; 0 × 0 when it stated none. A container opened
  // smaller than that is enlarged to it.
  POINT minimum() const { return minimum_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Resizes the container and tells the control its new rectangle.
  void set_width(int width);
  // The same for both sides: the task pane docked in a program window the user resized.
  void set_size(int width, int height);
  // The task pane's automation object: `Width` (get and put, pixels) and `Visible` (get).
  IDispatch* automation() const { return automation_.get(); }

  // Closes the control (IOleObject::Close) and takes away its site; the container stays.
  void close();
  // Activates the control again (after close: a new pane window).
  HRESULT activate();

 private:
  TaskPaneContainer() = default;
  void keep_to_minimum();
  HWND container_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  POINT minimum_{};
  oleauto::ComPtr<IOleObject> control_;
  oleauto::ComPtr<IOleClientSite> site_;
  oleauto::ComPtr<IDispatch> automation_;
};

// What a drag gave: the effect DragEnter answered and the one Drop answered (DROPEFFECT_NONE
// when no target was there).
struct DragResult {
  bool target_found = false;
  DWORD enter_effect = 0;
  DWORD drop_effect = 0;
};

// Drags a CF_HDROP file list (in this order) to the screen point and drops it there: the
// registered drop target of the window under the point (or of its nearest ancestor that has
// one) gets DragEnter, DragOver and Drop, or DragLeave when it refused the data.
DragResult drag_files(POINT point, const std::vector<std::filesystem::path>& paths);

// The same with a data object offering only Unicode text (CF_UNICODETEXT), as another program
// drags a selection of its text.
DragResult drag_text(POINT point, std::u16string_view text);
// The same with a data object offering the file list and a text both (the names as text, as a
// file manager offers them).
DragResult drag_files_and_text(POINT point, const std::vector<std::filesystem::path>& paths,
                               std::u16string_view text);

// A file drag held over a screen point, as a user holds it before letting go: `hold` gives the
// drop target there DragEnter and DragOver; `drop` lets go over it, `leave` (or the end of the
// hold) takes the drag away with DragLeave. A refused drag is already left.
class HeldDrag {
 public:
  static std::unique_ptr<HeldDrag> hold(POINT point,
                                        const std::vector<std::filesystem::path>& paths);
  ~HeldDrag();
  HeldDrag(const HeldDrag&) = delete;
  HeldDrag& operator=(const HeldDrag&) = delete;

  // What the target answered so far; the drop's effect once dropped.
  const DragResult& result() const { return result_; }
  bool held() const { return static_cast<bool>(target_); }
  DragResult drop();
  void leave();

 private:
  HeldDrag() = default;
  oleauto::ComPtr<IDropTarget> target_;
  oleauto::ComPtr<IDataObject> data_;
  POINTL at_{};
  DragResult result_;
};

}  // namespace hostsim
