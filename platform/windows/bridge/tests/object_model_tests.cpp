// Object-model helpers against the simulator.
#include "bridge/object_model.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <hostsim/host.h>
#include <hostsim/testing.h>

#include <testing/scripted_dispatch.h>
#include "bridge/shapes.h"
#include "shape_support.h"

namespace corvella::windows {
namespace {

using hostsim::Access;
using hostsim::FaultKind;

// Runs the object-model helpers against a simulated host that holds one presentation with one
// slide, and checks both what the helpers return and which calls the host journalled. A test adds
// its shapes or presentations, injects faults by member name where a failure path matters, then
// hands dispatch pointers to the helper. The dispid cache and the chosen charts live outside the
// fixture, so they are reset around the tests. The indent-level tests swap the host for scripted
// dispatch objects, and the label-box test needs no host.
class ObjectModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before any call on this test's objects, so no member id remembered from another test's
    // host is used here.
    clear_dispid_cache();
    chart_undo_guard();
    presentation_ = &host_.new_presentation("Deck.pptx");
    // Look-ups compare the full name, while the tests recognise the presentation they got by its
    // Name, so the two differ on purpose.
    presentation_->full_name = "C:\\Decks\\Deck.pptx";
    slide_ = &host_.add_slide(*presentation_);
    app_ = host_.application();
  }
  // SetUp doesn't reset the chosen charts, so an id left in place here would turn up in the next
  // test's selected_shapes result.
  void TearDown() override {
    *chosen_charts().write() = ChosenCharts{};
    chart_undo_guard();
    clear_dispid_cache();
  }

  // Declared first and so destroyed last: app_ gives up its reference while the host still exists.
  hostsim::Host host_;
  hostsim::Presentation* presentation_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
};

using test_support::id_of;

TEST_F(ObjectModelTest, start_undo_entry_opens_an_entry_and_swallows_failures) {
  start_undo_entry(app_.get());
  EXPECT_EQ(host_.journal().calls_of("StartNewUndoEntry", Access::call).size(), 1u);
  host_.add_fault({.member = "StartNewUndoEntry"});
  start_undo_entry(app_.get());
  ComPtr<IErrorInfo> left_over;
  // The helper returns nothing to check, so the failure is judged by what it leaves behind.
  // S_FALSE means the thread has no pending error object that a later failed call could mistake
  // for its own.
  EXPECT_EQ(GetErrorInfo(0, left_over.put()), S_FALSE);
}

