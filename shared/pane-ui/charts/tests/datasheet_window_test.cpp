// The data sheet on the simulated desktop: its window procedure over a recording chart host
// (the write-back's delay on the desktop's clock, "Open in Excel", the chart check, a pending
// edit written as the window goes, a fault inside a message) and pictures of its window.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../platform/tests/snapshot_compare.h"
#include "desktop/desktop.h"
#include "desktop/input.h"
#include "pane_ui/data_sheet_wnd_proc.hpp"
#include "pane_ui/datasheet.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/ui_window.h"
#include "seeded_runs.h"
#include "windows_typing.h"

namespace datasheet_window_tests {
namespace {

using pane_ui::SheetGrid;

// What the window asked of its chart, in order.
struct HostRecord {
  std::vector<std::string> calls;
  std::vector<SheetGrid> written;
  std::optional<SheetGrid> pending;
  bool open_fails = false;
  bool gone = false;
  bool apply_throws = false;
};

class RecordingHost final : public pane_ui::DataSheetHost {
 public:
  explicit RecordingHost(HostRecord& record) : record_(record) {}
  void keep_pending(SheetGrid grid) override { record_.pending = std::move(grid); }
  void apply(HWND) override {
    if (record_.apply_throws) throw std::runtime_error("the chart broke");
    if (!record_.pending) return;
    record_.calls.push_back("write");
    record_.written.push_back(*std::exchange(record_.pending, std::nullopt));
  }
  bool close_if_gone(HWND hwnd) override {
    record_.calls.push_back("check");
    if (!record_.gone) return false;
    record_.pending.reset();
    DestroyWindow(hwnd);
    return true;
  }
  std::expected<void, std::string> open_chart_data() override {
    record_.calls.push_back("open");
    if (record_.open_fails) return std::unexpected(std::string("no spreadsheet program"));
    return {};
  }
  void check_arrived() override {}
  void resize(HWND hwnd, float width, float height) override {
    SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void destroyed(HWND) override { record_.calls.push_back("destroyed"); }

 private:
  HostRecord& record_;
};

const SheetGrid clustered = {{"", "Europe", "Americas", "Asia"},
                             {"2022", "24", "18", "9"},
                             {"2023", "27", "21", "12"},
                             {"2024", "29", "22", "16"},
                             {"2025", "32", "26", "19"}};

class DataSheetWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk);
    desk.clock().set(1000);
    pane_ui::set_pane_log([this](std::string_view line) { log.emplace_back(line); });
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    sheet.reset();
    pane_ui::update_toolkit();
    pane_ui::set_pane_log({});
    desktop::install(nullptr);
  }

  void open(const SheetGrid& grid) {
    auto made = pane_ui::DataSheetWindow::create();
    ASSERT_TRUE(made) << made.error();
    sheet = *made;
    sheet->set_rows(grid);
    auto model = std::make_shared<pane_ui::DataSheetModel>();
    model->grid = grid;
    model->view = sheet;
    auto state = std::make_unique<pane_ui::DataSheetWindowState>();
    model->events = state->events;
    pane_ui::bind_data_sheet_callbacks(*sheet, model);
    state->host = std::make_unique<RecordingHost>(record);
    state->surface.window = sheet->shared_window();
    state->component = model;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = pane_ui::data_sheet_wnd_proc;
    window_class.lpszClassName = u"DataSheetTest";
    RegisterClassExW(&window_class);
    hwnd = CreateWindowExW(0x80, u"DataSheetTest", u"Chart data", WS_POPUP, 100, 100,
                           static_cast<int>(sheet->grid_width()),
                           static_cast<int>(sheet->grid_height() + sheet->bar_height()), nullptr,
                           nullptr, nullptr, state.release());
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(hwnd);
    PostMessageW(hwnd, pane_ui::WM_DATA_SHEET_OPENED, 0, 0);
    desk.advance(20);
  }

  // Types the text into the current cell and presses Return.
  void type_cell(const char* text) {
    desk.type_text(std::string_view(text));
    desk.key(VK_RETURN, true);
    desk.key(VK_RETURN, false);
    desk.pump();
  }
  void let_pass(int ms) {
    for (int passed = 0; passed < ms; passed += 10)
      desk.advance(10);
  }
  QImage picture() {
    RECT area{};
    GetWindowRect(hwnd, &area);
    const desktop::Image image = desk.compose(area);
    return QImage(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                  QImage::Format_ARGB32_Premultiplied)
        .copy();
  }

