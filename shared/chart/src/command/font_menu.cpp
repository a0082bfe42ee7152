// The font action: its state and its submenu of fonts.
#include "chart/font_menu.h"

#include <array>
#include <optional>

#include "chart/label_menu.h"

namespace chart {

namespace {

// Offered when the host lists no fonts.
constexpr std::array<std::string_view, 6> common_fonts{"Aptos",    "Arial",   "Calibri",
                                                       "Segoe UI", "Georgia", "Verdana"};

// Joins a face and its role, as in "Aptos (Body)". Without a face name the role stands alone, so
// the caption is not left with empty space before the bracket.
std::string with_role(const std::string& name, std::string_view role) {
  if (name.empty()) return std::string(role);
  return name + " (" + std::string(role) + ")";
}

// The element whose font the family is set on: a series' or point's labels, an axis, an
// annotation by its kind's label class, else the chart's texts. None for an annotation the chart
// does not have, a break and a gap.
std::optional<Element> font_target_element(const MenuTarget& target, const StyledChart& chart) {
  const auto* hit = std::get_if<HitTarget>(&target);
  // A target that is not a hit has no part to narrow to, so the font goes to the chart's texts.
  if (hit == nullptr) return Element{Element::Chart{}};
  return std::visit(
      [&](const auto& t) -> std::optional<Element> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, HitTarget::Series>) {
          return Element{Element::Labels{t.series}};
        } else if constexpr (std::is_same_v<T, HitTarget::Point> ||
                             std::is_same_v<T, HitTarget::Label>) {
          // A single point or label resolves to its whole series, so choosing a font there changes
          // the labels of the series and not just the one clicked.
          return Element{Element::Labels{t.series}};
        } else if constexpr (std::is_same_v<T, HitTarget::Category>) {
          return Element{Element::Axis{AxisKind::category}};
        } else if constexpr (std::is_same_v<T, HitTarget::Axis>) {
          return Element{Element::Axis{t.axis}};
        } else if constexpr (std::is_same_v<T, HitTarget::Annotation>) {
          // Checked before the list is indexed below. The empty result makes font_family_choices
          // return no items.
          if (t.index >= chart.style.annotations.size()) return std::nullopt;
          // The element names a kind, not this one annotation, so the index serves just to find
          // that kind.
          return Element{
              Element::Annotation{annotation_element_kind(chart.style.annotations[t.index])}};
        } else if constexpr (std::is_same_v<T, HitTarget::Break> ||
                             std::is_same_v<T, HitTarget::Gap>) {
          return std::nullopt;
        } else {
          return Element{Element::Chart{}};
        }
      },
      hit->target);
}

// Caption, face and stored family are separate because a theme row shows a readable name and a
// real face but stores a token.
ChartMenuItem font_item(std::string caption, std::string family_face, std::string_view family,
                        const Element& element, bool checked) {
  ChartMenuItem item;
  item.text = std::move(caption);
  item.text4 = std::move(family_face);
  Format patch;
  // The font must be given a value before its family is set through it. The rest of the patch
  // keeps its defaults, so family is the one setting filled in here.
  patch.font = Font{};
  patch.font->family = std::string(family);
  item.action = MenuAction{MenuAction::Edit{ChartCommand{ChartCommand::Format{element, patch}}}};
  item.checked = checked;
  return item;
}

}  // namespace

// Turns the two theme tokens into captions; another family name comes back unchanged. With no
// theme fonts the tokens read "Body" and "Headings".
std::string font_display_name(const ThemeFonts* fonts, std::string_view family) {
  if (family == body_font_token) return with_role(fonts ? fonts->minor : std::string(), "Body");
  if (family == heading_font_token)
    return with_role(fonts ? fonts->major : std::string(), "Headings");
  return std::string(family);
}

std::string current_font_family(const MenuTarget& target, const StyledChart& chart) {
  const LabelMenuContext context{chart.data, chart.style, chart.plot, target};
  const Font font = element_font(context);
  // A missing or empty family counts as the body token, which lets the body row carry the check
  // mark when no font was chosen.
  if (!font.family || font.family->empty()) return std::string(body_font_token);
  return *font.family;
}

EntryState font_family_state(const MenuTarget& target, const StyledChart& chart) {
  EntryState state;
  state.hint = font_display_name(chart.fonts, current_font_family(target, chart));
  return state;
}

std::vector<ChartMenuItem> font_family_choices(const MenuTarget& target, const StyledChart& chart) {
  const std::optional<Element> element = font_target_element(target, chart);
  if (!element) return {};
  const std::string current = current_font_family(target, chart);
  const std::string body = chart.fonts ? chart.fonts->minor : std::string();
  const std::string heading = chart.fonts ? chart.fonts->major : std::string();
  std::vector<ChartMenuItem> items;
  // The token is stored, not the face name. Checks compare stored names, so a chart set to "Aptos"
  // by name checks the Aptos row and not this one, even if Aptos is the theme's body face.
  items.push_back(font_item(font_display_name(chart.fonts, body_font_token), body, body_font_token,
                            *element, current == body_font_token));
  items.back().value = "Template";
  items.push_back(font_item(font_display_name(chart.fonts, heading_font_token), heading,
                            heading_font_token, *element, current == heading_font_token));
  items.back().value = "Template";
  // Remembers where the named fonts begin, here index 2 after the two theme rows, so the separator
  // can be placed once the list is filled.
  const std::size_t first_font = items.size();
  if (chart.fonts && !chart.fonts->families.empty()) {
    for (const std::string& name : chart.fonts->families)
      items.push_back(font_item(name, name, name, *element, current == name));
  } else {
    for (std::string_view name : common_fonts)
      items.push_back(
          font_item(std::string(name), std::string(name), name, *element, current == name));
  }
  // The index exists in both cases: the host's list is used when it is not empty, and the built-in
  // list has six names.
  items[first_font].separator_before = true;
  return items;
}

}  // namespace chart
