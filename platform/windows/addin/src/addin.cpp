// The add-in object: its dispatch surface, and connection to and disconnection from the host.
//
// `OnConnection` and `OnDisconnection` run their steps in a fixed order and always answer S_OK:
// a failing step is logged and the rest still run, since the host offers no way to report a
// failed connection to the user.
#include "addin/addin.h"

#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include <pthread.h>

#include <fmt/format.h>

#include "addin/com_entry.h"
#include "addin/dpi.h"
#include "addin/event_sinks.h"
#include "addin/program_paths.h"
#include "addin/ribbon.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/tool_state.h"
#include "agent/harness/claude_code/claude_code_session.h"
#include "agent/harness/codex/codex_session.h"
#include "agent/harness/copilot/copilot_session.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "agent/harness/loop.h"
#include "agent/jobs/job.h"
#include "base/addin_log.h"
#include "base/fault.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "bridge/shapes.h"
#include "deck_host/program_input.h"
#include "fs/client.h"
#include "pane/chat_commands.h"
#include "pane/pane_window.h"
#include "slide_tools/dispatcher.h"

namespace corvella::windows {
namespace {

// How long the add-in's end waits for the chats' agent sessions to end.
constexpr std::chrono::seconds harness_loops_end_limit{5};

struct Member {
  std::u16string_view name;
  DISPID id;
};

constexpr std::array<Member, 18> member_table = {{
    {u"CTPFactoryAvailable", 1},
    {u"OnRibbonLoad", 100},
    {u"OnAction", 101},
    {u"Run", 102},
    {u"Tool", 103},
    {u"Chat", 104},
    {u"StopChat", 105},
    {u"ChatLog", 106},
    {u"Attach", 107},
    {u"OpenChat", 108},
    {u"ChatHistory", 109},
    {u"LoadImage", 110},
    {u"OnChart", 111},
    {u"GetEnabled", 112},
    {u"GetSupertip", 113},
    {u"OnCommand", 114},
    {u"ToolbarState", 115},
    {u"AgentModels", 116},
}};

bool is_valid_utf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::optional<DISPID> member_id_utf16(std::u16string_view name) {
  for (const Member& member : member_table) {
    if (member.name == name) return member.id;
  }
  return std::nullopt;
}

// The error of a failed COM call made directly (not through the call layer).
std::string failure_text(HRESULT code) {
  return DispatchError::from_failure(code).log_form();
}

void start_warm_up_thread() {
  try {
    // A failure on this thread (a panic caught by the guard) ends only this thread.
    std::thread warm_up([] {
      // The platform names threads up to 15 characters; the name is "corvella-warm-up".
      ::pthread_setname_np(::pthread_self(), "corvella-warm-u");
      guard_entry_void("corvella-warm-up", [] { warm_sandbox_caches(); });
    });
    warm_up.detach();
  } catch (...) {
    // A thread that cannot be started only means the first python or font tool warms the caches.
  }
}

// Connects the application's events: container, connection point, a new sink advised on it.
void connect_application_events(IDispatch* application) {
  oleauto::ComPtr<IConnectionPointContainer> container;
  HRESULT hr = application->QueryInterface(IID_IConnectionPointContainer, container.put_void());
  if (FAILED(hr) || !container) {
    write_addin_log("PowerPoint events not connected: " +
                    failure_text(FAILED(hr) ? hr : E_POINTER));
    return;
  }
  oleauto::ComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(IID_EApplication, point.put());
  if (FAILED(hr) || !point) {
    write_addin_log("PowerPoint events not connected: " +
                    failure_text(FAILED(hr) ? hr : E_POINTER));
    return;
  }
  oleauto::ComPtr<ApplicationEventsSink> sink = ApplicationEventsSink::create();
  DWORD cookie = 0;
  hr = point->Advise(sink->identity(), &cookie);
  if (FAILED(hr)) {
    write_addin_log("PowerPoint events not connected: " + failure_text(hr));
    return;
  }
  // The connection point holds the sink from here on; an earlier connection is released.
  std::optional<EventsConnection> earlier =
      std::exchange(ui_slots().app_events_connection, EventsConnection{std::move(point), cookie});
}

void disconnect_events(std::optional<EventsConnection> connection) {
  if (!connection || !connection->point) return;
  connection->point->Unadvise(connection->cookie);  // a failure changes nothing here
}

}  // namespace

std::optional<DISPID> addin_member_id(std::string_view name) {
  return member_id_utf16(oleauto::to_utf16(name));
}

HRESULT answer_failure(const DispatchError& error) {
  if (error.info) {
    SetErrorInfo(0, error.info.get());
  } else {
    oleauto::set_error_info(error.message());
  }
  return error.code;
}

// ---- IDispatch ----

STDMETHODIMP Addin::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

STDMETHODIMP Addin::GetTypeInfo(UINT, LCID, ITypeInfo**) {
  return E_NOTIMPL;
}

STDMETHODIMP Addin::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                  DISPID* rgDispId) {
  return com_entry("Addin::GetIDsOfNames", [&]() -> HRESULT {
    if (cNames == 0 || rgszNames == nullptr || rgDispId == nullptr) return E_POINTER;
    std::u16string_view name = oleauto::zero_terminated(rgszNames[0]);
    if (!is_valid_utf16(name)) name = {};
    std::optional<DISPID> id = member_id_utf16(name);
    if (!id) {
      write_addin_log("GetIDsOfNames: unknown callback " + oleauto::to_utf8(name));
      return DISP_E_UNKNOWNNAME;
    }
    rgDispId[0] = *id;
    return S_OK;
  });
}

