// The custom task pane container and file drags.
#include "hostsim/task_pane.h"

#include <algorithm>

#include <string>

#include "desktop/clipboard.h"
#include "desktop/input.h"
#include "desktop/shell.h"
#include "desktop/win32.h"

namespace hostsim {
namespace {

using oleauto::ComPtr;

// Registration and window creation must use the same name, so both take it from here.
constexpr const char16_t* container_class = u"HostsimTaskPane";

// The right edge of the primary monitor's work area, where the pane container stands.
int screen_right() {
  MONITORINFO info{};
  // GetMonitorInfoW checks the size to tell which structure it was given, so it has to be set
  // first.
  info.cbSize = sizeof(info);
  // The point 0, 0 lies on the primary monitor by definition. If the query fails, 1920 stands in,
  // so the caller still has an edge to place the window against.
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return 1920;
  return info.rcWork.right;
}

// The container adds no behaviour of its own; it is a plain parent for the control's window.
LRESULT CALLBACK container_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The frame half of in-place activation. It refuses border space and shared menus with E_NOTIMPL,
// so a control gets no room for tools outside its own rectangle, while notices such as status text
// are accepted and ignored.
class Frame final : public oleauto::ComObject<Frame, IOleInPlaceFrame> {
 public:
  explicit Frame(HWND window) : window_(window) {}
  STDMETHODIMP GetWindow(HWND* phwnd) override {
    if (phwnd == nullptr) return E_POINTER;
    *phwnd = window_;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return S_OK; }
  STDMETHODIMP GetBorder(RECT*) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override {
    // Replaces the object held before. A control passes null when it stops being active, which
    // clears the field.
    active_ = ComPtr<IOleInPlaceActiveObject>(object);
    return S_OK;
  }
  STDMETHODIMP InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  // S_FALSE says that the frame did not use the keystroke, so the control goes on handling it.
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

 private:
  HWND window_;
  ComPtr<IOleInPlaceActiveObject> active_;
};

// Client site and in-place site are one object, because a control asks its client site for the
// in-place interface. The size is held by pointer, so an activation after a resize sees the new
// numbers; the pane that owns those numbers must therefore outlive the use of the site.
class Site final : public oleauto::ComObject<Site, IOleClientSite, IOleInPlaceSite> {
 public:
  Site(HWND window, const int* width, const int* height)
      : window_(window), width_(width), height_(height) {}
  STDMETHODIMP SaveObject() override { return S_OK; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** ppmk) override {
    // COM callers may release whatever an out pointer holds, so it is cleared even though the call
    // fails.
    if (ppmk != nullptr) *ppmk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  STDMETHODIMP GetWindow(HWND* phwnd) override {
    if (phwnd == nullptr) return E_POINTER;
    *phwnd = window_;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return S_OK; }
  // S_OK is the consent to activate in place; S_FALSE would make the control open in another way
  // or not at all.
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // Tells the control where it will live. The new Frame's reference passes to the caller, who must
  // release it. A null document window means, by OLE's rules, that the frame window is the
  // document window too. A pane of 300 by 600 gives {0, 0, 300, 600} for both position and clip.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip, OLEINPLACEFRAMEINFO* info) override {
    if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr) {
      return E_POINTER;
    }
    *frame = Frame::create(window_).detach();
    *document = nullptr;
    *position = RECT{0, 0, *width_, *height_};
    *clip = *position;
    // The frame info is optional here, unlike the four pointers tested above. The null accelerator
    // table and the count of 0 belong together.
    if (info != nullptr) {
      info->fMDIApp = FALSE;
      info->hwndFrame = window_;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

 private:
  HWND window_;
  const int* width_;
  const int* height_;
};

// `Width` (1) and `Visible` (2) of the task pane.
class PaneAutomation final : public oleauto::ComObject<PaneAutomation, IDispatch> {
 public:
  // The pointer doesn't own the pane. A client may keep this object after the pane is gone, so the
  // pane's destructor calls forget, and Invoke tests for null.
  explicit PaneAutomation(TaskPaneContainer* pane) : pane_(pane) {}
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Resolves the first name and ignores the rest, which would be argument names. Case is folded
  // for ASCII letters, so "WIDTH" and "Width" both give 1.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    std::u16string name(oleauto::zero_terminated(names[0]));
    for (auto& c : name) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    if (name == u"width")
      ids[0] = 1;
    else if (name == u"visible")
      ids[0] = 2;
    else
      return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    // Reached by a client that kept its reference after the pane was destroyed.
    if (pane_ == nullptr) return RPC_E_DISCONNECTED;
    // Width is the one member that can be written. A plain put to Visible matches neither branch
    // and ends at DISP_E_MEMBERNOTFOUND.
    if (member == 1 && (flags & DISPATCH_PROPERTYPUT) != 0) {
      if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      LONG width = 0;
      // Converts instead of testing for VT_I4, because script clients may send the width as a
      // double or another numeric type.
      if (FAILED(VariantToInt32(params->rgvarg[0], &width))) return DISP_E_TYPEMISMATCH;
      if (width < 0) return E_INVALIDARG;
      pane_->set_width(width);
      return S_OK;
    }
    if ((member == 1 || member == 2) && (flags & DISPATCH_PROPERTYGET) != 0) {
      // A caller that wants no value still gets success.
      if (result == nullptr) return S_OK;
      // Initialises without clearing, since an out variant may hold garbage that must not be
      // freed.
      VariantInit(result);
      if (member == 1) {
        result->vt = VT_I4;
        result->lVal = pane_->width();
      } else {
        result->vt = VT_BOOL;
        // Visible reads as true for as long as the pane exists.
        result->boolVal = VARIANT_TRUE;
      }
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
  void forget() { pane_ = nullptr; }

 private:
  TaskPaneContainer* pane_;
};

// A data object of a file list, a Unicode text or both, as the drag source offers them; each
// GetData makes its block anew.
class DragData final : public oleauto::ComObject<DragData, IDataObject> {
 public:
  DragData(std::vector<std::u16string> paths, std::optional<std::u16string> text)
      : paths_(std::move(paths)), text_(std::move(text)) {}

