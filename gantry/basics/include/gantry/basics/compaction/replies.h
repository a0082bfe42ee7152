// Reading the replies of compaction's own model calls (summary calls carry `Summarizing`, notes
// calls `Noting`).
//
// A compaction call is attributed to the compaction plugin as soon as it carries either marker.
// Once it has an outcome, and before it settles, `read_replies` records its trimmed reply text in
// the marker's `reply` (empty when the reply cannot be used) and marks it `SummaryRead`. When the
// call has settled, `check_compaction_reply` turns its outcome and that text into the text to
// apply or a failure with the reason the notice gives:
//
//   check_compaction_reply(outcome, "  ") -> Failed{"the model returned no summary"}
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "ecs/ecs.h"
#include "gantry/basics/compaction/components.h"
#include "gantry/core/completion/request.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/harness/load.h"

namespace gantry_basics::compaction {

class CompactionPlugin;

// What a completion reply gives a compaction call.
struct ReplyReading {
  struct Text {
    std::string text;  // not empty
    bool operator==(const Text&) const = default;
  };
  struct OutputLimit {
    bool operator==(const OutputLimit&) const = default;
  };
  struct CalledTool {
    bool operator==(const CalledTool&) const = default;
  };
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct FailedWith {
    std::string text;
    bool operator==(const FailedWith&) const = default;
  };
  std::variant<Text, OutputLimit, CalledTool, Empty, FailedWith> value;
  bool operator==(const ReplyReading&) const = default;
};

// What a settled compaction call gives: the text to apply, or a failure whose missing reason
// means the call counts as cancelled.
struct CompactionReply {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Failed {
    std::optional<std::string> reason;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Text, Failed> value;
  bool operator==(const CompactionReply&) const = default;
};

inline constexpr std::string_view output_limit_reason = "the summary hit the model's output limit";
inline constexpr std::string_view called_tool_reason =
    "the model called a tool instead of summarizing";
inline constexpr std::string_view empty_reason = "the model returned no summary";
inline constexpr std::string_view not_completion_reason =
    "the model did not answer with a completion";

// The reading rule: a provider-reported failure, then the finish reason, then tool calls, then
// the text parts joined and trimmed.
ReplyReading read_reply_text(const gantry_core::completion::CompletionReply& reply);

// The reply check of a settled compaction call, from its outcome and its recorded text.
CompactionReply check_compaction_reply(const gantry_ecs::stage::Outcome& outcome,
                                       const std::optional<std::string>& reply);

// Compaction calls with an outcome that were not read yet.
using UnreadReplies = ecs::Query<
    ecs::Entity, ecs::Opt<ecs::Mut<Summarizing>>, ecs::Opt<ecs::Mut<Noting>>,
    const gantry_ecs::stage::Outcome&, ecs::With<gantry_ecs::turn::ModelRequest>,
    ecs::Without<gantry_ecs::stage::Holds>, ecs::Without<gantry_ecs::stage::Settled>,
    ecs::Without<gantry_ecs::tools::ToolRequest>, ecs::Without<gantry_ecs::inbox::Incoming>,
    ecs::Without<gantry_ecs::stage::EffectRequest>, ecs::Without<gantry_ecs::turn::TurnCall>,
    ecs::Without<SummaryRead>, ecs::Or<ecs::With<Summarizing>, ecs::With<Noting>>>;

// Records each unread compaction call's reply text (on `Summarizing` when it has both markers)
// and marks the call `SummaryRead`.
void read_replies(UnreadReplies calls, ecs::Commands commands);

// Attributes a call that gained `T` (`Summarizing` or `Noting`) to the compaction plugin; a call
// that is attributed already keeps its attribution.
template <class T>
void provided_by_compaction(
    ecs::On<ecs::Add, T> added,
    ecs::Opt<ecs::Res<gantry_harness::load::PluginEntity<CompactionPlugin>>> plugin,
    ecs::Commands commands) {
  if (!plugin) return;
  const ecs::Entity call = added.entity();
  const ecs::Entity by = plugin->entity;
  commands.queue([call, by](ecs::World& world) {
    if (world.contains(call)) world.insert_if_new(call, gantry_harness::load::ProvidedBy{by});
  });
}

// Adds `read_replies` to the agent loop's review step and the two attribution observers.
void add_reply_reading(ecs::App& app);

}  // namespace gantry_basics::compaction
