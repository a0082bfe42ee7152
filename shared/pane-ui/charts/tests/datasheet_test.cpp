// The data sheet: the sheet model's edits, history and pastes over a recording view, and the
// window's keys over a 4 x 3 sheet, each with the selection it leaves and the callback it fires.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QVariantMap>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "chart/copied_cells.h"
#include "chart/sheet.h"
#include "desktop/desktop.h"
#include "number_formats.h"
#include "pane_ui/datasheet.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "seeded_runs.h"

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

// ---- numbers as users type and paste them ----

using test_support::NumberFormat;
using test_support::reference_reading;

// What the sheet does with a value cell's text, typed or pasted under a format: the number the
// chart gets, or none when the text is refused (with a word, the cell and the chart as they
// were).
struct SheetOutcome {
  bool refused;
  std::optional<double> charted;
};
SheetOutcome entered(const NumberFormat& f, const std::string& text, bool pasted) {
  ModelRig rig;
  // The cell starts empty: a text no format writes, so every text entered changes it or is
  // refused (a generated "1" over the rig's own 1 changed nothing and looked refused).
  rig.model.grid[1][1].clear();
  rig.model.separators = {f.decimal, f.group, std::size_t(f.first), std::size_t(f.next)};
  if (pasted) {
    rig.clipboard = text;
    pane_ui::on_paste_cells(rig.model, 1, 1, 1, 1);
  } else {
    pane_ui::on_set_cell(rig.model, 1, 1, text);
  }
  if (rig.events->empty()) {
    EXPECT_FALSE(rig.view->message.empty()) << "refused without a word";
    EXPECT_EQ(rig.model.grid[1][1], "") << "a refused text changed the cell";
    return {true, std::nullopt};
  }
  const chart::ChartData data = chart::sheet_to_chart_data(
      rig.events->back().grid, chart::ChartKind::clustered, rig.model.separators);
  return {false, data.series.at(0).values.at(0)};
}

void expect_read_as_the_format_reads(const NumberFormat& f, const std::string& text) {
  const std::optional<double> reference = reference_reading(f, text);
  for (const bool pasted : {false, true}) {
    SCOPED_TRACE(std::string(f.name) + (pasted ? " pasted " : " typed ") + text);
    const SheetOutcome outcome = entered(f, text, pasted);
    EXPECT_EQ(outcome.refused, !reference);
    if (reference) {
      EXPECT_EQ(outcome.charted, reference);
    }
  }
}

// Each value as one format writes it, grouped or not, typed and pasted under every format: the
// chart gets the format's own reading of the text, or the text is refused with a word.
TEST(DataSheetNumbers, a_value_typed_or_pasted_reaches_the_chart_as_the_users_format_reads_it) {
  struct Row {
    const char* format;
    const char* text;
  };
  // Fixed rows: a dot decimal under the formats that group with a dot (the chart got 5, 15 and
  // 375), a comma under a dot decimal (15), lakh and Arabic-Indic texts.
  const Row rows[] = {
      {"de-DE", "0.5"},
      {"de-DE", "1.5"},
      {"de-DE", "3.75"},
      {"es-ES", "1.5"},
      {"pt-BR", "3.75"},
      {"de-DE", "1.500"},
      {"de-DE", "1.234,5"},
      {"en-US", "1,5"},
      {"en-US", "1234,567"},
      {"hi-IN", "12,34,567.5"},
      {"hi-IN", "1,234,567"},
      {"fr-FR", "3.5"},
      {"fr-FR", "1\u202F234,5"},
      {"de-CH", "1\u2019234.5"},
      {"de-CH'", "1'234.5"},
      {"de-CH", "1'234.5"},
      {"ar-EG", "\u0661\u066C\u0662\u0663\u0664\u066B\u0665"},
  };
  for (const Row& row : rows)
    expect_read_as_the_format_reads(test_support::number_format(row.format), row.text);
  const auto& formats = test_support::number_formats;
  std::mt19937_64 random{test_support::run_seed("DataSheetNumbers")};
  for (int run = 0; run < test_support::generated_cases(150) && !::testing::Test::HasFailure();
       ++run) {
    std::string whole = std::to_string(random() % 10);
    for (std::size_t k = random() % 9; k > 0; --k)
      whole += char('0' + random() % 10);
    std::string fraction;
    for (std::size_t k = random() % 4; k > 0; --k)
      fraction += char('0' + random() % 10);
    const NumberFormat& writer = formats[random() % std::size(formats)];
    const NumberFormat& reader = formats[random() % std::size(formats)];
    const bool negative = random() % 4 == 0;
    const bool grouped = random() % 2;
    const std::string text = test_support::written(writer, negative, whole, fraction, grouped);
    // Written and read under one format, the text is always a number.
    if (&writer == &reader) {
      ASSERT_TRUE(reference_reading(reader, text)) << text;
    }
    expect_read_as_the_format_reads(reader, text);
    // The same number as the platform's locale data writes it (ICU): the format's reading gives
    // the number written, and under its own format the sheet charts exactly that number.
    const double value =
        std::strtod(((negative ? "-" : "") + whole + "." + fraction).c_str(), nullptr);
    const std::optional<std::string> platform =
        test_support::platform_written(writer, value, int(fraction.size()), grouped);
    if (!platform) continue;
    ASSERT_EQ(reference_reading(writer, *platform), value) << *platform;
    expect_read_as_the_format_reads(reader, *platform);
    if (&writer == &reader) {
      for (const bool pasted : {false, true})
        EXPECT_EQ(entered(reader, *platform, pasted).charted, value) << *platform;
    }
  }
}

