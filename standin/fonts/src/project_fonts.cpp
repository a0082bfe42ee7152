// The project's font configuration made fontconfig's current one.
//
// fontconfig's current configuration belongs to the process. The add-in and the pane's library
// each carry this code, so applying is guarded by what the current configuration is rather than
// by a flag of ours: replacing a configuration that a toolkit already read fonts from would pull
// its faces away from under it.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fontconfig/fontconfig.h>

#include "fonts/fonts.h"
#include "fonts_conf.h"

namespace corvella::fonts {
namespace {

std::mutex apply_mutex;

// Whether the current configuration keeps its cache in the project's cache folder.
bool project_fonts_current() {
  FcConfig* current = FcConfigGetCurrent();
  if (current == nullptr) return false;
  FcStrList* dirs = FcConfigGetCacheDirs(current);
  if (dirs == nullptr) return false;
  const std::string_view wanted = detail::fonts_cache_dir;
  bool found = false;
  while (FcChar8* dir = FcStrListNext(dirs)) {
    const std::string_view path = reinterpret_cast<const char*>(dir);
    if (path.size() >= wanted.size() && path.substr(path.size() - wanted.size()) == wanted) {
      found = true;
      break;
    }
  }
  FcStrListDone(dirs);
  return found;
}

}  // namespace

void use_project_fonts() {
  if (std::getenv("FONTCONFIG_FILE") != nullptr) return;
  std::lock_guard lock(apply_mutex);
  if (project_fonts_current()) return;
  FcConfig* config = FcConfigCreate();
  const auto* text = reinterpret_cast<const FcChar8*>(detail::fonts_conf);
  if (FcConfigParseAndLoadFromMemory(config, text, FcTrue) && FcConfigBuildFonts(config)) {
    FcConfigSetCurrent(config);
  }
  FcConfigDestroy(config);  // the current configuration holds its own reference
}

}  // namespace corvella::fonts