  // QueryGetData runs first and lets just two formats through. That is why text_ can be
  // dereferenced below without a test, and why the else branch can only mean a file list.
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    if (HRESULT hr = QueryGetData(format); hr != S_OK) return hr;
    HGLOBAL block = nullptr;
    if (format->cfFormat == CF_UNICODETEXT) {
      // One unit more than the text, for the terminator; GHND zero-fills the block, so it needs no
      // write of its own. The text "ab" takes 6 bytes.
      block = GlobalAlloc(GHND, (text_->size() + 1) * sizeof(char16_t));
      if (block != nullptr) {
        auto* units = static_cast<char16_t*>(GlobalLock(block));
        std::copy(text_->begin(), text_->end(), units);
        GlobalUnlock(block);
      }
    } else {
      block = desktop::make_hdrop(paths_);
    }
    if (block == nullptr) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release object, the receiver owns the block and frees it through ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_POINTER;
    // A drag without text is a file drag even when its list is empty. Only a text drag with no
    // paths leaves the file format out.
    const bool files = !text_ || !paths_.empty();
    const bool offered = (format->cfFormat == CF_HDROP && files) ||
                         (format->cfFormat == CF_UNICODETEXT && text_.has_value());
    if (!offered) return DV_E_FORMATETC;
    // tymed is a mask, so a target that also accepts a stream still gets the global block.
    if ((format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    return S_OK;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    // The interface requires a null device pointer along with this answer.
    if (out != nullptr) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    if (out != nullptr) *out = nullptr;
    // Formats can't be listed, so a target has to probe for them with QueryGetData.
    return E_NOTIMPL;
  }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA** out) override {
    if (out != nullptr) *out = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  std::vector<std::u16string> paths_;
  std::optional<std::u16string> text_;
};

// The registered drop target of the window under the point, or of its nearest ancestor.
ComPtr<IDropTarget> drop_target_under(POINT point) {
  ComPtr<IDropTarget> target;
  // The deepest window under the point often has no target of its own, so the search climbs until
  // a parent has one. If none has, the result is null.
  for (HWND window = WindowFromPoint(point); window != nullptr && !target;
       window = GetParent(window)) {
    target = desktop::drop_target_of(window);
  }
  return target;
}

// Plays a whole drag in one go: enter, over, then either leave or drop, so the target sees the end
// of the drag exactly once. With no target, the default result goes back with target_found unset.
DragResult drag(POINT point, IDataObject* data) {
  DragResult result;
  ComPtr<IDropTarget> target = drop_target_under(point);
  if (!target) return result;
  result.target_found = true;
  const POINTL at{point.x, point.y};
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->DragEnter(data, 0, at, &effect);
  result.enter_effect = effect;
  // The effect is both input and output. Without this reset, the target would be offered just what
  // it chose in DragEnter; the same holds before Drop.
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->DragOver(0, at, &effect);
  // The answer to DragOver decides, not the one to DragEnter. A target that says copy on entry and
  // none here is left without a drop, and drop_effect keeps its default.
  if (effect == DROPEFFECT_NONE) {
    target->DragLeave();
    return result;
  }
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->Drop(data, 0, at, &effect);
  result.drop_effect = effect;
  return result;
}

}  // namespace

// Builds the pane in the order the control needs: window, control, site, activation, then size. An
// early return destroys the half-built pane, and the destructor copes with members that were not
// set yet.
std::expected<std::unique_ptr<TaskPaneContainer>, HRESULT> TaskPaneContainer::open(
    IClassFactory* factory, int width, int height) {
  if (factory == nullptr) return std::unexpected(E_POINTER);
  std::unique_ptr<TaskPaneContainer> pane(new TaskPaneContainer);
  pane->width_ = width;
  pane->height_ = height;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = container_proc;
  window_class.lpszClassName = container_class;
  // The result isn't tested: for a second pane the class is already registered, this call fails,
  // and the window is created from the earlier registration.
  RegisterClassExW(&window_class);
  pane->container_ =
      CreateWindowExW(0, container_class, u"Corvella", WS_VISIBLE, screen_right() - width, 0, width,
                      height, nullptr, nullptr, nullptr, nullptr);
  if (pane->container_ == nullptr) return std::unexpected(E_FAIL);
  if (HRESULT hr = factory->CreateInstance(nullptr, IID_IOleObject, pane->control_.put_void());
      FAILED(hr)) {
    return std::unexpected(hr);
  }
  // The site keeps the addresses of the two size fields. They stay valid when the pane is handed
  // to the caller, because the pane is on the heap and only its owning pointer moves.
  pane->site_ = Site::create(pane->container_, &pane->width_, &pane->height_);
  pane->automation_ = PaneAutomation::create(pane.get());
  // The site must be set before activate, during which the control asks it for its window and
  // rectangle.
  if (HRESULT hr = pane->control_->SetClientSite(pane->site_.get()); FAILED(hr)) {
    return std::unexpected(hr);
  }
  if (HRESULT hr = pane->activate(); FAILED(hr)) return std::unexpected(hr);
  // Has to follow activation, since the control may have no window to ask before that.
  pane->keep_to_minimum();
  return pane;
}

// Asks the pane's window how small it may be, as a window manager does before it sizes a window,
// and grows the container to that where it is smaller.
void TaskPaneContainer::keep_to_minimum() {
  HWND window = pane_window();
  if (window == nullptr) return;
  // Starts at zero, so a window that writes no limits gives a minimum of 0 by 0 and the pane keeps
  // its size.
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  minimum_ = limits.ptMinTrackSize;
  // Each side grows on its own: a 200 by 500 pane with a minimum of 320 by 400 becomes 320 by 500.
  const int width = std::max<int>(width_, minimum_.x);
  const int height = std::max<int>(height_, minimum_.y);
  if (width == width_ && height == height_) return;
  // Height goes first, because set_width uses the stored height for the window and for the
  // control's rectangle.
  height_ = height;
  set_width(width);
}

// The control is closed while its parent window still exists, then the automation object is cut
// off from the pane, and the window goes last. The cast relies on open being the place where
// automation_ is made.
TaskPaneContainer::~TaskPaneContainer() {
  close();
  if (automation_) static_cast<PaneAutomation*>(automation_.get())->forget();
  if (container_ != nullptr) DestroyWindow(container_);
}

// Refuses with its own codes when the control or the site isn't there yet. The rectangle is in the
// container's client coordinates.
HRESULT TaskPaneContainer::activate() {
  if (!control_) return E_UNEXPECTED;
  if (!site_) return OLE_E_NOCONNECTION;
  const RECT rect{0, 0, width_, height_};
  return control_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, container_, &rect);
}

// Asks the control each time instead of storing the handle. Null covers three cases: no control,
// no IOleWindow, and a failed query.
HWND TaskPaneContainer::pane_window() const {
  if (!control_) return nullptr;
  ComPtr<IOleWindow> window = control_.as<IOleWindow>();
  HWND handle = nullptr;
  if (!window || FAILED(window->GetWindow(&handle))) return nullptr;
  return handle;
}

// Keeps the right edge fixed, so a wider pane grows to the left: with a work area ending at 1920,
// a width of 400 puts it at x 1520. The control is then given the new rectangle; one without
// IOleInPlaceObject just has its container moved.
void TaskPaneContainer::set_width(int width) {
  width_ = width;
  MoveWindow(container_, screen_right() - width, 0, width, height_, TRUE);
  if (!control_) return;
  if (ComPtr<IOleInPlaceObject> in_place = control_.as<IOleInPlaceObject>()) {
    const RECT rect{0, 0, width_, height_};
    in_place->SetObjectRects(&rect, &rect);
  }
}

void TaskPaneContainer::set_size(int width, int height) {
  // Stored before set_width, which applies both dimensions in one move.
  height_ = height;
  set_width(width);
}

void TaskPaneContainer::close() {
  if (!control_) return;
  // Closes without saving or asking to. The reference in control_ is kept.
  control_->Close(OLECLOSE_NOSAVE);
}

DragResult drag_files(POINT point, const std::vector<std::filesystem::path>& paths) {
  std::vector<std::u16string> names;
  for (const auto& path : paths)
    names.push_back(oleauto::to_utf16(path.string()));
  // No text at all, as opposed to an empty one, is what makes this a file drag even for an empty
  // list.
  auto data = DragData::create(std::move(names), std::nullopt);
  return drag(point, data.get());
}

DragResult drag_text(POINT point, std::u16string_view text) {
  // An empty text is still offered, as a block with just the terminator; the empty path list keeps
  // the file format out.
  auto data = DragData::create(std::vector<std::u16string>{}, std::u16string(text));
  return drag(point, data.get());
}

DragResult drag_files_and_text(POINT point, const std::vector<std::filesystem::path>& paths,
                               std::u16string_view text) {
  std::vector<std::u16string> names;
  for (const auto& path : paths)
    names.push_back(oleauto::to_utf16(path.string()));
  // With both present the target chooses the format. If paths is empty, only the text is offered.
  auto data = DragData::create(std::move(names), std::u16string(text));
  return drag(point, data.get());
}

// Runs the drag up to the hover and stops there, so the caller can look at the target before it
// calls drop or leave. The object returned isn't null even when no target was found; the result
// tells.
std::unique_ptr<HeldDrag> HeldDrag::hold(POINT point,
                                         const std::vector<std::filesystem::path>& paths) {
  std::unique_ptr<HeldDrag> drag(new HeldDrag);
  std::vector<std::u16string> names;
  for (const auto& path : paths)
    names.push_back(oleauto::to_utf16(path.string()));
  // Kept in the object, because Drop needs the same data later.
  drag->data_ = DragData::create(std::move(names), std::nullopt);
  ComPtr<IDropTarget> target = drop_target_under(point);
  if (!target) return drag;
  drag->result_.target_found = true;
  drag->at_ = POINTL{point.x, point.y};
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->DragEnter(drag->data_.get(), 0, drag->at_, &effect);
  drag->result_.enter_effect = effect;
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->DragOver(0, drag->at_, &effect);
  // A target that refuses the data is left at once, as the platform's drag loop does.
  if (effect == DROPEFFECT_NONE) {
    target->DragLeave();
    return drag;
  }
  // A set target_ means that a hover is open. drop and leave both take it away, so one of them
  // ends the hover and the other then does nothing.
  drag->target_ = std::move(target);
  return drag;
}

HeldDrag::~HeldDrag() {
  leave();
}

DragResult HeldDrag::drop() {
  // Without an open hover this repeats the recorded result, also on a second call.
  if (!target_) return result_;
  // Taken out before the call, so that a nested drop or leave during it finds no open hover.
  ComPtr<IDropTarget> target = std::move(target_);
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  target->Drop(data_.get(), 0, at_, &effect);
  result_.drop_effect = effect;
  return result_;
}

void HeldDrag::leave() {
  if (!target_) return;
  ComPtr<IDropTarget> target = std::move(target_);
  target->DragLeave();
}

}  // namespace hostsim
