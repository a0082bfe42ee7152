// The Check page's commands on a deck in the simulated program, through the pane's own drain:
// the summaries, the rows with their slide numbers, the refusals, "Show" of a finding whose slide
// or shape is gone, and the fixes, one undo entry each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <fmt/format.h>

#include <desktop/desktop.h>

#include "addin/com_server.h"
#include "addin/ids.h"
#include "bridge/application.h"
#include "hostsim/host.h"
#include "hostsim/task_pane.h"
#include "pane/check_commands.h"
#include "pane/pane_commands.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/pane_globals.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
namespace ca = pane_ui::check_action;
using pane_ui::command::RunCheckAction;

// A finding with just its slide id set, which is what these summary cases vary. The table holds
// ids as signed numbers and the finding holds them unsigned, hence the cast.
CheckFinding on_slide(std::int32_t slide_id) {
  return CheckFinding{.slide_id = static_cast<std::uint32_t>(slide_id)};
}

// The counts come from two inputs: the findings give the number of findings and of distinct
// slides, while `checked` is passed in. Slides 258, 258, 261, 258 with 9 checked make 4 findings
// on 2 of 9. A lone finding reads "1 finding." for one slide and for the whole deck alike.
TEST(CheckSummary, each_result_has_its_sentence_and_slides_count_once) {
  struct Case {
    bool whole_deck;
    std::vector<std::int32_t> slides;
    std::int32_t checked;
    const char* summary;
  };
  const Case cases[] = {
      {false, {}, 1, "Nothing to fix on this slide."},
      {true, {}, 9, "Nothing to fix on 9 slides."},
      {false, {257}, 1, "1 finding."},
      {true, {257}, 9, "1 finding."},
      {false, {257, 257, 257}, 1, "3 findings on this slide."},
      // A slide whose findings are not next to each other is still one slide.
      {true, {258, 258, 261, 258}, 9, "4 findings on 2 of 9 slides."},
      {true, {256, 257, 258}, 3, "3 findings on 3 of 3 slides."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    std::vector<CheckFinding> findings;
    for (std::int32_t slide : c.slides)
      findings.push_back(on_slide(slide));
    EXPECT_EQ(check_summary(c.whole_deck, findings, c.checked), c.summary);
  }
}

// The log carries this text too: the run test below searches addin.log for "pane check Run {
// whole_deck: true }", so a change of format has to be made in both places.
TEST(CheckActionText, names_the_action_and_its_fields) {
  EXPECT_EQ(check_action_text(ca::Run{true}), "Run { whole_deck: true }");
  EXPECT_EQ(check_action_text(ca::Show{2}), "Show { index: 2 }");
  EXPECT_EQ(check_action_text(ca::Fix{0}), "Fix { index: 0 }");
  EXPECT_EQ(check_action_text(ca::FixAll{}), "FixAll");
}

// Opens a pane through the add-in's class factory over a simulated host with a three-slide deck. A
// test pushes actions with run(), then reads the outcome from the pane's globals and rows, the
// host's state and the host's journal of calls.
class CheckCommandsTest : public ::testing::Test {
 protected:
  // The order matters: the folders and environment variables come first, then the desktop, the
  // deck and the application, and the pane last, so that it opens with its surroundings in place.
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders. Ids can come round again, so a folder left under the same name is removed first.
    root_ = fs::temp_directory_path() /
            ("corvella-check-commands-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "roaming" / "Corvella");
    ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
    desktop::install(&desktop_);
    ASSERT_EQ(
        dll_get_class_object(addin_ids::CLSID_CorvellaPane, IID_IClassFactory, factory_.put_void()),
        S_OK);
    presentation_ = &host_.new_presentation("Deck.pptx");
    // Slide numbers count from 1 and this vector from 0: slides_[1] is slide 2 and slides_[2] is
    // slide 3 in the rows and summaries.
    for (int i = 0; i < 3; ++i)
      slides_.push_back(&host_.add_slide(*presentation_));
    // These pointers stay in use while tests add further shapes, so they rely on the host keeping
    // a shape at its address.
    title_ = &host_.add_shape(*slides_[1], {.name = "Title 1"});
    picture_ = &host_.add_shape(*slides_[2], {.name = "Picture 4"});
    box_ = &host_.add_shape(*slides_[2], {.name = "Box"});
    application_ = host_.application();
    // A plain pointer is handed over here; application_ holds the reference, so TearDown clears
    // this pointer before it releases the application.
    set_ui_application(application_.get());
    auto opened = hostsim::TaskPaneContainer::open(factory_.get(), 400, 800);
    ASSERT_TRUE(opened.has_value()) << oleauto::hresult_hex(opened.error());
    pane_ = std::move(*opened);
    // Lets the pane finish its opening messages, then drops the commands that opening queued, so
    // that the first run() handles its own action and no leftover.
    desktop_.pump();
    while (state().queue->pop()) {
    }
  }
  // Undoes SetUp from the pane outwards. GoogleTest calls it even when an assertion in SetUp
  // failed, so pane_ and application_ may still be null here; resetting them is then harmless.
  void TearDown() override {
    ::unsetenv(scripted_findings_variable);
    // The check's findings live outside the fixture, so without this the next test in the same
    // process would start with this one's list.
    replace_check_state({});
    // The pane goes while the desktop and the application are still installed, and the pump then
    // delivers what its closing posted.
    pane_.reset();
    desktop_.pump();
    set_ui_application(nullptr);
    application_.reset();
    desktop::install(nullptr);
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("APPDATA");
    fs::remove_all(root_);
  }
  // The pane window keeps a pointer to its state in its user data, so this works only while pane_
  // is open.
  pane_ui::PaneState& state() {
    return *reinterpret_cast<pane_ui::PaneState*>(
        GetWindowLongPtrW(pane_->pane_window(), GWLP_USERDATA));
  }
  pane_ui::TemplateCheck& check() { return *state().surface.window->globals().template_check(); }
  QString notice() {
    return qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root())->notice_text();
  }
  // Returned by value: a list a test has stored keeps the rows as they were, and rows() has to be
  // called again to see the effect of a later action.
  std::vector<pane_ui::TemplateFinding> rows() {
    return pane_ui::pane_ui_of(state()).findings->rows();
  }
  // Queues the action and handles it at once on the test's own thread, so its results can be read
  // as soon as this returns.
  void run(pane_ui::CheckAction action) {
    state().queue->push(RunCheckAction{action});
    handle_pane_command(state(), pane_->pane_window());
  }
  // Four findings: two fixable ones on the second slide, two on the third (one without a fix).
  void script_findings() {
    const fs::path file = root_ / "findings.json";
    // Doubled braces come out as single ones; each {} takes an id, slide then shape for each
    // finding. The unnamed stream closes at the end of the statement, so the file is complete
    // before a run reads it. The second finding has no "fixable" and is listed without a fix.
    std::ofstream(file) << fmt::format(
        R"({{"findings": [
          {{"kind": "font", "explanation": "Arial, not Calibri.", "slide": {}, "shape": {},
            "shape_name": "Title 1", "fixable": true}},
          {{"kind": "off_slide", "explanation": "Partly off the slide.", "slide": {}, "shape": {},
            "shape_name": "Picture 4"}},
          {{"kind": "color", "explanation": "Not a theme colour.", "slide": {}, "shape": {},
            "shape_name": "Box", "fixable": true}},
          {{"kind": "title_position", "explanation": "Moved.", "slide": {}, "shape": {},
            "shape_name": "Title 1", "fixable": true}}]}})",
        slides_[1]->slide_id, title_->id, slides_[2]->slide_id, picture_->id, slides_[2]->slide_id,
        box_->id, slides_[1]->slide_id, title_->id);
    ::setenv(scripted_findings_variable, file.c_str(), 1);
  }
  // Gives an empty string when there is no log yet, so a search in it fails as an ordinary
  // expectation.
  std::string log_text() const {
    std::ifstream in(root_ / "local" / "Corvella" / "addin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Counts from the journal's last clear(), so a test clears the journal just before the action it
  // measures.
  std::size_t undo_entries_started() {
    return host_.journal().calls_of("StartNewUndoEntry").size();
  }

  fs::path root_;
  desktop::SimDesktop desktop_;
  oleauto::ComPtr<IClassFactory> factory_;
  hostsim::Host host_;
  hostsim::Presentation* presentation_ = nullptr;
  std::vector<hostsim::Slide*> slides_;
  hostsim::Shape* title_ = nullptr;
  hostsim::Shape* picture_ = nullptr;
  hostsim::Shape* box_ = nullptr;
  oleauto::ComPtr<IDispatch> application_;
  // Declared last so that it is destroyed first, before the host and the desktop it was opened on.
  std::unique_ptr<hostsim::TaskPaneContainer> pane_;
};

TEST_F(CheckCommandsTest, a_run_lists_the_findings_with_their_slide_numbers) {
  script_findings();
  run(ca::Run{true});
  EXPECT_TRUE(check().check_done());
  EXPECT_EQ(check().summary(), "4 findings on 2 of 3 slides.");
  // Three of the four scripted findings are fixable; "Picture 4" is not.
  EXPECT_EQ(check().open_fix_count(), 3);
  const std::vector<pane_ui::TemplateFinding> listed = rows();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0], (pane_ui::TemplateFinding{.detail = "Arial, not Calibri.",
                                                 .title = "Font",
                                                 .aside = "Title 1",
                                                 .number = 2,
                                                 .fixable = true,
                                                 .fixed = false}));
  // The badge shows where the slide stands in the deck, never its id.
  EXPECT_EQ(listed[1].number, 3);
  EXPECT_EQ(listed[1].title, "Off the slide");
  EXPECT_FALSE(listed[1].fixable);
  EXPECT_EQ(listed[3].title, "Title position");
  EXPECT_NE(log_text().find("pane check Run { whole_deck: true }"), std::string::npos);

  // One slide: the shown one's findings only.
  host_.go_to_slide(*presentation_, 3);
  // The script still holds findings for both slides and the run keeps those of slide 3, so
  // "Picture 4" moves from index 1 to index 0. Indexes refer to the latest run.
  run(ca::Run{false});
  EXPECT_EQ(check().summary(), "2 findings on this slide.");
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(listed_finding(0)->shape_name, "Picture 4");

  // A single finding reads the same both ways.
  const fs::path one = root_ / "one.json";
  // Leaves out the explanation and "fixable": the finding is still listed, with no fix to count.
  std::ofstream(one) << fmt::format(
      R"({{"findings": [{{"kind": "font", "slide": {}, "shape": {}}}]}})", slides_[1]->slide_id,
      title_->id);
  ::setenv(scripted_findings_variable, one.c_str(), 1);
  run(ca::Run{true});
  EXPECT_EQ(check().summary(), "1 finding.");
  EXPECT_EQ(check().open_fix_count(), 0);
}

