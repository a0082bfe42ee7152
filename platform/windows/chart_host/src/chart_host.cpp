/*
 * Carries out the chart engine's operations through late-bound calls: a chart's shape is found by
 * its id, its `Chart` object is reached from there, and the answers are copied into the engine's
 * plain structs. The helpers hand a `DispatchError` upward, and `fail` turns it into text where
 * the host's methods answer. A host keeps just the application and an optional slide; the theme
 * fonts sit in a cache per thread. Point-by-point readings are limited by `carried_points`,
 * because each point costs several calls into the program. Opening the chart's data is a path of
 * its own: it activates the data, then polls for the workbook while the thread's messages keep
 * being dispatched.
 */
#include "chart_host/chart_host.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>

#include <desktop/win32.h>
#include <fmt/format.h>

#include <base/addin_log.h>
#include <chart/family.h>
#include <chart/plot.h>
#include <chart_host/part_shapes.h>
#include <core/geometry.h>
#include <fonts/fonts.h>
#include <oleauto/safearray.h>
#include <slide_chart/chart_reads.h>
#include <slide_chart/paste.h>
#include <slide_tools/boxes.h>
#include <slide_tools/color_tools.h>
#include <slide_tools/text_and_tables.h>

#include "bridge/fonts.h"
#include "bridge/shapes.h"

