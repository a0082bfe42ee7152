// Decks from their JSON description (format: hostsim/README.md), and the deck as text.
#include "hostsim/deck.h"

#include <cmath>

#include <fmt/format.h>

#include "deck_chart.h"
#include "json/json.h"
#include "system/file_read.h"

namespace hostsim {

namespace {

using Value = json::Value;

// Carries one error message from whichever reader finds the fault straight up to load_deck, which
// catches it and returns it as a DeckError. It does not derive from std::exception, so a handler
// for that type would not stop it on the way.
struct Failure {
  std::string message;
};

// `where` is the path of the bad field, built up by the callers, so a message reads like
// `slides[0].shapes[2].box: expected [left, top, width, height]`. An empty `where` leaves `what`
// as it is, for the top level of the deck and for messages that need no prefix. Being noreturn, it
// lets callers use a value right after its test without an else.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw Failure{where.empty() ? what : where + ": " + what};
}

// Also serves as the type test: once it returns, the caller knows it holds an object and can look
// up fields. A misspelt field stops the load instead of being silently ignored, so a new field
// must be added to the caller's list before it can be read.
void check_keys(const Value& object, const std::string& where,
                std::initializer_list<std::string_view> allowed) {
  if (!object.is_object()) fail(where, "expected an object");
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto k : allowed)
      known = known || key == k;
    if (!known) fail(where, fmt::format("unknown field `{}`", key));
  }
}

// The finite test is made on the double, before the value is narrowed to the float that the shapes
// store.
float number(const Value& v, const std::string& where) {
  if (!v.is_number()) fail(where, "expected a number");
  double d = v.get<double>();
  if (!std::isfinite(d)) fail(where, "expected a finite number");
  return static_cast<float>(d);
}

std::string text(const Value& v, const std::string& where) {
  if (!v.is_string()) fail(where, "expected a string");
  return v.get<std::string>();
}

bool boolean(const Value& v, const std::string& where) {
  if (!v.is_boolean()) fail(where, "expected true or false");
  return v.get<bool>();
}

// Takes exactly six hex digits of either case after the `#`. For "#1F4E79" the loop collects
// 0x1F4E79, which splits into rgb(31, 78, 121).
std::int32_t hex_color(const std::string& s, const std::string& where) {
  if (s.size() != 7 || s[0] != '#') fail(where, "expected a colour \"#RRGGBB\"");
  unsigned value = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    char c = s[i];
    // -1 marks a character outside the three digit ranges, and is caught before it can reach the
    // unsigned sum.
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) fail(where, "expected a colour \"#RRGGBB\"");
    value = value * 16 + static_cast<unsigned>(d);
  }
  // Six digits fill at most 24 bits, so the top byte needs no mask after the shift.
  return rgb(static_cast<int>(value >> 16), static_cast<int>((value >> 8) & 0xFF),
             static_cast<int>(value & 0xFF));
}

// "#RRGGBB", "none", or {"theme": 1..16, "brightness": -1..1}.
void read_color(const Value& v, const std::string& where, ColorFormat& color, bool& visible,
                const ThemeColors& theme) {
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    // "none" only switches visibility off; the colour already in the format stays as it was.
    if (s == "none") {
      visible = false;
      return;
    }
    visible = true;
    // A plain colour resets the theme slot and the brightness too, so nothing of an earlier theme
    // colour remains beside the new RGB value.
    color = ColorFormat{hex_color(s, where), mso::NotThemeColor, 0, mso::ColorTypeRGB};
    return;
  }
  check_keys(v, where, {"theme", "brightness"});
  if (!v.contains("theme")) fail(where, "missing field `theme`");
  const Value& slot = v["theme"];
  if (!slot.is_number_integer() || slot.get<int>() < 1 || slot.get<int>() > 16) {
    fail(where + ".theme", "expected a theme colour index 1 to 16");
  }
  float brightness = v.contains("brightness") ? number(v["brightness"], where + ".brightness") : 0;
  // The slot and the brightness are both checked before the first write, so a bad theme colour
  // leaves `color` and `visible` untouched.
  if (brightness < -1 || brightness > 1) fail(where + ".brightness", "expected -1 to 1");
  visible = true;
  color.object_theme_color = slot.get<int>();
  color.brightness = brightness;
  color.type = mso::ColorTypeScheme;
  // The RGB value is worked out here, from the theme as it stands at this moment, and stored
  // beside the slot. The presentation's theme colours must therefore be in place before any shape
  // is read.
  color.rgb = resolve_theme_color(theme, color.object_theme_color, brightness);
}

