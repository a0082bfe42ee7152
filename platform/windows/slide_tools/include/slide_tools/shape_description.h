// One shape as the agents see it: what it is, where it sits, its text with paragraph levels and
// first-run font, its fill and outline colours, whether it is selected, and the drawn component
// it belongs to, descending into groups. Reading never fails as a whole: a property that can't be
// read leaves its field at the default, so one odd shape never spoils a slide's snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/dispatch.h"
#include "core/geometry.h"
#include "core/theme_colors.h"
#include "slide_tools/utilities.h"

namespace corvella::windows {

// A fill, outline or text colour: none (not visible; in a look, remove the colour), a theme
// colour with its brightness, an RGB colour, or (in descriptions only) a colour that couldn't be
// read.
struct NoColor {
  bool operator==(const NoColor&) const = default;
};
struct UnreadableColor {
  bool operator==(const UnreadableColor&) const = default;
};
using ShapeColor = std::variant<NoColor, ThemeBrightness, core::Rgb, UnreadableColor>;

// The font of a shape's first text run.
struct RunFont {
  std::optional<std::string> name;
  std::optional<float> size;
  bool bold = false;  // only when `Bold` reads -1
  ShapeColor color = UnreadableColor{};
  bool operator==(const RunFont&) const = default;
};

struct ShapeDescription {
  std::string name;
  std::int32_t type = 0;  // the object model's shape type: 6 group, 14 placeholder
  std::int32_t id = 0;
  std::optional<std::int32_t> placeholder_type;
  std::optional<std::int32_t> contained_type;
  std::optional<core::ShapeBox> box;
  std::optional<std::string> text;   // paragraphs separated by carriage returns
  std::vector<std::int32_t> levels;  // one per paragraph; empty when every level is 1
  std::optional<RunFont> font;
  ShapeColor fill = UnreadableColor{};
  ShapeColor line = UnreadableColor{};
  std::optional<bool> selected;
  std::optional<std::string> call_tag;  // a group's `CORVELLA.CALL`
  std::optional<std::string> look_tag;  // `CORVELLA.LOOK` of an item of a group with a call tag
  std::optional<std::string> layout_placeholder;  // filled by the slide snapshot
  std::vector<ShapeDescription> items;            // a group's items in `GroupItems` order
  bool operator==(const ShapeDescription&) const = default;
};

inline constexpr std::string_view call_tag_name = "CORVELLA.CALL";
inline constexpr std::string_view look_tag_name = "CORVELLA.LOOK";

// `selected_ids` absent: `selected` stays unset everywhere.
ShapeDescription describe_shape(IDispatch* shape,
                                std::optional<std::span<const std::int32_t>> selected_ids = {});

// The value of the shape's tag; none when it can't be read or is empty.
std::optional<std::string> read_optional_tag(IDispatch* shape, std::string_view name);

// A colour format: theme when `ObjectThemeColor` reads non-zero, else RGB, else unreadable.
ShapeColor describe_color(IDispatch* color_format);

// The `Fill` or `Line` of a shape: none when not visible, else its `ForeColor`.
ShapeColor describe_format_color(IDispatch* shape, std::string_view member);

}  // namespace corvella::windows
