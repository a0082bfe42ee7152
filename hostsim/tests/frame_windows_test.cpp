// The program's frame and slide pane windows, and PointsToScreenPixelsX/Y following them.
#include "hostsim/frame_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call.h"
#include "desktop/desktop.h"
#include "hostsim/host.h"

namespace hostsim::testing {
namespace {

using oleauto::ComPtr;
using oleauto::Variant;

// A desktop of the test's own, installed for the Host's whole life.
struct OwnDesktop {
  OwnDesktop() { desktop::install(&desk); }
  ~OwnDesktop() { desktop::install(nullptr); }
  desktop::SimDesktop desk;
};

std::u16string class_of(HWND hwnd) {
  WCHAR buffer[64];
  return {buffer, static_cast<std::size_t>(GetClassNameW(hwnd, buffer, 64))};
}

std::u16string title_of(HWND hwnd) {
  WCHAR buffer[128];
  return {buffer, static_cast<std::size_t>(GetWindowTextW(hwnd, buffer, 128))};
}

std::vector<HWND> thread_windows() {
  std::vector<HWND> found;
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

  float pixels(std::u16string_view member, float points) {
    auto window = get(app.get(), u"ActiveWindow").object();
    Outcome out = call(window.get(), member, {Variant::r4(points)});
    EXPECT_EQ(out.hr, S_OK);
    return out.result->fltVal;
  }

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
  EXPECT_EQ(thread_windows(), (std::vector<HWND>{other_frame, w.frame}));
  host.activate(*deck);
  EXPECT_EQ(thread_windows(), (std::vector<HWND>{w.frame, other_frame}));

  // Closing a presentation takes its windows along.
  ASSERT_EQ(call(host.dispatch_for(*deck).get(), u"Close").hr, S_OK);
  EXPECT_FALSE(IsWindow(w.frame));
  EXPECT_FALSE(IsWindow(w.slide_pane));
  EXPECT_EQ(thread_windows(), std::vector<HWND>{other_frame});
}

TEST(FrameWindows, the_host_destroys_its_windows_when_it_goes) {
  OwnDesktop own;
  {
    Host host;
    host.new_presentation("A.pptx");
    host.new_presentation("B.pptx");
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
  const Case cases[] = {
      {"at the origin", {0, 0, 1280, 720}, {0, 0}, 1, {0, 0}, 96, 96},
      {"moved frame", {100, 50, 1380, 770}, {0, 0}, 1, {0, 0}, 196, 146},
      {"pane inside", {100, 50, 1380, 770}, {20, 150}, 1, {0, 0}, 216, 296},
      {"half zoom", {100, 50, 1380, 770}, {20, 150}, 0.5f, {0, 0}, 168, 248},
      {"slide off the corner", {0, 0, 1280, 720}, {0, 0}, 1, {40, 30}, 136, 126},
      {"on the 144 DPI monitor", {2000, 0, 3280, 720}, {0, 0}, 1, {0, 0}, 2144, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MoveWindow(w.frame, c.frame.left, c.frame.top, c.frame.right - c.frame.left,
               c.frame.bottom - c.frame.top, TRUE);
    SetWindowPos(w.slide_pane, nullptr, c.pane.x, c.pane.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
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
  EXPECT_EQ(pixels(u"PointsToScreenPixelsX", 72), 120);

  // Without its pane the window falls back to the options' origin and the system DPI.
  DestroyWindow(w.slide_pane);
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
  OffsetFrameTest() : FrameWindowsTest(offset_options()) {}
};

TEST_F(OffsetFrameTest, the_options_place_the_frame_and_set_the_first_zoom) {
  RECT frame{};
  GetWindowRect(frame_windows(host, *deck).frame, &frame);
  EXPECT_EQ(frame, (RECT{30, 40, 1310, 760}));
  EXPECT_EQ(window_view(host, *deck).zoom, 2);
  EXPECT_EQ(pixels(u"PointsToScreenPixelsX", 0), 30);
  EXPECT_EQ(pixels(u"PointsToScreenPixelsY", 36), 40 + 96);
}

TEST_F(FrameWindowsTest, the_view_type_is_the_window_views) {
  auto window = get(app.get(), u"ActiveWindow").object();
  EXPECT_EQ(get(window.get(), u"ViewType").result->lVal, pp::ViewNormal);
  WindowView view = window_view(host, *deck);
  constexpr std::int32_t slide_sorter = 7;
  view.view_type = slide_sorter;
  set_window_view(host, *deck, view);
  EXPECT_EQ(get(window.get(), u"ViewType").result->lVal, slide_sorter);
}

}  // namespace
}  // namespace hostsim::testing