TEST_F(CheckCommandsTest, a_run_that_cannot_take_place_leaves_the_page_as_it_was) {
  struct Case {
    const char* name;
    hostsim::FaultRule fault;
    bool whole_deck;
    bool scripted;
    const char* notice;
  };
  const Case cases[] = {
      {"no presentation",
       {.member = "ActivePresentation"},
       true,
       true,
       "Open a presentation to check."},
      {"no slide shown",
       {.member = "View"},
       false,
       true,
       "Go to a slide to check it, or check the whole deck."},
      {"unreadable deck",
       {.member = "NoSuchMember"},
       true,
       false,
       "This presentation couldn't be read for the check."},
  };
  // The cases share one pane, so the checks for an empty page also show that no earlier case left
  // a result behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scripted) {
      script_findings();
    } else {
      // A script that can't be read stands for a deck that can't be read.
      std::ofstream(root_ / "bad.json") << "{\"findings\": 3}";
      ::setenv(scripted_findings_variable, (root_ / "bad.json").c_str(), 1);
    }
    // The first two cases fail through this fault; the third fails through its script, where
    // "findings" is a number and not a list.
    host_.add_fault(c.fault);
    run(ca::Run{c.whole_deck});
    host_.clear_faults();
    EXPECT_EQ(notice(), c.notice);
    EXPECT_FALSE(check().check_done());
    EXPECT_TRUE(rows().empty());
  }
}

