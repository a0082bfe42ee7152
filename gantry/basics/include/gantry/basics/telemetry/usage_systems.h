// The systems and observers of the usage plugin, for the plugin and for tests that run them.
#pragma once

#include "ecs/ecs.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/harness/commands/commands.h"

namespace gantry_basics::telemetry::usage {

// What a settled call tells about its usage.
using CallItems =
    ecs::Query<const gantry_ecs::turn::ModelRequest&, const gantry_ecs::stage::Effect&,
               ecs::Opt<const gantry_ecs::turn::SentTo&>,
               ecs::Opt<const gantry_ecs::stage::Outcome&>, ecs::Opt<const CallUsage&>,
               ecs::Opt<const gantry_ecs::stage::ForAgent&>,
               ecs::Opt<const gantry_ecs::agent::CallOf&>, ecs::Has<gantry_ecs::turn::TurnCall>>;

// The agent `/usage` reports on.
using ReportAgents =
    ecs::Query<const AgentUsage&, const gantry_ecs::agent::LastUsage&,
               ecs::Has<gantry_ecs::agent::ContextStale>,
               ecs::Opt<const gantry_ecs::model::Connection&>, ecs::Opt<const InputLimit&>,
               ecs::Opt<const gantry_ecs::agent::ActiveTurn&>>;

// The agents below it that may give a line.
using SubagentUsage =
    ecs::Query<const ecs::Name&, const AgentUsage&, ecs::With<gantry_ecs::agent::Agent>>;

// Observer: adds a settled model call's usage to its turn, its agent and the session, and
// records the agent's input limit after a turn call whose reply reported input or total tokens.
void record_usage(ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled, CallItems calls,
                  ecs::Query<ecs::Mut<TurnUsage>> turns, ecs::Query<ecs::Mut<AgentUsage>> agents,
                  ecs::Query<const gantry_ecs::model::Connection&> connections,
                  ecs::ResMut<SessionUsage> session, ecs::Commands commands);

// Observer: a connection set again (the same model too) forgets the agent's input limit.
void forget_input_limit(ecs::On<ecs::Insert, gantry_ecs::model::Connection> inserted,
                        ecs::Commands commands);

// The `/usage` command: one `Info` notice with the report for the agent it was typed for; none
// for an entity that keeps no usage.
void usage(ecs::In<gantry_harness::commands::CommandArgs> args, ReportAgents agents,
           ecs::Query<const TurnUsage&> turns,
           ecs::Query<const gantry_ecs::agent::Spawned&> spawned, SubagentUsage subagents,
           ecs::Res<SessionUsage> session, ecs::Query<const UsageRow&> rows,
           ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

// Spawns the "spent" and "context" resume-label entities and schedules the systems that keep
// them current.
void add_resume_labels(ecs::App& app);

}  // namespace gantry_basics::telemetry::usage