TEST_F(ObjectModelTest, find_presentation_matches_full_names_ignoring_case) {
  hostsim::Presentation& other = host_.new_presentation("Other.pptx");
  other.full_name = "C:\\Decks\\Other.pptx";

  auto exact = find_presentation(app_.get(), "C:\\Decks\\Other.pptx");
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(dispatch_get_string(exact->get(), "Name").value_or(""), "Other.pptx");

  auto other_case = find_presentation(app_.get(), "c:\\DECKS\\deck.PPTX");
  ASSERT_TRUE(other_case) << other_case.error();
  EXPECT_EQ(dispatch_get_string(other_case->get(), "Name").value_or(""), "Deck.pptx");

  // A name that matches nothing is an error, not an empty success, and its text is worded for the
  // user.
  auto missing = find_presentation(app_.get(), "C:\\Decks\\Gone.pptx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "the presentation the code ran on was closed, so its slide wasn't put in");

  // A failure to read the collection itself keeps PowerPoint's own message, apart from the
  // not-found text above. The name "x" doesn't matter, because there is no collection to compare
  // it with.
  host_.add_fault({.member = "Presentations", .description = "Busy."});
  EXPECT_EQ(find_presentation(app_.get(), "x").error(), "PowerPoint: Busy.");
}

TEST_F(ObjectModelTest, find_presentation_skips_an_unreadable_full_name) {
  hostsim::Presentation& other = host_.new_presentation("Other.pptx");
  other.full_name = "C:\\Decks\\Deck.pptx";  // the same name, later in the collection
  // The single fault hits the first FullName read, that of Deck.pptx at index 1. The walk has to
  // carry on to index 2, so the presentation found is Other.pptx; stopping at the fault would give
  // an error instead.
  host_.add_fault({.member = "FullName", .occurrence = hostsim::Occurrence::once});
  auto found = find_presentation(app_.get(), "C:\\Decks\\Deck.pptx");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(dispatch_get_string(found->get(), "Name").value_or(""), "Other.pptx");
}

TEST_F(ObjectModelTest, close_presentation_closes_every_match_last_first_ignoring_case) {
  hostsim::Presentation& twin = host_.new_presentation("Twin.pptx");
  twin.full_name = "C:\\Decks\\Deck.pptx";
  hostsim::Presentation& kept = host_.new_presentation("Kept.pptx");
  kept.full_name = "C:\\Decks\\Kept.pptx";

  // Closing drops a presentation from the program's list; keep the records to look at them.
  std::vector<std::shared_ptr<hostsim::Presentation>> open = host_.presentations();
  // Walking from the last index down keeps the remaining indexes valid. Closing item 2 leaves item
  // 1 where it was, whereas closing item 1 first would move the twin into its place and a rising
  // index would step over it.
  close_presentation(app_.get(), u"c:\\decks\\DECK.pptx");
  EXPECT_TRUE(presentation_->closed);
  EXPECT_TRUE(twin.closed);
  EXPECT_FALSE(kept.closed);
  auto closes = host_.journal().calls_of("Close", Access::call);
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_LT(closes[0]->seq, closes[1]->seq);
  // The twin was opened second, so it sits at the higher index and is closed first.
  EXPECT_EQ(closes[0]->path, "Presentation(2)");
  EXPECT_EQ(closes[1]->path, "Presentation(1)");
}

TEST_F(ObjectModelTest, a_failed_close_is_logged_and_the_walk_goes_on) {
  // The add-in log goes under LOCALAPPDATA, so the test points that at a folder of its own, named
  // after the process id to keep parallel runs apart.
  auto root =
      std::filesystem::temp_directory_path() / ("corvella-close-" + std::to_string(::getpid()));
  // Clears leftovers from an earlier process that had the same id, so the text read below comes
  // from this run.
  std::filesystem::remove_all(root);
  ::setenv("LOCALAPPDATA", root.c_str(), 1);
  hostsim::Presentation& twin = host_.new_presentation("Twin.pptx");
  twin.full_name = "C:\\Decks\\Deck.pptx";
  // The walk starts at the last index, so the one fault is spent on the twin. It stays open, and
  // the first presentation still closes.
  host_.add_fault({.member = "Close",
                   .occurrence = hostsim::Occurrence::once,
                   .description = "The deck is busy."});

  std::vector<std::shared_ptr<hostsim::Presentation>> open = host_.presentations();
  close_presentation(app_.get(), u"C:\\Decks\\Deck.pptx");
  EXPECT_FALSE(twin.closed);
  EXPECT_TRUE(presentation_->closed);

  std::ifstream log(root / "Corvella" / "addin.log");
  std::stringstream text;
  text << log.rdbuf();
  // The search starts at the closing bracket, so whatever precedes it in the log line doesn't
  // matter. The fault sets no code of its own, and the line shows E_FAIL, 0x80004005.
  EXPECT_NE(text.str().find("] couldn't close C:\\Decks\\Deck.pptx after inserting its slide: "
                            "The deck is busy. (0x80004005)\n"),
            std::string::npos)
      << text.str();
  ::unsetenv("LOCALAPPDATA");
  std::filesystem::remove_all(root);
}

TEST_F(ObjectModelTest, read_tag_gives_the_part_record_or_empty_text) {
  hostsim::Shape& part = host_.add_shape(*slide_);
  part.tags.set("CORVELLA.PART", R"({"p":"frame"})");
  hostsim::Shape& plain = host_.add_shape(*slide_);
  EXPECT_EQ(read_tag(host_.dispatch_for(part).get()), R"({"p":"frame"})");
  EXPECT_EQ(read_tag(host_.dispatch_for(plain).get()), "");
  // A failing Tags read gives the same empty text as a shape without the tag, so a caller can't
  // tell the two apart from the result.
  host_.add_fault({.member = "Tags"});
  EXPECT_EQ(read_tag(host_.dispatch_for(part).get()), "");
}

TEST_F(ObjectModelTest, select_shapes_replaces_then_extends_the_selection) {
  hostsim::Shape& a = host_.add_shape(*slide_);
  hostsim::Shape& b = host_.add_shape(*slide_);
  hostsim::Shape& c = host_.add_shape(*slide_);
  // The order c, a, b differs from the order of creation, so the last check proves that the
  // selection follows the list.
  std::vector<ComPtr<IDispatch>> shapes = {host_.dispatch_for(c), host_.dispatch_for(a),
                                           host_.dispatch_for(b)};
  ASSERT_TRUE(select_shapes(shapes));
  auto selects = host_.journal().calls_of("Select", Access::call);
  ASSERT_EQ(selects.size(), 3u);
  // The argument is an Office tri-state: -1 (true) makes the first shape replace the old
  // selection, and 0 makes the later ones add to it. Passing -1 throughout would leave just the
  // last shape selected.
  EXPECT_EQ(selects[0]->arg_texts, std::vector<std::string>{"-1"});
  EXPECT_EQ(selects[1]->arg_texts, std::vector<std::string>{"0"});
  EXPECT_EQ(selects[2]->arg_texts, std::vector<std::string>{"0"});
  // The tri-state travels as a 32-bit integer, not as VT_BOOL.
  EXPECT_EQ(selects[0]->arg_types, std::vector<VARTYPE>{VT_I4});
  EXPECT_EQ(host_.selected_shapes(), (std::vector<hostsim::Shape*>{&c, &a, &b}));

  // An empty list has no first shape to replace the selection with, and still counts as success.
  EXPECT_TRUE(select_shapes({}));
}

TEST_F(ObjectModelTest, shape_ids_leave_out_unreadable_and_excepted_ids) {
  hostsim::Shape& a = host_.add_shape(*slide_);
  hostsim::Shape& b = host_.add_shape(*slide_);
  hostsim::Shape& c = host_.add_shape(*slide_);
  std::vector<ComPtr<IDispatch>> shapes = {host_.dispatch_for(a), host_.dispatch_for(b),
                                           host_.dispatch_for(c)};
  EXPECT_EQ(shape_ids(shapes), (std::vector<std::int32_t>{a.id, b.id, c.id}));
  EXPECT_EQ(shape_ids_except(shapes, b.id), (std::vector<std::int32_t>{a.id, c.id}));
  // The second Id read is that of b. Its place is closed up rather than filled, so positions in
  // the returned ids needn't line up with positions in the shapes.
  host_.add_fault({.member = "Id", .occurrence = hostsim::Occurrence::nth, .nth = 2});
  EXPECT_EQ(shape_ids(shapes), (std::vector<std::int32_t>{a.id, c.id}));
}

TEST_F(ObjectModelTest, selected_shapes_marks_program_charts_and_adds_the_chosen_ones) {
  hostsim::Shape& plain = host_.add_shape(*slide_);
  hostsim::Shape& program_chart = host_.add_shape(*slide_, {.has_chart = true});
  program_chart.tags.set("CORVELLA.CHART", "{}");
  hostsim::Shape& native_chart = host_.add_shape(*slide_, {.has_chart = true});
  hostsim::Shape& chosen = host_.add_shape(*slide_, {.has_chart = true});
  hostsim::Shape& chosen_label = host_.add_shape(*slide_);
  // The chosen chart sits inside a group, to tell the id of the chart apart from the shape that
  // stands for it on the slide.
  hostsim::Shape& chosen_group = host_.group(*slide_, {&chosen, &chosen_label});

  host_.select_shapes({&plain, &program_chart, &native_chart});
  auto selected = selected_shapes(app_.get());
  ASSERT_TRUE(selected);
  ASSERT_EQ(selected->size(), 3u);
  EXPECT_FALSE((*selected)[0].holds_chart);
  EXPECT_TRUE((*selected)[1].holds_chart);
  EXPECT_EQ((*selected)[1].chart_id, program_chart.id);
  // Holding a chart isn't enough: without the CORVELLA.CHART tag, the entry is listed as an
  // ordinary shape.
  EXPECT_FALSE((*selected)[2].holds_chart);

  *chosen_charts().write() = ChosenCharts{std::vector<std::int32_t>{chosen.id, 999}, false};
  selected = selected_shapes(app_.get());
  ASSERT_TRUE(selected);
  // Three selected shapes and one chosen chart make four. Id 999 belongs to no shape and is
  // dropped without an error.
  ASSERT_EQ(selected->size(), 4u);
  EXPECT_TRUE((*selected)[0].holds_chart);
  EXPECT_EQ((*selected)[0].chart_id, chosen.id);
  // The entry's shape is the outer group, while its chart_id still names the chart within it.
  EXPECT_EQ(id_of((*selected)[0].shape.get()), chosen_group.id);
  EXPECT_EQ(id_of((*selected)[1].shape.get()), plain.id);

  // The same four entries, with the chosen one moved from index 0 to index 3.
  chosen_charts().write()->after_selection = true;
  selected = selected_shapes(app_.get());
  ASSERT_TRUE(selected);
  ASSERT_EQ(selected->size(), 4u);
  EXPECT_EQ(id_of((*selected)[0].shape.get()), plain.id);
  EXPECT_EQ(id_of((*selected)[3].shape.get()), chosen_group.id);

  // A chart windows state being changed right now counts as no chosen charts.
  {
    // The write handle is held by the very thread that calls the helper, so a helper that waited
    // for it would hang here.
    auto busy = chosen_charts().write();
    selected = selected_shapes(app_.get());
  }
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->size(), 3u);
}