namespace corvella::windows {

namespace {

using chart::ChartId;
using chart::HostResult;

// Declared here because `group_items_of` uses it before its definition, which stands in a later
// unnamed namespace. Unnamed namespaces of one source file are the same namespace, so the two
// match.
DispatchResult<chart::NativeFrame> read_box(IDispatch* shape);

// The border between the two error types: helpers answer a `DispatchError`, the host's interface
// answers text. The result converts to any `std::expected` whose error is a string, so a method
// can return it whatever its value type is.
std::unexpected<std::string> fail(DispatchError error) {
  return std::unexpected(powerpoint_error(std::move(error)));
}

// Invokes a method by name. An initializer list gives out its elements as const, so the arguments
// can't be moved from and are copied into the vector the call layer takes.
DispatchResult<Variant> call(IDispatch* object, std::string_view name,
                             std::initializer_list<Variant> args = {}) {
  std::vector<Variant> list;
  for (const Variant& a : args)
    list.push_back(Variant::copy_of(*a.get()));
  return dispatch_call(object, name, invoke_method, list);
}

// For methods and indexed collections whose answer is an object, such as `SeriesCollection(1)`. A
// failed call and an answer that can't be turned into an object both come back as the error.
DispatchResult<ComPtr<IDispatch>> call_object(IDispatch* object, std::string_view name,
                                              std::initializer_list<Variant> args = {}) {
  auto v = call(object, name, args);
  if (!v) return std::unexpected(std::move(v.error()));
  return object_from_variant(std::move(*v));
}

// Reads a property as a double whatever numeric type the program answered. An empty answer
// converts to 0 here, whereas `to_number` keeps empty apart from zero; use that one where a gap in
// the data matters.
DispatchResult<double> get_f64(IDispatch* object, std::string_view name) {
  auto v = dispatch_call(object, name, invoke_get);
  if (!v) return std::unexpected(std::move(v.error()));
  Variant d;
  HRESULT hr = VariantChangeType(d.get(), v->get(), 0, VT_R8);
  if (FAILED(hr)) return std::unexpected(DispatchError{hr, {}});
  return d->dblVal;
}

DispatchResult<void> put_i32(IDispatch* object, std::string_view name, std::int32_t value) {
  return dispatch_put(object, name, Variant::i4(value));
}

// Follows a chain of properties from one object to the next. The span only points at the caller's
// list, which lives until the calling expression ends, so it must not be kept.
DispatchResult<ComPtr<IDispatch>> path(IDispatch* object,
                                       std::initializer_list<std::string_view> names) {
  return object_path(object, std::span<const std::string_view>(names.begin(), names.size()));
}

// A one-dimensional array of VT_I4 variants, lower bound 1.
DispatchResult<Variant> position_array(const std::vector<std::int32_t>& positions) {
  // The lower bound 1 has to agree with the `i + 1` indexes below: three positions fill the
  // elements 1, 2 and 3. An empty list makes an array of no elements, not an error.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 1, static_cast<ULONG>(positions.size()));
  if (psa == nullptr) return std::unexpected(DispatchError{E_OUTOFMEMORY, {}});
  for (std::size_t i = 0; i < positions.size(); ++i) {
    LONG index = static_cast<LONG>(i + 1);
    Variant element = Variant::i4(positions[i]);
    HRESULT hr = SafeArrayPutElement(psa, &index, element.get());
    if (FAILED(hr)) {
      // The array belongs to this function until it is handed to the returned `Variant`, so an
      // early return has to destroy it here.
      SafeArrayDestroy(psa);
      return std::unexpected(DispatchError{hr, {}});
    }
  }
  return Variant::array(psa, VT_VARIANT);
}

// `Range` of the shapes whose ids are listed, in the slide's order.
DispatchResult<ComPtr<IDispatch>> range_of_ids(IDispatch* shapes,
                                               const std::vector<std::int32_t>& ids) {
  // `Range` takes positions in the collection, not ids, so the ids are translated first: with
  // shape ids 7, 4, 9 on the slide and 9 and 7 wanted, the positions are 1 and 3. An id that isn't
  // in the collection, or a shape whose id can't be read, is passed over without an error, so the
  // range can hold fewer shapes than were asked for. An id listed twice still gives one position.
  auto items = dispatch_collection_items(shapes);
  if (!items) return std::unexpected(std::move(items.error()));
  std::vector<std::int32_t> positions;
  for (std::size_t i = 0; i < items->size(); ++i) {
    auto id = dispatch_get_i32((*items)[i].get(), "Id");
    if (id && std::ranges::find(ids, *id) != ids.end())
      positions.push_back(static_cast<std::int32_t>(i + 1));
  }
  auto array = position_array(positions);
  if (!array) return std::unexpected(std::move(array.error()));
  return call_object(shapes, "Range", {std::move(*array)});
}

// Holds the last answer of `theme_fonts`, so that the installed font families aren't listed again
// on each request. There is one entry, replaced when a theme font name changes.
struct ThemeFontsCache {
  std::shared_ptr<const chart::ThemeFonts> last;
};
// One cache per thread, so reading and replacing it needs no lock.
thread_local ThemeFontsCache theme_fonts_cache;

// The chart's group when the chart shape is a member of one, else the shape.
ComPtr<IDispatch> group_or_shape(IDispatch* shape) {
  // Moving, locking or ordering has to address the whole group, or the chart would part from its
  // frame and labels. A failed look-up of the group counts as not being in one.
  if (auto group = shape_child(shape)) return *group;
  return ComPtr<IDispatch>(shape);
}

// Both ends of the range count, so 72 and 75 are scatter types as well as the single negative one.
bool is_scatter_type(std::int32_t type) {
  return (type >= 72 && type <= 75) || type == -4169;
}

// Keeps a missing value apart from zero: empty, null and error cells give no number, and so does
// text that doesn't convert. The explicit check is needed because the conversion alone would turn
// an empty value into 0. The result may still be infinite or not a number, which callers test for
// themselves.
std::optional<double> to_number(const VARIANT& v) {
  if (v.vt == VT_EMPTY || v.vt == VT_NULL || v.vt == VT_ERROR) return std::nullopt;
  Variant d;
  if (FAILED(VariantChangeType(d.get(), &v, 0, VT_R8))) return std::nullopt;
  return d->dblVal;
}

// The elements of a one-dimensional array value, lower to upper bound.
DispatchResult<std::vector<Variant>> read_safearray_values(const Variant& value) {
  // Accepts an array of variants or of doubles; any other element type, or a value that is no
  // array, is a type mismatch. A null array pointer is read as an empty list.
  if ((value->vt & VT_ARRAY) == 0) return std::unexpected(DispatchError{DISP_E_TYPEMISMATCH, {}});
  // With `VT_BYREF` set the variant holds the address of the array pointer, so there is one more
  // step to reach the array. The array stays owned by `value`.
  SAFEARRAY* psa = (value->vt & VT_BYREF) ? *value->pparray : value->parray;
  std::vector<Variant> out;
  if (psa == nullptr) return out;
  VARTYPE element = VT_EMPTY;
  HRESULT hr = SafeArrayGetVartype(psa, &element);
  LONG lo = 0, hi = -1;
  if (SUCCEEDED(hr)) hr = SafeArrayGetLBound(psa, 1, &lo);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(psa, 1, &hi);
  if (FAILED(hr)) return std::unexpected(DispatchError{hr, {}});
  // The counter is wider than `LONG` so that stepping past an upper bound at the very end of that
  // range can't overflow. An array with no elements has an upper bound one below the lower, and
  // the loop doesn't run.
  for (std::int64_t n = lo; n <= hi; ++n) {
    LONG i = static_cast<LONG>(n);
    Variant item;
    if (element == VT_VARIANT) {
      hr = SafeArrayGetElement(psa, &i, item.get());
    } else if (element == VT_R8) {
      double d = 0;
      hr = SafeArrayGetElement(psa, &i, &d);
      item = Variant::r8(d);
    } else {
      return std::unexpected(DispatchError{DISP_E_TYPEMISMATCH, {}});
    }
    if (FAILED(hr)) return std::unexpected(DispatchError{hr, {}});
    out.push_back(std::move(item));
  }
  return out;
}

// A chart's series values as answered, and how many of its points carry something: up to the
// last with a finite value in any series or a category (or x) in the first. A cache may claim
// far more points than it holds and the program answers each claimed one empty; the points past
// the last that carries something are not walked, as the chart's data read drops them. Without
// the categories the count is every series' points.
struct CarriedPoints {
  // One list per series, in the order of the series passed in, each as long as the program
  // answered it. A gap is an empty optional. `read_native_chart` relies on that order to match
  // values and series by index.
  std::vector<std::vector<std::optional<double>>> values;
  std::size_t count = 0;
};

// Reads the values series by series, then looks in the first series' categories for points that
// carry a label but no number. A series whose `Values` can't be read fails the whole reading,
// while unreadable categories only change how the count is made.
DispatchResult<CarriedPoints> carried_points(const std::vector<ComPtr<IDispatch>>& series) {
  CarriedPoints out;
  for (const ComPtr<IDispatch>& one : series) {
    auto answer = dispatch_call(one.get(), "Values", invoke_get);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto elements = read_safearray_values(*answer);
    if (!elements) return std::unexpected(std::move(elements.error()));
    std::vector<std::optional<double>>& values = out.values.emplace_back();
    values.reserve(elements->size());
    for (const Variant& v : *elements) {
      values.push_back(to_number(*v.get()));
      if (values.back() && std::isfinite(*values.back())) out.count = values.size();
    }
  }
  if (series.empty()) return out;
  // With no series there is nothing to ask for categories, and `front()` on an empty list would be
  // undefined, hence the return above.
  auto categories = dispatch_call(series.front().get(), "XValues", invoke_get);
  auto elements = categories ? read_safearray_values(*categories)
                             : DispatchResult<std::vector<Variant>>(std::vector<Variant>());
  // Without categories it is unknown whether a point without a number still has a label, so no
  // point is cut off: the count becomes the length of the longest series. With series of 5 and 8
  // points it is 8.
  if (!categories || !elements) {
    for (const auto& values : out.values)
      out.count = std::max(out.count, values.size());
    return out;
  }
  // Walks back from the last category and stops at the first that carries something, never going
  // below the count already found. With a count of 3 and the categories A, B, C, D and an empty
  // text, k = 5 is passed over, k = 4 finds D, and the count becomes 4.
  for (std::size_t k = elements->size(); k > out.count; --k) {
    const VARIANT& v = *(*elements)[k - 1].get();
    // An empty text doesn't count as a category. Other types count when they convert to a number,
    // so a numeric or date x value keeps its point.
    const bool text = v.vt == VT_BSTR && v.bstrVal != nullptr && SysStringLen(v.bstrVal) > 0;
    if (text || (v.vt != VT_BSTR && to_number(v))) {
      out.count = k;
      break;
    }
  }
  return out;
}

// There are two ways to fail, and the caller can tell them apart: when the shape isn't found,
// `look_up_text` is filled and the returned `E_FAIL` is only a placeholder; when the shape is
// there but its `Chart` can't be had, the text stays untouched and the error is the real one.
// `look_up_text` must not be null.
DispatchResult<ComPtr<IDispatch>> native_chart_of_shape(IDispatch* application, IDispatch* slide,
                                                        std::int32_t id,
                                                        std::string* look_up_text) {
  auto shape = find_shape_by_id(application, slide, id);
  if (!shape) {
    *look_up_text = shape.error();
    return std::unexpected(DispatchError{E_FAIL, {}});
  }
  return dispatch_get_object(shape->get(), "Chart");
}

std::expected<ComPtr<IDispatch>, std::string> chart_of(IDispatch* application, IDispatch* slide,
                                                       std::int32_t id) {
  std::string look_up;
  auto chart = native_chart_of_shape(application, slide, id, &look_up);
  // The look-up text is tested first because it says more than the `E_FAIL` that comes with it. If
  // that text happened to be empty, the next line still stops on the error.
  if (!look_up.empty()) return std::unexpected(look_up);
  if (!chart) return fail(std::move(chart.error()));
  return *chart;
}

}  // namespace

BridgeChartHost::BridgeChartHost(ComPtr<IDispatch> application, ComPtr<IDispatch> slide)
    : application_(std::move(application)), slide_(std::move(slide)) {}

// The slide given at construction wins; otherwise the shown slide is asked for anew at each call,
// so a host without a slide of its own follows the user from slide to slide.
std::expected<ComPtr<IDispatch>, std::string> BridgeChartHost::slide() {
  if (slide_) return slide_;
  auto shown = current_slide(application_.get());
  if (!shown) return fail(std::move(shown.error()));
  return *shown;
}

// ---- 0 slide_setup ----

HostResult<chart::SlideSetup> BridgeChartHost::slide_setup() {
  // Takes the slide shown in the active window and doesn't consult `slide_`. The selection and the
  // layout's placeholders are extras: if they can't be read, their lists stay empty. The page size
  // and the slide's own placeholders are required, and a failure there fails the whole answer.
  auto slide = current_slide(application_.get());
  if (!slide) return fail(std::move(slide.error()));
  auto page = path(application_.get(), {"ActivePresentation", "PageSetup"});
  if (!page) return fail(std::move(page.error()));
  std::vector<std::int32_t> selected;
  if (auto shapes = active_view_type(application_.get())) {
    for (auto& s : *shapes) {
      if (auto id = dispatch_get_i32(s.get(), "Id")) selected.push_back(*id);
    }
  }
  chart::SlideSetup setup;
  auto width = dispatch_get_f32(page->get(), "SlideWidth");
  if (!width) return fail(std::move(width.error()));
  auto height = dispatch_get_f32(page->get(), "SlideHeight");
  if (!height) return fail(std::move(height.error()));
  setup.slide_width = *width;
  setup.slide_height = *height;
  // The bridge and the chart engine each have a `PlaceholderEntry` type of their own, so the
  // fields are carried over one by one. The engine's type is filled by position, so the order here
  // has to follow its declaration.
  auto convert = [](const PlaceholderEntry& e) {
    return chart::PlaceholderEntry{e.box, e.id, e.kind, e.empty, e.listed};
  };
  auto shapes = dispatch_get_object(slide->get(), "Shapes");
  if (!shapes) return fail(std::move(shapes.error()));
  // The selected ids are passed for the slide's shapes only; the layout's shapes below are read
  // with an empty selection.
  auto entries = placeholder_shapes(shapes->get(), selected);
  if (!entries) return fail(std::move(entries.error()));
  for (auto& e : *entries)
    setup.slide_placeholders.push_back(convert(e));
  if (auto layout = path(slide->get(), {"CustomLayout", "Shapes"})) {
    if (auto all = placeholder_shapes(layout->get(), {})) {
      for (auto& e : *all)
        setup.layout_placeholders.push_back(convert(e));
    }
  }
  return setup;
}

// ---- 1 to 7: later parts ----

HostResult<chart::ShapeBox> BridgeChartHost::host_shape_by_id(ChartId id) {
  // A null `slide_` is passed on to the look-up as it is. The four members are then read one after
  // the other into the box, and the first one that fails ends the call, so a half-filled box is
  // never returned.
  auto shape = find_shape_by_id(application_.get(), slide_.get(), id);
  if (!shape) return std::unexpected(std::move(shape.error()));
  chart::ShapeBox box;
  for (auto [member, field] : {std::pair{"Left", &box.left}, std::pair{"Top", &box.top},
                               std::pair{"Width", &box.width}, std::pair{"Height", &box.height}}) {
    auto value = dispatch_call(shape->get(), member, invoke_get);
    double number = 0;
    if (!value) return std::unexpected(powerpoint_error(std::move(value.error())));
    if (HRESULT hr = VariantToDouble(*value->get(), &number); FAILED(hr))
      return std::unexpected(powerpoint_error(DispatchError{hr, {}}));
    *field = static_cast<float>(number);
  }
  return box;
}
HostResult<core::ThemePalette> BridgeChartHost::host_theme_colors() {
  return corvella::windows::host_theme_colors(application_.get());
}
HostResult<chart::PastedChart> BridgeChartHost::paste_chart(const chart::Bytes& package,
                                                            const chart::ShapeBox& box,
                                                            std::optional<ChartId> replaces,
                                                            std::string_view tag_json) {
  // The tag text and the replaced chart change places between this method's parameters and the
  // function's, so keep the order in mind when either signature is touched.
  auto id = corvella::windows::paste_chart(application_.get(), slide_.get(), package, box, tag_json,
                                           replaces);
  if (!id) return std::unexpected(std::move(id.error()));
  return chart::PastedChart{*id};
}
HostResult<chart::Bytes> BridgeChartHost::host_copied_chart(ChartId id) {
  return corvella::windows::host_copied_chart(application_.get(), slide_.get(), id);
}
void BridgeChartHost::host_log(std::string_view text) {
  write_addin_log(fmt::format("chart: {}", text));
}
HostResult<chart::ChartData> BridgeChartHost::read_chart_data(ChartId id) {
  return corvella::windows::read_chart_data(application_.get(), slide_.get(), id);
}
HostResult<std::optional<std::string>> BridgeChartHost::read_chart_tag(ChartId id) {
  return corvella::windows::read_chart_tag(application_.get(), slide_.get(), id);
}

// ---- 8 write_chart_tag ----

HostResult<void> BridgeChartHost::write_chart_tag(ChartId id, std::string_view json) {
  // The tag goes on the shape that holds the native chart, not on its group, so it stays with the
  // chart when the group is taken apart and built again. `Tags.Add` replaces the value of a tag
  // that already has the name, so the old one needn't be deleted first.
  auto shape = find_shape_by_id(application_.get(), slide_.get(), id);
  if (!shape) return std::unexpected(shape.error());
  auto tags = dispatch_get_object(shape->get(), "Tags");
  if (!tags) return fail(std::move(tags.error()));
  auto added = call(tags->get(), "Add", {Variant::text(chart_tag_name), Variant::text(json)});
  if (!added) return fail(std::move(added.error()));
  return {};
}

// ---- 9 native_label_positions ----

namespace {

// Whether the chart has its primary value axis: `Axes` fails on a chart that hides it.
DispatchResult<bool> has_value_axis(IDispatch* chart) {
  // The two arguments ask for the value axis (2) in the primary group (1), the same pair that is
  // passed to `Axes` elsewhere. An answer that can't be read as a boolean counts as no axis, while
  // a failing call is an error.
  const std::array<Variant, 2> value_axis = {Variant::i4(2), Variant::i4(1)};
  DispatchResult<Variant> has = dispatch_call(chart, "HasAxis", invoke_get, value_axis);
  if (!has) return std::unexpected(std::move(has.error()));
  BOOL shown = FALSE;
  if (FAILED(VariantToBoolean(**has, &shown))) return false;
  return shown != FALSE;
}

}  // namespace

// Fills the settings in stages and leaves early where a chart has no value axis to ask about. The
// stages matter because `Axes` would fail on such a chart, and the failure would lose the legend
// and label flags that can still be read.
HostResult<chart::NativeAxisSettings> BridgeChartHost::native_label_positions(
    ChartId id, chart::ChartKind kind) {
  auto chart = chart_of(application_.get(), slide_.get(), id);
  if (!chart) return std::unexpected(chart.error());
  IDispatch* c = chart->get();
  const chart::PlotFamily family = chart::family_of(kind);
  // Helper series come first in the chart, so the first series with real data follows them: with
  // one helper series, item 2 is asked for. The data-label flag below is read from this series
  // alone.
  auto series = call_object(c, "SeriesCollection",
                            {Variant::i4(static_cast<LONG>(family.helper_series() + 1))});
  if (!series) return fail(std::move(series.error()));
  chart::NativeAxisSettings out;
  if (family.default_gap()) {
    auto group = call_object(c, "ChartGroups", {Variant::i4(1)});
    if (!group) return fail(std::move(group.error()));
    // A gap width that can't be read isn't an error: `has_gap` stays unset and the caller can see
    // that there is none.
    if (auto gap = dispatch_get_i32(group->get(), "GapWidth")) {
      out.has_gap = true;
      out.gap_width = *gap;
    }
  }
  // Shared by the three ways out of this method, so that the legend and data-label flags are
  // filled on each of them. It refers to `out` and `series`, and so must run while both are alive.
  auto flags = [&]() -> DispatchResult<void> {
    auto legend = dispatch_get_i32(c, "HasLegend");
    if (!legend) return std::unexpected(std::move(legend.error()));
    auto labels = dispatch_get_i32(series->get(), "HasDataLabels");
    if (!labels) return std::unexpected(std::move(labels.error()));
    out.has_legend = *legend != 0;
    out.has_data_labels = *labels != 0;
    return {};
  };
  // A chart of slices has no value axis. It answers an automatic minimum and no value labels
  // without asking for one.
  if (family.shape() == chart::PlotShape::slices) {
    if (auto f = flags(); !f) return fail(std::move(f.error()));
    out.minimum_auto = true;
    out.value_labels = false;
    return out;
  }
  auto present = has_value_axis(c);
  if (!present) return fail(std::move(present.error()));
  // The value axis is hidden: say so in `value_axis` and answer the same defaults as for slices,
  // instead of letting `Axes` fail below.
  if (!*present) {
    if (auto f = flags(); !f) return fail(std::move(f.error()));
    out.value_axis = false;
    out.minimum_auto = true;
    out.value_labels = false;
    return out;
  }
  auto axis = call_object(c, "Axes", {Variant::i4(2), Variant::i4(1)});
  if (!axis) return fail(std::move(axis.error()));
  auto min_auto = dispatch_get_i32(axis->get(), "MinimumScaleIsAuto");
  if (!min_auto) return fail(std::move(min_auto.error()));
  bool both_auto = false;
  // The maximum is asked about only when the minimum is automatic, since one fixed end is enough
  // to need the scale. With an automatic minimum and a maximum fixed at 100, `both_auto` is false,
  // so both ends are read and reported, while `minimum_auto` still says the minimum is automatic.
  if (*min_auto != 0) {
    auto max_auto = dispatch_get_i32(axis->get(), "MaximumScaleIsAuto");
    if (!max_auto) return fail(std::move(max_auto.error()));
    both_auto = *max_auto != 0;
  }
  if (kind == chart::ChartKind::line) {
    auto all = call_object(c, "SeriesCollection");
    if (!all) return fail(std::move(all.error()));
    auto count = dispatch_get_i32(all->get(), "Count");
    if (!count) return fail(std::move(count.error()));
    // The program counts series from 1 and the engine from 0: a third series on the secondary axis
    // group is recorded as 2.
    for (std::int32_t i = 1; i <= *count; ++i) {
      auto s = call_object(c, "SeriesCollection", {Variant::i4(i)});
      if (!s) return fail(std::move(s.error()));
      auto group = dispatch_get_i32(s->get(), "AxisGroup");
      if (!group) return fail(std::move(group.error()));
      if (*group == 2) out.secondary_series.push_back(static_cast<std::uint64_t>(i - 1));
    }
  }
  if (auto f = flags(); !f) return fail(std::move(f.error()));
  // With both ends automatic, `has_scale` stays false and the numbers the program computed aren't
  // reported, so they can't be taken for ones the user set.
  if (!both_auto) {
    auto lo = get_f64(axis->get(), "MinimumScale");
    if (!lo) return fail(std::move(lo.error()));
    auto hi = get_f64(axis->get(), "MaximumScale");
    if (!hi) return fail(std::move(hi.error()));
    out.has_scale = true;
    out.minimum = *lo;
    out.maximum = *hi;
  }
  auto shown = value_axis_has_labels(c);
  if (!shown) return fail(std::move(shown.error()));
  out.value_labels = *shown;
  auto unit_auto = dispatch_get_i32(axis->get(), "MajorUnitIsAuto");
  if (!unit_auto) return fail(std::move(unit_auto.error()));
  // The step between ticks is reported only when it was fixed; an automatic one leaves
  // `has_major_unit` false.
  if (*unit_auto == 0) {
    auto unit = get_f64(axis->get(), "MajorUnit");
    if (!unit) return fail(std::move(unit.error()));
    out.has_major_unit = true;
    out.major_unit = *unit;
  }
  out.minimum_auto = *min_auto != 0;
  return out;
}

// ---- 10 master_text_styles ----

HostResult<std::vector<float>> BridgeChartHost::master_text_styles() {
  // Reads the body text sizes of the master behind the shown slide, levels 1 to 5, so index 0 of
  // the answer is level 1. One unreadable level fails the whole call, as a shorter list would no
  // longer say which size belongs to which level.
  auto slide = current_slide(application_.get());
  if (!slide) return fail(std::move(slide.error()));
  auto styles = path(slide->get(), {"Master", "TextStyles"});
  if (!styles) return fail(std::move(styles.error()));
  auto body = call_object(styles->get(), "Item", {Variant::i4(3)});
  if (!body) return fail(std::move(body.error()));
  auto levels = dispatch_get_object(body->get(), "Levels");
  if (!levels) return fail(std::move(levels.error()));
  std::vector<float> sizes;
  for (std::int32_t level = 1; level <= 5; ++level) {
    auto item = call_object(levels->get(), "Item", {Variant::i4(level)});
    if (!item) return fail(std::move(item.error()));
    auto font = dispatch_get_object(item->get(), "Font");
    if (!font) return fail(std::move(font.error()));
    auto size = dispatch_get_f32(font->get(), "Size");
    if (!size) return fail(std::move(size.error()));
    sizes.push_back(*size);
  }
  return sizes;
}

// ---- 11 theme_fonts ----

std::shared_ptr<const chart::ThemeFonts> BridgeChartHost::theme_fonts() {
  // Answers without an error in any case: with no slide, or with a font name that can't be read,
  // the name is an empty string. The names are read on each call because the theme may have
  // changed or another slide may be shown.
  ComPtr<IDispatch> slide = slide_;
  if (!slide) {
    if (auto shown = current_slide(application_.get())) slide = *shown;
  }
  auto name = [&](ThemeFont which) {
    return slide ? theme_font_name(slide.get(), which).value_or("") : std::string();
  };
  std::string major = name(ThemeFont::major);
  std::string minor = name(ThemeFont::minor);
  auto& cache = theme_fonts_cache;
  // The cached answer holds as long as both names are the same. The list of installed families
  // isn't compared, so it is read again only when a name changes.
  if (cache.last && cache.last->major == major && cache.last->minor == minor) return cache.last;
  auto made = std::make_shared<chart::ThemeFonts>();
  made->major = std::move(major);
  made->minor = std::move(minor);
  made->families = fonts::installed_font_families();
  // The old entry is replaced, not altered. A caller that still holds the earlier pointer keeps a
  // valid, unchanged set of fonts.
  cache.last = std::move(made);
  return cache.last;
}

// ---- 12, 14, 15: later parts and the per-point step ----

// Where the native chart's plot area lies on the slide and how its value axis is scaled.
HostResult<chart::PlotGeometry> BridgeChartHost::native_plot_area(ChartId id) {
  auto shape = find_shape_by_id(application_.get(), slide_.get(), id);
  if (!shape) return std::unexpected(shape.error());
  auto c = dispatch_get_object(shape->get(), "Chart");
  if (!c) return fail(std::move(c.error()));
  auto area = dispatch_get_object(c->get(), "ChartArea");
  if (!area) return fail(std::move(area.error()));
  auto plot = dispatch_get_object(c->get(), "PlotArea");
  if (!plot) return fail(std::move(plot.error()));
  // A position inside the chart is relative to the chart's own area, so the slide position is a
  // sum of three: the shape's offset, the chart area's and the plot's inner one. With 100, 4 and
  // 30 the inner plot area starts at 134. The inner width and height further down need no such
  // shift.
  chart::PlotGeometry out;
  for (auto [outer, inner, total] :
       {std::tuple{"Left", "InsideLeft", &out.left}, std::tuple{"Top", "InsideTop", &out.top}}) {
    auto a = get_f64(shape->get(), outer);
    if (!a) return fail(std::move(a.error()));
    auto b = get_f64(area->get(), outer);
    if (!b) return fail(std::move(b.error()));
    auto d = get_f64(plot->get(), inner);
    if (!d) return fail(std::move(d.error()));
    *total = *a + *b + *d;
  }
  auto type = dispatch_get_i32(c->get(), "ChartType");
  if (!type) return fail(std::move(type.error()));
  // Native types with no matching kind are told by the `no_chart_kind` value. `kind` then falls
  // back to clustered, so every later test of `kind` has to look at `known` as well, or an unknown
  // type would be treated as clustered.
  const std::uint8_t kind_number = chart_kind_of_native_type(*type);
  // A kind and whether the type named one, not an optional kind: g++ 12 takes the optional's
  // value for unset on the paths below (-Wmaybe-uninitialized).
  const bool known = kind_number != no_chart_kind;
  const chart::ChartKind kind =
      known ? static_cast<chart::ChartKind>(kind_number) : chart::ChartKind::clustered;
  const bool round = known && chart::family_of(kind).family() == chart::FamilyKind::pie;
  ComPtr<IDispatch> axis;
  // A pie isn't asked for an axis at all. For other charts the presence is checked first, so that
  // a hidden axis leads to the default range and not to a failed call.
  auto present = round ? DispatchResult<bool>(false) : has_value_axis(c->get());
  if (!present) return fail(std::move(present.error()));
  if (*present) {
    auto value_axis = call_object(c->get(), "Axes", {Variant::i4(2), Variant::i4(1)});
    if (!value_axis) return fail(std::move(value_axis.error()));
    axis = std::move(*value_axis);
  }
  auto first = call_object(c->get(), "SeriesCollection", {Variant::i4(1)});
  if (!first) return fail(std::move(first.error()));
  auto points = call_object(first->get(), "Points");
  if (!points) return fail(std::move(points.error()));
  auto count = dispatch_get_i32(points->get(), "Count");
  if (!count) return fail(std::move(count.error()));
  // Takes the number of points the first series lists. A negative count is raised to 0 before the
  // cast, since it would otherwise become a huge unsigned number.
  out.category_count = static_cast<std::uint64_t>(std::max(*count, 0));
  for (auto [name, field] :
       {std::pair{"InsideWidth", &out.width}, std::pair{"InsideHeight", &out.height}}) {
    auto v = get_f64(plot->get(), name);
    if (!v) return fail(std::move(v.error()));
    *field = *v;
  }
  // The range reported for a chart without a readable value axis, so that a caller scaling by
  // maximum minus minimum divides by 1 and not by 0.
  out.value_min = 0;
  out.value_max = 1;
  if (axis) {
    auto lo = get_f64(axis.get(), "MinimumScale");
    if (!lo) return fail(std::move(lo.error()));
    auto hi = get_f64(axis.get(), "MaximumScale");
    if (!hi) return fail(std::move(hi.error()));
    out.value_min = *lo;
    out.value_max = *hi;
  }
  out.horizontal = known && kind_has_horizontal_bars(kind);
  // A second value axis is looked for only on line charts and on types without a known kind. It is
  // optional, so any failure in the lambda means there is none, and the axis is asked for only
  // when the chart has more than one chart group.
  if (!known || kind == chart::ChartKind::line) {
    auto second = [&]() -> std::optional<chart::NumberPair> {
      auto groups = call_object(c->get(), "ChartGroups");
      if (!groups) return std::nullopt;
      auto n = dispatch_get_i32(groups->get(), "Count");
      if (!n || *n <= 1) return std::nullopt;
      auto secondary = call_object(c->get(), "Axes", {Variant::i4(2), Variant::i4(2)});
      if (!secondary) return std::nullopt;
      auto lo = get_f64(secondary->get(), "MinimumScale");
      auto hi = get_f64(secondary->get(), "MaximumScale");
      if (!lo || !hi) return std::nullopt;
      return chart::NumberPair{*lo, *hi};
    }();
    if (second) {
      out.second_axis = true;
      out.second_range = *second;
    }
  }
  if (axis) {
    // Best effort: when the unit can't be read, `tick_spacing` keeps the value it was created
    // with.
    if (auto unit = get_f64(axis.get(), "MajorUnit")) out.tick_spacing = *unit;
  }
  return out;
}

// Per point: whether its data label stands where the user dragged it (a custom position).
HostResult<std::vector<std::uint8_t>> BridgeChartHost::native_chart_value(
    ChartId id, const std::vector<chart::SeriesPoint>& points) {
  auto c = native_chart_of_shape(application_.get(), slide_.get(), id);
  if (!c) return std::unexpected(std::move(c.error()));
  // One flag per requested point, in the order of `points`, so the caller can match them by index.
  // Repeated points are read again and answered again. The first point that can't be read fails
  // the whole call, as a gap would shift the flags after it.
  std::vector<std::uint8_t> flags;
  flags.reserve(points.size());
  for (const chart::SeriesPoint& point : points) {
    auto flag = read_point_labels(c->get(), point.series, point.point);
    if (!flag) return fail(std::move(flag.error()));
    flags.push_back(*flag);
  }
  return flags;
}

HostResult<std::vector<ChartId>> BridgeChartHost::slide_shape_list() {
  return slide_chart_ids(application_.get(), slide_.get());
}

// ---- 13 native_point_positions ----

HostResult<chart::NativeLabels> BridgeChartHost::native_point_positions(ChartId id) {
  auto shape = find_shape_by_id(application_.get(), slide_.get(), id);
  if (!shape) return std::unexpected(shape.error());
  // The reading is one lambda with a `DispatchError`, so its many steps can return their error as
  // it is and the conversion to text happens once, after the call.
  auto read = [&]() -> DispatchResult<chart::NativeLabels> {
    auto c = dispatch_get_object(shape->get(), "Chart");
    if (!c) return std::unexpected(std::move(c.error()));
    auto area = dispatch_get_object(c->get(), "ChartArea");
    if (!area) return std::unexpected(std::move(area.error()));
    // The origin of the chart's area on the slide. Labels and legend are positioned relative to
    // it, so `x0` and `y0` are added to each left and top, but not to widths and heights.
    float x0 = 0, y0 = 0;
    for (auto [name, out] : {std::pair{"Left", &x0}, std::pair{"Top", &y0}}) {
      auto a = dispatch_get_f32(shape->get(), name);
      if (!a) return std::unexpected(std::move(a.error()));
      auto b = dispatch_get_f32(area->get(), name);
      if (!b) return std::unexpected(std::move(b.error()));
      *out = *a + *b;
    }
    auto collection = call_object(c->get(), "SeriesCollection");
    if (!collection) return std::unexpected(std::move(collection.error()));
    auto series = dispatch_collection_items(collection->get());
    if (!series) return std::unexpected(std::move(series.error()));
    auto type = dispatch_get_i32(c->get(), "ChartType");
    if (!type) return std::unexpected(std::move(type.error()));
    // For a chart that is of a scatter type as a whole, its scatter series are the data. In any
    // other chart a scatter series is skipped below, together with its labels.
    const bool scatter = is_scatter_type(*type) || *type == 15;
    std::optional<std::size_t> carried;
    chart::NativeLabels out;
    // `s` counts every series, also the skipped ones, so the index given with a label is the
    // series' place in the chart: after bars, scatter, bars, the labels of the last series carry
    // 2.
    for (std::size_t s = 0; s < series->size(); ++s) {
      IDispatch* one = (*series)[s].get();
      if (!scatter) {
        auto own = dispatch_get_i32(one, "ChartType");
        if (!own) return std::unexpected(std::move(own.error()));
        if (is_scatter_type(*own)) continue;
      }
      auto has = dispatch_get_i32(one, "HasDataLabels");
      if (!has) return std::unexpected(std::move(has.error()));
      // Only -1, the object model's true, lets the series through. The check saves walking the
      // points of a series that shows no labels.
      if (*has != -1) continue;
      auto points = call_object(one, "Points");
      if (!points) return std::unexpected(std::move(points.error()));
      auto count = dispatch_get_i32(points->get(), "Count");
      if (!count) return std::unexpected(std::move(count.error()));
      // The values are read at the first series that shows labels and the result is kept for the
      // rest, so a chart without labels doesn't pay for reading them.
      if (!carried) {
        // Values that can't be read leave the labels to be found at every point, as listed.
        auto read = carried_points(*series);
        carried = read ? read->count : std::numeric_limits<std::size_t>::max();
      }
      // The smaller of the listed and the carried count is walked: 1000 listed points of which 12
      // are carried give 12 steps. When the values couldn't be read, the limit is the largest
      // possible size and the listed count decides.
      const std::int32_t walked =
          static_cast<std::int32_t>(std::min<std::size_t>(std::max(*count, 0), *carried));
      for (std::int32_t p = 1; p <= walked; ++p) {
        auto point = call_object(one, "Points", {Variant::i4(p)});
        if (!point) return std::unexpected(std::move(point.error()));
        auto label_shown = dispatch_get_i32(point->get(), "HasDataLabel");
        if (!label_shown) return std::unexpected(std::move(label_shown.error()));
        // Single labels may be deleted while the series still has others, so each point is asked
        // before its `DataLabel` is fetched.
        if (*label_shown != -1) continue;
        auto label = dispatch_get_object(point->get(), "DataLabel");
        if (!label) return std::unexpected(std::move(label.error()));
        float box[4];
        int k = 0;
        for (const char* name : {"Left", "Top", "Width", "Height"}) {
          auto v = dispatch_get_f32(label->get(), name);
          if (!v) return std::unexpected(std::move(v.error()));
          box[k++] = *v;
        }
        auto text = dispatch_get_string(label->get(), "Text");
        if (!text) return std::unexpected(std::move(text.error()));
        // The point number goes back to the engine's count from 0. The box order matches the loop
        // above: left, top, width, height.
        out.labels.push_back({s, static_cast<std::uint64_t>(p - 1), *text, x0 + box[0], y0 + box[1],
                              box[2], box[3]});
      }
    }
    auto legend_shown = dispatch_get_i32(c->get(), "HasLegend");
    if (!legend_shown) return std::unexpected(std::move(legend_shown.error()));
    if (*legend_shown == -1) {
      auto legend = dispatch_get_object(c->get(), "Legend");
      if (!legend) return std::unexpected(std::move(legend.error()));
      float box[4];
      int k = 0;
      for (const char* name : {"Left", "Top", "Width", "Height"}) {
        auto v = dispatch_get_f32(legend->get(), name);
        if (!v) return std::unexpected(std::move(v.error()));
        box[k++] = *v;
      }
      out.has_legend = true;
      // The legend is stored by its edges, not by its size, so right and bottom are built from the
      // left and top already shifted to the slide.
      out.legend.left = x0 + box[0];
      out.legend.top = y0 + box[1];
      out.legend.right = out.legend.left + box[2];
      out.legend.bottom = out.legend.top + box[3];
    }
    auto width = dispatch_get_f32(area->get(), "Width");
    if (!width) return std::unexpected(std::move(width.error()));
    auto height = dispatch_get_f32(area->get(), "Height");
    if (!height) return std::unexpected(std::move(height.error()));
    out.chart_width = *width;
    out.chart_height = *height;
    return out;
  };
  auto out = read();
  if (!out) return fail(std::move(out.error()));
  return *out;
}

// ---- 16 slide_shape_frames ----

HostResult<std::vector<chart::ShapeFrame>> BridgeChartHost::slide_shape_frames() {
  auto slide = this->slide();
  if (!slide) return std::unexpected(slide.error());
  auto shapes = dispatch_get_object(slide->get(), "Shapes");
  if (!shapes) return fail(std::move(shapes.error()));
  auto items = dispatch_collection_items(shapes->get());
  if (!items) return fail(std::move(items.error()));
  std::vector<chart::ShapeFrame> frames;
  // Lists the slide's top-level shapes that are visible and have a readable box. A shape that
  // can't be read is left out instead of failing the call, so one odd shape doesn't hide the
  // others.
  for (auto& shape : *items) {
    auto visible = dispatch_get_i32(shape.get(), "Visible");
    if (!visible || *visible == 0) continue;
    chart::ShapeFrame frame;
    // For a group, the id is that of the member holding the chart, the id the engine knows the
    // chart by. The lock is read from the listed shape itself, thus from the group, just as
    // `chart_locked` does.
    if (auto holder = shape_has_chart(shape.get())) {
      if (auto id = dispatch_get_i32(holder->get(), "Id")) {
        frame.holds_chart = true;
        frame.chart_id = *id;
        auto locked = dispatch_get_i32(shape.get(), "Locked");
        frame.locked = locked && *locked != 0;
      }
    }
    auto box = shape_box(shape.get());
    if (!box) continue;
    frame.box = *box;
    frames.push_back(frame);
  }
  return frames;
}

// ---- 17 to 19: later parts ----

bool BridgeChartHost::chart_locked(ChartId id) {
  // There is no way to answer an error here, so a chart that can't be found or whose lock can't be
  // read counts as unlocked.
  auto shape = find_shape_by_id(application_.get(), slide_.get(), id);
  if (!shape) return false;
  auto locked = dispatch_get_i32(group_or_shape(shape->get()).get(), "Locked");
  return locked && *locked != 0;
}
HostResult<std::vector<chart::GroupItem>> BridgeChartHost::group_item_texts(ChartId id) {
  return corvella::windows::group_item_texts(application_.get(), slide_.get(), id);
}
HostResult<void> BridgeChartHost::update_part_shapes(ChartId id,
                                                     const std::vector<chart::PartEdit>& edits) {
  return corvella::windows::update_part_shapes(application_.get(), slide_.get(), id, edits);
}

// ---- 20 ensure_chart_frame ----

HostResult<bool> BridgeChartHost::ensure_chart_frame(ChartId id) {
  // Answers true when a frame was made and false when the group already had one, so calling it
  // again changes nothing. A chart that isn't in a group, or whose group has no frame, goes
  // through the whole creation.
  auto slide = this->slide();
  if (!slide) return std::unexpected(slide.error());
  auto chart_shape = find_shape_by_id(application_.get(), slide->get(), id);
  if (!chart_shape) return std::unexpected(chart_shape.error());
  // Noted before anything is regrouped, since the selection doesn't outlast a new group. Selecting
  // any part of the chart's group counts, because `chart_group_id` is asked for each selected
  // shape.
  bool selected = false;
  if (auto shapes = active_view_type(application_.get())) {
    for (auto& s : *shapes)
      selected = selected || chart_group_id(s.get()) == id;
  }
  const auto started = std::chrono::steady_clock::now();
  if (auto group = shape_child(chart_shape->get())) {
    auto items = dispatch_get_object(group->get(), "GroupItems");
    if (!items) return fail(std::move(items.error()));
    auto all = dispatch_collection_items(items->get());
    if (!all) return fail(std::move(all.error()));
    for (auto& item : *all) {
      // The tag is compared as exact text, so the frame is recognised by the marker and not by its
      // name, which a user can change. Writer and reader must keep to the same `frame_marker`.
      if (read_tag(item.get()) == frame_marker) return false;
    }
  }
  auto shapes = dispatch_get_object(slide->get(), "Shapes");
  if (!shapes) return fail(std::move(shapes.error()));
  auto box = shape_box(chart_shape->get());
  if (!box) return fail(std::move(box.error()));
  // The rectangle takes exactly the box of the chart shape, not of the group, whose box may be
  // larger because of the labels around the chart.
  auto frame = call_object(shapes->get(), "AddShape",
                           {Variant::i4(1), Variant::r4(box->left), Variant::r4(box->top),
                            Variant::r4(box->width), Variant::r4(box->height)});
  if (!frame) return fail(std::move(frame.error()));
  // The frame is tagged before anything else, and taken away again when a later step fails, so
  // that a failed attempt leaves no stray rectangle behind.
  auto make = [&]() -> DispatchResult<void> {
    auto tags = dispatch_get_object(frame->get(), "Tags");
    if (!tags) return std::unexpected(std::move(tags.error()));
    if (auto r =
            call(tags->get(), "Add", {Variant::text(part_tag_name), Variant::text(frame_marker)});
        !r)
      return std::unexpected(std::move(r.error()));
    for (const char* part : {"Fill", "Line"}) {
      auto format = dispatch_get_object(frame->get(), part);
      if (!format) return std::unexpected(std::move(format.error()));
      if (auto r = put_i32(format->get(), "Visible", 0); !r) return r;
    }
    if (auto r = dispatch_put(frame->get(), "Name", Variant::text(frame_name)); !r) return r;
    auto frame_id = dispatch_get_i32(frame->get(), "Id");
    if (!frame_id) return std::unexpected(std::move(frame_id.error()));
    // Puts the frame into one group with the chart and whatever was grouped with it before. The
    // new group is a new object, so group pointers fetched earlier must not be used after this.
    auto grouped = order_part_shapes(shapes->get(), chart_shape->get(), {*frame_id});
    if (!grouped) return std::unexpected(std::move(grouped.error()));
    return {};
  };
  if (auto made = make(); !made) {
    // Best effort: the frame may already sit inside a new group; deleting it there is right too.
    (void)call(frame->get(), "Delete");
    chart_undo_guard();
    return fail(std::move(made.error()));
  }
  chart_undo_guard();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  write_addin_log(fmt::format("chart: shape {} grouped with its frame in {} ms", id, ms));
  if (selected) {
    // The chart is looked up again because the regrouping replaced its group. The frame already
    // exists at this point: if the selection fails and the caller tries again, the second call
    // finds the marker and answers false.
    auto again = find_shape_by_id(application_.get(), slide->get(), id);
    if (!again) return std::unexpected(again.error());
    if (auto group = shape_child(again->get())) {
      if (auto r = call(group->get(), "Select"); !r) return fail(std::move(r.error()));
    }
  }
  return true;
}

// ---- 21 edit_chart_group ----

HostResult<std::vector<ChartId>> BridgeChartHost::edit_chart_group(
    const std::vector<ChartId>& ids, const chart::ShapeCommand& command) {
  using Tag = chart::ShapeCommand::Tag;
  // Each chart stands for its whole group, and the other selected shapes go along with it. Targets
  // and others are gathered first, and the command runs afterwards. The ids should name different
  // charts: nothing here drops a repeated one, and a nudge would move that target once for each
  // mention.
  auto slide = this->slide();
  if (!slide) return std::unexpected(slide.error());
  auto shapes = dispatch_get_object(slide->get(), "Shapes");
  if (!shapes) return fail(std::move(shapes.error()));
  std::vector<ComPtr<IDispatch>> targets;
  for (ChartId id : ids) {
    auto shape = find_shape_by_id(application_.get(), slide->get(), id);
    if (!shape) return std::unexpected(shape.error());
    targets.push_back(group_or_shape(shape->get()));
  }
  std::vector<std::int32_t> target_ids;
  // The ids of the groups, not of the charts: the selection and `Range` both deal with top-level
  // shapes, so the chart's own id wouldn't be found there.
  for (auto& t : targets) {
    auto id = dispatch_get_i32(t.get(), "Id");
    if (!id) return std::unexpected(id.error().message());
    target_ids.push_back(*id);
  }
  // Others: the selected shapes that are not targets, and not part of a target either (a member
  // of a chart group selected beside it would otherwise move twice, or alone).
  std::vector<ComPtr<IDispatch>> others;
  std::vector<std::int32_t> other_ids;
  if (auto selection = active_view_type(application_.get())) {
    // Three checks keep a target from being handled twice: the selected shape is a target itself,
    // its parent group is one, or it belongs to a chart that is in `ids`. A shape whose id can't
    // be read is left out.
    for (auto& s : *selection) {
      auto id = dispatch_get_i32(s.get(), "Id");
      if (!id || std::ranges::find(target_ids, *id) != target_ids.end()) continue;
      if (auto parent = shape_child(s.get())) {
        auto parent_id = dispatch_get_i32(parent->get(), "Id");
        if (parent_id && std::ranges::find(target_ids, *parent_id) != target_ids.end()) continue;
      }
      if (auto chart_id = chart_group_id(s.get());
          chart_id && std::ranges::find(ids, *chart_id) != ids.end())
        continue;
      others.push_back(s);
      if (auto again = dispatch_get_i32(s.get(), "Id")) other_ids.push_back(*again);
    }
  }
  // Built only by the commands that need one range for everything. Nudging and aligning by boxes
  // work shape by shape and don't call it.
  auto range = [&]() {
    std::vector<std::int32_t> all = target_ids;
    all.insert(all.end(), other_ids.begin(), other_ids.end());
    return range_of_ids(shapes->get(), all);
  };
  auto run = [&]() -> DispatchResult<std::vector<ChartId>> {
    switch (command.tag) {
      case Tag::remove:
      case Tag::copy:
      case Tag::cut: {
        auto r = range();
        if (!r) return std::unexpected(std::move(r.error()));
        const char* name = command.tag == Tag::remove ? "Delete"
                           : command.tag == Tag::copy ? "Copy"
                                                      : "Cut";
        if (auto done = call(r->get(), name); !done)
          return std::unexpected(std::move(done.error()));
        // The answer lists the charts the command leaves to work with: after a copy they are all
        // still there, after a removal or a cut there are none.
        if (command.tag == Tag::copy) return ids;
        return std::vector<ChartId>{};
      }
      case Tag::duplicate: {
        auto r = range();
        if (!r) return std::unexpected(std::move(r.error()));
        auto copies = call_object(r->get(), "Duplicate");
        if (!copies) return std::unexpected(std::move(copies.error()));
        auto items = dispatch_collection_items(copies->get());
        if (!items) return std::unexpected(std::move(items.error()));
        std::vector<ComPtr<IDispatch>> plain;
        std::vector<ChartId> charts;
        for (auto& item : *items) {
          // A copy either holds a chart itself or sits in a group that does, so the parent is
          // tried second. Copies with a chart are answered by their new id, the plain ones are
          // gathered to be selected here.
          std::optional<ComPtr<IDispatch>> holder = shape_has_chart(item.get());
          if (!holder) {
            if (auto parent = shape_child(item.get())) holder = shape_has_chart(parent->get());
          }
          if (!holder) {
            plain.push_back(item);
            continue;
          }
          if (auto id = dispatch_get_i32(holder->get(), "Id")) charts.push_back(*id);
        }
        // Selecting is skipped when there are no plain copies, which leaves the selection as it is
        // after the duplication; the caller gets the new charts' ids and can select them itself.
        if (!plain.empty()) {
          if (auto s = select_shapes(plain); !s) return std::unexpected(std::move(s.error()));
        }
        return charts;
      }
      case Tag::nudge: {
        std::vector<ComPtr<IDispatch>> moving = targets;
        moving.insert(moving.end(), others.begin(), others.end());
        // Each position is read and written back with the step added: a left of 120 and a `dx` of
        // 5 give 125. A failure in the middle stops there, and the shapes before it stay moved.
        for (auto& s : moving) {
          for (auto [name, delta] : {std::pair{"Left", command.dx}, std::pair{"Top", command.dy}}) {
            auto v = dispatch_get_f32(s.get(), name);
            if (!v) return std::unexpected(std::move(v.error()));
            if (auto w = dispatch_put_f32(s.get(), name, static_cast<float>(*v + delta)); !w)
              return std::unexpected(std::move(w.error()));
          }
        }
        return ids;
      }
      case Tag::order: {
        auto r = range();
        if (!r) return std::unexpected(std::move(r.error()));
        if (auto done = call(r->get(), "ZOrder", {Variant::i4(command.kind)}); !done)
          return std::unexpected(std::move(done.error()));
        return ids;
      }
      case Tag::align:
        break;
    }
    // Reached by alignment (`kind` 0 to 5) and distribution (6 and up). Aligning charts together
    // with other selected shapes is computed here from the boxes; the remaining cases go to the
    // program's own `Align` and `Distribute`.
    if (command.kind <= 5 && !others.empty()) {
      std::vector<ComPtr<IDispatch>> all = others;
      all.insert(all.end(), targets.begin(), targets.end());
      // `boxes`, the aligned result and `all` run in parallel, the other shapes first and the
      // charts after them, so index i means the same shape in each. A shape without a readable box
      // fails the command before anything is moved.
      std::vector<ShapeBox> boxes;
      for (auto& s : all) {
        auto b = shape_box(s.get());
        if (!b) return std::unexpected(std::move(b.error()));
        boxes.push_back(*b);
      }
      auto aligned = core::align_boxes(boxes, static_cast<core::BoxAlign>(command.kind), {});
      // No result from the alignment means there is nothing to move, which isn't an error.
      if (!aligned) return ids;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const ShapeBox& a = boxes[i];
        const ShapeBox& b = (*aligned)[i];
        // A shape that already stands where it should isn't written, which saves two calls and
        // leaves it untouched. Only left and top are written, so sizes never change here.
        if (a == b && !std::isnan(b.left) && !std::isnan(b.top)) continue;
        if (auto w = dispatch_put_f32(all[i].get(), "Left", b.left); !w)
          return std::unexpected(std::move(w.error()));
        if (auto w = dispatch_put_f32(all[i].get(), "Top", b.top); !w)
          return std::unexpected(std::move(w.error()));
      }
      return ids;
    }
    auto r = range();
    if (!r) return std::unexpected(std::move(r.error()));
    // The object model's true (-1) aligns to the slide, and 0 aligns the shapes to each other. A
    // single chart with nothing beside it has nothing else to be aligned to, so the slide is used.
    const std::int32_t relative = targets.size() == 1 && other_ids.empty() ? -1 : 0;
    DispatchResult<Variant> done =
        command.kind <= 5
            ? call(r->get(), "Align", {Variant::i4(command.kind), Variant::i4(relative)})
            : call(r->get(), "Distribute",
                   {Variant::i4(command.kind == 6 ? 0 : 1), Variant::i4(relative)});
    if (!done) return std::unexpected(std::move(done.error()));
    return ids;
  };
  auto answer = run();
  if (!answer) return fail(std::move(answer.error()));
  return *answer;
}

