// The add-in object's dispatch frame and its members: the ribbon callbacks, the automation
// members, the task pane's creation and the application's events.
#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <desktop/dpi.h>

#include "addin/addin.h"
#include "addin/com_entry.h"
#include "addin/dpi.h"
#include "addin/event_sinks.h"
#include "addin/gallery.h"
#include "addin/lifecycle.h"
#include "addin/ribbon.h"
#include "agent/chat/dispatcher.h"
#include "agent/chat/session/folders.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "base/addin_log.h"
#include "base/host_neighbours.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "chart_host/chart_host.h"
#include "chart_toolbar/chart_toolbar.h"
#include "chart_toolbar/controller.h"
#include "hooks/command_hooks.h"
#include "library/library_window.h"
#include "pane/chat_members.h"
#include "pane_ui/pane_wnd_proc.hpp"
#include "slide_tools/dispatcher.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {

// The arguments of one call, by position (the parameters hold them last first).
class Arguments {
 public:
  // Keeps only a pointer to the caller's DISPPARAMS, so an `Arguments` must not outlive the
  // `Invoke` call it was made for.
  explicit Arguments(DISPPARAMS* params) : params_(params) {}

  // Must succeed before `at`, `object` or `text` is used, because those index without a check.
  // More arguments than asked for are accepted. A count of 0 allows a null `rgvarg`, but a null
  // `params_` fails even then.
  bool has(UINT count) const {
    return params_ != nullptr && (count == 0 || params_->rgvarg != nullptr) &&
           params_->cArgs >= count;
  }
  // With two arguments, `cArgs` is 2, so position 0 reads `rgvarg[1]` and position 1 reads
  // `rgvarg[0]`. The position must be below `cArgs`: the subtraction is unsigned and would wrap.
  VARIANT& at(UINT position) const { return params_->rgvarg[params_->cArgs - 1 - position]; }

  DispatchResult<ComPtr<IDispatch>> object(UINT position) const {
    const VARIANT& value = at(position);
    // Only a plain VT_DISPATCH is taken. A by-reference dispatch, a VT_UNKNOWN or an empty variant
    // is a type mismatch, and so is a null object, which spares the callers a null test.
    if (value.vt != VT_DISPATCH || value.pdispVal == nullptr) {
      return std::unexpected(DispatchError{TYPE_E_TYPEMISMATCH, nullptr});
    }
    return ComPtr<IDispatch>(value.pdispVal);
  }
  DispatchResult<std::string> text(UINT position) const {
    return variant_text(Variant::copy_of(at(position)));
  }

 private:
  DISPPARAMS* params_;
};

