// The composition layer: surfaces hold the pixels uploaded between BeginDraw and EndDraw; a
// device's Commit makes what its visuals, targets and surfaces hold the committed picture, which
// the desktop's compose() draws over each target's window.
#include "desktop/composition.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "oleauto/com_object.h"

namespace desktop {
namespace {

class SimSurface;
class SimVisual;
class SimTarget;
class SimCompositionDevice;

// Everything of the layer, under one lock (objects let go of inside it take it again).
struct CompositionState {
  std::recursive_mutex mutex;
  bool no_hardware = false;
  // Counts down: that many coming Commits fail with commit_error, then they work again.
  // end_draw_failures does the same for EndDraw.
  std::uint32_t commit_failures = 0;
  HRESULT commit_error = E_FAIL;
  std::uint32_t end_draw_failures = 0;
  HRESULT end_draw_error = E_FAIL;
  std::vector<CompositionSim::Upload> uploads;
  std::map<D3D_DRIVER_TYPE, std::uint32_t> made;
  // These three hold plain pointers and keep nothing alive. Constructors enter the objects and
  // destructors take them out, both under the lock, so an entry seen under the lock is a live
  // object.
  std::map<HWND, SimTarget*> targets;
  std::set<SimVisual*> visuals;
  std::set<SimSurface*> surfaces;
};

CompositionState& layer() {
  static CompositionState state;
  return state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// One visual's properties: as set, and as last committed.
struct VisualProps {
  float x = 0;
  float y = 0;
  // The set and the committed properties hold references of their own, so content or a child taken
  // out of the set ones lives on, and is still drawn, until the next successful Commit.
  oleauto::ComPtr<SimSurface> content;
  std::vector<oleauto::ComPtr<SimVisual>> children;  // bottom first
};

// Pixels pass through three images: pending_ takes the uploads of an open draw, EndDraw makes it
// drawn_, and the device's Commit copies that to committed_, the one composing reads. A new
// surface starts as zeros in both drawn_ and committed_.
class SimSurface final
    : public oleauto::ComObject<SimSurface, IDCompositionSurface, ID3D11Texture2D> {
 public:
  SimSurface(const SimCompositionDevice* device, UINT width, UINT height)
      : device_(device),
        drawn_(static_cast<int>(width), static_cast<int>(height), 0),
        committed_(drawn_) {
    Lock lock(layer().mutex);
    layer().surfaces.insert(this);
  }
  ~SimSurface() override {
    Lock lock(layer().mutex);
    layer().surfaces.erase(this);
  }

  STDMETHODIMP BeginDraw(const RECT* rect, REFIID iid, void** update, POINT* offset) override {
    if (update == nullptr || offset == nullptr) return E_POINTER;
    *update = nullptr;
    Lock lock(layer().mutex);
    if (open_) return E_FAIL;
    RECT whole{0, 0, drawn_.width, drawn_.height};
    RECT area = rect != nullptr ? *rect : whole;
    // The rectangle must be non-empty and wholly inside, its right and bottom edges being
    // exclusive: on a surface 100 wide, right may be 100 but not 101.
    if (area.left < 0 || area.top < 0 || area.right > whole.right || area.bottom > whole.bottom ||
        area.left >= area.right || area.top >= area.bottom)
      return E_INVALIDARG;
    if (iid != ID3D11Texture2D::iid) return E_NOINTERFACE;
    // Nothing is changed before the last check, so a refused BeginDraw leaves the surface closed
    // and another may follow.
    open_ = area;
    // Drawing starts from the last finished pixels, so what is not uploaded keeps its earlier
    // content, inside the rectangle as well.
    pending_ = drawn_;
    *update = static_cast<ID3D11Texture2D*>(this);
    // This reference is the caller's, who releases it as it would a separate texture.
    AddRef();
    // The texture is the surface itself: the rectangle lies where it lies.
    *offset = POINT{area.left, area.top};
    return S_OK;
  }

  STDMETHODIMP EndDraw() override {
    Lock lock(layer().mutex);
    if (!open_) return E_FAIL;
    // The draw is closed even when a failure was asked for. The uploads are then lost to the
    // surface, drawn_ stays as it was, and the caller has to begin again.
    open_.reset();
    CompositionState& state = layer();
    if (state.end_draw_failures > 0) {
      --state.end_draw_failures;
      return state.end_draw_error;
    }
    drawn_ = std::move(pending_);
    return S_OK;
  }

  // UpdateSubresource into the rectangle being drawn (clipped to it).
  void upload(const D3D11_BOX& box, const std::uint8_t* source, UINT pitch) {
    // The caller holds the layer's lock. Without an open draw there is no rectangle to clip to,
    // and the pixels are dropped.
    if (!open_) return;
    const LONG left = std::max<LONG>(static_cast<LONG>(box.left), open_->left);
    const LONG top = std::max<LONG>(static_cast<LONG>(box.top), open_->top);
    const LONG right = std::min<LONG>(static_cast<LONG>(box.right), open_->right);
    const LONG bottom = std::min<LONG>(static_cast<LONG>(box.bottom), open_->bottom);
    for (LONG y = top; y < bottom; ++y) {
      // source points at the box's own top left pixel, not at the clipped one. With the box's left
      // at 10 and the open rectangle's at 12, each row is read from (12 - 10) * 4 = 8 bytes in;
      // pitch is the bytes from one row to the next.
      const std::uint8_t* row = source +
                                static_cast<std::size_t>(y - static_cast<LONG>(box.top)) * pitch +
                                static_cast<std::size_t>(left - static_cast<LONG>(box.left)) * 4;
      // A box lying beside the rectangle gives right below left, and that negative width would
      // turn into a huge size_t.
      if (right > left)
        std::memcpy(&pending_.at(left, y), row, static_cast<std::size_t>(right - left) * 4);
    }
  }

  void commit() { committed_ = drawn_; }
  const Image& committed() const { return committed_; }
  const SimCompositionDevice* device() const { return device_; }

 private:
  // Kept to tell whose Commit applies to the surface; it is compared, not followed, and holds no
  // reference.
  const SimCompositionDevice* device_;
  Image drawn_;
  Image pending_;
  Image committed_;
  std::optional<RECT> open_;
};

class SimVisual final : public oleauto::ComObject<SimVisual, IDCompositionVisual> {
 public:
  explicit SimVisual(const SimCompositionDevice* device) : device_(device) {
    Lock lock(layer().mutex);
    layer().visuals.insert(this);
  }
  ~SimVisual() override {
    Lock lock(layer().mutex);
    layer().visuals.erase(this);
    // Moving the properties into locals releases their references at the end of this body, before
    // the lock is let go. That may destroy surfaces and further visuals, whose destructors lock
    // again and change the layer's sets.
    VisualProps gone = std::move(set_);
    VisualProps gone_committed = std::move(committed_);
  }

  STDMETHODIMP SetOffsetX(float x) override {
    Lock lock(layer().mutex);
    set_.x = x;
    return S_OK;
  }
  STDMETHODIMP SetOffsetY(float y) override {
    Lock lock(layer().mutex);
    set_.y = y;
    return S_OK;
  }
  STDMETHODIMP SetContent(IUnknown* content) override {
    Lock lock(layer().mutex);
    if (content == nullptr) {
      set_.content.reset();
      return S_OK;
    }
    oleauto::ComPtr<IDCompositionSurface> surface;
    if (FAILED(content->QueryInterface(IDCompositionSurface::iid, surface.put_void())))
      return E_INVALIDARG;
    // Other implementations of the interface are refused, since composing needs the surface's
    // committed image.
    auto* sim = dynamic_cast<SimSurface*>(surface.get());
    if (sim == nullptr) return E_INVALIDARG;
    set_.content = oleauto::ComPtr<SimSurface>(sim);
    return S_OK;
  }
  STDMETHODIMP AddVisual(IDCompositionVisual* visual, BOOL above,
                         IDCompositionVisual* reference) override {
    auto* child = dynamic_cast<SimVisual*>(visual);
    // A null visual is refused here too, as dynamic_cast gives null for it.
    if (child == nullptr || child == this) return E_INVALIDARG;
    Lock lock(layer().mutex);
    auto& list = set_.children;
    if (std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.get() == child; }))
      return E_INVALIDARG;
    // Children are kept bottom first, so later in the list is nearer the viewer. With [A, B],
    // adding C above A gives [A, C, B] and below A gives [C, A, B]. Without a reference, above
    // puts it at the end and below at the start.
    auto at = list.end();
    if (reference != nullptr) {
      at = std::find_if(list.begin(), list.end(),
                        [&](const auto& c) { return c.get() == reference; });
      if (at == list.end()) return E_INVALIDARG;
      if (above) ++at;
    } else if (!above) {
      at = list.begin();
    }
    list.insert(at, oleauto::ComPtr<SimVisual>(child));
    return S_OK;
  }
  STDMETHODIMP RemoveVisual(IDCompositionVisual* visual) override {
    Lock lock(layer().mutex);
    auto& list = set_.children;
    auto at =
        std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == visual; });
    if (at == list.end()) return E_INVALIDARG;
    // The reference is moved out first, so the child is released on return, when the list is whole
    // again, and not in the middle of erase.
    oleauto::ComPtr<SimVisual> gone = std::move(*at);
    list.erase(at);
    return S_OK;
  }
  STDMETHODIMP RemoveAllVisuals() override {
    Lock lock(layer().mutex);
    auto gone = std::exchange(set_.children, {});
    return S_OK;
  }

  void commit() { committed_ = set_; }
  const VisualProps& committed() const { return committed_; }
  const SimCompositionDevice* device() const { return device_; }

 private:
  const SimCompositionDevice* device_;
  VisualProps set_;
  VisualProps committed_;
};