// ---- 22 group_item_frames ----

HostResult<void> BridgeChartHost::group_item_frames(ChartId id, const chart::ShapeBox& box) {
  auto shape = find_shape_by_id(application_.get(), slide_.get(), id);
  if (!shape) return std::unexpected(shape.error());
  // The chart and its frame have to cover the same rectangle, so both get the same box. The other
  // members of the group, the labels and annotations, aren't moved by this call. Outside a group
  // only the chart is written.
  std::vector<ComPtr<IDispatch>> moving{*shape};
  if (auto group = shape_child(shape->get())) {
    auto items = dispatch_get_object(group->get(), "GroupItems");
    if (!items) return fail(std::move(items.error()));
    auto all = dispatch_collection_items(items->get());
    if (!all) return fail(std::move(all.error()));
    for (auto& item : *all) {
      if (read_tag(item.get()) == frame_marker) moving.push_back(item);
    }
  }
  for (auto& s : moving) {
    for (auto [name, value] : {std::pair{"Left", box.left}, std::pair{"Top", box.top},
                               std::pair{"Width", box.width}, std::pair{"Height", box.height}}) {
      if (auto w = dispatch_put_f32(s.get(), name, value); !w) return fail(std::move(w.error()));
    }
  }
  return {};
}

// ---- 23 to 25 ----