  desktop::SimDesktop desk;
  HostRecord record;
  std::vector<std::string> log;
  std::shared_ptr<pane_ui::DataSheetWindow> sheet;
  HWND hwnd = nullptr;
};

TEST_F(DataSheetWindowTest, two_quick_edits_are_written_once_150_ms_after_the_second) {
  open(clustered);
  type_cell("5");
  let_pass(100);
  type_cell("6");
  let_pass(140);
  EXPECT_TRUE(record.written.empty());
  let_pass(20);
  ASSERT_EQ(record.written.size(), 1U);
  EXPECT_EQ(record.written[0][1][1], "5");
  EXPECT_EQ(record.written[0][2][1], "6");
  EXPECT_EQ(record.calls, (std::vector<std::string>{"check", "write"}));
}

TEST_F(DataSheetWindowTest, a_pending_edit_is_written_as_the_window_goes) {
  open(clustered);
  type_cell("7");
  DestroyWindow(hwnd);
  ASSERT_EQ(record.written.size(), 1U);
  EXPECT_EQ(record.written[0][1][1], "7");
  EXPECT_EQ(record.calls.back(), "destroyed");
}

TEST_F(DataSheetWindowTest, open_in_excel_writes_first_then_closes_or_stays_with_its_status) {
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails);
    record = HostRecord{};
    record.open_fails = fails;
    open(clustered);
    type_cell("8");
    QMetaObject::invokeMethod(sheet->root(), "open_in_excel_requested");
    SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);  // the next message's after-steps drain the queue
    desk.pump();
    ASSERT_GE(record.calls.size(), 2U);
    EXPECT_EQ(record.calls[0], "write");
    EXPECT_EQ(record.calls[1], "open");
    EXPECT_EQ(IsWindow(hwnd) != FALSE, fails);
    if (fails) {
      EXPECT_EQ(sheet->status_text(), "Excel didn't open");
      EXPECT_EQ(log.back(), "datasheet: Excel didn't open: no spreadsheet program");
      DestroyWindow(hwnd);
    }
  }
}

TEST_F(DataSheetWindowTest, a_gone_chart_closes_the_sheet_at_the_check_without_writing) {
  open(clustered);
  type_cell("9");
  record.gone = true;
  PostMessageW(hwnd, pane_ui::WM_DATA_SHEET_CHECK, 0, 0);
  desk.pump();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(record.written.empty());
}

// The bar's buttons by keyboard: Tab past the last cell reaches "+  Category", Tab goes on to
// "+  Series", "Open in Excel" and round to the grid; Shift+Tab before the first cell reaches
// "Open in Excel", Ctrl+Tab leaves the grid from any cell. The button with the keys shows its
// ring; Return or Space clicks it, and the grid takes the keys back as after a click.
TEST_F(DataSheetWindowTest, the_bars_buttons_are_tab_stops_that_return_and_space_click) {
  record.open_fails = true;  // the sheet stays open after "Open in Excel"
  open(clustered);
  struct Step {
    const char* what;
    std::vector<UINT> held;  // modifiers held down over the key
    UINT key;
    const char* keys_on;  // the item with the keys after it
    std::size_t rows;     // the sheet's rows and columns after it
    std::size_t columns;
    const char* last_call;
  };
  const std::vector<Step> steps = {
      {"to the last cell", {VK_CONTROL}, VK_END, "sheet_grid", 5, 4, ""},
      {"Tab past it", {}, VK_TAB, "add_category_button", 5, 4, ""},
      {"Return adds a category, its row takes the keys", {}, VK_RETURN, "sheet_grid", 6, 4, ""},
      {"Ctrl+Tab from any cell", {VK_CONTROL}, VK_TAB, "add_category_button", 6, 4, ""},
      {"Tab", {}, VK_TAB, "add_series_button", 6, 4, ""},
      {"Space adds a series", {}, VK_SPACE, "sheet_grid", 6, 5, ""},
      {"to the first cell", {VK_CONTROL}, VK_HOME, "sheet_grid", 6, 5, ""},
      {"Shift+Tab before it", {VK_SHIFT}, VK_TAB, "open_in_excel_button", 6, 5, ""},
      {"Return opens", {}, VK_RETURN, "sheet_grid", 6, 5, "open"},
      {"Ctrl+Shift+Tab", {VK_CONTROL, VK_SHIFT}, VK_TAB, "open_in_excel_button", 6, 5, "open"},
      {"Shift+Tab", {VK_SHIFT}, VK_TAB, "add_series_button", 6, 5, "open"},
      {"Shift+Tab", {VK_SHIFT}, VK_TAB, "add_category_button", 6, 5, "open"},
      {"Shift+Tab to the grid", {VK_SHIFT}, VK_TAB, "sheet_grid", 6, 5, "open"},
      {"Shift+Tab again", {VK_SHIFT}, VK_TAB, "open_in_excel_button", 6, 5, "open"},
      {"Tab round to the grid", {}, VK_TAB, "sheet_grid", 6, 5, "open"},
  };

  QObject* root = sheet->root();
  auto item = [root](const char* name) {
    return root->findChild<QQuickItem*>(QString::fromUtf8(name));
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (UINT held : step.held)
      desk.key(held, true);
    desk.key(step.key, true);
    desk.key(step.key, false);
    for (UINT held : step.held)
      desk.key(held, false);
    SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);  // the next message's after-steps drain the queue
    desk.pump();
    ASSERT_TRUE(IsWindow(hwnd));
    QQuickItem* keys_on = item(step.keys_on);
    ASSERT_NE(keys_on, nullptr);
    EXPECT_TRUE(keys_on->hasActiveFocus());
    for (const char* name : {"add_category_button", "add_series_button", "open_in_excel_button"}) {
      QQuickItem* ring = item(name)->findChild<QQuickItem*>(QStringLiteral("focus_ring"));
      ASSERT_NE(ring, nullptr) << name;
      EXPECT_EQ(ring->isVisible(), keys_on == item(name)) << name;
    }
    const QVariantList rows = root->property("rows").toList();
    ASSERT_EQ(rows.size(), step.rows);
    EXPECT_EQ(rows[0].toList().size(), step.columns);
    EXPECT_EQ(record.calls.empty() ? "" : record.calls.back(), step.last_call);
  }
}

