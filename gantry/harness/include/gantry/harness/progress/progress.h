// Progress of running tool calls. A tool that streams output while it runs puts a `CallOutput`
// on its call and sends text chunks from wherever it runs; until the call has its `Outcome`,
// `follow_call_output` keeps the call's one-line `ToolProgress` (the last non-blank line) and its
// `IfStopped` outcome (the output so far, noted as stopped) current. The output is held in a
// bounded buffer: past `buffer_limit` bytes it is cut back to its tail (at most `tail_bytes` and
// `tail_lines`), and the number of lines cut is reported with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "ecs/reflect.h"
#include "gantry/ecs/stage/markers.h"

namespace gantry_harness::progress {

inline constexpr std::size_t buffer_limit = 102'400;
inline constexpr std::size_t tail_bytes = 51'200;
inline constexpr std::size_t tail_lines = 2'000;

inline constexpr std::string_view stopped_message = "stopped before it finished";
inline constexpr std::string_view stopped_note = "[stopped before it finished]";
inline constexpr std::string_view cut_note = "[{} earlier lines cut]\n{}";

// On a call entity: where the call's producer sends its output. Dropping it closes the channel,
// so the producer's later sends fail.
struct CallOutput {
  static constexpr std::string_view type_path = "gantry_harness::progress::CallOutput";
  ecs::Receiver<std::string> output;
  std::string text;             // received so far, after cutting
  std::uint64_t cut_lines = 0;  // lines cut from the front so far

  explicit CallOutput(ecs::Receiver<std::string> receiver) : output(std::move(receiver)) {}
};

// On a call entity: its one-line progress, such as "12 of 40 files".
struct ToolProgress {
  static constexpr std::string_view type_path = "gantry_harness::progress::ToolProgress";
  std::string text;
  bool operator==(const ToolProgress&) const = default;
};

// A text's tail: it starts at a line start (never inside a character).
struct Tail {
  std::string_view text;
  std::uint64_t cut = 0;  // lines before it
  bool operator==(const Tail&) const = default;
};
Tail output_tail(std::string_view text);

// The last line holding something other than white space, its trailing white space stripped
// (a "\r" before the line's "\n" included); empty when there is none.
std::string progress_line(std::string_view text);

// What the model is shown for a call stopped before it finished: the tail of the output, the
// count of lines cut before it, and the stopped note.
std::string stop_text(std::string_view text, std::uint64_t cut_lines);

// The outcome a stopped call takes: a failed tool result whose model output is `text`.
gantry_ecs::stage::Outcome stopped_outcome(std::string text);

// System of the agent loop's pass, in `Arrive`.
void follow_call_output(
    ecs::Query<ecs::Entity, ecs::Mut<CallOutput>, ecs::Without<gantry_ecs::stage::Outcome>> calls,
    ecs::Commands commands);

// Adds `follow_call_output` to `AgentPass` in the `Arrive` stage, and registers `ToolProgress`.
class ProgressPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::progress::ProgressPlugin"; }
};

}  // namespace gantry_harness::progress

template <>
struct ecs::Reflect<gantry_harness::progress::ToolProgress> {
  static void describe(TypeBuilder<gantry_harness::progress::ToolProgress>& type);
};
