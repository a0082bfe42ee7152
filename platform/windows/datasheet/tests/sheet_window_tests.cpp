// The data sheet window opened beside a chart of the simulated presentation program: its place
// at 96 and 144 DPI, kept on the work area, beside a chart not selected too, closed
// once its chart is deleted, and taken along by its deck's window when the deck closes inside
// the sheet's own object-model call.
#include <gtest/gtest.h>

#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/copied_cells.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/model.h>
#include <chart/package.h>
#include <chart/sheet.h>
#include <chart/worksheet.h>
#include <desktop/desktop.h>
#include <hostsim/frame_windows.h>
#include <hostsim/host.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include "../../clipboard/tests/log_capture.h"
#include "clipboard/clipboard.h"
#include "datasheet/datasheet.h"
#include "datasheet/sheet_window.h"
#include "number_formats.h"
#include "pane_ui/data_sheet_wnd_proc.hpp"
#include "pane_ui/datasheet.h"
#include "pane_ui/pane_platform.h"
#include "scoped_env.h"
#include "seeded_runs.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace corvella::windows {
namespace {

struct Placement {
  int dpi;
  int window_left_px;  // where the program's frame window stands
  bool selected;
  RECT expected;
};

class SheetWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HWND sheet = data_sheet_slot()) DestroyWindow(sheet);
    pane_ui::update_toolkit();
    set_ui_application(nullptr);
    forget_chart_reads();
    chart_undo_guard();
    clear_dispid_cache();
    host_.reset();
    desktop::install(nullptr);
  }

  // The window and the model the data sheet window `sheet` shows (its component); none when the
  // window holds no sheet.
  using SheetParts = std::pair<std::shared_ptr<pane_ui::DataSheetWindow>,
                               std::shared_ptr<pane_ui::DataSheetModel>>;
  static std::shared_ptr<SheetParts> shown_parts(HWND sheet) {
    auto* state =
        reinterpret_cast<pane_ui::DataSheetWindowState*>(GetWindowLongPtrW(sheet, GWLP_USERDATA));
    if (state == nullptr) return nullptr;
    return std::static_pointer_cast<SheetParts>(state->component);
  }

  // A chart of `kind` (clustered unless given) at (40, 50), 480 x 300 points, on the first slide
  // of a new deck; its embedded workbook `workbook` where one is given.
  std::int32_t open_deck(int dpi, int window_left_px, std::optional<std::string> workbook = {},
                         chart::ChartKind kind = chart::ChartKind::clustered) {
    desktop::install(&desk_);
    desk_.set_monitor_dpi(desk_.primary_monitor(), static_cast<UINT>(dpi));
    hostsim::HostOptions options;
    options.window_left_px = window_left_px;
    host_ = std::make_unique<hostsim::Host>(options);
    clear_dispid_cache();
    forget_chart_reads();
    hostsim::Presentation& deck = host_->new_presentation("Deck.pptx");
    slide_ = &host_->add_slide(deck);
    app_ = host_->application();
    set_ui_application(app_.get());
    const chart::ChartData data = chart::family_of(kind).sample_sheet();
    const chart::LayoutSizes sizes{480, 300, 14};
    auto bytes = chart::write_chart_package(
        data, chart::layout_with_default_style(data, core::ThemePalette{}, sizes), 480, 300);
    EXPECT_TRUE(bytes.has_value());
    if (workbook && bytes) {
      auto copied = chart::read_copied_package(*bytes);
      EXPECT_TRUE(copied) << copied.error();
      EXPECT_TRUE(chart::replace_copied_workbook(*copied, *workbook));
      bytes = chart::write_patched_package(*copied, 480, 300);
      EXPECT_TRUE(bytes.has_value());
    }
    chart::Tag tag;
    tag.kind = kind;
    auto id = paste_chart(app_.get(), nullptr, chart::Bytes(bytes->begin(), bytes->end()),
                          {40, 50, 480, 300}, chart::write_tag(tag), std::nullopt);
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }

  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  std::unique_ptr<hostsim::Host> host_;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
};

