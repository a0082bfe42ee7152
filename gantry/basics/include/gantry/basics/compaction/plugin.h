// The compaction plugin: keeps each agent's conversation inside its model's context window.
//
// Its build reads the section `compaction` into `CompactionDefault`, makes sure the project's
// root and workspace exist, registers "/compact" (which triggers `Compact` on the agent) and adds
// its systems to the agent loop: the near-window check in the last step of Prepare, and the
// observers that keep compaction's markers and recovery steps on the effect that replaces one.
#pragma once

#include <string>

#include "ecs/ecs.h"
#include "gantry/basics/compaction/components.h"
#include "gantry/basics/compaction/settings.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/harness/commands/commands.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/workspace/workspace.h"

namespace gantry_basics::compaction {

inline constexpr std::string_view compact_help =
    "Summarize all but the newest reply to free context; /compact <focus> says what to keep";
// The owner of compaction's effects and the author of its edits.
inline constexpr std::string_view owner = "compaction";
inline constexpr std::string_view notes_call_name = "noting older tool outputs";
inline constexpr std::string_view summary_call_name = "summarizing older messages";

class CompactionPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_basics::compaction::CompactionPlugin"; }
};

// The "/compact" command: triggers `Compact` on the agent with the trimmed text as its focus.
void compact_command(ecs::In<gantry_harness::commands::CommandArgs> args, ecs::Commands commands);

// The turn calls admitted since the system last ran.
using AdmittedTurnCalls =
    ecs::Query<ecs::Entity, ecs::Mut<gantry_ecs::turn::ModelRequest>,
               const gantry_ecs::turn::Adapted&, const gantry_ecs::agent::CallOf&,
               const gantry_ecs::stage::ForAgent&, ecs::Opt<const Recovering&>,
               ecs::With<gantry_ecs::turn::TurnCall>, ecs::Added<gantry_ecs::stage::Admitted>>;
// The agents as the near-window check reads them.
using NearAgents = ecs::Query<ecs::Mut<gantry_ecs::agent::Conversation>,
                              ecs::Opt<const gantry_harness::services::WorkDir&>,
                              const gantry_ecs::agent::LastUsage&, ecs::Opt<const Sent&>>;

// Sets each admitted turn call's output limit so that the answer fits, and frees room when the
// call nears its model's window: clearing old tool outputs in place, or holding the call behind
// a notes call or a summary call.
void compact_near_the_window(AdmittedTurnCalls calls, NearAgents agents,
                             ecs::Res<CompactionDefault> policy,
                             ecs::Res<gantry_harness::workspace::ProjectWorkspace> workspace,
                             ecs::Res<gantry_harness::services::ProjectRoot> root,
                             ecs::Commands commands,
                             ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

// Observer of `SupersededBy`: the successor of a turn call takes its recovery step unless it
// has its own.
void carry_recovery(ecs::On<ecs::Add, gantry_ecs::stage::SupersededBy> added,
                    ecs::Query<const gantry_ecs::stage::SupersededBy&, const Recovering&> calls,
                    ecs::Commands commands);

}  // namespace gantry_basics::compaction
