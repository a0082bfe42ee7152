// The slide library's deck host operations on the simulated presentation program: inserting a
// slide from a file, tagging the deck of a new chat, the slide's picture, its facts, a copy of
// the deck, the slide at a number, the freeform polyline, and the stand-ins of the templates.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <hostsim/pptx.h>

#include "bridge/application.h"
#include "deck_host/deck_host.h"
#include "fixture.h"
#include "system/process_temp.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for success, so a comparison with an expected error text also fails when
// the operation went through.
template <class T>
std::string failure_of(const DeckResult<T>& result) {
  return result ? std::string() : result.error();
}

// The width and height libpng reads from a PNG file's bytes, or (0, 0) when it can't read them.
std::pair<std::uint32_t, std::uint32_t> png_read_size(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  // libpng's simplified reader refuses an image whose version field isn't set, so this comes
  // before the first read call.
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return {0, 0};
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  image.format = PNG_FORMAT_RGBA;
  // The size depends on the pixel format, so it is worked out again once RGBA is chosen: 1280 x
  // 960 needs 1280 * 960 * 4 = 4915200 bytes.
  pixels.resize(PNG_IMAGE_SIZE(image));
  // Decoding all the pixels, not just the header, makes a PNG with a broken body count as
  // unreadable too. The row stride of 0 lets libpng work out the stride of tightly packed rows.
  const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  // This frees libpng's read state only; the width and height are plain fields of `image` and can
  // still be returned.
  png_image_free(&image);
  return read ? std::pair{image.width, image.height} : std::pair{0u, 0u};
}

// Lists one level, subfolders as well as files, in no set order. The iterator throws when the
// folder doesn't exist, so a missing folder fails a test and never passes for an empty one.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files.push_back(entry.path());
  return files;
}

// Runs the deck host against the simulated program of the base fixture. `host` is that program,
// `presentation` its deck with the one slide `slide`, and `deck` the object under test. Tests
// arrange the deck through `host`, call `deck`, then look at the slides, the journal of calls, the
// log or the folders. Files a test makes for itself go into `scratch`.
class SlideOperationsTest : public testing::SlideToolsTest {
 protected:
  SlideOperationsTest() {
    auto layout = std::make_shared<hostsim::Slide>();
    // The layout gets its link back to the presentation before it joins the deck's list.
    layout->presentation = host.presentations().front();
    presentation->layouts.push_back(std::move(layout));
    // The process id keeps test processes that run at the same time out of each other's folder.
    scratch = fs::temp_directory_path() / fmt::format("slide-operations-{}", ::getpid());
    // A run that crashed may have left a folder under the same process id; each test starts with
    // an empty one.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    set_ui_application(app.get());
  }
  ~SlideOperationsTest() override {
    // The registered pointer doesn't own the application. `app` belongs to the base fixture, which
    // is destroyed after this body, so the pointer is taken back while it still points to
    // something.
    set_ui_application(nullptr);
    fs::remove_all(scratch);
  }

  // A saved deck of `count` slides whose first slide holds one shape named `first_name`.
  fs::path saved_deck(int count, const std::string& first_name) {
    // A second simulated program builds the file, so `host` doesn't get another open deck from it.
    hostsim::Host other;
    hostsim::Presentation& source = other.new_presentation("Source.pptx");
    for (int i = 0; i < count; ++i) {
      hostsim::Slide& s = other.add_slide(source);
      // Only the first slide gets a shape, so a test can tell which slide of the file was put in.
      if (i == 0) other.add_shape(s, {.name = first_name});
    }
    // Each call in a test gives the same path, so a test can work with just one such file at a
    // time.
    const fs::path path = scratch / "source.pptx";
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which doesn't compile in a
    // function that returns a path.
    EXPECT_TRUE(hostsim::pptx::save_file(source, path));
    return path;
  }

  // These come on top of the slide the fixture's deck already has: a count of 4 makes a deck of 5.
  void add_slides(int count) {
    for (int i = 0; i < count; ++i)
      host.add_slide(*presentation);
  }

  // A slide without shapes answers false, so callers needn't check for one first.
  bool first_shape_named(const hostsim::Slide& s, std::string_view name) const {
    return !s.shapes.empty() && s.shapes.front()->name == name;
  }

