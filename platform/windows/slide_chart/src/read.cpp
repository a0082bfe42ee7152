// Copying a chart shape's package through the clipboard and reading a chart back as data, with
// the thread's caches of the last package and the last data read.
#include <base/addin_log.h>
#include <base/host_neighbours.h>
#include <bridge/shapes.h>
#include <chart/copied_cells.h>
#include <chart/family.h>
#include <clipboard/clipboard.h>
#include <desktop/clipboard.h>
#include <desktop/win32.h>
#include <fmt/format.h>

#include "chart_caches.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace corvella::windows {

namespace detail {

// The slot is a function-local thread_local, so each thread gets its own, empty until first filled
// there. Callers receive a reference, and assigning or resetting through it changes the cache
// itself. There is one slot, so storing another chart's package drops the one before it.
std::optional<CachedChartPackage>& cached_chart_package() {
  thread_local std::optional<CachedChartPackage> cell;
  return cell;
}
// Within these reads only charts of the scatter group end up here: read_chart_data returns the
// series of the other families before it reaches the store.
std::optional<CachedChartData>& cached_chart_data() {
  thread_local std::optional<CachedChartData> cell;
  return cell;
}

}  // namespace detail

// Empties the slots of the calling thread only. Both go together because read_chart_data asks the
// data slot first, so data left behind would still answer after its package was gone.
void forget_chart_reads() {
  detail::cached_chart_package().reset();
  detail::cached_chart_data().reset();
}

namespace {

// Bound on the retries in read_clipboard_package, in milliseconds of GetTickCount64. It is checked
// after an attempt, so at least one attempt is made.
constexpr std::uint64_t clipboard_read_ms = 2000;
constexpr std::string_view unreadable_copy = "the copied chart couldn't be read";

// Both media are offered, so the source may answer with a memory block or a stream. Registered
// format numbers lie between 0xC000 and 0xFFFF, so the cast to the 16-bit CLIPFORMAT loses
// nothing.
FORMATETC chart_request(UINT format) {
  return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1,
                   TYMED_HGLOBAL | TYMED_ISTREAM};
}

using Bytes = std::vector<std::uint8_t>;

// With the hook: the data object the program handed to the clipboard, caught on its way.
ChartResult<Bytes> copy_through_hook(IDispatch* shape, StepTimer& timer) {
  // Capture is on for the one Copy call and off again before any return below, so a refused Copy
  // can't leave it on.
  set_clipboard_capture(true);
  auto copied = dispatch_call(shape, "Copy", invoke_method);
  set_clipboard_capture(false);
  // Taken before the error check: if Copy failed after setting something, this pointer owns it and
  // releases it on return.
  ComPtr<IUnknown> captured = take_captured_clipboard();
  if (!copied) return std::unexpected(powerpoint_error(std::move(copied.error())));
  // Gathering the failures of taking the package in one lambda lets the step be marked on each of
  // them and gives them one common prefix. A refused Copy has already returned with the program's
  // own message.
  auto inner = [&]() -> ChartResult<Bytes> {
    if (!captured) return std::unexpected(std::string("PowerPoint set nothing"));
    ComPtr<IDataObject> data;
    HRESULT hr = captured->QueryInterface(IID_IDataObject, data.put_void());
    if (FAILED(hr) || !data) {
      // A call that succeeds but yields no pointer has no failure code of its own, so E_POINTER
      // stands in for the message.
      DispatchError error{FAILED(hr) ? hr : E_POINTER, {}};
      return std::unexpected(fmt::format("not a data object: {}", error.message()));
    }
    const UINT format = RegisterClipboardFormatW(oleauto::to_utf16(chart_clip_format).c_str());
    FORMATETC request = chart_request(format);
    STGMEDIUM medium{};
    if (HRESULT got = data->GetData(&request, &medium); FAILED(got))
      return std::unexpected(
          fmt::format("no {}: {}", chart_clip_format, DispatchError{got, {}}.message()));
    auto bytes = read_medium_bytes(medium);
    if (!bytes || bytes->empty())
      return std::unexpected(fmt::format("{} empty", chart_clip_format));
    return std::move(*bytes);
  }();
  mark_step(timer, "copy");
  if (!inner)
    return std::unexpected(fmt::format("PowerPoint's copy couldn't be taken: {}", inner.error()));
  return inner;
}

