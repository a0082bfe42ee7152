// The overlays' events and window input over a deck window on the simulated desktop, at 96 and
// 144 DPI, with the overlay windows of the real host: a column chart laid out in a plot 400 × 200
// points at (100, 50) in a frame (50, 10)-(550, 300), shown at one pixel per point and DPI factor,
// the slide's top-left corner at (0, 100). Moves run on the simulated presentation program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <fmt/format.h>
#include <pugixml.hpp>

#include <chart/apply.h>
#include <chart/command_text.h>
#include <chart/facts.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/overlay_input.h>
#include <chart/overlay_view.h>
#include <chart/package.h>
#include <desktop/composition.h>
#include <desktop/desktop.h>
#include <desktop/input.h>
#include <hostsim/host.h>

#include "../../clipboard/tests/log_capture.h"
#include "chart_handles/chart_handles.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_window_proc.h"
#include "scoped_env.h"
#include "seeded_runs.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"
#include "windows_typing.h"

namespace corvella::windows {
namespace {

using desktop::CompositionSim;

std::vector<UINT>& toolbar_posts() {
  static std::vector<UINT> posts;
  return posts;
}

LRESULT CALLBACK toolbar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg >= WM_APP && msg <= WM_APP + 9) toolbar_posts().push_back(msg);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

chart::HandleModel column_handles(chart::ChartKind kind = chart::ChartKind::clustered,
                                  chart::Style style = {}, double value_max = 50, double unit = 1) {
  chart::ChartData data;
  data.kind = kind;
  for (int k = 0; k < 4; ++k)
    data.categories.push_back("C" + std::to_string(k));
  for (int s = 0; s < 2; ++s) {
    chart::ChartSeries row{"S" + std::to_string(s), {}};
    for (int k = 0; k < 4; ++k)
      row.values.push_back((10.0 + s * 7 + k * 3) * unit);
    data.series.push_back(row);
  }
  chart::PlotFrame frame;
  frame.left = 100;
  frame.top = 50;
  frame.width = 400;
  frame.height = 200;
  frame.value_max = value_max;
  frame.category_count = 4;
  style.labels = true;  // value labels, with their grips
  chart::Tag tag = chart::chart_facts(data, style);
  std::optional<chart::HandleModel> model = chart::build_handle_model(
      chart::build_loaded_chart(data, tag, chart::ThemePalette{}, 14, nullptr), frame, 1.0);
  EXPECT_TRUE(model.has_value());
  model->shape_box = chart::TextBox{50, 10, 550, 300};
  // One value label, above the second column of the first series.
  if (model->labels.empty()) model->labels.push_back({"21", 0, 1, 190, 150, 24, 14});
  chart::collect_grips(*model);
  return *model;
}

constexpr chart::TextBox chart_box{50, 10, 550, 300};
constexpr ChartFrame chart_frame{50, 10, 500, 290};
constexpr std::uint32_t chart_id = 7;

class ChartHandlesTest : public ::testing::TestWithParam<UINT> {
 protected:
  ChartHandlesTest() {
    desktop::install(&desk_);
    CompositionSim::reset();
    desk_.set_monitor_dpi(desk_.primary_monitor(), GetParam());
    previous_ = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    for (const char16_t* name : {u"PPTFrameClass", u"MDIClient", u"mdiClass"}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    WNDCLASSEXW tc{};
    tc.cbSize = sizeof(tc);
    tc.lpfnWndProc = toolbar_proc;
    tc.lpszClassName = u"CorvellaChartToolbar";
    RegisterClassExW(&tc);
    toolbar_posts().clear();
    deck_ = CreateWindowExW(0, u"PPTFrameClass", u"Deck - PowerPoint", WS_POPUP | WS_VISIBLE, 0, 0,
                            1000, 700, nullptr, nullptr, nullptr, nullptr);
    mdi_ = CreateWindowExW(0, u"MDIClient", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 700, deck_,
                           nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"mdiClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 700, mdi_, nullptr,
                    nullptr, nullptr);
    toolbar_window() = CreateWindowExW(WS_EX_LAYERED, u"CorvellaChartToolbar", u"", WS_POPUP, 0, 0,
                                       1, 1, nullptr, nullptr, nullptr, nullptr);
    thread_state() = ToolbarController{};
    overlay_requests() = OverlayRequests{};
    install_chart_handles();
  }
  ~ChartHandlesTest() override {
    uninstall_chart_handles();
    chart_handles_links() = ChartHandlesLinks{};
    overlay_requests() = OverlayRequests{};
    drop_overlay_hosts();
    destroy_overlay_windows();
    overlay_registry() = OverlayRegistry{};
    thread_state() = ToolbarController{};
    DestroyWindow(toolbar_window());
    toolbar_window() = nullptr;
    if (IsWindow(deck_)) DestroyWindow(deck_);
    set_ui_application(nullptr);
    SetThreadDpiAwarenessContext(previous_);
    CompositionSim::reset();
    desktop::install(nullptr);
  }

  double s() const { return GetParam() / 96.0; }
  std::int32_t px(double v) const { return static_cast<std::int32_t>(std::lround(v * s())); }
  RECT area() const { return {px(50), 100 + px(10), px(550), 100 + px(300)}; }

  OverlayHost& shown(OverlayHost& host, std::uint32_t id, OverlayMode mode,
                     chart::HandleModel handles = column_handles()) {
    host.model.chart_frame = chart_box;
    show_chart_overlay(host, deck_, id, chart::overlay_chart_of(handles, chart_box), handles,
                       area(), chart_frame, mode);
    return host;
  }
  OverlayHost& main_shown() {
    OverlayRegistry& registry = overlay_registry();
    if (!registry.main_host) registry.main_host = create_overlay_host();
    EXPECT_NE(registry.main_host, nullptr);
    return shown(*registry.main_host, chart_id, OverlayMode::interactive);
  }
  HWND overlay_window() const {
    const auto& windows = overlay_registry().windows;
    return windows.empty() ? nullptr : windows.front().window;
  }
  POINT gap_grip(const OverlayHost& host) const { return grip_point(host, chart::grip::gap); }
  POINT grip_point(const OverlayHost& host, std::uint8_t kind) const {
    for (const chart::Grip& g : host.model.layout->grips)
      if (g.kind == kind) {
        const chart::PixelPoint at = host.model.view.map(g.x, g.y);
        return {host.origin->x + px(at.x), host.origin->y + px(at.y)};
      }
    ADD_FAILURE() << "no grip of kind " << int(kind);
    return {};
  }
  // A pointer message at a screen point, as the overlay window receives it.
  void send(UINT message, POINT at, WPARAM keys = 0) {
    SendMessageW(overlay_window(), message, keys, MAKELPARAM(at.x, at.y));
  }
  // The wake-ups waiting for the toolbar window, taken out of its queue.
  int wakes() {
    MSG msg{};
    while (PeekMessageW(&msg, toolbar_window(), 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
    return static_cast<int>(std::count(toolbar_posts().begin(), toolbar_posts().end(), WM_APP + 3));
  }

  testing::LogFolder log_;
  desktop::SimDesktop desk_;
  DPI_AWARENESS_CONTEXT previous_ = nullptr;
  HWND deck_ = nullptr;
  HWND mdi_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Dpi, ChartHandlesTest, ::testing::Values(96u, 144u));

// Whether a line of the add-in's log begins with the text.
bool logged_in(const testing::LogFolder& log, const std::string& text) {
  for (const std::string& line : log.lines())
    if (line.rfind(text, 0) == 0) return true;
  return false;
}

const chart::ChartCommand* edit_command(const chart::MenuAction& action) {
  const auto* edit = std::get_if<chart::MenuAction::Edit>(&action.action);
  return edit != nullptr ? &edit->command : nullptr;
}

TEST_P(ChartHandlesTest, the_screen_point_becomes_the_overlays_own_point) {
  OverlayHost& host = main_shown();
  ASSERT_TRUE(host.origin);
  const auto [x, y] =
      overlay_point_to_local(host, host.origin->x + px(30), host.origin->y + px(12));
  EXPECT_FLOAT_EQ(static_cast<float>(x), 30.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(y), 12.0f);
}

TEST_P(ChartHandlesTest, a_gap_drag_hands_one_gap_command_to_the_toolbar_with_one_wake_up) {
  OverlayHost& host = main_shown();
  const POINT grip = gap_grip(host);
  send(WM_LBUTTONDOWN, grip, MK_LBUTTON);
  EXPECT_EQ(overlay_registry().captured, &host) << "the press took the capture";
  for (int step = 1; step <= 3; ++step)
    send(WM_MOUSEMOVE, {grip.x + px(6 * step), grip.y}, MK_LBUTTON);
  send(WM_LBUTTONUP, {grip.x + px(18), grip.y});
  EXPECT_EQ(overlay_registry().captured, nullptr);
  const auto& actions = overlay_handover().actions;
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions.front().chart_id, static_cast<std::int32_t>(chart_id));
  const chart::ChartCommand* command = edit_command(actions.front().action);
  ASSERT_NE(command, nullptr);
  EXPECT_TRUE(std::holds_alternative<chart::ChartCommand::Gap>(command->command))
      << chart::command_log_text(*command);
  EXPECT_EQ(wakes(), 1);
  EXPECT_TRUE(overlay_requests().redraw_chart_windows) << "the toolbar redraws after the work";

  // The toolbar takes it for its chart; another chart's id drops it with its line.
  EXPECT_EQ(take_toolbar_actions(static_cast<std::int32_t>(chart_id)).size(), 1u);
  EXPECT_TRUE(overlay_handover().actions.empty());
}

TEST_P(ChartHandlesTest, queued_actions_wake_the_toolbar_once_and_keep_their_order_and_flags) {
  OverlayHost& host = main_shown();
  queue_toolbar_action(host, chart::MenuAction{chart::MenuAction::Data{}}, false);
  queue_toolbar_action(host, chart::MenuAction{chart::MenuAction::SelectAll{}}, true);
  queue_toolbar_action(host, chart::MenuAction{chart::MenuAction::Annotate{}}, false);
  EXPECT_EQ(wakes(), 1);
  const auto taken = take_toolbar_actions(static_cast<std::int32_t>(chart_id));
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<chart::MenuAction::Data>(taken[0].first.action));
  EXPECT_TRUE(taken[1].second) << "the flagged one keeps its flag";
  EXPECT_FALSE(taken[2].second);

  // For another chart: dropped with the line naming both.
  queue_toolbar_action(host, chart::MenuAction{chart::MenuAction::Data{}}, false);
  EXPECT_TRUE(take_toolbar_actions(5).empty());
  EXPECT_TRUE(logged_in(log_, "chart handles: Data was for shape 7, not 5: dropped"));

  // Nothing shown: dropped at once.
  hide_overlay(host);
  queue_toolbar_action(host, chart::MenuAction{chart::MenuAction::Data{}}, false);
  EXPECT_TRUE(overlay_handover().actions.empty());
  EXPECT_TRUE(logged_in(log_, "chart handles: Data with no chart shown: dropped"));
}

TEST_P(ChartHandlesTest, a_lost_capture_ends_the_press_like_a_release) {
  OverlayHost& host = main_shown();
  const POINT grip = gap_grip(host);
  send(WM_LBUTTONDOWN, grip, MK_LBUTTON);
  send(WM_MOUSEMOVE, {grip.x + px(12), grip.y}, MK_LBUTTON);
  ASSERT_TRUE(host.model.pressed);
  desk_.set_cursor_pos({grip.x + px(12), grip.y});
  SendMessageW(overlay_window(), WM_CAPTURECHANGED, 0, 0);
  EXPECT_FALSE(host.model.pressed);
  EXPECT_EQ(overlay_registry().captured, nullptr);
  EXPECT_EQ(overlay_handover().actions.size(), 1u) << "the drag's command as at a release";
}

TEST_P(ChartHandlesTest, a_label_retyped_in_place_is_committed_when_the_focus_goes) {
  OverlayHost& host = main_shown();
  ASSERT_FALSE(host.model.layout->labels.empty());
  const chart::LabelHandle label = host.model.layout->labels.front();
  const chart::PixelPoint at =
      host.model.view.map(label.left + label.width / 2, label.top + label.height / 2);
  send(WM_LBUTTONDBLCLK, {host.origin->x + px(at.x), host.origin->y + px(at.y)}, MK_LBUTTON);
  ASSERT_TRUE(host.model.edit) << "the double click opened the label's text";
  EXPECT_EQ(host.model.edit->kind, chart::edit_kind::wording);
  EXPECT_TRUE(host.model.edit->all_selected);
  EXPECT_EQ(host.model.edit->text, label.text);
  for (char16_t c : std::u16string(u"Peak \u00e9"))
    SendMessageW(overlay_window(), WM_CHAR, c, 0);
  SendMessageW(overlay_window(), WM_CHAR, 0x85, 0);  // ignored
  SendMessageW(overlay_window(), WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(host.model.edit);
  ASSERT_EQ(overlay_handover().actions.size(), 1u);
  const chart::ChartCommand* command = edit_command(overlay_handover().actions.front().action);
  ASSERT_NE(command, nullptr);
  EXPECT_NE(chart::command_log_text(*command).find("Peak \u00e9"), std::string::npos)
      << chart::command_log_text(*command);
}

// Unicode's White_Space characters (PropList.txt): what the ends of a text the user typed lose
// when it is kept.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string without_white_ends(std::u32string text) {
  while (!text.empty() && white_space(text.back()))
    text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && white_space(text[first]))
    ++first;
  return text.substr(first);
}

// The chart part written for the overlay's chart with `command` carried out on its style.
std::string chart_part_with(const chart::HandleModel& layout, const chart::ChartCommand& command) {
  chart::Style style = layout.chart.style;
  chart::apply_command_to_model(layout.chart.data, style, command);
  const chart::LayoutSizes sizes{480, 300, 14};
  const chart::ChartPlot plot =
      chart::layout_with_other(layout.chart.data, chart::ThemePalette{}, style, sizes);
  auto package = chart::write_chart_package(layout.chart.data, plot, sizes.width, sizes.height);
  if (!package) return "(no package: " + package.error() + ")";
  auto copied = chart::read_copied_package(*package);
  if (!copied) return "(no chart part: " + copied.error() + ")";
  return copied->chart_xml;
}

// The text the chart part gives the label of a series' point, read as XML: its runs, a line
// break as "\n"; none when the label has no text of its own.
std::optional<std::string> part_label_text(const std::string& chart_xml, std::uint64_t series,
                                           std::uint64_t point) {
  pugi::xml_document document;
  if (!document.load_buffer(chart_xml.data(), chart_xml.size(),
                            pugi::parse_default | pugi::parse_ws_pcdata))
    return std::nullopt;
  const std::string path = fmt::format(
      "//c:ser[c:idx/@val='{}']/c:dLbls/c:dLbl[c:idx/@val='{}']/c:tx/c:rich", series, point);
  const pugi::xpath_node rich = document.select_node(path.c_str());
  if (!rich) return std::nullopt;
  std::string text;
  bool first = true;
  for (pugi::xml_node paragraph : rich.node().children("a:p")) {
    if (!first) text += '\n';
    first = false;
    for (pugi::xml_node run : paragraph.children()) {
      if (std::string_view(run.name()) == "a:r") text += run.child("a:t").text().get();
      if (std::string_view(run.name()) == "a:br") text += '\n';
    }
  }
  return text;
}

// A label retyped in place as Windows delivers the keys (the composer's key-message generator:
// AltGr as Ctrl and Alt held, dead keys, a character beyond the first plane as its UTF-16 pair
// in two WM_CHARs, Backspace between them; shortcuts with their control characters, and
// Ctrl+Space with its space) holds what a plain editor holds after the same strokes: the first
// character replaces the selected text, a shortcut types nothing. Return keeps it: the chart part
// written with the command shows the label as typed, its white ends left out. Fixed rows: texts
// whose characters beyond the first plane were dropped, and Ctrl+Space, which typed a space.
TEST_P(ChartHandlesTest, a_label_retyped_as_windows_delivers_the_keys_holds_what_was_typed) {
  using test_support::Stroke;
  OverlayHost& host = main_shown();
  ASSERT_FALSE(host.model.layout->labels.empty());
  const chart::LabelHandle label = host.model.layout->labels.front();
  const chart::PixelPoint at =
      host.model.view.map(label.left + label.width / 2, label.top + label.height / 2);
  const auto open_label = [&] {
    host.model.edit.reset();
    overlay_handover().actions.clear();
    send(WM_LBUTTONDBLCLK, {host.origin->x + px(at.x), host.origin->y + px(at.y)}, MK_LBUTTON);
    return host.model.edit.has_value();
  };
  const Stroke ctrl_space =
      test_support::key_stroke(VK_SPACE, {.ctrl = true}, u" ", {}, "Ctrl+Space");
  // After Return: the command that keeps the typed text, and the label in the chart part. An
  // edit left as it opened (nothing typed, or its own text typed again) may keep its text or
  // not; one erased, or left with white space only, keeps no text of its own.
  const auto kept = [&](const std::u32string& typed, bool touched, const std::string& trace) {
    test_support::deliver(overlay_window(), test_support::key_stroke(VK_RETURN, {}, u"\r"));
    EXPECT_FALSE(host.model.edit) << "Return ends the edit\n" << trace;
    const std::u32string trimmed = without_white_ends(typed);
    const bool as_opened = !touched || test_support::utf8(typed) == label.text;
    const std::string expected = touched ? test_support::utf8(trimmed) : label.text;
    const auto& actions = overlay_handover().actions;
    if (touched && trimmed.empty()) {
      // A label whose text is erased shows its value again: no text of its own is kept.
      if (actions.empty()) return;
      ASSERT_EQ(actions.size(), 1u) << trace;
      const chart::ChartCommand* command = edit_command(actions.front().action);
      ASSERT_NE(command, nullptr) << trace;
      const auto* type_text = std::get_if<chart::ChartCommand::TypeText>(&command->command);
      ASSERT_NE(type_text, nullptr) << chart::command_log_text(*command);
      EXPECT_EQ(type_text->text, "") << trace;
      EXPECT_EQ(
          part_label_text(chart_part_with(*host.model.layout, *command), label.series, label.point),
          std::nullopt)
          << "the label in the chart part\n"
          << trace;
      return;
    }
    if (as_opened && actions.empty()) return;
    ASSERT_EQ(actions.size(), 1u) << trace;
    const chart::ChartCommand* command = edit_command(actions.front().action);
    ASSERT_NE(command, nullptr) << trace;
    const auto* type_text = std::get_if<chart::ChartCommand::TypeText>(&command->command);
    ASSERT_NE(type_text, nullptr) << chart::command_log_text(*command);
    EXPECT_EQ(type_text->text, expected) << trace;
    EXPECT_EQ(
        part_label_text(chart_part_with(*host.model.layout, *command), label.series, label.point),
        expected)
        << "the label in the chart part\n"
        << trace;
  };

  struct Row {
    std::vector<Stroke> strokes;
    std::u32string typed;
  };
  const std::vector<Row> rows = {
      {{test_support::units_stroke(U"Peak \U0001F680 x", "typed")}, U"Peak \U0001F680 x"},
      {{test_support::units_stroke(U"\U0001F468\u200D\U0001F469\u200D\U0001F467", "typed")},
       U"\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {{test_support::units_stroke(U"\U0001D400\U0001D401 \u4E2D", "typed")},
       U"\U0001D400\U0001D401 \u4E2D"},
      {{test_support::units_stroke(U"a", "typed a"), ctrl_space,
        test_support::key_stroke('Q', {.ctrl = true, .alt = true}, u"@", U"@", "AltGr de @"),
        test_support::ctrl_letter('B'), test_support::units_stroke(U"b", "typed b")},
       U"a@b"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(open_label());
    std::string trace;
    for (const Stroke& stroke : row.strokes) {
      test_support::deliver(overlay_window(), stroke);
      trace += "  " + stroke.said + "\n";
    }
    ASSERT_TRUE(host.model.edit) << trace;
    EXPECT_EQ(host.model.edit->text, test_support::utf8(row.typed)) << trace;
    kept(row.typed, true, trace);
  }

  std::mt19937_64 random{test_support::run_seed("OverlayLabelKeys")};
  for (int run = 0; run < test_support::generated_cases(60) && !::testing::Test::HasFailure();
       ++run) {
    ASSERT_TRUE(open_label());
    std::u32string typed;
    bool touched = false;  // a character typed: it replaced the selected text
    std::string trace;
    for (int i = 1 + int(random() % 10); i > 0; --i) {
      const std::uint64_t choice = random() % 8;
      if (choice == 0 && !typed.empty()) {
        test_support::deliver(overlay_window(), test_support::key_stroke(VK_BACK, {}, u"\b"));
        typed.pop_back();
        trace += "  Backspace\n";
        continue;
      }
      if (choice == 1) {
        const Stroke shortcut =
            random() % 2 == 0 ? test_support::ctrl_letter(char('A' + random() % 26)) : ctrl_space;
        test_support::deliver(overlay_window(), shortcut);
        trace += "  " + shortcut.said + "\n";
        continue;
      }
      const Stroke stroke = test_support::typed_stroke(random);
      test_support::deliver(overlay_window(), stroke);
      typed += stroke.typed;
      touched = true;
      trace += "  " + stroke.said + "\n";
    }
    ASSERT_TRUE(host.model.edit) << trace;
    if (!typed.empty()) {
      EXPECT_EQ(host.model.edit->text, test_support::utf8(typed)) << trace;
    }
    EXPECT_EQ(host.model.edit->text, touched ? test_support::utf8(typed) : label.text) << trace;
    kept(typed, touched, trace);
  }
}

// A double click on a value line or a scale grip opens its number, fully selected and without
// thousands separators; on the side of a plot placed by hand it asks for the automatic layout,
// and on one laid out automatically it does nothing (it is never a press).
TEST_P(ChartHandlesTest, a_double_click_opens_a_number_or_resets_a_hand_placed_plot) {
  struct Case {
    const char* name;
    std::uint8_t grip;
    bool hand_layout = false;
    std::optional<chart::OverlayEdit> edit;
    bool layout_command = false;
  };
  const auto number = [](std::uint8_t kind, std::string text) {
    chart::OverlayEdit edit;
    edit.kind = kind;
    edit.text = std::move(text);
    edit.all_selected = true;
    return edit;
  };
  const std::vector<Case> cases{
      {"value line", chart::grip::annotation_line, false,
       number(chart::edit_kind::line_value, "1250")},
      {"scale grip", chart::grip::scale, false, number(chart::edit_kind::axis_maximum, "5000")},
      {"side of a hand-placed plot", chart::grip::plot_side, true, std::nullopt, true},
      {"side of an automatic plot", chart::grip::plot_side, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chart::Style style;
    style.annotations.push_back({chart::Annotation::Value{1250, 0}});
    if (c.hand_layout) style.layout.plot = chart::Margins{60, 10, 20, 30};
    chart::HandleModel handles = column_handles(chart::ChartKind::clustered, style, 5000, 100);
    handles.primary.present = true;
    chart::collect_grips(handles);
    overlay_handover() = {};
    OverlayHost& host = shown(*(overlay_registry().main_host = create_overlay_host()), chart_id,
                              OverlayMode::interactive, handles);
    send(WM_LBUTTONDBLCLK, grip_point(host, c.grip), MK_LBUTTON);
    EXPECT_EQ(host.model.edit, c.edit);
    EXPECT_EQ(host.model.pressed.has_value(), false) << "no press";
    EXPECT_EQ(overlay_registry().captured, nullptr);
    if (c.edit) {
      EXPECT_EQ(GetFocus(), overlay_window()) << "the overlay takes the keys";
    }
    ASSERT_EQ(overlay_handover().actions.size(), c.layout_command ? 1u : 0u);
    if (c.layout_command) {
      const chart::ChartCommand* command = edit_command(overlay_handover().actions.front().action);
      ASSERT_NE(command, nullptr);
      EXPECT_EQ(chart::command_log_text(*command),
                "Layout(Layout { plot: None, keep_plot_width: false })");
    }
    SendMessageW(overlay_window(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(host.model.edit);
  }
}

// Under a number format with a decimal comma (de-DE, fr-FR) a value line's number opens with
// the user's decimal comma and a typed "1,5" is one and a half (it was 15); "1.5" is refused.
TEST_P(ChartHandlesTest, a_value_lines_number_is_shown_and_read_in_the_users_format) {
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
    for (const std::u16string typed : {u"1,5", u"1.5"}) {
      SCOPED_TRACE(locale);
      const test_support::ScopedEnv user_locale("LC_ALL", locale);
      chart::Style style;
      style.decimals = 2;
      style.annotations.push_back({chart::Annotation::Value{1250.5, 0}});
      chart::HandleModel handles = column_handles(chart::ChartKind::clustered, style, 5000, 100);
      chart::collect_grips(handles);
      overlay_handover() = {};
      OverlayHost& host = shown(*(overlay_registry().main_host = create_overlay_host()), chart_id,
                                OverlayMode::interactive, handles);
      send(WM_LBUTTONDBLCLK, grip_point(host, chart::grip::annotation_line), MK_LBUTTON);
      ASSERT_TRUE(host.model.edit);
      EXPECT_EQ(host.model.edit->text, "1250,50");
      for (char16_t c : typed)
        SendMessageW(overlay_window(), WM_CHAR, c, 0);
      SendMessageW(overlay_window(), WM_KEYDOWN, VK_RETURN, 0);
      if (typed == u"1.5") {
        ASSERT_TRUE(host.model.edit) << "refused, the edit kept open";
        EXPECT_TRUE(host.model.edit->invalid);
        EXPECT_TRUE(overlay_handover().actions.empty());
        SendMessageW(overlay_window(), WM_KEYDOWN, VK_ESCAPE, 0);
        continue;
      }
      EXPECT_FALSE(host.model.edit);
      ASSERT_EQ(overlay_handover().actions.size(), 1u);
      const chart::ChartCommand* command = edit_command(overlay_handover().actions.front().action);
      ASSERT_NE(command, nullptr);
      EXPECT_EQ(*command, (chart::ChartCommand{chart::ChartCommand::Replace{
                              chart::Annotation{chart::Annotation::Value{1.5, 0}}, 0}}));
    }
  }
}

// A double click on an end of a difference shows it the next way (percent, absolute, percent
// back, percent again) as one Replace handed to the toolbar; the end of a growth rate is pressed.
TEST_P(ChartHandlesTest, a_double_click_on_a_differences_end_shows_it_the_next_way) {
  using chart::DifferenceMode;
  struct Case {
    const char* name;
    chart::Annotation annotation;
    std::optional<std::string> replaced;
    std::uint8_t end = chart::grip::annotation_end;
  };
  const std::vector<Case> cases{
      {"percent",
       {chart::Annotation::Difference{0, 2, DifferenceMode::percent, 1}},
       "Replace(0, Difference { from: 0, to: 2, mode: Absolute, series: 1 })"},
      {"absolute",
       {chart::Annotation::Difference{0, 2, DifferenceMode::absolute, 1}},
       "Replace(0, Difference { from: 0, to: 2, mode: PercentBack, series: 1 })"},
      {"percent back",
       {chart::Annotation::Difference{0, 2, DifferenceMode::percent_back, 1}},
       "Replace(0, Difference { from: 0, to: 2, mode: Percent, series: 1 })"},
      {"between two points",
       {chart::Annotation::LevelDifference{1, 3, 0, 1, DifferenceMode::absolute}},
       "Replace(0, LevelDifference { from: 1, to: 3, from_series: 0, to_series: 1, mode: "
       "PercentBack })",
       chart::grip::connector_end},
      {"growth rate", {chart::Annotation::Cagr{0, 3, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chart::Style style;
    style.annotations.push_back(c.annotation);
    chart::HandleModel handles = column_handles(chart::ChartKind::clustered, style);
    overlay_handover() = {};
    OverlayHost& host = shown(*(overlay_registry().main_host = create_overlay_host()), chart_id,
                              OverlayMode::interactive, handles);
    const POINT end = grip_point(host, c.end);
    send(WM_LBUTTONDBLCLK, end, MK_LBUTTON);
    if (!c.replaced) {
      EXPECT_TRUE(overlay_handover().actions.empty());
      EXPECT_TRUE(host.model.pressed.has_value()) << "pressed instead";
      send(WM_LBUTTONUP, end);
      continue;
    }
    EXPECT_FALSE(host.model.pressed.has_value()) << "no press";
    EXPECT_EQ(overlay_registry().captured, nullptr);
    ASSERT_EQ(overlay_handover().actions.size(), 1u);
    const chart::ChartCommand* command = edit_command(overlay_handover().actions.front().action);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(chart::command_log_text(*command), *c.replaced);
  }
}

// The hover label: due 350 ms after the pointer came to rest over a column, then the overlay's
// tip names the column; a move away drops it, and a pointer that keeps moving never gets one.
TEST_P(ChartHandlesTest, a_pointer_resting_on_a_column_gets_its_label_and_a_move_drops_it) {
  OverlayHost& host = main_shown();
  const chart::PixelPoint column = host.model.view.map(160, 200);  // the first category's bars
  const POINT at{host.origin->x + px(column.x), host.origin->y + px(column.y)};
  send(WM_MOUSEMOVE, at);
  ASSERT_TRUE(hover_frame_due());
  EXPECT_EQ(*hover_frame_due(), std::chrono::milliseconds(60)) << "the rested notice first";
  desk_.advance(60);
  run_hover_frames();
  ASSERT_TRUE(hover_frame_due());
  EXPECT_EQ(*hover_frame_due(), std::chrono::milliseconds(290)) << "then the label";
  desk_.advance(140);
  run_hover_frames();
  EXPECT_FALSE(host.model.tip) << "not after 200 ms";
  desk_.advance(200);
  run_hover_frames();
  ASSERT_TRUE(host.model.tip);
  EXPECT_EQ(host.model.tip->first, "C0");
  EXPECT_FALSE(hover_frame_due()) << "no frame wanted while the label shows";
  send(WM_MOUSEMOVE, {at.x + px(1), at.y});  // within the rest's reach: kept
  EXPECT_TRUE(host.model.tip);
  for (int step = 1; step <= 8; ++step) {  // keeps moving
    send(WM_MOUSEMOVE, {at.x + px(10 * step), at.y});
    EXPECT_FALSE(host.model.tip);
    desk_.advance(100);
    run_hover_frames();
    EXPECT_FALSE(host.model.tip);
  }
}

TEST_P(ChartHandlesTest, the_focus_taken_for_an_edit_goes_back_where_it_was) {
  OverlayHost& host = main_shown();
  const auto focus = [&host](bool on) {
    host.model.events(chart::OverlayEvent{chart::OverlayEvent::Focus{on}});
    run_overlay_events(host);
  };
  SetFocus(mdi_);
  focus(true);
  EXPECT_EQ(GetFocus(), overlay_window());
  focus(false);
  EXPECT_EQ(GetFocus(), mdi_);
  // Taken while the overlay had it already: giving it back leaves it there.
  SetFocus(overlay_window());
  focus(true);
  focus(false);
  EXPECT_EQ(GetFocus(), overlay_window());
}

TEST_P(ChartHandlesTest, a_mirrored_gap_drag_hands_one_batch_of_two_commands) {
  OverlayRegistry& registry = overlay_registry();
  registry.slot_hosts.push_back(create_overlay_host());
  registry.slot_hosts.push_back(create_overlay_host());
  OverlayHost& first = shown(*registry.slot_hosts[0], 7, OverlayMode::slot);
  OverlayHost& second = shown(*registry.slot_hosts[1], 9, OverlayMode::slot);
  chart::DragOutcome preview;
  preview.command = chart::ChartCommand{chart::ChartCommand::Gap{80}};
  chart::GripId gap;
  gap.kind = chart::grip::gap;
  mirror_drag(first, {preview, gap, false});
  EXPECT_TRUE(second.model.preview_slot) << "the other chart previews the drag";
  EXPECT_FALSE(overlay_handover().mirror_batch);
  mirror_drag(first, {preview, gap, true});
  ASSERT_TRUE(overlay_handover().mirror_batch);
  const auto& batch = *overlay_handover().mirror_batch;
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].first, 7);
  EXPECT_EQ(batch[1].first, 9);
  EXPECT_EQ(*edit_command(batch[1].second), *preview.command);
  EXPECT_EQ(wakes(), 1);
  EXPECT_FALSE(second.model.preview_slot);
  EXPECT_TRUE(second.model.drag_shown);

  // A final event without a preview clears them all and hands nothing over.
  overlay_handover().mirror_batch.reset();
  mirror_drag(first, {std::nullopt, gap, true});
  EXPECT_FALSE(overlay_handover().mirror_batch);
  EXPECT_FALSE(second.model.drag_shown);
}

// The first chart's right frame edge dragged out by a fifth of its width scales both frames
// about their union's left edge: the second one moves right and widens by the same factor. A
// drag past that edge (a factor below zero) changes no chart and hands nothing over.
TEST_P(ChartHandlesTest, a_mirrored_frame_drag_scales_every_frame_about_their_union) {
  OverlayRegistry& registry = overlay_registry();
  registry.slot_hosts.push_back(create_overlay_host());
  registry.slot_hosts.push_back(create_overlay_host());
  OverlayHost& first = shown(*registry.slot_hosts[0], 7, OverlayMode::slot);
  OverlayHost& second = shown(*registry.slot_hosts[1], 9, OverlayMode::slot);
  second.model.layout->shape_box = chart::TextBox{600, 10, 900, 300};
  chart::GripId right_edge;
  right_edge.kind = chart::grip::frame;
  right_edge.detail = {0, 0, 1, 0};
  struct Case {
    double right;  // where the drag took the first frame's right edge
    std::optional<chart::TextBox> second_frame;
  };
  for (const Case& c : {Case{650, chart::TextBox{710, 10, 1070, 300}}, Case{40, std::nullopt}}) {
    SCOPED_TRACE(c.right);
    overlay_handover().mirror_batch.reset();
    chart::DragOutcome preview;
    preview.new_frame = chart::TextBox{50, 10, c.right, 300};
    mirror_drag(first, {preview, right_edge, true});
    if (!c.second_frame) {
      EXPECT_FALSE(overlay_handover().mirror_batch) << "no chart changes";
      continue;
    }
    ASSERT_TRUE(overlay_handover().mirror_batch);
    const auto& batch = *overlay_handover().mirror_batch;
    ASSERT_EQ(batch.size(), 2u);
    const auto* resize =
        std::get_if<chart::ChartCommand::Resize>(&edit_command(batch[1].second)->command);
    ASSERT_NE(resize, nullptr);
    EXPECT_FLOAT_EQ(resize->frame[0], c.second_frame->left);  // left, top, width, height
    EXPECT_FLOAT_EQ(resize->frame[2], c.second_frame->right - c.second_frame->left);
    ASSERT_TRUE(second.model.drag_shown && second.model.drag_shown->new_frame);
    EXPECT_DOUBLE_EQ(second.model.drag_shown->new_frame->right, c.second_frame->right);
  }
}

// ---- moving the chart with its shapes, on the simulated presentation program ----

class ChartMoveTest : public ChartHandlesTest {
 protected:
  ChartMoveTest() {
    clear_dispid_cache();
    deck_doc_ = &sim_.new_presentation("Deck.pptx");
    slide_ = &sim_.add_slide(*deck_doc_);
    app_ = sim_.application();
    set_ui_application(app_.get());
    chart_ = add(100, 100);
    kept_ = add(400, 100);
    beside_ = add(100, 400);
  }
  ~ChartMoveTest() override {
    chart_undo_guard();
    clear_dispid_cache();
  }
  hostsim::Shape* add(float left, float top) {
    hostsim::ShapeSpec spec;
    spec.type = 1;
    spec.left = left;
    spec.top = top;
    spec.width = 50;
    spec.height = 40;
    return &sim_.add_shape(*slide_, spec);
  }
  hostsim::Host sim_;
  hostsim::Presentation* deck_doc_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
  hostsim::Shape* chart_ = nullptr;
  hostsim::Shape* kept_ = nullptr;
  hostsim::Shape* beside_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Dpi, ChartMoveTest, ::testing::Values(96u, 144u));

TEST_P(ChartMoveTest, a_moved_chart_takes_its_shapes_along_each_once_in_one_undo_entry) {
  OverlayHost& host = shown(*(overlay_registry().main_host = create_overlay_host()),
                            static_cast<std::uint32_t>(chart_->id), OverlayMode::interactive);
  // The toolbar keeps one shape with the chart; that one and another are selected beside it.
  const std::int32_t kept_id = kept_->id;
  chart_handles_links().toolbar_shape_ids = [kept_id](std::int32_t) {
    return std::vector<std::int32_t>{kept_id};
  };
  sim_.select_shapes({kept_, beside_});
  host.second_bounds = SlideBox{100, 100, 450, 440};
  const std::size_t undo_before = sim_.undo_entry_count();
  host.model.events(chart::OverlayEvent{chart::OverlayEvent::Move{12.5, -4}});
  run_overlay_events(host);
  EXPECT_FLOAT_EQ(chart_->left, 112.5f);
  EXPECT_FLOAT_EQ(chart_->top, 96.0f);
  EXPECT_FLOAT_EQ(kept_->left, 412.5f) << "moved once, not twice";
  EXPECT_FLOAT_EQ(kept_->top, 96.0f);
  EXPECT_FLOAT_EQ(beside_->left, 112.5f);
  EXPECT_FLOAT_EQ(beside_->top, 396.0f);
  EXPECT_EQ(sim_.undo_entry_count(), undo_before + 1);
  EXPECT_TRUE(
      logged_in(log_, fmt::format("chart handles: moved shape {} by 12.5, -4.0 pt", chart_->id)));
}

TEST_P(ChartMoveTest, a_move_without_a_shown_chart_writes_nothing) {
  OverlayHost& host = *(overlay_registry().main_host = create_overlay_host());
  const std::size_t undo_before = sim_.undo_entry_count();
  overlay_event_queue(host);
  host.model.events(chart::OverlayEvent{chart::OverlayEvent::Move{10, 10}});
  run_overlay_events(host);
  EXPECT_FLOAT_EQ(chart_->left, 100.0f);
  EXPECT_EQ(sim_.undo_entry_count(), undo_before);
}

// A drag about to start reads the shown chart's package once, only while this program is in
// front (the copy goes through the clipboard).
TEST_P(ChartMoveTest, a_read_back_copies_the_shown_chart_once_and_only_with_the_program_in_front) {
  const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
  const chart::LayoutSizes sizes{480, 300, 14};
  const chart::ThemePalette theme{};
  auto package = chart::write_chart_package(
      data, chart::layout_with_default_style(data, theme, sizes), sizes.width, sizes.height);
  ASSERT_TRUE(package);
  chart::Tag tag;
  tag.kind = chart::ChartKind::clustered;
  auto pasted =
      paste_chart(app_.get(), nullptr, std::vector<std::uint8_t>(package->begin(), package->end()),
                  {40, 50, 480, 300}, chart::write_tag(tag), std::nullopt);
  ASSERT_TRUE(pasted) << pasted.error();
  OverlayHost& host = shown(*(overlay_registry().main_host = create_overlay_host()),
                            static_cast<std::uint32_t>(*pasted), OverlayMode::interactive);
  const auto read_back = [&host] {
    host.model.events(chart::OverlayEvent{chart::OverlayEvent::ReadBack{}});
    run_overlay_events(host);
  };
  const std::string line = fmt::format("chart: shape {} read back for a drag, in ", *pasted);
  const auto copies = [this] { return sim_.journal().calls_of("Copy").size(); };

  forget_chart_reads();
  SetFocus(nullptr);  // another program in front
  read_back();
  EXPECT_EQ(copies(), 0u);

  SetFocus(mdi_);
  read_back();
  read_back();
  EXPECT_EQ(copies(), 1u) << "the second read finds the chart read";
  const auto lines = log_.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&line](const std::string& l) { return l.starts_with(line); }),
            1);
  forget_chart_reads();
}

// A pointer resting 60 ms on a chart shown on the slide reads its package back for a drag that
// may follow: over the overlay window, and over the slide view beside the chart's pixels, where
// the moves come through the slide view's pointer path; a pointer still moving reads nothing.
TEST_P(ChartMoveTest, a_pointer_resting_on_the_chart_reads_it_back_for_a_drag) {
  const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
  const chart::LayoutSizes sizes{480, 300, 14};
  auto package = chart::write_chart_package(
      data, chart::layout_with_default_style(data, chart::ThemePalette{}, sizes), sizes.width,
      sizes.height);
  ASSERT_TRUE(package);
  chart::Tag tag;
  tag.kind = chart::ChartKind::clustered;
  auto pasted =
      paste_chart(app_.get(), nullptr, std::vector<std::uint8_t>(package->begin(), package->end()),
                  {40, 50, 480, 300}, chart::write_tag(tag), std::nullopt);
  ASSERT_TRUE(pasted) << pasted.error();
  OverlayHost& host = shown(*(overlay_registry().main_host = create_overlay_host()),
                            static_cast<std::uint32_t>(*pasted), OverlayMode::interactive);
  const auto copies = [this] { return sim_.journal().calls_of("Copy").size(); };
  const chart::PixelPoint column = host.model.view.map(160, 200);
  const POINT at{host.origin->x + px(column.x), host.origin->y + px(column.y)};
  SetFocus(mdi_);

  for (const bool outside : {true, false}) {
    SCOPED_TRACE(outside ? "through the slide view" : "over the overlay window");
    forget_chart_reads();
    forget_overlay_hovers();
    const std::size_t before = copies();
    const auto move = [&](POINT p) {
      if (outside)
        overlay_pointer_moved(host, p.x, p.y);
      else
        send(WM_MOUSEMOVE, p);
    };
    for (int step = 0; step < 4; ++step) {  // still moving
      move({at.x + px(10 * step), at.y});
      desk_.advance(50);
      run_hover_frames();
    }
    EXPECT_EQ(copies(), before);
    move(at);
    ASSERT_TRUE(hover_frame_due()) << "a rest starts";
    desk_.advance(60);
    run_hover_frames();
    EXPECT_EQ(copies(), before + 1);
    desk_.advance(300);
    run_hover_frames();
    EXPECT_EQ(copies(), before + 1) << "once a rest";
    EXPECT_TRUE(host.model.tip) << "and the label after 350 ms";
  }
  EXPECT_TRUE(logged_in(log_, fmt::format("chart: shape {} read back for a drag, in ", *pasted)));
  forget_chart_reads();
}

}  // namespace
}  // namespace corvella::windows