  fs::path scratch;
  BridgeDeckHost deck;
};

// The place is the number of the slide to insert after, held between 0 and the slide count. In a
// deck of 3, 0 puts the slide first and 2 makes it slide 3; -4 counts as 0 and gives slide 1, and
// 99 counts as 3 and gives slide 4.
TEST_F(SlideOperationsTest, insert_slide_from_file_clamps_the_place_and_shows_the_new_slide) {
  const struct {
    std::int32_t after;
    std::int32_t answer;
  } cases[] = {{0, 1}, {2, 3}, {-4, 1}, {99, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    // Every case needs its own deck, as the insert leaves four slides behind and the expected
    // numbers count on three.
    hostsim::Presentation& target = host.new_presentation(fmt::format("Target{}.pptx", c.after));
    for (int i = 0; i < 3; ++i)
      host.add_slide(target);
    const fs::path file = saved_deck(2, "Built");
    // Building the decks may leave calls in the journal; from here it holds the insert's calls
    // only.
    host.journal().clear();

    auto placed = deck.insert_slide_from_file(target.full_name, file.string(), c.after);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, c.answer);
    ASSERT_EQ(target.slides.size(), 4u);  // the file's first slide only
    EXPECT_TRUE(first_shape_named(*target.slides[static_cast<std::size_t>(c.answer - 1)], "Built"));
    // The answer counts from 1 and the vector from 0. Comparing addresses shows that the view is
    // on this very slide, not on one that looks like it.
    EXPECT_EQ(host.current_slide(), target.slides[static_cast<std::size_t>(c.answer - 1)].get());
    EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);
  }
}

// The target is named by its full name, so an insert also works on a deck that is open behind
// another. The view then stays on the slide the user sees.
TEST_F(SlideOperationsTest, insert_slide_into_a_deck_not_shown_leaves_the_view_alone) {
  hostsim::Presentation& target = host.new_presentation("Target.pptx");
  host.add_slide(target);
  // Brings the fixture's deck to the front, so the target is open but not shown.
  host.activate(*presentation);
  const hostsim::Slide* shown = host.current_slide();
  const fs::path file = saved_deck(1, "Built");
  host.journal().clear();

  auto placed = deck.insert_slide_from_file(target.full_name, file.string(), 1);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, 2);
  EXPECT_EQ(target.slides.size(), 2u);
  EXPECT_EQ(host.current_slide(), shown);
  EXPECT_EQ(calls_of("GotoSlide"), 0u);

  // A deck that is no longer open is told in the deck host's own words. A file that can't be read
  // is told in the program's words after "PowerPoint: ", and neither adds a slide.
  EXPECT_EQ(failure_of(deck.insert_slide_from_file("Gone.pptx", file.string(), 1)),
            "the presentation the code ran on was closed, so its slide wasn't put in");
  const std::string unreadable = failure_of(
      deck.insert_slide_from_file(target.full_name, (scratch / "none.pptx").string(), 1));
  EXPECT_TRUE(unreadable.starts_with("PowerPoint: ")) << unreadable;
  EXPECT_EQ(target.slides.size(), 2u);
}