// Tags are set one at a time, so those ahead of a value that is not a string are already stored
// when the failure is thrown. The key becomes part of the error path.
void read_tags(const Value& v, const std::string& where, Tags& tags) {
  if (!v.is_object()) fail(where, "expected an object of texts");
  for (const auto& [key, value] : v.items())
    tags.set(key, text(value, where + "." + key));
}

struct KindInfo {
  std::string_view name;
  std::int32_t type;
  std::int32_t auto_shape_type;
};

// Searched in both directions: read_shape goes from name to types, kind_of from types back to
// name. The auto shape type tells rows apart only where the type is AutoShape; for the other
// types, kind_of matches on the type alone, so each of those should have a single row.
constexpr KindInfo kinds[] = {
    {"rectangle", mso::AutoShape, mso::ShapeRectangle},
    {"rounded_rectangle", mso::AutoShape, mso::ShapeRoundedRectangle},
    {"oval", mso::AutoShape, mso::ShapeOval},
    {"triangle", mso::AutoShape, mso::ShapeIsoscelesTriangle},
    {"pentagon", mso::AutoShape, mso::ShapePentagon},
    {"chevron", mso::AutoShape, mso::ShapeChevron},
    {"textbox", mso::TextBox, mso::ShapeRectangle},
    {"chart", mso::Chart, mso::ShapeNotPrimitive},
    {"picture", mso::Picture, mso::ShapeNotPrimitive},
    {"group", mso::Group, mso::ShapeNotPrimitive},
    {"table", mso::Table, mso::ShapeNotPrimitive},
};

struct PlaceholderName {
  std::string_view name;
  std::int32_t type;
};

// No entry may have type 0, because read_shape takes a placeholder type still at 0 after the
// search to mean that the name is unknown.
constexpr PlaceholderName placeholder_names[] = {
    {"title", pp::PlaceholderTitle},
    {"body", pp::PlaceholderBody},
    {"center_title", pp::PlaceholderCenterTitle},
    {"subtitle", pp::PlaceholderSubtitle},
    {"object", pp::PlaceholderObject},
    {"chart", pp::PlaceholderChart},
    {"table", pp::PlaceholderTable},
    {"slide_number", pp::PlaceholderSlideNumber},
    {"footer", pp::PlaceholderFooter},
    {"date", pp::PlaceholderDate},
    {"picture", pp::PlaceholderPicture},
};

// "text" or {"text": ..., "level": 1-9, "bullet": "none" | "bulleted" | "numbered"}.
ParagraphSpec read_paragraph(const Value& v, const std::string& where) {
  // A bare string is short for a paragraph at level 1 without a bullet.
  if (v.is_string()) return {v.get<std::string>(), 1, mso::BulletNone};
  check_keys(v, where, {"text", "level", "bullet"});
  ParagraphSpec p;
  if (v.contains("text")) p.text = text(v["text"], where + ".text");
  if (p.text.find('\r') != std::string::npos) fail(where + ".text", "one paragraph has no \\r");
  if (v.contains("level")) {
    const Value& level = v["level"];
    if (!level.is_number_integer() || level.get<int>() < 1 || level.get<int>() > 9) {
      fail(where + ".level", "expected an indent level 1 to 9");
    }
    p.level = level.get<int>();
  }
  // "none" passes through the chain without an assignment, so it gives the same result as leaving
  // the field out: the default of ParagraphSpec.
  if (v.contains("bullet")) {
    std::string bullet = text(v["bullet"], where + ".bullet");
    if (bullet == "bulleted") {
      p.bullet = mso::BulletUnnumbered;
    } else if (bullet == "numbered") {
      p.bullet = mso::BulletNumbered;
    } else if (bullet != "none") {
      fail(where + ".bullet", "expected \"none\", \"bulleted\" or \"numbered\"");
    }
  }
  return p;
}

