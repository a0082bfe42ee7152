// The selection tracking over the simulated presentation program: which of our charts the
// toolbar serves after each cause, what stays in the program's selection, and the refresh's
// published selection.
#include <gtest/gtest.h>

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
#include <hostsim/host.h>

#include "../../clipboard/tests/log_capture.h"
#include "base/spans.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/window_record.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace corvella::windows {
namespace {

chart::Bytes package_of(const chart::ChartData& data) {
  const chart::LayoutSizes sizes{320, 200, 14};
  auto bytes = chart::write_chart_package(
      data, chart::layout_with_default_style(data, core::ThemePalette{}, sizes), sizes.width,
      sizes.height);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? chart::Bytes(bytes->begin(), bytes->end()) : chart::Bytes{};
}

hostsim::Shape* find_in(std::vector<std::shared_ptr<hostsim::Shape>>& shapes, std::int32_t id) {
  for (auto& shape : shapes) {
    if (shape->deleted) continue;
    if (shape->id == id) return shape.get();
    if (hostsim::Shape* inner = find_in(shape->group_items, id)) return inner;
  }
  return nullptr;
}

class SelectionTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk_);
    clear_dispid_cache();
    forget_chart_reads();
    deck_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*deck_);
    host_.add_slide(*deck_);
    app_ = host_.application();
    set_ui_application(app_.get());
    chart_a_ = ours({40, 50, 320, 200});
    chart_b_ = ours({400, 50, 320, 200});
    hostsim::ShapeSpec text;
    text.type = 17;  // a text box
    text.left = 40;
    text.top = 300;
    text.text = "Note";
    text_ = &host_.add_shape(*slide_, text);
    thread_state() = chart::ToolbarController{};
    chart_overlays() = ChartOverlaysStandIn{};
    refresh_neighbours() = RefreshNeighbours{};
    published_selection() = PublishedSelection{};
    charts_selected() = false;
  }
  void TearDown() override {
    set_ui_application(nullptr);
    thread_state() = chart::ToolbarController{};
    forget_chart_reads();
    chart_undo_guard();
    clear_dispid_cache();
    desktop::install(nullptr);
  }
  std::int32_t ours(chart::ShapeBox box) {
    const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
    auto id = paste_chart(app_.get(), nullptr, package_of(data), box,
                          chart::write_tag(chart::chart_facts(data, chart::Style{})), std::nullopt);
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }
  hostsim::Shape* shape(std::int32_t id) { return find_in(slide_->shapes, id); }
  // What the user selects: the chart's group, as the program selects a group's member.
  hostsim::Shape* group_of(std::int32_t id) {
    hostsim::Shape* s = shape(id);
    auto parent = s->parent_group.lock();
    return parent ? parent.get() : s;
  }
  void select(std::vector<hostsim::Shape*> shapes) {
    host_.select_shapes(shapes);
    cause(chart::ToolbarCause::Selection);
  }
  void cause(chart::ToolbarCause c, std::uint32_t value = 0) {
    thread_state().causes.emplace_back(static_cast<std::uint32_t>(c), value);
  }
  void sync() { sync_toolbar_with_selection(record_, nullptr); }
  std::optional<std::vector<std::int32_t>> served() { return thread_state().selected_ids; }
  std::vector<std::int32_t> program_selection() {
    std::vector<std::int32_t> ids;
    for (hostsim::Shape* s : host_.selected_shapes())
      ids.push_back(s->id);
    return ids;
  }

  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  hostsim::Host host_;
  hostsim::Presentation* deck_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
  std::int32_t chart_a_ = 0;
  std::int32_t chart_b_ = 0;
  hostsim::Shape* text_ = nullptr;
  ToolbarWindowRecord record_;
};

TEST_F(SelectionTracking, a_selected_chart_of_ours_leaves_the_programs_selection) {
  select({group_of(chart_a_)});
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
  EXPECT_TRUE(program_selection().empty());
  EXPECT_TRUE(thread_state().shown_changed);
  ASSERT_TRUE(thread_state().current_chart);
  EXPECT_EQ(thread_state().current_chart->chart_id, chart_a_);
  EXPECT_EQ(thread_state().slots.handed_ids, std::vector<std::int32_t>{chart_a_});
  EXPECT_TRUE(thread_state().slots.chart_slots.contains(static_cast<std::uint32_t>(chart_a_)));
  EXPECT_TRUE(record_.host.has_value());
  ASSERT_TRUE(record_.chart_state->chart);  // the toolbar shows the chart's record
  EXPECT_GE(toolbar_painting().paints, 1);
}

TEST_F(SelectionTracking, beside_a_text_box_the_text_box_stays_selected) {
  select({group_of(chart_a_), text_});
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
  EXPECT_TRUE(thread_state().mixed_selection);
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{text_->id});
  // The selection changes again with only the text box: the mixed selection keeps the chart.
  select({text_});
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
}