// The chart format read from the clipboard, retrying while another program holds it.
ChartResult<Bytes> read_clipboard_package() {
  // Registering a name that is already registered gives back the same number, so this matches the
  // format the program registered under that name.
  const UINT format = RegisterClipboardFormatW(oleauto::to_utf16(chart_clip_format).c_str());
  if (format == 0) return std::unexpected(std::string(unreadable_copy));
  const std::uint64_t start = GetTickCount64();
  HRESULT last = E_FAIL;
  // The loop ends with the bytes, with a medium that can't be read, when the time is up, or on a
  // refusal that no holder explains. With the bound of 2000 ms, a clipboard held for 1000 ms after
  // the copy is still read, and one held for 3000 ms is not.
  for (;;) {
    ComPtr<IDataObject> data;
    last = OleGetClipboard(data.put());
    if (SUCCEEDED(last) && data) {
      FORMATETC request = chart_request(format);
      STGMEDIUM medium{};
      last = data->GetData(&request, &medium);
      if (SUCCEEDED(last)) {
        auto bytes = read_medium_bytes(medium);
        if (!bytes) return std::unexpected(std::string(unreadable_copy));
        if (!bytes->empty()) return std::move(*bytes);
        // An empty package counts as the format being missing, so `last` holds a failure for the
        // checks below and for the log.
        last = DV_E_FORMATETC;
      }
    }
    if (GetTickCount64() - start > clipboard_read_ms) break;
    // CLIPBRD_E_CANT_OPEN is retried even when no window shows as the holder, since a program can
    // open the clipboard without naming a window. Other failures are retried only while some
    // window has it open: a missing format with nobody holding the clipboard ends on the first
    // pass.
    if (last != CLIPBRD_E_CANT_OPEN && GetOpenClipboardWindow() == nullptr) break;
    const std::uint64_t before = GetTickCount64();
    wait_for_clipboard_holder();
    // A clipboard that refuses while nobody holds it and a clock that stands still: let a little
    // time pass so the bound is reached.
    if (GetTickCount64() == before) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_SENDMESSAGE);
  }
  // The log gets the code of the last attempt, while the caller gets the fixed text.
  write_addin_log(fmt::format("clipboard: {} couldn't be read: {}", chart_clip_format,
                              DispatchError{last, {}}.message()));
  return std::unexpected(std::string(unreadable_copy));
}

// The order matters: Copy overwrites the clipboard, so the user's contents are saved first, and
// the package must be read before they are put back. A refused Copy doesn't return early but falls
// through to the restore, and its timer shows only "save" and "restore".
ChartResult<Bytes> copy_through_clipboard(IDispatch* shape, StepTimer& timer) {
  KeptClipboard kept = keep_clipboard();
  mark_step(timer, "save");
  ChartResult<Bytes> result;
  if (auto copied = dispatch_call(shape, "Copy", invoke_method); !copied) {
    result = std::unexpected(powerpoint_error(std::move(copied.error())));
  } else {
    mark_step(timer, "copy");
    result = read_clipboard_package();
    mark_step(timer, "read");
  }
  put_back_clipboard(std::move(kept));
  mark_step(timer, "restore");
  return result;
}

// read_series asks this before trying a number, so a category typed as the text "2022.0" stays as
// typed, while the number 2022.0 becomes "2022".
bool is_text(const Variant& v) {
  return v.get()->vt == VT_BSTR;
}

// Empty and null are caught before the conversion, so a gap in a series stays a gap and can't come
// out as a number.
std::optional<double> number_of(const Variant& v) {
  if (v.get()->vt == VT_EMPTY || v.get()->vt == VT_NULL) return std::nullopt;
  double d = 0;
  if (FAILED(VariantToDouble(*v.get(), &d))) return std::nullopt;
  return d;
}