// A slide file of a code run that the program refuses to read (here a zip whose one part claims
// more than any deck holds, as a zip bomb does) is told as the slide the code made: the path of
// the process's private temporary folder is never in the text. A file the user chose keeps its
// path.
TEST_F(SlideOperationsTest, a_code_slide_the_program_refuses_is_told_without_the_hosts_path) {
  hostsim::Presentation& target = host.new_presentation("Target.pptx");
  host.add_slide(target);
  host.add_slide(target);
  auto temp = corvella_system::process_temp_folder();
  ASSERT_TRUE(temp) << temp.error().message();
  // The place of the file decides the wording: this one lies in the process's private folder,
  // while the chosen file further down lies in `scratch` and is named in full.
  const fs::path job = *temp / ("build-refused-" + std::to_string(::getpid()));
  fs::create_directories(job);
  // A local file header whose sizes claim 4 GiB unpacked, and nothing after it.
  std::ofstream(job / "slide.pptx", std::ios::binary)
      << std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) << std::string(8, '\0')
      << std::string("\x10\x00\x00\x00\xff\xff\xff\xff", 8) << std::string(4, '\0');
  const std::string file = (job / "slide.pptx").string();
  // The second slide is the one to replace. Both calls below are refused, so the id stays good for
  // the whole test.
  const std::int32_t old_id = target.slides[1]->slide_id;
  // Both operations run while the list is built, before the first pass of the loop, and both must
  // give the same text.
  for (const std::string& said :
       {failure_of(deck.insert_slide_from_file(target.full_name, file, 1)),
        failure_of(deck.replace_slide_from_file(target.full_name, file, old_id))}) {
    EXPECT_TRUE(said.starts_with("PowerPoint: ")) << said;
    EXPECT_EQ(said,
              "PowerPoint: Slides.InsertFromFile : PowerPoint can't read the slide the code made.");
    EXPECT_EQ(said.find(temp->string()), std::string::npos) << said;
  }
  // Neither the insert nor the replacement added or removed a slide.
  EXPECT_EQ(target.slides.size(), 2u);
  const std::string chosen = (scratch / "none.pptx").string();
  EXPECT_NE(failure_of(deck.insert_slide_from_file(target.full_name, chosen, 1)).find(chosen),
            std::string::npos);
  // Other tests expect the private folder to be empty, so the job folder mustn't outlive this one.
  fs::remove_all(job);
}

// Once the slide is in the deck, a view that won't move is no failure: an error here would tell
// the caller that nothing was placed. The answer is the slide's number, and the program's text
// goes to the log.
TEST_F(SlideOperationsTest, a_placed_slide_whose_view_cannot_follow_is_answered_as_placed) {
  const fs::path file = saved_deck(1, "Built");
  host.add_fault({.member = "GotoSlide", .description = "The view is busy."});

  auto placed = deck.insert_slide_from_file(presentation->full_name, file.string(), 1);
  ASSERT_TRUE(placed) << placed.error();
  // The fixture's deck has one slide, so inserting after slide 1 gives slide 2.
  EXPECT_EQ(*placed, 2);
  ASSERT_EQ(presentation->slides.size(), 2u);
  EXPECT_TRUE(first_shape_named(*presentation->slides[1], "Built"));
  EXPECT_EQ(log_texts().back(),
            "deck: slide 2 inserted, but the view stays: PowerPoint: The view is busy.");
}

// A deck of `count` slides, each with one shape named by its number ("1", "2", ...).
hostsim::Presentation& numbered_deck(hostsim::Host& host, const std::string& name, int count) {
  hostsim::Presentation& deck = host.new_presentation(name);
  for (int i = 1; i <= count; ++i)
    host.add_shape(host.add_slide(deck), {.name = std::to_string(i)});
  return deck;
}

// Names each slide by its first shape, in deck order, with an empty string for a slide without
// shapes. The names are copies, so a list taken before an operation can be compared with one taken
// after it.
std::vector<std::string> slide_names(const hostsim::Presentation& deck) {
  std::vector<std::string> names;
  for (const auto& s : deck.slides)
    names.push_back(s->shapes.empty() ? "" : s->shapes.front()->name);
  return names;
}

// The old slide is the last of four, so the new one must become slide 4 with nothing after it to
// hold the place. The file has two slides and only its first may come in.
TEST_F(SlideOperationsTest, a_replaced_slide_takes_the_old_ones_place_in_one_undo_step) {
  hostsim::Presentation& target = numbered_deck(host, "Target.pptx", 4);
  // The slide is named by its id, since an id stays with its slide while numbers shift as slides
  // come and go.
  const std::int32_t old_id = target.slides[3]->slide_id;
  const fs::path file = saved_deck(2, "Built");
  host.journal().clear();
  // Taken after the deck is built, so the difference further down counts the replacement alone.
  const std::size_t undo_before = host.undo_entry_count();

  auto placed = deck.replace_slide_from_file(target.full_name, file.string(), old_id);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, 4);
  EXPECT_EQ(slide_names(target), (std::vector<std::string>{"1", "2", "3", "Built"}));
  EXPECT_EQ(target.find_slide(old_id), nullptr);
  EXPECT_EQ(host.current_slide(), target.slides[3].get());  // the view moved to it
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);

  // One undo brings the old slide back and takes the new one out.
  EXPECT_EQ(host.undo_entry_count(), undo_before + 1);
  ASSERT_TRUE(host.undo_last_entry());
  EXPECT_EQ(slide_names(target), (std::vector<std::string>{"1", "2", "3", "4"}));
  // The same id shows that the undo restored the old slide itself and not a new slide with the
  // same shape.
  EXPECT_EQ(target.slides[3]->slide_id, old_id);
}