namespace {

// The member names the log uses; `Chat`, `StopChat` and `ChatLog` share "Chat".
std::string_view member_log_name(DISPID id) {
  // This switch is also the gate for `Invoke`, which answers DISP_E_MEMBERNOTFOUND for an id
  // without a name here. A new member therefore needs a case here and one in `invoke_member`, and
  // a row in the name table that `GetIDsOfNames` searches.
  switch (id) {
    case 1:
      return "CTPFactoryAvailable";
    case 100:
      return "OnRibbonLoad";
    case 101:
      return "OnAction";
    case 102:
      return "Run";
    case 103:
      return "Tool";
    case 104:
    case 105:
    case 106:
      return "Chat";
    case 107:
      return "Attach";
    case 108:
      return "OpenChat";
    case 109:
      return "ChatHistory";
    case 110:
      return "LoadImage";
    case 111:
      return "OnChart";
    case 112:
      return "GetEnabled";
    case 113:
      return "GetSupertip";
    case 114:
      return "OnCommand";
    case 115:
      return "ToolbarState";
    case 116:
      return "AgentModels";
    default:
      return {};
  }
}

// An answer text as the member's BSTR result; dropped without a result pointer.
void put_text_answer(VARIANT* result, std::string_view answer) {
  if (result == nullptr) return;
  Variant text = Variant::text(answer);
  // VariantInit overwrites the slot without freeing what it held, so the result is treated as
  // owning nothing on entry. The text is built first: if that throws, the caller's slot has not
  // been touched.
  VariantInit(result);
  *result = text.detach();
}

// `AgentModels`: the own agent's two harnesses, each as "<id>: <status>" and one line per model
// ("  <id>  <name>  [<efforts>]"), after a first line "loading" until both have answered (the
// first call asks OpenRouter's list for; the gateway's follows the account) and "ready" after.
// Called on the UI thread only, as every member is.
std::string agent_models_member() {
  namespace gantry = agent::harness::gantry;
  // These flags last as long as the process, not one connection, and have no lock because the
  // calls come on one thread.
  static bool asked = false;
  static bool openrouter_done = false;
  const agent::harness::Harness& corvella = gantry::corvella_harness();
  const agent::harness::Harness& openrouter = gantry::openrouter_harness();
  // The first call only starts the refresh, so its answer begins with "loading" in any case;
  // "ready" can come from the second call at the earliest.
  if (!asked) {
    asked = true;
    openrouter.refresh();
  } else if (!openrouter_done) {
    // Kept once it is true: `take_changed` is then no longer asked, and a later refresh of this
    // harness does not turn the answer back to "loading".
    openrouter_done = openrouter.take_changed();
  }
  // Readiness is read from the status wording. The literal must match the harness's loading text
  // exactly, including the single ellipsis character, or this list counts as done while it still
  // loads.
  const bool corvella_done = corvella.status_text() != "Loading Corvella's models\u2026";
  std::string out = corvella_done && openrouter_done ? "ready\n" : "loading\n";
  for (const auto& [label, harness] :
       {std::pair{"corvella", &corvella}, {"openrouter", &openrouter}}) {
    out += fmt::format("{}: {}\n", label, harness->status_text());
    // A model without efforts still gets its line, ending in "[]". A harness without models
    // contributes its status line alone.
    for (const agent::harness::ModelEntry& model : harness->models())
      out += fmt::format("  {}  {}  [{}]\n", model.id, model.name, fmt::join(model.efforts, ", "));
  }
  return out;
}

// Carries no error-info object, so `answer_failure` makes the message from the code alone.
DispatchError pointer_error() {
  return DispatchError{E_POINTER, nullptr};
}

// The ribbon passes its control object as the first argument. Callers check `has(1)` or more
// beforehand, since `object(0)` indexes directly.
DispatchResult<std::string> control_id(const Arguments& args) {
  DispatchResult<ComPtr<IDispatch>> control = args.object(0);
  if (!control) return std::unexpected(std::move(control.error()));
  return dispatch_get_string(control->get(), "Id");
}

// The supertips the ribbon asks for.
std::string_view supertip_of(std::string_view id) {
  if (id == "cvChartGallery") {
    return "A PowerPoint chart in your template's style. Anyone can edit it, with or without "
           "Corvella.";
  }
  if (id == "cvChartData") {
    return "Opens the selected chart's data beside it. Type or paste from Excel; the chart "
           "follows as you go.";
  }
  // An unknown id is no error: `GetSupertip` then answers an empty text.
  return {};
}

// The data sheet of the chart that is selected, or a message saying there is none.
void open_selected_chart_data() {
  auto application = current_application();
  // Without the application this returns silently. The message further down is kept for a program
  // that is there but has no chart selected.
  if (!application || !*application) return;
  DispatchResult<std::vector<ComPtr<IDispatch>>> selected = active_view_type(application->get());
  std::optional<std::int32_t> chart_id;
  // A selection that cannot be read is not reported. It counts as holding no chart, and the
  // toolbar's current chart is tried next.
  if (selected) {
    for (const ComPtr<IDispatch>& shape : *selected) {
      std::optional<std::int32_t> id = chart_group_id(shape.get());
      // The id is looked for on the shape itself first, and only then on what `shape_child` gives
      // for it.
      if (!id) {
        if (std::optional<ComPtr<IDispatch>> group = shape_child(shape.get())) {
          id = chart_group_id(group->get());
        }
      }
      // The first chart wins: with a text box, chart 12 and chart 15 selected, in that order, the
      // sheet opens for 12.
      if (id) {
        chart_id = id;
        break;
      }
    }
  }
  // A click on one of our charts takes it out of the program's selection (the toolbar serves it):
  // the toolbar's current chart is then the selected one.
  if (!chart_id) {
    // A `chart_id` of 0 in the toolbar's record counts as no chart.
    const ToolbarController& toolbar = thread_state();
    if (toolbar.current_chart && toolbar.current_chart->chart_id != 0)
      chart_id = toolbar.current_chart->chart_id;
  }
  if (!chart_id) {
    show_user_message("Select a chart to edit its data.");
    return;
  }
  if (std::optional<std::string> failure = open_data_sheet(*chart_id)) {
    show_user_message(fmt::format("The chart's data couldn't be opened: {}", *failure));
  }
}

// Which windows and records one application event reaches.
struct EventRow {
  DISPID id;
  bool wake_pane;
  bool wake_data_sheet;
  bool end_chart_session;
  // Handed to the toolbar unchanged as the second value of its `ToolbarEvent`, for each listed
  // event, whatever the three flags say.
  std::int32_t change_kind;
};

// An event without a row is ignored completely, even by the selection tracking. Row 2009, for
// example, wakes the pane, ends the chart session and sends kind 2, but leaves the data sheet
// alone. Rows 2011 and 2014 wake neither window and reach only the selection tracking and the
// toolbar.
constexpr std::array<EventRow, 16> event_rows = {{
    {2001, true, true, false, 0},
    {2004, true, true, false, 2},
    {2006, true, false, false, 2},
    {2007, true, false, false, 2},
    {2008, true, false, false, 1},
    {2009, true, false, true, 2},
    {2010, true, false, true, 2},
    {2011, false, false, false, 2},
    {2014, false, false, false, 2},
    {2016, true, true, false, 1},
    {2017, true, false, false, 1},
    {2020, true, false, false, 2},
    {2021, true, false, false, 2},
    {2031, true, true, false, 2},
    {2032, true, false, false, 7},
    {2033, true, false, false, 3},
}};

}  // namespace