// The array a member answers, as a list of values.
DispatchResult<std::vector<Variant>> array_member(IDispatch* object, std::string_view member) {
  auto value = dispatch_call(object, member, invoke_get);
  if (!value) return std::unexpected(std::move(value.error()));
  // `raw` borrows from `value`, which keeps the array alive while it is read. An answer that isn't
  // an array is passed as a null pointer and has no elements to read.
  const VARIANT& raw = *value->get();
  return read_safearray_values(raw.vt, (raw.vt & VT_ARRAY) ? raw.parray : nullptr);
}

// Any failure to reach the series or their arrays drops the whole result, so the caller never gets
// half a chart.
ChartResult<chart::ChartData> read_series(IDispatch* chart, chart::ChartKind kind) {
  auto collection = dispatch_call(chart, "SeriesCollection", invoke_method);
  if (!collection) return std::unexpected(powerpoint_error(std::move(collection.error())));
  auto object = object_from_variant(std::move(*collection));
  if (!object) return std::unexpected(powerpoint_error(std::move(object.error())));
  auto items = dispatch_collection_items(object->get());
  if (!items) return std::unexpected(powerpoint_error(std::move(items.error())));
  chart::ChartData data;
  data.kind = kind;
  for (std::size_t s = 0; s < items->size(); ++s) {
    IDispatch* series = (*items)[s].get();
    auto values = array_member(series, "Values");
    if (!values) return std::unexpected(powerpoint_error(std::move(values.error())));
    chart::ChartSeries out;
    for (const Variant& v : *values)
      out.values.push_back(number_of(v));
    // The categories come from the first series alone and serve for the whole chart. A chart
    // without series gives no categories either.
    if (s == 0) {
      auto categories = array_member(series, "XValues");
      if (!categories) return std::unexpected(powerpoint_error(std::move(categories.error())));
      for (const Variant& v : *categories) {
        const std::optional<double> number = is_text(v) ? std::nullopt : number_of(v);
        if (number) {
          data.categories.push_back(chart::number_cell_text(*number));
          continue;
        }
        // A category with no text still adds an empty entry, so those after it stay in line with
        // their values.
        data.categories.push_back(variant_text(v).value_or(std::string()));
      }
    }
    // A name that can't be read becomes empty rather than failing the read.
    out.name = dispatch_get_string(series, "Name").value_or(std::string());
    data.series.push_back(std::move(out));
  }
  return data;
}

}  // namespace

// Goes to the program each time and neither reads nor fills the caches. Once the shape is found
// the timing is logged, whether or not the copy worked.
ChartResult<Bytes> copy_chart_bytes(IDispatch* application, IDispatch* slide,
                                    std::int32_t shape_id) {
  auto shape = find_shape_by_id(application, slide, shape_id);
  if (!shape) return std::unexpected(std::move(shape.error()));
  StepTimer timer;
  ChartResult<Bytes> bytes = clipboard_redirected() ? copy_through_hook(shape->get(), timer)
                                                    : copy_through_clipboard(shape->get(), timer);
  // A package its reader can't take (a workbook past the size a part may hold, a part not in
  // UTF-8) is still the chart's: its bytes go to the engine, which leaves the chart as it is and
  // says why, rather than the chart's being written anew over its workbook.
  write_addin_log(fmt::format("chart: read shape {} back in {}", shape_id, show_step_timer(timer)));
  return bytes;
}

