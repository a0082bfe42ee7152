// The program's frame and slide pane windows, and PointsToScreenPixelsX/Y following them.
#include "hostsim/frame_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call.h"
#include "desktop/desktop.h"
#include "desktop/input.h"
#include "hostsim/host.h"
#include "oleauto/com_object.h"

namespace hostsim::testing {
namespace {

using oleauto::ComPtr;
using oleauto::Variant;

// A desktop of the test's own, installed for the Host's whole life.
struct OwnDesktop {
  // The constructor's body runs once desk is built and the destructor's body before desk is torn
  // down, so the installed pointer does not outlast the desktop it points to.
  OwnDesktop() { desktop::install(&desk); }
  ~OwnDesktop() { desktop::install(nullptr); }
  desktop::SimDesktop desk;
};

std::u16string class_of(HWND hwnd) {
  WCHAR buffer[64];
  // GetClassNameW returns the length without the terminator, and 0 on failure, which gives an
  // empty string. A name longer than 63 characters would be cut.
  return {buffer, static_cast<std::size_t>(GetClassNameW(hwnd, buffer, 64))};
}

std::u16string title_of(HWND hwnd) {
  WCHAR buffer[128];
  return {buffer, static_cast<std::size_t>(GetWindowTextW(hwnd, buffer, 128))};
}

std::vector<HWND> thread_windows() {
  std::vector<HWND> found;
  // Lists top-level windows, not children, so panes do not appear. The tests compare the result in
  // order and take the first entry as the topmost window. The callback cannot capture if it is to
  // convert to a function pointer, so the vector travels through the LPARAM.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM lparam) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

class FrameWindowsTest : public ::testing::Test {
 protected:
  explicit FrameWindowsTest(HostOptions options = {}) : host(options) {
    deck = &host.new_presentation("Deck.pptx");
    host.add_slide(*deck);
    app = host.application();
  }

  // Asks the active window, so the answer is about whichever presentation is active at the time of
  // the call.
  float pixels(std::u16string_view member, float points) {
    auto window = get(app.get(), u"ActiveWindow").object();
    Outcome out = call(window.get(), member, {Variant::r4(points)});
    EXPECT_EQ(out.hr, S_OK);
    return out.result->fltVal;
  }

  // Has to stay declared before host: members are built in this order and destroyed in reverse, so
  // the Host creates and destroys its windows while this desktop is installed.
  OwnDesktop own;
  Host host;
  Presentation* deck = nullptr;
  ComPtr<IDispatch> app;
};

TEST_F(FrameWindowsTest, each_presentation_has_a_visible_titled_frame_holding_the_slide_pane) {
  FrameWindows w = frame_windows(host, *deck);
  EXPECT_EQ(class_of(w.frame), u"PPTFrameClass");
  EXPECT_EQ(class_of(w.document_area), u"MDIClient");
  EXPECT_EQ(class_of(w.slide_pane), u"mdiClass");
  EXPECT_EQ(title_of(w.frame), u"Deck.pptx - PowerPoint");
  EXPECT_EQ(GetParent(w.slide_pane), w.document_area);
  EXPECT_EQ(GetAncestor(w.slide_pane, GA_ROOT), w.frame);
  EXPECT_TRUE(IsWindowVisible(w.slide_pane));
  // A window keeps the awareness its thread had when it was created. The pane is per-monitor aware
  // while the thread, checked next, is system aware, so the setting may apply only while the
  // windows are being made.
  EXPECT_EQ(GetWindowDpiAwarenessContext(w.slide_pane), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The program's own awareness is left as it was.
  EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);

  auto window = get(app.get(), u"ActiveWindow").object();
  std::string caption = oleauto::to_utf8(get(window.get(), u"Caption").result->bstrVal);
  EXPECT_EQ(caption, "Deck.pptx");
  EXPECT_TRUE(title_of(w.frame).starts_with(oleauto::to_utf16(caption)));

  // Each presentation has its own frame; the active one is on top.
  Presentation& other = host.new_presentation("Other.pptx");
  HWND other_frame = frame_windows(host, other).frame;
  // A new presentation becomes the active one, so its frame comes first until deck is activated
  // again.
  EXPECT_EQ(thread_windows(), (std::vector<HWND>{other_frame, w.frame}));
  host.activate(*deck);
  EXPECT_EQ(thread_windows(), (std::vector<HWND>{w.frame, other_frame}));

  // Closing a presentation takes its windows along.
  ASSERT_EQ(call(host.dispatch_for(*deck).get(), u"Close").hr, S_OK);
  // w holds handles copied before the close, so they can still be asked about once the windows are
  // gone.
  EXPECT_FALSE(IsWindow(w.frame));
  EXPECT_FALSE(IsWindow(w.slide_pane));
  EXPECT_EQ(thread_windows(), std::vector<HWND>{other_frame});
}

TEST(FrameWindows, the_host_destroys_its_windows_when_it_goes) {
  // Lives outside the block so that its windows can be counted after the Host is destroyed.
  OwnDesktop own;
  {
    Host host;
    host.new_presentation("A.pptx");
    host.new_presentation("B.pptx");
    // Two presentations with three windows each: frame, document area and slide pane.
    EXPECT_EQ(own.desk.window_count(), 6u);
  }
  EXPECT_EQ(own.desk.window_count(), 0u);
}

TEST_F(FrameWindowsTest, points_map_to_the_slide_pane_by_zoom_and_its_monitor_dpi) {
  FrameWindows w = frame_windows(host, *deck);
  HMONITOR right = own.desk.add_monitor({1920, 0, 3840, 1080}, 144);
  static_cast<void>(right);

  struct Case {
    const char* what;
    RECT frame{};  // on the screen
    POINT pane{};  // in the document area
    float zoom;
    POINT slide_origin{};
    float x72, y72;  // the pixels of slide point (72, 72)
  };
  // A pixel is the frame's corner plus the pane's offset plus the slide's origin plus points * DPI
  // / 72 * zoom. For "half zoom", x is 100 + 20 + 0 + 72 * 96 / 72 * 0.5 = 168. On the 144 DPI
  // monitor, 72 points are 144 pixels, so x is 2000 + 144 = 2144.
  const Case cases[] = {
      {"at the origin", {0, 0, 1280, 720}, {0, 0}, 1, {0, 0}, 96, 96},
      {"moved frame", {100, 50, 1380, 770}, {0, 0}, 1, {0, 0}, 196, 146},
      {"pane inside", {100, 50, 1380, 770}, {20, 150}, 1, {0, 0}, 216, 296},
      {"half zoom", {100, 50, 1380, 770}, {20, 150}, 0.5f, {0, 0}, 168, 248},
      {"slide off the corner", {0, 0, 1280, 720}, {0, 0}, 1, {40, 30}, 136, 126},
      {"on the 144 DPI monitor", {2000, 0, 3280, 720}, {0, 0}, 1, {0, 0}, 2144, 144},
  };
  // All rows share the same windows, so each one sets the frame, pane, zoom and origin afresh.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MoveWindow(w.frame, c.frame.left, c.frame.top, c.frame.right - c.frame.left,
               c.frame.bottom - c.frame.top, TRUE);
    // The position is relative to the document area, the pane's parent. SWP_NOSIZE makes the two
    // zeros for the size count for nothing.
    SetWindowPos(w.slide_pane, nullptr, c.pane.x, c.pane.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Read, changed and written back, so that the view type keeps its value.
    WindowView view = window_view(host, *deck);
    view.zoom = c.zoom;
    view.slide_origin = c.slide_origin;
    set_window_view(host, *deck, view);
    EXPECT_EQ(pixels(u"PointsToScreenPixelsX", 72), c.x72);
    EXPECT_EQ(pixels(u"PointsToScreenPixelsY", 72), c.y72);
  }

  // A monitor changing its DPI under the window.
  MoveWindow(w.frame, 0, 0, 1280, 720, TRUE);
  own.desk.set_monitor_dpi(own.desk.primary_monitor(), 120);
  // The last row left zoom 1 and zero offsets, so 72 points at 120 DPI are exactly 120 pixels.
  EXPECT_EQ(pixels(u"PointsToScreenPixelsX", 72), 120);
  // The frame takes the size the system suggests for the new DPI, as a per-monitor aware
  // program's does, and its slide pane fills it.
  RECT grown{};
  GetWindowRect(w.frame, &grown);
  // The size grows by 120 / 96 = 1.25: 1280 becomes 1600 and 720 becomes 900.
  EXPECT_EQ(grown.right - grown.left, 1600);
  EXPECT_EQ(grown.bottom - grown.top, 900);
  RECT pane{};
  GetWindowRect(w.slide_pane, &pane);
  EXPECT_EQ(pane.right - pane.left, 1600);
  EXPECT_EQ(pane.bottom - pane.top, 900);

  // Without its pane the window falls back to the options' origin and the system DPI.
  DestroyWindow(w.slide_pane);
  // 96 shows that the system DPI is used: the monitor is at 120 by now and would have given 120.
  EXPECT_EQ(pixels(u"PointsToScreenPixelsX", 72), 96);
}

HostOptions offset_options() {
  HostOptions options;
  options.window_left_px = 30;
  options.window_top_px = 40;
  options.zoom = 2;
  return options;
}

class OffsetFrameTest : public FrameWindowsTest {
 protected:
  // The options come from a free function because the base class, which builds the Host, is
  // constructed before anything in this class exists.
  OffsetFrameTest() : FrameWindowsTest(offset_options()) {}
};

TEST_F(OffsetFrameTest, the_options_place_the_frame_and_set_the_first_zoom) {
  RECT frame{};
  GetWindowRect(frame_windows(host, *deck).frame, &frame);
  // The options give the corner and the size stays 1280 by 720, so the right edge is 30 + 1280 =
  // 1310 and the bottom 40 + 720 = 760.
  EXPECT_EQ(frame, (RECT{30, 40, 1310, 760}));
  EXPECT_EQ(window_view(host, *deck).zoom, 2);
  EXPECT_EQ(pixels(u"PointsToScreenPixelsX", 0), 30);
  // 36 points are 48 pixels at 96 DPI and 96 at zoom 2, added to the frame's top of 40.
  EXPECT_EQ(pixels(u"PointsToScreenPixelsY", 36), 40 + 96);
}

TEST_F(FrameWindowsTest, the_view_type_is_the_window_views) {
  auto window = get(app.get(), u"ActiveWindow").object();
  EXPECT_EQ(get(window.get(), u"ViewType").result->lVal, pp::ViewNormal);
  WindowView view = window_view(host, *deck);
  constexpr std::int32_t slide_sorter = 7;
  view.view_type = slide_sorter;
  set_window_view(host, *deck, view);
  // The window wrapper was fetched before the change and still answers the new value, so it reads
  // the view at each call and keeps no copy.
  EXPECT_EQ(get(window.get(), u"ViewType").result->lVal, slide_sorter);
}

}  // namespace
}  // namespace hostsim::testing