TEST_F(CheckCommandsTest, show_goes_to_the_slide_and_selects_the_shape_or_tells_what_is_gone) {
  script_findings();
  run(ca::Run{true});
  // Index 1 is the second scripted finding, "Picture 4" on slide 3.
  run(ca::Show{1});
  EXPECT_EQ(host_.current_slide(), slides_[2]);
  ASSERT_EQ(host_.selected_shapes().size(), 1u);
  EXPECT_EQ(host_.selected_shapes()[0], picture_);
  EXPECT_EQ(notice(), "");

  // Past the end: nothing happens.
  run(ca::Show{9});
  EXPECT_EQ(host_.current_slide(), slides_[2]);

  // The shape deleted since the check.
  auto box = host_.dispatch_for(*box_);
  // Deletes the shape through the automation interface, while the finding at index 2 still holds
  // its id.
  ASSERT_TRUE(dispatch_call(box.get(), "Delete", invoke_method).has_value());
  run(ca::Show{2});
  EXPECT_EQ(notice(), "\"Box\" is gone; check again to refresh the list.");

  // The slide deleted since the check.
  presentation_->slides.erase(presentation_->slides.begin() + 1);
  // Finding 0 holds the id of the slide just erased. The notice changes and the view stays where
  // it was.
  run(ca::Show{0});
  EXPECT_EQ(notice(), "That slide is gone; check again to refresh the list.");
  EXPECT_EQ(host_.current_slide(), slides_[2]);
}