class SimTarget final : public oleauto::ComObject<SimTarget, IDCompositionTarget> {
 public:
  SimTarget(const SimCompositionDevice* device, HWND hwnd) : device_(device), hwnd_(hwnd) {
    // Takes no lock of its own: CreateTargetForHwnd holds it from its check for an existing target
    // to this entry, so two callers cannot both get one for the same window.
    layer().targets[hwnd] = this;
  }
  ~SimTarget() override {
    Lock lock(layer().mutex);
    auto found = layer().targets.find(hwnd_);
    // After forget_composition_target the window may have a newer target. The comparison keeps the
    // older one's destructor from removing that entry.
    if (found != layer().targets.end() && found->second == this) layer().targets.erase(found);
    auto gone = std::move(root_);
    auto gone_committed = std::move(committed_root_);
  }
  STDMETHODIMP SetRoot(IDCompositionVisual* visual) override {
    Lock lock(layer().mutex);
    if (visual == nullptr) {
      root_.reset();
      return S_OK;
    }
    auto* sim = dynamic_cast<SimVisual*>(visual);
    if (sim == nullptr) return E_INVALIDARG;
    root_ = oleauto::ComPtr<SimVisual>(sim);
    return S_OK;
  }
  void commit() { committed_root_ = root_; }
  // Lets go of both roots when the window is forgotten. The object itself lives on while its
  // holder keeps a reference, but out of the map it is neither committed nor drawn.
  void forget() {
    committed_root_.reset();
    root_.reset();
  }
  const SimVisual* committed_root() const { return committed_root_.get(); }
  const SimCompositionDevice* device() const { return device_; }

