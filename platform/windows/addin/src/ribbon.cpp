// The ribbon markup, the built-in command table, routing repurposed commands to the chart
// toolbar, and the windows the ribbon's callbacks wake or message.
#include "addin/ribbon.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include <desktop/win32.h>

#include "base/addin_log.h"
#include "base/host_neighbours.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "bridge/shapes.h"
#include "chart_toolbar/controller.h"
#include "datasheet/sheet_window.h"
#include "pane_ui/pane_globals.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/pane_wnd_proc.hpp"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

using K = RoutedKind;

// Each row ties an idMso to a kind, a number and a text. The number tells apart commands of one
// kind: ObjectSendToBack is order 1, AlignDistributeVertically is align 7, FontSizeDecrease is
// font_size 1. Bold and Italic share font_style and 0, so only the text separates them. The array
// size must follow the rows: with 27 declared and 26 written, the last row would be filled in
// silently with an empty id, while a 28th row would not compile.
constexpr std::array<BuiltinCommand, 27> command_table = {{
    {"Cut", {K::cut, 0, {}}},
    {"Copy", {K::copy, 0, {}}},
    {"PasteDuplicate", {K::duplicate, 0, {}}},
    {"Delete", {K::remove, 0, {}}},
    {"CopySplitButton", {K::not_routed, 0, {}}},
    {"ObjectBringToFront", {K::order, 0, {}}},
    {"ObjectSendToBack", {K::order, 1, {}}},
    {"ObjectBringForward", {K::order, 2, {}}},
    {"ObjectSendBackward", {K::order, 3, {}}},
    {"ObjectsArrangeMenu", {K::not_routed, 0, {}}},
    {"ObjectBringForwardMenu", {K::not_routed, 0, {}}},
    {"ObjectSendBackwardMenu", {K::not_routed, 0, {}}},
    {"ObjectsAlignLeftSmart", {K::align, 0, {}}},
    {"ObjectsAlignCenterHorizontalSmart", {K::align, 1, {}}},
    {"ObjectsAlignRightSmart", {K::align, 2, {}}},
    {"ObjectsAlignTopSmart", {K::align, 3, {}}},
    {"ObjectsAlignMiddleVerticalSmart", {K::align, 4, {}}},
    {"ObjectsAlignBottomSmart", {K::align, 5, {}}},
    {"AlignDistributeHorizontally", {K::align, 6, {}}},
    {"AlignDistributeVertically", {K::align, 7, {}}},
    {"ObjectAlignMenu", {K::not_routed, 0, {}}},
    {"Bold", {K::font_style, 0, "font_bold"}},
    {"Italic", {K::font_style, 0, "font_italic"}},
    {"FontSizeIncrease", {K::font_size, 0, {}}},
    {"FontSizeDecrease", {K::font_size, 1, {}}},
    {"Font", {K::not_routed, 0, {}}},
    {"FontSize", {K::not_routed, 0, {}}},
}};