// ---- IDTExtensibility2 ----

STDMETHODIMP Addin::OnConnection(IDispatch* Application, ext_ConnectMode ConnectMode,
                                 IDispatch* AddInInst, SAFEARRAY**) {
  return com_entry("Addin::OnConnection", [&]() -> HRESULT {
    connect(Application, ConnectMode, AddInInst);
    return S_OK;
  });
}

STDMETHODIMP Addin::OnDisconnection(ext_DisconnectMode RemoveMode, SAFEARRAY**) {
  return com_entry("Addin::OnDisconnection", [&]() -> HRESULT {
    disconnect(RemoveMode);
    return S_OK;
  });
}

STDMETHODIMP Addin::OnAddInsUpdate(SAFEARRAY**) {
  return S_OK;
}
STDMETHODIMP Addin::OnStartupComplete(SAFEARRAY**) {
  return S_OK;
}

STDMETHODIMP Addin::OnBeginShutdown(SAFEARRAY**) {
  return com_entry("Addin::OnBeginShutdown", [&]() -> HRESULT {
    write_addin_log("OnBeginShutdown");
    return S_OK;
  });
}

// ---- IRibbonExtensibility, ICustomTaskPaneConsumer ----

STDMETHODIMP Addin::GetCustomUI(BSTR, BSTR* RibbonXml) {
  return com_entry("Addin::GetCustomUI", [&]() -> HRESULT {
    if (RibbonXml == nullptr) return E_POINTER;
    const std::u16string text = oleauto::to_utf16(ribbon_markup());
    *RibbonXml = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (*RibbonXml == nullptr) return E_OUTOFMEMORY;
    return S_OK;
  });
}

STDMETHODIMP Addin::CTPFactoryAvailable(ICTPFactory* CTPFactoryInst) {
  return com_entry("Addin::CTPFactoryAvailable", [&]() -> HRESULT {
    keep_ctp_factory(CTPFactoryInst);
    return S_OK;
  });
}

void Addin::keep_ctp_factory(IDispatch* factory) {
  write_addin_log(fmt::format("CTPFactoryAvailable factory={}", factory != nullptr));
  oleauto::ComPtr<IDispatch> earlier;
  {
    auto state = state_.write();
    earlier = std::exchange(state->ctp_factory, oleauto::ComPtr<IDispatch>(factory));
  }
}

// ---- connection ----

void Addin::connect(IDispatch* application, ext_ConnectMode mode, IDispatch* addin_instance) {
  oleauto::ComPtr<IDispatch> app(application);

  trace_step("log");
  write_addin_log(
      fmt::format("OnConnection mode={} app={}", static_cast<int>(mode), static_cast<bool>(app)));

  trace_step("panic hook");
  set_fault_hook(log_panic);
  install_terminate_reporter();
  // A background job that throws writes its own "panic: " line here.
  agent::jobs::set_job_log([](std::string_view line) { write_addin_log(line); });

  set_text_measurer_once();
  connect_hooks_module();

  trace_step("program paths");
  record_program_paths(addin_module_path());
  // The workspace file tools start the file helper beside the library.
  fs_client::record_helper_program_path(program_path(ShippedProgram::fs));
  // The own agent's two harnesses start `corvella_gantry acp` with the relay beside it.
  agent::harness::gantry::install_gantry_harnesses(
      {program_path(ShippedProgram::gantry), program_path(ShippedProgram::mcp_relay)});
  // Chats on Claude Code run the user's claude program, one child per chat.
  agent::harness::claude_code::install_claude_code_harness();
  // Chats on Codex: its check and its loop.
  agent::harness::codex::install_codex_harness();
  // Chats on GitHub Copilot: its check and its loop.
  agent::harness::copilot::install_copilot_harness();

  trace_step("warm-up thread");
  start_warm_up_thread();

  trace_step("COMAddIn.Object");
  if (addin_instance != nullptr) publish_automation_object(addin_instance);

  trace_step("application events");
  if (app) connect_application_events(app.get());
  // What the user does to the deck's windows tells whether an unsaved deck may have changed.
  watch_program_input(pane_class_name);

  trace_step("ui_application");
  set_ui_application(app.get());
  oleauto::ComPtr<IDispatch> earlier;
  {
    auto state = state_.write();
    earlier = std::exchange(state->application, app);
  }

  install_account_log();
  start_account_renewal(false);
  start_update_check();
}

