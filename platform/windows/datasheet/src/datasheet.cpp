/*
 * Carries edits from an open data sheet into its PowerPoint chart, and finds out whether that
 * chart still exists. What passes between the two sides lies in `DataSheetState`: edited rows wait
 * in `pending` until `apply_datasheet` takes them and has the chart written. It then stores either
 * the new shape id and series colours, or a refusal with the rows the chart kept, for its caller
 * to show. `close_datasheet_if_gone` drops the waiting rows and destroys the window, but only when
 * the look-up has answered that the chart is gone. Numbers are written and read with the same
 * `separators` of the state, so a cell reads back as it was shown.
 */
#include "datasheet/datasheet.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <oleauto/locale.h>

#include "base/addin_log.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "chart/facts.h"
#include "chart/layout.h"
#include "chart/worksheet.h"
#include "chart_host/chart_host.h"

namespace corvella::windows {

namespace {

constexpr std::u16string_view frame_class = u"PPTFrameClass";

// The `Slides` of the presentation the sheet was opened in: none when that presentation is no
// longer open (the one held answers no more and no open presentation has its `FullName`), the
// failure's text when a look-up failed. A sheet that kept no presentation looks in the active one.
std::expected<std::optional<ComPtr<IDispatch>>, std::string> slides_of_its_presentation(
    const DataSheetState& state) {
  if (!state.presentation) {
    auto active = dispatch_get_object(state.application.get(), "ActivePresentation");
    if (!active) return std::unexpected(powerpoint_error(std::move(active.error())));
    auto slides = dispatch_get_object(active->get(), "Slides");
    if (!slides) return std::unexpected(powerpoint_error(std::move(slides.error())));
    return std::move(*slides);
  }
  // The held presentation still answers when it was only saved under another name.
  auto slides = dispatch_get_object(state.presentation.get(), "Slides");
  if (slides) return std::move(*slides);
  auto open = find_presentation(state.application.get(), state.presentation_name);
  // Only this one error text means closed. Any other failure has to stay an error, because the
  // caller takes "none" as proof that the chart is gone, and the sheet is then closed.
  if (!open && open.error() == presentation_closed_text) return std::nullopt;
  if (!open) return std::unexpected(std::move(open.error()));
  // Still open under its name (or opened again): the held one's failure is only a failed look-up.
  return std::unexpected(powerpoint_error(std::move(slides.error())));
}

// Whether the chart stands on its slide: true or false when that is known, the failure's text
// when a look-up failed.
std::expected<bool, std::string> chart_on_its_slide(const DataSheetState& state) {
  ComPtr<IDispatch> slide = state.slide;
  // With a slide id the held slide is set aside and looked for again by id, so a deleted slide
  // comes out as a plain false and not as a failed call on a dead object.
  if (!slide || state.slide_id != 0) {
    auto slides = slides_of_its_presentation(state);
    if (!slides) return std::unexpected(std::move(slides.error()));
    if (!*slides) return false;  // its presentation was closed
    auto items = dispatch_collection_items((**slides).get());
    if (!items) return std::unexpected(powerpoint_error(std::move(items.error())));
    // Emptied first, so that a null after the loop can only mean that no slide had the id.
    slide = {};
    for (ComPtr<IDispatch>& item : *items) {
      auto id = dispatch_get_i32(item.get(), "SlideID");
      // The slide whose id can't be read might be the one sought, so the search ends as unknown
      // and not as false.
      if (!id) return std::unexpected(powerpoint_error(std::move(id.error())));
      if (*id == state.slide_id) {
        slide = std::move(item);
        break;
      }
    }
    if (!slide) return false;  // its slide was deleted
  }
  auto shapes = dispatch_get_object(slide.get(), "Shapes");
  if (!shapes) return std::unexpected(powerpoint_error(std::move(shapes.error())));
  auto found = search_shapes_by_id(shapes->get(), state.shape_id);
  if (!found) return std::unexpected(powerpoint_error(std::move(found.error())));
  if (!*found) return false;
  auto has_chart = dispatch_get_i32((**found).get(), "HasChart");
  if (!has_chart) return std::unexpected(powerpoint_error(std::move(has_chart.error())));
  // Office answers true as -1. A shape that has the id but holds no chart counts as gone.
  return *has_chart == -1;
}

// One item of the user's locale as UTF-8; none when the system doesn't answer it.
std::optional<std::string> user_locale_text(LCTYPE item) {
  WCHAR buffer[LOCALE_NAME_MAX_LENGTH] = {};
  const int written =
      GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, buffer, LOCALE_NAME_MAX_LENGTH);
  // The count includes the terminating null: "." gives 2 and a text of length 1. A failure gives 0
  // and an empty text 1, and both count as no answer.
  if (written <= 1) return std::nullopt;
  return oleauto::to_utf8(std::u16string_view(buffer, static_cast<std::size_t>(written - 1)));
}

}  // namespace

