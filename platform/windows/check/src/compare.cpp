// The comparison of a deck's slides with its template: fonts and colours per shape, positions
// against the slide and titles against their layout.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "check/template_check.h"
#include "icu_calls/icu_calls.h"

namespace corvella::windows {
namespace {

using templates::CheckShape;
using templates::CheckSlide;
using templates::Master;

// How far a shape may stand past an edge, or a title from its place, before it counts (points):
// boxes read from the package are rounded to hundredths, the object model's to its own steps.
constexpr float position_tolerance = 0.5f;
// How close, per channel, a colour must be to an allowed one.
constexpr int channel_tolerance = 2;

// Folds case so that font names can be compared as plain strings. Both sides have to pass through
// here: check_fonts lowers the allowed names and check_fonts_of lowers each name found on a shape,
// so "ARIAL" matches "Arial".
std::string lower_font_name(std::string_view name) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative, pass as below
  // 0x80 and miss the Unicode lowering at the end.
  if (std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lowered(name);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  return icu_calls::lower(name);
}

// Layout placeholders and slide shapes are both tested with this, so a centred title counts as a
// title on either side. A "subTitle" doesn't, and is held to the body font.
bool is_title_kind(std::string_view kind) {
  return kind == "title" || kind == "ctrTitle";
}

bool is_title(const CheckShape& shape) {
  return shape.placeholder && is_title_kind(shape.placeholder->type);
}

std::string_view part_name(core::ColorTarget part) {
  switch (part) {
    case core::ColorTarget::fill:
      return "Fill";
    case core::ColorTarget::line:
      return "Outline";
    case core::ColorTarget::text:
      return "Text color";
  }
  return "Fill";
}

// All three channels must be close to the same allowed colour; closeness to different ones doesn't
// add up. With a tolerance of 2, an allowed red of 200 accepts 198 to 202 and refuses 203. A
// colour that fails this can still pass as a shade of one of the theme slots.
bool near_allowed(core::Rgb colour, const CheckColors& colors) {
  const auto close = [](std::uint8_t a, std::uint8_t b) {
    return std::abs(int(a) - int(b)) <= channel_tolerance;
  };
  for (const core::Rgb& allowed : colors.allowed) {
    if (close(allowed.red, colour.red) && close(allowed.green, colour.green) &&
        close(allowed.blue, colour.blue)) {
      return true;
    }
  }
  return std::ranges::any_of(
      colors.theme_slots, [&](core::Rgb slot) { return core::matches_theme_shade(slot, colour); });
}

// Adds one finding for each font of the shape that isn't in the allowed list, so a shape with two
// foreign fonts is listed twice. The fonts passed in must already be lowered.
void check_fonts_of(std::uint64_t slide_number, std::uint32_t slide_id, const Master& master,
                    std::span<const std::string> fonts, const CheckShape& shape,
                    std::vector<CheckFinding>& findings) {
  const bool heading = is_title(shape);
  for (const std::string& font : shape.fonts) {
    if (std::ranges::find(fonts, lower_font_name(font)) != fonts.end()) continue;
    // The finding keeps the font's name as the shape spells it, because fix_font later looks for
    // the runs that carry that name. The flag beside it is true for body text and picks the
    // theme's minor font over its major one.
    findings.push_back(CheckFinding{
        .shape_name = shape.name,
        .message =
            fmt::format("Uses {}, which isn't a template font; the template's {} font is {}.", font,
                        heading ? "heading" : "body",
                        heading ? master.theme.heading_font : master.theme.body_font),
        .fix = FontFix{font, !heading},
        .slide_number = slide_number,
        .slide_id = slide_id,
        .shape_id = shape.id,
        .kind = CheckKind::font});
  }
}

// Judges each distinct colour once per CheckColors and keeps the answer in its verdicts. An empty
// verdict means the colour is allowed; a filled one holds the nearest theme shade to offer in its
// place.
const std::optional<NearestShade>& colour_verdict(core::Rgb colour, const CheckColors& colors) {
  // The new entry starts empty, which already is the verdict for an allowed colour. If nothing was
  // added, the colour was judged before and its stored verdict stands.
  const auto [kept, added] = colors.verdicts.try_emplace(core::rgb_number(colour));
  if (!added || near_allowed(colour, colors)) return kept->second;
  // Only the theme slots are searched, not the palette variants or custom colours, since the fix
  // is written as a theme slot with a brightness.
  const core::Paint nearest = core::nearest_theme_color(colour, colors.theme_slots);
  kept->second = NearestShade{
      nearest.theme, core::theme_shade_brightness(colors.theme_slots, nearest.theme, nearest.row),
      core::theme_shade_name(colors.theme_slots, nearest.theme, nearest.row)};
  return kept->second;
}

// Looks at the colours listed for the shape, part by part. Text that doesn't parse as a hex colour
// is passed over without a finding.
void check_colors_of(std::uint64_t slide_number, std::uint32_t slide_id, const CheckColors& colors,
                     const CheckShape& shape, std::vector<CheckFinding>& findings) {
  for (const auto& [part, text] : shape.colors) {
    const std::optional<core::Rgb> colour = core::parse_hex_color(text);
    if (!colour) continue;
    const std::optional<NearestShade>& nearest = colour_verdict(*colour, colors);
    if (!nearest) continue;
    // The fix carries the original hex text, not the parsed colour: fix_color parses it again and
    // changes only formats whose RGB equals it exactly.
    findings.push_back(
        CheckFinding{.shape_name = shape.name,
                     .message = fmt::format("{} {} isn't a template color; the nearest is {}.",
                                            part_name(part), text, nearest->name),
                     .fix = ColorFix{text, nearest->slot, nearest->brightness, part},
                     .slide_number = slide_number,
                     .slide_id = slide_id,
                     .shape_id = shape.id,
                     .kind = CheckKind::color});
  }
}

// Reports a shape that stands more than the tolerance past any edge. On a slide 960 wide, a right
// edge at 960.4 passes and one at 961 is reported. A shape without a box can't be placed and gives
// nothing.
std::optional<CheckFinding> off_slide_finding(const CheckSlide& slide, const CheckShape& shape,
                                              templates::Size size) {
  if (!shape.box) return std::nullopt;
  const float left = shape.box->left;
  const float top = shape.box->top;
  const float right = left + shape.box->width;
  const float bottom = top + shape.box->height;
  const bool off = left < -position_tolerance || top < -position_tolerance ||
                   right > size.width + position_tolerance ||
                   bottom > size.height + position_tolerance;
  if (!off) return std::nullopt;
  // Tested without the tolerance, and only for shapes already found to be off: touching an edge
  // from outside counts as entirely off. A left of 960 on a slide 960 wide leaves nothing to show.
  const bool entirely = left >= size.width || top >= size.height || right <= 0 || bottom <= 0;
  return CheckFinding{
      .shape_name = shape.name,
      .message = entirely ? "Entirely off the slide, so it never shows." : "Partly off the slide.",
      .slide_number = slide.number,
      .slide_id = slide.id,
      .shape_id = shape.id,
      .kind = CheckKind::off_slide};
}

// Compares the slide's title shapes with the first title placeholder of the layout that has a
// frame of its own. If the layout has none, there is no place to compare with and no finding. Only
// the slide's top-level shapes are looked at, not the children of groups.
void check_titles(const CheckSlide& slide, const templates::Layout& layout,
                  std::vector<CheckFinding>& findings) {
  const auto place = std::ranges::find_if(layout.placeholders, [](const templates::Placeholder& p) {
    return is_title_kind(p.kind) && p.frame.has_value();
  });
  if (place == layout.placeholders.end()) return;
  const templates::Frame& frame = *place->frame;
  const auto differs = [](float a, float b) { return std::abs(a - b) > position_tolerance; };
  for (const CheckShape& shape : slide.shapes) {
    if (!is_title(shape) || !shape.box) continue;
    // A difference of exactly 0.5 is still in place: a left of 40.5 against 40 passes, 41 counts
    // as moved.
    const bool moved = differs(shape.box->left, frame.left) || differs(shape.box->top, frame.top);
    const bool resized =
        differs(shape.box->width, frame.width) || differs(shape.box->height, frame.height);
    if (!moved && !resized) continue;
    const std::string_view how = moved && resized ? "moved and resized"
                                 : moved          ? "moved"
                                                  : "resized";
    // The fix holds the whole frame, so applying it restores position and size together even when
    // only one of them differs.
    findings.push_back(CheckFinding{
        .shape_name = shape.name,
        .message = fmt::format("The title has been {} from its place on the \"{}\" layout.", how,
                               layout.name),
        .fix = TitleBoxFix{frame},
        .slide_number = slide.number,
        .slide_id = slide.id,
        .shape_id = shape.id,
        .kind = CheckKind::title_position});
  }
}

}  // namespace

std::string_view check_kind_label(CheckKind kind) {
  switch (kind) {
    case CheckKind::font:
      return "Font";
    case CheckKind::color:
      return "Color";
    case CheckKind::title_position:
      return "Title position";
    case CheckKind::off_slide:
      return "Off the slide";
  }
  return "Font";
}

// std::monostate stands for a finding that can only be shown; fix_listed_finding returns false for
// it before it touches the slide.
bool has_fix(const CheckFix& fix) {
  return !std::holds_alternative<std::monostate>(fix);
}

// Gathers what near_allowed accepts: theme colours, palette variants and custom colours go into
// one list, and values that don't parse are left out of it. The theme slots are kept apart, as
// they also serve to name and apply the nearest shade.
CheckColors check_colors(const Master& master) {
  CheckColors colors;
  const templates::Theme& theme = master.theme;
  for (const templates::NamedColor& named : theme.colors) {
    if (auto rgb = core::parse_hex_color(named.rgb)) colors.allowed.push_back(*rgb);
  }
  for (const std::vector<std::string>& column : theme.palette.value) {
    for (const std::string& variant : column) {
      if (auto rgb = core::parse_hex_color(variant)) colors.allowed.push_back(*rgb);
    }
  }
  for (const templates::NamedColor& named : theme.custom_colors) {
    if (auto rgb = core::parse_hex_color(named.rgb)) colors.allowed.push_back(*rgb);
  }
  // A theme of fewer than ten colours has no slots to name; black stands for all of them.
  if (theme.colors.size() >= colors.theme_slots.size()) {
    // Slots are filled by position, so one that doesn't parse keeps its place and the indexes
    // after it still name the right theme colours.
    for (std::size_t slot = 0; slot < colors.theme_slots.size(); ++slot)
      colors.theme_slots[slot] =
          core::parse_hex_color(theme.colors[slot].rgb).value_or(core::Rgb{});
  }
  return colors;
}

// The theme's two fonts come first, then those the master's title style and body levels name for
// themselves. Duplicates may occur and do no harm, as the list is only searched.
std::vector<std::string> check_fonts(const Master& master) {
  std::vector<std::string> fonts = {lower_font_name(master.theme.heading_font),
                                    lower_font_name(master.theme.body_font)};
  const templates::TextStyles& styles = master.text_styles;
  if (styles.title && styles.title->font) fonts.push_back(lower_font_name(*styles.title->font));
  for (const templates::TextLevel& level : styles.body) {
    if (level.font) fonts.push_back(lower_font_name(*level.font));
  }
  return fonts;
}

// Checks fonts and colours of a shape and then, depth first, of its children, so text inside
// nested groups is covered. Positions are left to the caller.
void check_text_boxes(std::uint64_t slide_number, std::uint32_t slide_id, const Master& master,
                      const CheckColors& colors, std::span<const std::string> fonts,
                      const CheckShape& shape, std::vector<CheckFinding>& findings) {
  check_fonts_of(slide_number, slide_id, master, fonts, shape, findings);
  check_colors_of(slide_number, slide_id, colors, shape, findings);
  for (const CheckShape& child : shape.children)
    check_text_boxes(slide_number, slide_id, master, colors, fonts, child, findings);
}

// Findings come out in slide order: for each top-level shape its fonts, colours and children, then
// its place on the slide, and after all shapes the slide's titles. With one_slide set, slides with
// another id are skipped, and an id that matches none gives an empty list.
std::vector<CheckFinding> check_shape_positions(const templates::TemplateIndex& index,
                                                std::span<const CheckSlide> slides, bool one_slide,
                                                std::uint32_t slide_id) {
  std::vector<CheckFinding> findings;
  // What a master allows is the same for each of its slides: made on its first slide.
  struct Allowed {
    CheckColors colors;
    std::vector<std::string> fonts;
  };
  // Sized once and never grown, so the references taken into it below stay valid while a slide is
  // checked.
  std::vector<std::optional<Allowed>> allowed(index.masters.size());
  for (const CheckSlide& slide : slides) {
    if (one_slide && slide.id != slide_id) continue;
    // A slide without a layout is measured against the first master. If the index has no such
    // master, the slide is skipped whole, which also covers an index with no masters.
    const std::size_t master_index = slide.layout ? slide.layout->master : 0;
    if (master_index >= index.masters.size()) continue;
    const Master& master = index.masters[master_index];
    if (!allowed[master_index])
      allowed[master_index] = Allowed{check_colors(master), check_fonts(master)};
    const CheckColors& colors = allowed[master_index]->colors;
    const std::vector<std::string>& fonts = allowed[master_index]->fonts;
    for (const CheckShape& shape : slide.shapes) {
      check_text_boxes(slide.number, slide.id, master, colors, fonts, shape, findings);
      if (auto off = off_slide_finding(slide, shape, index.slide_size))
        findings.push_back(std::move(*off));
    }
    // The layout number comes from the slide and is checked against this master's list before use;
    // without a match the titles go unchecked.
    if (slide.layout && slide.layout->layout < master.layouts.size())
      check_titles(slide, master.layouts[slide.layout->layout], findings);
  }
  return findings;
}

}  // namespace corvella::windows
