// Shape look-ups, chart tags, the selection and the application slot, against the simulator.
#include "bridge/shapes.h"

#include <thread>

#include <gtest/gtest.h>
#include <hostsim/host.h>
#include <hostsim/testing.h>

#include "bridge/application.h"
#include "shape_support.h"

namespace corvella::windows {
namespace {

using hostsim::ShapeSpec;

// Checks shape look-up by id, the cache behind it, chart tags, the selection and the per-thread
// application slot against a simulated host with one slide. Tests pass either a slide or null,
// which stands for the current slide, and compare shapes by Id. The look-up cache works while a
// ShapeCacheScope is open, so the cache tests open scopes themselves and count journalled reads of
// Shapes to tell a cached answer from a fresh walk. The application test uses a host of its own
// and must leave the slot empty.
class ShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_dispid_cache();
    chart_undo_guard();
    presentation_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*presentation_);
    app_ = host_.application();
  }
  void TearDown() override {
    chart_undo_guard();
    clear_dispid_cache();
  }

  // Members are destroyed in reverse order, so app_ is released before the host it came from.
  hostsim::Host host_;
  hostsim::Presentation* presentation_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
};

using test_support::id_of;

TEST_F(ShapesTest, powerpoint_error_prefixes_the_message) {
  host_.add_fault({.member = "Left", .description = "The shape is gone."});
  hostsim::Shape& box = host_.add_shape(*slide_);
  DispatchResult<float> left = dispatch_get_f32(host_.dispatch_for(box).get(), "Left");
  ASSERT_FALSE(left);
  // The error is moved into the call, so `left` has no usable message afterwards.
  EXPECT_EQ(powerpoint_error(std::move(left.error())), "PowerPoint: The shape is gone.");
}

TEST_F(ShapesTest, find_shape_by_id_searches_the_current_slide_and_its_groups) {
  hostsim::Shape& loose = host_.add_shape(*slide_);
  hostsim::Shape& inner = host_.add_shape(*slide_);
  hostsim::Shape& other = host_.add_shape(*slide_);
  hostsim::Shape& deep = host_.add_shape(*slide_);
  hostsim::Shape& pair = host_.group(*slide_, {&other, &deep});
  // Grouping a group makes the look-up descend more than one level: `inner` is one group down,
  // `other` and `deep` are two.
  host_.group(*slide_, {&inner, &pair});  // `deep` sits two groups down

  auto found_deep = find_shape_by_id(app_.get(), nullptr, deep.id);
  ASSERT_TRUE(found_deep) << found_deep.error();
  EXPECT_EQ(id_of(found_deep->get()), deep.id);

  auto found_loose = find_shape_by_id(app_.get(), nullptr, loose.id);
  ASSERT_TRUE(found_loose) << found_loose.error();
  EXPECT_EQ(id_of(found_loose->get()), loose.id);

  auto found_inner = find_shape_by_id(app_.get(), nullptr, inner.id);
  ASSERT_TRUE(found_inner) << found_inner.error();
  EXPECT_EQ(id_of(found_inner->get()), inner.id);

  // With a slide passed in, the look-up searches that one and doesn't need the active window.
  auto on_given_slide = find_shape_by_id(app_.get(), host_.dispatch_for(*slide_).get(), other.id);
  ASSERT_TRUE(on_given_slide) << on_given_slide.error();

  auto missing = find_shape_by_id(app_.get(), nullptr, 999);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "there is no shape 999 on this slide");
}

