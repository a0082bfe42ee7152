/*
 * Registers the reload status and the cancel event with the app and describes them for reflection.
 * Nothing here starts, stops or watches a build; the descriptions only state what each state means
 * to a view that shows it.
 */
#include "gantry/basics/reload/reload.h"

namespace gantry_basics::reload {

// The payload types `Queued` and `Building` aren't registered by name here; they have descriptions
// of their own below.
void register_reload_types(ecs::App& app) {
  app.register_type<ReloadStatus>();
  app.register_type<CancelReload>();
}

}  // namespace gantry_basics::reload

namespace reload = gantry_basics::reload;

void ecs::Reflect<reload::status::Queued>::describe(TypeBuilder<reload::status::Queued>& type) {
  type.doc("a reload asked for on behalf of an agent")
      .field("agent", &reload::status::Queued::agent,
             "the agent that asked; its model is told if the build fails");
}

// `latest` may be absent, so a view must cope with a running build that has no line to show yet.
void ecs::Reflect<reload::status::Building>::describe(TypeBuilder<reload::status::Building>& type) {
  type.doc("a running build")
      .field("latest", &reload::status::Building::latest,
             "the build's most recent output line: the launcher's dependency-resolution line or "
             "a progress line of the build tool; absent until the build has printed a line");
}

// The numbers are positions among the alternatives of `ReloadStatus`. Reordering the alternatives
// there needs the same change here, or names and texts would land on the wrong state.
void ecs::Reflect<reload::ReloadStatus>::describe(TypeBuilder<reload::ReloadStatus>& type) {
  type.doc("where a rebuild-and-restart of the agent program stands, for views to show")
      .alternative<0>("Idle", "no reload was asked for; the default value")
      .alternative<1>("Queued",
                      "a reload was asked for, by the `/reload` command or by a plugin, on behalf "
                      "of `agent`, the agent that asked; that agent's model is told if the build "
                      "fails. The build starts once no turn runs. `/reload cancel` or "
                      "`CancelReload` drops it.")
      .alternative<2>("Building", "the build runs; `latest` is the build's most recent output line")
      .alternative<3>("Ready", "the build succeeded; the restart waits until every agent is idle")
      .alternative<4>("Failed", "the last build failed; the running program goes on running")
      .default_value();
}

// The event carries no data, so it can't name a certain reload; it applies to whichever one is
// queued or building.
void ecs::Reflect<reload::CancelReload>::describe(TypeBuilder<reload::CancelReload>& type) {
  type.doc(
          "stop the running rebuild, or drop the queued one, if there is one; nothing happens "
          "when there is neither")
      .no_fields()
      .default_value()
      .event();
}
