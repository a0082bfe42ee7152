// The deck host over the simulated presentation program: the deck and selection readers, the
// agents' shape edits with their notes, one new shape of each kind, a slide tool run on chosen
// shapes, and the slot that waits for its owner.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bridge/application.h"
#include "bridge/known_folders.h"
#include "deck_host/deck_host.h"
#include "fixture.h"

namespace corvella::windows {
namespace {

// Gives each test a deck with a second slide and makes the simulated application the current one.
// The destructor takes it back, so no later test is left with a pointer to an application that is
// gone.
class DeckHostTest : public testing::SlideToolsTest {
 protected:
  DeckHostTest() {
    second = &host.add_slide(*presentation);
    set_ui_application(app.get());
  }
  ~DeckHostTest() override { set_ui_application(nullptr); }

  // Compares addresses and never reads the shape, so it can be asked about a shape that has just
  // been deleted.
  bool on_slide(const hostsim::Slide& s, const hostsim::Shape& shape) const {
    return std::ranges::any_of(s.shapes, [&](const auto& p) { return p.get() == &shape; });
  }

  hostsim::Slide* second = nullptr;
  BridgeDeckHost deck;
};

// Gives "" for a success, so a comparison with an expected message fails cleanly when the call
// unexpectedly succeeds.
template <class T>
std::string error_text(const DeckResult<T>& result) {
  return result ? std::string() : result.error();
}

Look moved_to(float left) {
  Look look;
  look.left = left;
  return look;
}

// Five edits over two slides: a line that takes no text, an unknown id and a refused deletion each
// leave a note, in the order of the edits, while the edits around them still apply.
TEST_F(DeckHostTest, replace_slide_shapes_notes_missing_and_refused_shapes_and_goes_on) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  hostsim::Shape& b = add(200, 10, 100, 50);
  hostsim::Shape& c = host.add_shape(*second, {});
  hostsim::Shape& line = add(10, 300, 100, 0, {.type = hostsim::mso::Line});
  const std::int32_t s1 = slide->slide_id, s2 = second->slide_id;
  // The fault hits one Delete call only. The edits delete c before b, so c is refused and stays,
  // and b goes; swapping those two edits would swap the outcome.
  host.add_fault({.path = "*",
                  .member = "Delete",
                  .occurrence = hostsim::Occurrence::once,
                  .description = "The shape is locked."});
  // The counts at the end are to cover the one call under test, so whatever the setup recorded is
  // dropped.
  host.journal().clear();

  Look text_and_move = moved_to(30);
  text_and_move.text = LookText{{"Hello"}, {1}};
  const std::vector<ShapeEdit> edits = {
      {s1, a.id, false, moved_to(50)},
      {s1, line.id, false, text_and_move},  // a line takes no text; its move still applies
      {s1, 99, false, moved_to(1)},
      {s2, c.id, true, {}},  // refused
      {s1, b.id, true, {}},
  };
  auto notes = deck.replace_slide_shapes(edits);
  ASSERT_TRUE(notes) << notes.error();
  EXPECT_EQ(*notes, (std::vector<std::string>{
                        fmt::format("shape s{}:{}: it has no text", s1, line.id),
                        fmt::format("there is no shape s{}:99", s1),
                        fmt::format("shape s{}:{}: PowerPoint: The shape is locked.", s2, c.id)}));
  EXPECT_FLOAT_EQ(a.left, 50);
  EXPECT_FLOAT_EQ(line.left, 30);
  EXPECT_FALSE(on_slide(*slide, b));
  EXPECT_TRUE(on_slide(*second, c));
  // Four edits name the first slide and one the second, yet Shapes is read twice, not five times.
  EXPECT_EQ(calls_of("Shapes"), 2u);  // each slide resolved once
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);
}

