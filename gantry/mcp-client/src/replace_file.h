// Replacing a file whole: the new text goes to a temporary file beside the target, which is
// flushed to the disk and renamed over it, so a reader sees the old text or the new one, never a
// mixture. Shared by the writers of mcp.json and of the approvals file.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace gantry_mcp_client::detail {

// Writes `text` to ".{name}.{pid}-{nanos}.part" in the target's folder (created afresh; it must
// not exist), gives it the target's permissions when the target is a plain file, flushes it and
// renames it over `target`. On failure the temporary file is removed and the error returned.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view text);

}  // namespace gantry_mcp_client::detail
