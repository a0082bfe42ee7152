/*
 * Builds the templates path under the user's local application data, or nothing when the variable
 * is unset or empty.
 */
#include "bridge/known_folders.h"

#include <cstdlib>

namespace corvella::windows {

std::optional<std::filesystem::path> templates_folder() {
  const char* local_app_data = std::getenv("LOCALAPPDATA");
  if (local_app_data == nullptr || *local_app_data == '\0') return std::nullopt;
  return std::filesystem::path(local_app_data) / "Corvella" / "templates";
}

}  // namespace corvella::windows
