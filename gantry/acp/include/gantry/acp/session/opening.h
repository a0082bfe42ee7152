// Opening the session and recording how its turns end.
//
// `open` answers the opening request ("session/new", "session/load" or "session/resume") once
// the world is ready: the session store restored, the session's agent there with its
// conversation, no MCP server still starting (or `servers_wait` since it first found one
// starting: a server that never answers delays the opening that long at most; each such server
// gets a notice, and whatever becomes of it later, its tools or its failure, reaches the editor
// as usual), and a model offered to an agent without one. For a
// load it first replays the agent's history as session updates; after the answer it sends the
// updates held so far, the slash commands the editor may offer and the session's usage. Until
// then the session is not open: updates are held and prompts refused as busy.
//
// `ended` keeps the outcome of each settled turn of the session's agent with the running prompt.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/acp/session/options.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/session.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/harness/clock/clock.h"
#include "gantry/harness/commands/commands.h"
#include "gantry/harness/services/services.h"
#include "gantry/mcp_client/server.h"
#include "gantry/mcp_client/starting.h"
#include "gantry/memory/log_asides.h"

namespace gantry_acp::session {

// What `open` reads of the world besides the session.
class Opened {
 public:
  using Agents =
      ecs::Query<const gantry_ecs::agent::AgentId&, const gantry_ecs::agent::Conversation&,
                 ecs::Opt<const gantry_ecs::model::ModelChoice&>,
                 ecs::Opt<const gantry_harness::services::WorkDir&>,
                 ecs::Opt<const gantry_ecs::agent::LastUsage&>,
                 ecs::Opt<const gantry_ecs::model::Connection&>,
                 ecs::With<gantry_ecs::agent::Agent>>;
  using Starting = ecs::Query<ecs::Entity, ecs::Opt<const gantry_mcp_client::McpServer&>,
                              ecs::With<gantry_basics::print::Starting>>;
  // Commands are the entities of one-shot systems, which queries skip unless they name
  // `Internal`.
  using Commands = ecs::Query<const ecs::Name&, const gantry_harness::commands::SlashCommand&,
                              ecs::Has<ecs::Internal>>;
  using Params =
      ecs::ParamList<ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionRestored>>, Agents, Starting,
                     Commands, ecs::Opt<ecs::Res<gantry_ecs::model::Models>>,
                     ecs::Opt<ecs::Res<gantry_basics::telemetry::usage::SessionUsage>>,
                     ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionStore>>,
                     ecs::Opt<ecs::Res<gantry_harness::services::ProjectRoot>>, ecs::Commands>;

  Opened(ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionRestored>> restored, Agents agents,
         Starting starting, Commands commands, ecs::Opt<ecs::Res<gantry_ecs::model::Models>> models,
         ecs::Opt<ecs::Res<gantry_basics::telemetry::usage::SessionUsage>> usage,
         ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionStore>> store,
         ecs::Opt<ecs::Res<gantry_harness::services::ProjectRoot>> project, ecs::Commands queue)
      : restored(std::move(restored)),
        agents(std::move(agents)),
        starting(std::move(starting)),
        commands(std::move(commands)),
        models(std::move(models)),
        usage(std::move(usage)),
        store(std::move(store)),
        project(std::move(project)),
        queue(std::move(queue)) {}

  ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionRestored>> restored;
  Agents agents;
  Starting starting;
  Commands commands;
  ecs::Opt<ecs::Res<gantry_ecs::model::Models>> models;
  ecs::Opt<ecs::Res<gantry_basics::telemetry::usage::SessionUsage>> usage;
  ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionStore>> store;
  ecs::Opt<ecs::Res<gantry_harness::services::ProjectRoot>> project;
  ecs::Commands queue;
};

// The longest the opening waits for MCP servers that are still starting.
inline constexpr std::chrono::seconds servers_wait{5};
// The notice of a server the opening did not wait for any longer ({}: its name).
inline constexpr std::string_view still_starting_notice =
    "MCP server `{}` has not answered yet: the session opens without its tools, which come once "
    "it does.";

// The notice of a session reopened on a model the catalog no longer lists ({}: that model, then
// the model it runs on now, the one its options show).
inline constexpr std::string_view unlisted_model_notice =
    "This session's model `{}` is not listed now, so it runs on `{}`.";

// Update, after `requests_in` and before `stop_cancelled`.
void open(Opened opened, output::Out out, options::Options options);

// Observer of `Settled`: a settled turn of the session's agent becomes the running prompt's
// recorded outcome.
void ended(
    ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled,
    ecs::Query<const gantry_ecs::agent::TurnOutcome&, const gantry_ecs::stage::ForAgent&> turns,
    AgentRows agents, ecs::ResMut<Session> session);

// The "usage_update" of the session's agent (any of the three may be absent): the session's
// cost, the agent's context figure and the model's context size. Sets `reported_cost`.
protocol::UsageUpdate usage_update_of(Session& session,
                                      const gantry_basics::telemetry::usage::SessionUsage* usage,
                                      const gantry_ecs::agent::LastUsage* last,
                                      const gantry_ecs::model::Connection* connection);

// The slash commands an editor may offer, sorted by name.
std::vector<protocol::AvailableCommand> available_commands(const Opened::Commands& commands);

// ---- the replay of a loaded session ----

struct ReplayEntry {
  std::shared_ptr<const gantry_core::completion::message::Message> message;
  std::optional<std::uint64_t> number;
};

// The conversation's messages as the editor saw them: what the log keeps aside for a message in
// its place, and only what the user or the model wrote.
std::vector<ReplayEntry> replay_entries(const gantry_core::conversation::Conversation& conversation,
                                        const gantry_memory::LogAsides& asides);

// The session updates that show the entries, tool calls with their results.
std::vector<protocol::SessionUpdate> replay_updates(std::string_view agent_id,
                                                    const std::vector<ReplayEntry>& entries,
                                                    const std::filesystem::path& base);

}  // namespace gantry_acp::session