// The first matching row wins. An AutoShape must match on its auto shape type as well, so one
// whose form is not in the table falls through to "autoshape", while an unlisted type other than
// freeform gives "shape".
std::string_view kind_of(const Shape& s) {
  for (const auto& k : kinds) {
    if (k.type == s.type && (s.type != mso::AutoShape || k.auto_shape_type == s.auto_shape_type)) {
      return k.name;
    }
  }
  if (s.type == 5) return "freeform";  // msoFreeform: nodes or a custom geometry
  return s.type == mso::AutoShape ? "autoshape" : "shape";
}

// Works in two stages. What the host needs to create the shape is collected in a ShapeSpec; after
// add_shape, the rest is written to the shape itself, since text frames, cells and charts exist
// only then. Groups branch off early and call this function again for their members, so they can
// nest.
Shape& read_shape(Host& host, Slide& slide, const Presentation& pres, const Value& v,
                  const std::string& where) {
  check_keys(
      v, where,
      {"kind", "name", "box", "rotation", "text", "paragraphs", "fill", "line", "lock_aspect_ratio",
       "margins", "adjustments", "tags", "shapes", "placeholder", "cells", "chart"});
  ShapeSpec spec;
  // A shape without a kind is a rectangle.
  std::string kind = v.contains("kind") ? text(v["kind"], where + ".kind") : "rectangle";
  const KindInfo* info = nullptr;
  for (const auto& k : kinds) {
    if (k.name == kind) info = &k;
  }
  if (info == nullptr) fail(where + ".kind", fmt::format("unknown shape kind `{}`", kind));
  spec.type = info->type;
  spec.auto_shape_type = info->auto_shape_type;
  if (v.contains("name")) spec.name = text(v["name"], where + ".name");

  // The members are created on the slide first, because host.group joins shapes that already
  // exist. This branch returns by itself, so nothing below it applies to a group.
  if (info->type == mso::Group) {
    if (!v.contains("shapes") || !v["shapes"].is_array() || v["shapes"].empty()) {
      fail(where + ".shapes", "a group needs its shapes");
    }
    // These pointers are held while further siblings are added to the same slide, so adding a
    // shape must not move the ones already there.
    std::vector<Shape*> members;
    for (std::size_t i = 0; i < v["shapes"].size(); ++i) {
      members.push_back(
          &read_shape(host, slide, pres, v["shapes"][i], fmt::format("{}.shapes[{}]", where, i)));
    }
    Shape& group = host.group(slide, members, spec.name);
    if (v.contains("tags")) read_tags(v["tags"], where + ".tags", group.tags);
    // check_keys has one list of fields for all kinds and lets these through, so they are turned
    // away here. A group's position, for one, follows from its members.
    for (auto key : {"box", "text", "paragraphs", "fill", "line", "margins", "adjustments",
                     "placeholder", "cells"}) {
      if (v.contains(key)) fail(where + "." + key, "a group takes its box from its shapes");
    }
    return group;
  }
  if (v.contains("shapes")) fail(where + ".shapes", "only a group has shapes");

  if (v.contains("box")) {
    const Value& box = v["box"];
    if (!box.is_array() || box.size() != 4)
      fail(where + ".box", "expected [left, top, width, height]");
    spec.left = number(box[0], where + ".box[0]");
    spec.top = number(box[1], where + ".box[1]");
    spec.width = number(box[2], where + ".box[2]");
    spec.height = number(box[3], where + ".box[3]");
    // Zero is accepted for width and height, and left and top may be negative, which puts a shape
    // partly or wholly off the slide.
    if (spec.width < 0 || spec.height < 0)
      fail(where + ".box", "width and height must not be negative");
  }
  if (v.contains("placeholder")) {
    std::string name = text(v["placeholder"], where + ".placeholder");
    for (const auto& p : placeholder_names) {
      if (p.name == name) spec.placeholder_type = p.type;
    }
    if (spec.placeholder_type == 0) {
      fail(where + ".placeholder", fmt::format("unknown placeholder `{}`", name));
    }
  }
  // The texts wait here because the table has to be created with its row and column counts before
  // there are cells to write to.
  std::vector<std::vector<std::string>> cells;
  if (info->type == mso::Table) {
    const Value* grid = v.contains("cells") ? &v["cells"] : nullptr;
    // The order matters: each test makes the next one valid, from a missing field to a non-list,
    // an empty list, and only then a look at the first row.
    if (grid == nullptr || !grid->is_array() || grid->empty() || !(*grid)[0].is_array() ||
        (*grid)[0].empty()) {
      fail(where + ".cells", "a table needs its rows of cell texts");
    }
    for (std::size_t r = 0; r < grid->size(); ++r) {
      const Value& row = (*grid)[r];
      std::string at = fmt::format("{}.cells[{}]", where, r);
      // Comparing each row with the first makes the grid rectangular, which is why the size of
      // `cells[0]` can stand for the column count below.
      if (!row.is_array() || row.size() != (*grid)[0].size()) {
        fail(at, "every row needs as many cells as the first");
      }
      cells.emplace_back();
      for (std::size_t k = 0; k < row.size(); ++k)
        cells.back().push_back(text(row[k], fmt::format("{}[{}]", at, k)));
    }
    // For [["a","b"],["c","d"],["e","f"]] this gives 3 rows and 2 columns.
    spec.rows = static_cast<std::int32_t>(cells.size());
    spec.columns = static_cast<std::int32_t>(cells[0].size());
  } else if (v.contains("cells")) {
    fail(where + ".cells", "only a table has cells");
  }
  if (v.contains("rotation")) spec.rotation = number(v["rotation"], where + ".rotation");
  if (v.contains("text")) spec.text = text(v["text"], where + ".text");
  if (v.contains("lock_aspect_ratio")) {
    spec.lock_aspect_ratio = boolean(v["lock_aspect_ratio"], where + ".lock_aspect_ratio");
  }
  Shape& shape = host.add_shape(slide, spec);
  // Whether a kind can hold text is read from the created shape, so this test has to follow
  // add_shape. An empty text passes for every kind.
  if (!spec.text.empty() && !shape.has_text_frame) fail(where + ".text", "this kind has no text");
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t k = 0; k < cells[r].size(); ++k) {
      // Cells are addressed from 1, the JSON lists from 0: `cells[0][1]` goes to row 1, column 2.
      shape.cell(static_cast<std::int32_t>(r + 1), static_cast<std::int32_t>(k + 1))
          ->text_frame.text = cells[r][k];
    }
  }
  if (v.contains("paragraphs")) {
    // The test is for the field, not its content, so even an empty `text` rules out `paragraphs`.
    if (v.contains("text")) fail(where + ".paragraphs", "give text or paragraphs, not both");
    if (!shape.has_text_frame) fail(where + ".paragraphs", "this kind has no text");
    const Value& list = v["paragraphs"];
    if (!list.is_array() || list.empty()) fail(where + ".paragraphs", "expected a list");
    std::vector<ParagraphSpec> paragraphs;
    for (std::size_t i = 0; i < list.size(); ++i) {
      paragraphs.push_back(read_paragraph(list[i], fmt::format("{}.paragraphs[{}]", where, i)));
    }
    // The whole list is read before the text frame is touched, so a bad entry leaves the frame's
    // text unchanged.
    set_paragraphs(shape.text_frame, paragraphs);
  }
  if (v.contains("fill")) {
    read_color(v["fill"], where + ".fill", shape.fill.fore, shape.fill.visible, pres.theme_colors);
  }
  if (v.contains("line")) {
    read_color(v["line"], where + ".line", shape.line.fore, shape.line.visible, pres.theme_colors);
  }
  if (v.contains("margins")) {
    const Value& m = v["margins"];
    if (!m.is_array() || m.size() != 4)
      fail(where + ".margins", "expected [left, top, right, bottom]");
    shape.text_frame.margin_left = number(m[0], where + ".margins[0]");
    shape.text_frame.margin_top = number(m[1], where + ".margins[1]");
    shape.text_frame.margin_right = number(m[2], where + ".margins[2]");
    shape.text_frame.margin_bottom = number(m[3], where + ".margins[3]");
  }
  if (v.contains("adjustments")) {
    const Value& a = v["adjustments"];
    if (!a.is_array()) fail(where + ".adjustments", "expected a list of numbers");
    // The given list replaces the adjustments the shape was created with, rather than adding to
    // them; an empty list leaves none.
    shape.adjustments.clear();
    for (std::size_t i = 0; i < a.size(); ++i) {
      shape.adjustments.push_back(number(a[i], fmt::format("{}.adjustments[{}]", where, i)));
    }
  }
  if (v.contains("tags")) read_tags(v["tags"], where + ".tags", shape.tags);
  if (v.contains("chart")) {
    if (!shape.has_chart) fail(where + ".chart", "only a chart has a chart");
    std::string error = detail::read_native_chart(v["chart"], where + ".chart", shape.chart);
    // The chart reader reports by return value instead of throwing. It was handed the field path,
    // so its text goes on without another prefix.
    if (!error.empty()) fail("", error);
  }
  return shape;
}

