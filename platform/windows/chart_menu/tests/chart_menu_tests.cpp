// The chart menu on the simulated program and desktop: a right click taken by the toolbar opens
// it beside the clicked element, kept on the monitor's work area; a row chosen with the pointer
// reaches the toolbar through WM_APP+3 and changes the chart; a stepper keeps the menu open; a
// press elsewhere closes it; the thread has one menu window. At 96 and 144 DPI.
#include <gtest/gtest.h>

#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/facts.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/model_json.h>
#include <chart/package.h>
#include <desktop/desktop.h>
#include <desktop/dialog.h>
#include <desktop/input.h>
#include <hostsim/host.h>

#include "../../clipboard/tests/log_capture.h"
#include "base/spans.h"
#include "chart_menu/chart_menu.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/toolbar_window_proc.h"
#include "chart_toolbar/window_record.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace corvella::windows {
namespace {

constexpr POINT overlay_origin{100, 100};  // where the overlay's layer starts on the screen

// Lays the sheet out at 320 by 200, the size SetUp pastes it with. A failed write marks the test
// as failed and returns no bytes.
chart::Bytes package_of(const chart::ChartData& data) {
  const chart::LayoutSizes sizes{320, 200, 14};
  auto bytes = chart::write_chart_package(
      data, chart::layout_with_default_style(data, core::ThemePalette{}, sizes), sizes.width,
      sizes.height);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? chart::Bytes(bytes->begin(), bytes->end()) : chart::Bytes{};
}

// Searches depth first through groups. A deleted shape is skipped together with its contents, and
// the pointer stays owned by the shape list.
hostsim::Shape* find_in(std::vector<std::shared_ptr<hostsim::Shape>>& shapes, std::int32_t id) {
  for (auto& shape : shapes) {
    if (shape->deleted) continue;
    if (shape->id == id) return shape.get();
    if (hostsim::Shape* inner = find_in(shape->group_items, id)) return inner;
  }
  return nullptr;
}

// Runs the real toolbar procedure on the fixture's record. Messages sent during creation, before
// SetUp attaches the record, fall through to the default handling.
LRESULT CALLBACK test_toolbar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (ToolbarWindowRecord* record = toolbar_record_of(hwnd)) {
    const ToolbarAnswer answer = toolbar_window_proc(*record, hwnd, msg, wparam, lparam);
    if (answer.handled) return answer.result;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The deck window takes the focus on a press, as the program's windows do.
LRESULT CALLBACK test_deck_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_LBUTTONDOWN) SetFocus(hwnd);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The class name decides the procedure. Registering a name again in a later test fails harmlessly,
// because the class from before has the same procedure. The rectangle holds edges, so width and
// height are differences.
HWND make_window(const char16_t* name, DWORD style, RECT at, HWND owner) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc =
      std::u16string_view(name) == u"MenuTestToolbar" ? test_toolbar_proc : test_deck_proc;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, name, u"", style, at.left, at.top, at.right - at.left,
                         at.bottom - at.top, owner, nullptr, nullptr, nullptr);
}

// The first item of that name under `item`, through the visual tree (a repeater's rows are not
// its list's object children).
QQuickItem* named_item(QQuickItem* item, const char* name) {
  // Checks the item itself before its children, so the outermost match on a branch wins; null when
  // no item bears the name.
  if (item->objectName() == QLatin1String(name)) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = named_item(child, name)) return found;
  }
  return nullptr;
}

