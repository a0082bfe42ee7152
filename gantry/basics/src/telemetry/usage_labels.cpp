// The usage plugin's two resume-label entities and the systems that keep them current.
#include "ecs/ecs.h"
#include "gantry/basics/sessions/sessions.h"
#include "gantry/basics/telemetry/resume.h"
#include "gantry/basics/telemetry/usage_systems.h"
#include "gantry/ecs/session/session_log.h"

namespace gantry_basics::telemetry::usage {

// Each call spawns another pair of label entities, so it belongs in plugin setup, once per app.
// The labels start with an empty text.
void add_resume_labels(ecs::App& app) {
  using sessions::ResumeLabel;
  sessions::register_session_types(app);
  app.world().spawn(ecs::Name("resume label: spent"), resume::Spent{}, ResumeLabel{"spent", ""});
  app.world().spawn(ecs::Name("resume label: context"), resume::Context{}, ResumeLabel{"ctx", ""});
  // Running before `WriteLogs` lets the new text be there when the logs are written in the same
  // pass.
  app.add_systems(ecs::Last{}, ECS_SYSTEM(gantry_basics::telemetry::resume::label_usage)
                                   .run_if(ecs::resource_changed<SessionUsage>())
                                   .after(gantry_ecs::StopTurnsOnExit{})
                                   .before(gantry_ecs::WriteLogs{}));
  // Has no run condition, since its result depends on several components and on which agents
  // exist, not on one resource.
  app.add_systems(ecs::Last{}, ECS_SYSTEM(gantry_basics::telemetry::resume::label_context)
                                   .after(gantry_ecs::StopTurnsOnExit{})
                                   .before(gantry_ecs::WriteLogs{}));
}

}  // namespace gantry_basics::telemetry::usage