// Shapes are looked up on the host's current slide, so build calls this after the slides exist and
// `current_slide` has been applied.
void read_selection(Host& host, Presentation& pres, const Value& v) {
  const std::string where = "selection";
  if (v.is_string()) {
    if (v.get<std::string>() != "slides") fail(where, "expected \"slides\" or an object");
    host.select_slides();
    return;
  }
  check_keys(v, where, {"shapes", "text"});
  Slide* slide = host.current_slide();
  if (slide == nullptr) fail(where, "there is no slide to select on");
  // Takes an integer as an id and a string as a name. The shared_ptr ends with the call, so the
  // plain pointer it returns relies on the slide keeping the shape. In the error, dump() keeps the
  // quotes of a name, which tells the name "3" from the id 3.
  auto find = [&](const Value& ref, const std::string& at) -> Shape* {
    std::shared_ptr<Shape> s;
    if (ref.is_number_integer())
      s = slide->find(ref.get<std::int32_t>());
    else if (ref.is_string())
      s = slide->find(ref.get<std::string>());
    else
      fail(at, "expected a shape id or name");
    if (!s) fail(at, fmt::format("no such shape on the current slide: {}", ref.dump()));
    return s.get();
  };
  if (v.contains("text")) {
    if (v.contains("shapes")) fail(where, "select shapes or text, not both");
    Shape* s = find(v["text"], where + ".text");
    if (!s->has_text_frame) fail(where + ".text", "this shape has no text");
    host.select_text(*s);
    return;
  }
  if (!v.contains("shapes") || !v["shapes"].is_array()) fail(where + ".shapes", "expected a list");
  std::vector<Shape*> shapes;
  for (std::size_t i = 0; i < v["shapes"].size(); ++i) {
    // Every reference is resolved before the host is called, so one unknown shape means that the
    // selection is not changed at all.
    shapes.push_back(find(v["shapes"][i], fmt::format("{}.shapes[{}]", where, i)));
  }
  (void)pres;
  host.select_shapes(shapes);
}

