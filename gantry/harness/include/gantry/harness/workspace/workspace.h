// The project's file-system backend as the run shares it: `ProjectWorkspace` holds one shared
// handle to a `WorkspaceFs` (gantry/tools), the interface through which the file tools and file
// watching reach the project's files. A plugin that needs the resource before the file tools put
// theirs in inserts the local-disk backend itself.
#pragma once

#include <memory>
#include <string_view>

#include "gantry/tools/workspace/workspace_fs.h"

namespace gantry_harness::workspace {

// Resource: a shared handle to the project's backend; copies refer to the same backend.
struct ProjectWorkspace {
  static constexpr std::string_view type_path = "gantry_harness::workspace::ProjectWorkspace";
  std::shared_ptr<gantry_tools::workspace::WorkspaceFs> fs;
};

}  // namespace gantry_harness::workspace
