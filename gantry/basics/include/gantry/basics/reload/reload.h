// The records of a rebuild-and-restart of the agent program: `ReloadStatus` says where such a
// reload stands so that views can show it, and `CancelReload` stops it. Both are registered for
// reflection, so that they can be created, inspected and triggered by type name; nothing in this
// program sets the status or answers the event.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ecs/ecs.h"
#include "ecs/reflect.h"

namespace gantry_basics::reload {

namespace status {
// No reload was asked for.
struct Idle {
  bool operator==(const Idle&) const = default;
};
// A reload was asked for on behalf of `agent`; the build starts once no turn runs.
struct Queued {
  static constexpr std::string_view type_path = "gantry_basics::reload::status::Queued";
  ecs::Entity agent;
  bool operator==(const Queued&) const = default;
};
// The build runs; `latest` is its most recent output line, absent until it printed one.
struct Building {
  static constexpr std::string_view type_path = "gantry_basics::reload::status::Building";
  std::optional<std::string> latest;
  bool operator==(const Building&) const = default;
};
// The build succeeded; the restart waits until every agent is idle.
struct Ready {
  bool operator==(const Ready&) const = default;
};
// The last build failed; the running program goes on.
struct Failed {
  bool operator==(const Failed&) const = default;
};
}  // namespace status

// A world resource; absent unless something inserts it. The default is `Idle`.
struct ReloadStatus
    : std::variant<status::Idle, status::Queued, status::Building, status::Ready, status::Failed> {
  using variant::variant;
  static constexpr std::string_view type_path = "gantry_basics::reload::ReloadStatus";
  bool operator==(const ReloadStatus&) const = default;
};

// Event without data: stop the running rebuild, or drop the queued one; nothing when neither.
struct CancelReload {
  static constexpr std::string_view type_path = "gantry_basics::reload::CancelReload";
  bool operator==(const CancelReload&) const = default;
};

// Registers both types; registering twice changes nothing.
void register_reload_types(ecs::App& app);

}  // namespace gantry_basics::reload

template <>
struct ecs::Reflect<gantry_basics::reload::status::Queued> {
  static void describe(TypeBuilder<gantry_basics::reload::status::Queued>& type);
};
template <>
struct ecs::Reflect<gantry_basics::reload::status::Building> {
  static void describe(TypeBuilder<gantry_basics::reload::status::Building>& type);
};
template <>
struct ecs::Reflect<gantry_basics::reload::ReloadStatus> {
  static void describe(TypeBuilder<gantry_basics::reload::ReloadStatus>& type);
};
template <>
struct ecs::Reflect<gantry_basics::reload::CancelReload> {
  static void describe(TypeBuilder<gantry_basics::reload::CancelReload>& type);
};
