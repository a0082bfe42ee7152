// The chart data sheet's write-back: the sheet the user edited becomes the chart's data and the
// chart on the slide is rebuilt from it as one undo step; the sheet closes itself when its chart
// has gone from its slide. Everything runs on the presentation program's UI thread, which owns
// the data sheet window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <desktop/input.h>
#include <desktop/win32.h>
#include <oleauto/oleauto.h>

#include "base/borrow.h"
#include "chart/host.h"
#include "chart/model.h"
#include "chart/sheet.h"

namespace corvella::windows {

using oleauto::ComPtr;

// The data sheet window's state.
struct DataSheetState {
  ComPtr<IDispatch> application;
  ComPtr<IDispatch> slide;  // the chart's slide; null: the slide in the active window
  // The presentation the chart's slide belongs to and its `FullName` at the opening: the chart
  // is looked up there, not in whichever presentation is active. Null: the active one.
  ComPtr<IDispatch> presentation;
  std::string presentation_name;
  // The `SlideID` of the slide the chart stands on, kept when the user shows another slide.
  std::int32_t slide_id = 0;
  std::int32_t shape_id = 0;
  chart::ChartKind kind = chart::ChartKind::clustered;  // the kind the sheet was opened with
  // The newest sheet not yet written; a newer one replaces it.
  BorrowCell<std::optional<chart::SheetRows>> pending;
  std::size_t series_shown = 0;
  // The separators the sheet shows and reads numbers with: the user's at its opening.
  chart::NumberSeparators separators;
  // The colours the window shows beside its series columns.
  std::vector<core::Rgb> series_colors;
  // Why the last sheet written was refused (the user's cells in its way, with their range; a
  // workbook that can't be edited), shown in the sheet's status line; empty once one is written.
  std::string refusal;
  // The sheet of the chart as it stands after that refusal, for the grid to show what was kept;
  // none once a sheet is written, or when the chart could not be read again.
  std::optional<chart::SheetRows> kept;
};

// The chart's data as the sheet shows it (its categories in the order of its sheet) with its
// record when it has one that reads; the read's failure text.
struct ShownChart {
  chart::ChartData data;
  std::optional<chart::Tag> tag;
};
std::expected<ShownChart, std::string> chart_as_the_sheet_shows_it(chart::ChartHost& host,
                                                                   std::int32_t shape_id);

// The decimal and thousands separators of the user's locale and its digit groups
// (LOCALE_SDECIMAL, LOCALE_STHOUSAND and LOCALE_SGROUPING of LOCALE_NAME_USER_DEFAULT); each one
// the system doesn't answer is the default ("." and ",", groups of three).
chart::NumberSeparators user_number_separators();

// Replaces the colours the sheet shows beside its series columns.
void set_datasheet_series_colors(DataSheetState& state, std::vector<core::Rgb> colors);

// Writes the pending sheet back, if there is one, in a new undo entry ("datasheet: wrote {}x{}
// in {} ms" or "datasheet: not written: {}" in the add-in's log, the refusal kept in the state's
// `refusal` and the chart's sheet as it stands in its `kept` for the sheet to show). A write that gives the chart a new shape id moves the state
// to it.
void apply_datasheet(DataSheetState& state, HWND window);

// Closes the window and drops the pending sheet when the chart is definitely absent from its
// own slide (its presentation closed, the slide gone, no shape of that id on it, or the shape
// holding no chart); true then. A look-up that fails keeps the window and the pending sheet and is logged.
bool close_datasheet_if_gone(DataSheetState& state, HWND window);

// The presentation program's main window: the foreground window's root owner when it is this
// process's "PPTFrameClass" window, else the application's `HWND`; null when neither is found.
HWND presentation_window(IDispatch* application);

}  // namespace corvella::windows