// Unlike a missing shape, which only leaves a note, a missing slide, a failed id lookup or an
// absent application fails the whole call.
TEST_F(DeckHostTest, replace_slide_shapes_ends_on_a_failed_lookup_or_a_missing_slide) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  const std::int32_t s1 = slide->slide_id;

  auto gone = deck.replace_slide_shapes({{999, a.id, false, moved_to(5)}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "there is no slide s999 in this presentation (deleted?)");

  // Without an occurrence the fault stays until clear_faults. Shape 99 doesn't exist, but because
  // the ids can't be read the answer is the lookup's error and not a "there is no shape" note.
  host.add_fault({.path = "*", .member = "Id", .description = "The lookup failed."});
  auto failed = deck.replace_slide_shapes({{s1, 99, false, moved_to(5)}, {s1, a.id, false, {}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "PowerPoint: The lookup failed.");
  host.clear_faults();

  set_ui_application(nullptr);
  auto unavailable = deck.replace_slide_shapes({{s1, a.id, false, moved_to(5)}});
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error(), "PowerPoint is not available");
  // Two of the three failed calls asked to move this shape to 5; it still stands where it was
  // added.
  EXPECT_FLOAT_EQ(a.left, 10);
}

// The height of 0 shows in the arguments: the box kinds pass it on as it is, while the line turns
// its box into end points, 10 + 100 = 110 across and 20 + 0 = 20 down. AddShape serves three
// kinds, told apart by its first argument: 1, 5 or 9.
TEST_F(DeckHostTest, insert_new_shapes_adds_each_kind_with_its_method_and_arguments) {
  struct Case {
    NewKind kind;
    std::string member;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {NewKind::text_box, "AddTextbox", {"1", "10", "20", "100", "0"}},
      {NewKind::rectangle, "AddShape", {"1", "10", "20", "100", "0"}},
      {NewKind::rounded_rectangle, "AddShape", {"5", "10", "20", "100", "0"}},
      {NewKind::oval, "AddShape", {"9", "10", "20", "100", "0"}},
      {NewKind::line, "AddLine", {"10", "20", "110", "20"}},  // the line's two ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member + " " + c.args.front());
    // Cleared for each kind, so that the single add call and the single undo entry expected below
    // belong to this round alone.
    host.journal().clear();
    NewShape request{.kind = c.kind, .left = 10, .top = 20, .width = 100, .height = 0};
    auto added = deck.insert_new_shapes(slide->slide_id, request);
    ASSERT_TRUE(added) << added.error();
    const auto calls = host.journal().calls_of(c.member);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->arg_texts, c.args);
    // The new shape is the last in the slide's list, which ties the returned description to the
    // shape just added.
    EXPECT_EQ(added->id, slide->shapes.back()->id);
    EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);
  }
}

TEST_F(DeckHostTest, insert_new_shapes_names_the_shape_before_its_look_and_describes_it) {
  NewShape request;
  request.kind = NewKind::rectangle;
  request.name = "Callout";
  request.look.text = LookText{{"Hello"}, {1}};
  auto added = deck.insert_new_shapes(slide->slide_id, request);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->name, "Callout");
  EXPECT_EQ(added->text, "Hello");
  ASSERT_TRUE(added->box);
  EXPECT_EQ(*added->box, (core::ShapeBox{0, 0, 0, 0}));  // unset box values count as 0
  // The first property written has to be the name; the writes for the text come after it.
  const auto writes_seen = writes();
  ASSERT_FALSE(writes_seen.empty());
  EXPECT_EQ(writes_seen.front(), "Name=\"Callout\"");

  host.add_fault({.path = "*", .member = "AddShape", .description = "No room."});
  auto failed = deck.insert_new_shapes(slide->slide_id, request);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "PowerPoint: No room.");
}