TEST_F(SelectionTracking, locked_native_and_text_stay_the_programs) {
  // A text box alone: nothing served, the toolbar closes.
  select({text_});
  sync();
  EXPECT_FALSE(served());
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{text_->id});

  // A locked chart of ours.
  group_of(chart_b_)->locked = true;
  select({group_of(chart_b_)});
  sync();
  EXPECT_FALSE(served());
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{group_of(chart_b_)->id});
  // Shown as the program's own chart, not served.
  EXPECT_EQ(thread_state().slots.handed_ids, std::vector<std::int32_t>{chart_b_});

  // A native chart without our tag.
  hostsim::ShapeSpec native;
  native.has_chart = true;
  native.left = 500;
  native.top = 300;
  hostsim::Shape& plain = host_.add_shape(*slide_, native);
  select({&plain});
  sync();
  EXPECT_FALSE(served());
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{plain.id});
  EXPECT_EQ(thread_state().slots.handed_ids, std::vector<std::int32_t>{plain.id});
}

TEST_F(SelectionTracking, shift_adds_a_chart_and_a_second_shift_takes_it_away) {
  select({group_of(chart_a_)});
  sync();
  thread_state().modifier_press = true;
  select({group_of(chart_b_)});
  sync();
  EXPECT_EQ(served(), (std::vector<std::int32_t>{chart_a_, chart_b_}));
  ASSERT_TRUE(thread_state().current_chart);
  EXPECT_EQ(thread_state().current_chart->chart_ids,
            (std::vector<std::int32_t>{chart_a_, chart_b_}));
  thread_state().modifier_press = true;
  select({group_of(chart_a_)});
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_b_});
  EXPECT_TRUE(program_selection().empty());
}

TEST_F(SelectionTracking, another_slide_undo_and_the_wheel) {
  select({group_of(chart_a_)});
  sync();
  // The wheel: the view moved, nothing else changed; the selection is not read again.
  cause(chart::ToolbarCause::Wheel);
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
  EXPECT_TRUE(thread_state().slots.view_transform);
  // Undo: the slots go, the chart is still there and still served.
  cause(chart::ToolbarCause::Undo);
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
  EXPECT_TRUE(thread_state().slots.chart_slots.contains(static_cast<std::uint32_t>(chart_a_)));
  // Another slide: nothing of ours is served and the toolbar hides.
  host_.go_to_slide(*deck_, 2);
  cause(chart::ToolbarCause::Slide);
  sync();
  EXPECT_FALSE(served());
  EXPECT_FALSE(thread_state().current_chart);
}

TEST_F(SelectionTracking, a_served_chart_deleted_closes_the_toolbar) {
  select({group_of(chart_a_)});
  sync();
  group_of(chart_a_)->deleted = true;
  host_.clear_selection();
  cause(chart::ToolbarCause::Selection);
  sync();
  EXPECT_FALSE(served());
  EXPECT_FALSE(thread_state().current_chart);
  EXPECT_EQ(thread_state().slots.handed_ids, std::vector<std::int32_t>{});
}

TEST_F(SelectionTracking, a_press_beside_the_served_charts_reads_the_selection_again) {
  select({group_of(chart_a_)});
  sync();
  host_.select_shapes({text_});
  thread_state().pending_press = {true, -5000, -5000};
  sync();
  EXPECT_FALSE(served());
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{text_->id});
}

TEST_F(SelectionTracking, the_refresh_publishes_the_selection_and_invalidates_the_commands_once) {
  std::vector<std::u16string> invalidated;
  int pane_posts = 0;
  refresh_neighbours().invalidate_control = [&](std::u16string_view id) {
    invalidated.emplace_back(id);
  };
  HWND pane =
      CreateWindowExW(0, u"STATIC", u"pane", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  refresh_neighbours().pane_window = [&] {
    ++pane_posts;
    return pane;
  };
  select({group_of(chart_a_)});
  refresh_toolbar(record_, nullptr);
  EXPECT_TRUE(charts_selected());
  ASSERT_EQ(invalidated.size(), 27u);
  EXPECT_EQ(invalidated.front(), u"Cut");
  EXPECT_EQ(invalidated.back(), u"FontSize");
  EXPECT_EQ(published_selection(), (PublishedSelection{{chart_a_}, true}));
  EXPECT_EQ(pane_posts, 1);
  // The same state again: nothing invalidated, nothing posted.
  refresh_toolbar(record_, nullptr);
  EXPECT_EQ(invalidated.size(), 27u);
  EXPECT_EQ(pane_posts, 1);
  EXPECT_EQ(span_table().at("span: refresh").count, 2u);
  DestroyWindow(pane);
}

}  // namespace
}  // namespace corvella::windows