ChartResult<chart::CopiedChart> copy_chart_package(IDispatch* application, IDispatch* slide,
                                                   std::int32_t shape_id) {
  auto bytes = copy_chart_bytes(application, slide, shape_id);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return chart::read_copied_package(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The cached package answers one call only: it is moved out and the slot emptied, so the next call
// makes a real copy.
ChartResult<Bytes> host_copied_chart(IDispatch* application, IDispatch* slide,
                                     std::int32_t shape_id) {
  const std::optional<std::int32_t> slide_id = slide_id_of(application, slide);
  auto& cached = detail::cached_chart_package();
  if (cached && slide_id && cached->slide_id == *slide_id && cached->shape_id == shape_id) {
    Bytes bytes = std::move(cached->bytes);
    // Moving the bytes out leaves the optional filled, so without the reset the next call would
    // match an entry whose bytes are gone.
    cached.reset();
    // The parse only tests the bytes. If they don't parse, the chart is copied afresh.
    if (chart::read_copied_package(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
      return bytes;
  }
  return copy_chart_bytes(application, slide, shape_id);
}

// Answers false when this chart's package was already cached and true when it was copied now. The
// old entry stays until the new package has been both copied and parsed.
ChartResult<bool> cache_chart_package(IDispatch* application, std::int32_t slide_id,
                                      std::int32_t shape_id) {
  auto& cached = detail::cached_chart_package();
  if (cached && cached->slide_id == slide_id && cached->shape_id == shape_id) return false;
  auto bytes = copy_chart_bytes(application, nullptr, shape_id);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto parsed = chart::read_copied_package(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  cached = detail::CachedChartPackage{slide_id, shape_id, std::move(*bytes)};
  return true;
}

// For the scatter group the sources are tried from cheapest to dearest: cached data, cached
// package, then a new copy.
ChartResult<chart::ChartData> read_chart_data(IDispatch* application, IDispatch* slide,
                                              std::int32_t shape_id) {
  auto shape = find_shape_by_id(application, slide, shape_id);
  if (!shape) return std::unexpected(std::move(shape.error()));
  auto chart = dispatch_get_object(shape->get(), "Chart");
  if (!chart) return std::unexpected(powerpoint_error(std::move(chart.error())));

  std::optional<chart::ChartKind> kind;
  // The kind in the tag wins over the native type. A tag that is missing or doesn't parse leads to
  // ChartType, where 65, for example, gives a line chart.
  if (auto tag = shape_tag_text(shape->get(), chart_tag_name)) {
    if (auto parsed = chart::parse_tag(*tag)) kind = parsed->kind;
  }
  if (!kind) {
    auto type = dispatch_get_i32(chart->get(), "ChartType");
    if (!type) return std::unexpected(powerpoint_error(std::move(type.error())));
    const std::uint8_t mapped = chart_kind_of_native_type(*type);
    // Checked before the cast, because this value means that no kind matches.
    if (mapped == no_chart_kind)
      return std::unexpected(std::string("Corvella can't edit this kind of chart yet"));
    kind = static_cast<chart::ChartKind>(mapped);
  }
  if (chart::family_of(*kind).family_group() != chart::group_scatter)
    return read_series(chart->get(), *kind);

  const std::optional<std::int32_t> slide_id = slide_id_of(application, slide);
  auto matches = [&](const auto& record) {
    return record && slide_id && record->slide_id == *slide_id && record->shape_id == shape_id;
  };
  // The kind is compared too, so data read under another kind isn't handed back after the chart's
  // kind changed. The caller gets a clone and the cache keeps its own.
  if (auto& data = detail::cached_chart_data(); matches(data) && data->data.kind == *kind)
    return chart::clone_chart_data(data->data);
  std::optional<chart::CopiedChart> package;
  // Unlike host_copied_chart, this leaves the package in its slot, where it can still answer a
  // later call.
  if (auto& cached = detail::cached_chart_package(); matches(cached)) {
    auto parsed = chart::read_copied_package(std::string_view(
        reinterpret_cast<const char*>(cached->bytes.data()), cached->bytes.size()));
    if (parsed) package = std::move(*parsed);
  }
  if (!package) {
    auto bytes = copy_chart_bytes(application, slide, shape_id);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto parsed = chart::read_copied_package(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    package = std::move(*parsed);
    // Without a slide id no later lookup could match the entry, so nothing is stored.
    if (slide_id)
      detail::cached_chart_package() =
          detail::CachedChartPackage{*slide_id, shape_id, std::move(*bytes)};
  }
  auto data = chart::read_copied_cells(*kind, *package);
  if (!data) return std::unexpected(std::move(data.error()));
  if (slide_id)
    detail::cached_chart_data() =
        detail::CachedChartData{*slide_id, shape_id, chart::clone_chart_data(*data)};
  return data;
}

}  // namespace corvella::windows
