// The agent world's root plugin. Adding `AgentPlugin` to an application installs the agent loop:
// its resources and message types, the saving schedule, the systems around the loop, the
// observers of agent events, and the pass schedule `AgentPass` with the loop driver.
//
//   ecs::App app;
//   app.add_plugins(gantry_ecs::AgentPlugin{});
//
// The build is one fixed sequence of registrations (`register_agent_world`, then
// `wire_agent_loop_schedule`); systems and observers of plugins built later take the places this
// sequence leaves for them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/schedule.h"

namespace gantry_ecs {

using stage::AgentLoop;
using stage::AgentPass;
using stage::PollTasks;

class AgentPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_ecs::AgentPlugin"; }
};

// The first half of the build: time, the frame order, resources, messages, the sets and systems
// around the loop, and the observers.
void register_agent_world(ecs::App& app);

// The second half: `Passes`, the loop's messages, the pass schedule with its sets, conditions,
// systems and save points, and the loop driver in `AgentLoop`.
void wire_agent_loop_schedule(ecs::App& app);

// Part of the second half, in files of their own: the loop's own systems in their stages, in
// one call; the entries from the Prepare stage on come from `agent_loop_systems_from_prepare`,
// which takes those from the Gate's fallback on from `agent_loop_systems_from_fallback`.
void add_agent_loop_systems(ecs::App& app);
std::vector<ecs::SystemConfigs> agent_loop_systems_from_prepare();
std::vector<ecs::SystemConfigs> agent_loop_systems_from_fallback();

}  // namespace gantry_ecs
