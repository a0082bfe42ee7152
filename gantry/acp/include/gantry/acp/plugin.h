// The one plugin through which the agent process gains its ACP fronts.
//
// Its build runs in every run: it makes sure the MCP client plugin is there, registers the
// message type of plugin updates and declares the fronts `acp` (the router, serving an editor on
// standard input and output) and `acp-session` (one session, started by the router). Its finish
// and cleanup steps act on the front the command line chose: `acp-session` installs the session
// process in the finish step; `acp` starts the router in the cleanup step, after the launcher
// plugin's checks, and only when they did not refuse the run (a refused router answers nothing
// and ends with its refusal's status, whatever the editor does meanwhile); any other front
// leaves the plugin inert.
//
//   app.add_plugins(gantry_acp::AcpPlugin{});
#pragma once

#include <string>

#include "ecs/ecs.h"
#include "gantry/harness/host/cli.h"

namespace gantry_acp {

class AcpPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  void finish(ecs::App& app) override;
  void cleanup(ecs::App& app) override;
  std::string name() const override { return "gantry_acp::AcpPlugin"; }
};

// The two front declarations the build makes, `acp` first.
gantry_harness::host::cli::Front router_front();
gantry_harness::host::cli::Front session_front();

}  // namespace gantry_acp