TEST_F(SheetWindowTest, opens_beside_the_chart_at_its_dpi_and_on_the_work_area) {
  // The sheet of the clustered sample (6 rows, 4 columns) is 337 x 201 logical pixels.
  const std::vector<Placement> placements = {
      {96, 0, true, {705, 67, 705 + 337, 67 + 201}},
      {144, 0, true, {1052, 100, 1052 + 506, 100 + 302}},
      // A chart the selection doesn't list (the one the toolbar serves) is found on its slide.
      {96, 0, false, {705, 67, 705 + 337, 67 + 201}},
      // 12 pixels right of the chart is off the screen's right edge: moved left onto it.
      {96, 1500, true, {1920 - 337, 67, 1920, 67 + 201}},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(::testing::Message() << p.dpi << " DPI, frame at " << p.window_left_px
                                      << (p.selected ? ", selected" : ""));
    const std::int32_t id = open_deck(p.dpi, p.window_left_px);
    if (p.selected) {
      host_->select_shapes({slide_->find(id).get()});
    } else {
      host_->select_shapes({});
    }
    HWND seen = nullptr;
    DataSheetHooks hooks;
    hooks.window_changed = [&seen](HWND window) { seen = window; };
    auto opened = open_data_sheet(static_cast<std::uint32_t>(id), hooks);
    ASSERT_TRUE(opened) << opened.error();
    HWND sheet = data_sheet_slot();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(seen, sheet);
    RECT at{};
    GetWindowRect(sheet, &at);
    EXPECT_EQ(at.left, p.expected.left);
    EXPECT_EQ(at.top, p.expected.top);
    EXPECT_EQ(at.right, p.expected.right);
    EXPECT_EQ(at.bottom, p.expected.bottom);
    TearDown();
  }
}

TEST_F(SheetWindowTest, a_deleted_chart_closes_its_sheet_at_the_next_check) {
  const std::int32_t id = open_deck(96, 0);
  HWND seen = nullptr;
  DataSheetHooks hooks;
  hooks.window_changed = [&seen](HWND window) { seen = window; };
  ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(id), hooks));
  desk_.pump();
  HWND sheet = data_sheet_slot();
  ASSERT_TRUE(IsWindow(sheet));
  auto shape = find_shape_by_id(app_.get(), nullptr, id);
  ASSERT_TRUE(shape) << shape.error();
  ASSERT_TRUE(dispatch_call(shape->get(), "Delete", DISPATCH_METHOD));
  PostMessageW(sheet, WM_APP + 2, 0, 0);
  desk_.pump();
  EXPECT_FALSE(IsWindow(sheet));
  EXPECT_EQ(data_sheet_slot(), nullptr);
  EXPECT_EQ(seen, nullptr);
}

