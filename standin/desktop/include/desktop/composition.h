// A composition layer: a Direct3D device whose immediate context uploads pixels into surfaces
// (UpdateSubresource), and a composition device with targets on windows, visuals with offsets
// and content, and B8G8R8A8 premultiplied surfaces drawn between BeginDraw and EndDraw. What a
// device has committed is drawn by the desktop's `compose()` over the target's window (and its
// children, for a topmost target), clipped to the window.
//
//   ComPtr<ID3D11Device> d3d;  ComPtr<ID3D11DeviceContext> context;
//   D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
//                     nullptr, 0, D3D11_SDK_VERSION, d3d.put(), nullptr, context.put());
//   d3d->QueryInterface(IID_PPV_ARGS(dxgi.put()));
//   DCompositionCreateDevice(dxgi.get(), IID_IDCompositionDevice, comp.put_void());
//   comp->CreateTargetForHwnd(hwnd, TRUE, target.put());
//   comp->CreateVisual(root.put());  target->SetRoot(root.get());  comp->Commit();
//
// Only the members the add-in calls are declared; their order and arguments are the platform's.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/image.h"
#include "desktop/win32.h"
#include "oleauto/com_ptr.h"
#include "oleauto/interfaces.h"

// ---- Direct3D ----

enum D3D_DRIVER_TYPE : int {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5,
};
enum D3D_FEATURE_LEVEL : int {
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
};
inline constexpr UINT D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
inline constexpr UINT D3D11_SDK_VERSION = 7;
// No hardware device on this machine.
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004);

struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

struct IDXGIAdapter;

struct ID3D11Resource : IUnknown {
  static constexpr IID iid = oleauto::guid("DC8E63F3-D12B-4952-B47B-5E45026A862D");
  using base_interface = IUnknown;
};
struct ID3D11Texture2D : ID3D11Resource {
  static constexpr IID iid = oleauto::guid("6F15AAF2-D208-4E89-9AB4-489535D34F9C");
  using base_interface = ID3D11Resource;
};
struct ID3D11Device : IUnknown {
  static constexpr IID iid = oleauto::guid("DB6F6DDB-AC77-4E88-8253-819DF9BBF140");
  using base_interface = IUnknown;
};
struct ID3D11DeviceContext : IUnknown {
  static constexpr IID iid = oleauto::guid("C0BFA96C-E089-44FB-8EAF-26F8796190DA");
  using base_interface = IUnknown;
  STDMETHOD_(void, UpdateSubresource)
  (ID3D11Resource* pDstResource, UINT DstSubresource, const D3D11_BOX* pDstBox,
   const void* pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) = 0;
};
struct IDXGIDevice : IUnknown {
  static constexpr IID iid = oleauto::guid("54EC77FA-1377-44E6-8C32-88FD5F44C84C");
  using base_interface = IUnknown;
};

HRESULT D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software,
                          UINT Flags, const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                          UINT SDKVersion, ID3D11Device** ppDevice,
                          D3D_FEATURE_LEVEL* pFeatureLevel,
                          ID3D11DeviceContext** ppImmediateContext);

// ---- DirectComposition ----

enum DXGI_FORMAT : int {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
};
enum DXGI_ALPHA_MODE : int {
  DXGI_ALPHA_MODE_UNSPECIFIED = 0,
  DXGI_ALPHA_MODE_PREMULTIPLIED = 1,
  DXGI_ALPHA_MODE_STRAIGHT = 2,
  DXGI_ALPHA_MODE_IGNORE = 3,
};

struct IDCompositionVisual;
struct IDCompositionSurface;

struct IDCompositionTarget : IUnknown {
  static constexpr IID iid = oleauto::guid("EACDD04C-117E-4E17-88F4-D1B12B0E3D89");
  using base_interface = IUnknown;
  STDMETHOD(SetRoot)(IDCompositionVisual* visual) = 0;
};

