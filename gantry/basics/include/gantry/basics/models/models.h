// Choosing an agent's model and reasoning setting by command: `/model`, `/effort`, and the model
// named with `--model` on the command line, applied to the main agent when the run starts.
//
// The plugin sets nothing itself: it triggers `SetModel` and `SetReasoning`, whose observers
// check the request, change the agent and report. Other plugins offer choices beyond the catalog
// with `ModelItem` entities (`/model router` runs the item's command) and say what an agent's
// model is with `ModelLabel` when no catalog choice does.
//
//   app.add_plugins(gantry_basics::models::ModelsPlugin{});
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "ecs/reflect.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/harness/commands/commands.h"
#include "gantry/harness/host/cli.h"

namespace gantry_basics::models {

// A choice `/model` offers besides the catalog's models; an entity carrying it is one choice.
struct ModelItem {
  static constexpr std::string_view type_path = "gantry_basics::models::ModelItem";
  std::string name;     // what `/model` takes for it
  std::string label;    // what a picker shows
  std::string command;  // the command line it runs, without the "/"
  bool operator==(const ModelItem&) const = default;
};

// On an agent: what its model is when no `ModelChoice` says it. Replaced whole, never changed.
struct ModelLabel {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_basics::models::ModelLabel";
  std::string text;
  bool operator==(const ModelLabel&) const = default;
};

inline constexpr std::string_view model_help = "Pick the model, or set it with /model vendor/model";
inline constexpr std::string_view effort_help =
    "Pick the reasoning setting, or set it with /effort <level>";
inline constexpr std::string_view pick_model_first_text = "Pick a model with /model first.";

// What `/model` reads of the agent it runs for.
using CurrentModels = ecs::Query<ecs::Opt<const gantry_ecs::model::ModelChoice&>,
                                 ecs::Opt<const gantry_ecs::model::Connection&>,
                                 ecs::Opt<const gantry_ecs::model::ModelRefused&>>;

// The answer of `/model` without a text: the agent's model (its name and reference, or that it has
// none, or why its choice cannot be used), then the choices it may set (the connectable models,
// then the enabled items), or that no model can be reached and the configuration's own reasons.
std::string model_answer(const gantry_ecs::model::ModelChoice* choice,
                         const gantry_ecs::model::Connection* connection,
                         const gantry_ecs::model::ModelRefused* refused,
                         const gantry_ecs::model::Models* models,
                         const std::vector<const ModelItem*>& items,
                         const gantry_ecs::model::ModelSetupProblems* problems);

// `/model`: without a text (or only blanks), an information notice with `model_answer`; an
// enabled item whose name equals the trimmed text runs its command for the agent; otherwise
// `SetModel` with the text as given.
void model(ecs::In<gantry_harness::commands::CommandArgs> args, ecs::Query<const ModelItem&> items,
           CurrentModels agents, ecs::Opt<ecs::Res<gantry_ecs::model::Models>> models,
           ecs::Opt<ecs::Res<gantry_ecs::model::ModelSetupProblems>> problems,
           ecs::Commands commands, ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

// `/effort`: the reasoning choice of the connected model named exactly by the text, as
// `SetReasoning`; an unknown name is refused with the choices offered.
void effort(ecs::In<gantry_harness::commands::CommandArgs> args,
            ecs::Query<ecs::Opt<const gantry_ecs::model::Connection&>> agents,
            ecs::Commands commands, ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

// What `choose_invoked_model` keeps between runs.
struct InvokedModelState {
  bool applied = false;
  bool deferral_told = false;
};

// First-schedule system: applies `--model` to the main agent once; waits for a running turn.
void choose_invoked_model(
    ecs::Local<InvokedModelState> state,
    ecs::Opt<ecs::Res<gantry_harness::host::cli::Invoked>> invoked,
    ecs::Opt<ecs::Res<gantry_ecs::model::Models>> catalog,
    ecs::Query<ecs::Entity, const gantry_ecs::agent::AgentId&,
               ecs::Has<gantry_ecs::agent::SpawnedBy>, ecs::Has<gantry_ecs::agent::ActiveTurn>,
               ecs::With<gantry_ecs::agent::Agent>>
        agents,
    ecs::Commands commands, ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

class ModelsPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_basics::models::ModelsPlugin"; }
};

// Registers the reflection of `ModelItem` and `ModelLabel`.
void register_model_types(ecs::App& app);

}  // namespace gantry_basics::models

template <>
struct ecs::Reflect<gantry_basics::models::ModelItem> {
  static void describe(TypeBuilder<gantry_basics::models::ModelItem>& type);
};
template <>
struct ecs::Reflect<gantry_basics::models::ModelLabel> {
  static void describe(TypeBuilder<gantry_basics::models::ModelLabel>& type);
};
