// The command line of the agent process: what plugins declare (fronts, flags, secrets) and what
// the arguments say (`Invoked`), the choice of the run's front (`Cli`, `cli_of_world`) and the
// last step of the entry, `run_app`, which either describes the build for a launcher or hands
// the application to its runner.
//
//   // in a plugin's build:
//   declare_front(app.world(), Front{.command = Subcommand{"acp", "", "serve ACP on stdio"},
//                                    .name = "acp", .sessionless = true, .router = true});
//   // in a finish step:
//   if (cli_of_world(app.world()) == "acp") ...
//
// There is no fixed option table: the argument grammar knows only the framework's own options
// (-h/--help, -p/--print, -m/--model, --) and takes any other --name[=value] as an option for the
// launcher plugin to check against the declared flags. Options stand before or after the command
// word alike; only `--` ends them. `--help` (or `-h`) makes the run print `help_text` on standard
// output and end with status 0, starting nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ecs/ecs.h"

namespace gantry_harness::host::session {
struct StoreOpener;
}

namespace gantry_harness::host::cli {

// The declaration number of a front, flag or secret entity; lists made from declarations follow
// it (then the entity).
struct Declared {
  static constexpr std::string_view type_path = "gantry_harness::host::cli::Declared";
  std::uint64_t order = 0;
  bool operator==(const Declared&) const = default;
};

// An option a plugin declares: `name` without dashes, one line of help, and the name of its value
// (none: a switch).
struct Flag {
  static constexpr std::string_view type_path = "gantry_harness::host::cli::Flag";
  std::string name;
  std::string about;
  std::optional<std::string> value_name;
  bool operator==(const Flag&) const = default;
};

// The word that selects a front.
struct Subcommand {
  std::string name;
  std::string args;  // for help listings; empty when it takes none
  std::string about;
  bool operator==(const Subcommand&) const = default;
};

// A way of driving the agent for one run. Neither `flag` nor `command`: a default front, chosen
// only for an interactive (`terminal`) or an unattended run.
struct Front {
  static constexpr std::string_view type_path = "gantry_harness::host::cli::Front";
  std::optional<Flag> flag;
  std::optional<Subcommand> command;
  std::string name;
  // The front's own way of opening the session store; shared by copies.
  std::shared_ptr<const session::StoreOpener> store;
  bool terminal = false;
  bool unattended = false;
  bool sessionless = false;
  // A router front serves other sessions' processes and keeps none of its own.
  bool router = false;

  bool operator==(const Front& other) const {
    return flag == other.flag && command == other.command && name == other.name &&
           store == other.store && terminal == other.terminal && unattended == other.unattended &&
           sessionless == other.sessionless && router == other.router;
  }
};

struct InvokedOption {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const InvokedOption&) const = default;
};

// The parsed process arguments.
struct Invoked {
  static constexpr std::string_view type_path = "gantry_harness::host::cli::Invoked";
  std::vector<InvokedOption> options;  // --name / --name=value, in the order given
  std::vector<std::string> words;      // after the command word
  std::optional<std::string> prompt;   // print mode only: the plain words joined by spaces
  std::optional<std::string> model;    // the last -m / --model
  std::optional<std::string> command;  // the first plain word (never in print mode)
  bool terminal = false;               // standard input is an interactive terminal
  bool help = false;                   // -h or --help among the agent's options
  bool operator==(const Invoked&) const = default;
};

// The number for the next declaration: one past the largest `Declared` of any entity, disabled
// ones included; 0 when there is none.
std::uint64_t next_declared_order(ecs::World& world);

// Spawns the front's declaration entity ("front:<name>", `Declared`, `Front`).
ecs::Entity declare_front(ecs::World& world, Front front);

// Declares a secret of the app in a plugin's build: spawns "secret:<name>" with `Declared` and
// `secrets::Secret`; returns its value from `Secrets` (none without that resource or variable).
std::optional<std::string> declare_secret(ecs::App& app, std::string name, std::string description);

// Enabled fronts in declaration order (number, then entity).
std::vector<std::pair<ecs::Entity, Front>> declared_fronts(ecs::World& world);

