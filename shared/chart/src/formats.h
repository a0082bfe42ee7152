// Looking up the formats a style sets for chart elements, for the library's own passes.
#pragma once

#include <cstddef>

#include "chart/model.h"

namespace chart {

// The format `formats` sets for `element`, or null when it sets none.
inline const Format* find_format(const Formats& formats, const Element& element) {
  for (const auto& [key, format] : formats) {
    if (key == element) return &format;
  }
  return nullptr;
}

// Whether the labels of `series` are turned (written upwards).
inline bool labels_turned(const Formats& formats, std::size_t series) {
  const Format* f = find_format(formats, Element{Element::Labels{series}});
  return f != nullptr && f->turned.value_or(false);
}

}  // namespace chart