 private:
  const SimCompositionDevice* device_;
  HWND hwnd_;
  oleauto::ComPtr<SimVisual> root_;
  oleauto::ComPtr<SimVisual> committed_root_;
};

class SimCompositionDevice final
    : public oleauto::ComObject<SimCompositionDevice, IDCompositionDevice> {
 public:
  STDMETHODIMP Commit() override {
    Lock lock(layer().mutex);
    CompositionState& state = layer();
    // A failing Commit returns before anything is copied, so the earlier picture stays whole.
    if (state.commit_failures > 0) {
      --state.commit_failures;
      return state.commit_error;
    }
    for (SimSurface* s : state.surfaces)
      if (s->device() == this) s->commit();
    // Committing a visual can release the last reference to another one, whose destructor takes it
    // out of this set during the loop. A std::set leaves the iterator at the current element valid
    // then; a vector would not.
    for (SimVisual* v : state.visuals)
      if (v->device() == this) v->commit();
    for (auto& [hwnd, target] : state.targets)
      if (target->device() == this) target->commit();
    return S_OK;
  }
  STDMETHODIMP CreateTargetForHwnd(HWND hwnd, BOOL topmost, IDCompositionTarget** target) override {
    if (target == nullptr) return E_POINTER;
    *target = nullptr;
    if (!IsWindow(hwnd)) return E_INVALIDARG;
    if (topmost == FALSE) return E_NOTIMPL;  // only topmost targets are drawn
    Lock lock(layer().mutex);
    // One target per window: another is refused until the first is destroyed or forgotten.
    if (layer().targets.contains(hwnd)) return E_INVALIDARG;
    *target = SimTarget::create(this, hwnd).detach();
    return S_OK;
  }
  STDMETHODIMP CreateVisual(IDCompositionVisual** visual) override {
    if (visual == nullptr) return E_POINTER;
    *visual = SimVisual::create(this).detach();
    return S_OK;
  }
  STDMETHODIMP CreateSurface(UINT width, UINT height, DXGI_FORMAT format, DXGI_ALPHA_MODE alpha,
                             IDCompositionSurface** surface) override {
    if (surface == nullptr) return E_POINTER;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return E_INVALIDARG;
    // upload copies four bytes per pixel unconverted, so a surface of another format has no path
    // through this code.
    if (format != DXGI_FORMAT_B8G8R8A8_UNORM || alpha != DXGI_ALPHA_MODE_PREMULTIPLIED)
      return E_INVALIDARG;
    *surface = SimSurface::create(this, width, height).detach();
    return S_OK;
  }
};