// Enabled `Flag` entities in declaration order, then the flags of `declared_fronts`.
std::vector<Flag> declared_flags(ecs::World& world);

// Not empty, a lowercase ASCII letter first, then lowercase letters, digits and dashes.
bool plain_name_ok(std::string_view text);

// The argument grammar; `terminal` of the result is false. The error is one of the four texts
// "--model needs a vendor/model", "--resume needs a session id or name", "unknown option `<arg>`"
// and "`--resume` is the launcher's". Options are read wherever they stand before `--`, after
// the command word too; the model is `-m <model>`, `-m<model>`, `--model <model>` or
// `--model=<model>`. The first plain word is the command, the others its `words` (in print mode
// all plain words are the prompt).
std::expected<Invoked, std::string> parse_arguments(std::span<const std::string> arguments);

// Whether the arguments ask for the help: they parse, and give -h or --help.
bool asks_for_help(std::span<const std::string> arguments);

// Why the process arguments do not parse (an error of `parse_arguments`). `insert_invoked` puts
// it beside an empty `Invoked`; the launcher's cleanup step refuses the run with it, the one
// text the run says about its arguments, before any front starts.
struct ArgumentsRefused {
  static constexpr std::string_view type_path = "gantry_harness::host::cli::ArgumentsRefused";
  std::string reason;
};

// Inserts `Invoked` unless the world has one: parsed from `arguments`, or, when the parse fails,
// empty, with `ArgumentsRefused` holding the error. `terminal` comes from `on_terminal`.
void insert_invoked(ecs::World& world, std::span<const std::string> arguments, bool on_terminal);
// The same with the process's own arguments and standard input.
void insert_invoked(ecs::World& world);

// ---- The front choice ---------------------------------------------------------------------------

struct NotChosen {
  bool operator==(const NotChosen&) const = default;
};
struct NoFront {
  bool operator==(const NoFront&) const = default;
};
struct ChoiceFailed {
  std::string text;
  bool operator==(const ChoiceFailed&) const = default;
};

// The outcome of the front choice; set once by `cli_of_world`.
struct Cli {
  static constexpr std::string_view type_path = "gantry_harness::host::cli::Cli";
  std::variant<NotChosen, Front, NoFront, ChoiceFailed> outcome;

  const Front* chosen() const { return std::get_if<Front>(&outcome); }
  const std::string* failure() const {
    const auto* failed = std::get_if<ChoiceFailed>(&outcome);
    return failed ? &failed->text : nullptr;
  }
  bool decided() const { return !std::holds_alternative<NotChosen>(outcome); }
  bool operator==(const Cli&) const = default;
};

// The chosen front's name; nothing for no front or a failed choice. The first call makes the
// choice from `Invoked` and the declared fronts and stores it in `Cli`; later calls only read it.
std::optional<std::string> cli_of_world(ecs::World& world);

// ---- Running ------------------------------------------------------------------------------------

// The describe listing of the declarations ("gantry-describe 1", command, flag, secret and
// conflict lines), or the message of a failed command check (without "corvella_gantry: ").
std::expected<std::string, std::string> describe_listing(ecs::World& world);

// The help of the build, for `program`: how to start it, its commands (the fronts a command word
// chooses) with their arguments, every front with how a run chooses it (a command, a flag, or
// by default for an interactive terminal or an unattended run) and what it keeps, and a line for
// each kind of run no front takes; the framework's options and every declared flag; the secrets
// and the environment variables they are read from.
std::string help_text(ecs::World& world, std::string_view program);

// The entry's last step. With `GANTRY_DESCRIBE` naming a file: inserts `Describing`, finishes and
// cleans up the plugins, writes the listing there and returns 0 (1 when the file cannot be
// written, 2 when a check fails; the message goes to `err`); the application runs no frame.
// When `Invoked` asks for the help: the same start-up without a frame, then `help_text` on `out`
// and 0. Otherwise finishes and cleans up the plugins, refuses a run no front takes
// (`launcher::refuse_unfronted_run`) and returns what the application's runner returns.
int run_app(ecs::App& app, std::FILE* err = stderr, std::FILE* out = stdout,
            std::string_view program = "gantry");

}  // namespace gantry_harness::host::cli
