// The argument records of the ten slide tools, as the dispatcher decodes a call's JSON arguments
// into them and as the catalog describes them to agents.
//
// Each record has one field table (argument_fields.h) that says, member by member, its JSON
// name, how it is read and how its schema is written, so that the schema an agent is shown and
// the decoding of its call cannot describe two shapes. `Look` has no object of its own: its
// members stand in the objects of `EditShapes` and `AddShape`.
//
//   edit_shapes {"shapes": ["s268:7"], "fill": "Accent 2", "delete": false}
//     -> EditShapes{.shapes = {"s268:7"}, .look = {.fill = "Accent 2"}}
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::agent {

// A slide as an agent names it: its position in the deck ("3", 1 = first), its id ("s268"),
// or the slide shown in the active window (null, "", "current").
struct SlideRef {
  enum class Kind : std::uint32_t { number = 0, id = 1, current = 2 };
  Kind kind = Kind::current;
  std::int32_t value = 0;  // the position or the id; 0 for the current slide

  static SlideRef number(std::int32_t position) { return {Kind::number, position}; }
  static SlideRef id(std::int32_t slide_id) { return {Kind::id, slide_id}; }
  static SlideRef current() { return {}; }
  bool operator==(const SlideRef&) const = default;
};

enum class NewKind : std::uint8_t { text_box, rectangle, rounded_rectangle, oval, line };
inline constexpr std::array<std::string_view, 5> new_kind_names = {
    "text box", "rectangle", "rounded rectangle", "oval", "line"};

enum class Bullets : std::uint8_t { none, bulleted, numbered };
inline constexpr std::array<std::string_view, 3> bullets_names = {"none", "bulleted", "numbered"};

struct NoArguments {
  bool operator==(const NoArguments&) const = default;
};

struct SlideArgs {
  SlideRef slide;
  bool operator==(const SlideArgs&) const = default;
};

struct GetLayout {
  std::string layout;
  bool operator==(const GetLayout&) const = default;
};

// What edit_shapes and add_shape can set besides the frame; every member left unset keeps what
// the shape has.
struct Look {
  std::optional<std::string> text;
  std::optional<std::string> fill;
  std::optional<std::string> outline;
  std::optional<std::string> text_color;
  std::optional<float> font_size;
  std::optional<bool> bold;
  std::optional<Bullets> bullets;
  bool operator==(const Look&) const = default;
};

struct EditShapes {
  std::vector<std::string> shapes;  // shape refs, read one by one by the dispatcher
  std::optional<float> left;
  std::optional<float> top;
  std::optional<float> width;
  std::optional<float> height;
  Look look;
  bool delete_shapes = false;  // JSON "delete"
  bool operator==(const EditShapes&) const = default;
};

struct AddShape {
  NewKind kind = NewKind::text_box;
  std::optional<std::string> name;
  SlideRef slide;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  Look look;
  bool operator==(const AddShape&) const = default;
};

struct Arrange {
  std::string command;  // one of ARRANGE_COMMANDS; the arrange tool answers an unknown one
  std::vector<std::string> shapes;
  std::optional<double> gap;
  std::optional<std::uint32_t> rows;
  std::optional<std::uint32_t> columns;
  std::optional<double> row_gap;
  std::optional<double> column_gap;
  std::optional<bool> equal;
  std::optional<double> radius;
  std::optional<double> angle;
  bool operator==(const Arrange&) const = default;
};

struct Python {
  std::string code;
  std::optional<std::string> layout;
  std::optional<SlideRef> after;
  std::optional<SlideRef> slide;
  bool operator==(const Python&) const = default;
};

struct SearchIcons {
  std::string query;
  std::optional<std::size_t> top;  // the icon search applies its default and its bound
  bool operator==(const SearchIcons&) const = default;
};

struct InsertIcon {
  std::vector<std::string> icons;
  std::vector<double> lefts;
  std::vector<double> tops;
  std::optional<double> size;
  std::optional<std::string> style;  // read leniently by the icon tool
  std::optional<std::string> color;
  SlideRef slide;
  bool operator==(const InsertIcon&) const = default;
};

}  // namespace corvella::agent