void Addin::publish_automation_object(IDispatch* addin_instance) {
  oleauto::ComPtr<IDispatch> self;
  HRESULT hr = QueryInterface(IID_IDispatch, self.put_void());
  if (FAILED(hr)) {
    write_addin_log("COMAddIn.Object not set: " + failure_text(hr));
    return;
  }
  DispatchResult<void> put = dispatch_put(addin_instance, "Object", Variant::dispatch(self.get()));
  if (!put) write_addin_log("COMAddIn.Object not set: " + put.error().log_form());
}

void Addin::disconnect(ext_DisconnectMode mode) {
  trace_step("log");
  write_addin_log(fmt::format("OnDisconnection mode={}", static_cast<int>(mode)));

  trace_step("chat");
  // An answer still running is kept as far as it came, and chats.db takes what is on its way.
  if (std::optional<agent::ChatStateBorrow> chat = agent::borrow_chat_state();
      chat && chat->state().opened) {
    // The add-in turned off while the program goes on may be connected again: told so.
    chat->state().add_in_disconnecting = mode != ext_dm_HostShutdown;
    agent::end_chat_session(chat->state());
  }
  drop_chats_read();
  // What the chats' agent sessions made (the tools' pipe and its folder) goes before the add-in:
  // a session let go just before (a new chat, then the close) may still be ending.
  if (!agent::harness::wait_for_harness_loops(harness_loops_end_limit))
    write_addin_log("chat: an agent's session was still ending when the add-in went");

  trace_step("application events");
  disconnect_events(std::exchange(ui_slots().app_events_connection, std::nullopt));

  trace_step("ui_ribbon");
  oleauto::ComPtr<IDispatch> ribbon = std::exchange(ui_slots().ribbon, nullptr);
  ribbon.reset();

  stop_update_timer();

  remove_keyboard_hook();
  stop_watching_program_input();
  take_out_function_hooks();
  destroy_chart_menu_window();
  drop_chart_windows();
  destroy_chart_handles_layers();
  remove_slide_and_chart_input_hooks();
  destroy_tool_windows();

  trace_step("dispid cache");
  clear_dispid_cache();
  // The shape look-up cache holds counted references to the host's shapes: release them while
  // the host is still there.
  chart_undo_guard();

  trace_step("ui_task_pane");
  oleauto::ComPtr<IDispatch> slot_pane = std::exchange(ui_slots().task_pane, nullptr);
  slot_pane.reset();

  trace_step("task pane events");
  std::optional<EventsConnection> pane_events;
  {
    auto state = state_.write();
    pane_events = std::exchange(state->pane_events, std::nullopt);
  }
  disconnect_events(std::move(pane_events));

  trace_step("task pane");
  oleauto::ComPtr<IDispatch> pane;
  {
    auto state = state_.write();
    pane = std::exchange(state->task_pane, nullptr);
  }
  if (pane) static_cast<void>(dispatch_call(pane.get(), "Delete", invoke_method));
  pane.reset();

  trace_step("ui_application");
  set_ui_application(nullptr);

  trace_step("AddinState");
  AddinState emptied;
  {
    auto state = state_.write();
    std::swap(*state, emptied);
  }
  emptied = AddinState{};
  // A job still running (a library build, a model list's refresh) runs the add-in's code and
  // uses the process's statics: the host may unload the library or end the process next, so
  // the jobs end first, within a bound.
  if (!agent::jobs::wait_for_jobs(std::chrono::seconds(5)))
    write_addin_log(fmt::format("OnDisconnection: {} background jobs still running",
                                agent::jobs::running_jobs()));

  trace_step("answer");
}

}  // namespace corvella::windows
