// Chart metrics and the process-wide cache of the theme's font names.
//
// The cache is read for every text measured and written only when a chart of another theme is
// processed, so it sits behind a reader-writer lock: rebuilding charts of one theme never takes
// the lock exclusively. Should copying a name fail under the lock, the cache is given up for the
// rest of the process and theme fonts resolve to nothing (text measurement then estimates).
#include "chart/metrics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "chart/host.h"

namespace chart {

namespace {

struct ThemeFontCache {
  std::shared_mutex lock;
  std::string body;
  std::string heading;
  std::atomic<bool> unusable{false};
};

ThemeFontCache& cache() {
  static ThemeFontCache* instance = new ThemeFontCache;  // never freed: used until unload
  return *instance;
}

struct CachedNames {
  std::string body;
  std::string heading;
};

std::optional<CachedNames> read_cache() {
  ThemeFontCache& c = cache();
  std::shared_lock guard(c.lock);
  if (c.unusable) return std::nullopt;
  try {
    return CachedNames{c.body, c.heading};
  } catch (...) {
    c.unusable = true;  // a reader marks it under the shared lock; the flag only ever sets
    return std::nullopt;
  }
}

void update_cache(const std::string& body, const std::string& heading) {
  ThemeFontCache& c = cache();
  {
    std::shared_lock guard(c.lock);
    if (c.unusable || (c.body == body && c.heading == heading)) return;
  }
  std::unique_lock guard(c.lock);
  if (c.unusable) return;
  try {
    std::string new_body = body;
    std::string new_heading = heading;
    c.body.swap(new_body);
    c.heading.swap(new_heading);
  } catch (...) {
    c.unusable = true;
  }
}

}  // namespace

float base_font_size(std::span<const float> sizes) {
  float smallest = std::numeric_limits<float>::infinity();
  for (float size : sizes)
    if (size > 0 && size < smallest)  // a NaN fails both tests
      smallest = size;
  if (std::isinf(smallest)) return 14;
  return std::clamp(smallest, 9.0f, 14.0f);
}

ChartMetrics chart_metrics(ChartHost& host, float width, float height) {
  if (auto fonts = host.theme_fonts()) update_cache(fonts->minor, fonts->major);
  const auto sizes = host.master_text_styles();
  const float font_size = sizes ? base_font_size(*sizes) : 14.0f;
  return {width, height, font_size};
}

std::optional<std::string> resolve_theme_font(const std::optional<std::string>& family) {
  const std::optional<CachedNames> names = read_cache();
  if (!names) return std::nullopt;
  if (!family || *family == "+mn-lt")
    return names->body.empty() ? std::nullopt : std::optional<std::string>(names->body);
  if (*family == "+mj-lt")
    return names->heading.empty() ? std::nullopt : std::optional<std::string>(names->heading);
  if (family->empty()) return std::nullopt;
  return family;
}

void reset_theme_font_cache_for_testing() {
  ThemeFontCache& c = cache();
  std::unique_lock guard(c.lock);
  c.body.clear();
  c.heading.clear();
  c.unusable = false;
}

}  // namespace chart
