// The task-pane control's interface tables. The pane window it will host does not exist yet, so
// its OLE methods answer E_NOTIMPL; the host then shows an empty task pane.
#include "addin/pane_control.h"

namespace corvella::windows {

STDMETHODIMP PaneControl::SetClientSite(IOleClientSite*) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::GetClientSite(IOleClientSite** ppClientSite) {
  if (ppClientSite != nullptr) *ppClientSite = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::SetHostNames(LPCOLESTR, LPCOLESTR) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::Close(DWORD) {
  return E_NOTIMPL;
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
STDMETHODIMP PaneControl::DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) {
  if (ppEnumOleVerb != nullptr) *ppEnumOleVerb = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::Update() {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::IsUpToDate() {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::GetUserClassID(CLSID*) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::GetUserType(DWORD, LPOLESTR* pszUserType) {
  if (pszUserType != nullptr) *pszUserType = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::SetExtent(DWORD, SIZEL*) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::GetExtent(DWORD, SIZEL*) {
  return E_NOTIMPL;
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
STDMETHODIMP PaneControl::GetMiscStatus(DWORD, DWORD*) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::SetColorScheme(LOGPALETTE*) {
  return E_NOTIMPL;
}

STDMETHODIMP PaneControl::GetWindow(HWND* phwnd) {
  if (phwnd != nullptr) *phwnd = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::ContextSensitiveHelp(BOOL) {
  return E_NOTIMPL;
}

STDMETHODIMP PaneControl::InPlaceDeactivate() {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::UIDeactivate() {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::SetObjectRects(LPCRECT, LPCRECT) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::ReactivateAndUndo() {
  return E_NOTIMPL;
}

STDMETHODIMP PaneControl::TranslateAccelerator(LPMSG) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::OnFrameWindowActivate(BOOL) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::OnDocWindowActivate(BOOL) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::EnableModeless(BOOL) {
  return E_NOTIMPL;
}

STDMETHODIMP PaneControl::GetControlInfo(CONTROLINFO*) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::OnMnemonic(MSG*) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::OnAmbientPropertyChange(DISPID) {
  return E_NOTIMPL;
}
STDMETHODIMP PaneControl::FreezeEvents(BOOL) {
  return E_NOTIMPL;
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
