/*
 * Checks how the composer turns typed text and menu choices into pop-up rows, reference chips and
 * pane commands. The first fixture drives a bare model: a test passes the whole new text or
 * activates a row, then reads the model, the shared state and the returned edit. The second
 * fixture sends the same calls through the handlers of a real pane window, while the plain tests
 * cover the text, date and icon helpers. In both fixtures a recording sender stands in for the
 * receiver of commands, so a test can compare what was sent and in what order.
 */
#include "pane_ui/composer.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringListModel>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "agent/account/microsoft/onedrive/drive_items.h"
#include "pane_ui/attachments.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"

namespace pane_ui {
namespace {

using corvella::agent::microsoft::local_now_in;

// U+00A0 takes two bytes in UTF-8, so a run of 4 is 8 bytes long. Chip starts and carets in the
// tests below are byte offsets and have to count it that way.
const std::string nb = "\xC2\xA0";

// An RFC 3339 text of a UTC instant.
std::string date_text(std::chrono::sys_seconds instant) {
  // floor rounds towards the past, also for instants before 1970, so the time of day left over is
  // never negative and its three fields print correctly.
  const auto day = std::chrono::floor<std::chrono::days>(instant);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{instant - day};
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

// Builds the text a chip occupies in the input: n no-break spaces, or 2n bytes.
std::string run(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i)
    text += nb;
  return text;
}

// Keeps the commands in the order they arrive and does nothing else with them. An effect seen
// after an action, such as the busy property being set, therefore comes from the composer and not
// from a reply.
class RecordingSender final : public PaneCommandSender {
 public:
  void send(PaneCommand command) override { sent.push_back(std::move(command)); }
  std::vector<PaneCommand> sent;
};

// Makes a search result as the file popup receives it. The readable flag goes into document, which
// decides whether the row can be chosen.
DriveFile hit(std::string id, std::string name, bool readable = true) {
  DriveFile file;
  file.id = std::move(id);
  file.name = std::move(name);
  file.detail = "OneDrive";
  file.document = readable;
  return file;
}

// Runs the model against a plain QObject as root and a state block without a window. Rows are read
// from the model, while the highlight and the open flags are read from the state, so the tests
// also see whether the model publishes its changes.
class ComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_pane_platform();
    block_.initialise();
    model_ = ComposerModel::create(&root_, block_.composer_state(), sender_);
    // The texts matter to the queries below: "co" finds design only through "Colour", and "des"
    // finds pptx only through "Slides".
    model_->skills = {{"pptx", "Slides", "Decks"},
                      {"docx", "Word", "Documents"},
                      {"design", "Design", "Colour and layout"}};
    block_.composer_state()->set_menu_rows(model_->menu_rows);
    block_.composer_state()->set_chip_rows(model_->chip_rows);
  }
  // Takes the full text after the edit, not the characters added, just as the input reports it.
  // The returned edit has changed set only when the model wants to put a different text back.
  ComposerEdit type(const std::string& text) {
    return composer_text_edited(*model_, QString::fromStdString(text));
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const ComposerMenuItem& row : model_->menu_rows->rows())
      out.push_back(row.label.toStdString());
    return out;
  }
  // Index of the highlighted row, counted with headings and separators, or -1 when no row is
  // highlighted.
  int highlight() const { return block_.composer_state()->menu_highlight(); }
  // The first row whose label is `label`.
  int row_of(const std::string& label) const {
    const std::vector<std::string> all = labels();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i] == label) return static_cast<int>(i);
    return -1;
  }
  // Inserts a skill chip through the slash pop-up after `before`.
  void skill_chip(const std::string& before, const std::string& skill) {
    // This replaces the whole text, so a caller that wants to keep earlier chips has to pass the
    // current text, with their runs, as before. The padding of 3 used below is raised to the
    // minimum run of 4.
    type(before + "/" + skill);
    activate_menu_row(*model_, row_of("/" + skill), 3);
  }

  QObject root_;
  SharedGlobals block_;
  std::shared_ptr<RecordingSender> sender_ = std::make_shared<RecordingSender>();
  std::shared_ptr<ComposerModel> model_;
};