// Each test gets a simulated desktop at the parameter's DPI, a slide with one clustered chart, and
// a toolbar already serving it. The overlay is not a real layer: overlay() describes one from
// model_, which lets tests read back the selection a click leaves.
class ChartMenuTest : public ::testing::TestWithParam<UINT> {
 protected:
  void SetUp() override {
    // Comes first because the window and DPI calls below act on the installed desktop; TearDown
    // removes it last for the same reason.
    desktop::install(&desk_);
    desk_.clock().set(1000);
    desk_.set_system_dpi(dpi());
    desk_.set_monitor_dpi(desk_.primary_monitor(), dpi());
    // Cached ids and chart reads outlive a test on the thread, and must not be applied to the new
    // host's objects.
    clear_dispid_cache();
    forget_chart_reads();
    deck_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*deck_);
    app_ = host_.application();
    set_ui_application(app_.get());
    const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
    auto id = paste_chart(app_.get(), nullptr, package_of(data), {40, 50, 320, 200},
                          chart::write_tag(chart::chart_facts(data, chart::Style{})), std::nullopt);
    ASSERT_TRUE(id) << id.error();
    chart_ = *id;
    // These are shared by the whole thread, so each test starts them from defaults. The
    // chart_menu() reset has to precede install_chart_menu, or it would wipe the hooks.
    thread_state() = chart::ToolbarController{};
    chart_overlays() = ChartOverlaysStandIn{};
    chart_menu() = ChartMenuStandIn{};
    toolbar_command_queue() = ToolbarCommandQueue{};

