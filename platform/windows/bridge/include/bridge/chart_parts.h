// Shape look-ups that the drawing of a chart's parts on the slide uses when it updates the shapes
// of a chart's group: the ids of shapes (to restore their order), the member of a group with a
// given id (to reuse or delete a part shape drawn before), and the font name of drawn chart text
// whose style names none. They run on the UI thread over the late-bound call layer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bridge/dispatch.h"

namespace corvella::windows::chart_parts {

// The `Id` of each shape in order; the first failed read ends the walk and is the result.
// (The selection helpers' `shape_ids` instead leaves unreadable shapes out.)
DispatchResult<std::vector<std::int32_t>> shape_ids(std::span<const ComPtr<IDispatch>> shapes);

// The member of the group whose `Id` equals the id: nothing without a group or when no member
// has it; a member whose `Id` can't be read is passed over. Reading `GroupItems` or its members
// fails as the call failed (a `GroupItems` that is not an object is a type mismatch).
DispatchResult<std::optional<ComPtr<IDispatch>>> group_item_by_id(IDispatch* group,
                                                                  std::int32_t id);

// The theme's minor (body) Latin font as the object model and DrawingML accept it for a face.
std::string minor_font_name();

}  // namespace corvella::windows::chart_parts
