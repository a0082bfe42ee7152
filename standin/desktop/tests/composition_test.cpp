/*
 * Drives the simulated Direct3D and DirectComposition devices the way an overlay does, then checks
 * the composed screen. A Layer makes the devices, a target ties a tree of visuals to a window,
 * draw uploads pixels into a surface, and Commit makes the changes show. CompositionSim injects
 * failures and reports uploads, devices and targets. The remaining tests check that input passes
 * through a transparent child and that a target ends with its window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "desk_fixture.h"
#include "desktop/composition.h"

namespace desktop::testing {
namespace {

using oleauto::ComPtr;

// Makes the Direct3D device, then the composition device on top of it through IDXGIDevice. The
// first failure stays in `made` and the later pointers stay null, so a test checks it before
// relying on the device.
struct Layer {
  ComPtr<ID3D11Device> d3d;
  ComPtr<ID3D11DeviceContext> context;
  ComPtr<IDCompositionDevice> device;
  HRESULT made = E_FAIL;
  explicit Layer(D3D_DRIVER_TYPE type = D3D_DRIVER_TYPE_HARDWARE) {
    made = D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                             D3D11_SDK_VERSION, d3d.put(), nullptr, context.put());
    if (FAILED(made)) return;
    ComPtr<IDXGIDevice> dxgi;
    made = d3d.query(dxgi);
    if (SUCCEEDED(made))
      made = DCompositionCreateDevice(dxgi.get(), IID_IDCompositionDevice, device.put_void());
  }
};

// Uploads `pixels` (width × height) into the rectangle of the surface.
HRESULT draw(Layer& layer, IDCompositionSurface* surface, RECT rect,
             const std::vector<std::uint32_t>& pixels, int width) {
  ComPtr<ID3D11Texture2D> texture;
  POINT offset{};
  HRESULT hr = surface->BeginDraw(&rect, ID3D11Texture2D::iid, texture.put_void(), &offset);
  if (FAILED(hr)) return hr;
  // BeginDraw says where in the texture the rectangle begins, so the box is placed by that offset
  // and only its size comes from the rectangle. The depth range 0 to 1 is the single slice of a 2D
  // texture.
  const D3D11_BOX box{static_cast<UINT>(offset.x),
                      static_cast<UINT>(offset.y),
                      0,
                      static_cast<UINT>(offset.x + rect.right - rect.left),
                      static_cast<UINT>(offset.y + rect.bottom - rect.top),
                      1};
  // `pixels` describes the whole surface, so the source starts at the rectangle's first pixel: {2,
  // 3, 5, 4} with width 8 starts at 3 × 8 + 2 = 26. The row pitch is that of the full width, 32
  // bytes.
  layer.context->UpdateSubresource(texture.get(), 0, &box,
                                   pixels.data() + rect.top * width + rect.left,
                                   static_cast<UINT>(width * 4), 0);
  return surface->EndDraw();
}

class CompositionTest : public DeskTest {
 protected:
  // The simulator's settings and records are shared by all tests, so they are cleared on both
  // sides: injected failures or a missing hardware device must not reach the next test.
  CompositionTest() { CompositionSim::reset(); }
  ~CompositionTest() override { CompositionSim::reset(); }
};

TEST_F(CompositionTest, a_committed_visual_is_drawn_over_its_window_and_its_children_only) {
  HWND frame = top({0, 0, 100, 80});
  HWND over = child(frame, {10, 10, 60, 50});  // the target's window (a later child lies below)
  child(frame, {0, 0, 100, 80});
  Layer layer;
  ASSERT_EQ(layer.made, S_OK);
  ComPtr<IDCompositionTarget> target;
  ASSERT_EQ(layer.device->CreateTargetForHwnd(over, TRUE, target.put()), S_OK);
  ComPtr<IDCompositionVisual> root, visual;
  layer.device->CreateVisual(root.put());
  layer.device->CreateVisual(visual.put());
  target->SetRoot(root.get());
  ASSERT_EQ(root->AddVisual(visual.get(), TRUE, nullptr), S_OK);
  ComPtr<IDCompositionSurface> surface;
  ASSERT_EQ(layer.device->CreateSurface(20, 10, DXGI_FORMAT_B8G8R8A8_UNORM,
                                        DXGI_ALPHA_MODE_PREMULTIPLIED, surface.put()),
            S_OK);
  visual->SetContent(surface.get());
  // Offsets count from the target window's corner at (10, 10), so the visual covers x 55 to 75 and
  // y 15 to 25 on the screen. The window ends at x = 60: (56, 16) lies in both, (60, 16) is cut
  // off.
  visual->SetOffsetX(45);  // partly past the window's right edge
  visual->SetOffsetY(5);
  // Premultiplied colour: alpha 0x80 with red 0x80 is full red at about half opacity.
  std::vector<std::uint32_t> pixels(20 * 10, 0x80800000);
  ASSERT_EQ(draw(layer, surface.get(), {0, 0, 20, 10}, pixels, 20), S_OK);

  // Nothing shows before the commit.
  const std::uint32_t plain = desk.compose({0, 0, 100, 80}).at(56, 16);
  ASSERT_EQ(layer.device->Commit(), S_OK);
  Image screen = desk.compose({0, 0, 100, 80});
  EXPECT_EQ(screen.at(56, 16), blend_over(0x80800000, plain));
  EXPECT_EQ(screen.at(60, 16), plain);  // outside the target's window

  // Removing the visual shows nothing again after the next commit.
  root->RemoveAllVisuals();
  EXPECT_EQ(desk.compose({0, 0, 100, 80}).at(56, 16), blend_over(0x80800000, plain));
  layer.device->Commit();
  EXPECT_EQ(desk.compose({0, 0, 100, 80}).at(56, 16), plain);
}

TEST_F(CompositionTest, only_the_rectangle_drawn_changes_and_uploads_are_counted) {
  HWND w = top({0, 0, 40, 40});
  Layer layer;
  ComPtr<IDCompositionTarget> target;
  layer.device->CreateTargetForHwnd(w, TRUE, target.put());
  ComPtr<IDCompositionVisual> root;
  layer.device->CreateVisual(root.put());
  target->SetRoot(root.get());
  ComPtr<IDCompositionSurface> surface;
  layer.device->CreateSurface(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_ALPHA_MODE_PREMULTIPLIED,
                              surface.put());
  root->SetContent(surface.get());
  std::vector<std::uint32_t> red(64, 0xFFFF0000), green(64, 0xFF00FF00);
  draw(layer, surface.get(), {0, 0, 8, 8}, red, 8);
  // Covers x 2 to 4 in row 3 alone, three pixels. The checks below look at both ends of that run
  // and at the neighbours to its right and below.
  draw(layer, surface.get(), {2, 3, 5, 4}, green, 8);
  layer.device->Commit();
  Image shown = CompositionSim::committed_picture(w, 8, 8);
  EXPECT_EQ(shown.at(2, 3), 0xFF00FF00u);
  EXPECT_EQ(shown.at(4, 3), 0xFF00FF00u);
  EXPECT_EQ(shown.at(5, 3), 0xFFFF0000u);
  EXPECT_EQ(shown.at(2, 4), 0xFFFF0000u);
  const auto uploads = CompositionSim::take_uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].width * uploads[1].height, 3u);

  // A failed EndDraw drops what was drawn; a failed commit keeps the last picture.
  CompositionSim::fail_end_draws(1, E_FAIL);
  EXPECT_EQ(draw(layer, surface.get(), {0, 0, 8, 8}, green, 8), E_FAIL);
  CompositionSim::fail_commits(1, E_OUTOFMEMORY);
  EXPECT_EQ(layer.device->Commit(), E_OUTOFMEMORY);
  // Only one failure was injected, so this commit succeeds. The picture is still red because the
  // green upload was dropped with its failed EndDraw.
  layer.device->Commit();
  EXPECT_EQ(CompositionSim::committed_picture(w, 8, 8).at(0, 0), 0xFFFF0000u);
}

TEST_F(CompositionTest, without_hardware_only_the_warp_device_is_made) {
  CompositionSim::set_no_hardware(true);
  // Compared as a difference, so devices made earlier do not matter.
  const auto warp_before = CompositionSim::devices_made(D3D_DRIVER_TYPE_WARP);
  EXPECT_EQ(Layer(D3D_DRIVER_TYPE_HARDWARE).made, DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(Layer(D3D_DRIVER_TYPE_WARP).made, S_OK);
  EXPECT_EQ(CompositionSim::devices_made(D3D_DRIVER_TYPE_WARP), warp_before + 1);
}

// HTTRANSPARENT tells the hit test to pass over this window and go on to the one beneath it on the
// same thread.
LRESULT CALLBACK see_through_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// An overlay child over its siblings takes no input where it answers HTTRANSPARENT.
TEST_F(CompositionTest, a_see_through_child_leaves_the_point_to_the_sibling_below) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = see_through_proc;
  wc.lpszClassName = u"SeeThrough";
  RegisterClassExW(&wc);
  HWND frame = top({0, 0, 100, 100});
  // Created first, so it lies above `below` and would take the point if it did not answer
  // HTTRANSPARENT.
  HWND over = child(frame, {0, 0, 100, 100}, WS_VISIBLE, u"SeeThrough");
  HWND below = child(frame, {0, 0, 100, 100});
  EXPECT_NE(over, below);
  // Both routes are checked: looking up the window at a point, and delivering a click there.
  EXPECT_EQ(WindowFromPoint({50, 50}), below);
  EXPECT_EQ(desk.click({50, 50}), below);
}

TEST_F(CompositionTest, a_destroyed_window_takes_its_target_along) {
  HWND w = top({0, 0, 10, 10});
  Layer layer;
  ComPtr<IDCompositionTarget> target;
  ASSERT_EQ(layer.device->CreateTargetForHwnd(w, TRUE, target.put()), S_OK);
  ComPtr<IDCompositionTarget> second;
  // The window already has a topmost target, so a second one is refused and the count stays at 1.
  EXPECT_EQ(layer.device->CreateTargetForHwnd(w, TRUE, second.put()), E_INVALIDARG);
  EXPECT_EQ(CompositionSim::targets_on(w), 1u);
  // `target` still holds its reference here; the count drops because the window is gone, not
  // because the pointer was released.
  DestroyWindow(w);
  EXPECT_EQ(CompositionSim::targets_on(w), 0u);
}

}  // namespace
}  // namespace desktop::testing