struct IDCompositionVisual : IUnknown {
  static constexpr IID iid = oleauto::guid("4D93059D-097B-4651-9A60-F0F25116E2F3");
  using base_interface = IUnknown;
  STDMETHOD(SetOffsetX)(float offsetX) = 0;
  STDMETHOD(SetOffsetY)(float offsetY) = 0;
  STDMETHOD(SetContent)(IUnknown* content) = 0;
  STDMETHOD(AddVisual)
  (IDCompositionVisual* visual, BOOL insertAbove, IDCompositionVisual* referenceVisual) = 0;
  STDMETHOD(RemoveVisual)(IDCompositionVisual* visual) = 0;
  STDMETHOD(RemoveAllVisuals)() = 0;
};

struct IDCompositionSurface : IUnknown {
  static constexpr IID iid = oleauto::guid("BB8A4953-2C99-4F5A-96F5-4819027FA3AC");
  using base_interface = IUnknown;
  // The update object is the surface's texture (ID3D11Texture2D); the offset is where the
  // rectangle's top-left corner lies in it.
  STDMETHOD(BeginDraw)
  (const RECT* updateRect, REFIID iid, void** updateObject, POINT* updateOffset) = 0;
  STDMETHOD(EndDraw)() = 0;
};

struct IDCompositionDevice : IUnknown {
  static constexpr IID iid = oleauto::guid("C37EA93A-E7AA-450D-B16F-9746CB0407F3");
  using base_interface = IUnknown;
  STDMETHOD(Commit)() = 0;
  STDMETHOD(CreateTargetForHwnd)(HWND hwnd, BOOL topmost, IDCompositionTarget** target) = 0;
  STDMETHOD(CreateVisual)(IDCompositionVisual** visual) = 0;
  STDMETHOD(CreateSurface)
  (UINT width, UINT height, DXGI_FORMAT pixelFormat, DXGI_ALPHA_MODE alphaMode,
   IDCompositionSurface** surface) = 0;
};
inline constexpr IID IID_IDCompositionDevice = IDCompositionDevice::iid;

// `dxgiDevice` must be a device of D3D11CreateDevice.
HRESULT DCompositionCreateDevice(IDXGIDevice* dxgiDevice, REFIID iid, void** dcompositionDevice);

namespace desktop {

// What tests ask of the composition layer and read back from it (process-wide).
struct CompositionSim {
  // One UpdateSubresource into a surface: the box's size in pixels.
  struct Upload {
    UINT width = 0;
    UINT height = 0;
  };
  // While set, D3D11CreateDevice fails for D3D_DRIVER_TYPE_HARDWARE (DXGI_ERROR_UNSUPPORTED);
  // the WARP device is still made.
  static void set_no_hardware(bool none);
  // The next `count` Commit calls fail with `error` (nothing is committed by them).
  static void fail_commits(std::uint32_t count, HRESULT error);
  // The next `count` EndDraw calls fail with `error` (what was drawn is dropped).
  static void fail_end_draws(std::uint32_t count, HRESULT error);
  // The uploads since the last take, oldest first.
  static std::vector<Upload> take_uploads();
  // Devices of each driver type made so far (hardware, WARP).
  static std::uint32_t devices_made(D3D_DRIVER_TYPE type);
  // Targets alive on the window (0 or 1).
  static std::uint32_t targets_on(HWND hwnd);
  // What the window's target has committed, drawn alone over transparent black in the window's
  // client coordinates (width × height); empty without a target.
  static Image committed_picture(HWND hwnd, int width, int height);
  // Back to the defaults (no failures, no uploads kept).
  static void reset();
};

namespace detail {
// Draws what `hwnd`'s target has committed (its visuals at their offsets, relative to the
// window's client origin `origin`) into `out`, which shows `area` of the screen, inside `clip`.
void draw_committed(HWND hwnd, POINT origin, const RECT& clip, const RECT& area, Image& out);
// Called when a window is destroyed: its target shows nothing from then on.
void forget_composition_target(HWND hwnd);
}  // namespace detail

}  // namespace desktop