namespace hostsim::testing {
namespace {

// Records the application events it receives (answers EApplication by its IDispatch).
class EventRecorder final : public oleauto::ComObject<EventRecorder, IDispatch> {
 public:
  // Handing out the pointer gives the caller a reference of its own, hence the AddRef before it is
  // stored.
  HRESULT query_extra(REFIID riid, void** ppv) {
    if (riid != IID_EApplication) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  // The recorder offers no type information and no name lookup, so events have to reach Invoke by
  // their fixed member ids.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    events.push_back(member);
    // rgvarg is last first: with three arguments, [1] is the second and [0] the third. They are
    // stored as x and y, and the drag test compares the first of them with the pointer's x.
    if (member == 2032 && params->cArgs == 3)
      drop = {params->rgvarg[1].fltVal, params->rgvarg[0].fltVal};
    return S_OK;
  }
  std::vector<DISPID> events;
  std::pair<float, float> drop{};
};

class SlidePaneInputTest : public FrameWindowsTest {
 protected:
  SlidePaneInputTest() {
    slide = host.current_slide();
    // The back shape spans 100 to 300 by 100 to 200 points and the front one 150 to 250 by 120 to
    // 170. The front shape therefore lies wholly inside the back one and, added later, above it.
    // The press points in the tests rely on this layout.
    back = &host.add_shape(*slide, {.left = 100, .top = 100, .width = 200, .height = 100});
    front = &host.add_shape(*slide, {.left = 150, .top = 120, .width = 100, .height = 50});
    auto container = app.as<IConnectionPointContainer>();
    container->FindConnectionPoint(IID_EApplication, point.put());
    point->Advise(static_cast<IDispatch*>(recorder.get()), &cookie);
    pane = frame_windows(host, *deck).slide_pane;
  }
  // Runs before the base class destroys the Host, so the connection is ended with the cookie from
  // Advise while the host is still there.
  ~SlidePaneInputTest() override { point->Unadvise(cookie); }
  // A slide point on the screen (zoom 1 at 96 DPI: 4/3 pixels a point, the pane at the origin).
  static POINT at(float x, float y) {
    // The cast drops the fraction, so a point can come out up to a pixel short: at(160, 130) is
    // 213.3 by 173.3 and becomes (213, 173).
    return {static_cast<LONG>(x * 4 / 3), static_cast<LONG>(y * 4 / 3)};
  }
  void press(POINT p, bool shift = false) {
    // Shift is down just for the click, and pump() comes last so that the pane has handled the
    // input before the caller looks at the selection.
    if (shift) own.desk.key(VK_SHIFT, true);
    own.desk.click(p);
    if (shift) own.desk.key(VK_SHIFT, false);
    own.desk.pump();
  }

