// The tool context a call starts from.
#include "gantry/core/serve/tool_context.h"

#include "gantry/core/serve/dispatch.h"

namespace gantry_core::serve {

ToolContext ToolContext::call_copy() const {
  ToolContext copy;
  copy.extensions = extensions;
  copy.first = first;
  return copy;
}

}  // namespace gantry_core::serve
