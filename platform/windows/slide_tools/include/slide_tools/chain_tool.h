// The process chain: the selected chevrons and pentagons lined up left to right with one height,
// one point angle and one point depth (see core/chain.h), and the reader of the chevrons the
// process-chain dialog opens with. The first adjustment of a shape is `shape_adjustments`
// (utilities.h).
#pragma once

#include <optional>

#include "bridge/dispatch.h"
#include "core/tool_command.h"
#include "slide_tools/utilities.h"

namespace corvella::windows {

// The selected shapes whose `AutoShapeType` is 51 (pentagon) or 52 (chevron), in selection
// order, when there are at least two; otherwise the notice is shown and the answer is none.
DispatchResult<std::optional<Shapes>> selected_chevrons(IDispatch* application);

DispatchResult<void> process_chain(IDispatch* application, const core::ChainOptions& options);

// The dispatcher's entry.
DispatchResult<void> process_chain_command(IDispatch* application,
                                           const core::ToolCommand& command);

}  // namespace corvella::windows