// ---- events ----

// Whether one of the program's charts is selected, for the routed commands and the detours
// alike: one the toolbar serves (taken out of the program's own selection by its refresh), or one
// still in the program's selection.
void track_chart_selection() {
  bool holds_chart = charts_selected_for_commands;
  if (auto application = current_application(); application && *application) {
    if (auto selected = selected_shapes(application->get())) {
      holds_chart = std::ranges::any_of(
          *selected, [](const SelectedShape& shape) { return shape.holds_chart; });
    }
  }
  // The same answer goes to two places: the UI thread's routing state, and the separate flag the
  // detours read. They are set together so that both follow one decision.
  routed_commands().chart_selected = holds_chart;
  chart_selected().store(holds_chart);
}

void on_application_event(DISPID dispid) {
  trace_step(fmt::format("application event {}", dispid));
  // The trace step above comes first, so an event outside the range still leaves its trace.
  if (dispid < DISPID_EAPPLICATION_FIRST || dispid > DISPID_EAPPLICATION_LAST) return;
  const EventRow* row = nullptr;
  for (const EventRow& candidate : event_rows) {
    if (candidate.id == dispid) row = &candidate;
  }
  if (row == nullptr) return;
  // Runs before the toolbar hears of the event, so the selection flags are already up to date
  // while the toolbar handles it.
  track_chart_selection();
  if (row->wake_pane) wake_pane_window();
  // `wake_window` posts once until the message is handled, so a burst of events queues a single
  // check.
  if (row->wake_data_sheet) wake_window(data_sheet_window(), WM_DATA_SHEET_CHECK);
  if (row->end_chart_session) take_chart_session();
  ChartToolbar& toolbar = chart_toolbar();
  // The change is reported even when the toolbar has no window yet; only the refresh below depends
  // on one.
  toolbar.toolbar_state(ToolbarEvent{2, row->change_kind, 0});
  // `install_command_hooks` runs only while there is no window, and its answer then stands for the
  // window being there. Once the window exists, later events skip the installation.
  const bool window_there = toolbar.window() != nullptr || toolbar.install_command_hooks();
  if (window_there) toolbar.toolbar_state(toolbar_refresh_event);
}

void on_task_pane_event(DISPID dispid) {
  trace_step(fmt::format("task pane event {}", dispid));
  // The pane was shown, hidden or docked elsewhere: its next frame is drawn in full.
  pane_ui::pane_flags().refresh_forced = true;
  wake_pane_window();
}

// ---- the task pane ----