  Slide* slide = nullptr;
  Shape* back = nullptr;
  Shape* front = nullptr;
  oleauto::ComPtr<EventRecorder> recorder = EventRecorder::create();
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  HWND pane = nullptr;
};

TEST_F(SlidePaneInputTest, a_press_selects_the_topmost_shape_shift_adds_and_an_empty_spot_clears) {
  // This point lies in both shapes, and the upper one has to win. The next one, (110, 190), lies
  // in the back shape alone.
  press(at(160, 130));
  EXPECT_EQ(host.selected_shapes(), std::vector<Shape*>{front});
  press(at(110, 190), true);
  EXPECT_EQ(host.selected_shapes(), (std::vector<Shape*>{front, back}));
  // A press without Shift on a shape that is already selected must not reduce the selection to
  // that shape, or several shapes could not be dragged together.
  press(at(280, 110));
  EXPECT_EQ(host.selected_shapes(), (std::vector<Shape*>{front, back})) << "kept for a drag";
  press(at(600, 400));
  EXPECT_TRUE(host.selected_shapes().empty());
  press(at(600, 400));
  // The three events are for selecting front, adding back and clearing. The press on a selected
  // shape and the second press on the empty spot changed nothing.
  EXPECT_EQ(recorder->events, (std::vector<DISPID>{2001, 2001, 2001})) << "only on a change";
}

// A press takes a line it is on (within a few pixels), wherever its box reaches: a diagonal
// line's box is mostly off it; its flips and turn say where it runs.
TEST_F(SlidePaneInputTest, a_press_takes_a_line_by_its_distance_not_its_box) {
  Shape& line = host.add_shape(
      *slide, {.type = mso::Line, .left = 400, .top = 300, .width = 200, .height = 150});
  struct Case {
    std::string_view name;
    bool flip_vertical;
    float rotation, x, y;
    bool takes;
  };
  // Unflipped, the line runs from (400, 300) to (600, 450), so (540, 340) is 40 * 0.6 + 35 * 0.8 =
  // 52 points off it. Flipped, it runs from (400, 450) to (600, 300) and passes (420, 435). Turned
  // 90 degrees about its centre (500, 375), it passes (572, 279), which is 120 points from the
  // centre, within its half length of 125.
  const Case cases[] = {
      {"on the line's middle", false, 0, 500, 375, true},
      {"two points off the line", false, 0, 501, 373, true},
      {"52 points off the line, inside its box", false, 0, 540, 340, false},
      {"near the corner the line leaves", false, 0, 590, 310, false},
      {"on a line flipped upright, where the unflipped one is not", true, 0, 420, 435, true},
      {"where an unflipped line runs, the line flipped", true, 0, 420, 315, false},
      {"on a line turned 90 degrees, outside its box", false, 90, 572, 279, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fields are set in every row, since the one line is shared by all of them.
    line.flip_vertical = c.flip_vertical;
    line.rotation = c.rotation;
    // Clears the selection on an empty spot first. A line still selected from the row before would
    // otherwise satisfy a row that expects a hit without being hit.
    press(at(700, 520));
    press(at(c.x, c.y));
    EXPECT_EQ(host.selected_shapes(), c.takes ? std::vector<Shape*>{&line} : std::vector<Shape*>{});
  }
}

TEST_F(SlidePaneInputTest, a_drag_moves_the_selection_in_one_undo_entry_and_reports_the_drop) {
  const std::size_t entries = host.undo_entry_count();
  own.desk.mouse_button(at(160, 130), desktop::MouseButton::left, true);
  // One pixel from the press, too little to start a drag. The move after it goes 40 pixels each
  // way, which is 30 points, and takes front from (150, 120) to (180, 150).
  own.desk.mouse_move(at(161, 130));  // within the drag distance
  own.desk.mouse_move(at(190, 160));
  own.desk.mouse_button(at(190, 160), desktop::MouseButton::left, false);
  own.desk.pump();
  EXPECT_NEAR(front->left, 180, 0.01);
  EXPECT_NEAR(front->top, 150, 0.01);
  EXPECT_EQ(back->left, 100) << "only the selection moves";
  // However many mouse moves a drag takes, it adds a single undo entry, so one undo brings the
  // shape back.
  EXPECT_EQ(host.undo_entry_count(), entries + 1);
  EXPECT_EQ(recorder->events, (std::vector<DISPID>{2001, 2032}));
  // The drop point has been through whole pixels: 190 points become pixel 253, which is 189.75
  // points. Hence the wide tolerance.
  EXPECT_NEAR(recorder->drop.first, 190, 0.5);
  ASSERT_TRUE(host.undo_last_entry());
  EXPECT_NEAR(front->left, 150, 0.01);
}

TEST_F(SlidePaneInputTest, a_double_click_enters_text_and_a_user_resize_is_reported) {
  const POINT p = at(160, 130);
  // Two clicks at the same spot with nothing between them make the double click.
  own.desk.click(p);
  own.desk.click(p);
  own.desk.pump();
  EXPECT_EQ(host.selection_type(), pp::SelectionText);
  // Entering text keeps the shape that holds the text selected.
  EXPECT_EQ(host.selected_shapes(), std::vector<Shape*>{front});
  EXPECT_TRUE(resize_shape_as_user(host, *back, 300, 120));
  EXPECT_EQ(back->width, 300);
  // A negative width is refused and reported by the return value.
  EXPECT_FALSE(resize_shape_as_user(host, *back, -1, 120));
  EXPECT_EQ(recorder->events.back(), 2033);
}

// A group's grip scales its members about the group's corner, in the one undo entry.
TEST_F(SlidePaneInputTest, a_user_resize_of_a_group_scales_its_members) {
  auto group = std::make_shared<Shape>();
  group->type = mso::Group;
  // Takes the slide's next id and moves the counter on, so a shape added later cannot get the same
  // one.
  group->id = slide->next_shape_id++;
  group->name = "Pair";
  // The group's box equals that of the back shape, which encloses the front one.
  std::tie(group->left, group->top, group->width, group->height) =
      std::tuple{100.0f, 100.0f, 200.0f, 100.0f};
  group->slide = slide->presentation.lock()->slides.front();
  // The group has to take the shapes over before the slide's list is replaced below. It then keeps
  // them alive, and back and front, which are plain pointers, stay valid.
  group->group_items = slide->shapes;
  for (auto& item : group->group_items)
    item->parent_group = group;
  slide->shapes = {group};
  const std::size_t entries = host.undo_entry_count();
  // The width doubles and the height grows by 1.5, measured from the group's corner (100, 100).
  // Front's left becomes 100 + 50 * 2 = 200 and its top 100 + 20 * 1.5 = 130. Back starts at the
  // corner, so it grows without moving.
  EXPECT_TRUE(resize_shape_as_user(host, *group, 400, 150));
  EXPECT_EQ(group->width, 400);
  EXPECT_EQ(back->left, 100);
  EXPECT_EQ(back->width, 400);
  EXPECT_EQ(back->height, 150);
  EXPECT_EQ(front->left, 200);
  EXPECT_EQ(front->top, 130);
  EXPECT_EQ(front->width, 200);
  EXPECT_EQ(front->height, 75);
  EXPECT_EQ(host.undo_entry_count(), entries + 1);
  // One undo has to restore the group and its members together, or they would no longer fit each
  // other.
  ASSERT_TRUE(host.undo_last_entry());
  EXPECT_EQ(front->left, 150);
  EXPECT_EQ(front->width, 100);
  EXPECT_EQ(group->width, 200);
}

TEST_F(SlidePaneInputTest, the_pane_paints_its_slide_with_each_shapes_colour) {
  front->fill.fore = {rgb(0xFF, 0, 0), 0, 0, mso::ColorTypeRGB};
  front->fill.visible = true;
  set_window_view(host, *deck, {1, {20, 10}, pp::ViewNormal});
  // Invalidating marks the pane for painting and UpdateWindow paints it at once, so the image read
  // next shows the new fill and view.
  InvalidateRect(pane, nullptr, FALSE);
  UpdateWindow(pane);
  const desktop::Image shown = *own.desk.window_image(pane);
  // The middle of the front shape. at() assumes the slide begins at the pane's corner, so the
  // origin (20, 10) is added when the pixel is read.
  const POINT inside = at(200, 145);
  // Image pixels hold alpha in the top byte, then red, green and blue. A COLORREF has red in the
  // lowest byte instead.
  EXPECT_EQ(shown.at(inside.x + 20, inside.y + 10), 0xFFFF0000u);
  EXPECT_EQ(shown.at(5, 5), 0xFFE6E6E6u) << "the grey before the slide's origin";
}

// A colour taken from the screen is the colour the deck holds: solid fills and outlines come out
// exact under GetPixel, a theme colour resolved through the slide's theme as it is now.
TEST_F(SlidePaneInputTest, the_screen_shows_solid_fills_exactly_with_theme_colours_resolved) {
  // Changes the theme directly in the deck. The three bytes differ, so a mix-up of red and blue
  // would show in the result.
  deck->theme_colors[5] = rgb(0x12, 0x34, 0x56);  // Accent 2
  auto fore = [&](Shape& shape) {
    return walk(host.dispatch_for(shape).get(), {u"Fill", u"ForeColor"});
  };
  // Theme colour numbers start at 1 and the array at 0, so 6 picks entry 5, the one set above.
  ASSERT_EQ(put(fore(*front).get(), u"ObjectThemeColor", oleauto::Variant::i4(6)).hr, S_OK);
  // All three bytes are equal, so this colour reads the same in either byte order.
  ASSERT_EQ(put(fore(*back).get(), u"RGB", oleauto::Variant::i4(0x7F7F7F)).hr, S_OK);
  InvalidateRect(pane, nullptr, FALSE);
  UpdateWindow(pane);
  // The device context of the whole screen. The pane sits at the screen's origin, so points from
  // at() serve as screen coordinates unchanged.
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  struct Case {
    POINT at;
    COLORREF expected;
  };
  // The second point is just 5 points in from the front shape's corner and must match the middle
  // exactly, without shading or blending. The third lies on the back shape alone.
  for (const Case& c :
       {Case{at(200, 145), RGB(0x12, 0x34, 0x56)}, Case{at(155, 125), RGB(0x12, 0x34, 0x56)},
        Case{at(110, 190), RGB(0x7F, 0x7F, 0x7F)}}) {
    EXPECT_EQ(GetPixel(screen, c.at.x, c.at.y), c.expected) << c.at.x << "," << c.at.y;
  }
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace hostsim::testing
