// Writing the files the add-in puts in a chat's workspace (skill documents, helper modules,
// reference pages) without trusting what the agent's code left there.
//
// The workspace is written by the agent's code inside the sandbox, and the add-in writes it from
// outside, so a link planted at `skills/pptx/SKILL.md` or at `skills` must not carry the add-in's
// write elsewhere. Every folder is opened from the workspace down without following links, the
// content goes to a new file in the last folder, and that file is renamed over the name: a link
// in the way is replaced, never followed.
//
//   write_if_changed(workspace, "skills/pptx/SKILL.md", text);   // nothing happens when equal
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvella::agent {

// Writes `bytes` to `relative` inside `workspace` unless the file there holds exactly these bytes
// (then nothing is touched, its modification time included). Missing folders are made (0700),
// a link standing for one of them is removed first; the file is written whole (0600).
// Failure: "writing {path} in the workspace: {the system's error}".
std::expected<void, std::string> write_if_changed(const std::filesystem::path& workspace,
                                                  const std::filesystem::path& relative,
                                                  std::string_view bytes);

// The folder joined with each of six names, in order ("skills", "corvella.py", "design",
// "marks", "components" and "attachments" for a chat's workspace).
std::array<std::filesystem::path, 6> workspace_paths(const std::filesystem::path& folder,
                                                     const std::array<std::string_view, 6>& names);

}  // namespace corvella::agent