class SimD3DContext final : public oleauto::ComObject<SimD3DContext, ID3D11DeviceContext> {
 public:
  STDMETHODIMP_(void)
  UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                    const void* source, UINT pitch, UINT) override {
    // The texture that BeginDraw hands out is the surface itself, so the cast finds it.
    auto* surface = dynamic_cast<SimSurface*>(resource);
    if (surface == nullptr || subresource != 0 || box == nullptr || source == nullptr) return;
    // The box's edges are unsigned, so an inverted box has to be turned away before the widths are
    // subtracted below.
    if (box->right <= box->left || box->bottom <= box->top) return;
    Lock lock(layer().mutex);
    // Records the size of the box as passed, before clipping, and also when the surface has no
    // open draw. A box of 64 by 32 counts as that even if a part of it lands outside.
    layer().uploads.push_back({box->right - box->left, box->bottom - box->top});
    surface->upload(*box, static_cast<const std::uint8_t*>(source), pitch);
  }
};

// Adds nothing to its interfaces; DCompositionCreateDevice knows it by its type.
class SimD3DDevice final : public oleauto::ComObject<SimD3DDevice, ID3D11Device, IDXGIDevice> {};

// Draws a visual's own content, then its children from the bottom up, so children cover their
// parent. The caller holds the lock. origin and clip share area's coordinates, and area's top left
// corner is pixel (0, 0) of out, so clip has to lie within area.
void draw_visual(const SimVisual& visual, POINT origin, const RECT& clip, const RECT& area,
                 Image& out) {
  const VisualProps& props = visual.committed();
  // Offsets add up along the tree: a root at (10, 5) with a child at (3, 2) puts the child at (13,
  // 7). The cast cuts fractions toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
  const POINT at{origin.x + static_cast<LONG>(props.x), origin.y + static_cast<LONG>(props.y)};
  if (props.content) {
    const Image& pixels = props.content->committed();
    const LONG left = std::max<LONG>(at.x, clip.left);
    const LONG top = std::max<LONG>(at.y, clip.top);
    const LONG right = std::min<LONG>(at.x + pixels.width, clip.right);
    const LONG bottom = std::min<LONG>(at.y + pixels.height, clip.bottom);
    for (LONG y = top; y < bottom; ++y)
      for (LONG x = left; x < right; ++x) {
        std::uint32_t& target = out.at(x - area.left, y - area.top);
        target = blend_over(pixels.at(x - at.x, y - at.y), target);
      }
  }
  for (const auto& child : props.children)
    draw_visual(*child, at, clip, area, out);
}

}  // namespace

void CompositionSim::set_no_hardware(bool none) {
  Lock lock(layer().mutex);
  layer().no_hardware = none;
}

void CompositionSim::fail_commits(std::uint32_t count, HRESULT error) {
  Lock lock(layer().mutex);
  layer().commit_failures = count;
  layer().commit_error = error;
}