// The fixed markup; "<ribbon>" stands in it once, where the generated commands go.
constexpr std::string_view fixed_markup =
    R"(<customUI xmlns="http://schemas.microsoft.com/office/2009/07/customui" onLoad="OnRibbonLoad" loadImage="LoadImage">)"
    R"(<ribbon><tabs><tab id="cvTab" label="Corvella">)"
    R"(<group id="cvMain" label="Corvella" image="logo">)"
    R"(<button id="cvPane" label="Corvella" image="logo" size="large" onAction="OnAction" supertip="Show or hide the Corvella pane: alignment, sizing, chat and template checks."/>)"
    R"(<button id="cvLibrary" label="Library" image="library" size="large" onAction="OnAction" supertip="Insert a graphic from the library: steps, a timeline, key figures, a SWOT and more, filled in and drawn in the template's colors."/>)"
    R"(</group>)"
    R"(<group id="cvCharts" label="Charts" image="chart_stacked">)"
    R"(<gallery id="cvChartGallery" label="Chart" image="chart_stacked" size="large" columns="3" itemWidth="32" itemHeight="32" showItemLabel="false" onAction="OnChart" getEnabled="GetEnabled" getSupertip="GetSupertip" screentip="Insert a chart">)"
    R"(<item id="cvChart_stacked" label="Stacked column" screentip="Stacked column" image="chart_stacked"/>)"
    R"(<item id="cvChart_clustered" label="Clustered column" screentip="Clustered column" image="chart_clustered"/>)"
    R"(<item id="cvChart_stacked100" label="100% column" screentip="100% column" image="chart_stacked100"/>)"
    R"(<item id="cvChart_bar_stacked" label="Stacked bar" screentip="Stacked bar" image="chart_bar_stacked"/>)"
    R"(<item id="cvChart_bar_clustered" label="Clustered bar" screentip="Clustered bar" image="chart_bar_clustered"/>)"
    R"(<item id="cvChart_bar_stacked100" label="100% bar" screentip="100% bar" image="chart_bar_stacked100"/>)"
    R"(<item id="cvChart_line" label="Line" screentip="Line" image="chart_line"/>)"
    R"(<item id="cvChart_area" label="Stacked area" screentip="Stacked area" image="chart_area"/>)"
    R"(<item id="cvChart_area100" label="100% area" screentip="100% area" image="chart_area100"/>)"
    R"(<item id="cvChart_pie" label="Pie" screentip="Pie" image="chart_pie"/>)"
    R"(<item id="cvChart_doughnut" label="Doughnut" screentip="Doughnut" image="chart_doughnut"/>)"
    R"(<item id="cvChart_scatter" label="Scatter" screentip="Scatter" image="chart_scatter" supertip="Points at their X and Y, a row each, in groups by color and marker."/>)"
    R"(<item id="cvChart_bubble" label="Bubble" screentip="Bubble" image="chart_bubble" supertip="Points at their X and Y, sized by a third value."/>)"
    R"(<item id="cvChart_waterfall" label="Build-up waterfall" screentip="Build-up waterfall" image="chart_waterfall" supertip="Steps up and down to a total. Type e in its data for the total so far."/>)"
    R"(<item id="cvChart_waterfall_down" label="Build-down waterfall" screentip="Build-down waterfall" image="chart_waterfall_down" supertip="A total broken down into its parts. Type e in its data for what's left."/>)"
    R"(</gallery>)"
    R"(<button id="cvChartData" label="Data" image="chart_datasheet" size="large" onAction="OnAction" getEnabled="GetEnabled" getSupertip="GetSupertip" screentip="Edit the chart's data"/>)"
    R"(</group>)"
    R"(<group id="cvEdit" label="Edit" imageMso="Paste">)"
    R"(<control idMso="PasteMenu" size="large"/>)"
    R"(<control idMso="FormatPainter" showLabel="false"/>)"
    R"(<control idMso="PickUpStyle" showLabel="false"/>)"
    R"(<control idMso="PasteApplyStyle" showLabel="false"/>)"
    R"(</group>)"
    R"(<group id="cvSlide" label="Slide" imageMso="SlideNewGallery">)"
    R"(<control idMso="SlideReset" showLabel="false"/>)"
    R"(<control idMso="SlideLayoutGallery" showLabel="false"/>)"
    R"(<control idMso="SlideNewGallery" showLabel="false"/>)"
    R"(</group>)"
    R"(<group id="cvInsert" label="Insert" imageMso="ShapesInsertGallery">)"
    R"(<control idMso="ShapesInsertGallery" showLabel="false"/>)"
    R"(<control idMso="TextBoxInsert" showLabel="false"/>)"
    R"(<control idMso="ShapeRectangle" showLabel="false"/>)"
    R"(<control idMso="PictureInsertFromFilePowerPoint" showLabel="false"/>)"
    R"(<control idMso="IconInsertFromFile" showLabel="false"/>)"
    R"(<control idMso="ShapeOval" showLabel="false"/>)"
    R"(<control idMso="ChartInsert" showLabel="false"/>)"
    R"(<control idMso="SmartArtInsert" showLabel="false"/>)"
    R"(<control idMso="ShapeStraightConnector" showLabel="false"/>)"
    R"(<control idMso="TableInsertGallery" showLabel="false"/>)"
    R"(<control idMso="SymbolInsert" showLabel="false"/>)"
    R"(<control idMso="ShapeElbowConnector" showLabel="false"/>)"
    R"(</group>)"
    R"(<group id="cvText" label="Text" imageMso="ChangeCaseGallery">)"
    R"(<control idMso="Font" showLabel="false"/>)"
    R"(<box id="cvTextStyle" boxStyle="horizontal">)"
    R"(<control idMso="Bold" showLabel="false"/>)"
    R"(<control idMso="Italic" showLabel="false"/>)"
    R"(<control idMso="Underline" showLabel="false"/>)"
    R"(<control idMso="Strikethrough" showLabel="false"/>)"
    R"(</box>)"
    R"(<box id="cvTextAlign" boxStyle="horizontal">)"
    R"(<control idMso="AlignLeft" showLabel="false"/>)"
    R"(<control idMso="AlignCenter" showLabel="false"/>)"
    R"(<control idMso="AlignRight" showLabel="false"/>)"
    R"(<control idMso="AlignJustify" showLabel="false"/>)"
    R"(</box>)"
    R"(<control idMso="FontSize" showLabel="false"/>)"
    R"(<control idMso="ChangeCaseGallery" showLabel="false"/>)"
    R"(<box id="cvTextIndent" boxStyle="horizontal">)"
    R"(<control idMso="IndentDecrease" showLabel="false"/>)"
    R"(<control idMso="IndentIncrease" showLabel="false"/>)"
    R"(</box>)"
    R"(<control idMso="FontSizeIncrease" showLabel="false"/>)"
    R"(<control idMso="CharacterSpacingGallery" showLabel="false"/>)"
    R"(<control idMso="BulletsGallery" showLabel="false"/>)"
    R"(<control idMso="FontSizeDecrease" showLabel="false"/>)"
    R"(<control idMso="LineSpacingGalleryPowerPoint" showLabel="false"/>)"
    R"(<control idMso="NumberingGallery" showLabel="false"/>)"
    R"(<control idMso="Subscript" showLabel="false"/>)"
    R"(<control idMso="TextDirectionGallery" showLabel="false"/>)"
    R"(<control idMso="TextAlignGallery" showLabel="false"/>)"
    R"(<control idMso="Superscript" showLabel="false"/>)"
    R"(<control idMso="ClearFormatting" showLabel="false"/>)"
    R"(<control idMso="FontColorPicker" showLabel="false"/>)"
    R"(</group>)"
    R"(<group id="cvArrange" label="Arrange" imageMso="ObjectBringToFront">)"
    R"(<control idMso="ObjectBringToFront" showLabel="false"/>)"
    R"(<control idMso="ObjectRotateRight90" showLabel="false"/>)"
    R"(<control idMso="ObjectsGroup" showLabel="false"/>)"
    R"(<control idMso="ObjectSendToBack" showLabel="false"/>)"
    R"(<control idMso="ObjectRotateLeft90" showLabel="false"/>)"
    R"(<control idMso="ObjectsUngroup" showLabel="false"/>)"
    R"(<control idMso="ObjectBringForward" showLabel="false"/>)"
    R"(<control idMso="ObjectFlipHorizontal" showLabel="false"/>)"
    R"(<control idMso="ObjectsRegroup" showLabel="false"/>)"
    R"(<control idMso="ObjectSendBackward" showLabel="false"/>)"
    R"(<control idMso="ObjectFlipVertical" showLabel="false"/>)"
    R"(<control idMso="SelectionPane" showLabel="false"/>)"
    R"(</group>)"
    R"(<group id="cvShape" label="Shape" imageMso="ShapeFillColorPicker">)"
    R"(<control idMso="ShapeFillColorPicker" showLabel="false"/>)"
    R"(<control idMso="ShapeOutlineColorPicker" showLabel="false"/>)"
    R"(<control idMso="OutlineWeightGallery" showLabel="false"/>)"
    R"(<control idMso="OutlineDashesGallery" showLabel="false"/>)"
    R"(<control idMso="ArrowStyleGallery" showLabel="false"/>)"
    R"(<control idMso="ShapeChangeShapeGallery" showLabel="false"/>)"
    R"(<control idMso="ObjectEditPoints" showLabel="false"/>)"
    R"(<control idMso="CombineShapesGallery" showLabel="false"/>)"
    R"(<control idMso="PictureCropTools" showLabel="false"/>)"
    R"(<control idMso="ShapeHeight" showLabel="false"/>)"
    R"(<control idMso="ShapeWidth" showLabel="false"/>)"
    R"(</group>)"
    R"(<group id="cvHelp" label="Help" imageMso="Info">)"
    R"(<button id="cvAbout" label="About" imageMso="Info" size="large" onAction="OnAction"/>)"
    R"(</group>)"
    R"(</tab></tabs></ribbon></customUI>)";

