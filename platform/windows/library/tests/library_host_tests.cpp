// The library window's commands on the simulated presentation program: two inserts queued
// together (the second dropped), Colors & Styles saved to and deleted from the template's styles
// file, and a key-figures component built by the worker with the real runner in the real sandbox
// and put in after the current slide.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <desktop/desktop.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <hostsim/pptx.h>

#include "agent/library/catalogue.h"
#include "agent/library/sizes.h"
#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "bridge/application.h"
#include "bridge/known_folders.h"
#include "fixture.h"
#include "library/library_component.h"
#include "library/library_host.h"
#include "library/library_panel.h"
#include "library/library_window.h"
#include "library/looks.h"
#include "pane_ui/library_root.hpp"
#include "system/process_temp.h"
#include "template/check_deck.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

// Built from the source folder, so the tests don't depend on the directory they are started in.
const fs::path sample_deck = fs::path(CORVELLA_SOURCE_DIR) / "hostsim/app/decks/sample.pptx";

// The sample deck's template as its reader gives it: one master with three layouts.
std::shared_ptr<const templates::TemplateIndex> sample_template() {
  templates::TemplateIndex index;
  index.slide_size = {960, 540};
  templates::Master master;
  master.name = "Office Theme";
  master.theme.name = "Office";
  master.theme.heading_font = "Calibri Light";
  master.theme.body_font = "Calibri";
  // The order matters: the Colors & Styles case expects ten colours out of these twelve, with
  // accent1 at index 4.
  master.theme.colors = {{"dk1", "#000000"},     {"lt1", "#FFFFFF"},     {"dk2", "#44546A"},
                         {"lt2", "#E7E6E6"},     {"accent1", "#4472C4"}, {"accent2", "#ED7D31"},
                         {"accent3", "#A5A5A5"}, {"accent4", "#FFC000"}, {"accent5", "#5B9BD5"},
                         {"accent6", "#70AD47"}, {"hlink", "#0563C1"},   {"folHlink", "#954F72"}};
  auto layout = [](std::string name, std::string part, std::vector<std::string> types) {
    templates::Layout l;
    l.name = std::move(name);
    l.part = std::move(part);
    // Taken by non-const reference so that each string can be moved out; just the kind is set, and
    // the other placeholder fields keep their defaults.
    for (std::string& type : types)
      l.placeholders.push_back({.kind = std::move(type)});
    return l;
  };
  master.layouts = {
      layout("Title Slide", "ppt/slideLayouts/slideLayout1.xml", {"ctrTitle", "subTitle"}),
      layout("Title and Content", "ppt/slideLayouts/slideLayout2.xml", {"title", "body"}),
      layout("Blank", "ppt/slideLayouts/slideLayout3.xml", {})};
  index.masters.push_back(std::move(master));
  return std::make_shared<const templates::TemplateIndex>(std::move(index));
}

// Ignores the path it is given, so a case using it gets the same template whatever deck is open.
TemplateReader sample_reader() {
  return [](const fs::path&) -> std::optional<std::shared_ptr<const templates::TemplateIndex>> {
    return sample_template();
  };
}