    deck_window_ = make_window(u"MenuTestDeck", WS_POPUP | WS_VISIBLE, {0, 0, 1920, 1080}, nullptr);
    toolbar_ = make_window(u"MenuTestToolbar", WS_POPUP, {0, 0, 10, 10}, deck_window_);
    // Must be set before the first right click, which reaches the toolbar's code through this
    // record.
    SetWindowLongPtrW(toolbar_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record_));
    toolbar_window() = toolbar_;
    // The provider ignores the id and builds the overlay anew at each click, so later changes to
    // reserved_ take effect on the next one.
    install_chart_menu([this](std::int32_t) { return overlay(); });

    // The chart selected: the toolbar serves it and its overlay is shown.
    hostsim::Shape* shape = find_in(slide_->shapes, chart_);
    // A chart inside a group is selected through that group, so the parent goes to the host when
    // there is one.
    auto parent = shape->parent_group.lock();
    host_.select_shapes({parent ? parent.get() : shape});
    // The cause is queued before the sync that is to handle it.
    thread_state().causes.emplace_back(static_cast<std::uint32_t>(chart::ToolbarCause::Selection),
                                       0);
    sync_toolbar_with_selection(record_, nullptr);
    ASSERT_EQ(current_toolbar_chart_id(), chart_);
    chart_overlays().main.emplace().shown = true;
    load_overlay_model();
  }
  void TearDown() override {
    // The menu goes before the deck window that owns its toolbar, while the desktop and the
    // application are still there.
    destroy_chart_menu();
    // Detached first, so messages sent during destruction no longer reach record_.
    SetWindowLongPtrW(toolbar_, GWLP_USERDATA, 0);
    DestroyWindow(toolbar_);
    DestroyWindow(deck_window_);
    toolbar_window() = nullptr;
    chart_menu() = ChartMenuStandIn{};
    chart_overlays() = ChartOverlaysStandIn{};
    toolbar_command_queue() = ToolbarCommandQueue{};
    set_ui_application(nullptr);
    thread_state() = chart::ToolbarController{};
    forget_chart_reads();
    chart_undo_guard();
    clear_dispid_cache();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }

  UINT dpi() const { return GetParam(); }
  // 1.0 at 96 DPI and 1.5 at 144.
  double scale() const { return dpi() / 96.0; }

  // The overlay model of the toolbar's current chart, one slide point a device-independent
  // pixel from the layer's corner.
  void load_overlay_model() {
    const std::int32_t id = current_toolbar_chart_id().value_or(0);
    const chart::ToolbarSlot& slot =
        thread_state().slots.chart_slots.at(static_cast<std::uint32_t>(id));
    model_ = chart::OverlayModel{};
    // Uses the toolbar's own handles when the slot has them, and otherwise computes them at scale
    // 1.
    model_.layout = slot.handles ? slot.handles : chart::slot_handle_model(slot, 1.0);
    ASSERT_TRUE(model_.layout);
    key_ = id;
  }
  MenuOverlay overlay() {
    MenuOverlay found;
    found.window = deck_window_;
    found.origin = overlay_origin;
    // Points at the fixture's model, so what the menu does to the selection is visible in model_
    // after the click.
    found.model = &model_;
    found.chart_key = key_;
    found.reserved = reserved_;
    return found;
  }
  // A slide point on the screen.
  POINT screen_of(double x, double y) const {
    // The inverse of the mapping in click_on_overlay. The point (200, 150) is (300, 250) on the
    // screen at 96 DPI and (400, 325) at 144.
    return {overlay_origin.x + static_cast<LONG>(std::lround(x * scale())),
            overlay_origin.y + static_cast<LONG>(std::lround(y * scale()))};
  }
  // Empty when the layout has no gap grip, which callers must check.
  std::optional<POINT> gap_grip() const {
    for (const chart::Grip& grip : model_.layout->grips) {
      if (grip.kind == chart::grip::gap) return screen_of(grip.x, grip.y);
    }
    return std::nullopt;
  }
  // A right press the mouse hook took on the chart, handled by the toolbar window.
  void right_click(POINT at) {
    // The note and the position have to be in place before the message that uses them.
    // SendMessageW returns after the handling, so the menu can be examined at once, with no pump.
    thread_state().right_press_note = chart::RightPressNote{key_, true};
    right_press() = RightPress{deck_window_, at.x, at.y};
    SendMessageW(toolbar_, WM_APP + 4, 0, 0);
  }
  ChartMenuRecord& menu() {
    // Valid after a click has created the menu; the reference ends with the window's record.
    ChartMenuRecord* record = chart_menu_record();
    EXPECT_NE(record, nullptr);
    return *record;
  }
  // The screen point at (x, y) logical pixels in the item, from the menu's top-left corner.
  POINT on_item(const char* name, double x_from_right, double y) {
    auto* root = qobject_cast<QQuickItem*>(menu().state->window->window().root());
    QQuickItem* item = root != nullptr ? named_item(root, name) : nullptr;
    EXPECT_NE(item, nullptr) << name;
    if (item == nullptr) return {};
    // x is counted back from the item's right edge: in a row 200 wide, 18 means x = 182. The scene
    // point is then scaled to pixels and added to the window's corner.
    const QPointF at = item->mapToScene({item->width() - x_from_right, y});
    RECT rect{};
    GetWindowRect(chart_menu_window(), &rect);
    return {rect.left + static_cast<LONG>(std::lround(at.x() * scale())),
            rect.top + static_cast<LONG>(std::lround(at.y() * scale()))};
  }

  // Declared first and so destroyed last, after the members that may still use the desktop.
  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  hostsim::Host host_;
  hostsim::Presentation* deck_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
  // The id the chart was pasted with. Commands that repaste the chart give it a new one, so tests
  // compare against this.
  std::int32_t chart_ = 0;
  // The id of the chart model_ was loaded from, handed out as the overlay's chart_key.
  std::int32_t key_ = 0;
  HWND deck_window_ = nullptr;
  HWND toolbar_ = nullptr;
  ToolbarWindowRecord record_;
  chart::OverlayModel model_;
  // In slide points like the layout, and empty unless a test adds a box.
  std::vector<chart::TextBox> reserved_;
};

