// The text form of a chart command: what the add-in's log shows for every command that runs,
// and what `hostsim_app --chart-command` takes.
//
// A command is its variant's name and then its fields: unnamed fields in parentheses, named ones
// in braces, nested records the same way.
//
//   Gap(150)
//   Each([Kind(Pie), Labels(false)])
//   Scale(Some((0.0, 100.0)))
//   MoveLabel { series: 0, category: 3, offset: None, on: false }
//   Color(0, Paint { theme: 5, row: 2 })
//
// Integers are decimal, floats the shortest text that reads back to the same value (with ".0"
// for whole numbers), texts quoted with quotes, backslashes and control characters escaped. The
// multi-line form puts every field on its own line, four spaces deeper per level. The reader
// takes the one-line form (white space between tokens is free) and gives back the command that
// wrote it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "chart/command.h"
#include "chart/host.h"
#include "chart/model.h"

namespace chart {

enum class TextForm : std::uint8_t { one_line, multi_line };

std::string command_log_text(const ChartCommand& command, TextForm form = TextForm::one_line);
std::string annotation_log_text(const Annotation& annotation);
std::string element_log_text(const Element& element);
std::string format_log_text(const Format& format);
std::string hit_target_log_text(const HitTarget& target);
// A float of a log text: the shortest text that reads back to it, "1.0" for a whole number,
// "NaN", "inf" and "-inf" for the rest.
std::string float_log_text(double value);
std::string float_log_text(float value);

// Why a text is not a command, and the byte offset where reading stopped.
struct CommandTextError {
  std::string message;
  std::size_t offset = 0;
  bool operator==(const CommandTextError&) const = default;
};

std::expected<ChartCommand, CommandTextError> read_command_text(std::string_view text);

// Puts the command's text into the host's log as the command starts on chart `chart_id`.
void log_chart_command(ChartHost& host, ChartId chart_id, const ChartCommand& command);

}  // namespace chart