// The queue holds pointers to rows of command_table, which is constant and static, so a queued
// pointer can't dangle while the module is loaded. As the object is thread_local, a row queued on
// one thread can't be seen from another: whoever empties the queue has to run on the thread that
// filled it.
thread_local RoutedCommands routing;
// The data sheet's window and whether a wake message is already on its way to it. The hooks set in
// open_data_sheet() write both fields.
thread_local WakeSlot data_sheet;
// Keeps the shape ids passed to open_data_sheet() and the count of ended sessions. A failure text
// set here makes open_data_sheet() answer with it at once.
thread_local DataSheetStandIn data_sheet_record;

}  // namespace

std::span<const BuiltinCommand> builtin_commands() {
  return command_table;
}

// Compares the whole id, case included, so "Cut" is found and "cut" isn't. The answer points into
// the static table and may be kept; it is null for an id without a row.
const BuiltinCommand* find_builtin_command(std::string_view id_mso) {
  for (const BuiltinCommand& row : command_table) {
    if (row.id_mso == id_mso) return &row;
  }
  return nullptr;
}

// Builds the commands element from command_table and splices it into a copy of the fixed markup,
// so a row added to the table reaches the ribbon without an edit to the markup. The customUI
// schema wants the commands element ahead of the ribbon element, hence the place of the splice.
std::string ribbon_markup() {
  std::string commands = "<commands>";
  for (const BuiltinCommand& row : command_table) {
    // A command listed in the commands element sends its click to OnCommand in place of the
    // built-in action. Rows skipped here keep their built-in behavior.
    if (!row.repurposed()) continue;
    // The id goes into the XML unescaped. This works because the table's ids are made of letters
    // only; one with a quote or an ampersand would break the document.
    commands += fmt::format(R"(<command idMso="{}" onAction="OnCommand"/>)", row.id_mso);
  }
  // The opening ribbon tag is added again at the end because the replacement below takes out the
  // one it finds.
  commands += "</commands><ribbon>";
  std::string markup(fixed_markup);
  // The result isn't tested, so the marker has to stay in the fixed markup in exactly this form.
  // Were it written with an attribute, find() would answer npos and replace() would throw
  // std::out_of_range.
  const std::size_t at = markup.find("<ribbon>");
  markup.replace(at, std::string_view("<ribbon>").size(), commands);
  return markup;
}

