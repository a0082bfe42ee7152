// The data sheet: the sheet model's edits, history and pastes over a recording view, and the
// window's keys over a 4 x 3 sheet, each with the selection it leaves and the callback it fires.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QVariantMap>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/datasheet.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace datasheet_tests {
namespace {

using pane_ui::DataSheetEvent;
using pane_ui::DataSheetModel;
using pane_ui::SheetCells;
using pane_ui::SheetGrid;

class RecordingView final : public pane_ui::SheetView {
 public:
  void set_rows(const SheetGrid& grid) override { rows.push_back(grid); }
  SheetCells cells() const override { return shown; }
  void set_cells(const SheetCells& cells) override { shown = cells; }
  void set_message(const std::string& text) override { message = text; }

  std::vector<SheetGrid> rows;
  SheetCells shown;
  std::string message;
};

struct ModelRig {
  ModelRig() {
    model.grid = {{"", "A", "B"}, {"x", "1", "2"}, {"y", "3", "4"}};
    model.view = view;
    model.events = events;
    model.clipboard.read_text = [this] { return clipboard; };
    model.clipboard.write_text = [this](const std::string& text) { clipboard = text; };
  }
  std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
  pane_ui::DataSheetEvents events = std::make_shared<std::deque<DataSheetEvent>>();
  std::optional<std::string> clipboard;
  DataSheetModel model;
};

TEST(DataSheetModel, one_edit_is_one_step_and_edits_that_change_nothing_leave_history_alone) {
  ModelRig rig;
  pane_ui::on_set_cell(rig.model, 1, 1, "  7 ");
  EXPECT_EQ(rig.model.grid[1][1], "7");
  ASSERT_EQ(rig.model.history.undo.size(), 1U);
  ASSERT_EQ(rig.events->size(), 1U);
  EXPECT_EQ(rig.events->back().grid, rig.model.grid);
  // The same text, with spaces around it, a cell outside the sheet, an empty clear: nothing.
  pane_ui::on_set_cell(rig.model, 1, 1, " 7");
  pane_ui::on_set_cell(rig.model, 9, 9, "5");
  pane_ui::on_clear_cells(rig.model, 2, 2, 1, 1);
  EXPECT_EQ(rig.model.history.undo.size(), 1U);
  EXPECT_EQ(rig.events->size(), 1U);
  EXPECT_EQ(rig.view->rows.size(), 1U);
}

TEST(DataSheetModel, a_hundred_and_one_edits_keep_the_newest_hundred_and_an_edit_empties_redo) {
  ModelRig rig;
  for (int i = 0; i < 101; ++i)
    pane_ui::on_set_cell(rig.model, 1, 1, std::to_string(i + 10));
  EXPECT_EQ(rig.model.history.undo.size(), 100U);
  for (int i = 0; i < 100; ++i)
    pane_ui::on_undo(rig.model);
  EXPECT_EQ(rig.model.grid[1][1], "10");  // as after the first edit
  pane_ui::on_undo(rig.model);            // nothing left to undo
  EXPECT_EQ(rig.model.grid[1][1], "10");
  pane_ui::on_redo(rig.model);
  EXPECT_EQ(rig.model.grid[1][1], "11");
  pane_ui::on_set_cell(rig.model, 2, 2, "12");
  EXPECT_TRUE(rig.model.history.redo.empty());
}

// A value typed into a cell is a number in the user's format, its digits of any script, or it is
// refused with a text and the cell keeps its value; names (the first row and column) take any
// text, and an empty value clears the cell.
TEST(DataSheetModel, a_value_that_is_no_number_in_the_users_format_is_refused_and_the_cell_kept) {
  struct Case {
    const char* typed;
    std::string decimal, thousands;
    int row, column;
    const char* kept;  // the cell afterwards
    bool refused;
  };
  const Case cases[] = {
      {"abc", ".", ",", 1, 1, "1", true},
      {"\u0664\u0662", ".", ",", 1, 1, "\u0664\u0662", false},
      {"\uFF14\uFF12", ".", ",", 1, 1, "\uFF14\uFF12", false},
      {"1,5", ".", ",", 1, 1, "1", true},
      {"1,5", ",", ".", 1, 1, "1,5", false},
      {"1,234.5", ".", ",", 1, 1, "1,234.5", false},
      {"12,34", ".", ",", 1, 1, "1", true},
      {"(3) ", ".", ",", 1, 1, "(3)", false},
      {"5%", ".", ",", 1, 1, "5%", false},
      {"\u20AC 7", ".", ",", 1, 1, "\u20AC 7", false},
      {"", ".", ",", 1, 1, "", false},
      {"abc", ".", ",", 1, 0, "abc", false},
      {"abc", ".", ",", 0, 1, "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ModelRig rig;
    rig.model.separators = {c.decimal, c.thousands};
    pane_ui::on_set_cell(rig.model, c.row, c.column, c.typed);
    EXPECT_EQ(rig.model.grid[std::size_t(c.row)][std::size_t(c.column)], c.kept);
    EXPECT_EQ(rig.events->empty(), c.refused);
    EXPECT_EQ(rig.view->message.empty(), !c.refused) << rig.view->message;
  }
  ModelRig rig;
  pane_ui::on_set_cell(rig.model, 1, 1, "abc");
  EXPECT_EQ(rig.view->message, "\"abc\" isn't a number: type a value as 1234.5");
  EXPECT_TRUE(rig.model.history.undo.empty());
  // A scatter chart's sheet lists points; its columns are not told apart: any text goes in.
  rig.model.categories = false;
  pane_ui::on_set_cell(rig.model, 1, 1, "abc");
  EXPECT_EQ(rig.model.grid[1][1], "abc");
}

TEST(DataSheetModel, pastes_fill_a_block_grow_the_sheet_and_drop_one_trailing_line_break) {
  struct Case {
    const char* text;
    int top, left, bottom, right;
    SheetGrid grid;
    SheetCells selected;  // active row, column, anchor row, column
  };
  const std::vector<Case> cases = {
      {"5", 1, 1, 2, 2, {{"", "A", "B"}, {"x", "5", "5"}, {"y", "5", "5"}}, {2, 2, 1, 1}},
      {"7\t8\t9\r\n1\t2\t3",
       1,
       1,
       1,
       1,
       {{"", "A", "B", ""}, {"x", "7", "8", "9"}, {"y", "1", "2", "3"}},
       {2, 3, 1, 1}},
      {"6\n", 2, 2, 2, 2, {{"", "A", "B"}, {"x", "1", "2"}, {"y", "3", "6"}}, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ModelRig rig;
    rig.clipboard = c.text;
    pane_ui::on_paste_cells(rig.model, c.top, c.left, c.bottom, c.right);
    EXPECT_EQ(rig.model.grid, c.grid);
    EXPECT_EQ(rig.view->shown, c.selected);
  }
}

TEST(DataSheetModel, a_paste_beyond_the_bound_is_refused_and_the_sheet_stays) {
  for (const std::string& text :
       {std::string(5001, '\n') + "x", std::string(256, '\t') + "x", std::string("a\tb")}) {
    ModelRig rig;
    rig.clipboard = text;
    // The last block fits alone but not at the sheet's last allowed column.
    const int left = text == "a\tb" ? 256 : 0;
    const SheetGrid before = rig.model.grid;
    pane_ui::on_paste_cells(rig.model, 0, left, 0, left);
    EXPECT_EQ(rig.model.grid, before);
    EXPECT_TRUE(rig.events->empty());
    EXPECT_EQ(rig.view->message, pane_ui::paste_too_large_text);
  }
  ModelRig rig;
  rig.clipboard = std::string(4999, '\n') + "x";  // 5,000 rows below the header fit
  pane_ui::on_paste_cells(rig.model, 1, 0, 1, 0);
  EXPECT_EQ(rig.model.grid.size(), 5001U);
}

TEST(DataSheetModel, a_cell_longer_than_a_spreadsheet_holds_is_cut_with_a_notice) {
  for (const bool pasted : {false, true}) {
    SCOPED_TRACE(pasted);
    ModelRig rig;
    const std::string long_text(40000, 'n');
    if (pasted) {
      rig.clipboard = "7\t" + long_text;
      pane_ui::on_paste_cells(rig.model, 1, 0, 1, 0);
    } else {
      pane_ui::on_set_cell(rig.model, 0, 1, long_text);
    }
    EXPECT_EQ(rig.model.grid[pasted ? 1 : 0][1], std::string(chart::max_cell_units, 'n'));
    EXPECT_EQ(rig.view->message, chart::cell_cut_text);
  }
  ModelRig rig;
  pane_ui::on_set_cell(rig.model, 0, 1, std::string(32767, 'n'));
  EXPECT_NE(rig.view->message, chart::cell_cut_text);
}

TEST(DataSheetModel, copies_are_tab_and_line_separated_and_adds_select_the_new_cells) {
  ModelRig rig;
  pane_ui::on_copy_cells(rig.model, 2, 2, 1, 0);
  EXPECT_EQ(rig.clipboard, "x\t1\t2\r\ny\t3\t4");
  pane_ui::on_add_category(rig.model);
  EXPECT_EQ(rig.model.grid.back(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(rig.view->shown, (SheetCells{3, 0, 3, 0}));
  pane_ui::on_add_series(rig.model);
  EXPECT_EQ(rig.model.grid[0].size(), 4U);
  EXPECT_EQ(rig.view->shown, (SheetCells{0, 3, 0, 3}));
  pane_ui::on_close_sheet(rig.model);
  pane_ui::on_open_in_excel(rig.model);
  EXPECT_EQ(rig.events->at(rig.events->size() - 2).kind, DataSheetEvent::Kind::close);
  EXPECT_EQ(rig.events->back().kind, DataSheetEvent::Kind::open_in_excel);
}

// ---- the window's keys ----

class DataSheetKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk);
    auto made = pane_ui::DataSheetWindow::create();
    ASSERT_TRUE(made) << made.error();
    sheet = *made;
    sheet->set_rows({{"", "A", "B"}, {"x", "1", "2"}, {"y", "3", "4"}, {"z", "5", "6"}});
    auto range = [this](const char* name) {
      return [this, name](int a, int b, int c, int d) {
        fired.push_back(std::string(name) + " " + std::to_string(a) + "," + std::to_string(b) +
                        "," + std::to_string(c) + "," + std::to_string(d));
      };
    };
    sheet->on_copy_cells(range("copy"));
    sheet->on_clear_cells(range("clear"));
    sheet->on_paste_cells(range("paste"));
    sheet->on_undo([this] { fired.push_back("undo"); });
    sheet->on_redo([this] { fired.push_back("redo"); });
    sheet->on_close([this] { fired.push_back("close"); });
    sheet->on_cell_edited([this](int row, int column, const std::string& text) {
      fired.push_back("edited " + std::to_string(row) + "," + std::to_string(column) + " " + text);
    });
  }
  void TearDown() override {
    sheet.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }

  // One key as the toolkit gives it to the grid area (or the editor first while it is open).
  bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QVariantMap event{{"key", key}, {"modifiers", int(modifiers)}, {"text", text}};
    QVariant accepted;
    QObject* root = sheet->root();
    if (sheet->editing()) {
      QMetaObject::invokeMethod(root, "editor_key", Q_RETURN_ARG(QVariant, accepted),
                                Q_ARG(QVariant, event));
      if (accepted.toBool()) return true;
    }
    QMetaObject::invokeMethod(root, "grid_key", Q_RETURN_ARG(QVariant, accepted),
                              Q_ARG(QVariant, event));
    return accepted.toBool();
  }

  desktop::SimDesktop desk;
  std::shared_ptr<pane_ui::DataSheetWindow> sheet;
  std::vector<std::string> fired;
};

TEST_F(DataSheetKeys, each_key_moves_the_selection_and_fires_its_callback) {
  struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    SheetCells after;  // active row, column, anchor row, column
    const char* fired;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const std::vector<Step> steps = {
      {Qt::Key_Down, none, "", {2, 1, 2, 1}, ""},
      {Qt::Key_Right, shift, "", {2, 2, 2, 1}, ""},
      {Qt::Key_Right, shift, "", {2, 2, 2, 1}, ""},  // the last column holds
      {Qt::Key_Down, shift, "", {3, 2, 2, 1}, ""},
      {Qt::Key_C, ctrl, "c", {3, 2, 2, 1}, "copy 2,1,3,2"},
      {Qt::Key_X, ctrl, "x", {3, 2, 2, 1}, "copy 2,1,3,2|clear 2,1,3,2"},
      {Qt::Key_V, ctrl, "v", {3, 2, 2, 1}, "paste 2,1,3,2"},
      {Qt::Key_Delete, none, "\x7f", {3, 2, 2, 1}, "clear 2,1,3,2"},
      {Qt::Key_Up, none, "", {2, 2, 2, 2}, ""},
      {Qt::Key_Home, none, "", {2, 0, 2, 0}, ""},
      {Qt::Key_Tab, none, "\t", {2, 1, 2, 1}, ""},
      {Qt::Key_Tab, none, "\t", {2, 2, 2, 2}, ""},
      {Qt::Key_Return, none, "\r", {3, 0, 3, 0}, ""},  // back to where the Tab run began
      {Qt::Key_Return, shift, "\r", {2, 0, 2, 0}, ""},
      {Qt::Key_End, none, "", {2, 2, 2, 2}, ""},
      {Qt::Key_Home, ctrl, "", {0, 0, 0, 0}, ""},
      {Qt::Key_End, ctrl | shift, "", {3, 2, 0, 0}, ""},
      {Qt::Key_A, ctrl, "a", {3, 2, 0, 0}, ""},
      {Qt::Key_Z, ctrl, "z", {3, 2, 0, 0}, "undo"},
      {Qt::Key_Y, ctrl, "y", {3, 2, 0, 0}, "redo"},
      {Qt::Key_Z, ctrl | shift, "Z", {3, 2, 0, 0}, "redo"},
      {Qt::Key_5, none, "5", {3, 2, 3, 2}, ""},  // typing opens the editor on the cell
      {Qt::Key_Escape, none, "\x1b", {3, 2, 3, 2}, ""},
      {Qt::Key_F2, none, "", {3, 2, 3, 2}, ""},
      {Qt::Key_Return, none, "\r", {3, 2, 3, 2}, "edited 3,2 6"},  // the last row holds
      {Qt::Key_Escape, none, "\x1b", {3, 2, 3, 2}, "close"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(i);
    fired.clear();
    EXPECT_TRUE(press(step.key, step.modifiers, QString::fromUtf8(step.text)));
    EXPECT_EQ(sheet->cells(), step.after);
    std::string joined;
    for (const std::string& f : fired)
      joined += (joined.empty() ? "" : "|") + f;
    EXPECT_EQ(joined, step.fired);
  }
}

TEST_F(DataSheetKeys, typing_replaces_the_cell_in_the_editor_and_alt_letters_are_not_taken) {
  EXPECT_FALSE(press(Qt::Key_Q, Qt::AltModifier, "q"));
  EXPECT_FALSE(sheet->editing());
  EXPECT_TRUE(press(Qt::Key_4, Qt::NoModifier, "4"));
  EXPECT_TRUE(sheet->editing());
  EXPECT_EQ(sheet->editor_text(), "4");
  EXPECT_TRUE(press(Qt::Key_Tab, Qt::NoModifier, "\t"));
  EXPECT_FALSE(sheet->editing());
  EXPECT_EQ(fired, (std::vector<std::string>{"edited 1,1 4"}));
  EXPECT_EQ(sheet->cells(), (SheetCells{1, 2, 1, 2}));
  EXPECT_EQ(sheet->tab_start_col(), 1);
}

TEST_F(DataSheetKeys, the_frames_and_colour_bars_stand_on_the_grid_lines) {
  QObject* root = sheet->root();
  auto item = [root](const char* name) {
    return root->findChild<QQuickItem*>(QString::fromUtf8(name));
  };
  auto box = [](const QQuickItem* at) {
    return std::vector<double>{at->x(), at->y(), at->width(), at->height()};
  };
  // A single cell: the editor frame alone marks it.
  EXPECT_EQ(item("selection_frame"), nullptr);
  ASSERT_NE(item("editor_frame"), nullptr);
  EXPECT_EQ(box(item("editor_frame")), (std::vector<double>{95, 29, 81, 27}));
  sheet->set_cells({3, 2, 1, 1});
  pane_ui::update_toolkit();
  ASSERT_NE(item("selection_frame"), nullptr);
  EXPECT_EQ(box(item("selection_frame")), (std::vector<double>{95, 29, 161, 79}));
  EXPECT_EQ(box(item("editor_frame")), (std::vector<double>{175, 81, 81, 27}));
  sheet->set_cells({0, 1, 0, 0});  // row 0 with the category column
  pane_ui::update_toolkit();
  EXPECT_EQ(box(item("selection_frame")), (std::vector<double>{-1, 3, 177, 27}));
  sheet->set_cells({0, 0, 0, 0});
  pane_ui::update_toolkit();
  EXPECT_EQ(item("selection_frame"), nullptr);
  EXPECT_EQ(box(item("editor_frame")), (std::vector<double>{-1, 3, 97, 27}));
  // More colours than series: the extra bars go on at the same pitch.
  sheet->set_series_colors({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  pane_ui::update_toolkit();
  std::vector<double> bars;
  ASSERT_NE(item("sheet_grid"), nullptr);
  for (QQuickItem* child : item("sheet_grid")->childItems()) {
    if (child->objectName() == QStringLiteral("series_bar")) bars.push_back(child->x());
  }
  std::sort(bars.begin(), bars.end());
  EXPECT_EQ(bars, (std::vector<double>{97, 177, 257}));
}

TEST_F(DataSheetKeys, the_grid_follows_its_rows_and_the_hint) {
  EXPECT_EQ(sheet->grid_width(), 320);
  EXPECT_EQ(sheet->grid_height(), 26 * 4 + 5);
  pane_ui::show_waterfall_hint(*sheet);
  EXPECT_EQ(sheet->grid_width(), 400);
  EXPECT_EQ(sheet->status_text(), "Type t for a total");
  sheet->set_message("Excel didn't open");
  EXPECT_EQ(sheet->status_text(), "Excel didn't open");
  sheet->set_rows({{"", "1", "2", "3", "4", "5", "6"}});
  EXPECT_EQ(sheet->grid_width(), 577);
}

// A refusal naming the range in its way, at the sheet's smallest width: the whole text shows,
// wrapped inside the window (the bar grows to hold it), none of it elided; once the message goes
// the bar is its buttons' height again.
TEST_F(DataSheetKeys, a_refusal_reads_whole_at_the_sheets_smallest_width) {
  QObject* root = sheet->root();
  root->setProperty("width", sheet->grid_width());
  const std::string refusal =
      "the change writes over cells of your own (A7:D7, on the workbook's sheet \"Sheet1\"): move "
      "them, or edit the chart's data in the presentation program; the chart was left as it was";
  sheet->set_message(refusal);
  pane_ui::update_toolkit();
  const double bottom = sheet->grid_height() + sheet->bar_height();
  std::vector<QQuickItem*> whole;
  for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
    if (item->property("text").toString().toStdString() != refusal || !item->isVisible() ||
        item->property("truncated").toBool())
      continue;
    const QPointF at = item->mapToItem(qobject_cast<QQuickItem*>(root), QPointF(0, 0));
    if (at.x() >= 0 && at.x() + item->width() <= sheet->grid_width() && at.y() >= 0 &&
        at.y() + item->height() <= bottom)
      whole.push_back(item);
  }
  EXPECT_EQ(whole.size(), 1U);
  EXPECT_GT(sheet->bar_height(), 40);
  sheet->set_message("");
  pane_ui::update_toolkit();
  EXPECT_EQ(sheet->bar_height(), 40);
}

}  // namespace
}  // namespace datasheet_tests
