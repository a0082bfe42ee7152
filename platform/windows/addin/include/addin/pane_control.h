// The task-pane control `PaneControl`: the OLE control that the host's custom task pane holds,
// created through the ProgID "Corvella.Pane". Its identity is an IInspectable, then IOleObject,
// IOleInPlaceObject (also answering IOleWindow), IOleInPlaceActiveObject, IOleControl and
// IDispatch; it is not agile. Activation (`DoVerb`) builds the pane window as a child of the
// container's window; `Close` and `InPlaceDeactivate` destroy it. Its IDispatch offers no members.
// Only the host's UI thread calls it.
#pragma once

#include <expected>

#include <oleauto/oleauto.h>

namespace corvella::windows {

// What activation calls to build the pane window: `create_pane_window` unless a test puts its
// own in (null puts `create_pane_window` back).
using PaneWindowFactory = std::expected<HWND, HRESULT> (*)(HWND parent, const RECT& rect);
void set_pane_window_factory(PaneWindowFactory factory);

class PaneControl final
    : public oleauto::ComObject<PaneControl, IInspectable, IOleObject, IOleInPlaceObject,
                                IOleInPlaceActiveObject, IOleControl, IDispatch> {
 public:
  static constexpr bool weak_references = true;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* pClientSite) override;
  STDMETHODIMP GetClientSite(IOleClientSite** ppClientSite) override;
  STDMETHODIMP SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) override;
  STDMETHODIMP Close(DWORD dwSaveOption) override;
  STDMETHODIMP SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) override;
  STDMETHODIMP GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) override;
  STDMETHODIMP InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) override;
  STDMETHODIMP GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) override;
  STDMETHODIMP DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex,
                      HWND hwndParent, LPCRECT lprcPosRect) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) override;
  STDMETHODIMP Update() override;
  STDMETHODIMP IsUpToDate() override;
  STDMETHODIMP GetUserClassID(CLSID* pClsid) override;
  STDMETHODIMP GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) override;
  STDMETHODIMP SetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
  STDMETHODIMP GetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
  STDMETHODIMP Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
  STDMETHODIMP Unadvise(DWORD dwConnection) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** ppenumAdvise) override;
  STDMETHODIMP GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE* pLogpal) override;

  // IOleWindow (shared by IOleInPlaceObject and IOleInPlaceActiveObject)
  STDMETHODIMP GetWindow(HWND* phwnd) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;

  // IOleInPlaceObject
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) override;
  STDMETHODIMP ReactivateAndUndo() override;

  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG lpmsg) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL fActivate) override;
  STDMETHODIMP OnDocWindowActivate(BOOL fActivate) override;
  STDMETHODIMP ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow,
                            BOOL fFrameWindow) override;
  STDMETHODIMP EnableModeless(BOOL fEnable) override;

  // IOleControl
  STDMETHODIMP GetControlInfo(CONTROLINFO* pCI) override;
  STDMETHODIMP OnMnemonic(MSG* pMsg) override;
  STDMETHODIMP OnAmbientPropertyChange(DISPID dispID) override;
  STDMETHODIMP FreezeEvents(BOOL bFreeze) override;

  // IDispatch: no properties, methods or ambient-property handling.
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

 private:
  friend class oleauto::ComObject<PaneControl, IInspectable, IOleObject, IOleInPlaceObject,
                                  IOleInPlaceActiveObject, IOleControl, IDispatch>;
  PaneControl() = default;
  ~PaneControl();
  HRESULT activate(HWND parent, LPCRECT position);
  void deactivate_pane();

  oleauto::ComPtr<IOleClientSite> client_site_;
  oleauto::ComPtr<IOleInPlaceSite> in_place_site_;
  HWND window_ = nullptr;
  SIZEL extent_{0, 0};
};

}  // namespace corvella::windows
