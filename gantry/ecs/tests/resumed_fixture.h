// The second run of a session in the restore tests: the agent world with the session log on the
// first run's store.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/memory/store.h"

namespace gantry_ecs::testing {

// A second run on the first run's store: the agent world with the session log, the store put in
// as the session host does, nothing opened yet.
struct Resumed {
  explicit Resumed(std::shared_ptr<gantry_memory::LogStore> store) {
    app.add_plugins(AgentPlugin{});
    app.add_plugins(session_log::SessionLogPlugin{});
    app.finish();
    app.cleanup();
    if (store) world().insert_resource(session_log::SessionStore{std::move(store)});
  }
  ecs::World& world() { return app.world(); }
  void restore() { ASSERT_TRUE(world().run_schedule(ecs::PreStartup{}).has_value()); }
  std::vector<agent::Notice> notices() {
    std::vector<agent::Notice> out;
    for (const auto& notice : world().resource<ecs::Messages<agent::Notice>>().since(0)) {
      out.push_back(notice);
    }
    return out;
  }
  ecs::Entity agent(std::string_view id) {
    const ecs::QueryState<ecs::Entity, const agent::AgentId&> agents(world());
    for (const auto& [entity, agent_id] : agents.query(world())) {
      if (agent_id.value == id) return entity;
    }
    return ecs::Entity{};
  }
  ecs::App app;
};

}  // namespace gantry_ecs::testing