// As with an insert, a replacement in a deck behind the shown one changes that deck and makes no
// call to move the view.
TEST_F(SlideOperationsTest, a_slide_replaced_in_a_deck_not_shown_leaves_the_view_alone) {
  hostsim::Presentation& target = numbered_deck(host, "Target.pptx", 3);
  host.activate(*presentation);
  const hostsim::Slide* shown = host.current_slide();
  const fs::path file = saved_deck(1, "Built");
  host.journal().clear();

  auto placed =
      deck.replace_slide_from_file(target.full_name, file.string(), target.slides[1]->slide_id);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, 2);
  EXPECT_EQ(slide_names(target), (std::vector<std::string>{"1", "Built", "3"}));
  EXPECT_EQ(host.current_slide(), shown);
  EXPECT_EQ(calls_of("GotoSlide"), 0u);
}

// Goes through the ways a replacement can fail: the deck is closed, the slide is gone, the file
// can't be read, or the old slide can't be deleted. After each of them the deck must hold the same
// slides in the same order.
TEST_F(SlideOperationsTest, a_replacement_that_fails_leaves_the_deck_as_it_was) {
  hostsim::Presentation& target = numbered_deck(host, "Target.pptx", 3);
  const std::int32_t old_id = target.slides[1]->slide_id;
  const fs::path file = saved_deck(1, "Built");
  const std::vector<std::string> before = slide_names(target);

  EXPECT_EQ(failure_of(deck.replace_slide_from_file("Gone.pptx", file.string(), old_id)),
            "the presentation the code ran on was closed, so its slide wasn't put in");
  // No slide has the id 9999, and an id that isn't found is told as a slide deleted in the
  // meantime.
  EXPECT_EQ(failure_of(deck.replace_slide_from_file(target.full_name, file.string(), 9999)),
            "the slide was deleted while the code ran");
  const std::string unreadable = failure_of(
      deck.replace_slide_from_file(target.full_name, (scratch / "none.pptx").string(), old_id));
  EXPECT_TRUE(unreadable.starts_with("PowerPoint: ")) << unreadable;
  EXPECT_EQ(slide_names(target), before);

  // The old slide won't go: the inserted one goes again, so the deck keeps one slide 2.
  host.add_fault({.class_name = "Slide",
                  .member = "Delete",
                  .occurrence = hostsim::Occurrence::once,
                  .description = "The slide is locked."});
  // The fault strikes once. It stops the delete of the old slide, and the next delete, which takes
  // the inserted slide out again, goes through. The caller gets the first error.
  EXPECT_EQ(failure_of(deck.replace_slide_from_file(target.full_name, file.string(), old_id)),
            "PowerPoint: The slide is locked.");
  EXPECT_EQ(slide_names(target), before);
  // The names alone couldn't tell the old slide from another with the same shape; the id can.
  EXPECT_EQ(target.slides[1]->slide_id, old_id);
}

// The replacement stands even when the view can't move to it: the old slide is gone, the new one
// is slide 2, and only the log tells of the view.
TEST_F(SlideOperationsTest, a_replaced_slide_whose_view_cannot_follow_is_answered_as_placed) {
  hostsim::Presentation& target = numbered_deck(host, "Target.pptx", 3);
  const fs::path file = saved_deck(1, "Built");
  host.add_fault({.member = "GotoSlide", .description = "The view is busy."});

  auto placed =
      deck.replace_slide_from_file(target.full_name, file.string(), target.slides[1]->slide_id);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, 2);
  EXPECT_EQ(slide_names(target), (std::vector<std::string>{"1", "Built", "3"}));
  EXPECT_EQ(log_texts().back(),
            "chat: the view didn't move to slide 2: PowerPoint: The view is busy.");
}