// Tab goes along each row of cells and on to the next row's first, past the grid's last cell to
// the bar; Shift+Tab goes back the same way. The current cell's frame is drawn 2 px teal while the
// grid has the keys, a grey hairline while a bar button has them.
TEST_F(DataSheetWindowTest,
       tab_goes_along_every_row_to_the_bar_and_the_frame_shows_the_grids_keys) {
  open(clustered);  // 5 rows of 4 cells, the keys on row 1's cell 1
  QObject* root = sheet->root();
  auto* grid = root->findChild<QQuickItem*>(QStringLiteral("sheet_grid"));
  auto* frame = root->findChild<QQuickItem*>(QStringLiteral("editor_frame"));
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(frame, nullptr);
  const auto press = [this](bool back) {
    if (back) desk.key(VK_SHIFT, true);
    desk.key(VK_TAB, true);
    desk.key(VK_TAB, false);
    if (back) desk.key(VK_SHIFT, false);
    SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    desk.pump();
  };
  const auto cell = [root] {
    return std::pair{root->property("active_row").toInt(), root->property("active_col").toInt()};
  };
  const auto border = [frame](const char* what) {
    return frame->property("border").value<QObject*>()->property(what);
  };
  // The cells Tab (Shift+Tab) goes through until the keys leave the grid.
  const auto cells_until_leaving = [&](bool back) {
    std::vector<std::pair<int, int>> seen;
    for (int tab = 0; tab < 40 && grid->hasActiveFocus(); ++tab) {
      seen.push_back(cell());
      press(back);
    }
    return seen;
  };
  ASSERT_TRUE(grid->hasActiveFocus());
  EXPECT_EQ(border("width").toInt(), 2);
  const std::vector<std::pair<int, int>> forward = cells_until_leaving(false);
  // From row 1's cell 1 through every cell after it, in reading order.
  std::vector<std::pair<int, int>> reading;
  for (int r = 1; r < 5; ++r)
    for (int c = r == 1 ? 1 : 0; c < 4; ++c)
      reading.push_back({r, c});
  EXPECT_EQ(forward, reading);
  QQuickItem* first_button = root->findChild<QQuickItem*>(QStringLiteral("add_category_button"));
  EXPECT_TRUE(first_button->hasActiveFocus()) << "past the last cell, the bar's first button";
  EXPECT_EQ(border("width").toInt(), 1) << "the frame while the bar has the keys";
  EXPECT_EQ(border("color").value<QColor>(), QColor(0x8A, 0x8A, 0x8A));
  press(true);  // back into the grid at its last cell
  ASSERT_TRUE(grid->hasActiveFocus());
  EXPECT_EQ(border("width").toInt(), 2);
  const std::vector<std::pair<int, int>> backward = cells_until_leaving(true);
  std::vector<std::pair<int, int>> all;
  for (int r = 4; r >= 0; --r)
    for (int c = 3; c >= 0; --c)
      all.push_back({r, c});
  EXPECT_EQ(backward, all) << "Shift+Tab through every cell back to the first";
  EXPECT_TRUE(
      root->findChild<QQuickItem*>(QStringLiteral("open_in_excel_button"))->hasActiveFocus())
      << "before the first cell, the bar's last button";
}

