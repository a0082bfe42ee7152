// Shared pieces of the layout tests: a theme palette and chart frame sizes.
#pragma once

#include "chart/layout.h"
#include "chart/plot.h"

namespace chart::test {

inline ThemePalette theme() {
  return ThemePalette{{{0, 0, 0},
                       {255, 255, 255},
                       {40, 52, 70},
                       {236, 234, 228},
                       {15, 107, 102},
                       {79, 154, 148},
                       {168, 208, 203},
                       {214, 120, 40},
                       {120, 90, 160},
                       {200, 60, 60}}};
}

inline LayoutSizes sizes(float width = 480, float height = 300, float font = 10) {
  return LayoutSizes{width, height, font};
}

}  // namespace chart::test
