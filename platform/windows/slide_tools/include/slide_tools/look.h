// A shape's look as the agents' edits set it: its frame, fill and outline colours, and its text
// with list levels, font size, bold, text colour and bullets. `apply_look` writes what is set and
// leaves the rest; what can't be applied without PowerPoint failing comes back as short notes
// ("it has no text", "text can't have no color") in the order they arose. The caller opens the
// undo entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatch.h"
#include "slide_tools/shape_description.h"

namespace corvella::windows {

enum class Bullets : std::uint8_t { none, bulleted, numbered };

// Paragraph texts with one indent level each (1 for the first list level).
struct LookText {
  std::vector<std::string> paragraphs;
  std::vector<std::int32_t> levels;
  bool operator==(const LookText&) const = default;
};

struct Look {
  std::optional<LookText> text;
  std::optional<float> left;
  std::optional<float> top;
  std::optional<float> width;
  std::optional<float> height;
  std::optional<float> font_size;
  std::optional<ShapeColor> fill;
  std::optional<ShapeColor> outline;
  std::optional<ShapeColor> text_color;
  std::optional<bool> bold;
  std::optional<Bullets> bullets;
  bool operator==(const Look&) const = default;
};

inline constexpr std::string_view no_text_note = "it has no text";
inline constexpr std::string_view text_needs_color_note = "text can't have no color";

DispatchResult<std::vector<std::string>> apply_look(IDispatch* shape, const Look& look);

// A colour onto a fill or line format: none hides it; a theme or RGB colour shows it (a fill made
// solid too) and goes into its `ForeColor`. An unreadable colour changes nothing.
DispatchResult<void> apply_shape_color(IDispatch* format, const ShapeColor& colour, bool is_fill);

}  // namespace corvella::windows
