// The data changes the slide code made to its charts (`replace_data` in the pptx package), written
// into each chart's own workbook through the one gate of charts' workbooks
// (`chart::write_slide_chart_changes`, over `chart::write_chart_workbook`): in place, on the sheet
// and at the table the chart's part named before the code ran, never over a cell of the user's.
//
//   if (auto refused = write_slide_chart_workbooks(job_folder, copy.path())) ... *refused ...
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvella::sandbox {

// The file beside "slide.pptx" that lists the changes: {"changes": [{"part": "/ppt/charts/
// chart1.xml", "before": TABLE, "after": TABLE, "was": the part's text before the code ran}]}, a
// TABLE being {"categories": [text], "series": [{"name": text, "values": [number or null]}]}.
inline constexpr std::string_view slide_chart_changes_file = "chart_workbooks.json";

// Writes the job folder's listed changes into the workbooks of the slide package at
// `slide_copy` (a private copy, rewritten in place); nothing when it lists none. The reason the
// slide can't be taken otherwise: a change that would write over the user's cells (the gate's
// text naming them), a list or workbook that can't be read.
std::optional<std::string> write_slide_chart_workbooks(const std::filesystem::path& job_folder,
                                                       const std::filesystem::path& slide_copy);

}  // namespace corvella::sandbox