TEST_P(ChartMenuTest, opens_beside_the_clicked_element_and_stays_on_the_work_area) {
  const std::optional<POINT> grip = gap_grip();
  ASSERT_TRUE(grip);
  right_click(*grip);
  HWND window = chart_menu_window();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(IsWindowVisible(window), FALSE);
  EXPECT_EQ(GetActiveWindow(), window);
  ChartMenuRecord& record = menu();
  ASSERT_FALSE(record.targets.empty());
  EXPECT_TRUE(std::holds_alternative<chart::HitTarget::Gap>(record.targets[0].target));
  // The gap was not selected before, so it became the whole selection and the only target.
  EXPECT_EQ(model_.selection, record.targets) << "the clicked element became the selection";
  EXPECT_EQ(record.chart_id, chart_);
  EXPECT_TRUE(span_table().contains("span: menu open"));
  // The main list's corner stands at the click.
  const pane_ui::ChartMenuWindow& ui = *record.state->window;
  RECT rect{};
  GetWindowRect(window, &rect);
  // The window is larger than the main list, so its own corner is not at the click; the list's
  // offset inside it has to be added. One pixel is allowed for rounding.
  EXPECT_NEAR(rect.left + ui.main_x() * scale(), grip->x, 1.0);
  EXPECT_NEAR(rect.top + ui.main_y() * scale(), grip->y, 1.0);
  const double main_width = ui.main_width() * scale();
  const double main_height = ui.main_height() * scale();
  // The layered window shows the menu and lets the screen through beside it (the cascade's
  // room while no cascade is open).
  const std::optional<desktop::Image> shown = desk_.window_image(window);
  ASSERT_TRUE(shown);
  // Pixels are stored row by row with alpha in the top byte, so 255 is opaque and 0 lets the
  // screen through.
  const auto alpha = [&](double x, double y) {
    const auto at = static_cast<std::size_t>(std::lround(y)) * shown->width +
                    static_cast<std::size_t>(std::lround(x));
    return shown->pixels.at(at) >> 24;
  };
  EXPECT_EQ(alpha(ui.main_x() * scale() + 20, ui.main_y() * scale() + 20), 255u);
  EXPECT_EQ(alpha(shown->width - 1, shown->height - 1), 0u);

  // At the screen's corner the same window opens up and to the left, inside the work area.
  struct Edge {
    // left and up tell on which side of the click the menu must lie. A click at 1915 leaves 5
    // pixels to the right edge of a 1920 screen, so the menu turns left; at 300 there is room and
    // it must not.
    POINT at;
    bool left;
    bool up;
  };
  for (const Edge& edge : {Edge{{1915, 1075}, true, true}, Edge{{1915, 300}, true, false},
                           Edge{{300, 1075}, false, true}}) {
    right_click(edge.at);
    EXPECT_EQ(chart_menu_window(), window) << "one menu window a thread";
    ASSERT_EQ(menu().targets.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<chart::HitTarget::Chart>(menu().targets[0].target))
        << "beside every element: the chart's menu";
    // The gap selected by the first click is dropped by a click on the chart as a whole.
    EXPECT_TRUE(model_.selection.empty());
    GetWindowRect(window, &rect);
    const double left = rect.left + ui.main_x() * scale();
    const double top = rect.top + ui.main_y() * scale();
    EXPECT_GE(left, 0);
    EXPECT_LE(left + main_width, 1920 + 1.0);
    EXPECT_GE(top, 0);
    EXPECT_LE(top + main_height, 1080 + 1.0);
    // Compared with the flag in both directions, so a menu that flips without need fails just like
    // one that does not flip when it must.
    EXPECT_EQ(left + main_width <= edge.at.x + 1.0, edge.left) << edge.at.x;
    EXPECT_EQ(top + main_height <= edge.at.y + 1.0, edge.up) << edge.at.y;
  }
}

TEST_P(ChartMenuTest, a_refused_first_frame_is_logged_and_the_next_input_places_the_menu) {
  // Refuses one update, so the first frame fails and the next attempt goes through.
  desk_.fail_layered_updates(1, ERROR_NOT_ENOUGH_MEMORY);
  const POINT at = screen_of(200, 150);
  right_click(at);
  HWND window = chart_menu_window();
  ASSERT_NE(window, nullptr);
  const std::vector<std::string> lines = log_.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("chart menu: not drawn (") != std::string::npos;
  }));
  // The position in the message does not matter here; handling an input makes the menu draw again,
  // and that moves the window to the place computed at the click.
  SendMessageW(window, WM_MOUSEMOVE, 0, 0);
  RECT rect{};
  GetWindowRect(window, &rect);
  const pane_ui::ChartMenuWindow& ui = *menu().state->window;
  EXPECT_NEAR(rect.left + ui.main_x() * scale(), at.x, 1.0);
  EXPECT_NEAR(rect.top + ui.main_y() * scale(), at.y, 1.0);
}