TEST_F(ShapesTest, a_cached_shape_that_was_deleted_is_searched_again) {
  hostsim::Shape& box = host_.add_shape(*slide_);
  // Stays open to the end of the test, so the look-ups below share one cache.
  ShapeCacheScope message;
  auto first = find_shape_by_id(app_.get(), nullptr, box.id);
  ASSERT_TRUE(first);
  // Drops the reads made by the first look-up, so the journal shows what the second one needs.
  host_.journal().clear();
  auto again = find_shape_by_id(app_.get(), nullptr, box.id);
  ASSERT_TRUE(again);
  // No read of Shapes means that the answer came from the cache and not from another walk of the
  // slide.
  EXPECT_TRUE(host_.journal().calls_of("Shapes").empty()) << host_.journal().dump();

  ASSERT_TRUE(dispatch_call(again->get(), "Delete", invoke_method));
  // The scope is still open after the delete, so the cached entry is dropped explicitly. The next
  // look-up then walks the slide and reports the shape as missing.
  forget_cached_shapes();
  auto after_delete = find_shape_by_id(app_.get(), nullptr, box.id);
  ASSERT_FALSE(after_delete);
  EXPECT_EQ(after_delete.error(), "there is no shape " + std::to_string(box.id) + " on this slide");
}

TEST_F(ShapesTest, the_cache_tells_copies_of_one_deck_apart) {
  // A second copy of the deck: its slide and shape ids are the same as the first one's.
  hostsim::Presentation& copy = host_.new_presentation("Deck (2).pptx");
  hostsim::Slide& copy_slide = host_.add_slide(copy);
  ShapeSpec spec;
  spec.name = "Original";
  hostsim::Shape& original = host_.add_shape(*slide_, spec);
  spec.name = "Copy";
  hostsim::Shape& twin = host_.add_shape(copy_slide, spec);
  // Equal ids are what gives this test its force: if they differed, a cache keyed by ids alone
  // would pass too.
  ASSERT_EQ(slide_->slide_id, copy_slide.slide_id);
  ASSERT_EQ(original.id, twin.id);

  ShapeCacheScope message;
  auto first = find_shape_by_id(app_.get(), host_.dispatch_for(*slide_).get(), original.id);
  ASSERT_TRUE(first) << first.error();
  auto second = find_shape_by_id(app_.get(), host_.dispatch_for(copy_slide).get(), twin.id);
  ASSERT_TRUE(second) << second.error();
  // Both look-ups share one scope. A cache that went by slide and shape id alone would answer with
  // "Original" here.
  EXPECT_EQ(dispatch_get_string(second->get(), "Name").value_or(""), "Copy");
}

TEST_F(ShapesTest, find_shape_by_id_reports_an_unreachable_slide_as_powerpoint_text) {
  // A null slide is resolved through ActiveWindow, so the look-up fails before any shape is read.
  // The error names the step that failed ahead of PowerPoint's text.
  host_.add_fault({.member = "ActiveWindow", .description = "No window."});
  auto found = find_shape_by_id(app_.get(), nullptr, 2);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "the current slide: PowerPoint: No window.");
}

TEST_F(ShapesTest, the_cache_answers_only_within_one_message) {
  hostsim::Shape& box = host_.add_shape(*slide_);
  auto slide = host_.dispatch_for(*slide_);
  // Counts the Shapes reads made by one callback. The callbacks return void because a failing
  // ASSERT returns from the function it stands in; it leaves the callback, and the count is still
  // compared.
  auto reads_of_shapes = [&](auto&& look) {
    host_.journal().clear();
    look();
    return host_.journal().calls_of("Shapes").size();
  };
  // The first look-up walks the slide, the second is answered from the cache, and the third walks
  // again because an explicit slide has its own entry, even when it is the current one. That makes
  // two reads.
  EXPECT_EQ(reads_of_shapes([&] {
              ShapeCacheScope message;
              ShapeCacheScope nested;  // a nested handler leaves the cache to the outer one
              ASSERT_TRUE(find_shape_by_id(app_.get(), nullptr, box.id));
              ASSERT_TRUE(find_shape_by_id(app_.get(), nullptr, box.id));
              ASSERT_TRUE(find_shape_by_id(app_.get(), slide.get(), box.id));  // kept apart
            }),
            2u);
  // Both scopes ended with the callback, and the outer one closed the cache.
  EXPECT_FALSE(shape_cache_open());
  // Each pass opens a new scope and has to walk again, giving two reads. One read would mean that
  // an entry had outlived its scope.
  EXPECT_EQ(reads_of_shapes([&] {
              for (int message = 0; message < 2; ++message) {
                ShapeCacheScope scope;
                ASSERT_TRUE(find_shape_by_id(app_.get(), nullptr, box.id));
              }
            }),
            2u);
}

