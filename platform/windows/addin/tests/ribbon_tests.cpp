// The ribbon: its markup, the dispatch frame and callbacks, routed built-in commands, the
// application's events, the task pane's creation and the ribbon's pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <chart/facts.h>
#include <chart/model.h>
#include <chart/testing/fake_host.h>
#include <desktop/desktop.h>
#include <desktop/picture.h>
#include <desktop/win32.h>
#include <hostsim/host.h>
#include <hostsim/ribbon.h>
#include <testing/scripted_dispatch.h>

#include "addin/addin.h"
#include "addin/com_server.h"
#include "addin/gallery.h"
#include "addin/ids.h"
#include "addin/lifecycle.h"
#include "addin/ribbon.h"
#include "agent/tools/sandbox/python_run.h"
#include "base/host_neighbours.h"
#include "bridge/application.h"
#include "chart_toolbar/controller.h"
#include "library/library_window.h"
#include "pane_ui/pane_state.hpp"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using oleauto::ComPtr;
using testing::ScriptedDispatch;

// Points at the running test's message map. A window procedure has no access to the fixture, and
// null makes it record nothing.
std::map<HWND, std::vector<UINT>>* seen = nullptr;

LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only application messages are kept. Creating, showing and destroying a window send messages of
  // their own, which would spoil the counts.
  if (message >= WM_APP && seen != nullptr) (*seen)[hwnd].push_back(message);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A ribbon control whose `Id` is the given text.
ComPtr<ScriptedDispatch> control(std::string id) {
  // The text is captured by copy because the object outlives this call.
  return ScriptedDispatch::create(std::vector<std::u16string>{u"Id"},
                                  [id](DISPID, VARIANT* result) {
                                    // A caller may ask for no result. Otherwise `detach` passes
                                    // the text on to the caller, who has to free it.
                                    if (result != nullptr)
                                      *result = oleauto::Variant::text(id).detach();
                                    return S_OK;
                                  });
}

class RibbonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("corvella-ribbon-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ::setenv("LOCALAPPDATA", root_.c_str(), 1);
    desktop::install(&desktop_);
    seen = &messages_;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = recording_proc;
    window_class.lpszClassName = u"RibbonTest";
    RegisterClassExW(&window_class);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(
        dll_get_class_object(addin_ids::CLSID_CorvellaAddin, IID_IClassFactory, factory.put_void()),
        S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, addin_.put_void()), S_OK);
    toolbar_stand_in() = ToolbarStandIn{};
    routed_commands() = RoutedCommands{};
    data_sheet_stand_in() = DataSheetStandIn{};
    data_sheet_window() = WakeSlot{};
    message_box_texts().clear();
  }
  // Windows are destroyed while the simulated desktop is still installed. A data sheet slot may
  // hold one of the windows from the loop, and the IsWindow check then keeps it from being
  // destroyed a second time.
  void TearDown() override {
    for (HWND w : windows_)
      DestroyWindow(w);
    // A data sheet the test opened goes with it, as the add-in's shutdown destroys it.
    if (HWND sheet = data_sheet_window().window; sheet != nullptr && IsWindow(sheet))
      DestroyWindow(sheet);
    // The variants made by `text_arg` only borrow these strings, so they are freed here and
    // nowhere else.
    for (BSTR text : texts_)
      SysFreeString(text);
    pane_ui::pane_thread_values() = {};
    data_sheet_window() = WakeSlot{};
    toolbar_stand_in() = ToolbarStandIn{};
    set_ui_application(nullptr);
    // Released before the desktop and the log folder go, so that whatever the add-in does on its
    // way out still finds them.
    addin_.reset();
    seen = nullptr;
    desktop::install(nullptr);
    ::unsetenv("LOCALAPPDATA");
    fs::remove_all(root_);
  }

  HWND window() {
    HWND w = CreateWindowExW(0, u"RibbonTest", u"", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }
  // Delivers what was posted and answers the WM_APP messages each window got.
  std::map<HWND, std::vector<UINT>> delivered() {
    // Cleared before pumping, so the answer holds just the messages that were still waiting when
    // it was called.
    messages_.clear();
    desktop_.pump();
    return messages_;
  }
  // The cast is valid because the class factory made an Addin. The local reference ends on return,
  // and the pointer stays good for as long as `addin_` holds the object.
  Addin* object() {
    ComPtr<IDTExtensibility2> ext;
    addin_->QueryInterface(IID_IDTExtensibility2, ext.put_void());
    return static_cast<Addin*>(ext.get());
  }

  // Invokes a member with its arguments in their own order (laid out last-first here).
  HRESULT invoke(DISPID member, std::vector<VARIANT> args, VARIANT* result = nullptr) {
    // IDispatch wants the last argument first. The vector is a copy, so the caller's order stays
    // as it was and one case can be invoked again. The variants aren't cleared here: they belong
    // to the caller.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    return addin_->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
  }
  // Takes no reference of its own, so the object must live until the call is over and the variant
  // must not be cleared.
  static VARIANT object_arg(IDispatch* object) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    return v;
  }
  // The string is remembered in `texts_` and freed in TearDown. Clearing the variant as well would
  // free it twice.
  VARIANT text_arg(const char16_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    texts_.push_back(v.bstrVal);
    return v;
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "Corvella" / "addin.log");
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }

  fs::path root_;
  desktop::SimDesktop desktop_;
  std::map<HWND, std::vector<UINT>> messages_;
  std::vector<HWND> windows_;
  std::vector<BSTR> texts_;
  ComPtr<IDispatch> addin_;
};

