// The chart overlay over a deck window on the simulated desktop, at 96 and 144 DPI: a chart laid
// out in a plot 400 × 200 points at (100, 50) in a frame (50, 10)-(550, 300), shown at one
// pixel per point and DPI factor on the screen, the slide's top-left corner at (0, 100).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <chart/facts.h>
#include <chart/overlay_view.h>
#include <desktop/composition.h>
#include <desktop/desktop.h>
#include <desktop/dialog.h>

#include "../../clipboard/tests/log_capture.h"
#include "chart_toolbar/controller.h"
#include "overlay_host/overlay_host.h"

namespace corvella::windows {
namespace {

using desktop::CompositionSim;

// The list is a function-local static because a window procedure gets no pointer to the fixture.
// It outlives each test, so the fixture's constructor empties it before the slide window exists.
std::vector<POINT>& slide_presses() {
  static std::vector<POINT> presses;
  return presses;
}

// Records the press in the slide's client coordinates, then hands the message on. Tests read the
// count to tell whether a click got past the overlay.
LRESULT CALLBACK slide_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_LBUTTONDOWN)
    slide_presses().push_back({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Builds the handle model through the chart library's own steps: data, facts, loaded chart, then
// handles for the plot frame. Series s in category k has the value 10 + 7s + 3k, so the values run
// from 10 to 26 and stay under the axis maximum of 50. Each call returns a fresh model, which lets
// tests pass an equal chart that is a different object.
chart::HandleModel column_handles(chart::ChartKind kind = chart::ChartKind::clustered) {
  chart::ChartData data;
  data.kind = kind;
  for (int k = 0; k < 4; ++k)
    data.categories.push_back("C" + std::to_string(k));
  for (int s = 0; s < 2; ++s) {
    chart::ChartSeries row{"S" + std::to_string(s), {}};
    for (int k = 0; k < 4; ++k)
      row.values.push_back(10.0 + s * 7 + k * 3);
    data.series.push_back(row);
  }
  chart::PlotFrame frame;
  frame.left = 100;
  frame.top = 50;
  frame.width = 400;
  frame.height = 200;
  frame.value_max = 50;
  frame.category_count = 4;
  chart::Tag tag = chart::chart_facts(data, {});
  std::optional<chart::HandleModel> model = chart::build_handle_model(
      chart::build_loaded_chart(data, tag, chart::ThemePalette{}, 14, nullptr), frame, 1.0);
  EXPECT_TRUE(model.has_value());
  // The shape box is filled in before the grips are collected, because collect_grips works on the
  // model as it stands at that call.
  model->shape_box = chart::TextBox{50, 10, 550, 300};
  chart::collect_grips(*model);
  return *model;
}

// Left, top, right and bottom edges, whereas chart_frame below holds left, top, width and height
// of the same rectangle: 550 - 50 = 500 and 300 - 10 = 290. The two must be changed together.
constexpr chart::TextBox chart_box{50, 10, 550, 300};
constexpr ChartFrame chart_frame{50, 10, 500, 290};
constexpr std::uint32_t chart_id = 7;

// Sets up a simulated desktop holding a deck, its MDI client and a slide window, and undoes the
// global state afterwards. The parameter is the monitor's DPI. The overlay registry, the input
// seams and the thread's toolbar state live outside the fixture, so both the constructor and the
// destructor matter to the next test.
class OverlayHostTest : public ::testing::TestWithParam<UINT> {
 protected:
  // The simulated desktop is installed first, since the window, class and DPI calls that follow
  // are answered by it. The monitor's DPI is set before any window is created on it.
  OverlayHostTest() {
    desktop::install(&desk_);
    CompositionSim::reset();
    desk_.set_monitor_dpi(desk_.primary_monitor(), GetParam());
    // With per-monitor awareness the coordinates are physical pixels at 144 DPI too, which px()
    // and area() count on. The earlier context is kept for the destructor to put back.
    previous_ = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    for (const char16_t* name : {u"PPTFrameClass", u"MDIClient", u"mdiClass"}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      // The view makes this a comparison of the characters; two plain pointers would be compared
      // by address. Just the slide's class gets the recording procedure.
      wc.lpfnWndProc = name == std::u16string_view(u"mdiClass") ? slide_proc : DefWindowProcW;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    slide_presses().clear();
    // The three windows are nested, and each fills its parent from (0, 0) without a caption.
    // Client coordinates in any of them therefore equal screen coordinates, and the tests use one
    // set of numbers for both.
    deck_ = CreateWindowExW(0, u"PPTFrameClass", u"Deck - PowerPoint", WS_POPUP | WS_VISIBLE, 0, 0,
                            1000, 700, nullptr, nullptr, nullptr, nullptr);
    mdi_ = CreateWindowExW(0, u"MDIClient", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 700, deck_,
                           nullptr, nullptr, nullptr);
    slide_ = CreateWindowExW(0, u"mdiClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 700, mdi_,
                             nullptr, nullptr, nullptr);
    thread_state() = ToolbarController{};
    // The overlay's window input records what reached it.
    overlay_input_seams().overlay_window_input = [this](OverlayHost&, HWND, UINT message, WPARAM,
                                                        POINT) {
      // Returning true reports the message as handled. The recorded order is what the pointer test
      // compares.
      inputs_.push_back(message);
      return true;
    };
  }
  // The order matters. The seams go first because their lambda holds this fixture, then the hosts
  // and their windows while the deck still stands, then the deck. The simulated desktop is
  // uninstalled last, since the window calls before it still need it.
  ~OverlayHostTest() override {
    overlay_input_seams() = OverlayInputSeams{};
    drop_overlay_hosts();
    destroy_overlay_windows();
    overlay_registry() = OverlayRegistry{};
    thread_state() = ToolbarController{};
    // The test that destroys the deck itself leaves a dead handle here, so the handle is checked
    // first.
    if (IsWindow(deck_)) DestroyWindow(deck_);
    SetThreadDpiAwarenessContext(previous_);
    CompositionSim::reset();
    desktop::install(nullptr);
  }

  double s() const { return GetParam() / 96.0; }
  // Scales logical to physical pixels and rounds halves away from zero: at 144 DPI px(325) is
  // 487.5, which becomes 488.
  std::int32_t px(double v) const { return static_cast<std::int32_t>(std::lround(v * s())); }
  // The chart's rectangle on the screen. The slide's top of 100 is already in physical pixels and
  // is added unscaled, so 96 DPI gives (50, 110)-(550, 400) and 144 DPI gives (75, 115)-(825,
  // 550).
  RECT area() const { return {px(50), 100 + px(10), px(550), 100 + px(300)}; }

  // The main host showing the column chart.
  OverlayHost& shown(chart::ChartKind kind = chart::ChartKind::clustered) {
    OverlayRegistry& registry = overlay_registry();
    // A host that is already registered is kept. A test can thus prepare one before the first
    // showing, and a second call shows the same host again.
    if (!registry.main_host) registry.main_host = create_overlay_host();
    EXPECT_NE(registry.main_host, nullptr);
    OverlayHost& host = *registry.main_host;
    host.model.chart_frame = chart_box;
    chart::HandleModel handles = column_handles(kind);
    show_chart_overlay(host, deck_, chart_id, chart::overlay_chart_of(handles, chart_box), handles,
                       area(), chart_frame, OverlayMode::interactive);
    return host;
  }
  // Null while no overlay window is registered, as before the first showing or after the deck is
  // gone.
  HWND overlay_window() const {
    const auto& windows = overlay_registry().windows;
    return windows.empty() ? nullptr : windows.front().window;
  }
  // Sends the hit test straight to the overlay with screen coordinates, as WM_NCHITTEST expects.
  // This checks the overlay's own answer without the desktop choosing a window.
  LRESULT hit(POINT at) {
    return SendMessageW(overlay_window(), WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
  }
  // Where the top-left frame grip stands, 12 logical pixels outside the frame.
  POINT corner_grip() const { return {area().left - px(12), area().top - px(12)}; }
  // Where the host shows its gap grip on the screen.
  POINT gap_grip(const OverlayHost& host) const {
    for (const chart::Grip& g : host.model.layout->grips)
      if (g.kind == chart::grip::gap) {
        // The view maps the grip from chart coordinates to logical pixels within the layer. These
        // are then scaled by the DPI and moved by the layer's origin, which is in physical screen
        // pixels.
        const chart::PixelPoint at = host.model.view.map(g.x, g.y);
        return {host.origin->x + px(at.x), host.origin->y + px(at.y)};
      }
    ADD_FAILURE() << "no gap grip";
    return {};
  }

  std::vector<UINT> inputs_;
  testing::LogFolder log_;
  // As a member it is destroyed after the destructor's body, so it is still alive when the body
  // closes windows and uninstalls it.
  desktop::SimDesktop desk_;
  DPI_AWARENESS_CONTEXT previous_ = nullptr;
  HWND deck_ = nullptr;
  HWND mdi_ = nullptr;
  HWND slide_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Dpi, OverlayHostTest, ::testing::Values(96u, 144u));

TEST_P(OverlayHostTest, one_overlay_window_per_deck_carries_the_layer_above_the_slide) {
  OverlayHost& host = shown();
  ASSERT_EQ(overlay_registry().windows.size(), 1u);
  HWND window = overlay_window();
  EXPECT_EQ(GetParent(window), mdi_);
  // GW_CHILD returns the topmost child in the z-order, so equality means the overlay lies in front
  // of the slide window.
  EXPECT_EQ(GetWindow(mdi_, GW_CHILD), window);  // raised above the document window
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 1000);
  EXPECT_EQ(client.bottom, 700);
  // The layer covers the chart with a margin of 40 logical pixels.
  ASSERT_TRUE(host.origin);
  // At 144 DPI the margin is 60 physical pixels, which puts the origin at (75 - 60, 115 - 60) =
  // (15, 55).
  EXPECT_EQ(host.origin->x, area().left - px(40));
  EXPECT_EQ(host.origin->y, area().top - px(40));
  EXPECT_TRUE(host.shown);
  // The view's scale stays 1 at both settings: the DPI factor is applied outside the view.
  EXPECT_EQ(host.model.view.scale_x, 1.0);

  // The frame grip is drawn over the slide.
  const desktop::Image screen = desk_.compose({0, 0, 1000, 700});
  const POINT grip = corner_grip();
  // The point (900, 650) lies outside the layer even at 144 DPI, where chart and margin end at
  // (885, 610). It shows the bare slide for comparison.
  EXPECT_NE(screen.at(grip.x, grip.y), screen.at(900, 650));

  // Showing it again keeps the window.
  shown();
  EXPECT_EQ(overlay_registry().windows.size(), 1u);
  EXPECT_EQ(overlay_window(), window);
}

// The overlay knows where the shown toolbar lies, in its own pixels, so that the tip card keeps
// out of it; a hidden toolbar is no obstacle.
TEST_P(OverlayHostTest, the_overlay_is_given_the_shown_toolbars_rectangle) {
  HWND toolbar = CreateWindowExW(0, u"PPTFrameClass", u"toolbar", WS_POPUP | WS_VISIBLE, px(60),
                                 100 + px(2), px(300), px(36), deck_, nullptr, nullptr, nullptr);
  ASSERT_NE(toolbar, nullptr);
  OverlayRegistry& registry = overlay_registry();
  // The host is created here rather than by shown(), because the toolbar has to be set on it
  // before the first showing.
  registry.main_host = create_overlay_host();
  ASSERT_NE(registry.main_host, nullptr);
  registry.main_host->toolbar = toolbar;
  OverlayHost& host = shown();
  ASSERT_TRUE(host.origin);
  EXPECT_TRUE(host.view.toolbar_visible);
  // The layer starts 40 logical pixels left of and above the chart's area.
  const chart::OverlayRect expected{60 - 50 + 40, 2 - 10 + 40, 300, 36};
  // The box is in logical pixels relative to the layer. At 144 DPI the toolbar's left edge is 90
  // and the layer starts at 15, so (90 - 15) / 1.5 = 50, the same as 60 - 50 + 40.
  EXPECT_NEAR(host.view.toolbar_box.x, expected.x, 0.01);
  EXPECT_NEAR(host.view.toolbar_box.y, expected.y, 0.01);
  EXPECT_NEAR(host.view.toolbar_box.width, expected.width, 0.01);
  EXPECT_NEAR(host.view.toolbar_box.height, expected.height, 0.01);

  ShowWindow(toolbar, SW_HIDE);
  // Hiding the window alone is not what the test relies on: the overlay is shown again before the
  // flag is checked.
  shown();
  EXPECT_FALSE(host.view.toolbar_visible);
  DestroyWindow(toolbar);
}

TEST_P(OverlayHostTest,
       the_overlay_takes_the_pointer_over_its_grips_and_chart_and_lets_it_through) {
  // A text box in front of the chart keeps its presses.
  thread_state().slots.in_front[static_cast<chart::ChartId>(chart_id)] = {{300, 150, 50, 50}};
  shown();
  struct Case {
    const char* what;
    POINT at;
    LRESULT expected;
  };
  // The third point is the centre of the 50 by 50 box at (300, 150). The fourth adds 50 physical
  // pixels beyond the chart, giving (650, 450) at 96 DPI and (950, 600) at 144, both inside the
  // window but past the layer's right edge.
  const Case cases[] = {
      {"the corner grip", corner_grip(), HTCLIENT},
      {"inside the chart", {px(200), 100 + px(100)}, HTCLIENT},
      {"the shape in front", {px(325), 100 + px(175)}, HTTRANSPARENT},
      {"an empty spot", {px(600) + 50, 100 + px(300) + 50}, HTTRANSPARENT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hit(c.at), c.expected) << c.what;
  // A click on the empty spot reaches the slide beneath; one on the chart the overlay.
  EXPECT_EQ(desk_.click(cases[3].at), slide_);
  desk_.pump();
  EXPECT_EQ(slide_presses().size(), 1u);
  EXPECT_EQ(desk_.click(cases[1].at), overlay_window());
  desk_.pump();
  // The slide's count is still 1 from the first click, so the click on the chart did not also
  // reach the slide.
  EXPECT_EQ(slide_presses().size(), 1u);
  EXPECT_EQ(inputs_, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  // Without the overlay's window input the slide keeps the pointer.
  overlay_input_seams().overlay_window_input = nullptr;
  EXPECT_EQ(hit(cases[1].at), HTTRANSPARENT);
  overlay_input_seams().overlay_window_input = [](auto&&...) { return true; };
  // A drag under way takes every point.
  overlay_registry().main_host->model.press = chart::ChartPress::dragging;
  // The same empty spot let the pointer through earlier. During a drag it must not, or the drag
  // would lose the pointer on leaving the chart.
  EXPECT_EQ(hit(cases[3].at), HTCLIENT);
}

TEST_P(OverlayHostTest, the_cursor_follows_the_grip_under_the_pointer) {
  OverlayHost& host = shown();
  const POINT grip = gap_grip(host);
  SetCursorPos(grip.x, grip.y);
  overlay_pointer_moved(host, grip.x, grip.y);
  ASSERT_TRUE(host.model.hover_handle);
  // WM_SETCURSOR carries a hit-test code and a message but no position, so the pointer is placed
  // and the hover set beforehand.
  EXPECT_EQ(SendMessageW(overlay_window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(overlay_window()),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  EXPECT_EQ(desk_.cursor_id(), 32644);  // IDC_SIZEWE: the gap widens sideways
  // Outside the client area the default handling decides.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  SendMessageW(overlay_window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(overlay_window()),
               MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
  // The cursor was set to the arrow just before, so a sizing cursor left over from the first half
  // cannot decide this check.
  EXPECT_NE(desk_.cursor_id(), 32644);
  // Leaving the chart for an empty spot clears the hover.
  overlay_pointer_moved(host, 990, 690);
  EXPECT_FALSE(host.model.hover_handle);
  EXPECT_EQ(overlay_pointer_target(host.model), 0);
}

TEST_P(OverlayHostTest, an_idle_overlay_steps_aside_while_the_user_works_on_the_slide) {
  OverlayHost& host = shown();
  suspend_idle_overlays_now();
  EXPECT_TRUE(host.suspended);
  EXPECT_FALSE(host.shown);
  EXPECT_EQ(hit({px(200), 100 + px(100)}), HTTRANSPARENT);
  // A picture of zeros is fully transparent. The window itself stays, but its committed layer
  // shows nothing over the slide.
  EXPECT_EQ(CompositionSim::committed_picture(overlay_window(), 1000, 700),
            desktop::Image(1000, 700, 0));
  // Shown again while suspended, it stays aside; resumed, it is back.
  shown();
  EXPECT_FALSE(host.shown);
  // Suspension is a flag of its own next to shown: showing the chart does not lift it, so the test
  // clears it and then shows the chart again.
  host.suspended = false;
  shown();
  EXPECT_TRUE(host.shown);
  EXPECT_EQ(hit({px(200), 100 + px(100)}), HTCLIENT);
  // An overlay in the middle of a drag is not suspended.
  host.model.press = chart::ChartPress::dragging;
  suspend_idle_overlays_now();
  EXPECT_TRUE(host.shown);
}

TEST_P(OverlayHostTest, only_the_dirty_rectangle_is_uploaded_after_the_first_present) {
  OverlayHost& host = shown();
  // One factor is widened to 64 bits before the multiplication, so the product is not computed in
  // a narrower type.
  const std::uint64_t whole = static_cast<std::uint64_t>(host.surface_width) * host.surface_height;
  // Taking the uploads also empties the simulator's list, so each later call returns what was
  // uploaded since the one before.
  std::vector<CompositionSim::Upload> uploads = CompositionSim::take_uploads();
  ASSERT_FALSE(uploads.empty());
  EXPECT_EQ(uploads.back().width * uploads.back().height, whole);
  // The first series is selected: its outline is drawn.
  host.model.selection = {chart::HitTarget{chart::HitTarget::Series{0}}};
  // Carries the changed selection over to the state that is drawn; the present that follows then
  // has an outline to upload.
  host.model.sync_ui();
  present_handles(host, true);
  uploads = CompositionSim::take_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_GT(uploads[0].width * uploads[0].height, 0u);
  // The outline of one series covers part of the plot, so an upload near the whole area would mean
  // the dirty rectangle was ignored.
  EXPECT_LT(uploads[0].width * uploads[0].height, whole / 4);
  // Nothing changed: nothing is uploaded.
  present_handles(host, true);
  EXPECT_TRUE(CompositionSim::take_uploads().empty());
}

TEST_P(OverlayHostTest, a_failed_commit_is_logged_and_the_next_present_uploads_the_whole_surface) {
  OverlayHost& host = shown();
  CompositionSim::take_uploads();
  // Makes just the next commit fail. Moving onto the grip changes the hover, which leads to a
  // present and so to that commit.
  CompositionSim::fail_commits(1, E_OUTOFMEMORY);
  const POINT grip = gap_grip(host);
  overlay_pointer_moved(host, grip.x, grip.y);
  const std::string expected = "chart handles: not drawn (" + std::to_string(host.surface_width) +
                               "x" + std::to_string(host.surface_height) + "): 0x8007000E";
  const auto lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
  CompositionSim::take_uploads();
  // Nothing in the model changed since the failure, and an ordinary present would upload nothing.
  // The full upload comes from the failed commit, after which the earlier contents can't be
  // counted on.
  present_handles(host, true);
  const auto uploads = CompositionSim::take_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].width, host.surface_width);
  EXPECT_EQ(uploads[0].height, host.surface_height);
}

TEST_P(OverlayHostTest, without_hardware_the_warp_device_serves_and_the_fallback_is_logged) {
  CompositionSim::set_no_hardware(true);
  // The device count is read as a baseline and compared by difference. Hardware is switched off
  // before the first showing, because that is when the device is made.
  const std::uint32_t warp = CompositionSim::devices_made(D3D_DRIVER_TYPE_WARP);
  OverlayHost& host = shown();
  EXPECT_TRUE(host.shown);
  EXPECT_EQ(CompositionSim::devices_made(D3D_DRIVER_TYPE_WARP), warp + 1);
  const auto lines = log_.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "chart overlay: no hardware Direct3D (0x887A0004), using WARP"),
            1);
}

TEST_P(OverlayHostTest, the_overlay_window_goes_with_its_deck) {
  OverlayHost& host = shown();
  // The handle is saved before the deck goes, since overlay_window() returns null once the
  // registry is empty.
  HWND window = overlay_window();
  EXPECT_TRUE(point_over_host_window(px(200), 100 + px(100)));  // the overlay window
  // Destroying the deck destroys its child windows with it, the overlay included. The host object
  // stays in the registry, so its reference is still valid for the checks below.
  DestroyWindow(deck_);
  EXPECT_TRUE(overlay_registry().windows.empty());
  EXPECT_FALSE(host.shown);
  EXPECT_EQ(host.attached, nullptr);
  EXPECT_EQ(CompositionSim::targets_on(window), 0u);
  // Nothing of ours is under the point any more.
  EXPECT_FALSE(point_over_host_window(px(200), 100 + px(100)));
}

TEST_P(OverlayHostTest, a_fault_in_the_input_is_logged_and_the_message_goes_on_by_default) {
  shown();
  overlay_input_seams().overlay_window_input = [](auto&&...) -> bool {
    throw std::runtime_error("broken");
  };
  // The call returns normally although the input function throws: the exception is caught before
  // it leaves the window procedure. The logged 0x201 is WM_LBUTTONDOWN.
  SendMessageW(overlay_window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(px(200), 100 + px(100)));
  const auto lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "chart handles: message 0x201 panicked"),
            lines.end());
  // The overlay takes the keyboard focus only while a text is edited on it.
  EXPECT_EQ(SendMessageW(overlay_window(), WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
  overlay_registry().main_host->model.edit = chart::OverlayEdit{};
  EXPECT_EQ(SendMessageW(overlay_window(), WM_MOUSEACTIVATE, 0, 0), MA_ACTIVATE);
  EXPECT_EQ(SendMessageW(overlay_window(), WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS | DLGC_WANTCHARS);
}

// The pointer target for what lies under the pointer, as a table.
TEST(OverlayPointerTarget, gives_the_cursor_kind_of_each_grip_and_frame_edge) {
  // The edges are flags in the order left, top, right, bottom. The expected number is a kind of
  // cursor: 0 for none, 1 for sideways, 2 for up and down, 3 for a label, 4 and 5 for the two
  // diagonals.
  struct Case {
    const char* what;
    std::optional<std::array<std::uint8_t, 4>> edges;
    std::uint8_t grip;
    std::uint8_t detail0;
    bool bars;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, chart::grip::nothing, 0, false, 0},
      {"top-left corner", std::array<std::uint8_t, 4>{1, 1, 0, 0}, 0, 0, false, 4},
      {"bottom-left corner", std::array<std::uint8_t, 4>{1, 0, 0, 1}, 0, 0, false, 5},
      {"left edge", std::array<std::uint8_t, 4>{1, 0, 0, 0}, 0, 0, false, 1},
      {"top edge", std::array<std::uint8_t, 4>{0, 1, 0, 0}, 0, 0, false, 2},
      {"gap of columns", std::nullopt, chart::grip::gap, 0, false, 1},
      {"gap of bars", std::nullopt, chart::grip::gap, 0, true, 2},
      {"scale of columns", std::nullopt, chart::grip::scale, 0, false, 2},
      {"label", std::nullopt, chart::grip::label, 0, false, 3},
      {"plot top side", std::nullopt, chart::grip::plot_side, 1, false, 2},
      {"plot left side", std::nullopt, chart::grip::plot_side, 0, false, 1},
  };
  for (const Case& c : cases) {
    chart::OverlayModel model;
    // The direction of a gap grip depends on the chart's kind, which is read from the layout.
    // Columns stand side by side and give 1; bars are stacked downwards and give 2.
    if (c.bars) model.layout = column_handles(chart::ChartKind::bar_clustered);
    model.hover_frame_edges = c.edges;
    if (c.grip != chart::grip::nothing) {
      chart::GripId id;
      id.kind = c.grip;
      id.detail[0] = c.detail0;
      model.hover_handle = id;
    }
    EXPECT_EQ(overlay_pointer_target(model), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace corvella::windows

namespace corvella::windows {
namespace {

// A model holding the column chart in a frame at (50, 10), with the first series selected.
chart::OverlayModel model_with_chart(int* focus_lost = nullptr) {
  // The event handler keeps the caller's pointer, so the counter has to outlive the model. With
  // null the events are ignored.
  chart::OverlayModel model;
  model.events = [focus_lost](const chart::OverlayEvent& e) {
    if (focus_lost != nullptr && std::holds_alternative<chart::OverlayEvent::Focus>(e.event))
      ++*focus_lost;
  };
  chart::HandleModel handles = column_handles();
  set_overlay_chart(model, handles, {0, 0, 1, 1});
  sync_overlay_targets(model, chart::overlay_chart_of(handles, chart_box), true);
  // The selection is set last, because syncing the targets drops selected items the chart does not
  // offer.
  model.selection = {chart::HitTarget{chart::HitTarget::Series{0}}};
  return model;
}

TEST(OverlayModelOnChartChanges, the_same_chart_again_keeps_a_text_being_typed_and_a_press) {
  int focus_lost = 0;
  chart::OverlayModel model = model_with_chart(&focus_lost);
  model.edit = chart::OverlayEdit{"12", chart::edit_kind::line_value};
  model.pressed = chart::PressedTarget{};
  // This model is built anew, so the edit survives because the charts are equal in content, not
  // because they are the same object.
  set_overlay_chart(model, column_handles(), {0, 0, 1, 1});
  EXPECT_TRUE(model.edit);
  EXPECT_TRUE(model.pressed);
  EXPECT_EQ(focus_lost, 0);
  // Another chart (another kind) ends the edit once and the press, and keeps the selection the
  // new chart still offers.
  chart::HandleModel lines = column_handles(chart::ChartKind::line);
  set_overlay_chart(model, lines, {0, 0, 1, 1});
  EXPECT_FALSE(model.edit);
  EXPECT_FALSE(model.pressed);
  EXPECT_EQ(focus_lost, 1);
  sync_overlay_targets(model, chart::overlay_chart_of(lines, chart_box), true);
  // The line chart also has a series 0, so the selection survives the sync although the kind
  // changed.
  EXPECT_EQ(model.selection.size(), 1u);
}

TEST(OverlayModelOnChartChanges, a_moved_chart_keeps_its_selection_and_targets_off_clear_it) {
  chart::OverlayModel model = model_with_chart();
  // The same size as chart_box, 500 by 290, moved by (100, 50).
  const chart::TextBox moved{150, 60, 650, 350};
  sync_overlay_targets(model, chart::overlay_chart_of(column_handles(), moved), true);
  EXPECT_EQ(model.selection.size(), 1u);
  model.press = chart::ChartPress::pressed;
  // With the targets switched off, a press under way ends together with the selection.
  sync_overlay_targets(model, chart::overlay_chart_of(column_handles(), moved), false);
  EXPECT_TRUE(model.selection.empty());
  EXPECT_EQ(model.press, chart::ChartPress::none);
  // A series the new chart does not have leaves the selection.
  chart::OverlayModel other = model_with_chart();
  // The chart has series 0 and 1, so index 5 matches no target and is dropped by the sync.
  other.selection = {chart::HitTarget{chart::HitTarget::Series{5}}};
  sync_overlay_targets(other, chart::overlay_chart_of(column_handles(), chart_box), true);
  EXPECT_TRUE(other.selection.empty());
}

TEST(OverlayModelOnChartChanges, clearing_the_hover_waits_for_a_press_to_end) {
  chart::OverlayModel model = model_with_chart();
  model.hover = chart::HitTarget{chart::HitTarget::Chart{}};
  model.last_point = chart::PixelPoint{10, 10};
  model.press = chart::ChartPress::pressed;
  // During a press the call leaves both hover and last point alone. The same call clears them once
  // the press is over, so callers have to repeat it then.
  reset_overlay_hover(model);
  EXPECT_TRUE(model.hover);
  model.press = chart::ChartPress::none;
  reset_overlay_hover(model);
  EXPECT_FALSE(model.hover);
  EXPECT_FALSE(model.last_point);
}

}  // namespace
}  // namespace corvella::windows
