// Workspace paths of the file helper: one absolute form for every path, and the check that
// keeps a request inside the workspace.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "fs/protocol.h"

namespace fs {

// The path made absolute against the current folder with "." and ".." folded; its deepest
// existing ancestor replaced by that ancestor's real path (links resolved), the rest appended as
// written. Never fails: an empty text stays empty, a text holding a NUL is returned unchanged.
std::string normalize_path(std::string_view path);

// normalize_path(path), refused at once when `overlong_path` refuses it, and refused with "<path>
// is outside the workspace" (permission_denied) unless
// it lies inside `root` (itself normalised) and no existing component below the root is a
// symbolic link. Components that do not exist yet end the link check. With `LinkCheck::by_the_
// operation` the names are not looked at here: the operation resolves them beneath the root's
// descriptor, which refuses a link on the way, and refuses one at the last name itself.
enum class LinkCheck : bool { here, by_the_operation };
std::expected<std::string, Failure> resolve_in_workspace(std::string_view root,
                                                         std::string_view path,
                                                         LinkCheck links = LinkCheck::here);

// A path no system could open, refused before any folding (its cost would grow with it): over
// PATH_MAX bytes or holding a name over NAME_MAX, "File name too long (os error 36)".
std::optional<Failure> overlong_path(std::string_view path);

// Whether `path` is `root` or lies below it, compared name by name.
bool inside_root(std::string_view root, std::string_view path);

// A path as reply text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(std::string_view path);

}  // namespace fs