// The slide master: its body text sizes and its custom layouts (slides of placeholders kept
// apart from the deck's slides).
void read_master(Host& host, Presentation& pres, const Value& v) {
  check_keys(v, "master", {"body_sizes", "layouts"});
  if (v.contains("body_sizes")) {
    const Value& sizes = v["body_sizes"];
    if (!sizes.is_array() || sizes.size() != 5) fail("master.body_sizes", "expected 5 sizes");
    for (std::size_t i = 0; i < 5; ++i)
      pres.body_level_sizes[i] = number(sizes[i], fmt::format("master.body_sizes[{}]", i));
  }
  if (!v.contains("layouts")) return;
  const Value& layouts = v["layouts"];
  if (!layouts.is_array()) fail("master.layouts", "expected a list");
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    std::string where = fmt::format("master.layouts[{}]", i);
    check_keys(layouts[i], where, {"shapes"});
    // A layout is first added as an ordinary slide so that read_shape can fill it just like one;
    // it is moved out of the deck once its shapes are in.
    Slide& layout = host.add_slide(pres);
    if (layouts[i].contains("shapes")) {
      const Value& shapes = layouts[i]["shapes"];
      if (!shapes.is_array()) fail(where + ".shapes", "expected a list");
      for (std::size_t k = 0; k < shapes.size(); ++k)
        read_shape(host, layout, pres, shapes[k], fmt::format("{}.shapes[{}]", where, k));
    }
    // Relies on add_slide having appended the layout, so that it is the last slide. It must be put
    // into `layouts` before pop_back, which would otherwise drop the deck's hold on it.
    pres.layouts.push_back(pres.slides.back());
    pres.slides.pop_back();
    // Hands back the id number the layout used up, so the slide ids of the deck do not skip ahead
    // for each layout.
    pres.next_slide_id--;
  }
}

