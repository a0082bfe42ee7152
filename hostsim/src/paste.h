// The clipboard side of the simulated program (paste.cpp).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "hostsim/model.h"
#include "oleauto/oleauto.h"

namespace hostsim::detail {

struct Call;

// A chart package as `Shapes.Paste` reads it: the drawing's size (points; 0 when it has none)
// and the chart part with the parts it links to, homed under ppt/ (none: a picture).
struct ClipPackage {
  float width = 0;
  float height = 0;
  std::shared_ptr<PackagePart> chart;
};
std::expected<ClipPackage, std::string> read_clip_package(std::string_view bytes);
// Fills the native chart from a chart part's text (unreadable text leaves it as it is).
void read_chart_part(std::string_view xml, NativeChart& chart);
// The package `Copy` of a chart shape puts on the clipboard.
std::expected<std::string, std::string> copied_chart_package(const Shape& shape);

HRESULT paste_shapes(Call& c);
HRESULT copy_shapes(Call& c);

}  // namespace hostsim::detail
