/*
 * Gives callers a single entry point that hands one app to the type registration of each feature
 * area in turn. An area whose types are to be registered through it needs its own call here.
 */
#include "gantry/basics/types.h"

#include "gantry/basics/activity/activity.h"
#include "gantry/basics/approval/approval.h"
#include "gantry/basics/models/models.h"
#include "gantry/basics/reload/reload.h"
#include "gantry/basics/sessions/sessions.h"
#include "gantry/basics/subagents/subagents.h"
#include "gantry/basics/telemetry/usage.h"

namespace gantry_basics {

void register_basics_types(ecs::App& app) {
  models::register_model_types(app);
  approval::register_approval_types(app);
  subagents::register_subagent_types(app);
  reload::register_reload_types(app);
  telemetry::usage::register_usage_types(app);
  sessions::register_session_types(app);
  activity::register_activity_types(app);
}

}  // namespace gantry_basics
