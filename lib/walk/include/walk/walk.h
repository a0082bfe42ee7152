// The ignore-aware walk: the regular files under a folder, as git and the listing mode would
// show them.
//
//   auto files = walk::list_files("project", "*.md", walk::Listing::visible);
//   // "project/README.md", "project/docs/guide.md", ... in the order the folders list them
//
// What the modes leave out:
//
//   | mode      | ignore files | names left out                 |
//   |-----------|--------------|--------------------------------|
//   | `visible` | honoured     | beginning with "." or "target" |
//   | `hidden`  | honoured     | ".git"                         |
//   | `all`     | not read     | none                           |
//
// Ignore files: `.ignore` in every folder of the walk and above it; inside a repository (a folder
// that holds, or lies below one that holds, an entry ".git") also `.gitignore` up to the
// repository's root, its ".git/info/exclude" and the user's excludes file (`core.excludesFile`,
// else "git/ignore" under `XDG_CONFIG_HOME`). Each kind is asked from the deepest folder up and
// its deepest deciding file gives that kind's answer; the kinds then decide in the order
// `.ignore`, `.gitignore`, exclude, the user's file. A left-out folder is never entered, and no
// symbolic link is followed (links are not listed either).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "walk/pattern.h"

namespace walk {

enum class Listing : std::uint8_t { visible = 0, hidden = 1, all = 2 };

// Whether a name is left out by the mode's name test (exact, with case).
bool left_out_by_name(std::string_view name, Listing listing);

// The regular files under `root`, each `root` followed by its path below it. With a pattern
// (a glob, see pattern.h; a leading "./" dropped) a file that matches is listed even where an
// ignore file leaves it out, one that does not is left out; a pattern beginning with "!" leaves
// out what it matches instead. Folders are never judged by the pattern. A missing or unreadable
// root lists nothing; a root that is a file lists itself. The error is the pattern's.
std::expected<std::vector<std::filesystem::path>, std::string> list_files(
    const std::filesystem::path& root, const std::optional<std::string>& pattern, Listing listing);

// The repository a folder lies in: its root (the nearest folder, the folder itself first, that
// holds an entry ".git") and where its git folder keeps `info/exclude`.
struct Repository {
  std::filesystem::path root;
  std::filesystem::path exclude_file;
};
std::optional<Repository> find_repository(const std::filesystem::path& absolute_folder);

// The user's excludes file as git finds it: `core.excludesFile` of the user's configuration
// ("$XDG_CONFIG_HOME/git/config", then "~/.gitconfig", the later winning), else
// "$XDG_CONFIG_HOME/git/ignore" ("~/.config" standing in for an unset `XDG_CONFIG_HOME`).
std::optional<std::filesystem::path> user_excludes_file();

// The rules of an ignore file rooted at its folder; a missing or unreadable file gives none.
IgnoreRules read_ignore_file(const std::filesystem::path& file);

// A path made lexically absolute against the current folder and normalised, without touching
// the disk beyond the current folder.
std::filesystem::path absolute_path(const std::filesystem::path& path);

}  // namespace walk