// The formats the tests above write and read are the platform's locale data (ICU's): its
// separators, group sizes and digits for every row that names a locale.
TEST(DataSheetNumbers, the_formats_table_is_the_platforms_locale_data) {
  for (const NumberFormat& f : test_support::number_formats) {
    if (f.platform == nullptr) continue;
    SCOPED_TRACE(f.name);
    const std::optional<NumberFormat> platform = test_support::platform_row(f);
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->decimal, f.decimal);
    EXPECT_EQ(platform->group, f.group);
    EXPECT_EQ(platform->first, f.first);
    EXPECT_EQ(platform->next, f.next);
    EXPECT_EQ(std::uint32_t(platform->zero), std::uint32_t(f.zero));
  }
}

// A scatter or bubble chart's sheet (a point a row: Label, X, Y, a bubble's Size, Group,
// Label 2): its number columns refuse with a word what is no number in the user's format, typed
// and pasted, the cell kept, as a category sheet's values do (under de-DE "1.5" went in and the
// write-back read it as no number: the point lost its X); the point's texts take any text.
TEST(DataSheetModel, a_point_sheets_numbers_are_read_in_the_users_format) {
  struct Case {
    bool bubble;
    std::size_t column;
    const char* text;
    std::optional<double> number;  // read by the write-back; none: refused, or a text column
    bool refused;
  };
  const Case cases[] = {
      {false, 1, "1.5", std::nullopt, true},  {false, 2, "abc", std::nullopt, true},
      {false, 1, "1,5", 1.5, false},          {false, 2, "1.234,5", 1234.5, false},
      {false, 3, "1.5", std::nullopt, false}, {false, 4, "x", std::nullopt, false},
      {false, 0, "1.5", std::nullopt, false}, {true, 3, "3.75", std::nullopt, true},
      {true, 3, "3,75", 3.75, false},         {true, 4, "1.5", std::nullopt, false},
  };
  const chart::NumberSeparators de{",", "."};
  for (const Case& c : cases) {
    for (const bool pasted : {false, true}) {
      SCOPED_TRACE(std::string(c.bubble ? "bubble " : "scatter ") + std::to_string(c.column) +
                   (pasted ? " pasted " : " typed ") + c.text);
      ModelRig rig;
      rig.model.categories = false;
      rig.model.point_numbers = c.bubble ? 3 : 2;
      rig.model.separators = de;
      rig.model.grid =
          c.bubble ? SheetGrid{{"Label", "X", "Y", "Size", "Group", "Label 2"},
                               {"p", "1", "2", "3", "g", "l"}}
                   : SheetGrid{{"Label", "X", "Y", "Group", "Label 2"}, {"p", "1", "2", "g", "l"}};
      const SheetGrid before = rig.model.grid;
      const int column = static_cast<int>(c.column);
      if (pasted) {
        rig.clipboard = c.text;
        pane_ui::on_paste_cells(rig.model, 1, column, 1, column);
      } else {
        pane_ui::on_set_cell(rig.model, 1, column, c.text);
      }
      if (c.refused) {
        EXPECT_EQ(rig.model.grid, before);
        EXPECT_TRUE(rig.events->empty());
        EXPECT_NE(rig.view->message.find("isn't a number"), std::string::npos) << rig.view->message;
        continue;
      }
      ASSERT_FALSE(rig.events->empty());
      EXPECT_EQ(rig.model.grid[1][c.column], c.text);
      if (c.number) {
        EXPECT_EQ(chart::parse_typed_number(rig.model.grid[1][c.column], de), c.number);
      }
    }
  }
}