// A file that can't be opened gives an empty string, so a missing log shows up as a failed search
// and not as an exception.
std::string read_text(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Points the add-in at the simulated presentation program for the length of one case, and offers a
// starter that records work without running it. Cases can then look at the state between the start
// of a build and its result, or play the worker's part by sending the result themselves.
class LibraryHostTest : public testing::SlideToolsTest {
 protected:
  LibraryHostTest() { set_ui_application(app.get()); }
  // Cleared here because the base class, which holds the application, is destroyed after this
  // destructor.
  ~LibraryHostTest() override { set_ui_application(nullptr); }

  // A starter that keeps the workers instead of running them.
  WorkerStarter keeping_starter() {
    // The returned starter holds a pointer to the fixture, so a host using it must not outlive the
    // case; here the hosts are locals of the test bodies.
    return
        [this](std::string name, std::function<void()> work) -> std::expected<void, std::string> {
          started.push_back(name);
          // Kept but not called: the build stays unfinished, and no thread or Python run is
          // involved.
          kept.push_back(std::move(work));
          // An empty braced value is the success result, so the host goes on as if a thread had
          // started.
          return {};
        };
  }

  BridgeDeckHost deck;
  std::vector<std::string> started;
  std::vector<std::function<void()>> kept;
};

// Both inserts are in the queue before it is worked off once, so the second is met while the first
// is already under way.
TEST_F(LibraryHostTest, two_inserts_queued_together_start_one_build) {
  LibraryHost host(deck, sample_reader(), keeping_starter());
  host.panel.push(LibraryInsert{"kpis", "print(1)"});
  host.panel.push(LibraryInsert{"swot", "print(2)"});
  // No window is needed, as the kept work does not run and so posts nothing.
  process_library_commands(host, nullptr);

  EXPECT_EQ(started, std::vector<std::string>{"corvella-library"});
  ASSERT_TRUE(host.pending);
  EXPECT_EQ(host.pending->label, "kpis");
  EXPECT_EQ(host.pending->deck, presentation->full_name);
  EXPECT_EQ(host.pending->after_index, 1);
  // An unsaved deck is read from a copy.
  EXPECT_NE(host.pending->snapshot.find(" ms (a copy saved), template "), std::string::npos)
      << host.pending->snapshot;
  // The busy flag is down again once the command has been prepared, yet library_busy still holds,
  // so it has to rest on more than that flag.
  EXPECT_FALSE(host.busy);
  EXPECT_TRUE(host.panel.working);
  EXPECT_TRUE(library_busy(host));
  // The second insert was taken out and dropped; left in the queue, it would start by itself after
  // the first build.
  EXPECT_TRUE(host.queue->empty());

  // While it builds, a further insert is dropped without a word.
  host.panel.push(LibraryInsert{"venn", "print(3)"});
  process_library_commands(host, nullptr);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(host.panel.message, "");
}

// Covers re-entry: a second round of command processing starts inside the first, at a moment when
// no job is pending yet.
TEST_F(LibraryHostTest, an_insert_queued_while_one_is_prepared_is_dropped) {
  // The reader must exist before the host that takes it, so it reaches the host through this
  // pointer, set after construction.
  LibraryHost* running = nullptr;
  int reads = 0;
  // Reading the template stands for an object-model call that dispatches the window's messages.
  TemplateReader reentering =
      [&](const fs::path&) -> std::optional<std::shared_ptr<const templates::TemplateIndex>> {
    // Just the first read re-enters. If the host let the nested insert through, the count would
    // become 2 and the case would fail, instead of recursing without end.
    if (++reads == 1) {
      running->panel.push(LibraryInsert{"swot", "print(2)"});
      process_library_commands(*running, nullptr);
    }
    return sample_template();
  };
  LibraryHost host(deck, reentering, keeping_starter());
  // Has to be set before the commands are processed, since the reader dereferences it on its first
  // call.
  running = &host;
  host.panel.push(LibraryInsert{"kpis", "print(1)"});
  process_library_commands(host, nullptr);
  // One read means the nested insert was turned away before it got as far as the template.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(started.size(), 1u);
  ASSERT_TRUE(host.pending);
  EXPECT_EQ(host.pending->label, "kpis");
}

// An index without layouts makes the worker fail at choosing a layout, before any Python run, so
// this case needs no interpreter.
TEST_F(LibraryHostTest, the_library_worker_drops_its_deck_copy_even_when_it_fails) {
  const fs::path copy = fs::path(std::getenv("LOCALAPPDATA")) / "build-copy.pptx";
  fs::create_directories(copy.parent_path());
  // The content needn't be a real deck, because the worker fails before opening it; the file just
  // has to exist to be seen going.
  std::ofstream(copy) << "deck";
  auto [sender, receiver] = make_one_shot<InsertOutcome>();
  // Called directly, the worker runs on the test's own thread, so its outcome is already in the
  // channel when the call returns.
  library_worker(LibraryBuild{std::move(sender),
                              DeckCopy(copy.string(), true),
                              std::make_shared<const templates::TemplateIndex>(),
                              "print(1)",
                              {},
                              nullptr});
  std::optional<InsertOutcome> outcome = receiver.try_receive();
  ASSERT_TRUE(outcome);
  // The outer optional says that something arrived, the inner result whether the build succeeded;
  // here an answer has to arrive and be a failure.
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error(), "the template has no layouts");
  EXPECT_FALSE(fs::exists(copy));
}

// Each row breaks a different stage: finding the deck, reading its template, starting the thread.
// All must leave the host idle, so that the next insert can be taken.
TEST_F(LibraryHostTest, an_insert_that_cannot_start_says_why_and_leaves_nothing_pending) {
  const TemplateReader unreadable =
      [](const fs::path&) -> std::optional<std::shared_ptr<const templates::TemplateIndex>> {
    return std::nullopt;
  };
  // Refuses each start with a fixed reason, which the expected message carries after its own
  // prefix.
  const WorkerStarter no_threads = [](std::string,
                                      std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("out of threads"));
  };
  const struct {
    const char* name;
    TemplateReader reader;
    WorkerStarter starter;
    bool deck_open;
    const char* message;
  } cases[] = {
      {"no deck", sample_reader(), nullptr, false, "Open a presentation first."},
      {"template unreadable", unreadable, nullptr, true,
       "This presentation's template couldn't be read."},
      {"no worker thread", sample_reader(), no_threads, true, "the Python runner: out of threads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each row, because the first one leaves the add-in without an application.
    set_ui_application(c.deck_open ? app.get() : nullptr);
    // A null starter in a row stands for the fixture's keeping starter.
    LibraryHost host(deck, c.reader, c.starter ? c.starter : keeping_starter());
    host.panel.push(LibraryInsert{"kpis", "print(1)"});
    process_library_commands(host, nullptr);
    EXPECT_FALSE(host.pending);
    EXPECT_FALSE(host.busy);
    EXPECT_FALSE(host.panel.working);
    EXPECT_EQ(host.panel.message, c.message);
    // The copy saved for the command went with it.
    if (auto temp = corvella_system::process_temp_folder(); temp && fs::exists(*temp)) {
      EXPECT_TRUE(fs::is_empty(*temp));
    }
  }
  // The first two rows use the keeping starter, so an empty list proves that they failed before
  // any work was handed over.
  EXPECT_TRUE(started.empty());
}

