/*
 * Turns an Arrange record into one line of command text: a tool id, then the given values as a
 * query string. The row of ARRANGE_COMMANDS whose name matches supplies the id and a bit mask of
 * the keys that command takes. A value goes in when it is given and its bit is set, so surplus
 * values vanish silently, while an unknown command is an error.
 */
#include <array>
#include <charconv>

#include "agent/tools/arrange_commands.h"

namespace corvella::agent {
namespace {

// The shortest decimal text that reads back as the same double, without exponent: 12, 7.5, 0.1.
void append_number(std::string& out, double value) {
  // Without an exponent the largest double takes 309 digits and the tiniest ones over 320
  // characters, so 400 always suffices and the result's error code needs no check.
  std::array<char, 400> buffer{};
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  out.append(buffer.data(), written.ptr);
}

void append_count(std::string& out, std::uint32_t value) {
  std::array<char, 16> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), written.ptr);
}

}  // namespace

std::expected<std::string, std::string> arrange_command(const Arrange& arrange) {
  const ArrangeCommand* row = nullptr;
  for (const ArrangeCommand& candidate : ARRANGE_COMMANDS) {
    if (candidate.command == arrange.command) {
      row = &candidate;
      break;
    }
  }
  if (row == nullptr) return std::unexpected("no arrange command named " + arrange.command);

  std::string text(row->tool_id);
  bool first = true;
  // Returns `text` itself, so the caller's value lands right after the '='. Rows 2 and columns 3
  // give "?rows=2&cols=3".
  auto pair = [&](std::string_view key) -> std::string& {
    text += first ? '?' : '&';
    first = false;
    text += key;
    text += '=';
    return text;
  };
  auto number = [&](std::uint8_t key, std::string_view name, const std::optional<double>& value) {
    if ((row->keys & key) && value) append_number(pair(name), *value);
  };
  auto count = [&](std::uint8_t key, std::string_view name,
                   const std::optional<std::uint32_t>& value) {
    if ((row->keys & key) && value) append_count(pair(name), *value);
  };
  number(arrange_gap, "gap", arrange.gap);
  count(arrange_rows, "rows", arrange.rows);
  count(arrange_columns, "cols", arrange.columns);
  number(arrange_row_gap, "rgap", arrange.row_gap);
  number(arrange_column_gap, "cgap", arrange.column_gap);
  // A given false is written as "equal=0", unlike a missing value, which writes nothing.
  if ((row->keys & arrange_equal) && arrange.equal) pair("equal") += *arrange.equal ? '1' : '0';
  number(arrange_radius, "radius", arrange.radius);
  number(arrange_angle, "angle", arrange.angle);
  return text;
}

}  // namespace corvella::agent