// A reference to the calling thread's own object, so changes made through it are what
// route_builtin_command() sees on that thread.
RoutedCommands& routed_commands() {
  return routing;
}

// Answers true only when the row is queued and its wake-up posted. On false the queue is as it was
// before the call, so the caller can treat the command as not taken.
bool route_builtin_command(std::string_view id_mso) {
  const BuiltinCommand* row = find_builtin_command(id_mso);
  // A chart the toolbar serves is no longer in the program's own selection.
  const bool chart_selected = routing.chart_selected || charts_selected_for_commands;
  // execute_mso() sets running_own_command while PowerPoint carries out a command. One that comes
  // back here meanwhile is refused; otherwise it would be queued for the chart instead of reaching
  // PowerPoint's own selection.
  if (row == nullptr || routing.running_own_command || !chart_selected) return false;
  // The row is handed over only when the toolbar window is there to take it; a row queued
  // without its wake-up would run later on whatever chart is selected then.
  HWND toolbar = chart_toolbar().window();
  if (toolbar == nullptr) return false;
  // The row goes in before the message is posted, so it is already there when the toolbar handles
  // the wake-up. PostMessageW returns without running the handler, so after a failed post the last
  // element is still this row: a queue of Copy and Cut goes back to Copy alone.
  routing.queue.push_back(row);
  if (PostMessageW(toolbar, WM_ROUTED_COMMANDS, 0, 0) == FALSE) {
    routing.queue.pop_back();
    return false;
  }
  return true;
}