// Writing a tag must not change whether the program takes the deck for saved, so both states are
// tried. The second round also shows that a new chat's tag takes the place of the one before.
TEST_F(SlideOperationsTest, tag_new_chat_deck_tags_the_deck_and_keeps_saved_as_it_was) {
  for (bool saved : {true, false}) {
    SCOPED_TRACE(saved);
    presentation->saved = saved;
    ASSERT_TRUE(deck.tag_new_chat_deck(saved ? "chat-1" : "chat-2"));
    EXPECT_EQ(presentation->tags.get("CORVELLA_DECK"), saved ? "chat-1" : "chat-2");
    EXPECT_EQ(presentation->saved, saved);
  }
  // The fault is on the call that adds a tag, and its text reaches the caller.
  host.add_fault({.member = "Add", .description = "Tags are locked."});
  EXPECT_EQ(failure_of(deck.tag_new_chat_deck("x")), "PowerPoint: Tags are locked.");
}

// The height is width * slide height / slide width: 1280 * 540 / 720 = 960. A result that is no
// number gives 0, and one past the 32-bit range gives the largest value, as in the last case,
// where 2^30 * 1e9 is far too big.
TEST_F(SlideOperationsTest, the_picture_height_follows_the_slide_and_stays_in_range) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::int32_t width;
    float slide_width, slide_height;
    std::int32_t height;
  } cases[] = {
      {1280, 720, 540, 960},
      {1280, 960, 540, 720},
      {1280, 0, 540, 691200},  // a zero slide width counts as 1
      {3, 2, 1, 2},            // 1.5 rounds away from zero
      {0, 720, 540, 0},
      {1280, 720, nan, 0},
      {1 << 30, 0.5f, 1e9f, std::numeric_limits<std::int32_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slide_picture_height(c.width, c.slide_width, c.slide_height), c.height)
        << c.width << " " << c.slide_width << " x " << c.slide_height;
  }
}

// Follows a picture from the export to the bytes. The program writes a PNG into the private
// folder, the bytes come back to the caller, and the file is gone afterwards.
TEST_F(SlideOperationsTest, the_slide_picture_is_a_png_of_the_asked_size_and_leaves_no_file) {
  presentation->slide_width = 720;
  presentation->slide_height = 540;
  add(20, 20, 200, 100).text_frame.text = "Hello";
  host.journal().clear();

  auto png = deck.slide_picture(slide->slide_id, 1280);
  ASSERT_TRUE(png) << png.error();
  // Read from the picture itself, so it holds for what was drawn and not just for what was asked:
  // 1280 * 540 / 720 = 960.
  EXPECT_EQ(png_read_size(*png), (std::pair<std::uint32_t, std::uint32_t>{1280, 960}));
  const auto exports = host.journal().calls_of("Export");
  ASSERT_EQ(exports.size(), 1u);
  // The export takes the path, the format, the width and the height, in this order.
  ASSERT_EQ(exports[0]->arg_texts.size(), 4u);
  EXPECT_NE(exports[0]->arg_texts[0].find(corvella_system::process_temp_folder().value().string()),
            std::string::npos)
      << exports[0]->arg_texts[0];
  EXPECT_EQ(exports[0]->arg_texts[2], "1280");
  EXPECT_EQ(exports[0]->arg_texts[3], "960");
  EXPECT_TRUE(files_in(corvella_system::process_temp_folder().value()).empty());
}

// A width of 0 gives a height of 0, and a slide width of 0 counts as 1 and gives 1280 * 540 =
// 691200. The program refuses both. An unknown slide id gets the deck host's own text, without the
// "PowerPoint: " in front.
TEST_F(SlideOperationsTest, pictures_the_program_refuses_are_answered_with_its_text) {
  EXPECT_TRUE(failure_of(deck.slide_picture(slide->slide_id, 0)).starts_with("PowerPoint: "));
  presentation->slide_width = 0;
  EXPECT_TRUE(failure_of(deck.slide_picture(slide->slide_id, 1280)).starts_with("PowerPoint: "));
  EXPECT_EQ(failure_of(deck.slide_picture(999, 1280)),
            "there is no slide s999 in this presentation (deleted?)");
  EXPECT_TRUE(files_in(corvella_system::process_temp_folder().value()).empty());
}

