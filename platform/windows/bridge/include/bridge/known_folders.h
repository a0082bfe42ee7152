// The add-in's folders under the user's local application data (`LOCALAPPDATA`), resolved the
// way the add-in's log resolves its own: from the variable, with nothing when it is unset or
// empty (Windows has no empty variables). Nothing here creates a folder.
#pragma once

#include <filesystem>
#include <optional>

namespace corvella::windows {

// `LOCALAPPDATA`/Corvella/templates: where the templates' saved looks ("styles-" files) live.
std::optional<std::filesystem::path> templates_folder();

}  // namespace corvella::windows
