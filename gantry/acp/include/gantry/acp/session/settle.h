// The end of a prompt: `settle` answers the running prompt with its stop reason once the agent
// world has no open work, then the closes that waited for it; `stop_cancelled` carries out the
// editor's cancel; `usage` reports the session's cost whenever it moves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ecs/ecs.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/prompts.h"
#include "gantry/acp/session/session.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/host/exit.h"

namespace gantry_acp::session {

// The reason the application's step limit stops a turn with.
inline constexpr std::string_view step_limit_text = "reached the most steps a turn may take";
// The reason a cancelled prompt's waiting messages are declined with, and who declined them.
inline constexpr std::string_view cancelled_reason = "cancelled";
inline constexpr std::string_view acp_decider = "gantry-acp";

// How a prompt is answered: a stop reason, or the error text of a failed turn.
using PromptAnswer = std::variant<protocol::StopReason, std::string>;
PromptAnswer prompt_answer(bool cancelled,
                           const std::optional<gantry_ecs::agent::TurnOutcome>& outcome);

// The queries of the open-work test.
class OpenWork {
 public:
  using Turns = ecs::Query<ecs::Entity, ecs::With<gantry_ecs::agent::TurnOf>,
                           ecs::Without<gantry_ecs::restore::Restored>>;
  using Messages = ecs::Query<ecs::Entity, ecs::With<gantry_ecs::inbox::Incoming>,
                              ecs::Without<gantry_ecs::stage::Settled>>;
  using Effects =
      ecs::Query<ecs::Has<gantry_ecs::stage::Started>, ecs::Has<gantry_ecs::stage::Outcome>,
                 ecs::With<gantry_ecs::stage::Effect>, ecs::Without<gantry_ecs::stage::Settled>,
                 ecs::Without<gantry_harness::host::exit::ExitRequest>,
                 ecs::Without<gantry_ecs::restore::Restored>>;
  using Tasks = ecs::Query<const gantry_ecs::tasks::Running&>;
  using Params = ecs::ParamList<Turns, Messages, Effects, Tasks>;

  OpenWork(Turns turns, Messages messages, Effects effects, Tasks tasks)
      : turns(std::move(turns)),
        messages(std::move(messages)),
        effects(std::move(effects)),
        tasks(std::move(tasks)) {}

  // A turn, an unsettled message, an effect waiting to start or to be committed, or a running
  // one-shot task.
  bool any() const;
  // What is open, counted by kind ("1 turn, 2 unsettled messages"), for the log.
  std::string described() const;

  Turns turns;
  Messages messages;
  Effects effects;
  Tasks tasks;
};

bool open_work(const OpenWork& work);

// Update, last after the agent loop. The answer comes one frame after the work ended, so that
// everything the turn changed is on the store, or its failure told, before it. Every prompt ends:
// once no turn runs, one whose turn failed or that the editor cancelled waits for the work still
// open only `Session::open_work_limit`; past it the prompt is answered all the same and the log
// names what was still open (`open_work_text`).
void settle(OpenWork work, output::Out out, ecs::Commands commands);

inline constexpr std::string_view open_work_text =
    "the prompt was answered while work it had started was still open";

// Update, after the agent loop before the notices go out: while a prompt runs, the session log's
// write at once (`gantry_ecs::session_log::write_at_once`), so that a failure of the turn's log is
// told before the prompt's answer and a log that writes again says so in the same turn.
void write_while_prompted(ecs::World& world);

// Update, after `open` before the agent loop.
void stop_cancelled(ecs::Res<Session> session, OpenWork work, AgentRows agents,
                    ecs::Query<ecs::Mut<gantry_ecs::stage::Decision>, ecs::With<Prompted>,
                               ecs::Without<gantry_ecs::stage::Started>>
                        waiting,
                    ecs::Commands commands);

// Update, after `options::changed`, before `plugin_updates`.
void usage(
    ecs::Opt<ecs::Res<gantry_basics::telemetry::usage::SessionUsage>> session_usage,
    output::Out out,
    ecs::Query<ecs::Opt<const gantry_ecs::agent::LastUsage&>,
               ecs::Opt<const gantry_ecs::model::Connection&>, ecs::With<gantry_ecs::agent::Agent>>
        agents);

}  // namespace gantry_acp::session
