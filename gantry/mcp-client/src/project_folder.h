// The check shared by the reader and the writer of a project's mcp.json.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gantry_mcp_client::detail {

// When `folder` exists, the parent of its canonical path must be the canonical path of its
// parent; otherwise (or when either cannot be made) the refusal text
// "{folder} leads out of the project, so gantry does not read or write it".
std::optional<std::string> leads_out_of_project(const std::filesystem::path& folder);

}  // namespace gantry_mcp_client::detail
