// Fuzz entry for typed command lines: the bytes are the first text part of a user's message. Any
// bytes give a command line or none, never a crash; a line run by name either runs the one
// registered command with arguments that have no white space at either end, or gives the whole
// line back with "/" in front.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/harness/commands/commands.h"
#include "json/utf8.h"

namespace {

namespace commands = gantry_harness::commands;
namespace inbox = gantry_ecs::inbox;

void require(bool condition) {
  if (!condition) std::abort();
}

bool blank_at_an_end(std::string_view text) {
  if (text.empty()) return false;
  std::size_t at = 0;
  if (json::utf8::is_white_space(json::utf8::next_code_point(text, at))) return true;
  char32_t last = 0;
  for (at = 0; at < text.size();)
    last = json::utf8::next_code_point(text, at);
  return json::utf8::is_white_space(last);
}

struct Fixture {
  ecs::App app;
  std::shared_ptr<std::string> args = std::make_shared<std::string>();
  std::shared_ptr<int> runs = std::make_shared<int>(0);
  ecs::Entity agent;
  Fixture() {
    app.add_message<gantry_ecs::agent::Notice>();
    app.add_message<inbox::Recalled>();
    commands::add_slash_command(app, "probe", "",
                                [args = args, runs = runs](ecs::In<commands::CommandArgs> in) {
                                  *args = in->args;
                                  ++*runs;
                                });
    agent = app.world().spawn().id();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> line =
      commands::command_line(inbox::Incoming::of_text(bytes, inbox::DeliveryMode::Steer));
  if (line) require(bytes.size() > line->size() && bytes.ends_with(*line));

  ecs::World& world = fixture.app.world();
  auto* recalled = world.resource_ptr<ecs::Messages<inbox::Recalled>>();
  recalled->clear();
  const int runs = *fixture.runs;
  commands::run_command_by_name(world, fixture.agent, bytes, inbox::DeliveryMode::Steer);
  if (*fixture.runs != runs) {
    require(*fixture.runs == runs + 1 && recalled->empty());
    require(!blank_at_an_end(*fixture.args));
  } else {
    require(recalled->size() == 1);
    require(recalled->at(recalled->oldest_sequence())->text == "/" + bytes);
  }
  return 0;
}