HRESULT Addin::create_task_pane() {
  HostDpiScope host_dpi;
  // The pointer is copied while the state is read and the lock ends with this statement. The host
  // calls below can lead back into the add-in, so they must not run with the state locked.
  oleauto::ComPtr<IDispatch> pane = state_.read()->task_pane;
  if (pane) {
    // A pane that already exists is switched between shown and hidden. If its visibility cannot be
    // read, `shown` stays false and the pane is shown.
    DispatchResult<Variant> visible = dispatch_call(pane.get(), "Visible", invoke_get);
    bool shown = false;
    if (visible) {
      std::int32_t value = 0;
      // Any non-zero number counts as shown, so the test does not depend on how the conversion
      // represents true.
      shown = SUCCEEDED(VariantToInt32(*visible->get(), &value)) && value != 0;
    }
    DispatchResult<void> put = dispatch_put(pane.get(), "Visible", Variant::boolean(!shown));
    if (!put) return answer_failure(put.error());
    return S_OK;
  }
  oleauto::ComPtr<IDispatch> factory = state_.read()->ctp_factory;
  // The host hands over the factory in its own call, `CTPFactoryAvailable`. Asking for the pane
  // before that fails here, and a later attempt can succeed.
  if (!factory) {
    write_addin_log("no CTP factory yet");
    return E_POINTER;
  }
  // The first text is the ProgID under which the host creates the pane control, the second is the
  // pane's title.
  std::array<Variant, 2> args{Variant::text("Corvella.Pane"), Variant::text("Corvella")};
  DispatchResult<Variant> made = dispatch_call(factory.get(), "CreateCTP", invoke_method, args);
  if (!made) return answer_failure(made.error());
  DispatchResult<ComPtr<IDispatch>> created = object_from_variant(std::move(*made));
  if (!created) return answer_failure(created.error());
  pane = std::move(*created);

  // The pane's events; a pane without them still works.
  [&] {
    oleauto::ComPtr<IConnectionPointContainer> container;
    HRESULT hr = pane->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    oleauto::ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(hr) && container)
      hr = container->FindConnectionPoint(IID__CustomTaskPaneEvents, point.put());
    // A call can succeed and still give no object. With a null container, for instance, the
    // look-up is skipped, `point` stays null and `hr` becomes E_POINTER, so `Advise` is never
    // called through a null pointer.
    if (SUCCEEDED(hr) && !point) hr = E_POINTER;
    DWORD cookie = 0;
    if (SUCCEEDED(hr)) {
      // After a successful `Advise` the connection point holds its own reference, which keeps the
      // sink alive once this local pointer goes. After a failure the sink goes with it.
      oleauto::ComPtr<TaskPaneEventsSink> sink = TaskPaneEventsSink::create();
      hr = point->Advise(sink->identity(), &cookie);
    }
    if (FAILED(hr)) {
      write_addin_log("task pane events not connected: " +
                      DispatchError::from_failure(hr).log_form());
      // Leaves only the lambda; the pane is still recorded and shown.
      return;
    }
    // Declared outside the block that holds the lock, so a replaced connection is released after
    // the state is unlocked. A release can run code outside the add-in.
    std::optional<EventsConnection> earlier;
    {
      auto state = state_.write();
      earlier = std::exchange(state->pane_events, EventsConnection{std::move(point), cookie});
    }
  }();

  {
    oleauto::ComPtr<IDispatch> earlier;
    {
      auto state = state_.write();
      earlier = std::exchange(state->task_pane, pane);
    }
  }
  // The pane is held twice, in the object's state and in the UI thread's slots, and `disconnect`
  // empties both. Code that replaces or drops one must do the same with the other.
  oleauto::ComPtr<IDispatch> earlier_slot = std::exchange(ui_slots().task_pane, pane);
  earlier_slot.reset();

  // The pane is recorded before its properties are set. If one of these calls fails, the next
  // request finds the pane and switches its visibility instead of creating a second one.
  if (DispatchResult<void> put = dispatch_put(pane.get(), "DockPosition", Variant::i4(2)); !put) {
    return answer_failure(put.error());
  }
  if (DispatchResult<void> put = dispatch_put(pane.get(), "Visible", Variant::boolean(true));
      !put) {
    return answer_failure(put.error());
  }
  // The pane is 360 units wide at 96 DPI, scaled to the system's DPI: 144 gives 144 * 360 / 96 =
  // 540. Multiplying first matters in whole numbers, since 144 / 96 would be cut to 1 and leave
  // 360.
  const LONG width = static_cast<LONG>(GetDpiForSystem() * 360 / 96);
  if (DispatchResult<void> put = dispatch_put(pane.get(), "Width", Variant::i4(width)); !put) {
    return answer_failure(put.error());
  }
  write_addin_log("pane shown");
  return S_OK;
}