TEST_F(ComposerTest, a_slash_lists_every_skill_and_both_commands) {
  type("/");
  EXPECT_EQ(model_->mode, ComposerMode::slash_popup);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Skills", "/pptx", "/docx", "/design", "Commands",
                                                "/compact", "/new"}));
  EXPECT_TRUE(block_.composer_state()->menu_open());
  // The slash popup opens the menu without setting this flag; the add menu sets both. The
  // highlight then starts at 1 because row 0 is a heading.
  EXPECT_FALSE(block_.composer_state()->menu_rows_shown());
  EXPECT_EQ(highlight(), 1);
}

TEST_F(ComposerTest, slash_tokens_by_place_and_query) {
  struct Case {
    std::string text;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"/co", {"Skills", "/design", "Commands", "/compact"}},
      {"a/b", {}},
      {"/usr/bin", {}},
      {"x /new", {"Commands", "/new"}},
      // Prefix matches before contains matches ("Slides" contains "des").
      {"/DES", {"Skills", "/design", "/pptx"}},
      {"/zzz", {}},
  };
  for (const Case& c : cases) {
    // Emptying the text first closes any popup left by the previous case, so each case starts from
    // nothing.
    type("");
    type(c.text);
    EXPECT_EQ(labels(), c.labels) << c.text;
  }
}

TEST_F(ComposerTest, while_busy_compact_is_listed_but_not_chosen) {
  root_.setProperty("busy", true);
  type("/");
  const int compact = row_of("/compact");
  EXPECT_FALSE(model_->menu_rows->row(compact)->enabled);
  EXPECT_TRUE(model_->menu_rows->row(row_of("/new"))->enabled);
  model_->skills.clear();
  type("");
  type("/c");
  // With no skills left, "c" still lists "/new", whose name has no c, so commands are matched by
  // their describing text too. The highlight lands on row 2 because row 1, "/compact", is disabled
  // while busy.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Commands", "/compact", "/new"}));
  EXPECT_EQ(highlight(), 2);
  EXPECT_FALSE(activate_menu_row(*model_, compact, 0).changed);
}

TEST_F(ComposerTest, the_compact_command_from_the_slash_popup_and_from_the_add_menu) {
  type("hi /co");
  const ComposerEdit edit = activate_menu_row(*model_, row_of("/compact"), 0);
  EXPECT_TRUE(edit.changed);
  // From the slash popup the command is only written into the text, with a trailing space, and
  // nothing is sent yet. The caret goes to the end: 3 bytes for "hi ", 8 for "/compact" and 1 for
  // the space make 12.
  EXPECT_EQ(edit.text.toStdString(), "hi /compact ");
  EXPECT_EQ(edit.caret, 12);
  EXPECT_EQ(model_->mode, ComposerMode::none);
  EXPECT_TRUE(sender_->sent.empty());

  int scrolls = 0;
  model_->scroll_to_end = [&] { ++scrolls; };
  open_menu(*model_);
  EXPECT_TRUE(block_.composer_state()->menu_rows_shown());
  // From the add menu the same command runs at once: it leaves the text alone, scrolls to the end,
  // sends the command, marks the root busy and closes the menu.
  EXPECT_FALSE(activate_menu_row(*model_, row_of("Compress conversation"), 0).changed);
  EXPECT_EQ(scrolls, 1);
  ASSERT_EQ(sender_->sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::CompressChat>(sender_->sent[0]));
  EXPECT_TRUE(root_.property("busy").toBool());
  EXPECT_FALSE(block_.composer_state()->menu_open());
}

TEST_F(ComposerTest, chips_follow_edits_around_them_and_go_whole) {
  skill_chip("ab ", "pptx");
  const std::string chip = run(4);
  ASSERT_EQ(model_->text, "ab " + chip + " ");
  ASSERT_EQ(model_->chips.size(), 1u);
  EXPECT_EQ(model_->chips[0].chip_start, 3u);
  EXPECT_EQ(model_->chip_rows->rows().at(0).label.toStdString(), "pptx");

  // Typing before the chip moves it; after it leaves it.
  type("xab " + chip + " ");
  EXPECT_EQ(model_->chips.at(0).chip_start, 4u);
  type("xab " + chip + " tail");
  EXPECT_EQ(model_->chips.at(0).chip_start, 4u);

  // Backspace into the run removes the whole chip and the rest of its run.
  const ComposerEdit edit = type("xab " + run(3) + " tail");
  EXPECT_TRUE(edit.changed);
  EXPECT_EQ(edit.text.toStdString(), "xab  tail");
  EXPECT_EQ(edit.caret, 4);
  EXPECT_TRUE(model_->chips.empty());
  EXPECT_EQ(model_->chip_rows->rowCount(), 0);
}