// The chart is looked up in the presentation the sheet was opened in, whichever is active at
// the check: its presentation closed, the sheet goes, even while another deck holds a chart of
// the same slide and shape ids; another deck active while its own stays open, the sheet stays.
// The sheet's owner is not the closed deck's window, so only the check can close it.
TEST_F(SheetWindowTest, the_sheet_follows_its_own_presentation_not_the_active_one) {
  enum class Other { none, plain_slide, same_ids_chart };
  struct Case {
    const char* name;
    Other other;     // a second deck, active at the check
    bool close_own;  // the sheet's deck is closed before the check
    bool stays;
  };
  const std::vector<Case> cases = {
      {"its deck closed, none other open", Other::none, true, false},
      {"its deck closed, a deck with the same ids active", Other::same_ids_chart, true, false},
      {"its deck open, another deck active", Other::plain_slide, false, true},
      {"its deck open, a deck with the same ids active", Other::same_ids_chart, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t id = open_deck(96, 0);
    hostsim::Presentation& own = *host_->presentations().front();
    hostsim::Presentation* other = nullptr;
    if (c.other != Other::none) {
      other = &host_->new_presentation("Other.pptx");
      hostsim::Slide& other_slide = host_->add_slide(*other);
      ASSERT_EQ(other_slide.slide_id, slide_->slide_id);
      if (c.other == Other::same_ids_chart) {
        const chart::ChartData data = chart::family_of(chart::ChartKind::line).sample_sheet();
        auto bytes = chart::write_chart_package(
            data, chart::layout_with_default_style(data, core::ThemePalette{}, {480, 300, 14}), 480,
            300);
        ASSERT_TRUE(bytes);
        auto pasted = paste_chart(app_.get(), nullptr, chart::Bytes(bytes->begin(), bytes->end()),
                                  {40, 50, 480, 300}, chart::write_tag(chart::Tag{}), std::nullopt);
        ASSERT_TRUE(pasted) << pasted.error();
        ASSERT_EQ(*pasted, id);
      }
      host_->activate(own);
    }
    ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(id)));
    desk_.pump();
    HWND sheet = data_sheet_slot();
    ASSERT_TRUE(IsWindow(sheet));
    ASSERT_NE(GetWindow(sheet, GW_OWNER), hostsim::frame_windows(*host_, own).frame);
    if (other != nullptr) host_->activate(*other);
    if (c.close_own) {
      ComPtr<IDispatch> object = host_->dispatch_for(own);
      ASSERT_TRUE(dispatch_call(object.get(), "Close", DISPATCH_METHOD));
    }
    ASSERT_TRUE(IsWindow(sheet));
    PostMessageW(sheet, WM_APP + 2, 0, 0);  // the check the program's events ask for
    desk_.pump();
    EXPECT_EQ(IsWindow(sheet) != FALSE, c.stays);
    EXPECT_EQ(data_sheet_slot() != nullptr, c.stays);
    TearDown();
  }
}

TEST_F(SheetWindowTest, a_second_opening_closes_the_first_sheet_even_when_it_then_fails) {
  const std::int32_t id = open_deck(96, 0);
  ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(id)));
  HWND first = data_sheet_slot();
  ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(id)));
  HWND second = data_sheet_slot();
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(second));
  auto opened = open_data_sheet(4242);  // no such shape
  EXPECT_FALSE(opened);
  EXPECT_FALSE(IsWindow(second));
  EXPECT_EQ(data_sheet_slot(), nullptr);
}

// The deck closed while the sheet looks its chart up before a write-back: the deck's window
// goes, and the sheet it owns with it, while the sheet's procedure still works on its state.
// The write-back ends there, the slot is empty and a sheet opened on the next deck works.
TEST_F(SheetWindowTest, a_deck_closed_inside_the_sheets_look_up_takes_the_sheet_along) {
  const std::int32_t id = open_deck(96, 0);
  const std::shared_ptr<hostsim::Presentation> deck = host_->presentations().front();
  HWND frame = hostsim::frame_windows(*host_, *deck).frame;
  SetForegroundWindow(frame);
  ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(id)));
  desk_.pump();
  HWND sheet = data_sheet_slot();
  ASSERT_TRUE(IsWindow(sheet));
  ASSERT_EQ(GetWindow(sheet, GW_OWNER), frame);
  int closes = 0;
  host_->add_reentry_hook({.member = "Slides", .once = true, .run = [&] {
                             ++closes;
                             ComPtr<IDispatch> object = host_->dispatch_for(*deck);
                             ASSERT_TRUE(dispatch_call(object.get(), "Close", DISPATCH_METHOD));
                           }});
  PostMessageW(sheet, WM_TIMER, pane_ui::data_sheet_write_timer, 0);
  desk_.pump();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(host_->presentations().empty());
  EXPECT_FALSE(IsWindow(sheet));
  EXPECT_EQ(data_sheet_slot(), nullptr);

  hostsim::Presentation& next = host_->new_presentation("Next.pptx");
  slide_ = &host_->add_slide(next);
  const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
  auto bytes = chart::write_chart_package(
      data, chart::layout_with_default_style(data, core::ThemePalette{}, {480, 300, 14}), 480, 300);
  ASSERT_TRUE(bytes);
  auto pasted = paste_chart(app_.get(), nullptr, chart::Bytes(bytes->begin(), bytes->end()),
                            {40, 50, 480, 300}, chart::write_tag(chart::Tag{}), std::nullopt);
  ASSERT_TRUE(pasted) << pasted.error();
  ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(*pasted)));
  EXPECT_TRUE(IsWindow(data_sheet_slot()));
}