// An item the system doesn't answer leaves the default of `NumberSeparators` in place, so the
// result can mix both.
chart::NumberSeparators user_number_separators() {
  chart::NumberSeparators separators;
  if (auto decimal = user_locale_text(LOCALE_SDECIMAL)) separators.decimal = std::move(*decimal);
  if (auto thousands = user_locale_text(LOCALE_STHOUSAND))
    separators.thousands = std::move(*thousands);
  // "3;0" groups by threes, "3;2;0" three then twos: the first two sizes; a size of 0 (or none)
  // repeats the one before.
  if (auto grouping = user_locale_text(LOCALE_SGROUPING)) {
    std::size_t sizes[2] = {0, 0};
    std::size_t count = 0;
    // "3;2;0" reads 3, then 2, and stops at two sizes: first group 3, next groups 2. "3;0" reads 3
    // and 0, so the next groups are 3 as well.
    for (std::size_t at = 0; at < grouping->size() && count < 2;) {
      std::size_t end = grouping->find(';', at);
      if (end == std::string::npos) end = grouping->size();
      const std::string part = grouping->substr(at, end - at);
      // Anything but a single digit ends the reading; the sizes read before it still count.
      if (part.size() != 1 || part[0] < '0' || part[0] > '9') break;
      sizes[count++] = std::size_t(part[0] - '0');
      at = end + 1;
    }
    if (sizes[0] > 0) {
      separators.first_group = sizes[0];
      separators.next_group = sizes[1] > 0 ? sizes[1] : sizes[0];
    }
  }
  return separators;
}

// Does nothing without waiting rows, so it may be called at any time. `window` serves only to give
// the focus back and may be null.
void apply_datasheet(DataSheetState& state, HWND window) {
  std::optional<chart::SheetRows> sheet;
  {
    auto pending = state.pending.write();
    // Taking the rows empties `pending` at once, so a refused change is not tried again by the
    // next call. The access ends with this block, before the calls into PowerPoint.
    sheet = std::exchange(*pending, std::nullopt);
  }
  if (!sheet) return;
  const auto started = std::chrono::steady_clock::now();
  // Noted before the write, which can bring another window to the front. The focus is taken back
  // below only if the sheet had it, so a user working elsewhere isn't interrupted.
  const bool in_front = window != nullptr && GetForegroundWindow() == window;

  // Has to come before the write, so that undo takes back this edit and not the user's earlier
  // step with it. Without an application the write is still tried.
  if (auto application = current_application()) start_undo_entry(application->get());

  BridgeChartHost host(state.application, state.slide);
  auto written =
      chart::write_sheet_to_chart(host, state.shape_id, state.kind, *sheet, state.separators);

  if (in_front && GetForegroundWindow() != window) {
    SetForegroundWindow(window);
    SetFocus(window);
  }

  if (!written) {
    write_addin_log("datasheet: not written: " + written.error());
    state.refusal = written.error();
    // The grid shows what the chart kept, not the refused change.
    state.kept.reset();
    // `state.shape_id` is still the id from before the write here. If this reading fails too,
    // `kept` stays empty and the grid has nothing to go back to.
    if (auto shown = chart_as_the_sheet_shows_it(host, state.shape_id))
      state.kept = chart::chart_data_to_sheet(shown->data, state.separators);
    else
      write_addin_log("datasheet: its chart could not be read again: " + shown.error());
    return;
  }
  // An empty refusal is how the caller sees that the change was written.
  state.refusal.clear();
  state.kept.reset();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  write_addin_log(
      fmt::format("datasheet: wrote {}x{} in {} ms", written->categories, written->series, ms));
  // A rewritten chart can be a new shape. With the old id the next look-up would find nothing and
  // close the sheet as if its chart had been deleted.
  if (written->shape_id != state.shape_id) {
    write_addin_log(
        fmt::format("datasheet: its chart was written anew as shape {}", written->shape_id));
    state.shape_id = written->shape_id;
  }
  // Colours are worked out again only when the number of series changed. If the shape's box or the
  // theme can't be read, an empty list replaces the old colours.
  if (written->series != state.series_shown) {
    state.series_shown = written->series;
    std::vector<core::Rgb> colors;
    auto box = host.host_shape_by_id(written->shape_id);
    auto theme = host.host_theme_colors();
    if (box && theme) {
      const chart::LayoutSizes sizes{box->width, box->height, 14};
      colors = chart::series_colors(
          chart::layout_with_other(written->data, *theme, written->tag.style, sizes),
          written->series);
    }
    set_datasheet_series_colors(state, std::move(colors));
  }
}

