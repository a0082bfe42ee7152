// Bringing a workspace up to date with what the program ships for the agents' code: the skill
// documents, the helpers module `corvella.py`, the packages `design`, `marks` and `components`,
// the reference documents made from them and the `attachments` folder.
//
// Every file is written only where its bytes differ from the disk, from the workspace down
// without following a link the agents' code planted, so a prepared workspace costs one read per
// file and writes nothing.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "agent/tools/outlines.h"

namespace corvella::sandbox {

// The package's rows in their fixed order, with the texts the program carries (rows the
// program carries no text for are left out).
std::vector<agent::PackageFile> design_package();
std::vector<agent::PackageFile> marks_package();
std::vector<agent::PackageFile> components_package();
// The helpers module's text.
std::string_view helpers_module();

// The components of the package's table: its top-level modules and sub-packages, in order.
std::vector<std::string> component_names(std::span<const agent::PackageFile> components);

// The reference documents, as (file name, text): one per component, then "marks.md" and
// "helpers.md".
std::vector<std::pair<std::string, std::string>> reference_documents(
    std::span<const agent::PackageFile> design, std::span<const agent::PackageFile> marks,
    std::span<const agent::PackageFile> components);

// Writes a package into `package` (a folder inside `workspace`, given relative to it): a file
// named like the folder with ".py" beside it goes, each row is written unless it holds exactly
// its text, and a module named like a sub-package goes once the sub-package is written.
std::expected<void, std::string> write_module_package(const std::filesystem::path& workspace,
                                                      const std::filesystem::path& package,
                                                      std::span<const agent::PackageFile> rows);

// Prepares the workspace and returns its six owned paths: skills, corvella.py, design, marks,
// components, attachments (each joined to the workspace).
std::expected<std::vector<std::filesystem::path>, std::string> prepare_workspace(
    const std::filesystem::path& workspace);

// One file of a python job folder, written whole; failure: "writing the runner: {error}".
std::expected<void, std::string> write_runner_file(const std::filesystem::path& path,
                                                   std::string_view bytes);

// "making the workspace: {error}".
std::string workspace_error(const std::error_code& error);

}  // namespace corvella::sandbox
