// The inbox components' place in the world.
#include "gantry/ecs/inbox/inbox.h"

#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/passes.h"

namespace gantry_ecs::inbox {

void install_inbox_components(ecs::World& world) {
  world.component<Incoming>().require<stage::Effect>().require<ecs::Name>(
      [] { return ecs::Name("message"); });
  world.component<Unsent>().on_insert([](ecs::DeferredWorld& deferred, ecs::HookContext context) {
    stage::note_move(deferred, "gantry_ecs::inbox::Unsent", context.entity);
  });
}

}  // namespace gantry_ecs::inbox
