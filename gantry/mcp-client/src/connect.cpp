#include "gantry/mcp_client/connect.h"

namespace gantry_mcp_client {

McpFolders Connect::folders() const {
  return McpFolders{home->path, root->path,
                    workspace && workspace->fs && workspace->fs->on_other_host()};
}

std::optional<std::string> project_scope_note(const Connect& connect) {
  return project_scope_note(connect.folders());
}

}  // namespace gantry_mcp_client
