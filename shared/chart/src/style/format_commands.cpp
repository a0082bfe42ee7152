// The commands on the style's colour and formats lists.
#include <algorithm>
#include <utility>
#include <variant>

#include "chart/apply.h"
#include "chart/equality.h"
#include "chart/numbers.h"

namespace chart {
namespace format_commands {
namespace {

// Colour positions stand for series (and the waterfall's three bars); a position this far out
// names nothing, and growing the list to it would only exhaust memory.
constexpr std::uint64_t colour_positions = 4096;

// An entry whose format equals a default Format says nothing about its element, so it isn't kept.
// set_format and unset_format both finish with this call, since either can leave such an entry
// behind.
void remove_empty_entries(Formats& formats) {
  std::erase_if(formats, [](const auto& entry) { return format_eq(entry.second, Format{}); });
}

// Returns end() when no entry matches, which callers must test before using it. The iterator
// points into the list, so it has to be used before remove_empty_entries erases anything.
Formats::iterator first_match(Formats& formats, const Element& element) {
  return std::ranges::find_if(
      formats, [&](const auto& entry) { return element_matches(entry.first, element); });
}

// Clears one field and leaves the rest of the format alone. The entry itself stays, even if this
// was its last field; unset_format drops it afterwards.
void unset_field(Format& format, FormatField field) {
  switch (field) {
    case FormatField::fill:
      format.fill.reset();
      break;
    case FormatField::line:
      format.line.reset();
      break;
    case FormatField::font:
      format.font.reset();
      break;
    case FormatField::label_box:
      format.label_box.reset();
      break;
    case FormatField::fill_style:
      format.fill_style.reset();
      break;
    case FormatField::rule:
      format.rule.reset();
      break;
    case FormatField::turned:
      format.turned.reset();
      break;
    case FormatField::content:
      format.content.reset();
      break;
    case FormatField::signs:
      format.signs.reset();
      break;
  }
}

void set_colour(Style& style, const ChartCommand::Color& command) {
  if (command.index >= colour_positions) return;
  const auto position = static_cast<std::size_t>(command.index);
  // Growing leaves the skipped positions without a colour: setting index 4 on a list of 2 makes it
  // 5 long with 2 and 3 empty. build_loaded_chart gives such empty positions their default theme
  // colour.
  if (style.colors.size() < position + 1) style.colors.resize(position + 1);
  style.colors[position] = command.paint;
}

void set_format(Style& style, ChartCommand::Format command) {
  const auto found = first_match(style.formats, command.element);
  if (found != style.formats.end()) {
    found->second = merge_formats(found->second, command.format);
  } else {
    // The element can be moved from here because the search above was its last use.
    style.formats.emplace_back(std::move(command.element), std::move(command.format));
  }
  // Also covers a command that brings an empty format for an element not yet listed: the entry
  // added above goes again at once.
  remove_empty_entries(style.formats);
}

void unset_format(Style& style, const ChartCommand::Unset& command) {
  const auto found = first_match(style.formats, command.element);
  if (found == style.formats.end()) return;
  unset_field(found->second, command.field);
  remove_empty_entries(style.formats);
}

}  // namespace
}  // namespace format_commands

// Indices count as part of the match, so a format on one series is never found when another series
// is asked for.
bool element_matches(const Element& entry, const Element& wanted) {
  // The records' own equality is exactly this match: same variant, same indices.
  return entry == wanted;
}

// Commands of other kinds fall through every branch and leave the style as it was.
void apply_format_command(Style& style, ChartCommand command) {
  using namespace format_commands;
  if (auto* color = std::get_if<ChartCommand::Color>(&command.command)) {
    set_colour(style, *color);
  } else if (auto* format = std::get_if<ChartCommand::Format>(&command.command)) {
    set_format(style, std::move(*format));
  } else if (auto* clear = std::get_if<ChartCommand::ClearFormat>(&command.command)) {
    // Erases all matching entries, while setting and unsetting work on the first match only.
    std::erase_if(style.formats,
                  [&](const auto& entry) { return element_matches(entry.first, clear->element); });
  } else if (auto* unset = std::get_if<ChartCommand::Unset>(&command.command)) {
    unset_format(style, *unset);
  }
}

}  // namespace chart
