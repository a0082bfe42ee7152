// The end of a run: any part asks for it by triggering `Exit` with an `ExitReason`; the request
// becomes an effect of the app that passes the stage pipeline like any other work, and once that
// effect settles the application's exit message carries the reason's exit code. In the last
// schedule of that frame the reason is recorded (also for an exit message written without a
// request) and the stop is named for the turn systems (`gantry_ecs::turn::Exiting`) before the
// end-of-run set `gantry_ecs::OnExit` runs. In an app without the agent world (no stage pipeline,
// as in a router) the first request's exit message is written by the next pre-update schedule.
//
//   commands.trigger(Exit{ExitReason::failed(2)});
//
// Exit codes: `Quit` 0, `Reload` and `Switch` 75, `Signal` 130, `Failed` its own code. A switch to
// another session is left to the launcher: the key goes into the session folder's `switch` file;
// without a launcher the switch is refused with a notice and the run goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ecs/ecs.h"

namespace gantry_harness::host::exit {

inline constexpr std::uint8_t reload_code = 75;
inline constexpr std::uint8_t signal_code = 130;

// Why the run ends. Also a resource: the reason recorded for this run (the first one wins).
struct ExitReason {
  static constexpr std::string_view type_path = "gantry_harness::host::exit::ExitReason";

  struct Quit {
    bool operator==(const Quit&) const = default;
  };
  struct Reload {
    bool operator==(const Reload&) const = default;
  };
  struct Switch {
    std::optional<std::string> key;  // none asks for a new session
    bool operator==(const Switch&) const = default;
  };
  struct Signal {
    bool operator==(const Signal&) const = default;
  };
  struct Failed {
    std::uint8_t code = 1;
    bool operator==(const Failed&) const = default;
  };

  std::variant<Quit, Reload, Switch, Signal, Failed> value;

  static ExitReason quit() { return {Quit{}}; }
  static ExitReason reload() { return {Reload{}}; }
  static ExitReason switch_to(std::optional<std::string> key) { return {Switch{std::move(key)}}; }
  static ExitReason signal() { return {Signal{}}; }
  static ExitReason failed(std::uint8_t code) { return {Failed{code}}; }
  // The reason an exit message of `code` stands for: 130 Signal, 75 Reload, 0 Quit, else Failed.
  static ExitReason from_code(int code);

  bool is_signal() const { return std::holds_alternative<Signal>(value); }
  const Switch* as_switch() const { return std::get_if<Switch>(&value); }
  // 0 means success.
  std::uint8_t code() const;
  // The input of the exit effect: `Quit`, `Switch(None)`, `Switch(Some("key"))`, `Failed(2)`.
  std::string text() const;

  bool operator==(const ExitReason&) const = default;
};

// The exit event (untargeted): asks the run to end for `reason`.
struct Exit {
  static constexpr std::string_view type_path = "gantry_harness::host::exit::Exit";
  ExitReason reason;
};

// On an exit effect entity: the reason that was asked.
struct ExitRequest {
  static constexpr std::string_view type_path = "gantry_harness::host::exit::ExitRequest";
  ExitReason reason;
  bool operator==(const ExitRequest&) const = default;
};

inline constexpr std::string_view exit_effect_kind = "exit";
inline constexpr std::string_view exited_outcome = "exited";
inline constexpr std::string_view decided_by_harness = "gantry-harness";
inline constexpr std::string_view interrupted_text = "the run was interrupted";
inline constexpr std::string_view ended_text = "the run ended";
inline constexpr std::string_view switch_refused_prefix = "Could not switch sessions: ";
inline constexpr std::string_view switch_needs_launcher =
    "switching sessions needs the gantry launcher: start the agent with `gantry`";
inline constexpr std::string_view switch_file_name = "switch";

// Registers the exit event's observers and the two last-schedule systems; its finish step gives
// an app without the agent world the system that writes the exit message itself.
class ExitPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  void finish(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::host::exit::ExitPlugin"; }
};

// The set of the last schedule holding `reason_from_exit` then `name_exit_stop`; ordered before
// the end-of-run set. Others order against it (the launcher's `signal_ready` runs before it).
struct ExitSystems {
  static constexpr std::string_view type_path = "gantry_harness::host::exit::ExitSystems";
};
inline std::string_view label_name(ExitSystems) {
  return "ExitSystems";
}

// The `Exiting` text for a recorded reason (none recorded: "the run ended").
std::string_view exit_stop_text(const ExitReason* recorded);

}  // namespace gantry_harness::host::exit
