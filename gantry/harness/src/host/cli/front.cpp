// The front choice: made once, from `Invoked` and the fronts declared by then, and kept in `Cli`
// so that every finish and cleanup step that asks sees the same answer.
#include <fmt/format.h>

#include "gantry/harness/describe.h"
#include "gantry/harness/host/cli.h"

namespace gantry_harness::host::cli {

namespace {

bool option_given(const Invoked& invoked, const std::string& name) {
  for (const InvokedOption& option : invoked.options) {
    if (option.name == name) return true;
  }
  return false;
}

// A failed choice comes back as a value, `ChoiceFailed`, so it is kept like any other outcome.
// Fronts named on the command line are looked for first; the terminal and unattended defaults
// count only when no command was given and no flag matched.
decltype(Cli::outcome) choose_front(ecs::World& world) {
  if (world.contains_resource<describe::Describing>()) return NoFront{};
  const Invoked* given = world.get_resource<Invoked>();
  const Invoked invoked = given ? *given : Invoked{};
  const std::vector<std::pair<ecs::Entity, Front>> fronts = declared_fronts(world);

  // Holds pointers into `fronts`, which must stay unchanged until the choice is returned.
  std::vector<const Front*> matching;
  std::vector<std::string> reasons;
  for (const auto& [entity, front] : fronts) {
    // A front adds at most one match: given both its command `web` and its flag `--web`, it takes
    // the first branch only and does not conflict with itself.
    if (front.command && invoked.command && front.command->name == *invoked.command) {
      matching.push_back(&front);
      reasons.push_back(fmt::format("the command `{}`", front.command->name));
    } else if (front.flag && option_given(invoked, front.flag->name)) {
      matching.push_back(&front);
      reasons.push_back(fmt::format("--{}", front.flag->name));
    }
  }
  if (matching.size() == 1) {
    const Front& front = *matching.front();
    // A command whose help lists no arguments takes no words: one left after its options would
    // otherwise go unread.
    if (front.command && invoked.command && front.command->name == *invoked.command &&
        front.command->args.empty() && !invoked.words.empty()) {
      return ChoiceFailed{fmt::format("the command `{}` takes no arguments, not `{}`",
                                      front.command->name, invoked.words.front())};
    }
    return front;
  }
  if (matching.size() > 1) {
    return ChoiceFailed{
        fmt::format("{} each choose the front; give one", fmt::join(reasons, " and "))};
  }
  if (invoked.command) {
    return ChoiceFailed{
        fmt::format("unknown command `{}`: no plugin of this build adds it", *invoked.command)};
  }
  // A prompt makes the run unattended even in a terminal. Among fronts without a command or flag,
  // the first in declared order that fits wins.
  const bool interactive = !invoked.prompt && invoked.terminal;
  for (const auto& [entity, front] : fronts) {
    if (front.flag || front.command) continue;
    if (interactive ? front.terminal : front.unattended) return front;
  }
  return NoFront{};
}

std::optional<std::string> name_of(const Cli& cli) {
  if (const Front* front = cli.chosen()) return front->name;
  return std::nullopt;
}

}  // namespace

// The first call decides, so a front declared after it is not considered. An empty result covers
// both no front and a failed choice; `Cli::failure()` tells them apart.
std::optional<std::string> cli_of_world(ecs::World& world) {
  if (const Cli* cli = world.get_resource<Cli>(); cli && cli->decided()) return name_of(*cli);
  auto outcome = choose_front(world);
  world.init_resource<Cli>();
  ecs::Mut<Cli> cli = world.resource_mut<Cli>();
  cli->outcome = std::move(outcome);
  return name_of(*cli);
}

}  // namespace gantry_harness::host::cli