TEST_F(RibbonTest, the_markup_repurposes_the_twenty_routed_commands_before_the_ribbon) {
  BSTR xml = nullptr;
  ComPtr<IRibbonExtensibility> ribbon;
  ASSERT_EQ(addin_->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()), S_OK);
  // Without a place to put the markup the call is refused, not ignored.
  EXPECT_EQ(ribbon->GetCustomUI(nullptr, nullptr), E_POINTER);
  ASSERT_EQ(ribbon->GetCustomUI(nullptr, &xml), S_OK);
  const std::string markup = oleauto::to_utf8(oleauto::zero_terminated(xml));
  SysFreeString(xml);
  EXPECT_EQ(markup, ribbon_markup());

  // The whole block is built as one string, so a command that is missing, added or out of the
  // table's order makes the search fail.
  std::string expected = "<commands>";
  int count = 0;
  for (const BuiltinCommand& row : builtin_commands()) {
    if (!row.repurposed()) continue;
    expected += "<command idMso=\"" + std::string(row.id_mso) + "\" onAction=\"OnCommand\"/>";
    ++count;
  }
  expected += "</commands><ribbon>";
  // Pins the number on its own, since the block above is built from the same table and would
  // follow a change to it.
  EXPECT_EQ(count, 20);
  EXPECT_NE(markup.find(expected), std::string::npos);
  // The text searched for has no closing quote, so an id that merely begins with one of these
  // names would be found as well.
  for (const char* kept_out : {"CopySplitButton", "ObjectsArrangeMenu", "ObjectAlignMenu"}) {
    EXPECT_EQ(markup.find(std::string("command idMso=\"") + kept_out), std::string::npos);
  }
  // The gallery's items in order, each image drawable by LoadImage.
  std::size_t at = 0;
  for (std::string_view kind : {"stacked", "clustered", "stacked100", "bar_stacked",
                                "bar_clustered", "bar_stacked100", "line", "area", "area100", "pie",
                                "doughnut", "scatter", "bubble", "waterfall", "waterfall_down"}) {
    // The closing quote keeps "stacked" from matching "stacked100" and "waterfall" from matching
    // "waterfall_down".
    const std::string item = "<item id=\"cvChart_" + std::string(kind) + "\"";
    const std::size_t found = markup.find(item, at);
    ASSERT_NE(found, std::string::npos) << kind;
    // The next search starts behind this hit, so an item that comes too early in the markup isn't
    // found.
    at = found + 1;
    EXPECT_TRUE(ribbon_image_svg("chart_" + std::string(kind)).has_value()) << kind;
  }
  // "</commands>" is 11 characters long, so the ribbon element has to follow it directly.
  EXPECT_EQ(markup.find("<ribbon>"), markup.find("</commands>") + 11);
}