// The box around every item of the chart's group, or the chart's own box outside a group.
HostResult<chart::ShapeBox> BridgeChartHost::group_items_of(ChartId id) {
  auto shape = find_shape_by_id(application_.get(), slide_.get(), id);
  if (!shape) return std::unexpected(shape.error());
  auto group = shape_child(shape->get());
  // Without a group the chart's box is the answer, read in doubles and narrowed to the engine's
  // floats.
  if (!group) {
    auto own = read_box(shape->get());
    if (!own) return fail(std::move(own.error()));
    return chart::ShapeBox{static_cast<float>(own->left), static_cast<float>(own->top),
                           static_cast<float>(own->width), static_cast<float>(own->height)};
  }
  auto items = dispatch_get_object(group->get(), "GroupItems");
  if (!items) return fail(std::move(items.error()));
  auto all = dispatch_collection_items(items->get());
  if (!all) return fail(std::move(all.error()));
  // Starting from infinities lets the first item set the edges without a special case. Items at
  // left 10 with width 100 and at left 90 with width 50 give the edges 10 and 140, so a width of
  // 130.
  double left = std::numeric_limits<double>::infinity(), top = left;
  double right = -std::numeric_limits<double>::infinity(), bottom = right;
  for (auto& item : *all) {
    auto box = read_box(item.get());
    if (!box) return fail(std::move(box.error()));
    // std::fmin and std::fmax pass over a value that is not a number.
    left = std::fmin(left, box->left);
    top = std::fmin(top, box->top);
    right = std::fmax(right, box->left + box->width);
    bottom = std::fmax(bottom, box->top + box->height);
  }
  // An edge is still infinite when the group had no items or no item gave a usable number for it.
  // The chart's own box is answered then, as an infinite one would be no use to the caller.
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
      !std::isfinite(bottom)) {
    auto own = read_box(shape->get());
    if (!own) return fail(std::move(own.error()));
    return chart::ShapeBox{static_cast<float>(own->left), static_cast<float>(own->top),
                           static_cast<float>(own->width), static_cast<float>(own->height)};
  }
  return chart::ShapeBox{static_cast<float>(left), static_cast<float>(top),
                         static_cast<float>(right - left), static_cast<float>(bottom - top)};
}
// The slide's drawing guides (`slide_guides`).
HostResult<std::vector<chart::SlideGuide>> BridgeChartHost::theme_of_slide() {
  return slide_guides(application_.get(), slide_.get());
}
HostResult<chart::NativeChart> BridgeChartHost::native_chart_object(ChartId id) {
  auto shape = find_shape_by_id(application_.get(), slide_.get(), id);
  if (!shape) return std::unexpected(shape.error());
  auto c = dispatch_get_object(shape->get(), "Chart");
  if (!c) return fail(std::move(c.error()));
  auto read = read_native_chart(shape->get(), id, c->get());
  if (!read) return fail(std::move(read.error()));
  return std::move(*read);
}