TEST_F(ObjectModelTest, selected_shapes_of_a_slide_selection_are_only_the_chosen_charts) {
  hostsim::Shape& chart = host_.add_shape(*slide_, {.has_chart = true});
  // With slides selected there are no selected shapes to list, so the single entry comes from the
  // chosen charts alone.
  host_.select_slides();
  *chosen_charts().write() = ChosenCharts{std::vector<std::int32_t>{chart.id}, true};
  auto selected = selected_shapes(app_.get());
  ASSERT_TRUE(selected);
  ASSERT_EQ(selected->size(), 1u);
  EXPECT_TRUE((*selected)[0].holds_chart);
  EXPECT_EQ((*selected)[0].chart_id, chart.id);
}

TEST_F(ObjectModelTest, paragraph_indent_levels_default_to_one_for_missing_paragraphs) {
  // Paragraphs(n, 1).IndentLevel of a three-paragraph text with levels 1, 2, 3.
  auto paragraph = [](std::int32_t level) {
    return testing::ScriptedDispatch::create(std::vector<std::u16string>{u"IndentLevel"},
                                             [level](DISPID, VARIANT* result) {
                                               result->vt = VT_I4;
                                               result->lVal = level;
                                               return S_OK;
                                             });
  };
  std::vector<ComPtr<testing::ScriptedDispatch>> paragraphs = {paragraph(1), paragraph(2),
                                                               paragraph(3)};
  ComPtr<testing::ScriptedDispatch> range;
  // The handler reads its arguments back from the object's own call log, so it captures `range` by
  // reference. The variable is declared first and is filled in by the time a call arrives.
  range = testing::ScriptedDispatch::create(
      std::vector<std::u16string>{u"Paragraphs"}, [&](DISPID, VARIANT* result) -> HRESULT {
        const testing::SeenInvoke& call = range->invokes.back();
        std::int32_t start = call.args[1]->lVal;  // last-first: (start, length) arrives reversed
        if (start < 1 || start > 3) return E_INVALIDARG;
        result->vt = VT_DISPATCH;
        result->pdispVal = paragraphs[static_cast<std::size_t>(start - 1)].get();
        // A returned object carries a reference that the caller releases. Without this AddRef,
        // that release would use up the one held by the `paragraphs` vector.
        result->pdispVal->AddRef();
        return S_OK;
      });
  // Paragraphs 2 and 3 give their own levels. Paragraph 4 fails with E_INVALIDARG and gets the
  // default 1, so the result still has one entry per number asked for.
  EXPECT_EQ(paragraph_indent_levels(range.get(), 2, 4), (std::vector<std::int32_t>{2, 3, 1}));
  // A first paragraph beyond the last is an empty range, not an error.
  EXPECT_TRUE(paragraph_indent_levels(range.get(), 3, 2).empty());
  ASSERT_FALSE(range->invokes.empty());
  EXPECT_EQ(range->invokes[0].flags, invoke_get);
  // Arguments arrive last first, so args[0] is the length: each paragraph is fetched singly.
  EXPECT_EQ(range->invokes[0].args[0]->lVal, 1);
}