// ---- the dispatch frame ----

STDMETHODIMP Addin::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  return com_entry("Addin::Invoke", [&]() -> HRESULT {
    DpiScope dpi;
    // An unknown id is turned away before its arguments are looked at, and without a log line.
    std::string_view name = member_log_name(dispIdMember);
    if (name.empty()) return DISP_E_MEMBERNOTFOUND;
    DispatchResult<void> outcome = invoke_member(dispIdMember, Arguments(pDispParams), pVarResult);
    if (!outcome) {
      write_addin_log(fmt::format("{} failed: {}", name, outcome.error().log_form()));
      // The details leave through the thread's error info, set by `answer_failure`; the EXCEPINFO
      // parameter is not filled.
      return answer_failure(outcome.error());
    }
    return S_OK;
  });
}

// Each case checks the argument count before it reads an argument. Members that answer with text
// still do their work when `result` is null, whereas `LoadImage`, `GetEnabled` and `GetSupertip`
// refuse a null result.
DispatchResult<void> Addin::invoke_member(DISPID id, const Arguments& args, VARIANT* result) {
  auto fail = [](HRESULT code) -> DispatchResult<void> {
    return std::unexpected(DispatchError{code, nullptr});
  };
  auto from = [](HRESULT code) -> DispatchResult<void> {
    // Any success code passes, S_FALSE included.
    if (SUCCEEDED(code)) return {};
    return std::unexpected(DispatchError::from_failure(code));
  };
  switch (id) {
    case 1: {  // CTPFactoryAvailable
      if (!args.has(1)) return fail(E_POINTER);
      DispatchResult<ComPtr<IDispatch>> factory = args.object(0);
      if (!factory) return std::unexpected(std::move(factory.error()));
      // The same end as the direct interface method `Addin::CTPFactoryAvailable`, so the host may
      // use either way.
      keep_ctp_factory(factory->get());
      return {};
    }
    case 100: {  // OnRibbonLoad
      if (!args.has(1)) return fail(E_POINTER);
      DispatchResult<ComPtr<IDispatch>> ribbon = args.object(0);
      if (!ribbon) return std::unexpected(std::move(ribbon.error()));
      // Like the task pane, the ribbon is kept both in the UI slots and in the state.
      oleauto::ComPtr<IDispatch> earlier_slot = std::exchange(ui_slots().ribbon, *ribbon);
      earlier_slot.reset();
      oleauto::ComPtr<IDispatch> earlier;
      {
        auto state = state_.write();
        earlier = std::exchange(state->ribbon, *ribbon);
      }
      return {};
    }
    case 101: {  // OnAction
      if (!args.has(1)) return fail(E_POINTER);
      DispatchResult<std::string> control = control_id(args);
      if (!control) return std::unexpected(std::move(control.error()));
      write_addin_log(fmt::format("OnAction {}", *control));
      if (*control == "cvPane") return from(create_task_pane());
      if (*control == "cvLibrary") {
        show_library_window();
        return {};
      }
      if (*control == "cvChartData") {
        open_selected_chart_data();
        return {};
      }
      // Any control id not handled above is taken as the name of a slide tool.
      return run_tool(*control, true);
    }
    case 102: {  // Run
      if (!args.has(1)) return fail(E_POINTER);
      DispatchResult<std::string> text = args.text(0);
      if (!text) return std::unexpected(std::move(text.error()));
      write_addin_log(fmt::format("Run {}", *text));
      // Only the pane is handled specially here. "cvLibrary" and "cvChartData", which `OnAction`
      // treats itself, go to `run_tool` like any other text.
      if (*text == "cvPane") return from(create_task_pane());
      return run_tool(*text, false);
    }
    case 103: {  // Tool
      // Both arguments are required, even for a tool that needs no input.
      if (!args.has(2)) return fail(E_POINTER);
      DispatchResult<std::string> name = args.text(0);
      if (!name) return std::unexpected(std::move(name.error()));
      DispatchResult<std::string> arguments = args.text(1);
      if (!arguments) return std::unexpected(std::move(arguments.error()));
      // The chat session opened first gives the long tools the current chat's workspace.
      (void)agent::borrow_chat_session();
      // Failures are in the answer's text; the call itself succeeds.
      std::string answer = agent::tool_member_answer(*name, *arguments);
      if (result != nullptr) {
        Variant text = Variant::text(answer);
        VariantInit(result);
        *result = text.detach();
      }
      return {};
    }
    case 104:    // Chat
    case 105:    // StopChat
    case 106: {  // ChatLog
      std::string text;
      // Only `Chat` reads an argument. `StopChat` and `ChatLog` go on with an empty text and
      // accept a call without arguments.
      if (id == 104) {
        if (!args.has(1)) return fail(E_POINTER);
        DispatchResult<std::string> message = args.text(0);
        if (!message) return std::unexpected(std::move(message.error()));
        text = std::move(*message);
      }
      const ChatMemberAction action = id == 104   ? ChatMemberAction::send
                                      : id == 105 ? ChatMemberAction::stop
                                                  : ChatMemberAction::read;
      std::expected<std::string, HRESULT> log = chat_member(action, text);
      if (!log) return fail(log.error());
      put_text_answer(result, *log);
      return {};
    }
    case 115:  // ToolbarState: what the chart toolbar's controller holds, read only
      put_text_answer(result, describe_toolbar_controller());
      return {};
    case 116:  // AgentModels: the own agent's two model lists, asked for on the first call
      put_text_answer(result, agent_models_member());
      return {};
    case 107: {  // Attach
      if (!args.has(1)) return fail(E_POINTER);
      DispatchResult<std::string> path = args.text(0);
      if (!path) return std::unexpected(std::move(path.error()));
      if (std::expected<void, HRESULT> attached = attach_member(*path); !attached)
        return fail(attached.error());
      return {};
    }
    case 108: {  // OpenChat
      if (!args.has(1)) return fail(E_POINTER);
      DispatchResult<std::string> chat_id = args.text(0);
      if (!chat_id) return std::unexpected(std::move(chat_id.error()));
      std::expected<std::string, HRESULT> log = open_chat_member(*chat_id);
      if (!log) return fail(log.error());
      put_text_answer(result, *log);
      return {};
    }
    case 109: {  // ChatHistory
      if (!args.has(1)) return fail(E_POINTER);
      DispatchResult<std::string> search = args.text(0);
      if (!search) return std::unexpected(std::move(search.error()));
      put_text_answer(result, chat_history_member(*search));
      return {};
    }
    case 110: {  // LoadImage
      // A null result is refused before the picture is loaded, because there would be nowhere to
      // put it.
      if (result == nullptr || !args.has(1)) return fail(E_POINTER);
      DispatchResult<std::string> name = args.text(0);
      if (!name) return std::unexpected(std::move(name.error()));
      std::expected<ComPtr<IDispatch>, HRESULT> picture = load_ribbon_image(*name);
      if (!picture) return fail(picture.error());
      VariantInit(result);
      result->vt = VT_DISPATCH;
      // `detach` hands the reference over to the VARIANT, so the caller releases the picture when
      // it clears the result.
      result->pdispVal = picture->detach();
      return {};
    }
    case 111:  // OnChart
      return on_chart(args);
    case 112: {  // GetEnabled
      if (result == nullptr || !args.has(1)) return fail(E_POINTER);
      // The id does not affect the answer: each control whose `Id` can be read is enabled. A bad
      // control object still fails the call.
      DispatchResult<std::string> control = control_id(args);
      if (!control) return std::unexpected(std::move(control.error()));
      VariantInit(result);
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
      return {};
    }
    case 113: {  // GetSupertip
      if (result == nullptr || !args.has(1)) return fail(E_POINTER);
      DispatchResult<std::string> control = control_id(args);
      if (!control) return std::unexpected(std::move(control.error()));
      Variant text = Variant::text(supertip_of(*control));
      VariantInit(result);
      *result = text.detach();
      return {};
    }
    case 114:  // OnCommand
      return on_command(args);
    default:
      // `Invoke` has already refused ids without a log name, so this is reached only if a name is
      // added there without a case here.
      return fail(DISP_E_MEMBERNOTFOUND);
  }
}