// ---- native readings ----

DispatchResult<std::uint8_t> read_point_labels(IDispatch* chart, std::uint64_t series,
                                               std::uint64_t point) {
  // Series and points are counted from 0 here and from 1 in the program, so series 0, point 2 asks
  // for items 1 and 3.
  auto s = call_object(chart, "SeriesCollection", {Variant::i4(static_cast<LONG>(series + 1))});
  if (!s) return std::unexpected(std::move(s.error()));
  auto p = call_object(s->get(), "Points", {Variant::i4(static_cast<LONG>(point + 1))});
  if (!p) return std::unexpected(std::move(p.error()));
  auto has = dispatch_get_i32(p->get(), "HasDataLabel");
  if (!has) return std::unexpected(std::move(has.error()));
  // Asked before the label is fetched, so a point without a label answers 0 and isn't an error.
  if (*has != -1) return std::uint8_t{0};
  auto label = dispatch_get_object(p->get(), "DataLabel");
  if (!label) return std::unexpected(std::move(label.error()));
  auto position = dispatch_get_i32(label->get(), "Position");
  if (!position) return std::unexpected(std::move(position.error()));
  return static_cast<std::uint8_t>(*position == 7 ? 1 : 0);
}

DispatchResult<std::vector<NodePoint>> freeform_nodes(IDispatch* shape) {
  auto nodes = dispatch_get_object(shape, "Nodes");
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  auto count = dispatch_get_i32(nodes->get(), "Count");
  if (!count) return std::unexpected(std::move(count.error()));
  std::vector<NodePoint> points;
  // Goes through the nodes one by one, as each is an object of its own whose `Points` answers a
  // small two-dimensional array holding x and y.
  for (std::int32_t i = 1; i <= *count; ++i) {
    auto node = call_object(nodes->get(), "Item", {Variant::i4(i)});
    if (!node) return std::unexpected(std::move(node.error()));
    auto value = dispatch_call(node->get(), "Points", invoke_get);
    if (!value) return std::unexpected(std::move(value.error()));
    if (((*value)->vt & VT_ARRAY) == 0) continue;
    SAFEARRAY* psa = ((*value)->vt & VT_BYREF) ? *(*value)->pparray : (*value)->parray;
    VARTYPE element = VT_EMPTY;
    SafeArrayGetVartype(psa, &element);
    // A coordinate that can't be read stays 0 and doesn't fail the shape. The array is only
    // borrowed from `value`, which frees it at the end of the turn.
    double xy[2] = {0, 0};
    for (LONG k = 0; k < 2; ++k) {
      LONG index[2] = {1, k + 1};
      if (element == VT_VARIANT) {
        Variant v;
        if (SUCCEEDED(SafeArrayGetElement(psa, index, v.get())))
          xy[k] = to_number(*v.get()).value_or(0);
      } else {
        float f = 0;
        if (SUCCEEDED(SafeArrayGetElement(psa, index, &f))) xy[k] = f;
      }
    }
    points.emplace_back(xy[0], xy[1]);
  }
  return points;
}