// Follows one styles file through its life, each step building on the state the last one left:
// saving, reopening, a link in its place, damaged content, unsetting and a missing base folder.
TEST_F(LibraryHostTest, colors_and_styles_are_saved_per_template_and_deleted_when_unset) {
  LibraryHost host(deck, sample_reader(), keeping_starter());
  templates::Styles settings;
  settings.radius = 6;
  settings.shadow = templates::ShadowLevel::sm;
  settings.roles = {{templates::LookRole::primary, "Accent 2"},
                    {templates::LookRole::text, "Dark 1"}};
  // Before Colors & Styles was opened there is no template to save for.
  host.panel.push(LibrarySaveStyles{settings});
  process_library_commands(host, nullptr);
  const fs::path folder = *templates_folder();
  // Not even the folder is made for a save that has no template to belong to.
  EXPECT_FALSE(fs::exists(folder));

  host.panel.push(LibraryOpenStyles{});
  process_library_commands(host, nullptr);
  // Opening the tab starts the styles worker and also sets the fingerprint that names the styles
  // file, which is why the save further down works.
  EXPECT_EQ(started, std::vector<std::string>{"corvella-styles"});
  ASSERT_EQ(host.fingerprint, template_fingerprint(*sample_template()));
  ASSERT_TRUE(host.panel.styles);
  EXPECT_EQ(host.panel.styles->theme_colors.size(), 10u);  // of twelve
  // Index 4 is accent1, "#4472C4" in the sample template, so this checks both the order and the
  // parsing of the colours.
  EXPECT_EQ(host.panel.styles->theme_colors[4], (core::Rgb{0x44, 0x72, 0xC4}));

  host.panel.push(LibrarySaveStyles{settings});
  process_library_commands(host, nullptr);
  const fs::path file = folder / styles_file_name(*host.fingerprint);
  // The exact text is compared: the radius as 6.0, two spaces of indent, roles by their words, no
  // member for the look that was not set and no newline at the end.
  EXPECT_EQ(read_text(file),
            "{\n  \"radius\": 6.0,\n  \"shadow\": \"sm\",\n  \"roles\": {\n    \"primary\": "
            "\"Accent 2\",\n    \"text\": \"Dark 1\"\n  }\n}");
  struct stat facts {};
  ASSERT_EQ(::stat(file.c_str(), &facts), 0);
  // The mask leaves the permission bits; 0600 is read and write for the owner and nothing for
  // group or others.
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  // For a name ending in ".json" this gives ".json.tmp"; a save must not leave such a file beside
  // the real one.
  EXPECT_FALSE(fs::exists(fs::path(file).replace_extension(".json.tmp")));
  // Reads the file back through the parser, so the writer and the reader are held to the same
  // format.
  EXPECT_EQ(parse_look_roles(folder, *host.fingerprint), settings);

  // Reopened, the saved settings fill the panel.
  host.panel.push(LibraryOpenStyles{});
  process_library_commands(host, nullptr);
  EXPECT_EQ(host.panel.styles->settings, settings);

  templates::Styles nan_radius;
  // JSON has no number for NaN, so the writer has to put null to keep the file parseable.
  nan_radius.radius = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(styles_file_text(nan_radius), "{\n  \"radius\": null\n}");

  // A styles file that is a link to a device is refused with a notice, on opening the tab and on
  // an insert alike.
  fs::remove(file);
  // Reading this device yields zero bytes without end, so a host that read the link's target to
  // its end would hang here.
  fs::create_symlink("/dev/zero", file);
  host.panel.push(LibraryOpenStyles{});
  process_library_commands(host, nullptr);
  EXPECT_EQ(host.panel.styles_message, styles_file_irregular_text);
  // The settings saved earlier must not linger in the panel when their file is refused.
  EXPECT_EQ(host.panel.styles->settings, templates::Styles{});
  host.panel.push(LibraryInsert{"kpis", "kpis()"});
  process_library_commands(host, nullptr);
  EXPECT_EQ(host.panel.message, styles_file_irregular_text);
  // Clears any job the insert left behind, along with its message, so the steps below start from
  // an idle host.
  host.pending.reset();
  host.panel.message.clear();
  fs::remove(file);

  // A file whose content is damaged drops the saved choices with its notice too.
  std::ofstream(file) << R"({"radius": NaN, "shadow": 3})";
  // Emptied first, so the notice checked below can only come from this opening.
  host.panel.styles_message.clear();
  host.panel.push(LibraryOpenStyles{});
  process_library_commands(host, nullptr);
  EXPECT_EQ(host.panel.styles_message, styles_file_invalid_text);
  EXPECT_EQ(host.panel.styles->settings, templates::Styles{});
  host.pending.reset();
  fs::remove(file);

  // Nothing set deletes the file; deleting it again is no failure.
  for (int round = 0; round < 2; ++round) {
    // A save without settings is the request to unset everything. The second round meets no file
    // and must be just as quiet.
    host.panel.push(LibrarySaveStyles{});
    process_library_commands(host, nullptr);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(host.panel.message, "");
  }

  ::unsetenv("LOCALAPPDATA");
  // With the variable gone there is nowhere to save, and the message names what is missing. This
  // comes last, since the variable stays unset for the rest of the case.
  host.panel.push(LibrarySaveStyles{settings});
  process_library_commands(host, nullptr);
  EXPECT_EQ(host.panel.message, "Colors & Styles couldn't be saved: no LOCALAPPDATA");
}

