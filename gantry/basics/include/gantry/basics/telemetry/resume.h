// The two resume labels of the usage telemetry: "spent", what the session's model calls cost (or,
// failing prices, how many tokens they used), and "ctx", how large the main agent's context was
// at its last reply. The usage plugin spawns the two label entities (marked `Spent` and
// `Context`) and runs these systems at the end of the frame; each writes its label only when tag
// or text differs.
#pragma once

#include <optional>
#include <string>

#include "ecs/ecs.h"
#include "gantry/basics/sessions/sessions.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/core/completion/request.h"
#include "gantry/ecs/agent/agent.h"

namespace gantry_basics::telemetry::resume {

// Empty before the first model call, else "{format_spent} spent".
std::string spent_text(const usage::UsageTotals& total);

// "ctx ?" when stale; empty without a usage or without a token figure; else "ctx {count}", the
// count being `total_tokens`, else `input_tokens` plus `output_tokens` (saturating).
std::string context_text(const gantry_core::completion::Usage* last, bool stale);

// Rewrites the "spent" label; runs when `SessionUsage` changed.
void label_usage(ecs::Res<usage::SessionUsage> session,
                 ecs::Query<ecs::Mut<sessions::ResumeLabel>, ecs::With<Spent>> labels);

// Rewrites the "ctx" label from the main agent's last reply; runs every frame.
void label_context(
    ecs::Query<ecs::Entity, const gantry_ecs::agent::AgentId&,
               ecs::Has<gantry_ecs::agent::SpawnedBy>,
               ecs::Opt<const gantry_ecs::agent::LastUsage&>,
               ecs::Has<gantry_ecs::agent::ContextStale>, ecs::With<gantry_ecs::agent::Agent>>
        agents,
    ecs::Query<ecs::Mut<sessions::ResumeLabel>, ecs::With<Context>> labels);

}  // namespace gantry_basics::telemetry::resume
