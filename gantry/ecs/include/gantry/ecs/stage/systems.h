// The kernel's stage systems: admission, decisions, answering unprepared effects and settling.
//
//   admit              Stage::Admit     marks new effects `Admitted`
//   answer_unprepared  Enter(Gate)      answers what was admitted in a pass whose Prepare failed
//   apply_decisions    Enter(Start)     turns decided `Decision`s into `Outcome`s, in effect-id order
//   settle             Stage::Commit    settles ready effects in effect-id order and sends records
//
// `report_stage_failure` is the once-per-(stage, context) notice of a stage that holds its work
// back because an earlier stage failed in the pass.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/passes.h"

namespace gantry_ecs::stage {

inline constexpr std::string_view answered_with_error_text =
    "what it admitted is answered with an error";
inline constexpr std::string_view nothing_settled_text = "nothing settled this pass";
inline constexpr std::string_view nothing_started_text = "nothing started this pass";

// The notice "{context} in {stage} ({error}): {message}." the first time its (stage, context)
// key is seen; none after.
std::optional<agent::Notice> report_stage_failure(std::set<std::string>& reported,
                                                  const StageFailure& failure,
                                                  std::string_view message);

void admit(ecs::Commands commands,
           ecs::Query<ecs::Entity, ecs::With<Effect>, ecs::Without<Admitted>, ecs::Without<Settled>>
               fresh);

void apply_decisions(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, ecs::Mut<Effect>, const Decision&, ecs::Changed<Decision>,
               ecs::Without<Outcome>, ecs::Without<Settled>>
        decided);

void answer_unprepared(ecs::Commands commands, ecs::ResMut<Passes> passes,
                       ecs::MessageWriter<agent::Notice> notices,
                       ecs::Query<ecs::Entity, ecs::Added<Admitted>> admitted);

// The queries `settle` keeps between its runs.
struct SettleQueries {
  using Unsettled = ecs::QueryState<const Effect&, ecs::Without<Settled>>;
  using Ready = ecs::QueryState<ecs::Entity, const Effect&, ecs::Without<Settled>,
                                ecs::Has<Outcome>, ecs::Has<Holds>, ecs::Has<SupersededBy>>;
  std::unique_ptr<Unsettled> unsettled;
  std::unique_ptr<Ready> ready;
};

void settle(ecs::World& world, ecs::Local<SettleQueries> queries);

// Settles one effect: records it (`ending` 3 for superseded, 4 when stopped, none otherwise),
// drops its task, marks it `Settled` and sends its record.
void settle_effect(ecs::World& world, ecs::Entity entity, std::optional<std::uint8_t> ending);

}  // namespace gantry_ecs::stage