TEST_F(SlideOperationsTest, a_link_planted_at_the_old_fixed_name_is_left_untouched) {
  // Another user could have put a link where the picture used to be written.
  const fs::path shared = fs::temp_directory_path() / "Corvella";
  fs::create_directories(shared);
  const fs::path planted = shared / fmt::format("slide-{}.png", ::getpid());
  const fs::path victim = scratch / "victim.txt";
  std::ofstream(victim) << "keep me";
  // A link left over from an earlier run would make create_symlink throw.
  fs::remove(planted);
  fs::create_symlink(victim, planted);

  ASSERT_TRUE(deck.slide_picture(slide->slide_id, 640));
  // symlink_status looks at the link itself; plain status would follow it to the text file.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted)));
  std::ifstream read(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "keep me");
  fs::remove(planted);
  std::error_code in_use;  // the folder stays when something else keeps files in it
  fs::remove(shared, in_use);
}

// The selection belongs to the slide in the window, so its flags are set for that slide only,
// while number, count, names and size are read for whichever slide is asked for.
TEST_F(SlideOperationsTest, slide_facts_describe_the_shapes_with_the_selection_of_the_shown_slide) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  add(200, 10, 100, 50);
  host.add_shape(host.add_slide(*presentation), {});
  select({&a});

  auto shown = deck.read_slide_facts(slide->slide_id);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->slide_id, slide->slide_id);
  EXPECT_EQ(shown->number, 1);
  EXPECT_EQ(shown->slide_count, 2);
  EXPECT_EQ(shown->layout_name, "Layout 1");
  EXPECT_EQ(shown->design_name, "Office Theme");
  EXPECT_FLOAT_EQ(shown->width, 960);
  EXPECT_FLOAT_EQ(shown->height, 540);
  ASSERT_EQ(shown->shapes.size(), 2u);
  EXPECT_EQ(shown->shapes[0].selected, true);
  EXPECT_EQ(shown->shapes[1].selected, false);

  // Another slide: its shapes are described, none of them selected.
  auto other = deck.read_slide_facts(presentation->slides[1]->slide_id);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->number, 2);
  ASSERT_EQ(other->shapes.size(), 1u);
  EXPECT_EQ(other->shapes[0].selected, false);

  EXPECT_EQ(failure_of(deck.read_slide_facts(999)),
            "there is no slide s999 in this presentation (deleted?)");
}

// A design that can't be read costs only its name; the rest of the facts are still answered.
TEST_F(SlideOperationsTest, slide_facts_without_a_design_leave_its_name_out) {
  host.add_fault({.member = "Design", .description = "No design."});
  auto facts = deck.read_slide_facts(slide->slide_id);
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_EQ(facts->design_name, "");
  EXPECT_EQ(facts->layout_name, "Layout 1");
}

// Numbers count from 1, so 2 is the slide at index 1. With four slides added to the first the deck
// has 5, and 0 and 6 are the nearest numbers outside it.
TEST_F(SlideOperationsTest, the_slide_at_a_number_answers_its_id_or_the_deck_size) {
  add_slides(4);
  EXPECT_EQ(deck.slide_at_index(2).value(), presentation->slides[1]->slide_id);
  EXPECT_EQ(failure_of(deck.slide_at_index(0)), "there is no slide 0; the deck has 5");
  EXPECT_EQ(failure_of(deck.slide_at_index(6)), "there is no slide 6; the deck has 5");
}

// The result owns the file it names: the copy lives as long as `copy` does and is deleted at the
// end of the inner block.
TEST_F(SlideOperationsTest, a_deck_copy_of_an_unsaved_deck_is_private_and_deleted_when_dropped) {
  presentation->saved = false;
  std::string path;
  {
    auto copy = deck.save_deck_copy();
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_TRUE(copy->copied);
    // Kept outside the block, as the test still needs the path after `copy` is gone.
    path = copy->path;
    EXPECT_EQ(fs::path(path).parent_path(), corvella_system::process_temp_folder().value());
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("build-"));
    // The program saves the copy as it likes; the folder keeps it from everyone else.
    struct stat status {};
    ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(hostsim::pptx::read_file(path));
    EXPECT_FALSE(presentation->saved);  // a copy leaves the deck as it was
  }
  EXPECT_FALSE(fs::exists(path));
}