// Starts from the first slide, so the run has to bring up the second before it can select there.
// The three shapes begin at different left positions (10, 50 and 90), so equal values afterwards
// show that the tool really ran.
TEST_F(DeckHostTest, select_on_slide_brings_the_slide_selects_in_order_runs_the_tool) {
  hostsim::Shape& a = host.add_shape(*second, {.left = 10, .top = 10});
  hostsim::Shape& b = host.add_shape(*second, {.left = 50, .top = 90});
  hostsim::Shape& c = host.add_shape(*second, {.left = 90, .top = 170});
  host.go_to_slide(*presentation, 1);
  host.journal().clear();

  auto run = deck.select_on_slide(second->slide_id, {a.id, b.id, c.id}, "cvAlignLeft");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(host.current_slide(), second);
  const auto selects = host.journal().calls_of("Select");
  ASSERT_EQ(selects.size(), 3u);
  // The argument of Select says whether to replace the selection: -1 (true) for the first shape
  // drops what was selected before, and 0 (false) for the others adds to it.
  EXPECT_EQ(selects[0]->arg_texts, std::vector<std::string>{"-1"});
  EXPECT_EQ(selects[1]->arg_texts, std::vector<std::string>{"0"});
  EXPECT_EQ(selects[2]->arg_texts, std::vector<std::string>{"0"});
  EXPECT_EQ(run->ids, (std::vector<std::int32_t>{a.id, b.id, c.id}));
  EXPECT_FALSE(run->message.has_value());
  EXPECT_FLOAT_EQ(a.left, b.left);  // aligned
  EXPECT_FLOAT_EQ(b.left, c.left);
  EXPECT_EQ(host.undo_entry_count(), 1u);  // the tool's own entry; none of the deck host's

  // The tool's notice comes back as the message.
  auto saved = deck.select_on_slide(second->slide_id, {b.id}, "cvSavePosition");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->ids, std::vector<std::int32_t>{b.id});
  ASSERT_TRUE(saved->message.has_value());
  EXPECT_TRUE(saved->message->starts_with("Saved ")) << *saved->message;
}

// All ids have to be found before the first Select. The valid id comes first in the list, so
// selecting while looking up would already have lost the user's selection of b.
TEST_F(DeckHostTest, select_on_slide_with_a_missing_id_selects_nothing) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  hostsim::Shape& b = add(200, 10, 100, 50);
  select({&b});
  host.journal().clear();
  auto run = deck.select_on_slide(slide->slide_id, {a.id, 12}, "cvAlignLeft");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), fmt::format("there is no shape s{}:12", slide->slide_id));
  EXPECT_EQ(calls_of("Select"), 0u);
  EXPECT_EQ(host.selected_shapes(), std::vector<hostsim::Shape*>{&b});
  EXPECT_FLOAT_EQ(a.left, 10);
}

// Each field has its own fallback: a failed Name gives the full name, and failed Tags an empty
// tag. Without FullName there is no identity at all.
TEST_F(DeckHostTest, deck_identity_reads_names_and_tag_and_degrades_field_by_field) {
  presentation->full_name = "C:\\Decks\\Plan.pptx";
  presentation->name = "Plan.pptx";
  EXPECT_EQ(deck.deck_identity(), (DeckIdentity{"C:\\Decks\\Plan.pptx", "Plan.pptx", ""}))
      << "a deck without the tag has an empty tag";

  presentation->tags.set("CORVELLA_DECK", "0123456789abcdef0123456789abcdef");
  // Each fault here fires once and is used up by the next deck_identity call, so the failures are
  // tested one at a time.
  host.add_fault({.member = "Name", .occurrence = hostsim::Occurrence::once});
  EXPECT_EQ(deck.deck_identity(), (DeckIdentity{"C:\\Decks\\Plan.pptx", "C:\\Decks\\Plan.pptx",
                                                "0123456789abcdef0123456789abcdef"}));

  host.add_fault({.member = "Tags", .occurrence = hostsim::Occurrence::once});
  EXPECT_EQ(deck.deck_identity()->tag, "");
  host.add_fault({.member = "FullName", .occurrence = hostsim::Occurrence::once});
  EXPECT_EQ(deck.deck_identity(), std::nullopt);
}

