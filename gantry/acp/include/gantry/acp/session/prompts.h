// The session's intake: `requests_in` drains the request queue once a frame and turns each item
// into world state. A "session/prompt" becomes one message in the inbox of the session's agent,
// marked `Prompted`; it is answered later, by `settle` (settle.h), with its stop reason. Prompts
// that cannot run are refused at once; cancels stop the running turn, closes end the process,
// configuration changes go to options.h and the editor's answers to the questions.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/session/options.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/session.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/stage/markers.h"
#include "rpc/rpc.h"

namespace gantry_acp::session {

// Marker on the inbox entry of the editor's prompt.
struct Prompted {
  static constexpr std::string_view type_path = "gantry_acp::session::Prompted";
  bool operator==(const Prompted&) const = default;
};

// The refusal texts.
inline constexpr std::string_view busy_text = "the session is busy: one prompt runs at a time";
inline constexpr std::string_view image_type_text =
    "this agent takes no image of this type in a prompt";
inline constexpr std::string_view audio_text = "this agent takes no audio in a prompt";
inline constexpr std::string_view no_text_text = "the prompt has no text";
inline constexpr std::string_view no_agent_text = "the session has no agent";
inline constexpr std::string_view quit_text =
    "an editor's session ends when the editor closes it, not with /quit";
// Said to an editor's user, whose agent runs with no way to sign in: what to set, and where the
// names of the variables are listed.
inline constexpr std::string_view no_model_text =
    "no model can be reached: the agent has no provider key. Put the key in the agent's "
    "environment, as the variable the agent program's `--help` lists under \"Secrets\", then "
    "restart the agent and open a new session here";

// The prompt's content blocks as message parts, in order; the text of the first block refused.
std::expected<std::vector<gantry_ecs::inbox::MessagePart>, std::string> prompt_parts(
    const std::vector<protocol::ContentBlock>& blocks);

// An embedded text as a part: "<uri>:\n<fence>\n<text>\n<fence>", the fence three backquotes or
// one more than the text's longest run of three or more.
std::string embedded_text(std::string_view uri, std::string_view text);

// Strict standard base64 (padding required, no stray bits): json::decode_base64. None when the
// text is not that.
std::optional<std::string> decode_base64(std::string_view text);

// What `requests_in` reads of the world besides `Out` and `Options`: whether each agent has a
// model connection and why it has none.
class Requested {
 public:
  using Models = ecs::Query<ecs::Has<gantry_ecs::model::Connection>,
                            ecs::Opt<const gantry_ecs::model::ModelRefused&>,
                            ecs::With<gantry_ecs::agent::Agent>>;
  using Problems = ecs::Opt<ecs::Res<gantry_ecs::model::ModelSetupProblems>>;
  using Params = ecs::ParamList<Models, Problems>;
  Requested(Models models, Problems problems)
      : models(std::move(models)), problems(std::move(problems)) {}
  Models models;
  Problems problems;
};

// Why a prompt is refused when its agent has no connection: the agent's refused choice when it
// has one; else "no model can be reached: " and the configuration's problems when there are any;
// else `no_model_text`.
std::string no_model_refusal(const gantry_ecs::model::ModelRefused* refused,
                             const gantry_ecs::model::ModelSetupProblems* problems);

// Update, after `PollTasks`, first of the session's input systems.
void requests_in(Requested requested, output::Out out, options::Options options);

// The command that spawns a prompt's inbox entry on the reserved entity.
void spawn_prompt(ecs::Commands& commands, ecs::Entity entity, gantry_ecs::inbox::Incoming message,
                  ecs::Entity agent);

}  // namespace gantry_acp::session
