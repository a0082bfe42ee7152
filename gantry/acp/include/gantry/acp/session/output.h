// The one path of every session update: `Out`, a system parameter over the session, the agent's
// streamed pieces and the shared read position.
//
// Whoever reports an event sends with `Out::send`, which first flushes the text streamed since
// the last flush; so the editor sees text and events in the order they happened. `stream` (every
// frame, after the frame's agent work) flushes what is left; `notices` shows the agent's notices
// and the messages taken back out of its conversation.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/acp/session/session.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/stream.h"

namespace gantry_acp::session::output {

// How many `StreamDelta` messages the session has read over its life; one position for the
// whole process, so each piece is read once, by whoever flushes first.
struct Read {
  static constexpr std::string_view type_path = "gantry_acp::session::output::Read";
  std::uint64_t count = 0;
};

class Out {
 public:
  using Deltas = ecs::Res<ecs::Messages<gantry_ecs::turn::StreamDelta>>;
  using Calls = ecs::Query<ecs::Entity, ecs::With<gantry_ecs::turn::TurnCall>>;
  using Params = ecs::ParamList<ecs::ResMut<Session>, Deltas, ecs::ResMut<Read>, AgentRows, Calls>;

  Out(ecs::ResMut<Session> session, Deltas deltas, ecs::ResMut<Read> read, AgentRows agents,
      Calls calls)
      : session(std::move(session)),
        deltas(std::move(deltas)),
        read(std::move(read)),
        agents(std::move(agents)),
        calls(std::move(calls)) {}

  // Sends the answer and reasoning text the session's agent's turn calls streamed since the last
  // flush: one chunk per run of one kind, in stream order.
  void flush();
  // `flush`, then `Session::send_update`.
  void send(protocol::SessionUpdate update);
  std::optional<ecs::Entity> agent() const { return pick_main_agent(agents); }

  ecs::ResMut<Session> session;
  Deltas deltas;
  ecs::ResMut<Read> read;
  AgentRows agents;
  Calls calls;
};

// Post-update, every frame: `Out::flush`.
void stream(Out out);

// The longest the process waits at its end for the router connection to write what is queued.
inline constexpr std::chrono::seconds exit_write_limit{2};

// Last, after the exit sequence, in the frame the run ends: flushes, then waits (at most
// `exit_write_limit`) until the router connection has written everything queued. The runtime
// that writes it stops with the process, and the exit sequence sends the last updates of the
// calls it stops; a prompt or close answered just before the end is among them.
void written_before_exit(Out out);

// Update, after the agent loop: the notices about the session's agent (or about no agent) and
// the messages taken back out of its conversation, after the streamed text. A refusal of a model
// the agent no longer has chosen ("Cannot use {}: {}.", from its restore on the model it was
// saved on, which -m or the opening replaced) is not told: `stale_refusal`. The choice an agent
// is to have once its running turn ends (`ModelAfterTurn`) counts as its choice already.
void notices(ecs::MessageReader<gantry_ecs::agent::Notice> notices,
             ecs::MessageReader<gantry_ecs::inbox::Recalled> recalled,
             ecs::Query<ecs::Opt<const gantry_ecs::model::ModelChoice&>,
                        ecs::Opt<const gantry_ecs::model::ModelAfterTurn&>>
                 choices,
             Out out);

// Update, after `settle`: the marks of what an earlier run could not save go once the restore's
// word on them has been shown: sent with an opening that answered, to an editor that shows
// notices, or, to one that does not, in the answer of a prompt. A refused opening, or a plain
// editor's opening without a prompt, leaves them for the next one.
void release_unsaved_marks(ecs::Opt<ecs::Res<gantry_ecs::session_log::UnsavedMarks>> marks,
                           ecs::Res<Session> session, ecs::Commands commands);

// Whether `text` is one of the restore's words (`gantry_ecs::restore::problem_notice`).
bool restore_word(std::string_view text);

// Whether `text` refuses a model other than `current`, the agent's choice (none: no choice, and
// no refusal is stale).
bool stale_refusal(std::string_view text, const gantry_ecs::model::ModelChoice* current);

inline constexpr std::string_view recalled_text =
    "Your message was taken out of the conversation: send it again, or switch models first.";

}  // namespace gantry_acp::session::output