// Numbers count from 1, and slide_index answers for a slide that isn't the one shown: with slide 2
// in view the first slide still gives 1.
TEST_F(DeckHostTest, slide_numbers_of_the_shown_slide_and_of_an_id) {
  host.go_to_slide(*presentation, 2);
  EXPECT_EQ(deck.current_slide_index(), 2);
  EXPECT_EQ(deck.slide_index(slide->slide_id), 1);
  EXPECT_EQ(deck.slide_index(second->slide_id), 2);
  EXPECT_EQ(error_text(deck.slide_index(4242)),
            "there is no slide s4242 in this presentation (deleted?)");

  // Both readers end in SlideIndex, so one lasting fault fails both with the object model's own
  // text.
  host.add_fault({.member = "SlideIndex", .description = "The slide is gone."});
  EXPECT_EQ(error_text(deck.slide_index(slide->slide_id)), "PowerPoint: The slide is gone.");
  EXPECT_EQ(error_text(deck.current_slide_index()), "PowerPoint: The slide is gone.");
  host.clear_faults();
  // A window that can't be reached is answered like a missing application, without the fault's
  // text.
  host.add_fault({.member = "ActiveWindow"});
  EXPECT_EQ(error_text(deck.current_slide_index()), "PowerPoint is not available");
}

TEST_F(DeckHostTest, slide_at_index_gives_the_id_of_a_position_or_says_how_many_there_are) {
  auto first_id = deck.slide_at_index(1);
  ASSERT_TRUE(first_id) << first_id.error();
  EXPECT_EQ(*first_id, slide->slide_id);
  EXPECT_EQ(deck.slide_at_index(2), second->slide_id);
  // Valid positions are 1 and 2 here: 0 and 3 lie just outside either end, and -2 covers negative
  // numbers.
  for (std::int32_t outside : {0, 3, -2}) {
    EXPECT_EQ(error_text(deck.slide_at_index(outside)),
              "there is no slide " + std::to_string(outside) + "; the deck has 2");
  }
  // The count is needed even for a position that exists, so its failure reaches the caller instead
  // of being taken for an empty deck.
  host.add_fault({.member = "Count", .description = "Busy."});
  EXPECT_EQ(error_text(deck.slide_at_index(1)), "PowerPoint: Busy.");
}

// An empty selection is a successful empty list; only a selection that can't be read is an error.
TEST_F(DeckHostTest, describe_selection_gives_one_description_per_shape_in_selection_order) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  hostsim::Shape& b = add(200, 10, 100, 50);
  hostsim::Shape& c = add(400, 10, 100, 50);
  auto none = deck.describe_selection();
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());

  // Selected in another order than the shapes were added, so a reader that followed the slide's
  // order would give a, b, c and fail.
  select({&c, &a, &b});
  auto described = deck.describe_selection();
  ASSERT_TRUE(described) << described.error();
  std::vector<std::int32_t> ids;
  for (const ShapeDescription& d : *described)
    ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{c.id, a.id, b.id}));
  ASSERT_TRUE((*described)[0].box);
  EXPECT_FLOAT_EQ((*described)[0].box->left, 400);

  host.add_fault({.member = "Selection", .description = "No window."});
  EXPECT_EQ(error_text(deck.describe_selection()), "PowerPoint: No window.");
}

// The fixture sets the application on the test's own thread, and the worker doesn't see it: every
// reader has to report that instead of using another thread's object.
TEST_F(DeckHostTest, readers_on_a_thread_without_the_application_say_powerpoint_is_not_there) {
  std::string index_text, selection_text, current_text;
  // Starts as true, so the false expected below can only come from the worker.
  bool identity = true;
  std::thread worker([&] {
    index_text = error_text(deck.slide_index(slide->slide_id));
    selection_text = error_text(deck.describe_selection());
    current_text = error_text(deck.current_slide_index());
    identity = deck.deck_identity().has_value();
  });
  // The strings are compared only after the join, when the worker can no longer be writing them.
  worker.join();
  EXPECT_EQ(index_text, "PowerPoint is not available");
  EXPECT_EQ(selection_text, "PowerPoint is not available");
  EXPECT_EQ(current_text, "PowerPoint is not available");
  EXPECT_FALSE(identity);
}