TEST_F(ShapesTest, a_failing_item_does_not_hide_a_match_but_is_reported_without_one) {
  hostsim::Shape& first = host_.add_shape(*slide_);
  hostsim::Shape& second = host_.add_shape(*slide_);
  // The one fault is spent on the first shape's Id, and the walk goes on to the second shape,
  // which matches.
  host_.add_fault(
      {.member = "Id", .occurrence = hostsim::Occurrence::once, .description = "Broken id."});
  auto found = find_shape_by_id(app_.get(), nullptr, second.id);
  ASSERT_TRUE(found) << found.error();
  // The earlier fault is used up, so it is set again for the next look-up.
  host_.add_fault(
      {.member = "Id", .occurrence = hostsim::Occurrence::once, .description = "Broken id."});
  auto missing = find_shape_by_id(app_.get(), nullptr, 999);
  ASSERT_FALSE(missing);
  // With an item unread, the look-up can't claim that shape 999 doesn't exist, so it reports the
  // read failure instead of the usual "there is no shape" text.
  EXPECT_EQ(missing.error(), "looking for shape 999: PowerPoint: Id: Broken id.");
  (void)first;
}

TEST_F(ShapesTest, read_chart_tag_gives_the_stored_model_or_nothing) {
  hostsim::Shape& chart = host_.add_shape(*slide_, {.has_chart = true});
  chart.tags.set("CORVELLA.CHART", R"({"v":1})");
  hostsim::Shape& plain = host_.add_shape(*slide_);

  auto tagged = read_chart_tag(app_.get(), nullptr, chart.id);
  ASSERT_TRUE(tagged) << tagged.error();
  EXPECT_EQ(tagged->value_or(""), R"({"v":1})");

  auto untagged = read_chart_tag(app_.get(), nullptr, plain.id);
  ASSERT_TRUE(untagged) << untagged.error();
  // The result has two layers: a shape without a tag is a success holding no value, while a shape
  // that can't be found, as below, is an error.
  EXPECT_FALSE(untagged->has_value());

  EXPECT_FALSE(read_chart_tag(app_.get(), nullptr, 999));
}

TEST_F(ShapesTest, active_view_type_lists_selected_shapes_only_for_shape_and_text_selections) {
  hostsim::Shape& a = host_.add_shape(*slide_);
  hostsim::Shape& b = host_.add_shape(*slide_);

  // Selected in the reverse of creation order, to show that the list keeps the selection's order.
  host_.select_shapes({&b, &a});
  auto shapes = active_view_type(app_.get());
  ASSERT_TRUE(shapes);
  ASSERT_EQ(shapes->size(), 2u);
  EXPECT_EQ(id_of((*shapes)[0].get()), b.id);
  EXPECT_EQ(id_of((*shapes)[1].get()), a.id);

  // A text selection counts as its containing shape, so the list has one entry.
  host_.select_text(a);
  shapes = active_view_type(app_.get());
  ASSERT_TRUE(shapes);
  EXPECT_EQ(shapes->size(), 1u);

  host_.select_slides();
  shapes = active_view_type(app_.get());
  ASSERT_TRUE(shapes);
  EXPECT_TRUE(shapes->empty());

  // A window that can't be read is treated as nothing selected: a success with an empty list.
  host_.add_fault({.member = "ActiveWindow"});
  shapes = active_view_type(app_.get());
  ASSERT_TRUE(shapes);
  EXPECT_TRUE(shapes->empty());

  // The ActiveWindow fault would otherwise end the call before it got to Selection.
  host_.clear_faults();
  host_.add_fault({.member = "Selection", .code = E_INVALIDARG});
  shapes = active_view_type(app_.get());
  ASSERT_FALSE(shapes);
  // Once there is a window, a failing Selection is passed on with its code, unlike the failing
  // window above.
  EXPECT_EQ(shapes.error().code, E_INVALIDARG);
}