TEST_F(ComposerTest, pasting_over_a_whole_chip_drops_only_the_chip) {
  skill_chip("ab ", "docx");
  const ComposerEdit edit = type("pasted");
  // The run is already gone from the pasted text, so there is nothing to put back and the edit
  // reports no change; only the chip record is removed.
  EXPECT_FALSE(edit.changed);
  EXPECT_EQ(model_->text, "pasted");
  EXPECT_TRUE(model_->chips.empty());
}

TEST_F(ComposerTest, a_chip_before_a_space_steps_over_it) {
  type("/ rest");
  // The caret has to stand right after the slash for an empty query, so it is set by hand and the
  // menu is worked out again.
  model_->caret = 1;
  composer_model(*model_);
  const ComposerEdit edit = activate_menu_row(*model_, row_of("/pptx"), 2);
  EXPECT_EQ(edit.text.toStdString(), run(4) + " rest");
  // The space already there is reused and not doubled. The run takes 8 bytes and the caret steps
  // over that space to 9.
  EXPECT_EQ(edit.caret, 9);
  EXPECT_EQ(model_->mode, ComposerMode::none);
}

TEST_F(ComposerTest, a_chip_run_is_between_4_and_256_no_break_spaces_whatever_the_padding) {
  struct Case {
    int padding;
    std::size_t run;
  };
  // The padding is clamped at both ends: -7 gives 4 and 257 gives 256. Each pass types over the
  // previous chip, so row 0 is the chip just made.
  for (const Case& c : {Case{0, 4}, Case{-7, 4}, Case{9, 9}, Case{256, 256}, Case{257, 256},
                        Case{std::numeric_limits<int>::max(), 256}}) {
    SCOPED_TRACE(c.padding);
    type("/pptx");
    const ComposerEdit edit = activate_menu_row(*model_, row_of("/pptx"), c.padding);
    ASSERT_TRUE(edit.changed);
    EXPECT_EQ(edit.text.toStdString(), run(c.run) + " ");
    EXPECT_EQ(model_->chip_rows->rows().at(0).span, static_cast<int>(c.run));
  }
}

TEST_F(ComposerTest, removing_a_chip_takes_its_trailing_space) {
  skill_chip("a ", "pptx");
  skill_chip(model_->text, "docx");
  ASSERT_EQ(model_->chips.size(), 2u);
  const std::size_t second = model_->chips[1].chip_start;
  const ComposerEdit edit = remove_reference(*model_, 0);
  EXPECT_TRUE(edit.changed);
  EXPECT_EQ(edit.caret, 2);
  // The text is "a ", a run, a space, a run and a space, so the second chip starts at 2 + 8 + 1 =
  // 11. Removing the first takes its 8 bytes and its space, which moves the second to 2.
  EXPECT_EQ(model_->chips.at(0).chip_start, second - 9);
  EXPECT_EQ(edit.text.toStdString(), "a " + run(4) + " ");
  // An index past the last chip is ignored and leaves the text unchanged.
  EXPECT_FALSE(remove_reference(*model_, 5).changed);
}

TEST_F(ComposerTest, the_highlight_wraps_over_enabled_rows) {
  model_->skills.resize(1);
  type("/");  // Skills, /pptx, Commands, /compact, /new
  ASSERT_EQ(highlight(), 1);
  move_menu_highlight(*model_, -1);
  // Going up from row 1 skips the heading at 0 and wraps to the last enabled row, 4. With no
  // highlight at all, going up also starts from the last row.
  EXPECT_EQ(highlight(), 4);
  move_menu_highlight(*model_, +1);
  EXPECT_EQ(highlight(), 1);
  model_->highlighted.reset();
  move_menu_highlight(*model_, -1);
  EXPECT_EQ(highlight(), 4);
}