// The order of the steps carries meaning. The theme comes before the slides, whose colours are
// resolved against it; slides and master come before `current_slide`, which is checked against the
// final slide count; the selection follows, since it refers to the current slide; `saved` is set
// at the end.
Presentation& build(Host& host, const Value& deck) {
  check_keys(deck, "",
             {"name", "full_name", "slide_width", "slide_height", "theme", "tags", "saved",
              "slides", "current_slide", "selection", "master"});
  std::string name = deck.contains("name") ? text(deck["name"], "name") : "Presentation1";
  Presentation& pres = host.new_presentation(name);
  if (deck.contains("full_name")) pres.full_name = text(deck["full_name"], "full_name");
  if (deck.contains("slide_width")) pres.slide_width = number(deck["slide_width"], "slide_width");
  if (deck.contains("slide_height"))
    pres.slide_height = number(deck["slide_height"], "slide_height");
  if (deck.contains("theme")) {
    const Value& theme = deck["theme"];
    if (!theme.is_array() || theme.size() != 12) fail("theme", "expected 12 colours");
    // Each entry must be a "#RRGGBB" string; "none" and theme references, which shapes accept,
    // fail here.
    for (std::size_t i = 0; i < 12; ++i) {
      pres.theme_colors[i] =
          hex_color(text(theme[i], fmt::format("theme[{}]", i)), fmt::format("theme[{}]", i));
    }
  }
  if (deck.contains("tags")) read_tags(deck["tags"], "tags", pres.tags);
  if (deck.contains("slides")) {
    const Value& slides = deck["slides"];
    if (!slides.is_array()) fail("slides", "expected a list");
    for (std::size_t i = 0; i < slides.size(); ++i) {
      std::string where = fmt::format("slides[{}]", i);
      check_keys(slides[i], where, {"tags", "shapes", "layout"});
      Slide& slide = host.add_slide(pres);
      if (slides[i].contains("layout")) {
        const Value& layout = slides[i]["layout"];
        if (!layout.is_number_integer() || layout.get<int>() < 1)
          fail(where + ".layout", "expected a layout number");
        // The JSON counts layouts from 1, the field from 0: layout 2 is stored as 1.
        slide.layout_index = layout.get<std::size_t>() - 1;
      }
      if (slides[i].contains("tags")) read_tags(slides[i]["tags"], where + ".tags", slide.tags);
      // A slide without shapes is valid and stays in the deck empty.
      if (!slides[i].contains("shapes")) continue;
      const Value& shapes = slides[i]["shapes"];
      if (!shapes.is_array()) fail(where + ".shapes", "expected a list");
      for (std::size_t k = 0; k < shapes.size(); ++k) {
        read_shape(host, slide, pres, shapes[k], fmt::format("{}.shapes[{}]", where, k));
      }
    }
  }
  if (deck.contains("master")) read_master(host, pres, deck["master"]);
  if (deck.contains("current_slide")) {
    const Value& index = deck["current_slide"];
    // The test against 1 comes before the unsigned conversion, which would turn a negative number
    // into a huge one. In a deck without slides every value fails. Layouts do not count, as
    // read_master has already taken them out of `pres.slides`.
    if (!index.is_number_integer() || index.get<int>() < 1 ||
        index.get<std::size_t>() > pres.slides.size()) {
      fail("current_slide", "expected a slide number");
    }
    host.go_to_slide(pres, index.get<int>());
  }
  if (deck.contains("selection")) read_selection(host, pres, deck["selection"]);
  // Set after all other steps, so it overrides whatever they left in the flag. A deck that does
  // not mention it counts as saved.
  pres.saved = deck.contains("saved") ? boolean(deck["saved"], "saved") : true;
  return pres;
}