TEST_F(ShapesTest, chart_group_id_finds_the_one_chart_that_goes_with_a_shape) {
  hostsim::Shape& lone_chart = host_.add_shape(*slide_, {.has_chart = true});
  hostsim::Shape& plain = host_.add_shape(*slide_);
  hostsim::Shape& grouped_chart = host_.add_shape(*slide_, {.has_chart = true});
  hostsim::Shape& label = host_.add_shape(*slide_);
  hostsim::Shape& chart_group = host_.group(*slide_, {&grouped_chart, &label});
  hostsim::Shape& chart_one = host_.add_shape(*slide_, {.has_chart = true});
  hostsim::Shape& chart_two = host_.add_shape(*slide_, {.has_chart = true});
  hostsim::Shape& two_charts = host_.group(*slide_, {&chart_one, &chart_two});

  struct Case {
    const char* label;
    hostsim::Shape* shape;
    // Empty both when no chart goes with the shape and when more than one does, since neither case
    // names a single chart.
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"a chart itself", &lone_chart, lone_chart.id},
      {"a plain shape", &plain, std::nullopt},
      {"a group holding one chart", &chart_group, grouped_chart.id},
      {"a member beside the chart", &label, grouped_chart.id},
      {"the chart inside its group", &grouped_chart, grouped_chart.id},
      {"a group holding two charts", &two_charts, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // For a group member the answer comes from the whole group: the label has no chart itself, yet
    // gives the id of the chart beside it.
    EXPECT_EQ(chart_group_id(host_.dispatch_for(*c.shape).get()), c.expected);
  }

  host_.add_fault({.member = "HasChart"});
  // A failing HasChart read counts as no chart; the return type has no room for an error.
  EXPECT_EQ(chart_group_id(host_.dispatch_for(lone_chart).get()), std::nullopt);
}

TEST_F(ShapesTest, shape_child_gives_the_group_of_a_member_only) {
  hostsim::Shape& inner = host_.add_shape(*slide_);
  hostsim::Shape& other = host_.add_shape(*slide_);
  hostsim::Shape& group = host_.group(*slide_, {&inner, &other});
  hostsim::Shape& loose = host_.add_shape(*slide_);

  std::optional<ComPtr<IDispatch>> parent = shape_child(host_.dispatch_for(inner).get());
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(id_of(parent->get()), group.id);
  EXPECT_FALSE(shape_child(host_.dispatch_for(loose).get()).has_value());
  // The group isn't a member of another group, so it has no parent to give, just like the loose
  // shape.
  EXPECT_FALSE(shape_child(host_.dispatch_for(group).get()).has_value());
}

TEST(Application, current_application_is_the_connecting_threads_only) {
  // Expects an empty slot, so whatever ran earlier on this thread must not have left an
  // application set.
  EXPECT_EQ(current_application().error(), "PowerPoint is not available");
  hostsim::Host host;
  ComPtr<IDispatch> app = host.application();
  set_ui_application(app.get());
  auto here = current_application();
  ASSERT_TRUE(here);
  EXPECT_EQ(here->get(), app.get());

  std::string elsewhere;
  // The worker asks while the slot on the main thread is filled, so its error shows that the slot
  // isn't shared. `elsewhere` is read after the join, when the worker can no longer be writing it.
  std::thread worker([&] { elsewhere = current_application().error(); });
  worker.join();
  EXPECT_EQ(elsewhere, "PowerPoint is not available");

  // Empties the slot before the local host goes away, so no later test on this thread finds an
  // application whose host is gone.
  set_ui_application(nullptr);
  EXPECT_FALSE(current_application());
}

}  // namespace
}  // namespace corvella::windows
