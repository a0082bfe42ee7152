// Charts on the slide: pasting a chart package in place of a chart (keeping its box, z-order,
// group, name, title, alternative text, animations and selection), copying a chart shape's
// package through the clipboard, and reading a chart back as data.
//
// Every operation runs on the presentation program's UI thread and answers its value or the error
// text meant for the user ("PowerPoint: " before an object-model failure's message).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <chart/data.h>
#include <chart/host.h>
#include <chart/package.h>

#include <bridge/dispatch.h>
#include "oleauto/oleauto.h"

namespace corvella::windows {

template <class T>
using ChartResult = std::expected<T, std::string>;

inline constexpr std::string_view chart_clip_format = "Art::GVML ClipFormat";
// A package is offered to a paste as one memory stream, whose size is a 32-bit count: one of
// 4 GiB or more is refused with this text instead of being offered cut short.
inline constexpr std::string_view package_too_large_text =
    "the chart package is 4 GiB or more and can't be offered to the paste";
constexpr bool chart_package_fits_stream(std::uint64_t size) {
  return size <= 0xFFFFFFFFull;
}

// Pastes the package on the slide shown in the active window, tags the new chart with
// `tag_json`, and (with `old_id`) puts it where that chart stood; answers the new shape's `Id`.
ChartResult<std::int32_t> paste_chart(IDispatch* application, IDispatch* slide,
                                      std::span<const std::uint8_t> package,
                                      const chart::ShapeBox& box, std::string_view tag_json,
                                      std::optional<std::int32_t> old_id);

// The chart shape's package as the presentation copies it, read.
ChartResult<chart::CopiedChart> copy_chart_package(IDispatch* application, IDispatch* slide,
                                                   std::int32_t shape_id);

// The same package as the presentation's bytes (they read as a package).
ChartResult<std::vector<std::uint8_t>> copy_chart_bytes(IDispatch* application, IDispatch* slide,
                                                        std::int32_t shape_id);

// The chart's package bytes: the ones just pasted when they are still cached (taken out of the
// cache), else a fresh copy.
ChartResult<std::vector<std::uint8_t>> host_copied_chart(IDispatch* application, IDispatch* slide,
                                                         std::int32_t shape_id);

// Copies the chart's package into the thread's cache ahead of a drag, unless the cache holds that
// chart of that slide already: whether a copy was made, or the copy's error.
ChartResult<bool> cache_chart_package(IDispatch* application, std::int32_t slide_id,
                                      std::int32_t shape_id);

// The chart's data: scatter and bubble charts through their package's workbook, every other kind
// through the native chart's series.
ChartResult<chart::ChartData> read_chart_data(IDispatch* application, IDispatch* slide,
                                              std::int32_t shape_id);

// A one-dimensional array of VT_I4 variants, lower bound 1 (`Shapes.Range` of positions).
DispatchResult<Variant> index_array_variant(const std::vector<std::int32_t>& indexes);

// Groups the chart shape with the slide's shapes of those ids (collection order) and names the
// group when a name is given.
DispatchResult<ComPtr<IDispatch>> group_chart_with_shapes(IDispatch* slide_shapes,
                                                          IDispatch* chart_shape,
                                                          const std::vector<std::int32_t>& ids,
                                                          std::string_view name);

// Where a refused package is kept: `Corvella/refused-clip.zip` in the temporary folder.
std::string refused_clip_path();

}  // namespace corvella::windows