// A waterfall chart's sheet (whose window asks "Type t for a total") takes "t" and "T" in a
// value cell, typed and pasted; another kind's sheet refuses them as no number.
TEST(DataSheetModel, a_waterfall_sheet_takes_t_for_a_total) {
  for (const bool totals : {true, false}) {
    for (const bool pasted : {false, true}) {
      SCOPED_TRACE(std::string(totals ? "waterfall" : "clustered") +
                   (pasted ? " pasted" : " typed"));
      ModelRig rig;
      rig.model.totals = totals;
      rig.clipboard = "T";
      if (pasted) {
        pane_ui::on_paste_cells(rig.model, 2, 1, 2, 1);
      } else {
        pane_ui::on_set_cell(rig.model, 2, 1, " t ");
      }
      EXPECT_EQ(rig.model.grid[2][1], totals ? (pasted ? "T" : "t") : "3");
      EXPECT_EQ(rig.view->message.empty(), totals) << rig.view->message;
    }
  }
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

// The clipboard as spreadsheet programs write a range: a cell holding a line break, a tab or a
// starting quote in double quotes (a quote inside doubled), rows ended by CR LF or LF. Pasted,
// the sheet holds the cells the copy had; a value that is no number refuses the paste with a word.
TEST(DataSheetModel, a_paste_reads_the_clipboards_quoting_and_checks_its_values) {
  struct Case {
    const char* name;
    std::string text;
    int column;      // pasted at row 1 of this column
    SheetGrid grid;  // afterwards; refused when it is the sheet before
  };
  const SheetGrid before = {{"", "A", "B"}, {"x", "1", "2"}, {"y", "3", "4"}};
  const std::vector<Case> cases = {
      {"multi-line category",
       "\"North\nAmerica\"\t10\r\n\"Say \"\"hi\"\"\"\t20\r\n",
       0,
       {{"", "A", "B"}, {"North\nAmerica", "10", "2"}, {"Say \"hi\"", "20", "4"}}},
      {"CR LF inside quotes",
       "\"a\r\nb\"\t5",
       0,
       {{"", "A", "B"}, {"a\r\nb", "5", "2"}, {"y", "3", "4"}}},
      {"a quote that does not end the field stays",
       "\"7\" feet\t5",
       0,
       {{"", "A", "B"}, {"\"7\" feet", "5", "2"}, {"y", "3", "4"}}},
      {"an unclosed quote stays",
       "\"open\t5\nz",
       0,
       {{"", "A", "B"}, {"\"open", "5", "2"}, {"z", "3", "4"}}},
      {"no number", "abc", 1, before},
      {"a comma under a dot decimal", "1,5", 1, before},
      {"one refused value refuses the block", "x\t8\ny\tabc", 0, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelRig rig;
    rig.clipboard = c.text;
    pane_ui::on_paste_cells(rig.model, 1, c.column, 1, c.column);
    EXPECT_EQ(rig.model.grid, c.grid);
    EXPECT_EQ(rig.events->empty(), c.grid == before);
    EXPECT_EQ(rig.view->message.empty(), c.grid != before) << rig.view->message;
  }
}

// A range LibreOffice Calc wrote as tab-separated text from a workbook openpyxl saved
// (tests/data: calc_range.txt with every text cell quoted, calc_range_plain.txt quoted only
// where a cell holds a tab, a line feed or a quote, as its clipboard holds a range): pasted, the
// sheet holds its cells; copied back and pasted again, the sheet is unchanged.
TEST(DataSheetModel, a_range_calc_wrote_pastes_as_its_cells_and_copies_back_unchanged) {
  for (const char* name : {"calc_range.txt", "calc_range_plain.txt"}) {
    SCOPED_TRACE(name);
    std::ifstream file(std::string(PANE_DATASHEET_DATA_DIR) + "/" + name, std::ios::binary);
    ASSERT_TRUE(file) << name;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ModelRig rig;
    rig.model.grid = {{""}};
    rig.model.categories = false;  // "n/a" is the workbook's text: every cell goes in
    rig.clipboard = text;
    pane_ui::on_paste_cells(rig.model, 0, 0, 0, 0);
    const SheetGrid cells = {{"", "Sales", "Costs"},
                             {"North\nAmerica", "10", "4.5"},
                             {"Europe", "20", "n/a"},
                             {"Say \"hi\"", "30", ""},
                             {"Asia\nPacific\nEast", "tab\there", "7"},
                             {"\"quoted\"", "1", "2"}};
    EXPECT_EQ(rig.model.grid, cells);
    pane_ui::on_copy_cells(rig.model, 0, 0, 5, 2);
    pane_ui::on_clear_cells(rig.model, 0, 0, 5, 2);
    pane_ui::on_paste_cells(rig.model, 0, 0, 0, 0);
    EXPECT_EQ(rig.model.grid, cells);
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
      rig.clipboard = "7\t" + long_text;  // into the header row: names take any text
      pane_ui::on_paste_cells(rig.model, 0, 0, 0, 0);
    } else {
      pane_ui::on_set_cell(rig.model, 0, 1, long_text);
    }
    EXPECT_EQ(rig.model.grid[0][1], std::string(chart::max_cell_units, 'n'));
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