TEST_P(ChartMenuTest, a_stepper_changes_the_chart_and_keeps_the_menu_open_a_row_runs_and_closes) {
  ASSERT_TRUE(thread_state().loaded_chart);
  // A copy, because the controller's chart is replaced when the command has run.
  const chart::LoadedChart before = *thread_state().loaded_chart;
  right_click(screen_of(200, 150));  // inside the plot: the chart's menu
  HWND window = chart_menu_window();
  ASSERT_NE(window, nullptr);

  // Its text size row's stepper: the "+" 18 logical pixels from the row's right end.
  const std::vector<chart::ChartMenuItem>& items = menu().state->model.items;
  // Finds the first row with a numeric field. Rows are named after their index in the model, so
  // the third item would be "row_2".
  const auto stepper = std::find_if(items.begin(), items.end(), [](const auto& item) {
    return item.field && item.field->number_valid;
  });
  ASSERT_NE(stepper, items.end());
  const std::string size_before = stepper->field->text;
  const std::string row = "row_" + std::to_string(stepper - items.begin());
  std::size_t entries = host_.undo_entry_count();
  desk_.click(on_item(row.c_str(), 18, 15));
  // The click queues the choice and posts a message; nothing changes in the chart until the
  // messages are pumped.
  desk_.pump();
  // One step must be one undo entry, so a single undo takes it back.
  EXPECT_EQ(host_.undo_entry_count(), entries + 1);
  ASSERT_TRUE(thread_state().loaded_chart);
  EXPECT_NE(thread_state().loaded_chart->style, before.style) << "read back from the chart";
  EXPECT_NE(IsWindowVisible(window), FALSE) << "the stepper keeps the menu open";
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_NE(menu().state->model.items[stepper - items.begin()].field->text, size_before);
  const std::int32_t now = current_toolbar_chart_id().value_or(0);
  // The changed chart is pasted as a new shape, so its id differs; the next check shows
  // follow_menu_chart moved the open menu to it.
  EXPECT_NE(now, chart_);
  EXPECT_EQ(menu().chart_id, now) << "the menu follows the repasted chart";
  // An empty queue with no message outstanding means the command was taken exactly as far as it
  // goes, leaving nothing to run later.
  EXPECT_TRUE(toolbar_command_queue().commands.empty());
  EXPECT_FALSE(toolbar_command_queue().posted);

  // The second row (gridlines) chosen with the keys runs on the new chart and hides the menu.
  entries = host_.undo_entry_count();
  for (UINT key : {VK_DOWN, VK_DOWN, VK_RETURN})
    desk_.key(key, true);
  desk_.pump();
  EXPECT_EQ(IsWindowVisible(window), FALSE);
  EXPECT_EQ(host_.undo_entry_count(), entries + 1);
  // The gridlines command replaces the chart once more, so the id read after the stepper is out of
  // date too.
  EXPECT_NE(current_toolbar_chart_id().value_or(0), now);
}

