// Registration of the stage components: hooks, relations, requirements, reflection and the
// `EffectRecorded` message. The agent plugin calls it once, before anything spawns effects.
#pragma once

#include "ecs/ecs.h"

namespace gantry_ecs::stage {

// Effect: id and parent on add, record on remove; Outcome: ending code on insert; moves of
// Admitted, Started, Waiting, Settled, HoldOf, SupersededBy; the relations ForAgent/AgentWork
// (linked despawn), HoldOf/Holds (linked despawn), SupersededBy/Supersedes; Effect requires
// Decision and EffectRequest requires Effect.
void register_stage_components(ecs::App& app);

}  // namespace gantry_ecs::stage
