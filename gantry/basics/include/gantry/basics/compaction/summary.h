// Summary and notes requests: which entries a summary covers, and the two forms in which the
// model is asked. In place, the request keeps the conversation's own messages up to the cut and
// ends with the question (cheap when the provider caches the prefix); as a transcript, the
// summarized entries are rendered into the question as one text, which fits where the in-place
// request would not. A notes request is the in-place form with the notes question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ecs/ecs.h"
#include "gantry/basics/compaction/components.h"
#include "gantry/basics/compaction/near_window.h"
#include "gantry/basics/compaction/settings.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_basics::compaction {

inline constexpr std::string_view stop_note_answered =
    "The conversation to summarize stops just before the model's answer to its last request; "
    "that answer is kept after the summary, so the request is answered: do not list it as "
    "pending.";
inline constexpr std::string_view stop_note_stopped =
    "The conversation to summarize stops partway through the model's reply to its last request, "
    "and the user stopped that reply: do not list the request as pending or as a next step.";
inline constexpr std::string_view stop_note_continues =
    "The conversation to summarize stops partway through the model's reply to its last request; "
    "the reply continues in the messages kept after the summary.";

inline constexpr std::string_view nothing_older_text =
    "nothing older is left to summarize on its own";
inline constexpr std::string_view taken_out_text = "the messages it was to read were taken out";

struct SummaryPlan {
  std::optional<std::uint64_t> first_kept;  // none: everything is summarized
  gantry_memory::SummaryState state;
  std::size_t cut = 0;  // index of the first kept entry, or the entry count
  bool operator==(const SummaryPlan&) const = default;
};

// Which entries a summary covers; none when there is nothing to summarize.
std::optional<SummaryPlan> plan_summary(const gantry_core::conversation::Conversation& conversation,
                                        const PolicyTable& policy, const SummaryTrigger& trigger,
                                        const ModelLimits& limits);

// The note on where the summarized part stops, when the first kept entry is part of a reply.
std::optional<std::string_view> stop_note(
    const gantry_core::conversation::Conversation& conversation, const SummaryPlan& plan);

// The in-place form: a summary keeping `first_kept` on (everything when none), or notes on the
// entries up to and including `through`.
struct InPlaceForm {
  enum class Kind : std::uint8_t { Summary, Notes };
  Kind kind = Kind::Summary;
  std::optional<std::uint64_t> entry;  // first kept (summary) or last noted (notes)
};

enum class InPlace : std::uint8_t { Applied, WouldNotFit, NotApplicable };

// Rewrites `request` into the in-place question when it fits.
InPlace summary_in_place(gantry_ecs::turn::ModelRequest& request, const InPlaceForm& form,
                         const SummaryPrompts& prompts, const PolicyTable& policy,
                         std::string_view focus, std::optional<std::string_view> stop,
                         const ModelLimits& limits, double ratio);

struct Transcript {
  SummaryPlan plan;
  gantry_ecs::turn::ModelRequest request;
};
struct NothingToSummarize {};

// The transcript form of a summary request, nothing to summarize, or why the request cannot be
// made for the model.
std::variant<Transcript, NothingToSummarize, std::string> render_transcript(
    const gantry_core::conversation::Conversation& conversation, const PolicyTable& policy,
    const SummaryTrigger& trigger, const ModelLimits& limits,
    const std::optional<gantry_ecs::model::Connection>& connection);

// The transcript text alone (for tests and the request above).
std::string transcript_text(const gantry_core::conversation::Conversation& conversation,
                            std::size_t from, std::size_t to, std::size_t snippet_chars);

// What a held summary call is made from.
struct SummarySpawn {
  ecs::Entity agent;
  ecs::Entity turn;
  ecs::Entity held;
  const PolicyTable* policy = nullptr;
  SummaryTrigger trigger;
  const gantry_core::conversation::Conversation* conversation = nullptr;
  const gantry_ecs::turn::ModelRequest* request = nullptr;  // the held call's
  ModelLimits limits;
  std::optional<double> ratio;  // none: the transcript form only
  std::optional<gantry_ecs::model::Connection> connection;
};

// Spawns a summary call that holds the turn call; false when none was spawned (nothing to
// summarize, or its request could not be made: then "Cannot compact: {reason}." is written).
bool spawn_summary_call(const SummarySpawn& spawn, ecs::Commands& commands,
                        ecs::MessageWriter<gantry_ecs::agent::Notice>& notices);

// Summary side calls admitted since the system last ran.
using SummarySideCalls =
    ecs::Query<ecs::Entity, ecs::Mut<gantry_ecs::turn::ModelRequest>,
               const gantry_ecs::turn::Adapted&, const gantry_ecs::turn::SideCall&,
               const Summarizing&, ecs::Added<gantry_ecs::stage::Admitted>>;
using SummaryAgents = ecs::Query<const gantry_ecs::agent::Conversation&,
                                 const gantry_ecs::agent::LastUsage&, ecs::Opt<const Sent&>>;

// Turns the request that the agent loop built for a summary side call into the summary request:
// in place when it fits, else as a transcript; a call that can be neither fails.
void ask_in_place(SummarySideCalls calls, SummaryAgents agents,
                  ecs::Res<CompactionDefault> defaults, ecs::Commands commands);

// The limits the catalog knows for a connection's model.
ModelLimits limits_of(const gantry_ecs::model::Connection& connection);

}  // namespace gantry_basics::compaction
