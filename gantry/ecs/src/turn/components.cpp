#include "gantry/ecs/turn/components.h"

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/stream.h"

namespace gantry_ecs::turn {

ModelRequest ModelRequest::make(gantry_core::conversation::Conversation history, std::string system,
                                gantry_core::completion::CompletionRequest request,
                                std::optional<model::Connection> connection) {
  ModelRequest out;
  out.history = std::move(history);
  out.prompt.base = std::move(system);
  out.request =
      std::make_shared<const gantry_core::completion::CompletionRequest>(std::move(request));
  out.connection = std::move(connection);
  return out;
}

}  // namespace gantry_ecs::turn

template <>
struct ecs::Reflect<gantry_ecs::turn::Recovery> {
  static void describe(TypeBuilder<gantry_ecs::turn::Recovery>& type) {
    type.doc("a turn's recovery so far: the failed calls retried since its last reply")
        .field("retries", &gantry_ecs::turn::Recovery::retries)
        .component()
        .default_value();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::turn::TurnCall> {
  static void describe(TypeBuilder<gantry_ecs::turn::TurnCall>& type) {
    type.doc("a turn's own model call").no_fields().component().default_value();
  }
};

namespace gantry_ecs::turn {

void register_turn_types(ecs::App& app) {
  app.component<TurnCall>().require<stage::Effect>().require<agent::Partial>().require<ecs::Name>(
      [] { return ecs::Name("model call"); });
  app.component<SideCall>().require<stage::Effect>();
  app.component<ModelRequest>().require<stage::Effect>();
  app.add_message<StreamDelta>();
  app.register_type<TurnCall>().register_type<Recovery>();
}

}  // namespace gantry_ecs::turn
