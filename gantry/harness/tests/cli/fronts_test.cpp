/*
 * Checks how fronts, flags and secrets are declared as numbered entities and how one front is
 * chosen from them. Declaring gives each entity the next `Declared` number, and the lists are
 * sorted by it. `cli_of_world` then matches the declared fronts against the `Invoked` resource and
 * stores the outcome in `Cli`. That outcome is not worked out again, so fronts and arguments have
 * to be in the world before the first call.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gantry/harness/describe.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/secrets/secrets.h"

namespace gantry_harness::host::cli {
namespace {

// The one name serves as command word, front name and part of the help text. The empty argument
// text means that the command takes no words.
Front command_front(std::string name, bool sessionless = false) {
  return Front{
      .command = Subcommand{name, "", "serve " + name}, .name = name, .sessionless = sessionless};
}

// The flag and the front may have different names; the flag itself takes no value.
Front flag_front(std::string flag, std::string name) {
  return Front{.flag = Flag{flag, "run " + name, std::nullopt}, .name = name};
}

// The next number is the largest one plus one, and gaps stay open: 0, 1 and 4 give 5, not 2. The
// entity with 4 is disabled, so leaving out disabled ones would give 2 and let a number be used
// twice once it is enabled again.
TEST(Declarations, numbers_follow_the_largest_declared_one_disabled_included) {
  ecs::World world;
  EXPECT_EQ(next_declared_order(world), 0u);
  world.spawn(Declared{0}, Flag{"a", "", std::nullopt});
  world.spawn(Declared{1}, Flag{"b", "", std::nullopt});
  world.spawn(Declared{4}, Flag{"c", "", std::nullopt}, ecs::Disabled{});
  EXPECT_EQ(next_declared_order(world), 5u);

  const ecs::Entity front = declare_front(world, flag_front("quiet", "quiet"));
  EXPECT_EQ(world.get<Declared>(front)->order, 5u);
  EXPECT_EQ(world.get<ecs::Name>(front)->value, "front:quiet");
  const ecs::Entity hidden = declare_front(world, flag_front("loud", "loud"));
  world.insert(hidden, ecs::Disabled{});

  std::vector<std::string> names;
  for (const Flag& flag : declared_flags(world))
    names.push_back(flag.name);
  // `c` and `loud` are disabled and therefore missing, though their numbers count. The flag of a
  // front is listed together with flags that stand alone.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "quiet"}));
  // `a` and `b` are flags without a front, so `quiet` is the only one left here.
  ASSERT_EQ(declared_fronts(world).size(), 1u);
  EXPECT_EQ(declared_fronts(world).front().first, front);
}

TEST(Declarations, lists_sort_by_number_then_entity) {
  ecs::World world;
  // Spawned directly to pick the numbers, as `declare_front` would hand out rising ones. The order
  // 7, 2, 2 differs from the expected one, and `first` comes before `tie` because its entity was
  // made earlier.
  const ecs::Entity late = world.spawn(Declared{7}, command_front("late")).id();
  const ecs::Entity first = world.spawn(Declared{2}, command_front("first")).id();
  const ecs::Entity tie = world.spawn(Declared{2}, command_front("tie")).id();
  std::vector<ecs::Entity> order;
  for (const auto& [entity, front] : declared_fronts(world))
    order.push_back(entity);
  EXPECT_EQ(order, (std::vector<ecs::Entity>{first, tie, late}));
}

TEST(Declarations, a_declared_secret_is_an_entity_and_its_value_comes_from_secrets) {
  ecs::App app;
  // No `Secrets` resource exists yet; the result is none, but the secret is still declared, as the
  // rows below show.
  EXPECT_EQ(declare_secret(app, "gateway-key", "the gateway's key"), std::nullopt);
  // The variable name is the secret's name in upper case, with dashes as underscores, after
  // GANTRY_SECRET_: `openrouter-key` is looked up as GANTRY_SECRET_OPENROUTER_KEY.
  app.insert_resource(secrets::Secrets{{{"GANTRY_SECRET_OPENROUTER_KEY", "k1"}}});
  EXPECT_EQ(declare_secret(app, "openrouter-key", "Your OpenRouter API key"), "k1");
  EXPECT_EQ(declare_secret(app, "missing", ""), std::nullopt);
  const ecs::QueryState<const ecs::Name&, const Declared&, const secrets::Secret&> secrets(
      app.world());
  std::vector<std::string> rows;
  for (const auto& [name, declared, secret] : secrets.query(app.world())) {
    rows.push_back(fmt::format("{} {} {}", name.value, declared.order, secret.name));
  }
  // Sorted by text so that the test does not lean on the order of the query. The numbers 0, 1 and
  // 2 still show the order of declaring.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"secret:gateway-key 0 gateway-key",
                                            "secret:missing 2 missing",
                                            "secret:openrouter-key 1 openrouter-key"}));
}

// One row of the choice table, with three kinds of result: a chosen front, a failure with its
// text, or neither when no front fits and nothing was wrong.
struct ChoiceCase {
  std::string what;
  std::vector<Front> fronts;
  Invoked invoked;
  std::optional<std::string> chosen;
  std::optional<std::string> failure;  // none with no chosen front: no front
};

TEST(FrontChoice, table) {
  const Front acp = command_front("acp", true);
  const Front session = command_front("acp-session");
  const Front quiet = flag_front("quiet", "quiet");
  const Front serve = command_front("serve");
  // A text for the arguments is what lets a command take words; without one, the first word given
  // is refused.
  Front words = command_front("read");
  words.command->args = "<file>";
  // With neither command nor flag these two are defaults: `tty` for an interactive terminal,
  // `batch` for a run with a prompt or without a terminal. A prompt makes the run unattended even
  // on a terminal.
  Front tty{.name = "tty", .terminal = true};
  Front batch{.name = "batch", .unattended = true};
  const std::vector<ChoiceCase> cases = {
      {"acp", {acp, session}, Invoked{.command = "acp"}, "acp", std::nullopt},
      {"acp-session",
       {acp, session},
       Invoked{.command = "acp-session"},
       "acp-session",
       std::nullopt},
      {"unknown word",
       {acp, session},
       Invoked{.command = "serve"},
       std::nullopt,
       "unknown command `serve`: no plugin of this build adds it"},
      {"a word the command takes none of",
       {acp, session},
       Invoked{.words = {"foo", "bar"}, .command = "acp"},
       std::nullopt,
       "the command `acp` takes no arguments, not `foo`"},
      {"words for a command that takes them",
       {acp, session, words},
       Invoked{.words = {"a.txt"}, .command = "read"},
       "read",
       std::nullopt},
      {"no arguments", {acp, session}, Invoked{}, std::nullopt, std::nullopt},
      {"no arguments on a terminal",
       {acp, session},
       Invoked{.terminal = true},
       std::nullopt,
       std::nullopt},
      {"flag wins over an unknown word",
       {quiet},
       Invoked{.options = {{"quiet", std::nullopt}}, .command = "serve"},
       "quiet",
       std::nullopt},
      {"flag with a value", {quiet}, Invoked{.options = {{"quiet", "1"}}}, "quiet", std::nullopt},
      {"two matches",
       {serve, quiet},
       Invoked{.options = {{"quiet", std::nullopt}}, .command = "serve"},
       std::nullopt,
       "the command `serve` and --quiet each choose the front; give one"},
      {"interactive default", {batch, tty}, Invoked{.terminal = true}, "tty", std::nullopt},
      {"prompt is unattended",
       {tty, batch},
       Invoked{.prompt = "hi", .terminal = true},
       "batch",
       std::nullopt},
      {"piped input is unattended", {tty, batch}, Invoked{}, "batch", std::nullopt},
      {"no default fits", {batch}, Invoked{.terminal = true}, std::nullopt, std::nullopt},
      {"nothing declared", {}, Invoked{.terminal = true}, std::nullopt, std::nullopt},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs its own world, because a stored choice would answer for the next row too.
    ecs::World world;
    for (const Front& front : c.fronts)
      declare_front(world, front);
    world.insert_resource(c.invoked);
    EXPECT_EQ(cli_of_world(world), c.chosen);
    const Cli& cli = world.resource<Cli>();
    // True also when no front was chosen, so "decided on none" differs from "not decided yet".
    EXPECT_TRUE(cli.decided());
    EXPECT_EQ(cli.failure() ? std::optional<std::string>(*cli.failure()) : std::nullopt, c.failure);
  }
}

TEST(FrontChoice, is_made_once_and_never_while_describing) {
  ecs::World world;
  declare_front(world, command_front("acp"));
  world.insert_resource(Invoked{.command = "acp"});
  EXPECT_EQ(cli_of_world(world), "acp");
  // Later changes to the declarations or the arguments do not change the stored choice.
  world.insert_resource(Invoked{.command = "late"});
  // Both the arguments and a matching front now say `late`, so a choice made again would return
  // it.
  declare_front(world, command_front("late"));
  EXPECT_EQ(cli_of_world(world), "acp");
  ASSERT_NE(world.resource<Cli>().chosen(), nullptr);
  EXPECT_EQ(world.resource<Cli>().chosen()->name, "acp");

  ecs::World describing;
  declare_front(describing, command_front("acp"));
  describing.insert_resource(Invoked{.command = "acp"});
  // `acp` would match its command, so only this resource explains the missing choice. The outcome
  // is stored as `NoFront`, not as a failure.
  describing.insert_resource(describe::Describing{});
  EXPECT_EQ(cli_of_world(describing), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<NoFront>(describing.resource<Cli>().outcome));
}

}  // namespace
}  // namespace gantry_harness::host::cli