// Plays the workers' part by hand: the case holds the sender, sends or drops it, and calls the
// function the window would call on the posted message.
TEST_F(LibraryHostTest, the_workers_results_are_taken_on_their_messages) {
  LibraryHost host(deck, sample_reader(), keeping_starter());
  const fs::path log_file = fs::path(std::getenv("LOCALAPPDATA")) / "Corvella/addin.log";

  // The styles worker: a failure is logged, a look goes to Colors & Styles, a worker gone without
  // a result leaves nothing to wait for.
  {
    auto [sender, receiver] = make_one_shot<StylesOutcome>();
    host.styles_result.emplace(std::move(receiver));
    // The sender is alive but has sent nothing, so the receiver has to stay in place; dropping it
    // here would lose the result sent next.
    take_template_look(host);  // nothing yet
    EXPECT_TRUE(host.styles_result);
    sender.send(std::unexpected(std::string("exit code 1")));
    take_template_look(host);
    EXPECT_FALSE(host.styles_result);
    // A failed look goes to the log; the panel just does without it.
    EXPECT_NE(read_text(log_file).find("library: the template's own look not read: exit code 1"),
              std::string::npos);
  }
  {
    auto [sender, receiver] = make_one_shot<StylesOutcome>();
    host.styles_result.emplace(std::move(receiver));
    // A success carrying a radius and a shadow but no look kind and no roles, as a template that
    // yields just part of its look would give.
    sender.send(TemplateLook{6, templates::ShadowLevel::sm, std::nullopt, {}});
    take_template_look(host);
    ASSERT_TRUE(host.panel.automatic);
    EXPECT_EQ(host.panel.automatic->radius, 6);
  }
  {
    auto [sender, receiver] = make_one_shot<StylesOutcome>();
    host.styles_result.emplace(std::move(receiver));
    { auto gone = std::move(sender); }
    // The sender went without sending. That differs from "nothing yet": no result can come any
    // more, so the receiver is dropped.
    take_template_look(host);
    EXPECT_FALSE(host.styles_result);
  }

  // The library worker's failure: logged with the label, shown, nothing put in.
  auto [sender, receiver] = make_one_shot<InsertOutcome>();
  // Put together by hand in the fields' order: receiver, deck name, label, snapshot text, start
  // time and the slide to insert after.
  host.pending.emplace(InsertJob{std::move(receiver), presentation->full_name, "swot", "0 ms",
                                 std::chrono::steady_clock::now(), 1});
  // Normally raised when the command is taken; set by hand so that the check below can see it
  // lowered.
  host.panel.working = true;
  sender.send(std::unexpected(std::string("swot: takes four lists")));
  finish_library_insert(host, nullptr);
  EXPECT_FALSE(host.pending);
  EXPECT_FALSE(host.panel.working);
  EXPECT_EQ(host.panel.message, "swot: takes four lists");
  EXPECT_NE(read_text(log_file).find("library: swot not inserted after "), std::string::npos);
  // The fixture's presentation has one slide, so a count of 1 means that nothing was put in.
  EXPECT_EQ(presentation->slides.size(), 1u);

  // The worker gone without an answer: its runner stopped, and the window says so.
  {
    auto [gone_sender, gone_receiver] = make_one_shot<InsertOutcome>();
    host.pending.emplace(InsertJob{std::move(gone_receiver), presentation->full_name, "venn",
                                   "0 ms", std::chrono::steady_clock::now(), 1});
    host.panel.working = true;
    { auto gone = std::move(gone_sender); }
    // An insert has someone waiting for it, so unlike a lost look, a lost worker must give a
    // message and free the window.
    finish_library_insert(host, nullptr);
  }
  EXPECT_FALSE(host.pending);
  EXPECT_FALSE(host.panel.working);
  EXPECT_EQ(host.panel.message, runner_stopped_text);
  EXPECT_NE(read_text(log_file).find("library: venn not inserted after "), std::string::npos);
  EXPECT_EQ(presentation->slides.size(), 1u);
}

TEST_F(LibraryHostTest, a_slide_built_for_a_presentation_closed_meanwhile_lands_nowhere) {
  // The build ran on a presentation that is no longer open; the active one must not get it.
  LibraryHost host(deck, sample_reader(), keeping_starter());
  const fs::path log_file = fs::path(std::getenv("LOCALAPPDATA")) / "Corvella/addin.log";
  auto [sender, receiver] = make_one_shot<InsertOutcome>();
  // The name matches no open presentation, while the fixture's own one stays active as the wrong
  // place for the slide to land.
  host.pending.emplace(InsertJob{std::move(receiver), "C:\\Decks\\closed meanwhile.pptx", "kpis",
                                 "0 ms", std::chrono::steady_clock::now(), 1});
  host.panel.working = true;
  BuiltSlide built;
  // Names a folder that does not exist, so the case depends on no files of a real run.
  built.run.job_folder = fs::path(std::getenv("LOCALAPPDATA")) / "no such job";
  sender.send(std::move(built));
  finish_library_insert(host, nullptr);
  EXPECT_FALSE(host.panel.working);
  EXPECT_EQ(host.panel.message, library_deck_closed_text);
  EXPECT_NE(read_text(log_file).find("library: kpis not inserted after "), std::string::npos);
  EXPECT_NE(read_text(log_file).find(std::string(library_deck_closed_text)), std::string::npos);
  // The active presentation still has its single slide.
  EXPECT_EQ(presentation->slides.size(), 1u);
}

