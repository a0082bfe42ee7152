/*
 * Checks how a list of command-line words becomes an `Invoked` or one error text, and what of that
 * reaches the world. A table drives `parse_arguments` through the grammar, comparing whole values,
 * so a field set by mistake fails as surely as one left out. The remaining tests cover the
 * question whether help was asked for, the resources that `insert_invoked` leaves for later
 * readers, and the rule for plain names.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gantry/harness/host/cli.h"

namespace gantry_harness::host::cli {
namespace {

// One row of the grammar table. `error` is compared only when `parsed` is none, so rows that parse
// leave it empty.
struct ParseCase {
  std::vector<std::string> arguments;
  std::optional<Invoked> parsed;  // none: `error`
  std::string error;
};

// No value and an empty value are different results: `--y` gives option("y"), while `--x=` gives
// option("x", "").
InvokedOption option(std::string name, std::optional<std::string> value = std::nullopt) {
  return InvokedOption{std::move(name), std::move(value)};
}

// Fields not named in a row keep their defaults and are compared too. With -p the plain words join
// with single spaces into the prompt and none becomes the command: `-p hello --x=1 world` gives
// "hello world" and the option x. In the same way `--print - ""` gives "- ", the dash, a space and
// an empty word. A repeated model keeps the last one, while repeated options are all kept in
// order.
TEST(Arguments, grammar_gives_the_fields_of_invoked_or_one_of_four_errors) {
  const std::vector<ParseCase> cases = {
      {{}, Invoked{}, ""},
      {{"acp"}, Invoked{.command = "acp"}, ""},
      // Options stand before or after the command alike; only `--` ends them.
      {{"acp", "--x"}, Invoked{.options = {option("x")}, .command = "acp"}, ""},
      {{"acp", "-m", "a/b"}, Invoked{.model = "a/b", .command = "acp"}, ""},
      {{"acp", "--model", "a/b"}, Invoked{.model = "a/b", .command = "acp"}, ""},
      {{"acp", "--model=a/b"}, Invoked{.model = "a/b", .command = "acp"}, ""},
      {{"-ma/b", "acp"}, Invoked{.model = "a/b", .command = "acp"}, ""},
      {{"acp", "-ma/b"}, Invoked{.model = "a/b", .command = "acp"}, ""},
      {{"acp", "-m=a/b"}, Invoked{.model = "a/b", .command = "acp"}, ""},
      {{"-m=a/b", "acp"}, Invoked{.model = "a/b", .command = "acp"}, ""},
      {{"acp", "foo", "-m", "a/b", "bar"},
       Invoked{.words = {"foo", "bar"}, .model = "a/b", .command = "acp"},
       ""},
      {{"acp", "--", "-m", "a/b"}, Invoked{.words = {"-m", "a/b"}, .command = "acp"}, ""},
      {{"acp", "-x"}, std::nullopt, "unknown option `-x`"},
      {{"acp", "-m"}, std::nullopt, "--model needs a vendor/model"},
      {{"--model=a/b", "acp"}, Invoked{.model = "a/b", .command = "acp"}, ""},
      {{"-m", "x/y", "--model", "z/w"}, Invoked{.model = "z/w"}, ""},
      {{"--model="}, Invoked{.model = ""}, ""},
      {{"-p", "hello", "--x=1", "world"},
       Invoked{.options = {option("x", "1")}, .prompt = "hello world"},
       ""},
      {{"-p"}, Invoked{.prompt = ""}, ""},
      {{"--print", "-", ""}, Invoked{.prompt = "- "}, ""},
      {{"--", "-p"}, Invoked{.command = "-p"}, ""},
      {{"--", "a", "--b"}, Invoked{.words = {"--b"}, .command = "a"}, ""},
      {{"--x=", "--y", "--x=2"},
       Invoked{.options = {option("x", ""), option("y"), option("x", "2")}},
       ""},
      {{"-"}, Invoked{.command = "-"}, ""},
      {{"-m"}, std::nullopt, "--model needs a vendor/model"},
      {{"--model"}, std::nullopt, "--model needs a vendor/model"},
      {{"--Big"}, std::nullopt, "unknown option `--Big`"},
      {{"---x"}, std::nullopt, "unknown option `---x`"},
      {{"--=1"}, std::nullopt, "unknown option `--=1`"},
      {{"--9x"}, std::nullopt, "unknown option `--9x`"},
      {{"-x"}, std::nullopt, "unknown option `-x`"},
      {{"-pq"}, std::nullopt, "unknown option `-pq`"},
      {{"--resume", "abc", "acp"}, std::nullopt, "`--resume` is the launcher's"},
      {{"-r", "abc"}, std::nullopt, "`--resume` is the launcher's"},
      {{"--resume="}, std::nullopt, "`--resume` is the launcher's"},
      {{"-p", "--resume=s", "hi"}, std::nullopt, "`--resume` is the launcher's"},
      {{"-r"}, std::nullopt, "--resume needs a session id or name"},
      {{"-r", "s", "-r"}, std::nullopt, "--resume needs a session id or name"},
      // The help is an option of the agent wherever options are.
      {{"--help"}, Invoked{.help = true}, ""},
      {{"-h", "acp"}, Invoked{.command = "acp", .help = true}, ""},
      {{"-p", "hi", "-h"}, Invoked{.prompt = "hi", .help = true}, ""},
      {{"acp", "--help"}, Invoked{.command = "acp", .help = true}, ""},
      {{"--", "-h"}, Invoked{.command = "-h"}, ""},
      {{"-hp"}, std::nullopt, "unknown option `-hp`"},
      // Only the first error counts; what follows is not looked at.
      {{"-r", "s", "--Bad", "-m"}, std::nullopt, "unknown option `--Bad`"},
  };
  for (const ParseCase& c : cases) {
    // The rows have no names, so a failure is told apart by its printed arguments.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto parsed = parse_arguments(c.arguments);
    if (c.parsed) {
      // The result is read only after this check. A failed ASSERT leaves the whole test, so the
      // rows after it are not run.
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.parsed);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

// Help counts only if the whole list parses: `-h --Bad` holds the flag but ends in an error, so
// the answer is false. After `--` the `-h` is a plain word.
TEST(Arguments, the_help_is_asked_for_only_by_arguments_that_parse) {
  EXPECT_TRUE(asks_for_help(std::vector<std::string>{"--help"}));
  EXPECT_TRUE(asks_for_help(std::vector<std::string>{"-m", "a/b", "-h"}));
  EXPECT_TRUE(asks_for_help(std::vector<std::string>{"acp", "-h"}));
  EXPECT_FALSE(asks_for_help(std::vector<std::string>{"acp", "--", "-h"}));
  EXPECT_FALSE(asks_for_help(std::vector<std::string>{"-h", "--Bad"}));
  EXPECT_FALSE(asks_for_help(std::vector<std::string>{}));
}

TEST(Arguments, a_parse_error_is_kept_for_the_refusal_beside_an_empty_invoked) {
  ecs::World world;
  const std::vector<std::string> arguments = {"--resume=x", "acp"};
  // The last argument ends up in `Invoked::terminal`. It is kept even when parsing fails, while
  // the command `acp` from the refused list is not.
  insert_invoked(world, arguments, true);
  EXPECT_EQ(world.resource<ArgumentsRefused>().reason, "`--resume` is the launcher's");
  EXPECT_EQ(world.resource<Invoked>(), Invoked{.terminal = true});

  // An `Invoked` put there before stays; the arguments are not read again.
  insert_invoked(world, std::vector<std::string>{"-x"}, false);
  // Had the second call been taken, the reason would name `-x` and `terminal` would be false. Both
  // old values show that it changed nothing.
  EXPECT_EQ(world.resource<ArgumentsRefused>().reason, "`--resume` is the launcher's");
  EXPECT_TRUE(world.resource<Invoked>().terminal);

  // A new world is needed, because the first already holds an `Invoked` and would ignore these
  // arguments.
  ecs::World parsed;
  insert_invoked(parsed, std::vector<std::string>{"acp", "-m", "a/b"}, false);
  // Arguments that parse leave no `ArgumentsRefused`, so the presence of that resource tells a
  // refusal from an empty command line.
  EXPECT_FALSE(parsed.contains_resource<ArgumentsRefused>());
  EXPECT_EQ(parsed.resource<Invoked>(), (Invoked{.model = "a/b", .command = "acp"}));
}

// Only the first character must be a letter; dashes may repeat and may end the name, as in "a--".
TEST(Arguments, plain_names_are_lowercase_letters_digits_and_dashes_after_a_letter) {
  for (std::string_view ok : {"a", "model", "x-1", "a--"})
    EXPECT_TRUE(plain_name_ok(ok)) << ok;
  // The empty name fails for want of a first letter, and "é" because letters outside a to z do not
  // count.
  for (std::string_view bad : {"", "1a", "-a", "aB", "a_b", "a b", "é"}) {
    EXPECT_FALSE(plain_name_ok(bad)) << bad;
  }
}

}  // namespace
}  // namespace gantry_harness::host::cli