// A slide-tool command from the ribbon (its notice shown) or from `Run` (its notice dropped).
DispatchResult<void> Addin::run_tool(std::string_view command, bool show_notice_after) {
  oleauto::ComPtr<IDispatch> application = state_.read()->application;
  if (!application) return std::unexpected(DispatchError{E_POINTER, nullptr});
  // Empties the notice first, so that one left by an earlier command is not shown as this
  // command's.
  clear_latest_notice();
  DispatchResult<void> ran = run_slide_tool(application.get(), command);
  wake_pane_window();
  // The notice is taken even when it will not be shown, so it does not stay behind. It is shown
  // whether or not the tool succeeded, and the tool's own result is returned afterwards.
  std::optional<std::string> notice = take_latest_notice();
  if (notice && show_notice_after) show_user_message(*notice);
  return ran;
}

DispatchResult<void> Addin::on_chart(const Arguments& args) {
  if (!args.has(2)) return std::unexpected(pointer_error());
  DispatchResult<std::string> item = args.text(1);
  if (!item) return std::unexpected(std::move(item.error()));
  write_addin_log(fmt::format("OnChart {}", *item));
  std::string_view kind = *item;
  // "cvChart_" followed by a kind becomes the kind alone, and an item without the prefix is used
  // as it is. `kind` points into `item`, which must stay alive and unchanged until the end.
  if (kind.starts_with("cvChart_")) kind.remove_prefix(std::string_view("cvChart_").size());

  auto application = current_application();
  if (!application || !*application) {
    show_user_message(
        fmt::format("The chart couldn't be inserted: {}", "PowerPoint is not available"));
    // From here on failures are told to the user in a message and the call itself succeeds, so the
    // host does not receive an error as well.
    return {};
  }
  const auto started = std::chrono::steady_clock::now();
  // One insertion is one message: the shapes it looks up are cached for its length only.
  ShapeCacheScope shape_cache;
  BridgeChartHost host(*application);
  std::expected<GalleryInsertion, std::string> inserted = insert_gallery_chart(host, kind);
  if (!inserted) {
    show_user_message(fmt::format("The chart couldn't be inserted: {}", inserted.error()));
    return {};
  }
  // Measured before the data sheet opens, so the logged time covers the insertion only.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  write_addin_log(
      fmt::format("chart: inserted {} as shape {} in {} ms", kind, inserted->id, elapsed.count()));
  // A sheet that does not open leaves the inserted chart in place.
  if (std::optional<std::string> failure = open_data_sheet(inserted->id)) {
    show_user_message(
        fmt::format("The chart is in, but its data couldn't be opened: {}", *failure));
  }
  return {};
}