// The library worker's WM_APP+1 for the test's host.
LibraryHost* posted_host = nullptr;
// Globals, because a window procedure is a plain function that can capture nothing from the test
// body.
bool insert_finished = false;
LRESULT CALLBACK insert_test_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The null check covers the time outside a case's run, when no host is set; the message then
  // gets the default handling.
  if (message == library_insert_done && posted_host != nullptr) {
    finish_library_insert(*posted_host, window);
    // Raised after the insert is finished, so the waiting loop does not end before the host's
    // state is complete.
    insert_finished = true;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Goes the whole way: command, worker thread, Python in the sandbox, posted message and insert.
// Just the presentation program is simulated.
TEST_F(LibraryHostTest,
       a_kpis_component_is_built_in_the_sandbox_and_put_in_after_the_current_slide) {
  sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  auto opened = hostsim::pptx::open_file(host, sample_deck);
  ASSERT_TRUE(opened) << opened.error().message;
  hostsim::Presentation& sample = **opened;
  const std::size_t before = sample.slides.size();
  // With two slides or more, "after slide 1" and "at the end" are different places, so a slide
  // that was merely appended would be noticed.
  ASSERT_GE(before, 2u);
  host.go_to_slide(sample, 1);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = insert_test_proc;
  wc.lpszClassName = u"LibraryInsertTest";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, u"LibraryInsertTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  // No starter is passed, so the host uses its default and the worker really runs beside the test.
  LibraryHost library(deck, sample_reader());
  // Set before the command is processed, since the worker may post its message at any time after
  // that.
  posted_host = &library;
  insert_finished = false;
  library.panel.push(LibraryInsert{
      "kpis",
      "from components import kpis\n"
      "kpis([('4.2m', 'Revenue', '+12%'), ('38%', 'Margin', '-2 pt'), ('1.9k', 'Clients', "
      "'+8%')])\n"});
  process_library_commands(library, window);
  ASSERT_TRUE(library.pending) << library.panel.message;
  // The limit turns a run that hangs into a failed check after 100 seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  while (!insert_finished && std::chrono::steady_clock::now() < give_up) {
    // The worker's message is delivered on this thread by the pump; without it the insert would
    // not finish, however long the wait.
    desktop::sim().pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(insert_finished);
  EXPECT_EQ(library.panel.message, "");
  EXPECT_FALSE(library.pending);
  EXPECT_FALSE(library.panel.working);

  ASSERT_EQ(sample.slides.size(), before + 1);
  // Slides are counted from 0 here, so index 1 is the place straight after slide 1.
  const hostsim::Slide& placed = *sample.slides[1];
  EXPECT_EQ(host.current_slide(), &placed);
  // The component's figures are on the new slide.
  std::string texts;
  for (const auto& shape : placed.shapes) {
    // A std::function, because a lambda can't call itself by name; the recursion reaches the text
    // of shapes nested in groups.
    std::function<void(const hostsim::Shape&)> collect = [&](const hostsim::Shape& s) {
      // The bar keeps neighbouring texts apart, so a match can't be made up from the end of one
      // and the start of the next.
      texts += s.text_frame.text + "|";
      for (const auto& item : s.group_items)
        collect(*item);
    };
    collect(*shape);
  }
  EXPECT_NE(texts.find("4.2m"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Clients"), std::string::npos) << texts;
  const std::string log = read_text(fs::path(std::getenv("LOCALAPPDATA")) / "Corvella/addin.log");
  EXPECT_NE(log.find("library: inserted kpis after slide 1 in "), std::string::npos) << log;
  // The deck opened from its file and unchanged is read from that file, which stays.
  EXPECT_NE(log.find(" ms (the deck's own file), template "), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(sample_deck));
  // The deck's copy went with the run, and so did the run's job folder.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(log.find("not inserted"), std::string::npos);
  // Cleared before the host goes out of scope, so a late message can't reach a destroyed object.
  posted_host = nullptr;
  DestroyWindow(window);
}

// The target must be settled when the command is taken, not when the slide is ready: the active
// presentation changes between the two.
TEST_F(LibraryHostTest, a_catalogue_look_lands_in_the_deck_it_was_built_for_after_a_switch) {
  sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  auto opened = hostsim::pptx::open_file(host, sample_deck);
  ASSERT_TRUE(opened) << opened.error().message;
  hostsim::Presentation& sample = **opened;
  const std::size_t before = sample.slides.size();
  host.go_to_slide(sample, 1);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = insert_test_proc;
  wc.lpszClassName = u"LibrarySwitchTest";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, u"LibrarySwitchTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  // KPIs as tiles at their default four figures, as a click on the first look hands it over.
  const auto& components = agent::library_components();
  // Index 6 is the component picked in the catalogue; the check on the next line fails first if
  // the catalogue's order changes.
  const auto kpis = library_panel::select_component(components, {}, 6);
  ASSERT_EQ(components[*kpis.component].name, "kpis");
  // Takes look 0, the first one, and gives the same command that the panel would queue.
  auto insert = library_panel::insert_look(components, kpis, 0, false);
  ASSERT_TRUE(insert);
  LibraryHost library(deck, sample_reader());
  posted_host = &library;
  insert_finished = false;
  library.panel.push(std::move(*insert));
  process_library_commands(library, window);
  ASSERT_TRUE(library.pending) << library.panel.message;
  // The user goes to another presentation while the slide is built.
  hostsim::Presentation& other = host.new_presentation("Other.pptx");
  // Done after the commands were processed, so the job already holds the sample deck's name, and
  // before the pump, so the result arrives with the other deck active.
  host.activate(other);
  const std::size_t other_before = other.slides.size();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  while (!insert_finished && std::chrono::steady_clock::now() < give_up) {
    desktop::sim().pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(insert_finished);
  EXPECT_EQ(library.panel.message, "");
  EXPECT_EQ(sample.slides.size(), before + 1);
  // Checked along with the count above: the slide has to be in the first deck and must not be in
  // the active one.
  EXPECT_EQ(other.slides.size(), other_before);
  std::string texts;
  std::function<void(const hostsim::Shape&)> collect = [&](const hostsim::Shape& s) {
    texts += s.text_frame.text + "|";
    for (const auto& item : s.group_items)
      collect(*item);
  };
  for (const auto& shape : sample.slides[1]->shapes)
    collect(*shape);
  // This sample text comes from the catalogue look's own default figures, so finding it shows that
  // the generated code was what ran.
  EXPECT_NE(texts.find("+XX% vs QX"), std::string::npos) << texts;
  posted_host = nullptr;
  DestroyWindow(window);
}

// A build that noted text overflowing its box puts the slide in and keeps the window open with
// the note as its message, not only in the log.
TEST_F(LibraryHostTest, a_builds_overflow_note_reaches_the_windows_message) {
  sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  auto opened = hostsim::pptx::open_file(host, sample_deck);
  ASSERT_TRUE(opened) << opened.error().message;
  hostsim::Presentation& sample = **opened;
  const std::size_t before = sample.slides.size();
  const fs::path copy = fs::path(std::getenv("LOCALAPPDATA")) / "overflow-copy.pptx";
  fs::create_directories(copy.parent_path());
  // The worker deletes the deck it is given, so it gets a copy and the sample file stays.
  fs::copy_file(sample_deck, copy, fs::copy_options::overwrite_existing);
  auto [sender, receiver] = make_one_shot<InsertOutcome>();
  // The code puts 40 times "many words ", 440 characters, into a box of 100 by 20 with wrapping on
  // and no automatic sizing, so the text has to overflow.
  library_worker(LibraryBuild{std::move(sender),
                              DeckCopy(copy.string(), true),
                              sample_template(),
                              "import design\n"
                              "tall = slide.shapes.add_textbox(72, 200, 100, 20)\n"
                              "tall.name = 'Tall'\n"
                              "tall.text_frame.word_wrap = True\n"
                              "tall.text_frame.auto_size = None\n"
                              "tall.text_frame.text = 'many words ' * 40\n",
                              {},
                              nullptr});
  LibraryHost library(deck, sample_reader(), keeping_starter());
  // The job names the sample deck and slide 1, as a real command would have recorded them; the
  // outcome is already waiting in the receiver.
  library.pending.emplace(InsertJob{std::move(receiver), sample.full_name, "kpis", "0 ms",
                                    std::chrono::steady_clock::now(), 1});
  library.panel.working = true;
  finish_library_insert(library, nullptr);
  EXPECT_EQ(sample.slides.size(), before + 1);
  // Only the start is compared, because the measured amount that follows depends on how the text
  // is laid out.
  EXPECT_TRUE(
      library.panel.message.starts_with("The slide was put in. Tall holds more text than "
                                        "fits: about "))
      << library.panel.message;
  EXPECT_FALSE(library.panel.working);
  // No notes give an empty text, that is, no message at all; otherwise the notes follow the
  // opening sentence, separated by spaces.
  EXPECT_EQ(inserted_with_notes_text({}), "");
  EXPECT_EQ(inserted_with_notes_text({"A.", "B."}), "The slide was put in. A. B.");
}

// A build whose words are unreadable on every layout it was tried on (a run under 9 pt) puts
// nothing in and says why; the same build at a readable size goes in.
TEST_F(LibraryHostTest, a_build_unreadable_on_every_layout_is_refused_with_why) {
  sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  auto opened = hostsim::pptx::open_file(host, sample_deck);
  ASSERT_TRUE(opened) << opened.error().message;
  hostsim::Presentation& sample = **opened;
  const fs::path copy = fs::path(std::getenv("LOCALAPPDATA")) / "unreadable-copy.pptx";
  fs::create_directories(copy.parent_path());
  // The second 7 comes after a successful build, so it shows that an insert that went in does not
  // soften the next refusal.
  for (const int size : {7, 12, 7}) {
    SCOPED_TRACE(size);
    // Counted anew in each round, since the round at 12 adds a slide.
    const std::size_t before = sample.slides.size();
    // Copied in every round, because the worker before has deleted its copy.
    fs::copy_file(sample_deck, copy, fs::copy_options::overwrite_existing);
    auto [sender, receiver] = make_one_shot<InsertOutcome>();
    // The doubled braces in the code are fmt's escape for single ones; only the braces after
    // 'size' take the number.
    library_worker(LibraryBuild{std::move(sender),
                                DeckCopy(copy.string(), true),
                                sample_template(),
                                fmt::format("from design import add_text\n"
                                            "add_text((100, 200, 300, 40), [{{'text': 'Tiny', "
                                            "'size': {}}}], name='Tiny')\n",
                                            size),
                                {},
                                nullptr});
    LibraryHost library(deck, sample_reader(), keeping_starter());
    library.pending.emplace(InsertJob{std::move(receiver), sample.full_name, "kpis", "0 ms",
                                      std::chrono::steady_clock::now(), 1});
    library.panel.working = true;
    finish_library_insert(library, nullptr);
    EXPECT_FALSE(library.panel.working);
    if (size < 9) {
      EXPECT_EQ(sample.slides.size(), before);
      // The reason names the shape, the text and its size, so the user can tell which words were
      // too small.
      EXPECT_EQ(library.panel.message,
                fmt::format("{} (Tiny sets \"Tiny\" at 7 pt).", unreadable_pick_text));
    } else {
      EXPECT_EQ(sample.slides.size(), before + 1);
    }
  }
}

TEST_F(LibraryHostTest, the_styles_worker_reads_the_templates_own_look_and_drops_its_copy) {
  sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  const fs::path copy = fs::path(std::getenv("LOCALAPPDATA")) / "styles-copy.pptx";
  fs::create_directories(copy.parent_path());
  fs::copy_file(sample_deck, copy);
  auto [sender, receiver] = make_one_shot<StylesOutcome>();
  // Like the library worker, it is called on the test's own thread, with 1 as the index of the
  // slide to read.
  styles_worker(StylesRead{std::move(sender), DeckCopy(copy.string(), true), 1, nullptr});
  std::optional<StylesOutcome> look = receiver.try_receive();
  ASSERT_TRUE(look);
  ASSERT_TRUE(*look) << look->error();
  ASSERT_EQ((*look)->roles.size(), 4u);
  // Roles are returned in the order of the role words and not as the script printed them, so the
  // primary one comes first.
  EXPECT_EQ((*look)->roles[0].role, templates::LookRole::primary);
  EXPECT_FALSE((*look)->roles[0].name.empty());
  // This worker has no explicit drop: the copy belongs to the request passed by value and goes
  // with it when the call ends.
  EXPECT_FALSE(fs::exists(copy));
}

// Uses the real window with its QML root, so it covers the way from a click through the queue to
// the message shown.
TEST_F(LibraryHostTest, the_window_runs_its_commands_after_input_and_holds_the_runner_while_open) {
  show_library_window();
  HWND window = library_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  // The waiting runner is marked open as long as the window is, and the end of the case checks
  // that closing undoes it.
  EXPECT_TRUE(sandbox::waiting_runner_state().open);
  LibraryHost* library = library_host_of(window);
  ASSERT_NE(library, nullptr);

  // A look of a picked component carries out its insert after the next input message; here the
  // deck's template can't be read, and the window shows why.
  library->read_template = [](const fs::path&) -> std::optional<templates::SharedTemplateIndex> {
    return std::nullopt;
  };
  auto& root = *qobject_cast<pane_ui::LibraryRoot*>(library_component_of(window)->root());
  root.pick_component(1);
  root.insert_look(0);
  // Still queued: the click only adds the command, and the window works the queue off after an
  // input message.
  EXPECT_EQ(library->queue->size(), 1u);
  // SendMessageW returns after the window procedure has handled the message, so the queue can be
  // checked at once without pumping.
  SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
  EXPECT_TRUE(library->queue->empty());
  EXPECT_EQ(library->panel.message, "This presentation's template couldn't be read.");
  // The text is checked in the panel's state and again in the QML root, to show that the change
  // reached what the user sees.
  EXPECT_EQ(root.message().toStdString(), "This presentation's template couldn't be read.");
  // A failed insert must leave the window idle, or it would turn down every insert after it.
  EXPECT_FALSE(library_busy(*library));
  // A command waits for the next input message.
  library->panel.push(LibraryOpenStyles{});
  EXPECT_EQ(library->queue->size(), 1u);
  SendMessageW(window, WM_MOUSEMOVE, 0, 0);
  EXPECT_TRUE(library->queue->empty());
  // A failure to open the styles has its own message, apart from the one for inserts.
  EXPECT_EQ(library->panel.styles_message, "This presentation's template couldn't be read.");

  // While it works, the client area shows the busy cursor.
  library->panel.working = true;
  // The low word says that the pointer is over the client area, the high word which mouse message
  // led here. TRUE tells the system that the cursor has been set.
  EXPECT_EQ(SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  // Comparing handles works because LoadCursorW returns the same shared handle each time for a
  // system cursor.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_APPSTARTING));
  library->panel.working = false;

  // Escape asks the window to close; it closes once its queue is worked off.
  SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  // The key message only asks for the close; pumping lets the window carry it out before the
  // checks below.
  desktop::sim().pump();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(library_window(), nullptr);
  EXPECT_FALSE(sandbox::waiting_runner_state().open);
  // Gives a runner start that is still under way up to 30 seconds to end before the case goes on.
  sandbox::wait_for_runner_start(std::chrono::seconds(30));
  const std::string log = read_text(fs::path(std::getenv("LOCALAPPDATA")) / "Corvella/addin.log");
  EXPECT_NE(log.find("library: opened"), std::string::npos);
  EXPECT_NE(log.find("library panel: message: This presentation's template couldn't be read."),
            std::string::npos);
}

// The comparisons are strict, so boxes that merely share an edge don't meet: one from 10 with
// height 20 ends at 30, and another that begins at 30 is clear of it.
bool boxes_meet(const templates::Frame& a, const templates::Frame& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

// The smallest box around both. For example, {10, 10, 20, 20} and {40, 0, 10, 15} give left 10,
// top 0, right 50 and bottom 30, so {10, 0, 40, 30}.
templates::Frame union_of(const templates::Frame& a, const templates::Frame& b) {
  const float left = std::min(a.left, b.left), top = std::min(a.top, b.top);
  const float right = std::max(a.left + a.width, b.left + b.width);
  const float bottom = std::max(a.top + a.height, b.top + b.height);
  return {left, top, right - left, bottom - top};
}

// Every component's default look built on the sample deck, which has no title-only layout: the
// graphic starts in the content area under the title and no placeholder is left over it. The
// built slides and the looks' previews are left in LIBRARY_BUILT_OUT_DIR, where the comparison
// with LibreOffice's rendering (tests/compare_with_previews.py) reads them.
TEST_F(LibraryHostTest, every_default_look_lands_in_the_sample_decks_content_area) {
  sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  // Reads the real package instead of using sample_template, because this case needs the
  // placeholders' boxes, which the made-up index does not set.
  std::optional<templates::SharedTemplateIndex> index = deck_package_reader()(sample_deck);
  ASSERT_TRUE(index && *index);
  std::expected<ComponentLayout, std::string> chosen = choose_component_layout(**index);
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->layout->name, "Title and Content");
  // The master's title and body, which the layout's placeholders take after.
  std::optional<templates::Frame> title, content;
  // Read from the file, the content placeholder has the kind "obj", not the "body" of the made-up
  // template.
  for (const templates::Placeholder& placeholder : chosen->layout->placeholders) {
    if (placeholder.kind == "title") title = placeholder.frame;
    if (placeholder.kind == "obj") content = placeholder.frame;
  }
  // Both boxes are needed as measures below, so a layout lacking either ends the case here.
  ASSERT_TRUE(title && content);
  EXPECT_NEAR(content->top, 145.8, 0.05);
  const float title_bottom = title->top + title->height;
  // A run of its own (the comparison with the previews) names its folder, so that it never
  // shares one with this case run beside it.
  const char* named = std::getenv("CORVELLA_BUILT_LOOKS_DIR");
  // A variable set to an empty string counts as not set. The folder chosen here is deleted with
  // all its content on the next line, so it must be one kept for this output.
  const fs::path out = named != nullptr && *named != '\0' ? fs::path(named) : LIBRARY_BUILT_OUT_DIR;
  fs::remove_all(out);
  fs::create_directories(out);
  const auto& components = agent::library_components();
  // A change in the catalogue's size has to be acknowledged here.
  ASSERT_EQ(components.size(), 20u);
  for (std::size_t at = 0; at < components.size(); ++at) {
    const agent::LibraryComponent& component = components[at];
    SCOPED_TRACE(component.name);
    const auto selection = library_panel::select_component(components, {}, static_cast<int>(at));
    std::optional<LibraryInsert> insert =
        library_panel::insert_look(components, selection, 0, false);
    ASSERT_TRUE(insert);
    // The component's name is part of the file name, so a copy left by one round is not mistaken
    // for another's.
    const fs::path copy = fs::path(std::getenv("LOCALAPPDATA")) / (component.name + "-copy.pptx");
    fs::copy_file(sample_deck, copy, fs::copy_options::overwrite_existing);
    auto [sender, receiver] = make_one_shot<InsertOutcome>();
    library_worker(LibraryBuild{std::move(sender),
                                DeckCopy(copy.string(), true),
                                *index,
                                std::move(insert->code),
                                {},
                                nullptr});
    std::optional<InsertOutcome> outcome = receiver.try_receive();
    ASSERT_TRUE(outcome && *outcome) << (outcome ? outcome->error() : "no outcome");
    // The job folder lives as long as the outcome that owns it, so the built file can be read
    // until the end of this round.
    const fs::path built = (*outcome)->run.job_folder / "slide.pptx";
    fs::copy_file(built, out / (component.name + ".pptx"));
    // The preview is that of the size nearest to the selected count, so the picture and the built
    // slide show the same variant.
    const auto& preview =
        agent::nearest_library_size(component.looks.front(), selection.count).preview;
    // Binary mode keeps the PNG's bytes as they are, without newline translation.
    std::ofstream(out / (component.name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(preview.data()),
               static_cast<std::streamsize>(preview.size()));

    // A new cache in each round, so no template read for an earlier component is used again.
    templates::TemplateIndexCache cache;
    auto deck = templates::read_deck_for_check(built, cache);
    ASSERT_TRUE(deck) << deck.error().message;
    ASSERT_EQ(deck->slides.size(), 1u);
    std::optional<templates::Frame> graphic;
    // Grows one box over every shape that is not a placeholder; shapes without a box of their own
    // are left out.
    for (const templates::CheckShape& shape : deck->slides[0].shapes)
      if (!shape.placeholder && shape.box)
        graphic = graphic ? union_of(*graphic, *shape.box) : *shape.box;
    ASSERT_TRUE(graphic);
    // Under the title, where the content area begins (a mark may stand out of the graphic's
    // box by a few points), not pushed down it.
    EXPECT_GE(graphic->top, title_bottom);
    // Allows the graphic to begin at most a fifth of the way down the content area: with a top of
    // 145.8 and a height of 300, for instance, the limit would be 205.8.
    EXPECT_LE(graphic->top, content->top + 0.2f * content->height) << graphic->top;

    // Only the empty title is left, its box the layout's, above the graphic.
    for (const templates::CheckShape& shape : deck->slides[0].shapes) {
      if (!shape.placeholder) continue;
      // Any other kind left on the slide, such as an empty content placeholder, would lie over the
      // graphic.
      EXPECT_EQ(shape.placeholder->type, "title") << shape.name;
      // A placeholder without a box of its own inherits its position, so the layout's title box
      // stands in for it.
      const templates::Frame box = shape.box.value_or(*title);
      EXPECT_FALSE(boxes_meet(box, *graphic)) << shape.name << " at " << box.top << "+"
                                              << box.height << ", graphic at " << graphic->top;
    }
  }
}

}  // namespace
}  // namespace corvella::windows
