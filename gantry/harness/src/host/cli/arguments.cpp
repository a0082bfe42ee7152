// Declarations of the command line and the fixed argument grammar. The grammar compares the
// arguments byte by byte with the ASCII forms of the framework's own options; everything the
// plugins declare is checked later, against `Invoked`, by the launcher plugin.
#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "gantry/harness/host/cli.h"
#include "gantry/harness/secrets/secrets.h"
#include "system/cli_args.h"

namespace gantry_harness::host::cli {

// One above the largest number in use, or 0 when there is none. A count would not do: with 0, 1
// and 4 left after removals it would give 3, which sorts before 4.
std::uint64_t next_declared_order(ecs::World& world) {
  // Disabled declarations keep their numbers, so they count here.
  const ecs::QueryState<const Declared&, ecs::Has<ecs::Disabled>> declared(world);
  std::optional<std::uint64_t> largest;
  for (const auto& [declaration, disabled] : declared.query(world)) {
    (void)disabled;
    if (!largest || declaration.order > *largest) largest = declaration.order;
  }
  return largest ? *largest + 1 : 0;
}

ecs::Entity declare_front(ecs::World& world, Front front) {
  const std::uint64_t order = next_declared_order(world);
  // Formatted before the spawn, since `front` is moved from there.
  std::string name = fmt::format("front:{}", front.name);
  return world.spawn(ecs::Name(std::move(name)), Declared{order}, std::move(front)).id();
}

// Declares the secret whether or not it has a value, and returns the value if the `Secrets`
// resource exists and holds one now. The entity carries the name and description, not the value.
std::optional<std::string> declare_secret(ecs::App& app, std::string name,
                                          std::string description) {
  ecs::World& world = app.world();
  const std::uint64_t order = next_declared_order(world);
  std::string entity_name = fmt::format("secret:{}", name);
  std::optional<std::string> value;
  if (const auto* secrets = world.get_resource<secrets::Secrets>()) {
    // Must come before the spawn, which moves `name` away.
    value = secrets::secret_value(*secrets, name);
  }
  world.spawn(ecs::Name(std::move(entity_name)), Declared{order},
              secrets::Secret{std::move(name), std::move(description)});
  return value;
}

namespace {

// Returns copies, so the result stays usable when the caller changes the world. Unlike
// `next_declared_order`, the query does not name `Disabled`, so disabled declarations are left
// out.
template <class Payload>
std::vector<std::pair<ecs::Entity, Payload>> in_declaration_order(ecs::World& world) {
  const ecs::QueryState<ecs::Entity, const Declared&, const Payload&> declared(world);
  std::vector<std::tuple<std::uint64_t, ecs::Entity, Payload>> rows;
  for (const auto& [entity, declaration, payload] : declared.query(world)) {
    rows.emplace_back(declaration.order, entity, payload);
  }
  // Compares order and then entity, so equal numbers still sort predictably and `Payload` needs no
  // ordering of its own.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  std::vector<std::pair<ecs::Entity, Payload>> out;
  out.reserve(rows.size());
  for (auto& [order, entity, payload] : rows)
    out.emplace_back(entity, std::move(payload));
  return out;
}

}  // namespace

std::vector<std::pair<ecs::Entity, Front>> declared_fronts(ecs::World& world) {
  return in_declaration_order<Front>(world);
}

// Flags declared by themselves come first, then those carried by fronts; each group is in
// declaration order, but the two are not merged by number.
std::vector<Flag> declared_flags(ecs::World& world) {
  std::vector<Flag> flags;
  for (auto& [entity, flag] : in_declaration_order<Flag>(world))
    flags.push_back(std::move(flag));
  for (auto& [entity, front] : declared_fronts(world)) {
    if (front.flag) flags.push_back(std::move(*front.flag));
  }
  return flags;
}

// Accepts "dry-run" but not "Dry", "2x" or "-x". The empty test comes first because `front()` on
// an empty view is undefined.
bool plain_name_ok(std::string_view text) {
  if (text.empty() || text.front() < 'a' || text.front() > 'z') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Sorts the arguments in one pass and stops at the first error. `-m a/b run --fast=1 x` gives
// model "a/b", option "fast" with value "1", command "run" and words "x". Whether a command or
// plugin option exists is not judged here.
std::expected<Invoked, std::string> parse_arguments(std::span<const std::string> arguments) {
  Invoked invoked;
  bool print = false;
  bool resume = false;
  std::vector<std::string> words;
  const auto unknown = [](std::string_view argument) {
    return std::unexpected(fmt::format("unknown option `{}`", argument));
  };

  // Options are taken wherever they stand, before the command word or after it, as editors and
  // shells write them; only `--` ends them.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--print" || argument == "-p") {
      print = true;
    } else if (argument == "--help" || argument == "-h") {
      invoked.help = true;
    } else if (argument == "--model" || argument == "-m") {
      if (i + 1 == arguments.size()) return std::unexpected("--model needs a vendor/model");
      // The next argument is taken as the model whatever it looks like, even with a leading dash.
      invoked.model = arguments[++i];
    } else if (argument.starts_with("--model=")) {
      invoked.model = argument.substr(8);
    } else if (argument.size() > 2 && argument.starts_with("-m")) {
      // The short option with its value attached, as getopt reads `-mvendor/model`; editors
      // also write `-m=vendor/model`, as the long option takes it (no model id begins with
      // "=").
      invoked.model = argument.substr(argument[2] == '=' ? 3 : 2);
    } else if (argument == "--resume" || argument == "-r") {
      if (i + 1 == arguments.size()) {
        return std::unexpected("--resume needs a session id or name");
      }
      // Steps over the session id so that it is not read as a word. It is not kept, since the
      // parse ends in a refusal anyway.
      ++i;
      resume = true;
    } else if (argument.starts_with("--resume=")) {
      resume = true;
    } else if (argument == "--") {
      // What follows `--` is taken as words unchanged, dashes included.
      words.insert(words.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   arguments.end());
      break;
    } else if (argument.starts_with("--")) {
      const std::string_view rest = std::string_view(argument).substr(2);
      // Splits at the first "=": `--name=a=b` has the value "a=b", `--name=` an empty value and
      // `--name` none. In `--name value` the value is not attached and lands among the words, as
      // the grammar cannot know which plugin options take one.
      const std::size_t equals = rest.find('=');
      InvokedOption option{std::string(rest.substr(0, equals)), std::nullopt};
      if (equals != std::string_view::npos) option.value = std::string(rest.substr(equals + 1));
      if (!plain_name_ok(option.name)) return unknown(argument);
      invoked.options.push_back(std::move(option));
    } else if (argument.size() >= 2 && argument.front() == '-') {
      // A lone "-" is too short for this test and counts as a word.
      return unknown(argument);
    } else {
      words.push_back(argument);
    }
  }