TEST_F(ComposerTest, the_add_menu_web_search_and_skills) {
  open_menu(*model_);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Attach files", "Microsoft 365 file", "Skills",
                                                "Web search", "", "Compress conversation"}));
  EXPECT_TRUE(model_->menu_rows->row(3)->checked);
  // Web search is a switch: choosing it leaves the menu open, so a second choice of the same row
  // turns it back on.
  activate_menu_row(*model_, 3, 0);
  activate_menu_row(*model_, 3, 0);
  EXPECT_EQ(model_->mode, ComposerMode::add_menu);
  ASSERT_EQ(sender_->sent.size(), 2u);
  EXPECT_EQ(std::get<command::SetWebSearch>(sender_->sent[0]).on, false);
  EXPECT_EQ(std::get<command::SetWebSearch>(sender_->sent[1]).on, true);

  move_menu_highlight(*model_, 1);
  activate_menu_row(*model_, 2, 0);
  EXPECT_EQ(model_->mode, ComposerMode::skills_menu);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Skills", "", "pptx", "docx", "design"}));
  EXPECT_EQ(highlight(), 2);
  // Row 0 of the skills menu leads back to the add menu, as menu_back does. Opening the menu while
  // it is already open closes it.
  activate_menu_row(*model_, 0, 0);
  EXPECT_EQ(model_->mode, ComposerMode::add_menu);
  activate_menu_row(*model_, 2, 0);
  menu_back(*model_);
  EXPECT_EQ(model_->mode, ComposerMode::add_menu);
  EXPECT_EQ(highlight(), 0);
  open_menu(*model_);
  EXPECT_EQ(model_->mode, ComposerMode::none);
  EXPECT_TRUE(labels().empty());
}

TEST_F(ComposerTest, a_microsoft_365_file_mention_opens_the_file_popup) {
  type("word");
  open_menu(*model_);
  ComposerEdit edit = activate_menu_row(*model_, 1, 0);
  // The mention needs a space before its "@" to count as one, so a space is added after "word" but
  // not in an empty text, as the second half shows.
  EXPECT_EQ(edit.text.toStdString(), "word @");
  EXPECT_EQ(edit.caret, 6);
  EXPECT_EQ(model_->mode, ComposerMode::file_popup);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Microsoft 365", "Sign in to Microsoft 365"}));
  EXPECT_EQ(model_->menu_rows->row(1)->detail.toStdString(), "to add your files");

  type("");
  open_menu(*model_);
  edit = activate_menu_row(*model_, 1, 0);
  EXPECT_EQ(edit.text.toStdString(), "@");
  model_->m365_sign_in_pending = true;
  model_->m365_notice = "The sign-in timed out.";
  composer_model(*model_);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Microsoft 365", "The sign-in timed out.",
                                                "Open the sign-in page again"}));
  EXPECT_TRUE(model_->menu_rows->row(2)->detail.isEmpty());
  activate_menu_row(*model_, 2, 0);
  EXPECT_TRUE(std::holds_alternative<command::MicrosoftSignIn>(sender_->sent.back()));
}

TEST_F(ComposerTest, the_file_popup_signed_in_searches_after_a_pause) {
  model_->m365_signed_in = true;
  model_->m365_account = "ana@example.com";
  type("@");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Microsoft 365", "Searching…", "",
                                                "Sign out of Microsoft 365"}));
  EXPECT_EQ(highlight(), -1);  // the sign-out row is never the default
  // The search for an empty query goes out from the event loop and not from within the edit, so
  // nothing is recorded until events are processed.
  QCoreApplication::processEvents();
  ASSERT_EQ(sender_->sent.size(), 1u);
  EXPECT_EQ(std::get<command::SearchMicrosoftFiles>(sender_->sent[0]),
            (command::SearchMicrosoftFiles{"", 1}));

  type("@re");
  type("@rep");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Microsoft 365", "Searching…"}));
  QElapsedTimer clock;
  clock.start();
  // The search waits for a pause in typing, so "re" is replaced by "rep" before it is sent. The
  // loop stops as soon as the second command arrives and gives up after 2 seconds.
  while (sender_->sent.size() < 2 && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  ASSERT_EQ(sender_->sent.size(), 2u);
  EXPECT_EQ(std::get<command::SearchMicrosoftFiles>(sender_->sent[1]).query, "rep");

  // The results: an unreadable hit can't be chosen or highlighted.
  model_->m365_searching = false;
  model_->m365_results = {hit("1", "notes.zip", false), hit("2", "Report.docx")};
  composer_model(*model_);
  refresh_composer(*model_);
  EXPECT_EQ(model_->menu_rows->row(1)->detail.toStdString(), "can't be read yet");
  EXPECT_FALSE(model_->menu_rows->row(1)->enabled);
  // Row 0 is the heading and row 1 the disabled hit, so the first row that can be highlighted is
  // 2.
  EXPECT_EQ(highlight(), 2);
}

