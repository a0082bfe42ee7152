// The add-in object `Addin`: the object the host creates from the add-in's CLSID and connects.
//
// Its identity is an IInspectable, followed by IDTExtensibility2 (which also answers IDispatch),
// IRibbonExtensibility and ICustomTaskPaneConsumer, all dual interfaces sharing one IDispatch
// implementation; it is not agile. Its state (`AddinState`) is behind one borrow guard: the host
// calls the add-in on its UI thread only, but re-entrantly, so the state is borrowed only for the
// moment of use and never across a call into the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <oleauto/oleauto.h>

#include "addin/lifecycle.h"
#include "base/borrow.h"
#include "bridge/dispatch.h"

namespace corvella::windows {

struct AddinState {
  std::optional<EventsConnection> pane_events;  // the task pane's event connection
  oleauto::ComPtr<IDispatch> application;       // the presentation application
  oleauto::ComPtr<IDispatch> ribbon;            // the IRibbonUI object
  oleauto::ComPtr<IDispatch> ctp_factory;       // the ICTPFactory object
  oleauto::ComPtr<IDispatch> task_pane;         // the CustomTaskPane object
};

class Arguments;

// The automation members of the add-in object and their DISPIDs, matched exactly.
std::optional<DISPID> addin_member_id(std::string_view name);

class Addin final : public oleauto::ComObject<Addin, IInspectable, IDTExtensibility2,
                                              IRibbonExtensibility, ICustomTaskPaneConsumer> {
 public:
  static constexpr bool weak_references = true;

  // IDispatch, the same on all three dual interfaces.
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

  // IDTExtensibility2
  STDMETHODIMP OnConnection(IDispatch* Application, ext_ConnectMode ConnectMode,
                            IDispatch* AddInInst, SAFEARRAY** custom) override;
  STDMETHODIMP OnDisconnection(ext_DisconnectMode RemoveMode, SAFEARRAY** custom) override;
  STDMETHODIMP OnAddInsUpdate(SAFEARRAY** custom) override;
  STDMETHODIMP OnStartupComplete(SAFEARRAY** custom) override;
  STDMETHODIMP OnBeginShutdown(SAFEARRAY** custom) override;

  // IRibbonExtensibility
  STDMETHODIMP GetCustomUI(BSTR RibbonID, BSTR* RibbonXml) override;

  // ICustomTaskPaneConsumer
  STDMETHODIMP CTPFactoryAvailable(ICTPFactory* CTPFactoryInst) override;

  BorrowCell<AddinState>& state() { return state_; }

 private:
  friend class oleauto::ComObject<Addin, IInspectable, IDTExtensibility2, IRibbonExtensibility,
                                  ICustomTaskPaneConsumer>;
  Addin() = default;

  void connect(IDispatch* application, ext_ConnectMode mode, IDispatch* addin_instance);
  void disconnect(ext_DisconnectMode mode);
  void publish_automation_object(IDispatch* addin_instance);
  void keep_ctp_factory(IDispatch* factory);

  // The dispatch frame's members (callbacks.cpp).
  DispatchResult<void> invoke_member(DISPID id, const Arguments& args, VARIANT* result);
  DispatchResult<void> run_tool(std::string_view command, bool show_notice_after);
  DispatchResult<void> on_chart(const Arguments& args);
  DispatchResult<void> on_command(const Arguments& args);

 public:
  // Shows or hides the task pane, creating it through the factory the first time.
  HRESULT create_task_pane();

 private:
  BorrowCell<AddinState> state_;
};

}  // namespace corvella::windows