TEST_F(ObjectModelTest, paragraph_indent_levels_end_at_the_largest_paragraph_number) {
  // Every paragraph is missing (level 1); a walk that overflowed past INT32_MAX would go on.
  ComPtr<testing::ScriptedDispatch> range;
  range = testing::ScriptedDispatch::create(
      std::vector<std::u16string>{u"Paragraphs"}, [&](DISPID, VARIANT*) -> HRESULT {
        // The call is already logged when the handler runs, so the two expected reads see sizes 1
        // and 2. A third throws, which ends a runaway walk at once.
        if (range->invokes.size() > 2) throw std::runtime_error("walked past the last paragraph");
        return E_INVALIDARG;
      });
  // The walk covers 2147483646 and 2147483647. A loop that adds one before testing for the end
  // would overflow after the second.
  constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(paragraph_indent_levels(range.get(), largest - 1, largest),
            (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(range->invokes.size(), 2u);
}

TEST_F(ObjectModelTest, points_to_screen_maps_slide_and_normal_views_only) {
  auto mapping = points_to_screen(app_.get(), std::nullopt);
  ASSERT_TRUE(mapping.has_value());
  EXPECT_GT(mapping->pixels_per_point_x, 0);
  EXPECT_GT(mapping->pixels_per_point_y, 0);
  EXPECT_EQ(mapping->dpi_factor, 1.0);
  std::optional<std::int32_t> x0 =
      points_to_screen_x(dispatch_get_object(app_.get(), "ActiveWindow")->get(), 0);
  ASSERT_TRUE(x0.has_value());
  // The origin is the screen position of slide point 0, so it has to agree with a direct
  // conversion of 0.
  EXPECT_EQ(mapping->origin_x, *x0);

  // A view that is neither slide (1) nor normal (9) view, such as slide sorter (7).
  host_.add_fault({.member = "ViewType", .kind = FaultKind::non_object_result});
  EXPECT_FALSE(points_to_screen(app_.get(), std::nullopt).has_value());

  ScreenMapping known{1, 2, 3, 4, 1.5};
  // The ViewType fault hasn't been cleared, yet a mapping the caller already has comes back
  // unchanged.
  EXPECT_EQ(points_to_screen(app_.get(), known), known);
}

TEST(LabelBoxOrigin, the_box_sits_two_points_off_the_anchor_on_the_chosen_side) {
  struct Case {
    std::int32_t kind;
    bool flag;
    std::pair<double, double> origin;
  };
  // A 40 x 10 box at (100, 50).
  const Case cases[] = {
      {0, false, {80, 38}},  {0, true, {102, 45}}, {1, false, {80, 45}}, {1, true, {80, 45}},
      {2, false, {102, 45}}, {2, true, {80, 52}},  {3, false, {58, 45}}, {3, true, {80, 38}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " flag " << c.flag);
    LabelAnchor anchor{std::pair<double, double>{100, 50}, c.kind, c.flag};
    // Beside the anchor, the box is centred vertically: 50 - 5 = 45, with x at 100 + 2 = 102 or
    // 100 - 40 - 2 = 58. Above or below, it is centred horizontally: 100 - 20 = 80, with y at 50 -
    // 10 - 2 = 38 or 50 + 2 = 52. Kind 1 centres it both ways, with no gap and whatever the flag.
    EXPECT_EQ(label_box_origin(anchor, 40, 10), c.origin);
  }
  // A default-made anchor gives plain zeros, with neither the gap nor the box size worked in.
  EXPECT_EQ(label_box_origin(LabelAnchor{}, 40, 10), (std::pair<double, double>{0, 0}));
}

TEST_F(ObjectModelTest, object_or_error_text_passes_objects_and_words_failures) {
  EXPECT_TRUE(object_or_error_text(dispatch_get_object(app_.get(), "ActiveWindow")));
  host_.add_fault({.member = "ActiveWindow", .description = "No window is open."});
  // The structured dispatch error turns into display text here, so callers past this point have
  // the wording but no error code.
  auto failed = object_or_error_text(dispatch_get_object(app_.get(), "ActiveWindow"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "PowerPoint: No window is open.");
}

}  // namespace
}  // namespace corvella::windows