DispatchResult<void> Addin::on_command(const Arguments& args) {
  if (!args.has(2)) return std::unexpected(pointer_error());
  DispatchResult<std::string> control = control_id(args);
  if (!control) return std::unexpected(std::move(control.error()));
  // A reference into the caller's argument array; the flag is written through the pointer it
  // holds, which is how the answer reaches the program.
  VARIANT& cancel = args.at(1);
  // The flag's type is checked before the command is handed over: a command queued for the
  // toolbar must also be cancelled for the program.
  if (cancel.vt != (VT_BYREF | VT_BOOL) && cancel.vt != (VT_BYREF | VT_VARIANT)) {
    return std::unexpected(DispatchError{DISP_E_TYPEMISMATCH, nullptr});
  }
  if (cancel.byref == nullptr) return std::unexpected(pointer_error());
  // False means nothing was queued, and the flag then lets the program run its own command. The
  // answer must therefore be written in both cases.
  const bool handled = route_builtin_command(*control);
  const VARIANT_BOOL flag = handled ? VARIANT_TRUE : VARIANT_FALSE;
  if (cancel.vt == (VT_BYREF | VT_BOOL)) {
    *cancel.pboolVal = flag;
  } else {
    // The caller's inner VARIANT may own a string or an object, so it is cleared before it is
    // overwritten. The result slots elsewhere are only initialised.
    VariantClear(cancel.pvarVal);
    cancel.pvarVal->vt = VT_BOOL;
    cancel.pvarVal->boolVal = flag;
  }
  return {};
}

}  // namespace corvella::windows