TEST_P(ChartMenuTest, a_selected_element_leads_the_selection_an_unselected_one_replaces_it) {
  const std::vector<chart::LabelHandle>& labels = model_.layout->labels;
  // The first two labels form the selection, and the third is the unselected one.
  ASSERT_GE(labels.size(), 3u);
  const auto label_target = [](const chart::LabelHandle& label) {
    return chart::HitTarget{chart::HitTarget::Label{label.series, label.point}};
  };
  const auto middle = [this](const chart::LabelHandle& label) {
    return screen_of(label.left + label.width / 2, label.top + label.height / 2);
  };
  const chart::HitTarget first = label_target(labels[0]);
  const chart::HitTarget second = label_target(labels[1]);
  model_.selection = {first, second};
  right_click(middle(labels[1]));
  // The clicked label moves to the front of the targets, while the overlay's selection keeps its
  // own order.
  EXPECT_EQ(menu().targets, (std::vector<chart::HitTarget>{second, first}));
  EXPECT_EQ(model_.selection, (std::vector<chart::HitTarget>{first, second})) << "kept";

  right_click(middle(labels[2]));
  EXPECT_EQ(menu().targets, std::vector<chart::HitTarget>{label_target(labels[2])});
  EXPECT_EQ(model_.selection, std::vector<chart::HitTarget>{label_target(labels[2])});

  // Over a shape in front of the chart the chart's own menu opens.
  reserved_.push_back({labels[0].left - 1, labels[0].top - 1, labels[0].left + labels[0].width + 1,
                       labels[0].top + labels[0].height + 1});
  // The box reaches one point past the label on each side, so its middle is inside. Reserved boxes
  // are tested before elements, so the label beneath is not hit.
  right_click(middle(labels[0]));
  ASSERT_EQ(menu().targets.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<chart::HitTarget::Chart>(menu().targets[0].target));
  EXPECT_TRUE(model_.selection.empty());
}

TEST_P(ChartMenuTest, keys_outside_the_menus_own_reach_the_default_or_nothing) {
  right_click(screen_of(200, 150));
  HWND window = chart_menu_window();
  ASSERT_NE(window, nullptr);
  // Kept to compare with afterwards: keys the menu does not use must leave the highlighted row
  // alone.
  const std::optional<std::size_t> highlight = menu().state->model.highlight;
  for (UINT key : {UINT{VK_F2}, UINT{VK_TAB}, UINT{'A'}})
    EXPECT_EQ(SendMessageW(window, WM_KEYDOWN, key, 0), 0);
  EXPECT_EQ(menu().state->model.highlight, highlight) << "F2, Tab and letters do nothing";
  // Claims every key for the menu, so dialog-style navigation does not take Tab, arrows or Enter
  // away from it.
  EXPECT_EQ(SendMessageW(window, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
  EXPECT_NE(IsWindowVisible(window), FALSE);
  EXPECT_TRUE(toolbar_command_queue().commands.empty());
}

TEST_P(ChartMenuTest, a_press_elsewhere_closes_the_menu_and_escape_sends_nothing) {
  right_click(screen_of(200, 150));
  HWND window = chart_menu_window();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(IsWindowVisible(window), FALSE);
  // Far from the menu opened at about (300, 250), and within the deck window that fills the
  // screen. Its procedure takes the focus on the press, as a click in the program would.
  desk_.click({1800, 900});  // on the deck window
  desk_.pump();
  EXPECT_EQ(IsWindowVisible(window), FALSE);

  right_click(screen_of(200, 150));
  // Closing hides the window without destroying it, so the second click reuses the same handle.
  EXPECT_EQ(chart_menu_window(), window);
  ASSERT_NE(IsWindowVisible(window), FALSE);
  const std::size_t entries = host_.undo_entry_count();
  desk_.key(VK_ESCAPE, true);
  desk_.pump();
  EXPECT_EQ(IsWindowVisible(window), FALSE);
  EXPECT_TRUE(toolbar_command_queue().commands.empty());
  // Escape must leave the chart as it was, with neither a queued command nor an undo entry.
  EXPECT_EQ(host_.undo_entry_count(), entries);
}

// The second value gives a fractional scale of 1.5, where a missed or doubled conversion between
// logical and physical pixels shows up.
INSTANTIATE_TEST_SUITE_P(Dpi, ChartMenuTest, ::testing::Values(96u, 144u));

}  // namespace
}  // namespace corvella::windows
