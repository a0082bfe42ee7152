// The task-pane control: its interface tables, activation and deactivation.
#include "addin/pane_control.h"

#include <utility>

#include <fmt/format.h>

#include <desktop/input.h>
#include <desktop/win32.h>

#include "addin/com_entry.h"
#include "addin/ids.h"
#include "base/addin_log.h"
#include "pane/pane_window.h"

namespace corvella::windows {
namespace {

// OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
// OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST
constexpr DWORD pane_misc_status = 0x20191;

PaneWindowFactory window_factory = nullptr;

std::expected<HWND, HRESULT> build_pane_window(HWND parent, const RECT& rect) {
  if (window_factory != nullptr) return window_factory(parent, rect);
  return create_pane_window(parent, rect);
}

// The system's message for the code and the code in hexadecimal, or the code alone.
std::string error_text(HRESULT code) {
  std::string message = system_message_text(code);
  if (message.empty()) return oleauto::hresult_hex(code);
  return fmt::format("{} ({})", message, oleauto::hresult_hex(code));
}

}  // namespace

void set_pane_window_factory(PaneWindowFactory factory) {
  window_factory = factory;
}

PaneControl::~PaneControl() = default;

STDMETHODIMP PaneControl::SetClientSite(IOleClientSite* pClientSite) {
  return com_entry("PaneControl::SetClientSite", [&]() -> HRESULT {
    client_site_ = oleauto::ComPtr<IOleClientSite>(pClientSite);
    return S_OK;
  });
}

STDMETHODIMP PaneControl::GetClientSite(IOleClientSite** ppClientSite) {
  if (ppClientSite == nullptr) return E_POINTER;
  *ppClientSite = nullptr;
  if (!client_site_) return E_POINTER;
  *ppClientSite = oleauto::ComPtr<IOleClientSite>(client_site_).detach();
  return S_OK;
}

STDMETHODIMP PaneControl::SetHostNames(LPCOLESTR, LPCOLESTR) {
  return S_OK;
}

STDMETHODIMP PaneControl::Close(DWORD) {
  return com_entry("PaneControl::Close", [&]() -> HRESULT {
    deactivate_pane();
    return S_OK;
  });
}

STDMETHODIMP PaneControl::SetMoniker(DWORD, IMoniker*) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
  if (ppmk != nullptr) *ppmk = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::InitFromData(IDataObject*, BOOL, DWORD) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::GetClipboardData(DWORD, IDataObject** ppDataObject) {
  if (ppDataObject != nullptr) *ppDataObject = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP PaneControl::DoVerb(LONG iVerb, LPMSG, IOleClientSite*, LONG, HWND hwndParent,
                                 LPCRECT lprcPosRect) {
  try {
    write_addin_log(fmt::format("pane DoVerb {}", iVerb));
    switch (iVerb) {
      case OLEIVERB_PRIMARY:
      case OLEIVERB_SHOW:
      case OLEIVERB_UIACTIVATE:
      case OLEIVERB_INPLACEACTIVATE:
        break;
      case OLEIVERB_HIDE:
        if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
        return S_OK;
      default:
        return OLEOBJ_S_INVALIDVERB;
    }
    if (window_ != nullptr && !IsWindow(window_)) {
      // The pane window went without us (its parent was destroyed, say): showing it cannot
      // succeed. Said once; the next activation builds a new one.
      write_addin_log("pane show failed: the pane window is gone");
      deactivate_pane();
      return E_FAIL;
    }
    if (window_ != nullptr) {
      ShowWindow(window_, SW_SHOW);
      return S_OK;
    }
    HRESULT hr = activate(hwndParent, lprcPosRect);
    if (FAILED(hr)) write_addin_log(fmt::format("{} failed: {}", "pane activate", error_text(hr)));
    return hr;
  } catch (...) {
    oleauto::ComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.put());
    write_addin_log(fmt::format("{} panicked", "pane activate"));
    SetErrorInfo(0, info.get());
    return E_UNEXPECTED;
  }
}

HRESULT PaneControl::activate(HWND parent, LPCRECT position) {
  if (!client_site_) return OLE_E_NOCONNECTION;
  oleauto::ComPtr<IOleInPlaceSite> site;
  HRESULT hr =
      client_site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(site.put()));
  if (FAILED(hr)) return hr;
  if (!site) return E_POINTER;
  if (hr = site->CanInPlaceActivate(); FAILED(hr)) return hr;
  if (hr = site->OnInPlaceActivate(); FAILED(hr)) return hr;
  if (parent == nullptr) {
    if (hr = site->GetWindow(&parent); FAILED(hr)) return hr;
  }
  oleauto::ComPtr<IOleInPlaceFrame> frame;
  oleauto::ComPtr<IOleInPlaceUIWindow> document;
  RECT context_position{};
  RECT clip{};
  OLEINPLACEFRAMEINFO frame_info{};
  frame_info.cb = 32;
  if (FAILED(site->GetWindowContext(frame.put(), document.put(), &context_position, &clip,
                                    &frame_info))) {
    frame = nullptr;
    document = nullptr;
  }
  const RECT rect = position != nullptr ? *position : context_position;
  std::expected<HWND, HRESULT> window = build_pane_window(parent, rect);
  if (!window) return window.error();  // the frame and document window go with their holders
  window_ = *window;
  in_place_site_ = std::move(site);
  write_addin_log(
      fmt::format("pane window created {}x{}", rect.right - rect.left, rect.bottom - rect.top));
  in_place_site_->OnUIActivate();
  auto* active = static_cast<IOleInPlaceActiveObject*>(this);
  if (frame) frame->SetActiveObject(active, u"Corvella");
  if (document) document->SetActiveObject(active, u"Corvella");
  return S_OK;
}

