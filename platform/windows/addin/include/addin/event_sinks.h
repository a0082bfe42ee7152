// The two event sinks the add-in advises on the host's connection points: the application's
// events (`EApplication`, a dual interface of 33 event methods) and the task pane's events
// (`_CustomTaskPaneEvents`, a dispinterface). Both are agile and have no fields of their own;
// they live as long as the connection points that hold them. Event methods and Invoke never
// answer a failure.
#pragma once

#include <oleauto/oleauto.h>

namespace corvella::windows {

class ApplicationEventsSink final
    : public oleauto::ComObject<ApplicationEventsSink, IInspectable, EApplication> {
 public:
  static constexpr bool agile = true;
  static constexpr bool weak_references = true;

  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

  STDMETHODIMP WindowSelectionChange(IDispatch* Sel) override;
  STDMETHODIMP WindowBeforeRightClick(IDispatch* Sel, VARIANT_BOOL* Cancel) override;
  STDMETHODIMP WindowBeforeDoubleClick(IDispatch* Sel, VARIANT_BOOL* Cancel) override;
  STDMETHODIMP PresentationClose(IDispatch* Pres) override;
  STDMETHODIMP PresentationSave(IDispatch* Pres) override;
  STDMETHODIMP PresentationOpen(IDispatch* Pres) override;
  STDMETHODIMP NewPresentation(IDispatch* Pres) override;
  STDMETHODIMP PresentationNewSlide(IDispatch* Sld) override;
  STDMETHODIMP WindowActivate(IDispatch* Pres, IDispatch* Wn) override;
  STDMETHODIMP WindowDeactivate(IDispatch* Pres, IDispatch* Wn) override;
  STDMETHODIMP SlideShowBegin(IDispatch* Wn) override;
  STDMETHODIMP SlideShowNextBuild(IDispatch* Wn) override;
  STDMETHODIMP SlideShowNextSlide(IDispatch* Wn) override;
  STDMETHODIMP SlideShowEnd(IDispatch* Pres) override;
  STDMETHODIMP PresentationPrint(IDispatch* Pres) override;
  STDMETHODIMP SlideSelectionChanged(IDispatch* SldRange) override;
  STDMETHODIMP ColorSchemeChanged(IDispatch* SldRange) override;
  STDMETHODIMP PresentationBeforeSave(IDispatch* Pres, VARIANT_BOOL* Cancel) override;
  STDMETHODIMP SlideShowNextClick(IDispatch* Wn, IDispatch* nEffect) override;
  STDMETHODIMP AfterNewPresentation(IDispatch* Pres) override;
  STDMETHODIMP AfterPresentationOpen(IDispatch* Pres) override;
  STDMETHODIMP PresentationSync(IDispatch* Pres, LONG SyncEventType) override;
  STDMETHODIMP SlideShowOnNext(IDispatch* Wn) override;
  STDMETHODIMP SlideShowOnPrevious(IDispatch* Wn) override;
  STDMETHODIMP PresentationBeforeClose(IDispatch* Pres, VARIANT_BOOL* Cancel) override;
  STDMETHODIMP ProtectedViewWindowOpen(IDispatch* ProtViewWindow) override;
  STDMETHODIMP ProtectedViewWindowBeforeEdit(IDispatch* ProtViewWindow,
                                             VARIANT_BOOL* Cancel) override;
  STDMETHODIMP ProtectedViewWindowBeforeClose(IDispatch* ProtViewWindow,
                                              LONG ProtectedViewCloseReason,
                                              VARIANT_BOOL* Cancel) override;
  STDMETHODIMP ProtectedViewWindowActivate(IDispatch* ProtViewWindow) override;
  STDMETHODIMP ProtectedViewWindowDeactivate(IDispatch* ProtViewWindow) override;
  STDMETHODIMP PresentationCloseFinal(IDispatch* Pres) override;
  STDMETHODIMP AfterDragDropOnSlide(IDispatch* Sld, FLOAT X, FLOAT Y) override;
  STDMETHODIMP AfterShapeSizeChange(IDispatch* shp) override;

 private:
  friend class oleauto::ComObject<ApplicationEventsSink, IInspectable, EApplication>;
  ApplicationEventsSink() = default;
};

class TaskPaneEventsSink final
    : public oleauto::ComObject<TaskPaneEventsSink, IInspectable, _CustomTaskPaneEvents> {
 public:
  static constexpr bool agile = true;
  static constexpr bool weak_references = true;

  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

 private:
  friend class oleauto::ComObject<TaskPaneEventsSink, IInspectable, _CustomTaskPaneEvents>;
  TaskPaneEventsSink() = default;
};

}  // namespace corvella::windows
