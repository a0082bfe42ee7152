// Stopping turns at once, outside the stage passes: by the user (`StopTurn`), by a restore that
// found a turn a crash left running, and at exit. `Stopper::stop` keeps what the reply streamed
// so far in the conversation, answers every call of the turn that has not settled, records the
// turn's end, saves the conversation, tells the user (not while the app exits) and queues the
// one command that ends the turn in the world. `on_stop_turn` stops an agent and every agent
// below it, breadth first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::turn {

inline constexpr std::string_view stopped_notice_text = "Stopped.";
inline constexpr std::string_view restart_reason_text = "the session restarted";
inline constexpr std::string_view restart_stopped_notice_text =
    "Stopped the turn left unfinished when the session ended.";

class Stopper {
 public:
  using Agents = ecs::Query<const agent::AgentId&, ecs::Mut<agent::Conversation>,
                            ecs::Opt<const agent::ActiveTurn&>>;
  using Turns = ecs::Query<ecs::Opt<const agent::Calls&>, const agent::Turn&>;
  using Calls = ecs::Query<ecs::Opt<const agent::Partial&>, ecs::Opt<const tools::ToolRequest&>,
                           ecs::Has<stage::Started>, ecs::Opt<const tools::Footprint&>,
                           ecs::Opt<const stage::IfStopped&>, ecs::Opt<const stage::Outcome&>,
                           ecs::Has<stage::Settled>, ecs::Has<stage::SupersededBy>>;
  using Params =
      ecs::ParamList<Agents, Turns, Calls, ecs::Opt<ecs::Res<session_log::SessionLog>>,
                     ecs::MessageWriter<session_log::ConversationChanged>,
                     ecs::Opt<ecs::Res<Exiting>>, ecs::MessageWriter<agent::Notice>, ecs::Commands>;

  Stopper(Agents agents, Turns turns, Calls calls, ecs::Opt<ecs::Res<session_log::SessionLog>> log,
          ecs::MessageWriter<session_log::ConversationChanged> committed,
          ecs::Opt<ecs::Res<Exiting>> exiting, ecs::MessageWriter<agent::Notice> notices,
          ecs::Commands commands)
      : agents_(std::move(agents)),
        turns_(std::move(turns)),
        calls_(std::move(calls)),
        log_(std::move(log)),
        committed_(std::move(committed)),
        exiting_(std::move(exiting)),
        notices_(std::move(notices)),
        commands_(std::move(commands)) {}

  // Stops the agent's running turn with `reason` (none: the user stopped it); false when the
  // agent has none.
  bool stop(ecs::Entity agent, std::optional<std::string> reason);

  // Runs the session store's pending call at once; the failure's text when it failed.
  std::optional<std::string> flush_store() const;

 private:
  Agents agents_;
  Turns turns_;
  Calls calls_;
  ecs::Opt<ecs::Res<session_log::SessionLog>> log_;
  ecs::MessageWriter<session_log::ConversationChanged> committed_;
  ecs::Opt<ecs::Res<Exiting>> exiting_;
  ecs::MessageWriter<agent::Notice> notices_;
  ecs::Commands commands_;
};

// Observer of `StopTurn`: stops the agent's turn and those of the agents below it.
void on_stop_turn(ecs::On<agent::StopTurn> stop, ecs::Query<const agent::Spawned&> spawned,
                  Stopper stopper);

}  // namespace gantry_ecs::turn