void PaneControl::deactivate_pane() {
  if (HWND window = std::exchange(window_, nullptr); window != nullptr) DestroyWindow(window);
  if (oleauto::ComPtr<IOleInPlaceSite> site = std::exchange(in_place_site_, nullptr)) {
    site->OnInPlaceDeactivate();
  }
}

STDMETHODIMP PaneControl::EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) {
  if (ppEnumOleVerb != nullptr) *ppEnumOleVerb = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::Update() {
  return S_OK;
}
STDMETHODIMP PaneControl::IsUpToDate() {
  return S_OK;
}
STDMETHODIMP PaneControl::GetUserClassID(CLSID* pClsid) {
  if (pClsid == nullptr) return E_POINTER;
  *pClsid = addin_ids::CLSID_CorvellaPane;
  return S_OK;
}
STDMETHODIMP PaneControl::GetUserType(DWORD, LPOLESTR*) {
  return OLE_S_USEREG;
}
STDMETHODIMP PaneControl::SetExtent(DWORD, SIZEL* psizel) {
  if (psizel != nullptr) extent_ = *psizel;
  return S_OK;
}
STDMETHODIMP PaneControl::GetExtent(DWORD, SIZEL* psizel) {
  if (psizel == nullptr) return E_POINTER;
  *psizel = extent_;
  return S_OK;
}
STDMETHODIMP PaneControl::Advise(IAdviseSink*, DWORD*) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::Unadvise(DWORD) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::EnumAdvise(IEnumSTATDATA** ppenumAdvise) {
  if (ppenumAdvise != nullptr) *ppenumAdvise = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::GetMiscStatus(DWORD, DWORD* pdwStatus) {
  if (pdwStatus == nullptr) return E_POINTER;
  *pdwStatus = pane_misc_status;
  return S_OK;
}
STDMETHODIMP PaneControl::SetColorScheme(LOGPALETTE*) {
  return E_NOTIMPL;
}

STDMETHODIMP PaneControl::GetWindow(HWND* phwnd) {
  if (phwnd == nullptr) return E_POINTER;
  *phwnd = window_;
  return S_OK;
}
STDMETHODIMP PaneControl::ContextSensitiveHelp(BOOL) {
  return S_OK;
}

STDMETHODIMP PaneControl::InPlaceDeactivate() {
  return com_entry("PaneControl::InPlaceDeactivate", [&]() -> HRESULT {
    deactivate_pane();
    return S_OK;
  });
}
STDMETHODIMP PaneControl::UIDeactivate() {
  return S_OK;
}
STDMETHODIMP PaneControl::SetObjectRects(LPCRECT lprcPosRect, LPCRECT) {
  if (window_ != nullptr && lprcPosRect != nullptr) {
    MoveWindow(window_, lprcPosRect->left, lprcPosRect->top, lprcPosRect->right - lprcPosRect->left,
               lprcPosRect->bottom - lprcPosRect->top, TRUE);
  }
  return S_OK;
}
STDMETHODIMP PaneControl::ReactivateAndUndo() {
  return E_NOTIMPL;
}

STDMETHODIMP PaneControl::TranslateAccelerator(LPMSG lpmsg) {
  return com_entry("PaneControl::TranslateAccelerator", [&]() -> HRESULT {
    if (lpmsg == nullptr || window_ == nullptr || lpmsg->hwnd != window_) return S_FALSE;
    if (lpmsg->message < WM_KEYDOWN || lpmsg->message > WM_SYSDEADCHAR) return S_FALSE;
    TranslateMessage(lpmsg);
    DispatchMessageW(lpmsg);
    return S_OK;
  });
}
STDMETHODIMP PaneControl::OnFrameWindowActivate(BOOL) {
  return S_OK;
}
STDMETHODIMP PaneControl::OnDocWindowActivate(BOOL) {
  return S_OK;
}
STDMETHODIMP PaneControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
  return S_OK;
}
STDMETHODIMP PaneControl::EnableModeless(BOOL) {
  return S_OK;
}

STDMETHODIMP PaneControl::GetControlInfo(CONTROLINFO* pCI) {
  if (pCI == nullptr) return E_POINTER;
  pCI->hAccel = nullptr;
  pCI->cAccel = 0;
  pCI->dwFlags = 0;
  return S_OK;
}
STDMETHODIMP PaneControl::OnMnemonic(MSG*) {
  return S_OK;
}
STDMETHODIMP PaneControl::OnAmbientPropertyChange(DISPID) {
  return S_OK;
}
STDMETHODIMP PaneControl::FreezeEvents(BOOL) {
  return S_OK;
}

STDMETHODIMP PaneControl::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}
STDMETHODIMP PaneControl::GetTypeInfo(UINT, LCID, ITypeInfo**) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}
STDMETHODIMP PaneControl::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                 UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace corvella::windows