std::string format_number(float v) {
  // Whole numbers skip {:g}, which keeps six significant digits and would print 1234567 as
  // 1.23457e+06. The limit keeps the value well inside the range of long long. Going through an
  // integer also prints negative zero as 0.
  if (v == std::trunc(v) && std::fabs(v) < 1e9) return fmt::format("{}", static_cast<long long>(v));
  // Fractions are cut to six significant digits: 12.5 stays 12.5, and a third of 100 prints as
  // 33.3333.
  return fmt::format("{:g}", v);
}

// Appends one line for the shape, then calls itself for the members of a group one level deeper.
// Rotation, placeholder, table size, text and tags appear only when the shape has them, so a plain
// oval gives just `- oval #3 "Dot" [10, 20, 30, 30]`.
void describe_shape(std::string& out, const Shape& s, int depth) {
  // The empty string is padded to a width of depth * 2 + 2, which makes the indent: 2 spaces at
  // the top level, 4 inside a group, 6 in a group within it.
  out += fmt::format("{:{}}- {} #{} \"{}\" [{}, {}, {}, {}]", "", depth * 2 + 2, kind_of(s), s.id,
                     s.name, format_number(s.left), format_number(s.top), format_number(s.width),
                     format_number(s.height));
  if (s.rotation != 0) out += fmt::format(" rotated {}", format_number(s.rotation));
  if (s.is_placeholder()) out += fmt::format(" placeholder {}", s.placeholder_type);
  if (s.table) out += fmt::format(" table {}x{}", s.table->rows, s.table->columns);
  if (s.has_text_frame && !s.text_frame.text.empty()) {
    // Works on a copy, in which breaks become spaces, so text of several paragraphs still fits on
    // the shape's single line.
    std::string t = s.text_frame.text;
    for (auto& c : t) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    out += fmt::format(" text \"{}\"", t);
  }
  for (const auto& [k, v] : s.tags.items)
    out += fmt::format(" {}={}", k, v);
  out += "\n";
  for (const auto& item : s.group_items)
    describe_shape(out, *item, depth + 1);
}

}  // namespace

// Both kinds of error leave as a DeckError starting with "deck: ": those of the parser, which come
// as a return value, and those of build, which are thrown. The host is filled while the JSON is
// read, so an error can arrive after part of the deck has been added. The returned pointer refers
// to the presentation made by the host and passes no ownership.
std::expected<Presentation*, DeckError> load_deck(Host& host, std::string_view json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed) return std::unexpected(DeckError{"deck: " + parsed.error().text()});
  try {
    return &build(host, *parsed);
  } catch (const Failure& f) {
    return std::unexpected(DeckError{"deck: " + f.message});
  }
}

std::expected<Presentation*, DeckError> load_deck_file(Host& host,
                                                       const std::filesystem::path& path) {
  // Read whole through a descriptor closed on exec: a child started meanwhile never holds it.
  auto bytes = corvella_system::read_file(path);
  if (!bytes) return std::unexpected(DeckError{"deck: cannot read " + path.string()});
  auto deck = load_deck(host, *bytes);
  // Puts the path in front of the message, as in `a.json: deck: slides: expected a list`. The read
  // error above already names the file, so it returns without this step.
  if (!deck) deck.error().message = path.string() + ": " + deck.error().message;
  return deck;
}

// Lists the slides in deck order with their shapes. Custom layouts do not show up, because they
// are kept outside `p.slides`.
std::string describe_deck(const Presentation& p) {
  std::string out =
      fmt::format("{} ({} x {} pt, {} slide{})\n", p.name, format_number(p.slide_width),
                  format_number(p.slide_height), p.slides.size(), p.slides.size() == 1 ? "" : "s");
  for (const auto& slide : p.slides) {
    out += fmt::format("slide {} (id {}), {} shape{}\n", p.index_of(*slide), slide->slide_id,
                       slide->shapes.size(), slide->shapes.size() == 1 ? "" : "s");
    for (const auto& s : slide->shapes)
      describe_shape(out, *s, 0);
  }
  return out;
}

}  // namespace hostsim