// The check itself over the deck the program saves: a foreign font and colour, a shape off the
// slide and a moved title, found in slide order and put right through Fix and Fix all.
TEST_F(CheckCommandsTest, the_check_finds_and_fixes_fonts_colours_and_titles_of_the_deck) {
  hostsim::Slide& slide = *slides_[1];
  slide.layout_index = 1;  // Title and Content
  hostsim::Shape& arial =
      host_.add_shape(slide, {.left = 100, .top = 300, .name = "Note", .text = "Plain"});
  arial.text_frame.runs.at(0).font.name = "Arial";
  hostsim::Shape& painted = host_.add_shape(slide, {.left = 300, .top = 300, .name = "Paint"});
  painted.fill.fore = hostsim::ColorFormat{hostsim::rgb(0x12, 0x34, 0x56), 0, 0, 1};
  // Spans 900 to 1000 points across, so its right part lies beyond the slide's edge.
  host_.add_shape(slide, {.left = 900, .top = 300, .width = 100, .name = "Wide"});
  hostsim::Shape& title = host_.add_shape(slide, {.left = 40,
                                                  .top = 20,
                                                  .width = 300,
                                                  .height = 60,
                                                  .name = "Title 9",
                                                  .text = "Hello",
                                                  .placeholder_type = 1});
  title_->text_frame.runs.clear();  // the old test shapes carry nothing to find
  // No script is set in this test, so the findings come from the deck itself.
  run(ca::Run{true});
  ASSERT_EQ(check().summary(), "4 findings on 1 of 3 slides.") << notice().toStdString();
  const std::vector<pane_ui::TemplateFinding> listed = rows();
  struct Row {
    const char* title;
    const char* aside;
    const char* detail;
  };
  const Row expected[] = {
      {"Font", "Note",
       "Uses Arial, which isn't a template font; the template's body font is Calibri."},
      {"Color", "Paint", "Fill #123456 isn't a template color; the nearest is "},
      {"Off the slide", "Wide", "Partly off the slide."},
      {"Title position", "Title 9",
       "The title has been moved and resized from its place on the \"Title and Content\" "
       "layout."},
  };
  ASSERT_EQ(listed.size(), std::size(expected));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(listed[i].title, expected[i].title);
    EXPECT_EQ(listed[i].aside, expected[i].aside);
    // Compared by its beginning, because the row for the fill leaves out which theme color is
    // nearest.
    EXPECT_TRUE(listed[i].detail.startsWith(expected[i].detail)) << listed[i].detail.toStdString();
    EXPECT_EQ(listed[i].number, 2);
  }
  EXPECT_EQ(check().open_fix_count(), 3);

  host_.journal().clear();
  run(ca::Fix{0});
  EXPECT_TRUE(rows()[0].fixed);
  // "+mn-lt" refers to the theme's body font for Latin text, so the text follows the theme instead
  // of naming Calibri itself.
  EXPECT_EQ(arial.text_frame.runs.at(0).font.name, "+mn-lt");
  EXPECT_FALSE(host_.journal().calls_of("Name").empty());

  // The same fix again: nothing matches any more.
  replace_check_state(std::vector<CheckFinding>{*listed_finding(0)});
  // The same finding is put back as a new, unfixed row, but its text no longer uses Arial. The fix
  // finds nothing to change, says so, and leaves the row unfixed.
  run(ca::Fix{0});
  EXPECT_EQ(notice(), "Nothing left to fix there; check again to refresh the list.");
  EXPECT_FALSE(listed_finding_fixed(0));

  // A fresh run drops the font finding, so the indexes shift: "Paint" is 0, "Wide" 1 and "Title 9"
  // 2.
  run(ca::Run{true});
  host_.journal().clear();
  run(ca::FixAll{});
  // Two fixes are made under one undo entry, so a single undo takes back both.
  EXPECT_EQ(undo_entries_started(), 1u);
  const std::vector<pane_ui::TemplateFinding> after = rows();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_TRUE(after[0].fixed);
  EXPECT_FALSE(after[1].fixed);  // off the slide: no fix
  EXPECT_TRUE(after[2].fixed);
  EXPECT_NE(painted.fill.fore.object_theme_color, 0);
  EXPECT_FALSE(host_.journal().calls_of("ObjectThemeColor").empty());
  EXPECT_FALSE(host_.journal().calls_of("Left").empty());
  EXPECT_NE(title.left, 40.0f);

  // Checked again, only the shape off the slide is left.
  run(ca::Run{true});
  EXPECT_EQ(check().summary(), "1 finding.");
}

}  // namespace
}  // namespace corvella::windows