DispatchResult<void> set_freeform_nodes(IDispatch* shape, const DrawnPart& part) {
  // A part is either a freeform or a text, told by whether `nodes` is set. For a freeform the text
  // and anchor aren't looked at.
  if (part.nodes) {
    auto nodes = dispatch_get_object(shape, "Nodes");
    if (!nodes) return std::unexpected(std::move(nodes.error()));
    auto current = freeform_nodes(shape);
    if (!current) return std::unexpected(std::move(current.error()));
    // Only the nodes both sides have are compared, so none is added or removed: with 4 current and
    // 6 wanted nodes, the first 4 are moved and the last 2 left out.
    const std::size_t n = std::min(current->size(), part.nodes->size());
    for (std::size_t i = 0; i < n; ++i) {
      const NodePoint& want = (*part.nodes)[i];
      const NodePoint& have = (*current)[i];
      // A small tolerance, because positions pass through single-precision floats and rarely come
      // back exact: wanted 100 and found 100.004 counts as in place. Skipping such nodes avoids
      // needless writes to the slide.
      if (std::fabs(want.first - have.first) <= 0.01 &&
          std::fabs(want.second - have.second) <= 0.01)
        continue;
      if (auto r = call(
              nodes->get(), "SetPosition",
              {Variant::i4(static_cast<LONG>(i + 1)), Variant::r4(static_cast<float>(want.first)),
               Variant::r4(static_cast<float>(want.second))});
          !r)
        return std::unexpected(std::move(r.error()));
    }
    return {};
  }
  auto range = path(shape, {"TextFrame2", "TextRange"});
  if (!range) return std::unexpected(std::move(range.error()));
  auto text = dispatch_get_string(range->get(), "Text");
  if (!text) return std::unexpected(std::move(text.error()));
  if (*text != part.text) {
    if (auto r = dispatch_put(range->get(), "Text", Variant::text(part.text)); !r) return r;
  }
  // The size is read after the text was written, because a box that fits itself to its text may
  // have changed. The order matters: the origin is computed from the anchor and this size, and an
  // old size would put the label in the wrong place.
  auto width = dispatch_get_f32(shape, "Width");
  if (!width) return std::unexpected(std::move(width.error()));
  auto height = dispatch_get_f32(shape, "Height");
  if (!height) return std::unexpected(std::move(height.error()));
  auto [left, top] = label_box_origin(part.anchor, *width, *height);
  for (auto [name, want] : {std::pair{"Left", left}, std::pair{"Top", top}}) {
    auto have = dispatch_get_f32(shape, name);
    if (!have) return std::unexpected(std::move(have.error()));
    if (std::fabs(*have - want) > 0.01) {
      if (auto r = dispatch_put_f32(shape, name, static_cast<float>(want)); !r) return r;
    }
  }
  return {};
}

