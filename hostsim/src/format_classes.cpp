// Fills, lines and colour formats of shapes, of table cell borders and of text. A colour format
// switches its `Type` with what is written: `RGB` makes it an RGB colour, `ObjectThemeColor` a
// theme colour whose brightness starts at 0, and `Brightness` (or `TintAndShade`) moves a theme
// colour's shown RGB.
#include "members.h"

namespace hostsim::detail {

namespace {

// Any part other than the three named ones is taken as a border and must be color_border_first
// plus the border's index: color_border_first + 2 gives borders[2]. Text colours have to be split
// off before this call. The result refers into the shape, so a change should go through set_field
// rather than straight into it.
ColorFormat& shape_color(Shape& s, int part) {
  switch (part) {
    case color_fill_fore:
      return s.fill.fore;
    case color_fill_back:
      return s.fill.back;
    case color_line:
      return s.line.fore;
    default:
      return s.borders[static_cast<std::size_t>(part - color_border_first)].fore;
  }
}

// Returns a copy, so changing the result leaves the document as it was. When the call stands for
// several shapes, the first one answers for them.
ColorFormat read_color(Call& c) {
  if (c.target.part == color_font) return font_at(c).color;
  return shape_color(first(c), c.target.part);
}

// One change of the colour in every shape (or every font of the text span) the call stands for.
void update_color(Call& c, const std::function<void(ColorFormat&, const Shape&)>& change) {
  // Fonts must be handled and left here, because shape_color would take color_font for a border
  // index.
  if (c.target.part == color_font) {
    change_fonts(c, [&](Font& font, const Shape& shape) { change(font.color, shape); });
    return;
  }
  for (auto& s : c.target.shapes) {
    // The change works on a copy while the shape still holds its old colour. The finished colour
    // then goes to set_field as one value, so its fields are not recorded one by one.
    ColorFormat next = shape_color(*s, c.target.part);
    change(next, *s);
    set_field(c, s, shape_color(*s, c.target.part), next);
  }
}

// Only the part differs from the caller's target. The shapes or text span carry over, so the
// colour object later reads and writes the same items.
HRESULT answer_color(Call& c, int part, std::string_view name) {
  Target t = c.target;
  t.part = part;
  return c.answer_object(classes().color_format, std::move(t), c.path + "." + std::string(name));
}

// Setter of both Brightness and TintAndShade, whose getters also read the same field: 0.4 written
// through one name is read back through the other.
HRESULT put_brightness(Call& c) {
  float b = c.value_r4();
  // The test is negated so that NaN, which fails both comparisons, is refused too. Both -1 and 1
  // are accepted.
  if (!(b >= -1 && b <= 1)) return c.invalid("The value is out of range.");
  update_color(c, [b](ColorFormat& color, const Shape& shape) {
    color.brightness = b;
    color.drop_modulation();
    color.rgb = shown_rgb(shape, color);
  });
  return S_OK;
}

// Part 0 is the shape's own outline and part n is border n - 1, so part 3 gives borders[2].
LineFormat& line_of(Shape& s, int part) {
  return part == 0 ? s.line : s.borders[static_cast<std::size_t>(part - 1)];
}

}  // namespace

// One class serves both shape fills and text fills; the target's part tells them apart on each
// call. The helper lambdas are captured by value because the members outlive this function.
ClassDef fill_class() {
  ClassDef cls;
  cls.name = "FillFormat";
  auto for_font = [](Call& c) { return c.target.part == fill_font; };
  // Shared by Visible and Solid, so both reach text through change_fonts and shapes through
  // set_field.
  auto set_visible = [for_font](Call& c, bool visible) {
    if (for_font(c)) {
      change_fonts(c, [visible](Font& font, const Shape&) { font.fill_visible = visible; });
      return;
    }
    for (auto& s : c.target.shapes)
      set_field(c, s, s->fill.visible, visible);
  };
  cls.members = {
      prop(
          "Visible",
          [for_font](Call& c) {
            return c.answer_i4(tri(for_font(c) ? font_at(c).fill_visible : first(c).fill.visible));
          },
          VT_I4,
          [set_visible](Call& c) {
            set_visible(c, c.value_i4() != 0);
            return S_OK;
          }),
      prop("ForeColor",
           [for_font](Call& c) {
             // For text the part moves from fill_font to color_font, which sends later reads and
             // writes of the colour to the fonts.
             return answer_color(c, for_font(c) ? color_font : color_fill_fore, "ForeColor");
           }),
      prop("BackColor",
           [for_font](Call& c) {
             // Without this refusal, a call on text would reach the back colour of the shape that
             // holds it.
             if (for_font(c)) return c.invalid("This member can't be used for text.");
             return answer_color(c, color_fill_back, "BackColor");
           }),
      prop(
          "Transparency", [](Call& c) { return c.answer_r4(first(c).fill.transparency); }, VT_R4,
          [](Call& c) {
            float v = c.value_r4();
            if (v < 0 || v > 1) return c.invalid("The value is out of range.");
            for (auto& s : c.target.shapes)
              set_field(c, s, s->fill.transparency, v);
            return S_OK;
          }),
      method("Solid", {},
             [set_visible](Call& c) {
               // Solid only turns the fill on; its colours and transparency stay as they are.
               set_visible(c, true);
               return S_OK;
             }),
  };
  return cls;
}

ClassDef line_class() {
  ClassDef cls;
  cls.name = "LineFormat";
  cls.members = {
      prop(
          "Visible",
          [](Call& c) { return c.answer_i4(tri(line_of(first(c), c.target.part).visible)); }, VT_I4,
          [](Call& c) {
            for (auto& s : c.target.shapes)
              set_field(c, s, line_of(*s, c.target.part).visible, c.value_i4() != 0);
            return S_OK;
          }),
      prop("ForeColor",
           [](Call& c) {
             // Turns a line part into a colour part that shape_color can undo: part 3 becomes
             // color_border_first + 2, which leads back to borders[2], the border line_of picks
             // for part 3.
             int part = c.target.part == 0 ? color_line : color_border_first + c.target.part - 1;
             return answer_color(c, part, "ForeColor");
           }),
      prop(
          "Weight", [](Call& c) { return c.answer_r4(line_of(first(c), c.target.part).weight); },
          VT_R4,
          [](Call& c) {
            for (auto& s : c.target.shapes)
              set_field(c, s, line_of(*s, c.target.part).weight, c.value_r4());
            return S_OK;
          }),
  };
  // These members refuse any part but 0, so a border's line offers them by name but answers with
  // an error.
  for (Member& m : line_style_members())
    cls.members.push_back(std::move(m));
  return cls;
}

ClassDef color_format_class() {
  ClassDef cls;
  cls.name = "ColorFormat";
  cls.members = {
      prop(
          "RGB", [](Call& c) { return c.answer_i4(shown_rgb(first(c), read_color(c))); }, VT_I4,
          [](Call& c) {
            // Keeps the low 24 bits: 0x12345678 is stored as 0x345678, and -1 as 0xFFFFFF.
            std::int32_t value = c.value_i4() & 0xFFFFFF;
            update_color(c, [value](ColorFormat& color, const Shape&) {
              // The whole colour is replaced, so no theme slot or brightness of an earlier theme
              // colour survives.
              color = ColorFormat{value, mso::NotThemeColor, 0, mso::ColorTypeRGB};
            });
            return S_OK;
          }),
      prop(
          "ObjectThemeColor", [](Call& c) { return c.answer_i4(read_color(c).object_theme_color); },
          VT_I4,
          [](Call& c) {
            LONG slot = c.value_i4();
            // Checked before update_color runs, so a refused slot leaves every shape and font
            // unchanged.
            if (slot < 1 || slot > 16) return c.invalid("The value is out of range.");
            update_color(c, [slot](ColorFormat& color, const Shape& shape) {
              color.object_theme_color = slot;
              color.type = mso::ColorTypeScheme;
              color.brightness = 0;
              color.drop_modulation();
              // Comes last because shown_rgb works from the colour passed to it, which must
              // already hold the new slot, type and brightness.
              color.rgb = shown_rgb(shape, color);
            });
            return S_OK;
          }),
      prop(
          "Brightness", [](Call& c) { return c.answer_r4(read_color(c).brightness); }, VT_R4,
          put_brightness),
      prop(
          "TintAndShade", [](Call& c) { return c.answer_r4(read_color(c).brightness); }, VT_R4,
          put_brightness),
      prop("Type", [](Call& c) { return c.answer_i4(read_color(c).type); }),
  };
  return cls;
}

}  // namespace hostsim::detail
