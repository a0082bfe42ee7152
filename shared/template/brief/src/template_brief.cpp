/*
 * Writes the whole template as plain text: slide size, guides, then one block per master with its
 * colors, fonts, text sizes and layout names. A later master whose colors and fonts, or whose
 * layout names, equal an earlier one's gets a short "same as" line instead of the full list. The
 * labels are made once in template_brief and passed down, so headings and "same as" lines use the
 * same names. Names taken from the template go through brief_name, which keeps each on its line.
 */
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>

#include "template/brief.h"

namespace corvella::templates {
namespace {

// Whole points as the brief writes them: rounded, without a decimal point.
std::string whole_points(float points) {
  return fmt::format("{:.0f}", static_cast<double>(points));
}

std::string in_quotes(std::string_view name) {
  return fmt::format("\"{}\"", name);
}

// Theme colors are labelled, so accent6 reads as Accent 6, while custom colors keep their own
// names. An empty list gives empty text.
std::string colors_text(const std::vector<NamedColor>& colors, bool labelled) {
  std::string text;
  for (const NamedColor& color : colors) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{} {}", brief_name(labelled ? theme_color_label(color.name) : color.name),
                        brief_name(color.rgb));
  }
  return text;
}

// The theme's own name takes no part, so two differently named themes with equal colors and fonts
// count as the same.
bool same_colors_and_fonts(const Theme& left, const Theme& right) {
  return left.colors == right.colors && left.custom_colors == right.custom_colors &&
         left.heading_font == right.heading_font && left.body_font == right.body_font;
}

// Compares names exactly and in order, unlike the lookup, which ignores ASCII case. Two masters
// without layouts match.
bool same_layout_names(const Master& left, const Master& right) {
  if (left.layouts.size() != right.layouts.size()) return false;
  for (std::size_t i = 0; i < left.layouts.size(); ++i) {
    if (left.layouts[i].name != right.layouts[i].name) return false;
  }
  return true;
}

// The first master before `at` that `same` holds for, or null.
template <class Same>
const Master* earlier_master(std::span<const Master> masters, std::size_t at, Same same) {
  for (std::size_t i = 0; i < at; ++i) {
    if (same(masters[i], masters[at])) return &masters[i];
  }
  return nullptr;
}

void append_colors_and_fonts(std::string& text, std::span<const Master> masters,
                             const std::vector<std::string>& labels, std::size_t at) {
  const Master* same = earlier_master(masters, at, [](const Master& earlier, const Master& own) {
    return same_colors_and_fonts(earlier.theme, own.theme);
  });
  if (same != nullptr) {
    text += fmt::format("  Colors and fonts: same as {}.\n",
                        in_quotes(labels[static_cast<std::size_t>(same - masters.data())]));
    return;
  }
  const Theme& theme = masters[at].theme;
  text += fmt::format("  Theme colors: {}.\n", colors_text(theme.colors, true));
  if (!theme.custom_colors.empty())
    text += fmt::format("  Custom colors: {}.\n", colors_text(theme.custom_colors, false));
  text += fmt::format("  Fonts: headings {}, body {}.\n", brief_name(theme.heading_font),
                      brief_name(theme.body_font));
}

// Written for each master, even one whose colors and fonts are the same as an earlier one's,
// because text styles aren't part of that comparison. Sizes keep their fraction here: 10.5 stays
// 10.5, where whole_points would round it.
void append_text_sizes(std::string& text, const TextStyles& styles) {
  if (styles.title) {
    // Each piece brings its own leading space or comma, so size 44 and color #0E2841 give "Titles:
    // 44 pt, #0E2841."
    const std::string size = styles.title->size ? fmt::format(" {} pt", *styles.title->size) : "";
    const std::string color = styles.title->rgb ? ", " + *styles.title->rgb : "";
    text += fmt::format("  Titles:{}{}.\n", size, color);
  }
  std::string sizes;
  for (const TextLevel& level : styles.body) {
    // A level without a size leaves no gap: 28, unset and 10.5 are written as "28 / 10.5".
    if (!level.size) continue;
    if (!sizes.empty()) sizes += " / ";
    sizes += fmt::format("{}", *level.size);
  }
  // With no size at any level the whole line is left out.
  if (!sizes.empty()) text += fmt::format("  Body text by list level: {} pt.\n", sizes);
}

void append_layouts(std::string& text, std::span<const Master> masters,
                    const std::vector<std::string>& labels, std::size_t at) {
  const Master& own = masters[at];
  const Master* same = earlier_master(masters, at, same_layout_names);
  if (same == nullptr) {
    std::string names;
    for (const Layout& layout : own.layouts) {
      if (!names.empty()) names += "; ";
      names += brief_name(layout.name);
    }
    text += fmt::format("  Layouts: {}.\n", names);
    return;
  }
  // The agent names a layout of a later master with its master's name, or it gets the first's.
  const std::string note =
      own.layouts.empty() ? ""
                          : "; name them as " + in_quotes(labels[at] + " / " +
                                                          brief_name(own.layouts.front().name));
  text += fmt::format("  Layouts: the same {} as {}{}.\n", own.layouts.size(),
                      in_quotes(labels[static_cast<std::size_t>(same - masters.data())]), note);
}

}  // namespace

// Matching is exact in case, and a name outside the table and accent1 to accent6 comes back
// unchanged, so accent7 stays accent7.
std::string theme_color_label(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> labels = {{
      {"dk1", "Dark 1"},
      {"lt1", "Light 1"},
      {"dk2", "Dark 2"},
      {"lt2", "Light 2"},
      {"hlink", "Hyperlink"},
      {"folHlink", "Followed hyperlink"},
  }};
  for (const auto& [model, label] : labels) {
    if (name == model) return std::string(label);
  }
  constexpr std::string_view accent = "accent";
  // The length test comes first, so back() has a character to read and accent10 isn't taken for
  // accent1.
  if (name.size() == accent.size() + 1 && name.starts_with(accent) && name.back() >= '1' &&
      name.back() <= '6') {
    return fmt::format("Accent {}", name.back());
  }
  return std::string(name);
}

std::string template_brief(const TemplateIndex& index) {
  std::string text = fmt::format("Slides are {} x {} pt. The template has {} master(s).\n",
                                 whole_points(index.slide_size.width),
                                 whole_points(index.slide_size.height), index.masters.size());
  // A template without guides gets no guides line at all.
  if (!index.guides.empty()) {
    std::string guides;
    for (const Guide& guide : index.guides) {
      if (!guides.empty()) guides += ", ";
      guides += fmt::format(
          "{} {}", guide.orientation == Orientation::Horizontal ? "Horizontal" : "Vertical",
          whole_points(guide.position));
    }
    text += fmt::format("Guides: {}.\n", guides);
  }
  const std::span<const Master> masters = index.masters;
  // Two masters of one name are told apart by their labels, which get_layout takes.
  const std::vector<std::string> labels = master_labels(masters);
  // Blocks follow template order, which the "same as" lines need: they refer only to masters
  // already written above.
  for (std::size_t at = 0; at < masters.size(); ++at) {
    text += fmt::format("\nMaster {}:\n", in_quotes(labels[at]));
    append_colors_and_fonts(text, masters, labels, at);
    append_text_sizes(text, masters[at].text_styles);
    append_layouts(text, masters, labels, at);
  }
  return text;
}

}  // namespace corvella::templates