TEST_F(ComposerTest, file_popup_queries_that_close_it) {
  struct Case {
    std::string text;
    bool open;
  };
  const Case cases[] = {
      {"a@b", false},
      {"@report", true},
      {"@two words", false},
      {"@" + std::string(100, 'x'), true},
      {"@" + std::string(101, 'x'), false},
      {"@a\nb", false},
  };
  for (const Case& c : cases) {
    // Without this step a popup still open at its "@" would accept a query with a space, as the
    // check after the loop shows, and the cases would depend on their order.
    type("");
    type(c.text);
    EXPECT_EQ(model_->mode == ComposerMode::file_popup, c.open) << c.text;
  }
  // Held open at its "@", a query of two words keeps it.
  type("@two");
  type("@two words");
  EXPECT_EQ(model_->mode, ComposerMode::file_popup);
  // Moving the caret closes it but keeps the "@" sticky.
  caret_moved(*model_);
  EXPECT_EQ(model_->mode, ComposerMode::none);
  // The value is the byte offset of the "@", here the very start of the text; an empty optional
  // would mean that no mention is remembered.
  EXPECT_EQ(model_->sticky_mention, 0u);
}

TEST_F(ComposerTest, a_space_after_a_query_that_found_nothing_closes_the_file_popup) {
  model_->m365_signed_in = true;
  type("@zzz");
  model_->m365_searching = false;
  // The mention is held at offset 0 with no results and no search running. A trailing space then
  // ends it and also clears the held offset, so further typing doesn't bring the popup back.
  model_->sticky_mention = 0;
  type("@zzz ");
  EXPECT_EQ(model_->mode, ComposerMode::none);
  EXPECT_FALSE(model_->sticky_mention);
}

TEST_F(ComposerTest, the_same_file_twice_is_fetched_once_and_again_after_a_failure) {
  model_->m365_signed_in = true;
  model_->m365_results = {hit("f1", "Report.docx")};
  model_->m365_query = "";
  auto choose = [&] {
    // The "@" goes after the space that follows the previous chip, so it counts as a new mention.
    // Typing it may start a search, so the flag is cleared before the rows are rebuilt and row 1
    // is the known hit.
    type(model_->text + "@");
    model_->m365_searching = false;
    composer_model(*model_);
    return activate_menu_row(*model_, 1, 6);
  };
  const ComposerEdit first = choose();
  EXPECT_TRUE(first.changed);
  choose();
  ASSERT_EQ(model_->chips.size(), 2u);
  // Counts by command type, so searches recorded in between don't affect the result.
  const auto fetches = [&] {
    return std::count_if(sender_->sent.begin(), sender_->sent.end(), [](const PaneCommand& c) {
      return std::holds_alternative<command::FetchMicrosoftFile>(c);
    });
  };
  EXPECT_EQ(fetches(), 1);
  // The second chip shares the fetch already under way: it shows the download too, though no
  // second command was sent.
  EXPECT_EQ(model_->chip_rows->rows().at(1).hint.toStdString(), "Downloading Report.docx…");
  EXPECT_EQ(model_->chip_rows->rows().at(1).state, 1);

  // Ready, then failed: a new chip of a failed file fetches again.
  std::get<FileChip>(model_->chips[0].what).fetch_state = FetchReady{"/tmp/r.docx"};
  refresh_composer(*model_);
  EXPECT_EQ(model_->chip_rows->rows().at(0).hint.toStdString(), "Report.docx · OneDrive");
  EXPECT_EQ(model_->chip_rows->rows().at(0).state, 0);
  std::get<FileChip>(model_->chips[0].what).fetch_state = FetchFailed{"Not found"};
  // Both chips of the file are marked as failed, so no chip is left whose fetch a new one could
  // share, and the next choice sends a second command.
  std::get<FileChip>(model_->chips[1].what).fetch_state = FetchFailed{"Not found"};
  choose();
  EXPECT_EQ(fetches(), 2);
}