// Ctrl+Z in the cell editor gives back the cell's text as the edit began, the character that
// opened the editor included; the focus leaving then writes what the editor shows: nothing when
// that is the cell's own text.
TEST_F(DataSheetWindowTest, an_undo_in_the_cell_editor_commits_what_the_editor_shows) {
  struct Case {
    const char* name;
    bool f2;              // the editor opened on the cell's text, not by typing
    const char* typed;    // before Ctrl+Z
    const char* after;    // typed after it
    const char* shown;    // the editor as the focus leaves
    const char* written;  // B2 as written; "" when nothing is
  };
  const std::vector<Case> cases = {
      {"typed over the cell", false, "55", "", "24", ""},
      {"typed on after the undo", false, "55", "6", "246", "246"},
      {"typed after F2", true, "7", "", "24", ""},
      {"F2, undone, typed on", true, "7", "8", "248", "248"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record = HostRecord{};
    open(clustered);
    if (c.f2) {
      desk.key(VK_F2, true);
      desk.key(VK_F2, false);
    }
    desk.type_text(std::string_view(c.typed));
    desk.key(VK_CONTROL, true);
    desk.key('Z', true);
    desk.key('Z', false);
    desk.key(VK_CONTROL, false);
    desk.type_text(std::string_view(c.after));
    desk.pump();
    ASSERT_TRUE(sheet->editing());
    EXPECT_EQ(sheet->editor_text(), c.shown);
    SetFocus(nullptr);  // a click away: the sheet loses the focus
    desk.pump();
    let_pass(200);
    EXPECT_FALSE(sheet->editing());
    if (*c.written == '\0') {
      EXPECT_TRUE(record.written.empty());
      EXPECT_FALSE(record.pending);
    } else {
      ASSERT_EQ(record.written.size(), 1U);
      EXPECT_EQ(record.written[0][1][1], c.written);
    }
    DestroyWindow(hwnd);
  }
}

// A cell typed into as Windows delivers the keys (AltGr as Ctrl and Alt held, dead keys, pairs
// of WM_CHARs from the emoji panel, Backspace between them) holds what a plain editor holds after
// the same strokes, when Return commits it and its chart is written. A Ctrl shortcut stays one:
// Ctrl+A between the strokes selects the editor's text, which the next character replaces.
TEST_F(DataSheetWindowTest, a_cell_typed_as_windows_delivers_the_keys_holds_what_was_typed) {
  const std::pair<std::uint64_t, int> seeds[] = {
      {test_support::run_seed("DataSheetKeys"), test_support::generated_cases(150)}};
  open(clustered);
  const auto send = [&](const test_support::Stroke& stroke) {
    test_support::deliver(hwnd, stroke);
    desk.pump();
  };
  for (const auto& [seed, runs] : seeds) {
    std::mt19937_64 random{seed};
    for (int run = 0; run < runs && !::testing::Test::HasFailure(); ++run) {
      // A2, the first category's name: left of B2, up to the top, one down.
      send(test_support::key_stroke(VK_LEFT, {}));
      for (int i = 0; i < 5; ++i)
        send(test_support::key_stroke(VK_UP, {}));
      send(test_support::key_stroke(VK_DOWN, {}));
      test_support::PlainEditor editor;
      std::string trace;
      const int strokes = 1 + int(random() % 10);
      for (int i = 0; i < strokes; ++i) {
        const std::size_t what = random() % 10;
        if (what == 0 && !editor.text.empty()) {
          send(test_support::key_stroke(VK_BACK, {}, u"\b"));
          editor.backspace();
          trace += "  Backspace\n";
        } else if (what == 1 && !editor.text.empty()) {
          send(test_support::ctrl_letter('A'));
          editor.select_all();
          trace += "  Ctrl+A\n";
        } else {
          test_support::Stroke typed = test_support::typed_stroke(random);
          // The first character opens the editor over the cell: a space would not. The cell's
          // editor, the toolkit's own text input, loses what stands before a typed U+FDD0 (a
          // noncharacter that its document reads as a frame's start): left out here.
          if (editor.text.empty() && typed.typed == U" ") continue;
          if (typed.typed == U"\uFDD0") continue;
          send(typed);
          editor.write(typed.typed, true);
          trace += "  " + typed.said + "\n";
        }
      }
      // A cell keeps its text without the white space at its ends (Unicode's).
      const auto white = [](char32_t c) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
               c == 0x205F || c == 0x3000;
      };
      std::u32string kept = editor.text;
      while (!kept.empty() && white(kept.back()))
        kept.pop_back();
      while (!kept.empty() && white(kept.front()))
        kept.erase(0, 1);
      if (kept.empty()) {
        // Escape ends the edit (on the grid it would close the sheet).
        if (sheet->editing()) send(test_support::key_stroke(VK_ESCAPE, {}, u"\x1b"));
        continue;
      }
      send(test_support::key_stroke(VK_RETURN, {}, u"\r"));
      let_pass(160);
      ASSERT_FALSE(record.written.empty()) << "seed " << seed << " run " << run << ":\n" << trace;
      EXPECT_EQ(record.written.back()[1][0], test_support::utf8(kept))
          << "seed " << seed << " run " << run << ":\n"
          << trace;
    }
  }
}

