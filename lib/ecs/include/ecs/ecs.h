// corvella_ecs: a single-threaded entity-component-system library.
//
// A World holds entities (index + generation), their components (one sparse set per type, with
// added/changed ticks), resources and typed messages. Systems are plain functions whose
// parameters (queries, resources, commands, message readers and writers, locals) say what they
// touch; schedules order them with sets, chains and run conditions and run them one after
// another. Hooks and observers react to components being added, inserted, discarded, removed or
// despawned, and to triggered events. Relationships keep a source component and a target list in
// agreement; one of them, `ChildOf`/`Children`, is the parent/child hierarchy. Commands defer
// structural changes; delayed commands wait for the clock. An App assembles a world from plugins
// and runs frames; task pools run background work whose handles are polled from frames; reflection
// describes types for saving and restoring them as JSON.
//
// See lib/ecs/README.md for the concepts and the documented hook/observer order.
#pragma once

#include "ecs/app.h"
#include "ecs/command_queue.h"
#include "ecs/commands.h"
#include "ecs/component.h"
#include "ecs/deferred_world.h"
#include "ecs/entity.h"
#include "ecs/error.h"
#include "ecs/hierarchy.h"
#include "ecs/log.h"
#include "ecs/message.h"
#include "ecs/observer.h"
#include "ecs/query.h"
#include "ecs/reflect.h"
#include "ecs/relationship.h"
#include "ecs/schedule.h"
#include "ecs/system.h"
#include "ecs/task.h"
#include "ecs/tick.h"
#include "ecs/time.h"
#include "ecs/type_path.h"
#include "ecs/world.h"