// Fails only when the chart's data can't be read. A missing or unreadable tag is no error: the
// data then keeps the order it is stored in.
std::expected<ShownChart, std::string> chart_as_the_sheet_shows_it(chart::ChartHost& host,
                                                                   std::int32_t shape_id) {
  auto read = chart::read_chart_from_shape(host, shape_id);
  if (!read) return std::unexpected(read.error());
  ShownChart shown;
  if (auto text = host.read_chart_tag(shape_id); text && *text) {
    if (auto parsed = chart::parse_tag(**text)) shown.tag = std::move(*parsed);
  }
  shown.data = shown.tag ? chart::data_in_sheet_order(*read, shown.tag->style.axes.rows)
                         : chart::clone_chart_data(*read);
  return shown;
}

void set_datasheet_series_colors(DataSheetState& state, std::vector<core::Rgb> colors) {
  state.series_colors = std::move(colors);
}

// True only when the chart is known to be gone. A failed look-up is logged and answers false,
// because closing on a passing failure would lose the user's edits.
bool close_datasheet_if_gone(DataSheetState& state, HWND window) {
  auto there = chart_on_its_slide(state);
  if (!there) {
    write_addin_log("datasheet: its chart could not be looked up; the sheet stays open: " +
                    there.error());
    return false;
  }
  if (*there) return false;
  write_addin_log("datasheet: its chart is gone");
  {
    // Dropped before the window goes, so that a last `apply_datasheet` finds nothing to write to a
    // chart that no longer exists.
    auto pending = state.pending.write();
    pending->reset();
  }
  // Destroying the window can end the host that holds `state`, so nothing reads `state` after
  // this.
  if (window != nullptr) DestroyWindow(window);
  return true;
}

HWND presentation_window(IDispatch* application) {
  // The root owner is found through parents and owners, so focus in a pane or an owned dialog
  // still leads to the frame.
  if (HWND owner = GetAncestor(GetForegroundWindow(), GA_ROOTOWNER)) {
    DWORD process = 0;
    GetWindowThreadProcessId(owner, &process);
    WCHAR name[32] = {};
    const int length = GetClassNameW(owner, name, 32);
    // The process is compared too, since another running PowerPoint has frames of the same class.
    if (process == GetCurrentProcessId() && length > 0 &&
        std::u16string_view(name, static_cast<std::size_t>(length)) == frame_class)
      return owner;
  }
  if (application == nullptr) return nullptr;
  auto handle = dispatch_get_i32(application, "HWND");
  if (!handle) return nullptr;
  // Window handles carry 32 significant bits, so the number widened with its sign is the full
  // handle.
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(*handle));
}

}  // namespace corvella::windows