// ---- the native chart read whole ----

namespace {

// Reads a shape's box in doubles. The pointers in `fields` and the names in the loop run in
// parallel, so a change to one needs the same change to the other.
DispatchResult<chart::NativeFrame> read_box(IDispatch* shape) {
  chart::NativeFrame f;
  double* fields[] = {&f.left, &f.top, &f.width, &f.height};
  int k = 0;
  for (const char* name : {"Left", "Top", "Width", "Height"}) {
    auto v = get_f64(shape, name);
    if (!v) return std::unexpected(std::move(v.error()));
    *fields[k++] = *v;
  }
  return f;
}

// Answers the colour as the object model packs it, in one integer with red in the lowest byte;
// nothing is converted here.
DispatchResult<std::int32_t> fore_color_rgb(IDispatch* fill) {
  auto fore = dispatch_get_object(fill, "ForeColor");
  if (!fore) return std::unexpected(std::move(fore.error()));
  return dispatch_get_i32(fore->get(), "RGB");
}

// The size comes from the area's `Font`, while colour and name come from its `TextFrame2` font.
// One failure loses the whole font, and `read_native_chart` then leaves its font unset and carries
// on.
DispatchResult<chart::NativeFont> area_font(IDispatch* area) {
  chart::NativeFont out;
  auto font = dispatch_get_object(area, "Font");
  if (!font) return std::unexpected(std::move(font.error()));
  auto size = get_f64(font->get(), "Size");
  if (!size) return std::unexpected(std::move(size.error()));
  auto text_font = path(area, {"Format", "TextFrame2", "TextRange", "Font"});
  if (!text_font) return std::unexpected(std::move(text_font.error()));
  auto fill = dispatch_get_object(text_font->get(), "Fill");
  if (!fill) return std::unexpected(std::move(fill.error()));
  auto color = fore_color_rgb(fill->get());
  if (!color) return std::unexpected(std::move(color.error()));
  auto name = dispatch_get_string(text_font->get(), "Name");
  if (!name) return std::unexpected(std::move(name.error()));
  out.size = *size;
  out.color = *color;
  out.name = *name;
  return out;
}

DispatchResult<std::vector<chart::NativeChartItem>> group_items(IDispatch* group,
                                                                std::int32_t chart_id) {
  std::vector<chart::NativeChartItem> out;
  auto items = dispatch_get_object(group, "GroupItems");
  if (!items) return std::unexpected(std::move(items.error()));
  auto all = dispatch_collection_items(items->get());
  if (!all) return std::unexpected(std::move(all.error()));
  for (auto& item : *all) {
    chart::NativeChartItem entry;
    // The text is optional. A shape without a text frame, or one that can't be asked, simply has
    // none, since lines and freeforms are ordinary members of the group. Once the shape says it
    // has text, failing to read it is an error.
    auto has_frame = dispatch_get_i32(item.get(), "HasTextFrame");
    if (has_frame && *has_frame == -1) {
      auto frame = dispatch_get_object(item.get(), "TextFrame");
      auto has_text =
          frame ? dispatch_get_i32(frame->get(), "HasText") : DispatchResult<std::int32_t>(0);
      if (has_text && *has_text == -1) {
        auto range = dispatch_get_object(frame->get(), "TextRange");
        if (!range) return std::unexpected(std::move(range.error()));
        auto text = dispatch_get_string(range->get(), "Text");
        if (!text) return std::unexpected(std::move(text.error()));
        entry.text = *text;
      }
    }
    auto id = dispatch_get_i32(item.get(), "Id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto name = dispatch_get_string(item.get(), "Name");
    if (!name) return std::unexpected(std::move(name.error()));
    auto type = dispatch_get_i32(item.get(), "Type");
    if (!type) return std::unexpected(std::move(type.error()));
    auto box = read_box(item.get());
    if (!box) return std::unexpected(std::move(box.error()));
    entry.id = *id;
    entry.name = *name;
    entry.kind = *type;
    entry.frame = *box;
    entry.part_tag = read_tag(item.get());
    // Marks the one member that holds the chart, so that the reader can tell it from the shapes
    // drawn around it.
    entry.chart_shape = *id == chart_id;
    out.push_back(std::move(entry));
  }
  return out;
}

// One series with its values as answered, its points walked up to `carried`.
DispatchResult<chart::NativeSeries> read_series(IDispatch* series,
                                                std::vector<std::optional<double>> values,
                                                std::size_t carried) {
  chart::NativeSeries out;
  auto points_object = call_object(series, "Points");
  if (!points_object) return std::unexpected(std::move(points_object.error()));
  // The points are fetched one at a time up to `carried`, not as a whole collection, because the
  // listed count may be far larger than the data. If this fails, the error stays in `points`: the
  // series is still read, without fills and lines for its points.
  auto points = [&]() -> DispatchResult<std::vector<ComPtr<IDispatch>>> {
    auto count = dispatch_get_i32(points_object->get(), "Count");
    if (!count) return std::unexpected(std::move(count.error()));
    std::vector<ComPtr<IDispatch>> items;
    const std::size_t walked = std::min<std::size_t>(std::max(*count, 0), carried);
    for (std::size_t p = 1; p <= walked; ++p) {
      auto item = dispatch_item(points_object->get(), static_cast<std::int32_t>(p));
      if (!item) return std::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    return items;
  }();
  auto has_labels = dispatch_get_i32(series, "HasDataLabels");
  if (!has_labels) return std::unexpected(std::move(has_labels.error()));
  if (*has_labels == -1) {
    auto labels = call_object(series, "DataLabels");
    if (!labels) return std::unexpected(std::move(labels.error()));
    auto font = path(labels->get(), {"Format", "TextFrame2", "TextRange", "Font"});
    if (!font) return std::unexpected(std::move(font.error()));
    chart::NativeDataLabels l;
    auto format = dispatch_get_string(labels->get(), "NumberFormat");
    if (!format) return std::unexpected(std::move(format.error()));
    auto size = get_f64(font->get(), "Size");
    if (!size) return std::unexpected(std::move(size.error()));
    auto name = dispatch_get_string(font->get(), "Name");
    if (!name) return std::unexpected(std::move(name.error()));
    auto fill = dispatch_get_object(font->get(), "Fill");
    if (!fill) return std::unexpected(std::move(fill.error()));
    auto color = fore_color_rgb(fill->get());
    if (!color) return std::unexpected(std::move(color.error()));
    auto bold = dispatch_get_i32(font->get(), "Bold");
    if (!bold) return std::unexpected(std::move(bold.error()));
    auto italic = dispatch_get_i32(font->get(), "Italic");
    if (!italic) return std::unexpected(std::move(italic.error()));
    l.number_format = *format;
    l.size = *size;
    l.font_name = *name;
    l.color = *color;
    // Bold and italic are kept as the raw integers: the object model has more than yes and no
    // here, as a mixed state is a value of its own.
    l.bold = *bold;
    l.italic = *italic;
    out.labels = std::move(l);
  }
  if (points) {
    std::vector<std::int32_t> fills;
    std::vector<chart::NativeLine> lines;
    // All or nothing for each list: after the first point that can't be read, the list is given up
    // and not filled further. A list that is present thus has one entry per walked point, and its
    // index is the point's number.
    bool fills_ok = true, lines_ok = true;
    for (auto& p : *points) {
      if (fills_ok) {
        auto fill = path(p.get(), {"Format", "Fill"});
        auto rgb = fill ? fore_color_rgb(fill->get()) : DispatchResult<std::int32_t>(0);
        if (fill && rgb)
          fills.push_back(*rgb);
        else
          fills_ok = false;
      }
      if (lines_ok) {
        auto line = path(p.get(), {"Format", "Line"});
        auto visible =
            line ? dispatch_get_i32(line->get(), "Visible") : DispatchResult<std::int32_t>(0);
        auto weight = line ? get_f64(line->get(), "Weight") : DispatchResult<double>(0);
        auto dash =
            line ? dispatch_get_i32(line->get(), "DashStyle") : DispatchResult<std::int32_t>(0);
        if (line && visible && weight && dash)
          lines.push_back({*visible, *weight, *dash});
        else
          lines_ok = false;
      }
    }
    if (fills_ok) out.point_fills = std::move(fills);
    if (lines_ok) out.point_lines = std::move(lines);
  }
  auto name = dispatch_get_string(series, "Name");
  if (!name) return std::unexpected(std::move(name.error()));
  out.name = *name;
  auto fill = path(series, {"Format", "Fill"});
  if (!fill) return std::unexpected(std::move(fill.error()));
  auto rgb = fore_color_rgb(fill->get());
  if (!rgb) return std::unexpected(std::move(rgb.error()));
  out.fill = *rgb;
  // A series that can't tell its axis group is taken to be on the primary one.
  out.axis_group = dispatch_get_i32(series, "AxisGroup").value_or(1);
  // Cuts the empty tail, so that the values are no longer than the points walked. A series with
  // fewer values than `carried` is left at its own length and not padded.
  if (values.size() > carried) values.resize(carried);
  out.values = std::move(values);
  return out;
}

}  // namespace

// Two grades of reading: items, series, type, legend flag, frame and the inner plot area are
// required, and a failure there ends the call. Axes, scales, units, gap width and font depend on
// the kind of chart, so they are left unset when they can't be read.
DispatchResult<chart::NativeChart> read_native_chart(IDispatch* shape, std::int32_t shape_id,
                                                     IDispatch* chart) {
  chart::NativeChart out;
  auto group = shape_child(shape);
  if (group) {
    auto items = group_items(group->get(), shape_id);
    if (!items) return std::unexpected(std::move(items.error()));
    out.items = std::move(*items);
  }
  auto plot = dispatch_get_object(chart, "PlotArea");
  if (!plot) return std::unexpected(std::move(plot.error()));
  auto area = dispatch_get_object(chart, "ChartArea");
  if (!area) return std::unexpected(std::move(area.error()));
  auto collection = call_object(chart, "SeriesCollection");
  if (!collection) return std::unexpected(std::move(collection.error()));
  auto series = dispatch_collection_items(collection->get());
  if (!series) return std::unexpected(std::move(series.error()));
  auto carried = carried_points(*series);
  if (!carried) return std::unexpected(std::move(carried.error()));
  for (std::size_t s = 0; s < series->size(); ++s) {
    // The series and their values share the index `s`, as both come from the same list. The values
    // are moved out, so each list may be used only once; the count stays valid.
    auto one = read_series((*series)[s].get(), std::move(carried->values[s]), carried->count);
    if (!one) return std::unexpected(std::move(one.error()));
    out.series.push_back(std::move(*one));
  }
  auto type = dispatch_get_i32(chart, "ChartType");
  if (!type) return std::unexpected(std::move(type.error()));
  out.chart_type = *type;
  auto legend = dispatch_get_i32(chart, "HasLegend");
  if (!legend) return std::unexpected(std::move(legend.error()));
  out.has_legend = *legend != 0;
  // For a grouped chart the frame is the group's box, labels included; otherwise it is the chart
  // shape's own.
  auto frame = read_box(group ? group->get() : shape);
  if (!frame) return std::unexpected(std::move(frame.error()));
  out.frame = *frame;
  if (auto shown = value_axis_has_labels(chart))
    out.value_axis_labels = *shown ? chart::AxisLabels::shown : chart::AxisLabels::not_shown;
  auto value_axis = call_object(chart, "Axes", {Variant::i4(2), Variant::i4(1)});
  auto category_axis = call_object(chart, "Axes", {Variant::i4(1), Variant::i4(1)});
  if (value_axis && category_axis) {
    auto crosses = dispatch_get_i32(category_axis->get(), "Crosses");
    auto has_title = dispatch_get_i32(value_axis->get(), "HasTitle");
    // Unset means that the title couldn't be read, an empty text that the axis has none. The
    // difference counts below: an axis without a title still gives `axes`, an unreadable title
    // leaves it out.
    std::optional<std::string> title;
    if (has_title && *has_title != 0) {
      auto t = dispatch_get_object(value_axis->get(), "AxisTitle");
      if (t) {
        if (auto text = dispatch_get_string(t->get(), "Text")) title = *text;
      }
    } else if (has_title) {
      title = "";
    }
    auto tick = dispatch_get_i32(value_axis->get(), "MajorTickMark");
    if (crosses && title && tick) out.axes = chart::NativeAxes{*crosses, *tick, *title};
  }
  if (auto second = call_object(chart, "Axes", {Variant::i4(2), Variant::i4(2)})) {
    auto lo = get_f64(second->get(), "MinimumScale");
    auto hi = lo ? get_f64(second->get(), "MaximumScale") : DispatchResult<double>(0);
    if (lo && hi) out.secondary_scale = chart::NumberPair{*lo, *hi};
  }
  if (value_axis) {
    auto is_auto = dispatch_get_i32(value_axis->get(), "MajorUnitIsAuto");
    auto unit = get_f64(value_axis->get(), "MajorUnit");
    // Only a fixed unit is reported. If it can't be told whether the unit is automatic, none is
    // reported.
    if (is_auto && unit && *is_auto == 0) out.major_unit = *unit;
  }
  if (category_axis) {
    auto kind = dispatch_get_i32(category_axis->get(), "CategoryType");
    auto labels = kind ? dispatch_get_object(category_axis->get(), "TickLabels")
                       : DispatchResult<ComPtr<IDispatch>>(ComPtr<IDispatch>());
    // The steps depend on each other, so a failed one is followed by a dummy answer and not by a
    // call on a missing object. The condition below looks at all three, so a dummy never reaches
    // the result.
    auto orientation = kind && labels ? dispatch_get_i32(labels->get(), "Orientation")
                                      : DispatchResult<std::int32_t>(0);
    if (kind && labels && orientation)
      out.category_axis = chart::NativeCategoryAxis{*kind, *orientation};
  }
  if (auto first = call_object(chart, "ChartGroups", {Variant::i4(1)})) {
    if (auto gap = dispatch_get_i32(first->get(), "GapWidth")) out.gap_width = *gap;
  }
  if (auto font = area_font(area->get())) out.font = *font;
  double* inside[] = {&out.plot_inside.left, &out.plot_inside.top, &out.plot_inside.width,
                      &out.plot_inside.height};
  int k = 0;
  for (const char* name : {"InsideLeft", "InsideTop", "InsideWidth", "InsideHeight"}) {
    auto v = get_f64(plot->get(), name);
    if (!v) return std::unexpected(std::move(v.error()));
    *inside[k++] = *v;
  }
  return out;
}

// ---- the chart-data window ----

int dispatch_waiting_messages() {
  int n = 0;
  MSG msg{};
  // The null window takes in messages for any window of this thread as well as those posted to the
  // thread itself. The call doesn't wait: it ends once the queue is empty.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The loop above this wait ends the thread: leave the quit for it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++n;
  }
  return n;
}

WorkbookWait message_loop_wait() {
  WorkbookWait wait;
  wait.now = [] { return static_cast<std::uint64_t>(GetTickCount64()); };
  // Dispatches what is waiting, sleeps 1 ms so as not to keep the processor busy, and repeats
  // until the time is up. The test is at the end, so even a pause of 0 ms dispatches once.
  // Handlers run inside this call: they may make the pause longer than asked, and other code on
  // this thread may run in the middle of an operation.
  wait.pause = [](std::uint32_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      dispatch_waiting_messages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
  };
  return wait;
}

// `wait` is passed in so that the clock and the pauses can be replaced; both of its functions have
// to be set. They must agree with each other, since a clock that stands still would never reach
// the time limit.
std::expected<void, std::string> open_chart_data(IDispatch* application, IDispatch* slide,
                                                 std::int32_t chart_id, const WorkbookWait& wait) {
  auto chart = chart_of(application, slide, chart_id);
  if (!chart) return std::unexpected(chart.error());
  auto data = dispatch_get_object(chart->get(), "ChartData");
  if (!data) return fail(std::move(data.error()));
  // `Activate` starts the workbook, but its object may not be there yet when the call returns,
  // which is why the loop below asks for it again and again.
  if (auto r = call(data->get(), "Activate"); !r) return fail(std::move(r.error()));
  const std::uint64_t started = wait.now();
  ComPtr<IDispatch> workbook;
  // The workbook is looked for before the time is checked, so there is at least one try, and one
  // that is ready at once costs no pause. Tries are about 20 ms apart. The limit is passed only by
  // a difference above 10000 ms, and the text then ends with the message of the last failed try.
  for (;;) {
    auto book = dispatch_get_object(data->get(), "Workbook");
    if (book) {
      workbook = *book;
      break;
    }
    if (wait.now() - started > 10'000) {
      return std::unexpected(std::string(workbook_timeout_text) + book.error().message());
    }
    wait.pause(20);
  }
  auto excel = dispatch_get_object(workbook.get(), "Application");
  if (!excel) return fail(std::move(excel.error()));
  auto windows = dispatch_get_object(excel->get(), "Windows");
  if (!windows) return fail(std::move(windows.error()));
  auto window = call_object(windows->get(), "Item", {Variant::i4(1)});
  if (!window) return fail(std::move(window.error()));
  auto hwnd = dispatch_get_i32(window->get(), "Hwnd");
  if (hwnd) {
    // Window handles have no more than 32 significant bits, also in a 64-bit process, so the
    // integer can be widened back to a handle. `SW_SHOWNORMAL` also restores a minimised window.
    // Without a handle, making the application visible is the next best thing.
    ShowWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(*hwnd)), SW_SHOWNORMAL);
  } else {
    (void)dispatch_put(excel->get(), "Visible", Variant::boolean(true));
  }
  (void)call(window->get(), "Activate");
  clear_dispid_cache();
  return {};
}

}  // namespace corvella::windows
