// The project's font configuration made fontconfig's current one.
//
// fontconfig's current configuration belongs to the process. The add-in and the pane's library
// each carry this code, so applying is guarded by what the current configuration is rather than
// by a flag of ours: replacing a configuration that a toolkit already read fonts from would pull
// its faces away from under it.
#include <algorithm>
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

std::vector<std::string> project_font_files() {
  std::vector<std::string> files;
  FcConfig* config = FcConfigCreate();
  const auto* text = reinterpret_cast<const FcChar8*>(detail::fonts_conf);
  if (!FcConfigParseAndLoadFromMemory(config, text, FcTrue) || !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return files;
  }
  FcPattern* any = FcPatternCreate();
  FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, nullptr);
  if (FcFontSet* faces = FcFontList(config, any, wanted)) {
    for (int at = 0; at < faces->nfont; ++at) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(faces->fonts[at], FC_FILE, 0, &file) == FcResultMatch)
        files.emplace_back(reinterpret_cast<const char*>(file));
    }
    FcFontSetDestroy(faces);
  }
  FcObjectSetDestroy(wanted);
  FcPatternDestroy(any);
  FcConfigDestroy(config);
  std::ranges::sort(files);
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

}  // namespace corvella::fonts
