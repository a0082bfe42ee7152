// Opening the session log: joins the world and an opened session store. The store's logs are
// read, a last write cut short is set aside as a recovered copy, and the logs that hang below a
// retired log are left out; what remains becomes the session log's writer state and `Opened`.
#pragma once

#include <memory>

#include "ecs/ecs.h"
#include "gantry/memory/store.h"

namespace gantry_ecs::session_log {

// Inserts `SessionStore`, `SessionLog` and `Opened` (replacing any), or inserts nothing and
// gives the store's error. "a local store's call did not finish" when the store would wait.
gantry_memory::StoreResult<void> open_session_log(ecs::World& world,
                                                  std::shared_ptr<gantry_memory::LogStore> store);

}  // namespace gantry_ecs::session_log
