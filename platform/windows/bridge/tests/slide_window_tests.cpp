// The slide view window and the screen mapping of the active window, against the simulator's
// frame windows on a desktop of the test's own. The remembered mapping is the thread's for the
// thread's life, so every scenario runs on a new thread (the simulator's UI thread for that
// scenario).
#include <functional>
#include <optional>
#include <thread>

#include <desktop/desktop.h>
#include <gtest/gtest.h>
#include <hostsim/frame_windows.h>
#include <hostsim/host.h>

#include "bridge/object_model.h"
#include "bridge/slide_window.h"

namespace corvella::windows {
namespace {

template <class F>
void on_new_ui_thread(F body) {
  std::thread(std::move(body)).join();
}

// The program with one presentation, "Deck.pptx", made on the calling thread.
struct Program {
  Program() {
    deck = &host.new_presentation("Deck.pptx");
    host.add_slide(*deck);
    app = host.application();
    windows = hostsim::frame_windows(host, *deck);
  }

  void set_view(float zoom, std::int32_t view_type = hostsim::pp::ViewNormal) {
    hostsim::WindowView view = hostsim::window_view(host, *deck);
    view.zoom = zoom;
    view.view_type = view_type;
    hostsim::set_window_view(host, *deck, view);
  }

  std::optional<ScreenMapping> mapping(std::optional<ScreenMapping> known = std::nullopt) {
    return points_to_screen(app.get(), known);
  }

  hostsim::Host host;
  hostsim::Presentation* deck = nullptr;
  ComPtr<IDispatch> app;
  hostsim::FrameWindows windows;
};

class SlideWindowTest : public ::testing::Test {
 protected:
  SlideWindowTest() { desktop::install(&desk); }
  ~SlideWindowTest() override { desktop::install(nullptr); }

  void set_screen_dpi(UINT dpi) { desk.set_monitor_dpi(desk.primary_monitor(), dpi); }

