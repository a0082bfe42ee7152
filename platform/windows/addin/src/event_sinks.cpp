// The application and task-pane event sinks. What an event does (waking the pane and the data
// sheet, telling the chart toolbar) belongs to the event handlers; the sinks only route the
// host's calls there, inside the add-in's fault guard.
#include "addin/event_sinks.h"

#include "addin/com_entry.h"
#include "addin/dpi.h"
#include "addin/lifecycle.h"

namespace corvella::windows {
namespace {

// The event methods that lead to the handler; the other events are ignored. An event answers
// S_OK unless the add-in faulted while handling it (then E_UNEXPECTED, after the fault is logged).
HRESULT application_event(DISPID dispid) {
  // The label is shared by the direct event methods and differs from Invoke's, so a report under
  // it tells which route an event took, not which event it was.
  return com_entry("ApplicationEventsSink", [dispid]() -> HRESULT {
    on_application_event(dispid);
    // Reached only when the handler returned normally; a fault leaves the lambda earlier and
    // com_entry picks the answer.
    return S_OK;
  });
}

}  // namespace

// ---- ApplicationEventsSink ----

STDMETHODIMP ApplicationEventsSink::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;
  // Zero says that no type information is offered, which agrees with GetTypeInfo answering
  // E_NOTIMPL; the two have to change together.
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::GetTypeInfo(UINT, LCID, ITypeInfo**) {
  return E_NOTIMPL;
}
STDMETHODIMP ApplicationEventsSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  // No name is resolved, so a caller has to know the event numbers beforehand.
  return DISP_E_UNKNOWNNAME;
}

// The late-bound route passes every member number on unfiltered, so a number whose direct method
// answers S_OK without acting, such as 2002, still reaches on_application_event here. The
// arguments are not read, and neither the result nor the exception record is written.
STDMETHODIMP ApplicationEventsSink::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS*,
                                           VARIANT*, EXCEPINFO*, UINT*) {
  return com_entry("ApplicationEventsSink::Invoke", [dispIdMember]() -> HRESULT {
    // Switches the thread to per-monitor awareness for the handler and, if no outer scope has done
    // so, records the host's context for recorded_host_dpi_awareness. Being local to the lambda,
    // it restores the host's context before com_entry returns.
    DpiScope dpi;
    on_application_event(dispIdMember);
    return S_OK;
  });
}

// Each event's number is 2000 plus the method's position in this list, counted from one, and
// ignored events keep their place: PresentationClose is fourth, hence 2004, and PresentationOpen
// sixth, hence 2006. A wrong number would reach the handler as a different event.
STDMETHODIMP ApplicationEventsSink::WindowSelectionChange(IDispatch*) {
  return application_event(2001);
}
// The cancel flag stays as the host set it, so the right click is not held back.
STDMETHODIMP ApplicationEventsSink::WindowBeforeRightClick(IDispatch*, VARIANT_BOOL*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::WindowBeforeDoubleClick(IDispatch*, VARIANT_BOOL*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::PresentationClose(IDispatch*) {
  return application_event(2004);
}
STDMETHODIMP ApplicationEventsSink::PresentationSave(IDispatch*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::PresentationOpen(IDispatch*) {
  return application_event(2006);
}
STDMETHODIMP ApplicationEventsSink::NewPresentation(IDispatch*) {
  return application_event(2007);
}
STDMETHODIMP ApplicationEventsSink::PresentationNewSlide(IDispatch*) {
  return application_event(2008);
}
STDMETHODIMP ApplicationEventsSink::WindowActivate(IDispatch*, IDispatch*) {
  return application_event(2009);
}
STDMETHODIMP ApplicationEventsSink::WindowDeactivate(IDispatch*, IDispatch*) {
  return application_event(2010);
}
STDMETHODIMP ApplicationEventsSink::SlideShowBegin(IDispatch*) {
  return application_event(2011);
}
STDMETHODIMP ApplicationEventsSink::SlideShowNextBuild(IDispatch*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::SlideShowNextSlide(IDispatch*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::SlideShowEnd(IDispatch*) {
  return application_event(2014);
}
STDMETHODIMP ApplicationEventsSink::PresentationPrint(IDispatch*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::SlideSelectionChanged(IDispatch*) {
  return application_event(2016);
}
STDMETHODIMP ApplicationEventsSink::ColorSchemeChanged(IDispatch*) {
  return application_event(2017);
}
STDMETHODIMP ApplicationEventsSink::PresentationBeforeSave(IDispatch*, VARIANT_BOOL*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::SlideShowNextClick(IDispatch*, IDispatch*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::AfterNewPresentation(IDispatch*) {
  return application_event(2020);
}
STDMETHODIMP ApplicationEventsSink::AfterPresentationOpen(IDispatch*) {
  return application_event(2021);
}
STDMETHODIMP ApplicationEventsSink::PresentationSync(IDispatch*, LONG) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::SlideShowOnNext(IDispatch*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::SlideShowOnPrevious(IDispatch*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::PresentationBeforeClose(IDispatch*, VARIANT_BOOL*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::ProtectedViewWindowOpen(IDispatch*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::ProtectedViewWindowBeforeEdit(IDispatch*, VARIANT_BOOL*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::ProtectedViewWindowBeforeClose(IDispatch*, LONG,
                                                                   VARIANT_BOOL*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::ProtectedViewWindowActivate(IDispatch*) {
  return S_OK;
}
STDMETHODIMP ApplicationEventsSink::ProtectedViewWindowDeactivate(IDispatch*) {
  return S_OK;
}
// The final close arrives as 2031, apart from the 2004 of PresentationClose, so the handler can
// tell the two stages.
STDMETHODIMP ApplicationEventsSink::PresentationCloseFinal(IDispatch*) {
  return application_event(2031);
}
STDMETHODIMP ApplicationEventsSink::AfterDragDropOnSlide(IDispatch*, FLOAT, FLOAT) {
  return application_event(2032);
}
STDMETHODIMP ApplicationEventsSink::AfterShapeSizeChange(IDispatch*) {
  return application_event(2033);
}

// ---- TaskPaneEventsSink ----

STDMETHODIMP TaskPaneEventsSink::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}
STDMETHODIMP TaskPaneEventsSink::GetTypeInfo(UINT, LCID, ITypeInfo**) {
  return E_NOTIMPL;
}
STDMETHODIMP TaskPaneEventsSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP TaskPaneEventsSink::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS*,
                                        VARIANT*, EXCEPINFO*, UINT*) {
  // Only the event number goes on; the arguments are dropped, and a number the handler ignores
  // still answers S_OK.
  return com_entry("TaskPaneEventsSink::Invoke", [dispIdMember]() -> HRESULT {
    on_task_pane_event(dispIdMember);
    return S_OK;
  });
}

}  // namespace corvella::windows
