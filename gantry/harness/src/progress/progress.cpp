// Following the output of running tool calls: the bounded buffer, the progress line and the
// outcome a stopped call reports.
#include "gantry/harness/progress/progress.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "gantry/core/completion/served.h"
#include "gantry/core/completion/tool_error.h"
#include "gantry/ecs/stage/schedule.h"

namespace gantry_harness::progress {

namespace msg = gantry_core::completion::message;
namespace serve = gantry_core::serve;

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the UTF-8 sequence that starts with `lead`; 1 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// The characters of a line, each with its byte span. Bytes that are not part of a valid
// sequence count as characters of their own that are no white space.
struct Char {
  std::size_t start;
  std::size_t end;
  bool white;
};

std::vector<Char> characters(std::string_view line) {
  std::vector<Char> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto lead = static_cast<unsigned char>(line[at]);
    std::size_t length = sequence_length(lead);
    char32_t code = lead;
    if (length > 1) {
      if (at + length > line.size()) {
        length = 1;
      } else {
        code = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
          const auto next = static_cast<unsigned char>(line[at + k]);
          if ((next & 0xC0) != 0x80) {
            length = 1;
            break;
          }
          code = (code << 6) | (next & 0x3F);
        }
        if (length == 1) code = lead;
      }
    }
    const bool white = (length > 1 || lead < 0x80) && is_white_space(code);
    out.push_back({at, at + length, white});
    at += length;
  }
  return out;
}

// The line without its trailing white space, or none when it holds nothing else.
std::optional<std::string_view> trimmed_end(std::string_view line) {
  const std::vector<Char> chars = characters(line);
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
    if (!it->white) return line.substr(0, it->end);
  }
  return std::nullopt;
}

std::vector<msg::ToolResultContent> one_text_part(std::string text) {
  std::vector<msg::ToolResultContent> parts;
  parts.emplace_back(msg::Text{std::move(text), {}, {}});
  return parts;
}

}  // namespace

Tail output_tail(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    if (text[at] == '\n') starts.push_back(at + 1);
  }
  const std::size_t lines = starts.size();
  const std::size_t first = lines > tail_lines ? lines - tail_lines : 0;
  for (std::size_t index = first; index < lines; ++index) {
    if (text.size() - starts[index] <= tail_bytes) return Tail{text.substr(starts[index]), index};
  }
  return Tail{text.substr(text.size()), lines};
}

std::string progress_line(std::string_view text) {
  // Each line ends at a "\n" (the last one may end at the end of the text); a "\r" before the
  // "\n" is white space and goes with the trailing strip.
  std::size_t end = text.size();
  while (true) {
    const std::size_t newline = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    if (auto line = trimmed_end(text.substr(start, end - start))) return std::string(*line);
    if (newline == std::string_view::npos) return {};
    end = newline;
  }
}

std::string stop_text(std::string_view text, std::uint64_t cut_lines) {
  const Tail tail = output_tail(text);
  const std::uint64_t cut = tail.cut + cut_lines;
  std::string out =
      cut > 0 ? fmt::format(fmt::runtime(cut_note), cut, tail.text) : std::string(tail.text);
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += stopped_note;
  return out;
}

gantry_ecs::stage::Outcome stopped_outcome(std::string text) {
  msg::ToolExecutionError error;
  error.message = std::string(stopped_message);
  error.model_output = one_text_part(std::move(text));
  return gantry_ecs::stage::Outcome{
      serve::ReadyOutcome::answer(serve::ServedAnswer{serve::ServedAnswer::ToolCall{
          msg::ToolDisposition{msg::ToolDisposition::Error{std::move(error)}}}})};
}

void follow_call_output(
    ecs::Query<ecs::Entity, ecs::Mut<CallOutput>, ecs::Without<gantry_ecs::stage::Outcome>> calls,
    ecs::Commands commands) {
  for (auto [call, followed] : calls) {
    // Read without marking the component changed when nothing arrived.
    CallOutput& output = followed.bypass_change_detection();
    bool arrived = false;
    while (auto chunk = output.output.try_recv()) {
      arrived = true;
      output.text += *chunk;
    }
    if (output.text.size() > buffer_limit) {
      const Tail tail = output_tail(output.text);
      output.cut_lines += tail.cut;
      output.text = std::string(tail.text);
    }
    if (!arrived) continue;
    followed.set_changed();
    commands.entity(call).try_insert(
        ToolProgress{progress_line(output.text)},
        gantry_ecs::stage::IfStopped{stopped_outcome(stop_text(output.text, output.cut_lines))});
  }
}

void ProgressPlugin::build(ecs::App& app) {
  app.register_type<ToolProgress>();
  app.add_systems(gantry_ecs::stage::AgentPass{},
                  ECS_SYSTEM(gantry_harness::progress::follow_call_output)
                      .in_set(gantry_ecs::stage::Stage::Arrive));
}

}  // namespace gantry_harness::progress

void ecs::Reflect<gantry_harness::progress::ToolProgress>::describe(
    TypeBuilder<gantry_harness::progress::ToolProgress>& type) {
  using gantry_harness::progress::ToolProgress;
  type.doc("a running tool call's one-line progress, such as 12 of 40 files")
      .element(&ToolProgress::text, "the progress line")
      .component()
      .default_value();
}
