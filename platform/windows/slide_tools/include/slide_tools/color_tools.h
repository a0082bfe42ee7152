// The colour tools: `cvColor` paints the fill, the outline or the text of the selection in one
// RGB or theme colour; `cvSnapColors` replaces every RGB colour of the selected shapes (fills,
// outlines, text, table cells and borders included) by the nearest theme colour and shade. With
// them the readers they need: the slide's ten theme colours (with the master's as the fallback),
// the text a text tool works on, and the writer of a chart's theme colour reference.
//
// A tool reads the selection and the palette first; an unsuitable selection or colour is a notice
// and success with no undo entry; then one undo entry, and the first failed call ends the tool
// with the changes before it kept.
#pragma once

#include <expected>
#include <string>

#include "bridge/dispatch.h"
#include "core/color_tools.h"
#include "core/theme_colors.h"
#include "core/tool_command.h"
#include "slide_tools/utilities.h"

namespace corvella::windows {

// `cvColor` with the target and colour the dispatcher read from the command.
DispatchResult<void> apply_color(IDispatch* application, core::ColorTarget target,
                                 const core::ColorChoice& choice);

// `cvSnapColors`.
DispatchResult<void> snap_colors_to_theme(IDispatch* application);

// The ten theme colours of the slide in view; from the slide master's theme when the view has no
// slide or the slide no scheme.
DispatchResult<core::ThemePalette> slide_theme_colors(IDispatch* application);

// The chart host's reader: the palette, or "PowerPoint: " and the failure's message.
std::expected<core::ThemePalette, std::string> host_theme_colors(IDispatch* application);

// The selected text (`Selection.TextRange2`, even an insertion point) for a text selection, else
// the whole text range of every selected shape with a text frame.
DispatchResult<TextRanges> selected_text_ranges(IDispatch* application);

// Writes the chart's theme colour reference (`ObjectThemeColor`) and then the brightness.
DispatchResult<void> set_theme_color_brightness(IDispatch* color_format,
                                                const core::ThemeColorRef& ref, float brightness);

// The dispatcher's entries.
DispatchResult<void> color_command(IDispatch* application, const core::ToolCommand& command);
DispatchResult<void> snap_colors_command(IDispatch* application, const core::ToolCommand& command);

}  // namespace corvella::windows
