/*
 * Describes several agent, turn, prompt and restore types for reflection and registers them in one
 * call. Each specialization supplies the description for its type, and register_reflected_types at
 * the end hands the types to the app. The specializations stand before that function because C++
 * requires them to be declared before a use that would instantiate the general template. The
 * plugin makes the call while registering components, before anything spawns.
 */
#include "gantry/ecs/reflect.h"

#include "ecs/reflect.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/turn/components.h"

template <>
struct ecs::Reflect<gantry_ecs::agent::StopTurn> {
  static void describe(TypeBuilder<gantry_ecs::agent::StopTurn>& type) {
    using gantry_ecs::agent::StopTurn;
    // Described as an event, not a component: it is sent to an agent and not stored on one.
    type.doc("stops the agent's running turn and those of the agents below it")
        .field("entity", &StopTurn::entity, "the agent")
        .field("reason", &StopTurn::reason, "why, when it is not the user who stops it")
        .event();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::turn::SideCall> {
  static void describe(TypeBuilder<gantry_ecs::turn::SideCall>& type) {
    type.doc("a model call built from an agent outside any turn")
        .element(&gantry_ecs::turn::SideCall::agent, "the agent")
        .component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::turn::ModelRequest> {
  static void describe(TypeBuilder<gantry_ecs::turn::ModelRequest>& type) {
    // Opaque, so reflection knows that the component is there but is given no fields to read or
    // set.
    type.doc("the request of a model call").opaque().component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::turn::Backoff> {
  static void describe(TypeBuilder<gantry_ecs::turn::Backoff>& type) {
    // The wait's deadline is a point on this run's clock: it is not reflected, and a value built
    // from reflected data would have none, so none is built.
    type.doc("the wait before a failed turn call is sent again")
        .field("attempt", &gantry_ecs::turn::Backoff::attempt,
               "which retry the wait is for, from 1 to the retry policy's most retries")
        .component()
        .no_from_reflect();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::prompt::AgentSections> {
  static void describe(TypeBuilder<gantry_ecs::prompt::AgentSections>& type) {
    // The agent's end of the relation whose other end is SectionOf; register_prompt_types pairs
    // the two, so the list should change through SectionOf and not by hand.
    type.doc("the prompt sections of one agent alone")
        .element(&gantry_ecs::prompt::AgentSections::entities)
        .component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::prompt::SectionOf> {
  static void describe(TypeBuilder<gantry_ecs::prompt::SectionOf>& type) {
    type.doc("the section belongs to this agent's system prompt only")
        .element(&gantry_ecs::prompt::SectionOf::agent, "the agent")
        .component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::restore::Restored> {
  static void describe(TypeBuilder<gantry_ecs::restore::Restored>& type) {
    // A marker without data: its presence is the whole meaning. carry_on_restored puts it on the
    // turns, tool requests, model calls and incoming messages it spawns.
    type.doc("on the work a restore spawned for an agent a crash left mid-turn")
        .no_fields()
        .component()
        .default_value();
  }
};

namespace gantry_ecs {

// Describing a type above does not register it; a new one has to be added to this chain as well.
// PromptSection and the model types are not listed because register_prompt_types and
// register_model_types register them.
void register_reflected_types(ecs::App& app) {
  app.register_type<agent::StopTurn>()
      .register_type<turn::SideCall>()
      .register_type<turn::ModelRequest>()
      .register_type<turn::Backoff>()
      .register_type<prompt::AgentSections>()
      .register_type<prompt::SectionOf>()
      .register_type<restore::Restored>();
}

}  // namespace gantry_ecs