// The write-back refuses the sheet's change (a category typed over the user's note below the
// table; a value typed in a book saved with a password): the sheet says why, and its grid shows
// the chart as it was kept, the typed row gone and the typed value back to the stored one; an
// undo then steps past the refused change.
TEST_F(SheetWindowTest, a_refused_change_leaves_the_grid_showing_what_the_chart_kept) {
  const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
  std::vector<std::vector<chart::SheetCell>> noted = chart::data_block_cells(data).rows;
  noted.resize(data.categories.size() + 1);
  noted.push_back({chart::SheetText{"Source: the survey"}});
  auto note = chart::write_workbook(noted);
  ASSERT_TRUE(note) << note.error();
  struct Row {
    const char* name;
    std::string workbook;
    std::function<void(pane_ui::DataSheetModel&)> change;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"a category over the user's note", *note,
       [](pane_ui::DataSheetModel& model) {
         pane_ui::on_add_category(model);
         const int last = static_cast<int>(model.grid.size()) - 1;
         pane_ui::on_set_cell(model, last, 0, "Next");
         pane_ui::on_set_cell(model, last, 1, "7");
       },
       "over cells of your own"},
      {"a value in a book with a password",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4088, '\0'),
       [](pane_ui::DataSheetModel& model) { pane_ui::on_set_cell(model, 2, 1, "42"); },
       "is protected with a password"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::int32_t id = open_deck(96, 0, row.workbook);
    ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(id)));
    desk_.pump();
    HWND sheet = data_sheet_slot();
    ASSERT_TRUE(IsWindow(sheet));
    const std::shared_ptr<SheetParts> parts = shown_parts(sheet);
    ASSERT_NE(parts, nullptr);
    pane_ui::DataSheetModel& model = *parts->second;
    const pane_ui::SheetGrid stored = model.grid;
    const std::size_t undo_steps = model.history.undo.size();
    row.change(model);
    ASSERT_NE(model.grid, stored);
    // The first pass takes the changed grid in, the second writes it.
    PostMessageW(sheet, WM_TIMER, pane_ui::data_sheet_write_timer, 0);
    PostMessageW(sheet, WM_TIMER, pane_ui::data_sheet_write_timer, 0);
    desk_.pump();
    ASSERT_TRUE(IsWindow(sheet));
    EXPECT_NE(parts->first->message().find(row.reason), std::string::npos)
        << parts->first->message();
    EXPECT_EQ(model.grid, stored);
    pane_ui::SheetGrid shown;
    for (const QVariant& line : parts->first->root()->property("rows").toList()) {
      shown.emplace_back();
      for (const QString& cell : line.toStringList())
        shown.back().push_back(cell.toStdString());
    }
    EXPECT_EQ(shown, stored);
    EXPECT_EQ(model.history.undo.size(), undo_steps);
    TearDown();
  }
}