// Runs a built-in command on PowerPoint's own selection through CommandBars.ExecuteMso. The caller
// gets no result: without an application or a selection nothing happens, and a failed call is only
// logged.
void execute_mso(std::string_view id_mso) {
  auto application = current_application();
  if (!application || !*application) return;
  // The list serves only to see whether there is something to act on. A failed query counts the
  // same as an empty list, and neither is logged.
  DispatchResult<std::vector<ComPtr<IDispatch>>> selected = active_view_type(application->get());
  if (!selected || selected->empty()) return;

  // Set only after the early returns above, so none of them can leave it on.
  routing.running_own_command = true;
  // The steps sit in a lambda so that a failure in either call still comes out at the line that
  // clears the flag. A plain return from the function would leave running_own_command set, and
  // route_builtin_command() would then refuse every later command on this thread.
  DispatchResult<void> outcome = [&]() -> DispatchResult<void> {
    DispatchResult<ComPtr<IDispatch>> bars = dispatch_get_object(application->get(), "CommandBars");
    if (!bars) return std::unexpected(std::move(bars.error()));
    std::array<Variant, 1> args{Variant::text(id_mso)};
    DispatchResult<Variant> run = dispatch_call(bars->get(), "ExecuteMso", invoke_method, args);
    if (!run) return std::unexpected(std::move(run.error()));
    return {};
  }();
  routing.running_own_command = false;
  if (!outcome) {
    write_addin_log(
        fmt::format("chart toolbar: {} not done to PowerPoint's selection beside ours: {}", id_mso,
                    outcome.error().log_form()));
  }
}

// Keeps at most one wake message under way for a slot: three calls before the window handles the
// first post one message. The receiving side has to clear wake_posted when the message arrives, or
// later calls do nothing. A slot without a window is skipped.
void wake_window(WakeSlot& slot, UINT message) {
  if (slot.window == nullptr || slot.wake_posted) return;
  slot.wake_posted = true;
  // After a failed post no message will arrive to clear the flag, so it is cleared here and the
  // next call can try again.
  if (PostMessageW(slot.window, message, 0, 0) == FALSE) slot.wake_posted = false;
}

void wake_pane_window() {
  pane_ui::post_pane_refresh();
}

// The window in the slot is null until the sheet reports one, and wake_window() on it does nothing
// until then.
WakeSlot& data_sheet_window() {
  return data_sheet;
}

DataSheetStandIn& data_sheet_stand_in() {
  return data_sheet_record;
}

// Answers nullopt when the sheet opened and the error text when it did not. A failure set in the
// record is returned before anything is recorded or opened.
std::optional<std::string> open_data_sheet(std::int32_t shape_id) {
  if (data_sheet_record.failure) return data_sheet_record.failure;
  // Recorded before the attempt, so the list also holds ids whose sheet then failed to open.
  data_sheet_record.opened.push_back(shape_id);
  DataSheetHooks hooks;
  // These lambdas capture nothing and name thread_local objects, so they change the copies of the
  // thread they run on. They have to be called on the thread whose data_sheet slot is used for
  // waking. A changed window starts with wake_posted false, as a message posted to the former
  // window can't clear the flag for the new one.
  hooks.window_changed = [](HWND window) { data_sheet = WakeSlot{window, false}; };
  // The counterpart of wake_window(): without it the first wake would also be the last.
  hooks.check_arrived = [] { data_sheet.wake_posted = false; };
  hooks.end_chart_session = [] { take_chart_session(); };
  // The second argument selects the data sheet's own overload, so this is not a call of the
  // function to itself.
  if (auto opened = corvella::windows::open_data_sheet(static_cast<std::uint32_t>(shape_id), hooks);
      !opened) {
    return opened.error();
  }
  return std::nullopt;
}

// Only counts; the sheet's window and its wake slot are left alone.
void take_chart_session() {
  ++data_sheet_record.sessions_ended;
}

// Answers false whenever the pane can't show the text, so that show_user_message() can turn to a
// message box.
bool show_in_pane(std::string_view text) {
  HWND window = pane_ui::pane_thread_values().pane_window;
  // IsWindowVisible also answers false when a parent window is hidden. A notice put into a hidden
  // pane would go unseen, so that case counts as not shown.
  if (window == nullptr || IsWindowVisible(window) == FALSE) return false;
  // The window's user data has to hold a PaneState pointer or zero, since the cast can't check it.
  // Zero, as in a window whose state isn't attached, ends in the null test below.
  auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr) return false;
  // A named object, so that it lasts until the function returns and spans both the notice and the
  // frame request. If it tests false, the state is left untouched.
  pane_ui::PaneStateChange change(*state);
  if (!change) return false;
  // The length is passed because a string_view need not end in a zero. QString makes its own copy,
  // so the caller's text may go away after the call.
  pane_ui::show_pane_notice(*state, QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  pane_ui::request_pane_frame(*state, window);
  return true;
}

// The box is only the fallback, so the text is shown in one place and not in both.
void show_user_message(std::string_view text) {
  if (!show_in_pane(text)) show_message_box(text);
}

}  // namespace corvella::windows