TEST_F(RibbonTest, the_frame_reads_arguments_by_position_and_logs_failures_by_member) {
  VARIANT result;
  VariantInit(&result);
  // `with_result` decides whether the member gets a place for its answer, and `log` is the
  // beginning of the one line the call should add.
  struct Case {
    DISPID member;
    std::vector<VARIANT> args;
    bool with_result;
    HRESULT expected;
    std::string log;  // "" for none
  };
  // The cases only borrow this object, so it has to stay in scope until the loop is done.
  auto ctrl = control("cvChartGallery");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  // E_POINTER stands for two things here: an argument that is missing, as for 101 with none, and
  // an answer with nowhere to go, as for 112, which has its control but no result.
  const std::vector<Case> cases = {
      {2, {}, false, DISP_E_MEMBERNOTFOUND, ""},
      {117, {}, false, DISP_E_MEMBERNOTFOUND, ""},
      // The toolbar's state answers what its controller holds, whatever it holds.
      {115, {}, true, S_OK, ""},
      {101, {}, false, E_POINTER, "OnAction failed: "},
      {101, {number}, false, TYPE_E_TYPEMISMATCH, "OnAction failed: "},
      {112, {object_arg(ctrl.get())}, false, E_POINTER, "GetEnabled failed: "},
      {103, {text_arg(u"slide_image")}, true, E_POINTER, "Tool failed: "},
      // A tool's failure is in the answer's text, not in the call's result.
      {103, {text_arg(u"slide_image"), text_arg(u"{}")}, true, S_OK, "Tool slide_image {}"},
      // The chat members without the pane window fail under the one name "Chat".
      {104, {}, true, E_POINTER, "Chat failed: "},
      {104, {text_arg(u"hello")}, true, E_FAIL, "Chat failed: "},
      {105, {}, true, E_FAIL, "Chat failed: "},
      {106, {}, true, E_FAIL, "Chat failed: "},
      // The history answers whatever it finds, "(none)" here.
      {109, {text_arg(u"x")}, true, S_OK, ""},
      {111, {object_arg(ctrl.get())}, false, E_POINTER, "OnChart failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // Counting the lines before and after catches a second line, and also a line where there
    // should be none.
    const std::size_t before = log_lines().size();
    EXPECT_EQ(invoke(c.member, c.args, c.with_result ? &result : nullptr), c.expected);
    VariantClear(&result);  // the answer of a member that has one (Tool's text)
    const auto lines = log_lines();
    if (c.log.empty()) {
      EXPECT_EQ(lines.size(), before);
    } else {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_TRUE(lines.back().starts_with(c.log)) << lines.back();
    }
  }
  // Attach and OpenChat log what they were given, then their failure.
  for (DISPID member : {107, 108}) {
    SCOPED_TRACE(member);
    // These two add two lines each, so the line before the last is compared whole and the last by
    // its beginning only.
    EXPECT_EQ(invoke(member, {text_arg(u"x")}, &result), E_FAIL);
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], member == 107 ? "Attach x" : "OpenChat x");
    EXPECT_TRUE(lines.back().starts_with(member == 107 ? "Attach failed: " : "OpenChat failed: "));
  }
  ASSERT_EQ(invoke(109, {text_arg(u"nothing like this")}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(oleauto::to_utf8(result.bstrVal), "(none)");
  VariantClear(&result);
  // Answers go into the result by type.
  ASSERT_EQ(invoke(112, {object_arg(ctrl.get())}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
  ASSERT_EQ(invoke(113, {object_arg(ctrl.get())}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_TRUE(
      oleauto::to_utf8(oleauto::zero_terminated(result.bstrVal)).starts_with("A PowerPoint chart"));
  VariantClear(&result);
  auto about = control("cvAbout");
  ASSERT_EQ(invoke(113, {object_arg(about.get())}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_NE(result.bstrVal, nullptr);  // empty, not null
  // SysStringLen answers 0 for a null string too, so only the check above tells an empty text from
  // a missing one.
  EXPECT_EQ(SysStringLen(result.bstrVal), 0u);
  VariantClear(&result);

  // Names: the first only, exactly as written.
  LPOLESTR names[2] = {const_cast<LPOLESTR>(u"OnAction"), const_cast<LPOLESTR>(u"OnChart")};
  DISPID ids[2] = {0, 0};
  // Two names are passed, but only the first is resolved: the second id keeps its 0 and the call
  // still succeeds.
  EXPECT_EQ(addin_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 101);
  EXPECT_EQ(ids[1], 0);
  LPOLESTR lower[1] = {const_cast<LPOLESTR>(u"onaction")};
  EXPECT_EQ(addin_->GetIDsOfNames(IID_NULL, lower, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(log_lines().back(), "GetIDsOfNames: unknown callback onaction");
}

TEST_F(RibbonTest, on_command_hands_a_row_over_only_when_the_toolbar_window_takes_it) {
  HWND toolbar = window();
  // `by_variant` picks the form of the cancel flag, a reference to a VARIANT or to a VARIANT_BOOL.
  // `cancelled` means that the add-in took the command and the program must not run it.
  struct Case {
    std::string name;
    const char* id;
    bool own_command_running;
    bool chart_selected;
    bool window_there;
    bool post_fails;
    bool by_variant;
    bool cancelled;
  };
  // Font shows that being in the table is what counts: it is handed over although the markup
  // doesn't repurpose it. FileSave isn't in the table and stays with the program.
  const std::vector<Case> cases = {
      {"routed", "Copy", false, true, true, false, false, true},
      {"routed through a variant", "Bold", false, true, true, false, true, true},
      {"no chart selected", "Copy", false, false, true, false, false, false},
      {"own command running", "Bold", true, true, true, false, false, false},
      {"not in the table", "FileSave", false, true, true, false, false, false},
      {"not repurposed but listed", "Font", false, true, true, false, false, true},
      {"no toolbar window", "Delete", false, true, false, false, false, false},
      {"post fails", "Cut", false, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    routed_commands() = RoutedCommands{c.chart_selected, c.own_command_running, {}};
    toolbar_stand_in().toolbar_window = c.window_there ? toolbar : nullptr;
    desktop_.set_posts_fail(c.post_fails);
    auto ctrl = control(c.id);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the comparison below fails unless
    // the add-in writes the flag in either case.
    VARIANT_BOOL flag = 7;
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_BSTR;
    // Starting as text, the variant shows that the add-in changes its type to a boolean and not
    // just its value.
    inner.bstrVal = SysAllocString(u"text");
    VARIANT cancel;
    VariantInit(&cancel);
    if (c.by_variant) {
      cancel.vt = VT_BYREF | VT_VARIANT;
      cancel.pvarVal = &inner;
    } else {
      cancel.vt = VT_BYREF | VT_BOOL;
      cancel.pboolVal = &flag;
    }
    ASSERT_EQ(invoke(114, {object_arg(ctrl.get()), cancel}), S_OK);
    desktop_.set_posts_fail(false);
    const VARIANT_BOOL answered = c.by_variant ? inner.boolVal : flag;
    if (c.by_variant) {
      EXPECT_EQ(inner.vt, VT_BOOL);
    }
    EXPECT_EQ(answered, c.cancelled ? VARIANT_TRUE : VARIANT_FALSE);
    // After a failed post the queue has to be empty too. Otherwise the toolbar would later carry
    // out a command that the program has already run itself.
    EXPECT_EQ(routed_commands().queue.size(), c.cancelled ? 1u : 0u);
    if (c.cancelled) {
      EXPECT_EQ(routed_commands().queue.front(), find_builtin_command(c.id));
    }
    const auto got = delivered();
    // A window that got nothing has no entry in the map, and `at` would throw for it.
    EXPECT_EQ(got.contains(toolbar) ? got.at(toolbar).size() : 0u, c.cancelled ? 1u : 0u);
    VariantClear(&inner);
  }
  // A flag of another type, or none at all, leaves the program its command.
  routed_commands() = RoutedCommands{true, false, {}};
  toolbar_stand_in().toolbar_window = toolbar;
  auto copy = control("Copy");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  // A number passed by value is no flag that could be written, and a call without a flag fails as
  // well. Neither may leave a row in the queue.
  EXPECT_EQ(invoke(114, {object_arg(copy.get()), number}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(invoke(114, {object_arg(copy.get())}), E_POINTER);
  EXPECT_TRUE(routed_commands().queue.empty());
}

TEST_F(RibbonTest, execute_mso_runs_the_programs_command_without_catching_it_again) {
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  hostsim::Slide& slide = host.add_slide(deck);
  hostsim::Shape& shape = host.add_shape(slide);
  set_ui_application(host.application().get());
  auto ribbon = hostsim::Ribbon::load(addin_.get());
  ASSERT_TRUE(ribbon);
  // The ribbon object is kept twice from its onLoad callback.
  EXPECT_TRUE(ui_slots().ribbon);
  // The add-in's own state and the user interface's slots must hold the same ribbon object, not
  // two different ones.
  EXPECT_EQ(object()->state().read()->ribbon.get(), ui_slots().ribbon.get());
  HWND toolbar = window();
  toolbar_stand_in().toolbar_window = toolbar;
  // With a chart selected and a toolbar window present, Bold would normally be routed to the
  // toolbar. That makes the flag for the add-in's own command the only thing that lets it through
  // below.
  routed_commands().chart_selected = true;
  hostsim::executed_mso_commands().clear();

  execute_mso("Bold");  // nothing selected: nothing runs
  EXPECT_TRUE(hostsim::executed_mso_commands().empty());
  EXPECT_FALSE(routed_commands().running_own_command);

  host.select_shapes({&shape});
  execute_mso("Bold");  // the nested OnCommand lets it through
  EXPECT_EQ(hostsim::executed_mso_commands(), std::vector<std::string>{"Bold"});
  EXPECT_TRUE(routed_commands().queue.empty());
  // If the flag stayed up, later clicks would count as the add-in's own commands and none would be
  // routed any more.
  EXPECT_FALSE(routed_commands().running_own_command);
  EXPECT_EQ((*ribbon)->on_command("Bold"), true);  // outside execute_mso it is routed
  routed_commands().queue.clear();

  host.add_fault(hostsim::FaultRule{.member = "ExecuteMso", .description = "Not now."});
  execute_mso("Italic");
  // The flag has to come down on the failing path too; the error itself only goes to the log.
  EXPECT_FALSE(routed_commands().running_own_command);
  EXPECT_TRUE(log_lines().back().starts_with(
      "chart toolbar: Italic not done to PowerPoint's selection beside ours: Not now."))
      << log_lines().back();
  // The host is local to this test while the add-in lives until TearDown, so the three references
  // to the ribbon are dropped before the host goes.
  ribbon->reset();
  ui_slots().ribbon.reset();
  object()->state().write()->ribbon.reset();
}

TEST_F(RibbonTest, on_action_runs_tools_shows_their_notice_and_wakes_the_pane_once) {
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  hostsim::Slide& slide = host.add_slide(deck);
  hostsim::Shape& a = host.add_shape(slide);
  hostsim::Shape& b = host.add_shape(slide);
  // A text box serves as a shape that is no chart and belongs to no group.
  hostsim::ShapeSpec text;
  text.type = hostsim::mso::TextBox;
  hostsim::Shape& note = host.add_shape(slide, text);
  ComPtr<IDispatch> app = host.application();
  set_ui_application(app.get());
  // The control is a temporary that lives to the end of the whole expression, which is just long
  // enough for the borrowed argument.
  auto run = [&](const char* id) { return invoke(101, {object_arg(control(id).get())}); };

  EXPECT_EQ(run("cvAlignLeft"), E_POINTER);  // no application object kept yet
  // The failure above came although the user interface's application was already set: OnAction
  // needs the one kept in the add-in's state.
  object()->state().write()->application = app;

  HWND pane = window();
  pane_ui::pane_thread_values().pane_window = pane;
  ShowWindow(pane, SW_HIDE);            // a hidden pane: the notice goes to a message box
  ASSERT_EQ(run("cvAlignLeft"), S_OK);  // nothing selected: the tool leaves a notice
  ASSERT_EQ(message_box_texts().size(), 1u);
  const auto lines = log_lines();
  // The user's notice is also logged, with the same text behind "notice: ".
  EXPECT_NE(std::ranges::find(lines, "notice: " + message_box_texts()[0]), lines.end());
  host.select_shapes({&a, &b});
  ASSERT_EQ(run("cvAlignLeft"), S_OK);  // a tool that leaves no notice shows nothing
  EXPECT_EQ(message_box_texts().size(), 1u);
  // Two clicks before the pane handled the first wake-up post it once.
  EXPECT_EQ(delivered().at(pane), std::vector<UINT>{0x8001});

  ASSERT_EQ(run("cvAbout"), S_OK);
  EXPECT_EQ(message_box_texts().back(),
            "Corvella 0.2.0\n\nConnected to PowerPoint. 2 shape(s) selected.");

  host.select_shapes({&note});
  ASSERT_EQ(run("cvChartData"), S_OK);
  EXPECT_EQ(message_box_texts().back(), "Select a chart to edit its data.");
  EXPECT_TRUE(data_sheet_stand_in().opened.empty());
  // A member of a chart's group selected: that chart's data opens.
  hostsim::ShapeSpec chart_spec;
  chart_spec.has_chart = true;
  hostsim::Shape& chart = host.add_shape(slide, chart_spec);
  hostsim::Shape& label = host.add_shape(slide);
  // Only the label gets selected below, so opening the data requires going from the member to its
  // group and from there to the chart in it.
  host.group(slide, {&chart, &label});
  host.select_shapes({&label});
  ASSERT_EQ(run("cvChartData"), S_OK);
  EXPECT_EQ(data_sheet_stand_in().opened, std::vector<std::int32_t>{chart.id});
  // Our chart clicked: the toolbar serves it and the program's selection holds none of ours.
  host.select_shapes({&note});
  data_sheet_stand_in().opened.clear();
  // The program's selection is the text box, for which the same button just showed a notice. The
  // current chart has to win over it.
  thread_state().current_chart = chart::CurrentChart{chart.id, {chart.id}, {}};
  ASSERT_EQ(run("cvChartData"), S_OK);
  thread_state().current_chart.reset();
  EXPECT_EQ(data_sheet_stand_in().opened, std::vector<std::int32_t>{chart.id});
  host.select_shapes({&label});
  data_sheet_stand_in().failure = "the window can't be made";
  // The call succeeds even though the window can't be made; the failure reaches the user as a
  // message.
  ASSERT_EQ(run("cvChartData"), S_OK);
  EXPECT_EQ(message_box_texts().back(),
            "The chart's data couldn't be opened: the window can't be made");
  ASSERT_EQ(run("cvLibrary"), S_OK);
  EXPECT_EQ(library_window_requests(), 1);
  ASSERT_NE(library_window(), nullptr);
  EXPECT_TRUE(IsWindowVisible(library_window()));
  // Destroying the window has to clear the global handle as well, or the next request would go to
  // a dead window.
  DestroyWindow(library_window());
  EXPECT_EQ(library_window(), nullptr);
  EXPECT_FALSE(sandbox::waiting_runner_state().open);
  sandbox::wait_for_runner_start(std::chrono::seconds(30));
  // Neither SetUp nor TearDown resets this count, so the test puts it back itself.
  library_window_requests() = 0;
  // The add-in outlives the host of this test, so its reference to the application is dropped
  // while the host still exists.
  object()->state().write()->application.reset();
}

TEST_F(RibbonTest, events_wake_their_windows_once_and_always_tell_the_toolbar) {
  HWND pane = window();
  HWND sheet = window();
  // `pane` and `sheet` say which window is woken, `kind` is the middle number of the toolbar's
  // change record, and `ends_session` says whether data sheet sessions are ended.
  struct Case {
    DISPID id;
    bool pane;
    bool sheet;
    std::int32_t kind;  // -1: ignored
    bool ends_session;
  };
  // The last entries are ids to ignore: 2005 lies among the handled ones, while 2000 and 2034 lie
  // just outside them.
  const std::vector<Case> cases = {
      {2001, true, true, 0, false},    {2004, true, true, 2, false},
      {2009, true, false, 2, true},    {2010, true, false, 2, true},
      {2011, false, false, 2, false},  {2014, false, false, 2, false},
      {2016, true, true, 1, false},    {2032, true, false, 7, false},
      {2033, true, false, 3, false},   {2005, false, false, -1, false},
      {2000, false, false, -1, false}, {2034, false, false, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    pane_ui::pane_thread_values().pane_window = pane;
    // A flag left up by the case before would hold back this case's wake-up.
    pane_ui::pane_thread_values().refresh_posted = false;
    data_sheet_window() = WakeSlot{sheet, false};
    toolbar_stand_in().events.clear();
    data_sheet_stand_in().sessions_ended = 0;
    // The same event is sent twice before the messages are delivered. The windows may get one
    // wake-up for both, but the toolbar has to hear of each.
    on_application_event(c.id);
    on_application_event(c.id);  // before either window handled its message
    const auto got = delivered();
    EXPECT_EQ(got.contains(pane) ? got.at(pane) : std::vector<UINT>{},
              c.pane ? std::vector<UINT>{0x8001} : std::vector<UINT>{});
    EXPECT_EQ(got.contains(sheet) ? got.at(sheet) : std::vector<UINT>{},
              c.sheet ? std::vector<UINT>{0x8002} : std::vector<UINT>{});
    if (c.kind < 0) {
      EXPECT_TRUE(toolbar_stand_in().events.empty());
    } else {
      // No toolbar window and none can be made: only the change record, both times.
      EXPECT_EQ(toolbar_stand_in().events,
                (std::vector<ToolbarEvent>{{2, c.kind, 0}, {2, c.kind, 0}}));
    }
    // Ending a session isn't merged like the wake-ups are, so two events count as two.
    EXPECT_EQ(data_sheet_stand_in().sessions_ended, c.ends_session ? 2 : 0);
  }
  // With the toolbar window there, a refresh request follows each change.
  toolbar_stand_in().events.clear();
  // Now the toolbar window can be made on demand, and the single event yields two entries: the
  // change with kind 1 and then the refresh request.
  toolbar_stand_in().hooks_create_window = true;
  on_application_event(2017);
  EXPECT_EQ(toolbar_stand_in().events,
            (std::vector<ToolbarEvent>{{2, 1, 0}, toolbar_refresh_event}));
  // A failed post clears the flag, so the next event tries again.
  data_sheet_window() = WakeSlot{sheet, false};
  desktop_.set_posts_fail(true);
  on_application_event(2001);
  desktop_.set_posts_fail(false);
  // The flag means that a wake-up is on its way. Left up after a failed post, it would hold back
  // the wake-ups that follow.
  EXPECT_FALSE(data_sheet_window().wake_posted);
}

TEST_F(RibbonTest, the_task_pane_is_created_once_then_toggled) {
  std::int32_t visible = 0;
  std::vector<std::pair<std::string, std::int32_t>> puts;
  const std::vector<std::u16string> pane_members = {u"Visible", u"DockPosition", u"Width",
                                                    u"Delete"};
  // Declared before it is assigned because the handler looks at the pane's own record of calls,
  // which it reaches through this variable by reference.
  ComPtr<ScriptedDispatch> pane;
  pane = ScriptedDispatch::create(pane_members, [&](DISPID member, VARIANT* result) {
    // The call being handled is already the newest entry in the record.
    const testing::SeenInvoke& call = pane->invokes.back();
    if (call.flags == DISPATCH_PROPERTYPUT) {
      VARIANT value = *call.args[0].get();
      // Booleans become 0 or 1, since VARIANT_TRUE is -1; other values are read as whole numbers.
      // That lets one list hold all the properties that were set.
      const std::int32_t n = value.vt == VT_BOOL ? (value.boolVal != 0 ? 1 : 0) : value.lVal;
      // Member ids count from 1 in the order of the names, so id 1 is "Visible" and id 3 is
      // "Width".
      puts.emplace_back(oleauto::to_utf8(pane_members[member - 1]), n);
      if (member == 1) visible = n;
    } else if (result != nullptr) {
      *result = oleauto::Variant::boolean(visible != 0).detach();
    }
    return S_OK;
  });
  int created = 0;
  auto factory = ScriptedDispatch::create(
      std::vector<std::u16string>{u"CreateCTP"}, [&](DISPID, VARIANT* result) {
        ++created;
        *result = oleauto::Variant::dispatch(pane.get()).detach();
        return S_OK;
      });
  Addin* a = object();
  EXPECT_EQ(a->create_task_pane(), E_POINTER);
  EXPECT_EQ(log_lines().back(), "no CTP factory yet");

  // Set before the pane is created because its width depends on it: 120 / 96 is 1.25, and 450 /
  // 1.25 is 360 at 96 dpi.
  desktop_.set_system_dpi(120);
  ASSERT_EQ(invoke(1, {object_arg(factory.get())}), S_OK);
  ASSERT_EQ(a->create_task_pane(), S_OK);
  EXPECT_EQ(created, 1);
  // The list also fixes the order: docking comes first, and the width is set after the pane has
  // been made visible.
  EXPECT_EQ(puts, (std::vector<std::pair<std::string, std::int32_t>>{
                      {"DockPosition", 2}, {"Visible", 1}, {"Width", 450}}));
  EXPECT_EQ(factory->invokes[0].args.size(), 2u);  // "Corvella" then "Corvella.Pane", last first
  EXPECT_EQ(oleauto::to_utf8(oleauto::zero_terminated(factory->invokes[0].args[1].get()->bstrVal)),
            "Corvella.Pane");
  EXPECT_EQ(log_lines().back(), "pane shown");
  // The scripted pane offers no events. Failing to connect to them is logged and doesn't keep the
  // pane from being shown.
  EXPECT_TRUE(std::ranges::any_of(log_lines(), [](const std::string& l) {
    return l.starts_with("task pane events not connected: ");
  }));

  puts.clear();
  // The first call reads that the pane is visible and hides it, the second does the reverse.
  // `created` staying at 1 shows that the factory isn't asked again.
  ASSERT_EQ(a->create_task_pane(), S_OK);  // hides
  ASSERT_EQ(a->create_task_pane(), S_OK);  // shows again
  EXPECT_EQ(created, 1);
  EXPECT_EQ(puts,
            (std::vector<std::pair<std::string, std::int32_t>>{{"Visible", 0}, {"Visible", 1}}));
  desktop_.set_system_dpi(96);
  {
    auto state = a->state().write();
    // The handlers of both objects refer to variables of this test, so the add-in must not hold on
    // to them after it ends.
    state->task_pane.reset();
    state->ctp_factory.reset();
  }
  ui_slots().task_pane.reset();
}

TEST_F(RibbonTest, pictures_are_drawn_at_the_system_dpi_and_unknown_names_refused) {
  struct Case {
    UINT dpi;
    std::int32_t size;
  };
  // The size is 32 * dpi / 96, so 144 gives 48 and 192 gives 64. At 72 that would be 24, but 32 is
  // the least.
  for (const Case& c : {Case{96, 32}, Case{144, 48}, Case{72, 32}, Case{192, 64}}) {
    SCOPED_TRACE(c.dpi);
    desktop_.set_system_dpi(c.dpi);
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(invoke(110, {text_arg(u"chart_pie")}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    const desktop::BitmapPixels pixels =
        desktop::bitmap_pixels(desktop::picture_bitmap(result.pdispVal));
    EXPECT_EQ(pixels.width, c.size);
    // A negative height marks a bitmap whose rows run from the top down.
    EXPECT_EQ(pixels.height, -c.size);
    // Something was drawn, and the pixels are BGRA with premultiplied alpha.
    bool drawn = false;
    // Four bytes make a pixel, with alpha last. Premultiplied colour can't exceed its alpha, and
    // the third byte, red, is tested for that.
    for (std::size_t i = 0; i < pixels.bgra.size(); i += 4) {
      drawn = drawn || pixels.bgra[i + 3] != 0;
      EXPECT_LE(pixels.bgra[i + 2], pixels.bgra[i + 3]);
    }
    EXPECT_TRUE(drawn);
    VariantClear(&result);
  }
  desktop_.set_system_dpi(96);
  EXPECT_EQ(desktop::live_bitmap_count(), 0u);  // the picture owned and freed its bitmap
  // Covers an unknown name behind the right prefix, a name without the prefix, and the prefix on
  // its own.
  for (const char16_t* name : {u"chart_unknown", u"icon", u"chart_"}) {
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(invoke(110, {text_arg(name)}, &result), E_INVALIDARG);
  }
  for (std::string_view name : {"logo", "library", "chart_datasheet", "chart_waterfall_down"}) {
    EXPECT_TRUE(ribbon_image_svg(name).has_value()) << name;
    EXPECT_TRUE(render_svg_icon(*ribbon_image_svg(name), 32).has_value()) << name;
  }
  // Markup that can't be read gives no picture instead of an empty one.
  EXPECT_FALSE(render_svg_icon("<svg", 32).has_value());
  // The picture is nested 28 wide and high at offset 2 within 32, which leaves a margin of 2 on
  // each side.
  EXPECT_TRUE(logo_icon().starts_with(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"><svg x="2" y="2" width="28" height="28" )"));
}

// Unless told otherwise the entry is empty, not listed and has the id 5, which is the id the
// checks below expect back. The order of the arguments differs from that of the fields.
chart::PlaceholderEntry placeholder(std::uint8_t kind, chart::ShapeBox box, bool empty = true,
                                    bool listed = false, std::int32_t id = 5) {
  return chart::PlaceholderEntry{box, id, kind, empty, listed};
}

TEST_F(RibbonTest, the_gallery_box_follows_the_slides_placeholders) {
  const chart::ChartData columns = *chart::gallery_sample("clustered");
  // Every text measures 12, which keeps the doughnut's width below computable by hand.
  const auto font = [](float, float) { return 12.0f; };
  chart::SlideSetup blank;
  blank.slide_width = 960;
  blank.slide_height = 540;
  ChartPlace place = choose_chart_box(blank, columns, font);
  // For 960 by 540 the numbers come to 0.1 and 0.8 of the width and 0.22 and 0.66 of the height.
  EXPECT_FLOAT_EQ(place.box.left, 96);
  EXPECT_FLOAT_EQ(place.box.top, 118.8f);
  EXPECT_FLOAT_EQ(place.box.width, 768);
  EXPECT_FLOAT_EQ(place.box.height, 356.4f);
  EXPECT_FALSE(place.placeholder);

  chart::SlideSetup body = blank;  // a body placeholder of exactly 0.4 H is unsuitable
  body.slide_placeholders = {placeholder(2, {50, 100, 800, 216})};
  EXPECT_FALSE(choose_chart_box(body, columns, font).placeholder);
  // 0.4 * 540 is 216, so one more is just enough for the placeholder to be taken.
  body.slide_placeholders = {placeholder(2, {50, 100, 800, 217})};
  EXPECT_EQ(choose_chart_box(body, columns, font).placeholder, 5);

  chart::SlideSetup two = blank;  // the selected empty content placeholder wins
  // The third is the largest and is listed, but it isn't empty. Of the two empty ones, which are
  // equal in size, the listed one with id 8 is taken.
  two.slide_placeholders = {placeholder(3, {10, 10, 400, 300}, true, false, 7),
                            placeholder(3, {500, 10, 400, 300}, true, true, 8),
                            placeholder(5, {0, 0, 900, 500}, false, true, 9)};
  place = choose_chart_box(two, columns, font);
  EXPECT_EQ(place.placeholder, 8);
  EXPECT_FLOAT_EQ(place.box.left, 500);

  chart::SlideSetup layout = blank;  // the layout's largest, the later of equal ones
  // 400 * 300 and 300 * 400 are both 120000, so the later one wins with its left edge at 20. The
  // entry of kind 0 covers the whole slide and is still passed over.
  layout.layout_placeholders = {placeholder(3, {10, 10, 400, 300}),
                                placeholder(0, {0, 0, 960, 540}),
                                placeholder(5, {20, 20, 300, 400})};
  place = choose_chart_box(layout, columns, font);
  // A placeholder of the layout lends only its box; no id is answered, unlike for one on the slide
  // itself.
  EXPECT_FALSE(place.placeholder);
  EXPECT_FLOAT_EQ(place.box.left, 20);

  // A doughnut gets a square, centred across the box, leaving room for its legend.
  const chart::ChartData doughnut = *chart::gallery_sample("doughnut");
  chart::SlideSetup content = blank;
  content.layout_placeholders = {placeholder(3, {60, 130, 840, 360})};
  place = choose_chart_box(content, doughnut, font);
  EXPECT_LT(place.box.width, 360);
  EXPECT_FLOAT_EQ(place.box.height, 360);
  EXPECT_FLOAT_EQ(place.box.left + place.box.width / 2, 60 + 420);
  // With 12 for the text this is 360 - (6 + 18.36 + 7) - 1.5 + 3, about 330.14. The full height of
  // 360 is kept, and the chart is centred on 480, the middle of the placeholder.
  EXPECT_FLOAT_EQ(place.box.width, 360 - (0.5f * 12 + 1.53f * 12 + 7) - 1.5f + 3);
}

TEST_F(RibbonTest, a_gallery_insertion_pastes_the_package_tagged_into_the_chosen_box) {
  chart::testing::FakeHost host;
  auto inserted = insert_gallery_chart(host, "waterfall_down");
  ASSERT_TRUE(inserted.has_value()) << inserted.error();
  ASSERT_EQ(host.pasted.size(), 1u);
  const chart::testing::FakeShape* shape = host.find(inserted->id);
  ASSERT_NE(shape, nullptr);
  // The same left edge as for the blank slide of width 960 in the test above.
  EXPECT_FLOAT_EQ(shape->box.left, 96);
  auto tag = chart::parse_tag(shape->tags.at("CORVELLA.CHART"));
  ASSERT_TRUE(tag.has_value());
  // The tag keeps only the general kind: waterfall_down is stored as a waterfall.
  EXPECT_EQ(tag->kind, chart::ChartKind::waterfall);
  EXPECT_EQ(host.call_count(chart::testing::HostSlot::ensure_chart_frame), 1u);

  EXPECT_EQ(insert_gallery_chart(host, "radar").error(), "there is no chart radar");
  // An error from the host is passed on word for word, while an unknown kind gets a message of the
  // add-in's own.
  host.fail(chart::testing::HostSlot::host_theme_colors, "PowerPoint: no theme");
  EXPECT_EQ(insert_gallery_chart(host, "pie").error(), "PowerPoint: no theme");
}

TEST_F(RibbonTest, on_chart_reports_what_went_wrong_to_the_user_and_answers_success) {
  auto gallery = control("cvChartGallery");
  // No application has been set in this test, so the insertion has to fail. The callback still
  // answers S_OK, and the user learns the reason from the message box.
  EXPECT_EQ(invoke(111, {object_arg(gallery.get()), text_arg(u"cvChart_pie"), text_arg(u"9")}),
            S_OK);
  EXPECT_EQ(message_box_texts().back(),
            "The chart couldn't be inserted: PowerPoint is not available");
  const auto lines = log_lines();
  // The click is logged with the id of the chosen item even though nothing was inserted.
  EXPECT_NE(std::ranges::find(lines, "OnChart cvChart_pie"), lines.end());
}

}  // namespace
}  // namespace corvella::windows
