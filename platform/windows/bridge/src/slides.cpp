#include "bridge/slides.h"

#include <fmt/format.h>

#include "bridge/shapes.h"

namespace corvella::windows {
namespace {

// MsoEditingType msoEditingAuto and MsoSegmentType msoSegmentLine.
constexpr std::int32_t editing_auto = 0;
constexpr std::int32_t segment_line = 0;

}  // namespace

std::expected<ComPtr<IDispatch>, std::string> slide_by_id(IDispatch* application,
                                                          std::int32_t slide_id) {
  auto presentation = dispatch_get_object(application, "ActivePresentation");
  if (!presentation) return std::unexpected(powerpoint_error(std::move(presentation.error())));
  auto slides = dispatch_get_object(presentation->get(), "Slides");
  if (!slides) return std::unexpected(powerpoint_error(std::move(slides.error())));
  const Variant id[] = {Variant::i4(slide_id)};
  auto found = dispatch_call(slides->get(), "FindBySlideID", invoke_method, id);
  // The program answers a missing slide with an error of its own.
  auto slide = found ? object_from_variant(std::move(*found))
                     : DispatchResult<ComPtr<IDispatch>>(std::unexpected(std::move(found.error())));
  if (!slide) {
    return std::unexpected(
        fmt::format("there is no slide s{} in this presentation (deleted?)", slide_id));
  }
  return std::move(*slide);
}

bool active_deck_matches(IDispatch* application, std::string_view full_name) {
  auto presentation = dispatch_get_object(application, "ActivePresentation");
  if (!presentation) return false;
  auto name = dispatch_get_string(presentation->get(), "FullName");
  return name && *name == full_name;
}

DispatchResult<std::int32_t> slide_id_of(ComPtr<IDispatch> slide) {
  return dispatch_get_i32(slide.get(), "SlideID");
}

DispatchResult<std::string> object_name(ComPtr<IDispatch> object) {
  return dispatch_get_string(object.get(), "Name");
}

std::vector<std::int32_t> selected_shape_ids(std::span<const SelectedShape> selection) {
  std::vector<std::int32_t> ids;
  ids.reserve(selection.size());
  for (const SelectedShape& entry : selection) {
    if (auto id = dispatch_get_i32(entry.shape.get(), "Id")) ids.push_back(*id);
  }
  return ids;
}

DispatchResult<ComPtr<IDispatch>> build_freeform(
    IDispatch* shapes, std::span<const std::pair<double, double>> points) {
  const auto [x0, y0] = points.empty() ? std::pair{0.0, 0.0} : points.front();
  const Variant start[] = {Variant::i4(editing_auto), Variant::r4(static_cast<float>(x0)),
                           Variant::r4(static_cast<float>(y0))};
  auto started = dispatch_call(shapes, "BuildFreeform", invoke_method, start);
  if (!started) return std::unexpected(std::move(started.error()));
  auto builder = object_from_variant(std::move(*started));
  if (!builder) return builder;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Variant node[] = {Variant::i4(segment_line), Variant::i4(editing_auto),
                            Variant::r4(static_cast<float>(points[i].first)),
                            Variant::r4(static_cast<float>(points[i].second))};
    auto added = dispatch_call(builder->get(), "AddNodes", invoke_method, node);
    if (!added) return std::unexpected(std::move(added.error()));
  }
  auto shape = dispatch_call(builder->get(), "ConvertToShape", invoke_method);
  if (!shape) return std::unexpected(std::move(shape.error()));
  return object_from_variant(std::move(*shape));
}

}  // namespace corvella::windows
