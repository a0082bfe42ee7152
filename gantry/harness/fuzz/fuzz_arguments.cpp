// Fuzz entry for the process arguments: the bytes, split at NUL bytes as the kernel hands the
// command line over, are parsed by the argument grammar and a front is chosen from the result.
// Any arguments give an `Invoked` or one of the four error texts, never a crash, and the parsed
// fields keep the grammar's shape.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/harness/host/cli.h"

namespace {

namespace cli = gantry_harness::host::cli;

void require(bool condition) {
  if (!condition) std::abort();
}

bool known_error(const std::string& error, const std::vector<std::string>& arguments) {
  if (error == "--model needs a vendor/model" || error == "--resume needs a session id or name" ||
      error == "`--resume` is the launcher's") {
    return true;
  }
  for (const std::string& argument : arguments) {
    if (error == "unknown option `" + argument + "`") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    arguments.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }

  const auto parsed = cli::parse_arguments(arguments);
  if (!parsed) {
    require(known_error(parsed.error(), arguments));
    return 0;
  }
  for (const cli::InvokedOption& option : parsed->options)
    require(cli::plain_name_ok(option.name));
  if (parsed->prompt) require(!parsed->command && parsed->words.empty());
  if (!parsed->command) require(parsed->words.empty());

  ecs::World world;
  cli::declare_front(world, cli::Front{.command = cli::Subcommand{"acp", "", ""}, .name = "acp"});
  cli::declare_front(world,
                     cli::Front{.flag = cli::Flag{"quiet", "", std::nullopt}, .name = "quiet"});
  world.insert_resource(*parsed);
  const auto chosen = cli::cli_of_world(world);
  const cli::Cli& outcome = world.resource<cli::Cli>();
  require(outcome.decided());
  require(chosen.has_value() == (outcome.chosen() != nullptr));
  return 0;
}