// When the deck is saved and its own file is there, no copy is needed. Dropping the result must
// then leave the file alone, since it is the user's. The capitals in the extension show that case
// doesn't matter.
TEST_F(SlideOperationsTest, a_saved_deck_with_its_own_file_is_read_in_place_and_kept) {
  const fs::path own = scratch / "Own.PPTX";
  ASSERT_TRUE(hostsim::pptx::save_file(*presentation, own));
  presentation->full_name = own.string();
  presentation->saved = true;
  {
    auto copy = deck.save_deck_copy();
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_FALSE(copy->copied);
    EXPECT_EQ(copy->path, own.string());
  }
  EXPECT_TRUE(fs::exists(own));

  // A saved deck whose file is gone, or not a presentation, is copied.
  for (const fs::path& name : {scratch / "Gone.pptx", scratch / "notes.txt"}) {
    // Only the text file is written, so the other name has no file behind it and each pass tests
    // one reason for a copy.
    if (name.extension() == ".txt") std::ofstream(name) << "x";
    presentation->full_name = name.string();
    auto copy = deck.save_deck_copy();
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_TRUE(copy->copied) << name;
  }
}

// Two steps can fail: writing the copy, and asking whether the deck is saved. Both errors are
// passed on, and no half-made file stays.
TEST_F(SlideOperationsTest, a_failed_copy_is_answered_and_leaves_no_file) {
  presentation->saved = false;
  host.add_fault({.member = "SaveCopyAs", .description = "The disk is full."});
  EXPECT_EQ(failure_of(deck.save_deck_copy()), "PowerPoint: The disk is full.");
  // Without this the first fault would still be set, and the second answer could come from either.
  host.clear_faults();
  host.add_fault({.member = "Saved", .description = "Busy."});
  EXPECT_EQ(failure_of(deck.save_deck_copy()), "PowerPoint: Busy.");
  EXPECT_TRUE(files_in(corvella_system::process_temp_folder().value()).empty());
}

TEST_F(SlideOperationsTest, the_template_slots_read_a_saved_copy_and_leave_no_file) {
  presentation->saved = false;
  // The shape reaches from 900 to 1000 points, 40 past the right edge of a slide 960 wide, which
  // gives the finding expected below.
  host.add_shape(*slide, {.left = 900, .top = 10, .width = 100, .height = 50, .name = "Wide"});
  auto index = deck.current_deck_template();
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ((*index)->slide_size.width, presentation->slide_width);
  EXPECT_FALSE((*index)->masters.empty());
  auto findings = deck.slide_template_findings(slide->slide_id);
  ASSERT_TRUE(findings.has_value()) << findings.error();
  ASSERT_FALSE(findings->empty());
  EXPECT_EQ(findings->back().shape_name, "Wide");
  EXPECT_EQ(findings->back().message, "Partly off the slide.");
  EXPECT_EQ(failure_of(deck.slide_template_findings(999)),
            "there is no slide s999 in this presentation (deleted?)");
  EXPECT_TRUE(files_in(corvella_system::process_temp_folder().value()).empty());
}

// The first point starts the freeform and each further point is one AddNodes call. With a single
// point the conversion follows at once, and the program's refusal is the answer.
TEST_F(SlideOperationsTest, a_freeform_of_one_point_converts_right_after_it_starts) {
  auto shapes = dispatch_get_object(host.dispatch_for(*slide).get(), "Shapes").value();
  host.journal().clear();
  const std::pair<double, double> one[] = {{12, 34}};
  auto refused = build_freeform(shapes.get(), one);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "FreeformBuilder.ConvertToShape : A freeform needs two nodes.");
  EXPECT_EQ(calls_of("BuildFreeform"), 1u);
  EXPECT_EQ(calls_of("AddNodes"), 0u);
  EXPECT_EQ(calls_of("ConvertToShape"), 1u);

  const std::pair<double, double> three[] = {{0, 0}, {10, 0}, {10, 20}};
  auto drawn = build_freeform(shapes.get(), three);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(slide->shapes.back()->nodes,
            (std::vector<std::pair<float, float>>{{0, 0}, {10, 0}, {10, 20}}));
  // The journal wasn't cleared in between: 0 calls for the one point and 2 for the three points.
  EXPECT_EQ(calls_of("AddNodes"), 2u);
}

}  // namespace
}  // namespace corvella::windows