// The id is reached through a chain of four reads, and each is broken in turn. selection_for
// compares the result with a slide's id, so an unknown slide never passes for the one shown.
TEST_F(DeckHostTest, active_slide_id_is_nothing_as_soon_as_a_read_fails) {
  host.go_to_slide(*presentation, 2);
  EXPECT_EQ(active_slide_id(app.get()), second->slide_id);
  for (std::string_view member : {"ActiveWindow", "View", "Slide", "SlideID"}) {
    SCOPED_TRACE(member);
    host.add_fault({.member = std::string(member), .occurrence = hostsim::Occurrence::once});
    EXPECT_EQ(active_slide_id(app.get()), std::nullopt);
  }
  // Here the read itself succeeds but gives something other than an object, which has to end the
  // chain just as an error does.
  host.add_fault({.member = "View", .kind = hostsim::FaultKind::non_object_result});
  EXPECT_EQ(active_slide_id(app.get()), std::nullopt);
}

// Relies on LOCALAPPDATA being set when the test starts, since its value is used directly as a
// string.
TEST_F(DeckHostTest, template_look_roles_are_empty_without_saved_looks_or_folder) {
  EXPECT_EQ(templates_folder(),
            std::filesystem::path(std::getenv("LOCALAPPDATA")) / "Corvella" / "templates");
  EXPECT_EQ(deck.template_look_roles(42), Styles{});
  // Copied into a string, because the pointer from getenv need not stay valid once the variable is
  // removed.
  const std::string kept = std::getenv("LOCALAPPDATA");
  ::unsetenv("LOCALAPPDATA");
  // These checks are EXPECT and not ASSERT, so a failure still reaches the line that restores the
  // variable for later tests.
  EXPECT_EQ(templates_folder(), std::nullopt);
  EXPECT_EQ(deck.template_look_roles(42), Styles{});
  ::setenv("LOCALAPPDATA", kept.c_str(), 1);
}

TEST_F(DeckHostTest, template_look_roles_read_the_templates_styles_file) {
  const std::filesystem::path folder = *templates_folder();
  // The stream below creates the file but not its folders, so they have to exist first.
  std::filesystem::create_directories(folder);
  // The file name holds the template's number as 16 hexadecimal digits: 31 is 1f, padded with
  // zeros.
  const std::filesystem::path file = folder / "styles-000000000000001f.json";
  auto write = [&](std::string_view text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  write(
      "{\n  \"radius\": 6.0,\n  \"look\": \"filled\",\n  \"roles\": {\n"
      "    \"text\": \"Dark 1\",\n    \"primary\": \"Accent 2\"\n  }\n}\n");
  // The second member stays empty because the file gives nothing for it.
  const Styles expected{
      6.0f,
      {},
      templates::LookKind::filled,
      {{templates::LookRole::primary, "Accent 2"}, {templates::LookRole::text, "Dark 1"}}};
  EXPECT_EQ(deck.template_look_roles(31), expected);
  // A record that cannot be read keeps no settings at all.
  for (std::string_view broken : {R"({"roles":{"muted":"Accent 1"}})", "{\"radius\":", ""}) {
    write(broken);
    EXPECT_EQ(deck.template_look_roles(31), Styles{}) << broken;
  }
  // Removed so that a later test asking for template 31 doesn't find this record.
  std::filesystem::remove(file);
}

// The text has to arrive unchanged, with no prefix added, as the newest line of the log.
TEST_F(DeckHostTest, the_log_takes_a_line) {
  deck.deck_log("agent: arranged 3 shapes");
  EXPECT_EQ(log_texts().back(), "agent: arranged 3 shapes");
}

}  // namespace
}  // namespace corvella::windows
