// The checked change of a shape that edit_shapes and add_shape hand the deck host: the frame and
// the `Look` members of the call read into the look the slide tools apply (its frame included).
//
//   validate_shape_edits(20, {}, {}, {}, {.text = "Plan\n\tHire", .fill = "Accent 1, lighter 40%"})
//     -> Look{.text = {{"Plan", "Hire"}, {1, 2}}, .left = 20, .fill = ThemeBrightness{5, 0.4}}
//
// The first failure is the answer: "font_size must be between 1 and 400 points", "width and
// height can't be negative", "left, top, width and height must be finite numbers of points" (a
// number beyond a 32-bit float's range arrives as an infinity and would put the shape nowhere),
// then a colour's own text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agent/tools/arguments.h"
#include "slide_tools/look.h"

namespace corvella::agent {

// A fill, outline or text colour as the agent writes it, white space around it ignored: "none"
// in any letter case, a theme colour as snapshots name it ("Accent 2", "Accent 1, lighter 40%"),
// or "#" and six hexadecimal digits. Anything else is refused with the text as given:
// unknown color "{text}": use a theme color such as "Accent 2" or "Accent 1, lighter 40%",
// "none", or #RRGGBB
std::expected<windows::ShapeColor, std::string> parse_edit_color(std::string_view text);

// The text cut into paragraphs at line feeds (a carriage return before one dropped with it, no
// paragraph after a final one, none for an empty text), each line's leading tabs counted off as
// its level: no tab level 1, eight or more level 9.
windows::LookText look_text_paragraphs(std::string_view text);

std::expected<windows::Look, std::string> validate_shape_edits(std::optional<float> left,
                                                               std::optional<float> top,
                                                               std::optional<float> width,
                                                               std::optional<float> height,
                                                               const Look& look);

// No text, no frame member, no font size, every colour, bold and bullets kept.
bool look_changes_nothing(const windows::Look& look);

}  // namespace corvella::agent
