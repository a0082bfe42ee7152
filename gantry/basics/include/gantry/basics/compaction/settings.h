// The compaction policy: the section `compaction` of settings.toml.
//
// The section is read once, while the compaction plugin builds, into one `PolicyTable` held by
// the resource `CompactionDefault`; every compaction system reads that resource and nothing
// changes it afterwards. A missing key takes its default, key by key, also inside `prompts`,
// `limits` and `clearing`; an unknown key, a negative count or a value of the wrong kind is an
// error, and an error anywhere replaces the whole section by the defaults (the harness reports
// it). Records may also be written as arrays of their values in key order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace gantry_basics::compaction {

inline constexpr std::string_view section_name = "compaction";

// What is done with old tool outputs that cannot simply be read again before they are cleared.
enum class NearWindowChoice : std::uint8_t {
  Summarize,  // a model keeps their values first (notes, or a summary after an overflow)
  Clear,      // they are cleared at once
};
inline constexpr std::string_view near_window_names[] = {"summarize", "clear"};

// The default texts of the summary and notes calls.
extern const std::string_view default_system_prompt;
extern const std::string_view default_initial_prompt;
extern const std::string_view default_update_prompt;
extern const std::string_view default_format_prompt;
extern const std::string_view default_in_place_prompt;
extern const std::string_view default_notes_prompt;

struct SummaryPrompts {
  std::string system{default_system_prompt};
  std::string initial{default_initial_prompt};
  std::string update{default_update_prompt};
  std::string format{default_format_prompt};  // appended to the question; starts with two breaks
  std::string in_place{default_in_place_prompt};
  std::string notes{default_notes_prompt};
  bool operator==(const SummaryPrompts&) const = default;
};

struct SummaryLimits {
  std::uint64_t reserve = 16384;              // tokens kept free below the context window
  std::uint64_t summary_tokens = 32000;       // most tokens of a summary reply
  std::size_t snippet_chars = 2000;           // most characters of one call or result shown
  std::size_t unknown_window_chars = 400000;  // transcript budget when the window is unknown
  bool operator==(const SummaryLimits&) const = default;
};

struct ClearToolOutputs {
  std::size_t keep_tokens = 20000;  // the newest outputs, up to this many tokens, stay
  std::size_t keep_under = 500;     // smaller outputs are never cleared and do not count
  bool operator==(const ClearToolOutputs&) const = default;
};

// A tool argument that names a file: its values are collected into the set `set`.
struct TrackArgument {
  std::string tool;
  std::string argument;
  std::string set;
  bool operator==(const TrackArgument&) const = default;
};

std::vector<TrackArgument> default_tracked();

struct PolicyTable {
  SummaryPrompts prompts;
  SummaryLimits limits;
  std::vector<TrackArgument> tracked = default_tracked();
  std::size_t keep_recent = 20000;  // tail a summary the agent makes by itself leaves untouched
  std::size_t keep_asked = 0;       // the same for a summary asked with /compact
  ClearToolOutputs clearing;
  NearWindowChoice near_window = NearWindowChoice::Summarize;

  // Reads the section's value; the first error met, naming the key or value.
  static json::Result<PolicyTable> read(json::Reader& reader);
  bool operator==(const PolicyTable&) const = default;
};

// Resource: the policy read at build; only ever read.
struct CompactionDefault {
  static constexpr std::string_view type_path = "gantry_basics::compaction::CompactionDefault";
  PolicyTable policy;
  bool operator==(const CompactionDefault&) const = default;
};

}  // namespace gantry_basics::compaction