// The whole sheet copied and pasted back through the system's clipboard, a category holding a
// line break and a quote among it: the sheet and the chart keep every cell as it was.
TEST_F(SheetWindowTest, a_copy_then_paste_through_the_clipboard_leaves_the_sheet_as_it_was) {
  const std::int32_t id = open_deck(96, 0);
  ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(id)));
  desk_.pump();
  HWND sheet = data_sheet_slot();
  ASSERT_TRUE(IsWindow(sheet));
  const std::shared_ptr<SheetParts> parts = shown_parts(sheet);
  ASSERT_NE(parts, nullptr);
  pane_ui::DataSheetModel& model = *parts->second;
  auto write = [&] {
    PostMessageW(sheet, WM_TIMER, pane_ui::data_sheet_write_timer, 0);
    PostMessageW(sheet, WM_TIMER, pane_ui::data_sheet_write_timer, 0);
    desk_.pump();
  };
  pane_ui::on_set_cell(model, 1, 0, "North\nAmerica");
  pane_ui::on_set_cell(model, 2, 0, "Say \"hi\"");
  pane_ui::on_set_cell(model, 3, 0, "\"quoted\"");
  write();
  const pane_ui::SheetGrid cells = model.grid;
  ASSERT_EQ(cells.at(1).at(0), "North\nAmerica");
  const int last_row = static_cast<int>(cells.size()) - 1;
  const int last_column = static_cast<int>(cells.at(0).size()) - 1;
  pane_ui::on_copy_cells(model, 0, 0, last_row, last_column);
  pane_ui::on_clear_cells(model, 1, 0, last_row, last_column);
  pane_ui::on_paste_cells(model, 0, 0, 0, 0);
  EXPECT_EQ(model.grid, cells);
  write();
  DataSheetState* state = data_sheet_state();
  ASSERT_NE(state, nullptr);
  forget_chart_reads();
  auto data = read_chart_data(app_.get(), nullptr, state->shape_id);
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->categories.at(0), "North\nAmerica");
  EXPECT_EQ(data->categories.at(1), "Say \"hi\"");
  EXPECT_EQ(data->categories.at(2), "\"quoted\"");
  EXPECT_EQ(chart::chart_data_to_sheet(*data, model.separators), cells);
}

// A scatter chart's sheet under de-DE: its X refuses "1.5" with a word and keeps its value (the
// point lost its X), and takes "2,5".
TEST_F(SheetWindowTest, a_scatter_sheets_x_is_read_in_the_users_format) {
  test_support::ScopedEnv env{"LC_ALL", "de_DE.UTF-8"};
  const std::int32_t id = open_deck(96, 0, std::nullopt, chart::ChartKind::scatter);
  ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(id)));
  desk_.pump();
  HWND sheet = data_sheet_slot();
  ASSERT_TRUE(IsWindow(sheet));
  const std::shared_ptr<SheetParts> parts = shown_parts(sheet);
  ASSERT_NE(parts, nullptr);
  pane_ui::DataSheetModel& model = *parts->second;
  ASSERT_EQ(model.grid.at(0).at(1), "X");
  auto first_x = [&]() -> std::optional<double> {
    DataSheetState* state = data_sheet_state();
    EXPECT_NE(state, nullptr);
    if (state == nullptr) return std::nullopt;
    forget_chart_reads();
    auto data = read_chart_data(app_.get(), nullptr, state->shape_id);
    EXPECT_TRUE(data) << data.error();
    if (!data) return std::nullopt;
    const std::vector<chart::ScatterPoint> points = chart::scatter_points(*data);
    EXPECT_FALSE(points.empty());
    return points.empty() ? std::nullopt : points[0].x;
  };
  auto write = [&] {
    PostMessageW(sheet, WM_TIMER, pane_ui::data_sheet_write_timer, 0);
    PostMessageW(sheet, WM_TIMER, pane_ui::data_sheet_write_timer, 0);
    desk_.pump();
  };
  const std::string cell = model.grid.at(1).at(1);
  const std::optional<double> x = first_x();
  ASSERT_TRUE(x);
  pane_ui::on_set_cell(model, 1, 1, "1.5");
  write();
  EXPECT_NE(parts->first->message().find("isn't a number"), std::string::npos)
      << parts->first->message();
  EXPECT_EQ(model.grid.at(1).at(1), cell);
  EXPECT_EQ(first_x(), x);
  ASSERT_TRUE(put_clipboard_text("2,5"));
  pane_ui::on_paste_cells(model, 1, 1, 1, 1);
  write();
  EXPECT_EQ(model.grid.at(1).at(1), "2,5");
  EXPECT_EQ(first_x(), 2.5);
}