void CompositionSim::fail_end_draws(std::uint32_t count, HRESULT error) {
  Lock lock(layer().mutex);
  layer().end_draw_failures = count;
  layer().end_draw_error = error;
}

std::vector<CompositionSim::Upload> CompositionSim::take_uploads() {
  Lock lock(layer().mutex);
  // Hands the list over and leaves an empty one, so an upload is reported once.
  return std::exchange(layer().uploads, {});
}

std::uint32_t CompositionSim::devices_made(D3D_DRIVER_TYPE type) {
  Lock lock(layer().mutex);
  auto found = layer().made.find(type);
  return found == layer().made.end() ? 0 : found->second;
}

std::uint32_t CompositionSim::targets_on(HWND hwnd) {
  Lock lock(layer().mutex);
  return layer().targets.contains(hwnd) ? 1 : 0;
}

Image CompositionSim::committed_picture(HWND hwnd, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  Image out(width, height, 0);
  // Clip and area are the same rectangle at (0, 0), so picture coordinates are window coordinates.
  // A window without a target gives an image of zeros.
  const RECT all{0, 0, width, height};
  detail::draw_committed(hwnd, POINT{0, 0}, all, all, out);
  return out;
}

void CompositionSim::reset() {
  Lock lock(layer().mutex);
  CompositionState& state = layer();
  // Clears the switches and the recorded uploads. Living targets, visuals and surfaces stay, and
  // so do the counts of devices made; the error codes have no effect while their counts are 0.
  state.no_hardware = false;
  state.commit_failures = 0;
  state.end_draw_failures = 0;
  state.uploads.clear();
}

namespace detail {

void draw_committed(HWND hwnd, POINT origin, const RECT& clip, const RECT& area, Image& out) {
  // Held through the whole drawing, so a Commit on another thread cannot change the picture
  // halfway. Without a target or a committed root, out is left as it was.
  Lock lock(layer().mutex);
  auto found = layer().targets.find(hwnd);
  if (found == layer().targets.end()) return;
  if (const SimVisual* root = found->second->committed_root())
    draw_visual(*root, origin, clip, area, out);
}

void forget_composition_target(HWND hwnd) {
  Lock lock(layer().mutex);
  auto found = layer().targets.find(hwnd);
  if (found == layer().targets.end()) return;
  SimTarget* target = found->second;
  // Taken out of the map before its roots are released, so the window is free for a new target.
  // The map owns nothing, so the erase does not destroy the target that is used on the next line.
  layer().targets.erase(found);
  target->forget();
}

}  // namespace detail

}  // namespace desktop

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, HMODULE, UINT,
                          const D3D_FEATURE_LEVEL*, UINT, UINT sdk, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  using namespace desktop;
  // Cleared before the checks, so that a failing call leaves null in both.
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  if (adapter != nullptr || sdk != D3D11_SDK_VERSION) return E_INVALIDARG;
  if (type != D3D_DRIVER_TYPE_HARDWARE && type != D3D_DRIVER_TYPE_WARP) return E_INVALIDARG;
  {
    Lock lock(layer().mutex);
    // Refused before the count, so devices_made tells the devices granted; WARP still works with
    // no_hardware set.
    if (type == D3D_DRIVER_TYPE_HARDWARE && layer().no_hardware) return DXGI_ERROR_UNSUPPORTED;
    ++layer().made[type];
  }
  // Device and context are made separately and either may be left out. The call counts as a device
  // made even with both null.
  if (device != nullptr) *device = SimD3DDevice::create().detach();
  if (context != nullptr) *context = SimD3DContext::create().detach();
  if (level != nullptr) *level = D3D_FEATURE_LEVEL_11_0;
  return S_OK;
}

HRESULT DCompositionCreateDevice(IDXGIDevice* dxgi, REFIID iid, void** out) {
  using namespace desktop;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (dynamic_cast<SimD3DDevice*>(dxgi) == nullptr) return E_INVALIDARG;
  // made keeps the device alive through QueryInterface, which adds the caller's reference. For an
  // interface it does not have, the device goes with made on return.
  auto made = SimCompositionDevice::create();
  return made->QueryInterface(iid, out);
}