  // Decided after the loop, so an unknown option or a missing value is reported first.
  if (resume) return std::unexpected("`--resume` is the launcher's");
  if (print) {
    // In print mode the words form the prompt and no command is set: `-p fix the bug` gives "fix
    // the bug".
    invoked.prompt = fmt::format("{}", fmt::join(words, " "));
    return invoked;
  }
  if (!words.empty()) {
    invoked.command = std::move(words.front());
    // Starts at the second word, as the first has just been moved into `command`.
    invoked.words.assign(std::make_move_iterator(words.begin() + 1),
                         std::make_move_iterator(words.end()));
  }
  return invoked;
}

// Arguments that do not parse count as not asking for help, even if `--help` is among them.
bool asks_for_help(std::span<const std::string> arguments) {
  const std::expected<Invoked, std::string> parsed = parse_arguments(arguments);
  return parsed && parsed->help;
}

// The first `Invoked` stands; later calls change nothing, so one inserted beforehand takes the
// place of the process's arguments.
void insert_invoked(ecs::World& world, std::span<const std::string> arguments, bool on_terminal) {
  if (world.contains_resource<Invoked>()) return;
  std::expected<Invoked, std::string> parsed = parse_arguments(arguments);
  if (!parsed) {
    // The launcher's cleanup step refuses the run with this reason, its one word on it.
    world.insert_resource(ArgumentsRefused{std::move(parsed.error())});
    // A default `Invoked` is inserted even after a refusal, so systems that read the resource
    // still find it.
    parsed = Invoked{};
  }
  parsed->terminal = on_terminal;
  world.insert_resource(std::move(*parsed));
}

void insert_invoked(ecs::World& world) {
  // The other overload checks this too; testing here spares reading the process's arguments.
  if (world.contains_resource<Invoked>()) return;
  const std::vector<std::string> arguments = corvella_system::process_arguments();
  insert_invoked(world, arguments, corvella_system::stdin_on_terminal());
}

}  // namespace gantry_harness::host::cli
