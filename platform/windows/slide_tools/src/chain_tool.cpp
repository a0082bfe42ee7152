#include "slide_tools/chain_tool.h"

#include <vector>

#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "core/chain.h"
#include "shape_types.h"
#include "slide_tools/boxes.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {

using detail::chevron;
using detail::pentagon;

DispatchResult<std::optional<Shapes>> selected_chevrons(IDispatch* application) {
  DispatchResult<Shapes> shapes = active_view_type(application);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  Shapes kept;
  for (ComPtr<IDispatch>& shape : *shapes) {
    DispatchResult<std::int32_t> type = dispatch_get_i32(shape.get(), "AutoShapeType");
    if (type && (*type == pentagon || *type == chevron)) kept.push_back(std::move(shape));
  }
  if (kept.size() < 2) {
    show_notice(core::chain_notice_text);
    return std::optional<Shapes>();
  }
  return std::optional<Shapes>(std::move(kept));
}

DispatchResult<void> process_chain(IDispatch* application, const core::ChainOptions& options) {
  DispatchResult<std::optional<Shapes>> shapes = selected_chevrons(application);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  if (!*shapes) return {};
  DispatchResult<std::vector<ShapeBox>> boxes = shape_boxes(**shapes);
  if (!boxes) return std::unexpected(std::move(boxes.error()));

  std::vector<core::ChainLink> links;
  for (std::size_t i = 0; i < boxes->size(); ++i) {
    // A type that can't be read counts as a pentagon.
    DispatchResult<std::int32_t> type = dispatch_get_i32((**shapes)[i].get(), "AutoShapeType");
    links.push_back(core::ChainLink{(*boxes)[i], type && *type == chevron});
  }
  const std::vector<core::ChainPlacement> placed = core::chain_layout(links, options);
  std::vector<ShapeBox> new_boxes;
  std::vector<float> adjustments;
  for (const core::ChainPlacement& place : placed) {
    new_boxes.push_back(place.box);
    adjustments.push_back(place.adjustment);
  }
  if (refuse_unwritable(new_boxes, adjustments)) return {};

  start_undo_entry(application);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    IDispatch* shape = (**shapes)[i].get();
    if (auto done = set_shape_box(shape, (*boxes)[i].width, (*boxes)[i].height, placed[i].box);
        !done) {
      return done;
    }
    DispatchResult<ComPtr<IDispatch>> adjustments = dispatch_get_object(shape, "Adjustments");
    if (!adjustments) return std::unexpected(std::move(adjustments.error()));
    if (auto done = put_indexed_item(adjustments->get(), Variant::i4(1),
                                     Variant::r8(static_cast<double>(placed[i].adjustment)));
        !done) {
      return done;
    }
  }
  return {};
}

DispatchResult<void> process_chain_command(IDispatch* application,
                                           const core::ToolCommand& command) {
  return process_chain(application, core::chain_options(command));
}

}  // namespace corvella::windows