// Numbers as users type and paste them into the sheet of a chart, under each user's number
// format as the system answers it (LC_ALL here), written by another format or their own (as the
// formats' published definitions write them, and as the platform's locale data does), each
// judged by that format's own reading of the text (tests/support/number_formats.h): the sheet,
// the chart and its workbook hold that number, or the text is refused with a word and all three
// keep what they had.
TEST_F(SheetWindowTest,
       numbers_typed_and_pasted_reach_the_chart_and_its_workbook_as_the_users_format_reads_them) {
  using test_support::NumberFormat;
  struct Locale {
    const char* env;
    const char* format;
  };
  const Locale locales[] = {{"en_US.UTF-8", "en-US"}, {"de_DE.UTF-8", "de-DE"},
                            {"fr_FR.UTF-8", "fr-FR"}, {"es_ES.UTF-8", "es-ES"},
                            {"it_IT.UTF-8", "it-IT"}, {"pt_BR.UTF-8", "pt-BR"},
                            {"de_CH.UTF-8", "de-CH"}, {"hi_IN.UTF-8", "hi-IN"}};
  struct Row {
    const char* format;
    std::string text;
    bool pasted;
  };
  // Fixed rows: a dot decimal under de-DE (the chart got 15 and 375, the sheet showed 1.5), a
  // comma pasted under en-US (15) and under pt-BR, a word pasted (the cell was emptied), the
  // groups of fr-FR, de-CH and hi-IN, Arabic-Indic digits.
  const std::vector<Row> fixed = {
      {"de-DE", "1.5", false},          {"de-DE", "3.75", true},
      {"de-DE", "1,5", true},           {"en-US", "1,5", true},
      {"en-US", "abc", true},           {"pt-BR", "0.5", true},
      {"fr-FR", "1\u202F234,5", false}, {"de-CH", "1\u2019234.5", true},
      {"hi-IN", "12,34,567.5", true},   {"es-ES", "\u0661\u0662,\u0665", false},
  };
  const auto& formats = test_support::number_formats;
  std::mt19937_64 random{test_support::run_seed("SheetWindowNumbers")};
  const int generated = test_support::generated_cases(48);
  test_support::ScopedEnv env;
  for (const Locale& locale : locales) {
    SCOPED_TRACE(locale.format);
    env.set("LC_ALL", locale.env);
    const NumberFormat& reader = test_support::number_format(locale.format);
    std::vector<Row> rows;
    for (const Row& row : fixed)
      if (row.format == std::string_view(locale.format)) rows.push_back(row);
    for (int k = 0; k < generated / int(std::size(locales)) + 1; ++k) {
      std::string whole = std::to_string(random() % 10);
      for (std::size_t n = random() % 8; n > 0; --n)
        whole += char('0' + random() % 10);
      std::string fraction;
      for (std::size_t n = random() % 4; n > 0; --n)
        fraction += char('0' + random() % 10);
      const NumberFormat& writer = formats[random() % std::size(formats)];
      const bool negative = random() % 4 == 0;
      const bool grouped = random() % 2;
      std::string text = test_support::written(writer, negative, whole, fraction, grouped);
      if (random() % 2) {
        const double value =
            std::strtod(((negative ? "-" : "") + whole + "." + fraction).c_str(), nullptr);
        if (auto platform =
                test_support::platform_written(writer, value, int(fraction.size()), grouped))
          text = *platform;
      }
      rows.push_back({writer.name, text, random() % 2 == 0});
    }
    const std::int32_t id = open_deck(96, 0);
    ASSERT_TRUE(open_data_sheet(static_cast<std::uint32_t>(id)));
    desk_.pump();
    HWND sheet = data_sheet_slot();
    ASSERT_TRUE(IsWindow(sheet));
    const std::shared_ptr<SheetParts> parts = shown_parts(sheet);
    ASSERT_NE(parts, nullptr);
    pane_ui::DataSheetModel& model = *parts->second;
    // The system's answer is the format's published one.
    EXPECT_EQ(model.separators.decimal, reader.decimal);
    EXPECT_EQ(model.separators.thousands, reader.group);
    EXPECT_EQ(model.separators.first_group, std::size_t(reader.first));
    EXPECT_EQ(model.separators.next_group, std::size_t(reader.next));
    // The value of the first series at the second category: in the chart and in its workbook.
    auto held = [&]() -> std::pair<std::optional<double>, std::optional<double>> {
      DataSheetState* state = data_sheet_state();
      EXPECT_NE(state, nullptr);
      if (state == nullptr) return {};
      forget_chart_reads();
      auto drawn = read_chart_data(app_.get(), nullptr, state->shape_id);
      EXPECT_TRUE(drawn) << drawn.error();
      auto copied = copy_chart_package(app_.get(), state->slide.get(), state->shape_id);
      EXPECT_TRUE(copied) << copied.error();
      if (!drawn || !copied) return {};
      // The workbook: the package embedded in the chart's parts; its cell B3.
      std::optional<double> stored;
      const auto book = std::find_if(copied->parts.begin(), copied->parts.end(), [](const auto& p) {
        return p.rel_type.ends_with("/package");
      });
      EXPECT_NE(book, copied->parts.end()) << "no workbook";
      if (book != copied->parts.end()) {
        auto cells = chart::read_workbook_grid(book->bytes);
        EXPECT_TRUE(cells) << cells.error();
        if (cells && cells->size() > 2 && (*cells)[2].size() > 1) {
          EXPECT_FALSE(std::holds_alternative<std::string>((*cells)[2][1])) << "a text";
          if (const double* number = std::get_if<double>(&(*cells)[2][1])) stored = *number;
        }
      }
      return {drawn->series.at(0).values.at(1), stored};
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.pasted ? "pasted " : "typed ") + row.text + " (as " +
                   row.format + " writes it)");
      const std::optional<double> reference = test_support::reference_reading(reader, row.text);
      const std::string cell_before = model.grid.at(2).at(1);
      const auto before = held();
      if (row.pasted) {
        ASSERT_TRUE(put_clipboard_text(row.text));
        pane_ui::on_paste_cells(model, 2, 1, 2, 1);
      } else {
        pane_ui::on_set_cell(model, 2, 1, row.text);
      }
      // The first pass takes the changed grid in, the second writes it.
      PostMessageW(sheet, WM_TIMER, pane_ui::data_sheet_write_timer, 0);
      PostMessageW(sheet, WM_TIMER, pane_ui::data_sheet_write_timer, 0);
      desk_.pump();
      ASSERT_TRUE(IsWindow(sheet));
      const auto after = held();
      if (reference) {
        EXPECT_EQ(model.grid.at(2).at(1), row.text);
        EXPECT_EQ(after.first, reference) << "the chart";
        EXPECT_EQ(after.second, reference) << "the workbook";
      } else {
        EXPECT_NE(parts->first->message().find("isn't a number"), std::string::npos)
            << "refused without a word: " << parts->first->message();
        EXPECT_EQ(model.grid.at(2).at(1), cell_before);
        EXPECT_EQ(after, before) << "the chart and its workbook kept their value";
      }
    }
    TearDown();
  }
}

}  // namespace
}  // namespace corvella::windows
