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

#include "oleauto/oleauto.h"

namespace corvella::windows {

template <class T>
using ChartResult = std::expected<T, std::string>;

inline constexpr std::string_view chart_clip_format = "Art::GVML ClipFormat";
inline constexpr std::string_view chart_tag_name = "CORVELLA.CHART";

// Pastes the package on the slide shown in the active window, tags the new chart with
// `tag_json`, and (with `old_id`) puts it where that chart stood; answers the new shape's `Id`.
ChartResult<std::int32_t> paste_chart(IDispatch* application, IDispatch* slide,
                                      std::span<const std::uint8_t> package,
                                      const chart::ShapeBox& box, std::string_view tag_json,
                                      std::optional<std::int32_t> old_id);

// The chart shape's package as the presentation copies it, read.
ChartResult<chart::CopiedChart> copy_chart_package(IDispatch* application, IDispatch* slide,
                                                   std::int32_t shape_id);

// The chart's package: the one just pasted when it is still cached, else a fresh copy.
ChartResult<chart::CopiedChart> host_copied_chart(IDispatch* application, IDispatch* slide,
                                                  std::int32_t shape_id);

// The chart's data: scatter and bubble charts through their package's workbook, every other kind
// through the native chart's series.
ChartResult<chart::ChartData> read_chart_data(IDispatch* application, IDispatch* slide,
                                              std::int32_t shape_id);

}  // namespace corvella::windows
