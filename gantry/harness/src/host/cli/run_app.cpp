// `run_app` and the describe listing. A launcher learns what a build offers (its commands, flags,
// secrets and the agent loop's conflicts) by starting it once with `GANTRY_DESCRIBE`; that run
// finishes and cleans up the plugins so that what they declare late is listed too, and then ends
// without a frame.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "gantry/harness/describe.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/load.h"
#include "gantry/harness/secrets/secrets.h"

namespace gantry_harness::host::cli {

namespace {

// A field never spans lines or columns of the listing.
std::string field(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// Keeps the number of columns fixed: an empty value would leave two tabs side by side, so it is
// written as a dash.
std::string dash_if_empty(std::string_view text) {
  return text.empty() ? std::string("-") : field(text);
}

// The declaring plugin of a declaration entity, as the checks write it.
std::string declaring_plugin(ecs::World& world, ecs::Entity declaration) {
  // Two cases give the fallback text: the declaration carries no `ProvidedBy`, or the plugin
  // entity it points to is gone or has no `PluginSource`. The `contains` check comes before the
  // lookup on that entity.
  const auto* provided = world.get<load::ProvidedBy>(declaration);
  if (!provided) return "a plugin added in main";
  const auto* source =
      world.contains(provided->plugin) ? world.get<load::PluginSource>(provided->plugin) : nullptr;
  if (!source) return "a plugin added in main";
  return fmt::format("`{}`", source->package);
}

bool launcher_command(std::string_view name) {
  return name == "help" || name == "build" || name == "plugin" || name == "help-agents";
}

// Copies the secrets out of the world and sorts them by declaration order, so that the listing and
// the help do not depend on the order in which the query visits entities.
std::vector<secrets::Secret> declared_secrets(ecs::World& world) {
  const ecs::QueryState<ecs::Entity, const Declared&, const secrets::Secret&> declared(world);
  std::vector<std::tuple<std::uint64_t, ecs::Entity, secrets::Secret>> rows;
  for (const auto& [entity, declaration, secret] : declared.query(world)) {
    rows.emplace_back(declaration.order, entity, secret);
  }
  // Declarations with equal order are told apart by entity, so only the first two tuple fields are
  // compared and the secret itself needs no ordering.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  std::vector<secrets::Secret> out;
  for (auto& row : rows)
    out.push_back(std::move(std::get<2>(row)));
  return out;
}

}  // namespace

// Builds one record per line, its kind first and its fields split by tabs. The first bad command
// name ends it with an error, so a caller gets a full listing or none.
std::expected<std::string, std::string> describe_listing(ecs::World& world) {
  std::string listing = "gantry-describe 1\n";

  // The pointers lead into `fronts`, which is not changed while they are in use.
  std::vector<std::pair<ecs::Entity, const Subcommand*>> seen;
  const std::vector<std::pair<ecs::Entity, Front>> fronts = declared_fronts(world);
  for (const auto& [entity, front] : fronts) {
    if (!front.command) continue;
    const Subcommand& command = *front.command;
    std::string problem;
    if (launcher_command(command.name)) {
      problem = fmt::format("the command `{}` is the launcher's own", command.name);
    } else if (!plain_name_ok(command.name)) {
      problem =
          fmt::format("the command `{}` is not lowercase letters, digits and dashes", command.name);
    }
    // The entity of the declaration leads back to its plugin, giving for example "`web-front`: the
    // command `help` is the launcher's own".
    if (!problem.empty()) {
      return std::unexpected(fmt::format("{}: {}", declaring_plugin(world, entity), problem));
    }
    // Only names that passed the checks above are in `seen`, so the message names the earlier
    // plugin first and the one that repeats the command second.
    for (const auto& [earlier, earlier_command] : seen) {
      if (earlier_command->name != command.name) continue;
      return std::unexpected(fmt::format("plugins {} and {} both add the command `{}`",
                                         declaring_plugin(world, earlier),
                                         declaring_plugin(world, entity), command.name));
    }
    seen.emplace_back(entity, &command);
    // A headless front with the command `serve`, no arguments and a session gives the fields
    // command, serve, -, headless, session and its description.
    listing += fmt::format("command\t{}\t{}\t{}\t{}\t{}\n", field(command.name),
                           dash_if_empty(command.args), front.terminal ? "terminal" : "headless",
                           front.sessionless ? "sessionless" : "session", field(command.about));
  }

  for (const Flag& flag : declared_flags(world)) {
    listing += fmt::format("flag\t{}\t{}\t{}\n", field(flag.name),
                           dash_if_empty(flag.value_name.value_or("")), field(flag.about));
  }
  // Only the name and description are listed; the value of a secret is not read here.
  for (const secrets::Secret& secret : declared_secrets(world)) {
    listing += fmt::format("secret\t{}\t{}\n", field(secret.name), field(secret.description));
  }
  for (const std::string& conflict : load::agent_loop_conflicts(world)) {
    listing += fmt::format("conflict\t{}\n", field(conflict));
  }
  return listing;
}

namespace {

// One row of a two-column listing: the left column padded to `width`, or on a line of its own
// when it is wider.
void add_row(std::string& text, std::string_view left, std::string_view right, std::size_t width) {
  text += "  ";
  text += left;
  // Returns before any padding, so a row without a right column has no trailing spaces.
  if (right.empty()) {
    text += '\n';
    return;
  }
  // At least two spaces must part the columns. With a width of 28, a left text of 26 bytes still
  // fits and gets exactly two; one of 27 goes on its own line, and the right text starts below it
  // after 30 spaces, the same column as in other rows.
  if (left.size() + 2 > width) {
    text += '\n';
    text.append(width + 2, ' ');
  } else {
    // The test above keeps `left.size()` below `width`, so this unsigned subtraction cannot wrap.
    // Sizes are in bytes, so text outside ASCII may look less aligned.
    text.append(width - left.size(), ' ');
  }
  text += right;
  text += '\n';
}

// Puts the rules of `choose_front` into words and must change together with them.
std::string front_choice(const Front& front) {
  std::vector<std::string> parts;
  if (front.command) parts.push_back(fmt::format("the command `{}`", front.command->name));
  if (front.flag) parts.push_back(fmt::format("--{}", front.flag->name));
  // The terminal and unattended marks choose a front only when it has neither a command nor a
  // flag, so they are left out for the others.
  if (!front.command && !front.flag) {
    if (front.terminal) parts.push_back("an interactive terminal without a command");
    if (front.unattended)
      parts.push_back("-p, or standard input that is no terminal, without a command");
  }
  std::string text = parts.empty() ? std::string("never chosen by itself")
                                   : fmt::format("{}", fmt::join(parts, " or "));
  // A router is described by its sessions alone, even when it is also marked sessionless.
  if (front.router) {
    text += "; serves sessions, each in a process of its own";
  } else if (front.sessionless) {
    text += "; keeps no session";
  }
  return text;
}

}  // namespace

// Reads the declarations in the world at the time of the call, so the plugins must have been
// finished and cleaned up for late ones to appear.
std::string help_text(ecs::World& world, std::string_view program) {
  const std::vector<std::pair<ecs::Entity, Front>> fronts = declared_fronts(world);
  bool any_command = false;
  bool terminal_front = false;
  bool unattended_front = false;
  // The last two marks cover default fronts only; they decide the second usage line and the notes
  // on runs that no front takes.
  for (const auto& [entity, front] : fronts) {
    if (front.command) any_command = true;
    if (!front.command && !front.flag && front.terminal) terminal_front = true;
    if (!front.command && !front.flag && front.unattended) unattended_front = true;
  }

  std::string text =
      fmt::format("Usage: {} [options] {}\n", program, any_command ? "<command> [arguments]" : "");
  if (unattended_front) text += fmt::format("       {} [options] -p <prompt>\n", program);
  text += "Options go before or after the command; the words after `--` are never options.\n";

  constexpr std::size_t width = 28;
  if (any_command) {
    text += "\nCommands:\n";
    for (const auto& [entity, front] : fronts) {
      if (!front.command) continue;
      std::string usage = front.command->name;
      if (!front.command->args.empty()) usage += " " + front.command->args;
      add_row(text, field(usage), field(front.command->about), width);
    }
  }

  text += "\nFronts (what drives a run; each run is driven by one):\n";
  for (const auto& [entity, front] : fronts) {
    add_row(text, field(front.name), "chosen by " + field(front_choice(front)), width);
  }
  if (!terminal_front) text += "  No front drives an interactive terminal without a command.\n";
  if (!unattended_front) {
    text += "  No front drives -p, or standard input that is no terminal, without a command.\n";
  }

  text += "\nOptions:\n";
  add_row(text, "-h, --help", "Print this help and exit", width);
  add_row(text, "-m, --model <vendor/model>", "Start the main agent on this model", width);
  add_row(text, "-p, --print", "Take the words after the options as one prompt, unattended", width);
  add_row(text, "--", "End of the options: what follows are words", width);
  for (const Flag& flag : declared_flags(world)) {
    std::string usage = "--" + flag.name;
    // A flag `port` with the value name `number` is shown as `--port <number>`; without a value
    // name it stays `--port`.
    if (flag.value_name) usage += " <" + *flag.value_name + ">";
    add_row(text, field(usage), field(flag.about), width);
  }

  const std::vector<secrets::Secret> secrets = declared_secrets(world);
  if (!secrets.empty()) {
    text += "\nSecrets (each read from its environment variable):\n";
    for (const secrets::Secret& secret : secrets) {
      add_row(text, secrets::secret_variable(secret.name), field(secret.description), width);
    }
  }
  return text;
}

namespace {

// Replaces what the file held. A failure may leave it partly written, and the caller gets the
// error of the first step that failed.
std::expected<void, std::error_code> write_file(const std::string& path, std::string_view text) {
  // The `e` asks for close-on-exec, so a child process that runs another program does not inherit
  // the file.
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return std::unexpected(std::error_code(errno, std::system_category()));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved at once, because `fclose` may overwrite `errno`.
  const int write_error = errno;
  // Buffered bytes may reach the file only on closing, so a full disk can show up here after a
  // write that seemed complete. The file is closed after a failed write too.
  if (std::fclose(file) != 0 && written) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  if (!written) return std::unexpected(std::error_code(write_error, std::system_category()));
  return {};
}

// The plugins finished and cleaned up as a describing run has them; no frame runs.
void start_up_without_frames(ecs::App& app) {
  // Must be in the world before the plugins are finished and cleaned up: it makes `choose_front`
  // return no front and `LauncherPlugin::cleanup` skip its checks, so no refusal gets in the way.
  app.world().insert_resource(describe::Describing{});
  const ecs::PluginsState state = app.plugins_state();
  if (state != ecs::PluginsState::Finished && state != ecs::PluginsState::Cleaned) {
    while (app.plugins_state() == ecs::PluginsState::Adding) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  app.finish();
  app.cleanup();
}

// Returns 2 when the declarations themselves are at fault, in which case the file is not touched,
// 1 when the listing could not be written, and 0 otherwise.
int describe(ecs::App& app, const std::string& path, std::FILE* err) {
  start_up_without_frames(app);

  const std::expected<std::string, std::string> listing = describe_listing(app.world());
  if (!listing) {
    fmt::print(err, "corvella_gantry: {}\n", listing.error());
    std::fflush(err);
    return 2;
  }
  if (auto written = write_file(path, *listing); !written) {
    fmt::print(err, "corvella_gantry: could not write {}: {}\n", path, written.error().message());
    std::fflush(err);
    return 1;
  }
  return 0;
}

}  // namespace

int run_app(ecs::App& app, std::FILE* err, std::FILE* out, std::string_view program) {
  const char* listing_path = std::getenv("GANTRY_DESCRIBE");
  // Asked before anything else, so a describing run wins over a help option. An empty variable
  // counts as unset.
  if (listing_path && *listing_path) return describe(app, listing_path, err);
  const auto* invoked = app.world().get_resource<Invoked>();
  if (invoked == nullptr || !invoked->help) {
    // The plugins' start-up first: what no front takes is known only then.
    while (app.plugins_state() == ecs::PluginsState::Adding) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    app.cleanup();
    // A refusal does not end the process here: it schedules the exit in the last schedule, so
    // `app.run()` follows in both cases.
    launcher::refuse_unfronted_run(app.world());
    return app.run();
  }
  // Help needs the late declarations too. The describing mark it sets also keeps a wrong option
  // beside the help option from being refused instead of answered.
  start_up_without_frames(app);
  const std::string text = help_text(app.world(), program);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  return 0;
}

}  // namespace gantry_harness::host::cli