TEST_F(ComposerTest, commands_are_dropped_once_the_window_is_gone) {
  auto gone = std::make_unique<QObject>();
  // The model doesn't own the root and notices when it is destroyed. The state is null here too,
  // so building the menu and choosing a row have to work without one.
  auto model = ComposerModel::create(gone.get(), nullptr, sender_);
  gone.reset();
  model->mode = ComposerMode::add_menu;
  build_composer_menu(*model);
  activate_menu_row(*model, 0, 0);
  EXPECT_TRUE(sender_->sent.empty());
}

TEST(ComposerTexts, short_file_names) {
  const std::pair<std::string, std::string> cases[] = {
      {"Quarterly business review final.pptx", "Quarterly business rev….pptx"},
      {"exactly twenty-eight chars.x", "exactly twenty-eight chars.x"},
      {"twenty-nine characters, no ext", "twenty-nine characters, no…"},
      {"a long name with a long extension.extension", "a long name with a long ex…"},
      {"ÄÖÜ äöü ÄÖÜ äöü ÄÖÜ äöü ÄÖÜ äöü.md", "ÄÖÜ äöü ÄÖÜ äöü ÄÖÜ äöü ….md"},
  };
  for (const auto& [name, shown] : cases)
    EXPECT_EQ(short_file_name(name), shown) << name;
}

TEST(ComposerTexts, matches_query_scores) {
  struct Case {
    std::string query, name, text;
    std::optional<int> score;
  };
  const Case cases[] = {
      {"", "pptx", "", 0},          {"pp", "PPTX", "", 0},
      {"tx", "pptx", "", 1},        {"deck", "pptx", "Slides Decks", 1},
      {"zz", "pptx", "Slides", {}}, {"ä", "Ärger", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches_query(c.query, c.name, c.text), c.score) << c.query << " " << c.name;
}

TEST(ComposerTexts, drive_file_ages_and_readable_kinds) {
  const auto now_instant =
      std::chrono::sys_days(std::chrono::year(2026) / 6 / 15) + std::chrono::hours(12);
  const auto now =
      local_now_in(std::chrono::time_point_cast<std::chrono::milliseconds>(now_instant), "UTC");
  auto at = [&](std::chrono::seconds ago) {
    const auto t = std::chrono::floor<std::chrono::seconds>(now_instant - ago);
    return date_text(t);
  };
  struct Case {
    std::string modified;
    std::string location;
    std::string subtitle;
  };
  const Case cases[] = {
      {at(std::chrono::seconds(59)), "OneDrive", "OneDrive · just now"},
      {at(std::chrono::seconds(60)), "", "1m ago"},
      {at(std::chrono::seconds(300)), "OneDrive", "OneDrive · 5m ago"},
      {at(std::chrono::seconds(3599)), "", "59m ago"},
      {at(std::chrono::seconds(3600)), "", "1h ago"},
      {at(std::chrono::seconds(86399)), "", "23h ago"},
      {at(std::chrono::seconds(86400)), "", "1d ago"},
      {at(std::chrono::seconds(-30)), "", "just now"},
      {"2026-03-05T10:00:00Z", "", "5 Mar"},
      {"2024-03-05T10:00:00.250+01:00", "", "5 Mar 2024"},
      {"1960-01-01T00:00:00Z", "", "1 Jan 1970"},
      {"last Tuesday", "OneDrive", "OneDrive"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const DriveFile file =
        make_drive_file("d", "i", "Report.docx", 10, c.modified, "u", c.location, now);
    EXPECT_EQ(file.detail, c.subtitle) << c.modified;
  }
  for (const auto& [name, readable] : std::vector<std::pair<std::string, bool>>{
           {"Notes.MD", true}, {"archive.zip", false}, {".env", false}, {"README", false}}) {
    EXPECT_EQ(make_drive_file("d", "i", name, 1, "", "u", "", now).document, readable) << name;
  }
}

TEST(ComposerTexts, icons_by_extension_and_id) {
  EXPECT_EQ(attachment_icon("a.XLSX"), "fluent/table");
  EXPECT_EQ(attachment_icon("README"), "fluent/document");
  EXPECT_EQ(attachment_icon("deck.potx"), "fluent/slide_text");
  EXPECT_EQ(skill_icon("pdf"), "fluent/document_pdf");
  EXPECT_EQ(skill_icon("design"), "fluent/sparkle");
  EXPECT_EQ(composer_icon("fluent/cloud").size(), QSize(20, 20));
  // An unknown icon name gives a null image, whereas an unknown extension or skill falls back to a
  // general icon.
  EXPECT_TRUE(composer_icon("fluent/cloudy").isNull());
}

// The handlers bind_composer installs on a real pane window.
class BoundComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_pane_platform();
    window_ = UiWindow::create(QStringLiteral("TaskPaneWindow"));
    ASSERT_TRUE(window_);
    // Installs the handlers on the window and returns the models they use. The test holds these
    // models, so it can release one and see how the handlers respond.
    models_ = bind_composer(*window_, sender_);
    root_ = qobject_cast<TaskPaneRoot*>(window_->root());
    ASSERT_NE(root_, nullptr);
  }
  std::shared_ptr<RecordingSender> sender_ = std::make_shared<RecordingSender>();
  std::unique_ptr<UiWindow> window_;
  ComposerModels models_;
  TaskPaneRoot* root_ = nullptr;
};