// A case the generator found, kept as a row: an AltGr character (Hungarian AltGr+F, "[") that
// opened the cell's editor was lost, as the grid read Ctrl with Alt as a shortcut.
TEST_F(DataSheetWindowTest, an_altgr_character_opens_the_cells_editor_and_is_typed) {
  open(clustered);
  test_support::deliver(hwnd, test_support::key_stroke(VK_LEFT, {}));
  test_support::deliver(hwnd, test_support::key_stroke('F', {.ctrl = true, .alt = true}, u"["));
  test_support::deliver(hwnd, test_support::key_stroke(VK_OEM_MINUS, {}, u"-"));
  test_support::deliver(hwnd, test_support::key_stroke(VK_RETURN, {}, u"\r"));
  desk.pump();
  let_pass(160);
  ASSERT_EQ(record.written.size(), 1U);
  EXPECT_EQ(record.written[0][1][0], "[-");
}

TEST_F(DataSheetWindowTest, a_fault_inside_a_message_is_logged_and_the_window_goes_on) {
  open(clustered);
  type_cell("3");
  record.apply_throws = true;
  let_pass(160);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "datasheet: message 0x113 panicked");
  record.apply_throws = false;
  EXPECT_TRUE(IsWindow(hwnd));
  DestroyWindow(hwnd);
  EXPECT_EQ(record.written.size(), 1U);
}

TEST_F(DataSheetWindowTest, pictures_of_the_sheet) {
  struct Shot {
    const char* name;
    bool waterfall;
    std::vector<UINT> keys;  // with Shift held for the block
    bool block;
    const char* typed;
  };
  const std::vector<Shot> shots = {
      {"datasheet-clustered", false, {}, false, nullptr},
      {"datasheet-waterfall-hint", true, {}, false, nullptr},
      {"datasheet-block", false, {VK_RIGHT, VK_DOWN, VK_DOWN}, true, nullptr},
      {"datasheet-editor", false, {VK_DOWN}, false, "31.5"},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    record = HostRecord{};
    open(shot.waterfall ? SheetGrid{{"", "Bridge"},
                                    {"Revenue", "120"},
                                    {"Materials", "-40"},
                                    {"Labor", "-30"},
                                    {"Profit", "t"}}
                        : clustered);
    if (shot.waterfall) {
      pane_ui::show_waterfall_hint(*sheet);
    } else {
      sheet->set_series_colors({{68, 114, 196}, {237, 125, 49}, {165, 165, 165}});
    }
    SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    if (shot.block) desk.key(VK_SHIFT, true);
    for (UINT key : shot.keys) {
      desk.key(key, true);
      desk.key(key, false);
    }
    if (shot.block) desk.key(VK_SHIFT, false);
    if (shot.typed) desk.type_text(std::string_view(shot.typed));
    let_pass(50);
    const QString name = QString::fromUtf8(shot.name);
    pane_snapshot::expect_matches(
        picture(), QStringLiteral(PANE_DATASHEET_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_DATASHEET_SNAPSHOT_OUT_DIR), name);
    DestroyWindow(hwnd);
  }
}

}  // namespace
}  // namespace datasheet_window_tests
