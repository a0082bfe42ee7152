// The ribbon's pictures and its chart gallery: the SVG icons drawn into bitmaps at the screen's
// DPI for `LoadImage`, and a sample chart of the picked kind placed on the active slide for
// `OnChart`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <chart/data.h>
#include <chart/host.h>
#include <oleauto/oleauto.h>

namespace corvella::windows {

// ---- icons ----

std::optional<std::string> chart_item_icon(std::string_view kind_name);
std::string data_sheet_icon();
std::string library_icon();
// The product logo drawn 28 units wide with a 2-unit margin in a 32 by 32 document.
std::string logo_icon();

// The SVG text of a custom image name; E_INVALIDARG for a name the ribbon does not use.
std::expected<std::string, HRESULT> ribbon_image_svg(std::string_view name);

// Size x size RGBA pixels (premultiplied, rows top to bottom); an error text when the SVG text
// can't be parsed.
std::expected<std::vector<std::uint8_t>, std::string> render_svg_icon(std::string_view svg,
                                                                      std::uint32_t size);

// The icon size for a system DPI: dpi * 32 / 96, at least 32.
std::uint32_t icon_size_for_dpi(std::uint32_t dpi);

// The picture of a custom image name, drawn at the system DPI: an `IPictureDisp`.
std::expected<oleauto::ComPtr<IDispatch>, HRESULT> load_ribbon_image(std::string_view name);

// ---- the gallery ----

// Where the new chart goes: its box, and the slide's placeholder it fills.
struct ChartPlace {
  chart::ShapeBox box{};
  std::optional<std::int32_t> placeholder;
};

// The chart text size for a box's width and height.
using FontSizeOf = std::function<float(float width, float height)>;

// The box for a new chart of `sample` on the slide; round charts get a square that leaves room
// for the legend below, measured at the text size of the chosen box.
ChartPlace choose_chart_box(const chart::SlideSetup& setup, const chart::ChartData& sample,
                            const FontSizeOf& font_size_of);

// What one insertion cost, for the log and the benchmark.
struct GalleryInsertion {
  chart::ChartId id = 0;
  std::uint64_t package_nanoseconds = 0;  // resolving and writing the package
};

// Inserts a sample chart of the gallery kind on the active slide; the new chart's shape id or an
// error text.
std::expected<GalleryInsertion, std::string> insert_gallery_chart(chart::ChartHost& host,
                                                                  std::string_view kind_name);

}  // namespace corvella::windows
