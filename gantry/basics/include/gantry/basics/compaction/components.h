// Compaction's data model: the two entity events by which code, plugins and clients ask for a
// compaction or its undo, the markers of compaction's own model calls, the recovery step a turn
// call is on, and what the near-window check remembers per agent.
//
// A compaction call is an effect of the agent loop that is a model call carrying exactly one of
// `Summarizing` and `Noting`; one made for a turn call that overflowed or neared the window also
// holds that call (`HoldOf`) and carries `Fallback`. None of these components is saved with the
// session: what a compaction leaves lasts in the conversation and in the memory log's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/memory/compaction.h"

namespace gantry_basics::compaction {

// Entity event on an agent: compact its conversation now, focused on `focus` when not empty.
struct Compact {
  static constexpr std::string_view type_path = "gantry_basics::compaction::Compact";
  ecs::Entity entity;
  std::string focus;
  bool operator==(const Compact&) const = default;
};

// Entity event on an agent: undo its newest compaction.
struct Uncompact {
  static constexpr std::string_view type_path = "gantry_basics::compaction::Uncompact";
  ecs::Entity entity;
  bool operator==(const Uncompact&) const = default;
};

// On a turn's model call past the first step of its recovery path. Steps only move forward:
// none, `Cleared`, `Compacted` or `NotSummarized`.
enum class Recovering : std::uint8_t {
  Cleared = 0,        // old tool outputs were cleared for it
  NotSummarized = 1,  // its summary failed or was cancelled: sent as it is, an overflow fails
  Compacted = 2,      // the conversation was summarized for it
};

// Why a compaction was started.
struct SummaryTrigger {
  enum class Kind : std::uint8_t { NearWindow, Outgrew, Asked };
  Kind kind = Kind::NearWindow;
  std::string focus;  // for `Asked`

  static SummaryTrigger near_window() { return {Kind::NearWindow, {}}; }
  static SummaryTrigger outgrew() { return {Kind::Outgrew, {}}; }
  static SummaryTrigger asked(std::string focus) { return {Kind::Asked, std::move(focus)}; }
  // The lead of the notices about it; empty for `Asked`.
  std::string_view reason() const;
  bool operator==(const SummaryTrigger&) const = default;
};

inline constexpr std::string_view near_window_reason =
    "The conversation nears the model's context window";
inline constexpr std::string_view outgrew_reason =
    "The conversation outgrew the model's context window";

// The old tool outputs chosen for clearing.
struct OutputClearing {
  bool found = false;        // the newest entry holding a chosen output is in the conversation
  std::uint64_t newest = 0;  // that entry's id, when found
  std::uint64_t count = 0;   // chosen outputs
  std::uint64_t tokens = 0;  // their estimated tokens
  // Conversation entry index to the positions of its chosen tool-result parts, ascending.
  std::map<std::size_t, std::vector<std::size_t>> positions;
  bool operator==(const OutputClearing&) const = default;
};

// On a summary call.
struct Summarizing {
  static constexpr std::string_view type_path = "gantry_basics::compaction::Summarizing";
  std::optional<std::uint64_t> first_kept;  // none: the whole conversation is summarized
  gantry_memory::SummaryState state;
  std::optional<std::string> reply;  // once read
  SummaryTrigger trigger;
  bool operator==(const Summarizing&) const = default;
};

// On a notes call.
struct Noting {
  static constexpr std::string_view type_path = "gantry_basics::compaction::Noting";
  OutputClearing clearing;
  std::optional<std::string> reply;  // once read
  SummaryTrigger trigger;
  bool operator==(const Noting&) const = default;
};

// On a summary call made for an overflowing or near turn call: what is cleared instead when the
// summary fails.
struct Fallback {
  static constexpr std::string_view type_path = "gantry_basics::compaction::Fallback";
  std::uint64_t keep_tokens = 0;
  std::uint64_t keep_under = 0;
  bool operator==(const Fallback&) const = default;
};

// The compaction call's reply has been read and recorded.
struct SummaryRead {
  static constexpr std::string_view type_path = "gantry_basics::compaction::SummaryRead";
  bool operator==(const SummaryRead&) const = default;
};

// On a compaction call that replaces one that timed out (or that carried this itself).
struct TimedOutBefore {
  static constexpr std::string_view type_path = "gantry_basics::compaction::TimedOutBefore";
  bool operator==(const TimedOutBefore&) const = default;
};

// On an agent: what its last admitted turn call was let through with, so that the usage the
// provider reports for it can be matched to the next request.
struct Sent {
  static constexpr std::string_view type_path = "gantry_basics::compaction::Sent";
  std::uint64_t fingerprint = 0;  // of the request's leading material and first `entries`
  std::uint64_t entries = 0;      // history entries of that request
  bool operator==(const Sent&) const = default;
};

}  // namespace gantry_basics::compaction

ECS_TYPE_PATH(gantry_basics::compaction::Recovering);

template <>
struct ecs::Reflect<gantry_basics::compaction::Compact> {
  static void describe(TypeBuilder<gantry_basics::compaction::Compact>& type);
};
template <>
struct ecs::Reflect<gantry_basics::compaction::Uncompact> {
  static void describe(TypeBuilder<gantry_basics::compaction::Uncompact>& type);
};
template <>
struct ecs::Reflect<gantry_basics::compaction::Recovering> {
  static void describe(TypeBuilder<gantry_basics::compaction::Recovering>& type);
};
