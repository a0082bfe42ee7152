// The session's two configuration options, "model" and "reasoning", as the editor sees them, and
// how a "session/set_config_option" request changes them.
//
// `requests_in` (prompts.h) checks a request with `take_config_option`: a refusal is answered at
// once; an accepted change triggers `SetModel` or `SetReasoning` and waits in the resource
// `Changing`, during which no further request is taken. `changed` concludes the change in the
// next frame (the answer carries the new list) and otherwise tells the editor with a
// "config_option_update" whenever the options it knows are no longer the current ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/session.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/model/reasoning_setting.h"
#include "rpc/rpc.h"

namespace gantry_acp::session::options {

// The option list of an agent whose model choice and reasoning setting are these (either may be
// absent), over the catalog and the offered models of `models`: empty when there is no model to
// show, else "model" and then "reasoning".
std::vector<protocol::SessionConfigOption> build_config_options(
    const gantry_ecs::model::Models* models, const gantry_ecs::model::ModelChoice* choice,
    const gantry_ecs::model::ReasoningSetting* setting);

// The one place of the rule that a session runs on the model its options show: the model
// ("provider/model") the agent is to be set to when its own choice is none, or one the catalog
// does not list (a session saved on a model the list has since dropped): the first model
// offered, the one `build_config_options` then shows. None when the choice is listed, or when
// nothing is offered (the options then show no model, and a prompt is refused saying why).
std::optional<std::string> model_in_place(const gantry_ecs::model::Models& models,
                                          const gantry_ecs::model::ModelChoice* choice);

// Resource: an accepted change that waits for its conclusion by `changed`.
struct Changing {
  static constexpr std::string_view type_path = "gantry_acp::session::options::Changing";
  // A model reference ("provider/model"), or a reasoning setting (empty: the provider's default).
  std::variant<std::string, gantry_ecs::model::ReasoningSetting> target;
  request::SetConfigOption request;
};

// What the option systems read of the world: the session's agent with its model state, the
// models, a waiting change, and a command queue. Holds no `Session`, so it goes beside `Out`.
class Options {
 public:
  using Agents = ecs::Query<
      ecs::Opt<const gantry_ecs::model::ModelChoice&>,
      ecs::Opt<const gantry_ecs::model::ReasoningSetting&>, ecs::Has<gantry_ecs::agent::ActiveTurn>,
      ecs::Opt<const gantry_ecs::model::ModelAfterTurn&>, ecs::With<gantry_ecs::agent::Agent>>;
  using Params = ecs::ParamList<AgentRows, Agents, ecs::Opt<ecs::Res<gantry_ecs::model::Models>>,
                                ecs::Opt<ecs::ResMut<Changing>>, ecs::Commands>;

  Options(AgentRows agent_rows, Agents agents, ecs::Opt<ecs::Res<gantry_ecs::model::Models>> models,
          ecs::Opt<ecs::ResMut<Changing>> changing, ecs::Commands commands)
      : agent_rows(std::move(agent_rows)),
        agents(std::move(agents)),
        models(std::move(models)),
        changing(std::move(changing)),
        commands(std::move(commands)) {}

  std::optional<ecs::Entity> agent() const { return pick_main_agent(agent_rows); }
  // The agent's choice as the session shows it: the one it has once its running turn ends
  // (`ModelAfterTurn`), else its own.
  std::optional<gantry_ecs::model::ModelChoice> choice_of(ecs::Entity agent) const;
  // `build_config_options` for the agent, on `choice_of`; empty when it is none or gone.
  std::vector<protocol::SessionConfigOption> build(std::optional<ecs::Entity> agent) const;

  AgentRows agent_rows;
  Agents agents;
  ecs::Opt<ecs::Res<gantry_ecs::model::Models>> models;
  ecs::Opt<ecs::ResMut<Changing>> changing;
  ecs::Commands commands;
};

// Checks a "session/set_config_option" for the session's agent. A refusal is answered at once
// (-32602 with the refusal's text) and gives false; an accepted change queues `SetModel` or
// `SetReasoning` and the insertion of `Changing`, and gives true.
bool take_config_option(Options& options, request::SetConfigOption item);

// Update, after the agent loop: concludes a waiting change, or sends a "config_option_update"
// when the model state changed and the list differs from the one the editor knows.
class Watched {
 public:
  using Agents = ecs::Query<ecs::Entity, ecs::With<gantry_ecs::agent::Agent>,
                            ecs::Or<ecs::Changed<gantry_ecs::model::ModelChoice>,
                                    ecs::Changed<gantry_ecs::model::ReasoningSetting>,
                                    ecs::Changed<gantry_ecs::model::Connection>,
                                    ecs::Changed<gantry_ecs::model::ModelRefused>>>;
  using Refused = ecs::Query<const gantry_ecs::model::ModelRefused&>;
  using Params = ecs::ParamList<Agents, Refused>;
  Watched(Agents changed, Refused refused)
      : changed(std::move(changed)), refused(std::move(refused)) {}
  Agents changed;
  Refused refused;
};

void changed(Watched watched, ecs::MessageReader<gantry_ecs::agent::Notice> notices,
             Options options, output::Out out);

inline constexpr std::string_view did_not_change_text = "gantry did not change it";

}  // namespace gantry_acp::session::options