TEST_F(BoundComposerTest, the_composer_state_answers_through_the_model) {
  ComposerState& state = *window_->globals().composer_state();
  EXPECT_EQ(state.chip_rows(), models_.composer->chip_rows);
  EXPECT_EQ(state.menu_rows(), models_.composer->menu_rows);
  state.composer_text_edited(QStringLiteral("/co"));
  EXPECT_TRUE(state.menu_open());
  const ComposerEdit edit = state.activate_menu_row(state.menu_highlight(), 0);
  EXPECT_EQ(edit.text, QStringLiteral("/compact "));
  EXPECT_FALSE(state.menu_open());
  // The handlers don't keep the composer model alive. Once it is released they answer with an
  // unchanged edit.
  models_.composer.reset();
  EXPECT_FALSE(state.composer_text_edited(QStringLiteral("x")).changed);
  // An edit's caret is a byte offset of the UTF-8 text; the input places it by characters.
  const QString text = QStringLiteral("é😀/x");
  // Positions are UTF-16 units, as in QString: "é" is 2 bytes and 1 unit, the emoji 4 bytes and 2
  // units. Byte 6 is thus position 3, and an offset past the end gives the length, 5.
  EXPECT_EQ(state.text_position(text, 2), 1);
  EXPECT_EQ(state.text_position(text, 6), 3);
  EXPECT_EQ(state.text_position(text, 7), 4);
  EXPECT_EQ(state.text_position(text, 99), 5);
}

TEST_F(BoundComposerTest, chat_list_and_link_commands) {
  ChatList& list = *window_->globals().chat_list();
  list.set_search_text(QStringLiteral("  deck  "));
  list.set_deck_scope(1);
  // Setting the search text and scope may send commands of their own; clearing the list leaves
  // only those of the calls below.
  sender_->sent.clear();
  list.rename_chat(QStringLiteral("c1"), QStringLiteral("   "));
  list.open_chat(QStringLiteral("c2"));
  list.show_history();
  root_->open_link(QStringLiteral("ftp://example.com/x"));
  root_->open_link(QStringLiteral("HTTPS://example.com/"));
  root_->open_link(QStringLiteral("javascript:alert(1)"));
  root_->stop_answer();
  root_->open_file(QStringLiteral("/x/a.zip"));
  root_->open_file(QStringLiteral("/x/b.pdf"));
  // The whole list is compared, so a dropped call must leave no entry. Blank names and search
  // texts are trimmed, the ftp and javascript links and the zip file send nothing, and the https
  // scheme is accepted in capitals with the address passed on as written.
  const std::vector<PaneCommand> expected = {
      command::RenameChat{"c1", ""},
      command::OpenChat{"c2"},
      command::ListChats{"deck", true},
      command::OpenLink{"HTTPS://example.com/"},
      command::StopAnswer{},
      command::OpenFile{"/x/b.pdf"},
  };
  EXPECT_EQ(sender_->sent, expected);
}

}  // namespace
}  // namespace pane_ui