  desktop::SimDesktop desk;
};

TEST_F(SlideWindowTest, the_slide_view_is_the_visible_pane_of_the_frame_titled_after_the_caption) {
  on_new_ui_thread([&] {
    Program program;
    hostsim::Presentation& other = program.host.new_presentation("Other.pptx");
    program.host.add_slide(other);
    program.host.activate(*program.deck);
    // Another presentation's frame above it is passed over.
    SetWindowPos(hostsim::frame_windows(program.host, other).frame, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
    set_screen_dpi(120);
    MoveWindow(program.windows.frame, 40, 30, 1280, 720, TRUE);
    ComPtr<IDispatch> active = *dispatch_get_object(program.app.get(), "ActiveWindow");

    std::optional<SlideWindow> found = find_slide_window_of(active.get());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->handle, program.windows.slide_pane);
    EXPECT_EQ(found->rect, (RECT{40, 30, 1320, 750}));
    EXPECT_EQ(found->dpi, 120u);
  });
}

TEST_F(SlideWindowTest, a_found_slide_window_gives_its_dpi_factor_never_below_one) {
  struct Case {
    UINT dpi;
    double factor;
  };
  for (const Case& c : {Case{96, 1.0}, Case{144, 1.5}, Case{192, 2.0}, Case{72, 1.0}}) {
    SCOPED_TRACE(c.dpi);
    set_screen_dpi(c.dpi);
    on_new_ui_thread([&] {
      Program program;
      std::optional<ScreenMapping> mapping = program.mapping();
      ASSERT_TRUE(mapping.has_value());
      EXPECT_EQ(mapping->dpi_factor, c.factor);
      EXPECT_EQ(mapping->origin_x, 0);
      EXPECT_EQ(mapping->origin_y, 0);
    });
  }
  set_screen_dpi(144);
  on_new_ui_thread([&] {
    Program program;
    MoveWindow(program.windows.frame, 100, 50, 1280, 720, TRUE);
    EXPECT_EQ(program.mapping(), (ScreenMapping{100, 50, 2.0, 2.0, 1.5}));
  });
}

TEST_F(SlideWindowTest, without_a_slide_window_the_dpi_factor_is_one) {
  struct Case {
    const char* what;
    std::function<void(Program&)> change;
  };
  const Case cases[] = {
      {"frame hidden", [](Program& p) { ShowWindow(p.windows.frame, SW_HIDE); }},
      {"document area hidden", [](Program& p) { ShowWindow(p.windows.document_area, SW_HIDE); }},
      {"slide pane hidden", [](Program& p) { ShowWindow(p.windows.slide_pane, SW_HIDE); }},
      {"frame of another title",
       [](Program& p) { SetWindowTextW(p.windows.frame, u"Other.pptx - PowerPoint"); }},
      {"caption unreadable", [](Program& p) { p.host.add_fault({.member = "Caption"}); }},
      {"frame destroyed", [](Program& p) { DestroyWindow(p.windows.frame); }},
  };
  set_screen_dpi(144);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on_new_ui_thread([&] {
      Program program;
      c.change(program);
      std::optional<ScreenMapping> mapping = program.mapping();
      ASSERT_TRUE(mapping.has_value());
      EXPECT_EQ(mapping->dpi_factor, 1.0);
      EXPECT_GT(mapping->pixels_per_point_x, 0);
    });
  }
}

TEST_F(SlideWindowTest, the_remembered_mapping_holds_while_the_slide_window_stays_where_it_was) {
  on_new_ui_thread([&] {
    Program program;
    std::optional<ScreenMapping> first = program.mapping();
    ASSERT_TRUE(first.has_value());

    // Between layouts: both points on one pixel, or the conversions failing.
    program.set_view(0);
    EXPECT_EQ(program.mapping(), first);
    program.set_view(1);
    program.host.add_fault(
        {.member = "PointsToScreenPixelsY", .occurrence = hostsim::Occurrence::once});
    EXPECT_EQ(program.mapping(), first);
    program.set_view(0);

    struct Case {
      const char* what;
      std::function<void()> change, undo;
    };
    HWND frame = program.windows.frame;
    HWND pane = program.windows.slide_pane;
    const Case cases[] = {
        {"frame moved", [&] { MoveWindow(frame, 10, 0, 1280, 720, TRUE); },
         [&] { MoveWindow(frame, 0, 0, 1280, 720, TRUE); }},
        {"pane resized", [&] { MoveWindow(pane, 0, 0, 1280, 700, TRUE); },
         [&] { MoveWindow(pane, 0, 0, 1280, 720, TRUE); }},
        {"frame hidden", [&] { ShowWindow(frame, SW_HIDE); }, [&] { ShowWindow(frame, SW_SHOW); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      c.change();
      EXPECT_FALSE(program.mapping().has_value());
      c.undo();
      EXPECT_EQ(program.mapping(), first);
    }

    // Another window in the very same place is not the remembered one.
    ShowWindow(frame, SW_HIDE);
    hostsim::Presentation& again = program.host.new_presentation("Deck.pptx");
    program.host.add_slide(again);
    hostsim::WindowView view = hostsim::window_view(program.host, again);
    view.zoom = 0;
    hostsim::set_window_view(program.host, again, view);
    EXPECT_FALSE(program.mapping().has_value());
  });
}

TEST_F(SlideWindowTest, a_known_mapping_is_remembered_only_when_none_is_yet) {
  const ScreenMapping known{5, 6, 0.5, 0.5, 1.25};
  const ScreenMapping later{7, 8, 0.25, 0.25, 1.0};
  on_new_ui_thread([&] {
    Program program;
    EXPECT_EQ(program.mapping(known), known);
    program.set_view(0);
    EXPECT_EQ(program.mapping(), known);
    EXPECT_EQ(program.mapping(later), later);  // returned, but the first one stays remembered
    EXPECT_EQ(program.mapping(), known);

    // Every computed mapping replaces the remembered one.
    program.set_view(1);
    std::optional<ScreenMapping> computed = program.mapping();
    ASSERT_TRUE(computed.has_value());
    program.set_view(0);
    EXPECT_EQ(program.mapping(), computed);
  });
  on_new_ui_thread([&] {
    Program program;
    ShowWindow(program.windows.frame, SW_HIDE);
    EXPECT_EQ(program.mapping(known), known);  // no slide window: nothing remembered
    ShowWindow(program.windows.frame, SW_SHOW);
    program.set_view(0);
    EXPECT_FALSE(program.mapping().has_value());
    EXPECT_EQ(program.mapping(later), later);
    EXPECT_EQ(program.mapping(), later);
  });
}

TEST_F(SlideWindowTest, only_slide_and_normal_views_are_mapped) {
  struct Case {
    std::int32_t view_type;
    bool mapped;
  };
  constexpr std::int32_t notes_page = 3;
  constexpr std::int32_t slide_sorter = 7;
  for (const Case& c : {Case{hostsim::pp::ViewSlide, true}, Case{hostsim::pp::ViewNormal, true},
                        Case{slide_sorter, false}, Case{notes_page, false}}) {
    SCOPED_TRACE(c.view_type);
    on_new_ui_thread([&] {
      Program program;
      program.set_view(1, c.view_type);
      EXPECT_EQ(program.mapping().has_value(), c.mapped);
    });
  }
}

}  // namespace
}  // namespace corvella::windows
