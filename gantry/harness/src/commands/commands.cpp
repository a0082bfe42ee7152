// Slash commands: registering, recognising typed commands at the gate, and running a line.
#include "gantry/harness/commands/commands.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/stage/schedule.h"
#include "json/utf8.h"
#include "trace/subscriber.h"

namespace gantry_harness::commands {

namespace stage = gantry_ecs::stage;
namespace inbox = gantry_ecs::inbox;
using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;

namespace {

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text) {
  // Offsets are in bytes, moved on by whole code points. `first` equal to the size means that
  // nothing but white space was seen, and `end` is one past the last other character. For "  go x
  // " they end as 2 and 6, which gives "go x".
  std::size_t at = 0;
  std::size_t first = text.size();
  std::size_t end = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) continue;
    if (first == text.size()) first = start;
    end = at;
  }
  return first == text.size() ? std::string_view() : text.substr(first, end - first);
}

// The name (before the first white space) and the arguments (after it, trimmed) of a trimmed line.
std::pair<std::string_view, std::string_view> split_name(std::string_view line) {
  // Both views point into `line`, which must outlive them. "model  a b" gives "model" and "a b"; a
  // line with leading white space would give an empty name, hence the demand for a trimmed one.
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = at;
    if (json::utf8::is_white_space(json::utf8::next_code_point(line, at))) {
      return {line.substr(0, start), trim(line.substr(at))};
    }
  }
  return {line, {}};
}

}  // namespace

// `Runner` marks that the systems are installed. The command plugin, each command registration and
// the ask plugin all come through here, so the order they are added in does not matter.
void ensure_command_systems(ecs::App& app) {
  ecs::World& world = app.world();
  if (world.contains_resource<Runner>()) return;
  world.insert_resource(Runner{});
  app.configure_sets(stage::AgentPass{}, ecs::set(CommandSystems{}).in_set(stage::Stage::Gate));
  app.add_systems(stage::AgentPass{},
                  ECS_SYSTEM(gantry_harness::commands::run_typed).in_set(CommandSystems{}));
  app.add_observer(ECS_OBSERVER(gantry_harness::commands::on_run_command));
  app.register_type<RunCommand>();
}

void CommandPlugin::build(ecs::App& app) {
  ensure_command_systems(app);
}

// `key` includes the slash. Naming `Internal` in the query, even as `Has`, brings in entities that
// queries skip by default. `Disabled` is not named, so a disabled command is not found and its
// name can be registered anew.
std::optional<ecs::Entity> find_slash_command(ecs::World& world, std::string_view key) {
  const ecs::QueryState<ecs::Entity, const ecs::Name&, ecs::With<SlashCommand>,
                        ecs::Has<ecs::Internal>>
      state(world);
  for (auto [entity, name, internal] : state.query(world)) {
    (void)internal;
    if (name.value == key) return entity;
  }
  return std::nullopt;
}

namespace detail {

std::optional<ecs::Entity> register_slash_command(
    ecs::App& app, std::string_view name, std::string help,
    const std::function<ecs::Entity(ecs::World&, std::string)>& register_system) {
  ensure_command_systems(app);
  ecs::World& world = app.world();
  std::string key = fmt::format("/{}", name);
  // Checked before the system is registered, so a refused name leaves no stray system behind.
  if (find_slash_command(world, key)) {
    trace::event(
        trace::Level::warn, log_target,
        fmt::format("command not registered: {} exists; insert `Disabled` on it to replace it",
                    key));
    return std::nullopt;
  }
  const ecs::Entity entity = register_system(world, key);
  // The system's own entity becomes the command, which lets `run_command_by_name` turn the entity
  // it finds straight into a system id.
  world.entity(entity).insert(ecs::Name{std::move(key)}, SlashCommand{std::move(help)});
  return entity;
}

}  // namespace detail

// Gives the line without its slash, or nothing if the message is no command. "  /model x" gives
// "model x", and a lone "/" gives an empty line, which later fails as an unknown command.
std::optional<std::string> command_line(const inbox::Incoming& message) {
  if (message.literal) return std::nullopt;
  if (message.author.kind.kind != gantry_core::completion::message::AuthorKind::Kind::user) {
    return std::nullopt;
  }
  for (const inbox::MessagePart& part : message.parts) {
    const auto* text = std::get_if<inbox::MessagePart::Text>(&part.value);
    if (!text) continue;
    // Only the first text part counts.
    const std::string_view words = text->text;
    std::size_t at = 0;
    while (at < words.size()) {
      const std::size_t start = at;
      const char32_t c = json::utf8::next_code_point(words, at);
      if (json::utf8::is_white_space(c)) continue;
      if (c != U'/') return std::nullopt;
      // The slash is one byte long, so the rest begins at `start + 1`.
      return std::string(words.substr(start + 1));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Collects the typed commands first and handles them in a second pass, because query order need
// not be the order in which the messages came; the effect id supplies that order.
void run_typed(ecs::Commands commands, GateMessages messages) {
  struct Typed {
    std::uint64_t order;
    ecs::Entity message;
    ecs::Entity agent;
    std::string line;
    inbox::DeliveryMode mode;
  };
  std::vector<Typed> typed;
  for (auto [entity, effect, incoming, for_agent, decision] : messages) {
    (void)decision;
    std::optional<std::string> line = command_line(incoming);
    if (!line) continue;
    typed.push_back(Typed{effect.id, entity, for_agent.agent, std::move(*line), incoming.mode});
  }
  std::stable_sort(typed.begin(), typed.end(),
                   [](const Typed& a, const Typed& b) { return a.order < b.order; });
  for (Typed& one : typed) {
    auto row = messages.get(one.message);
    if (!row) continue;
    auto& decision = std::get<4>(*row);
    // Something else may have decided the message already; its command is then not run.
    if (decision.read().is_decided()) continue;
    // The decision takes the message out of the gate's undecided ones, so `answer_with_text`,
    // which runs after this set, will not use it as an answer.
    decision->decide(stage::Outcome::text(std::string(command_reason)),
                     std::string(harness_decider));
    commands.trigger(RunCommand{one.agent, std::move(one.line), one.mode});
  }
}

void on_run_command(ecs::On<RunCommand> event, ecs::Commands commands) {
  const RunCommand& run = event.event();
  // Running a command needs the whole world, which an observer does not have, so the work is
  // queued. The values are copied because the event does not last until then.
  commands.queue([agent = run.entity, line = run.line, mode = run.mode](ecs::World& world) {
    run_command_by_name(world, agent, line, mode);
  });
}

// Takes the line without its slash. If the command is unknown, cannot be run or writes an error
// notice, the line goes back as `Recalled` with the reasons; otherwise nothing is written.
void run_command_by_name(ecs::World& world, ecs::Entity agent, const std::string& line,
                         inbox::DeliveryMode mode) {
  const auto [name, args] = split_name(trim(line));
  const std::string key = fmt::format("/{}", name);
  std::vector<std::string> reasons;

  if (const std::optional<ecs::Entity> command = find_slash_command(world, key)) {
    // The command's notices are collected apart, so that its errors become the reasons.
    ecs::Messages<Notice>* store = world.resource_ptr<ecs::Messages<Notice>>();
    const bool collected = store != nullptr;
    ecs::Messages<Notice> written;
    // After this swap the store is empty and `written` holds the notices from before the command.
    if (collected) std::swap(*store, written);
    auto ran = world.run_system_with(ecs::SystemId<CommandArgs, void>{*command},
                                     CommandArgs{agent, std::string(args), mode});
    if (!ran) reasons.push_back(ran.error().text());
    // Looked up again because the command had the whole world and may have removed or replaced the
    // resource, which would leave the old pointer dangling.
    store = collected ? world.resource_ptr<ecs::Messages<Notice>>() : nullptr;
    if (store) {
      // The second swap puts the earlier notices back in the store and leaves the command's own in
      // `written`.
      std::swap(*store, written);
      for (const Notice& notice : written.since(0)) {
        // Errors for this agent, or for no agent in particular, become reasons and are not shown
        // as notices too. The rest are written back behind the earlier ones.
        if (notice.level == NoticeLevel::Error && (!notice.agent || *notice.agent == agent)) {
          reasons.push_back(notice.text);
        } else {
          store->write(notice);
        }
      }
    }
  } else {
    reasons.push_back(fmt::format("Unknown command {}.", key));
  }

  if (reasons.empty()) return;
  // The slash is put back so that the user gets the line as a command again: "foo bar" returns as
  // "/foo bar" with "Unknown command /foo."
  world.write_message(
      inbox::Recalled{agent, fmt::format("/{}", line), fmt::format("{}", fmt::join(reasons, " "))});
}

}  // namespace gantry_harness::commands

void ecs::Reflect<gantry_harness::commands::RunCommand>::describe(
    TypeBuilder<gantry_harness::commands::RunCommand>& type) {
  using gantry_harness::commands::RunCommand;
  type.doc("run a slash-command line for an agent")
      .field("entity", &RunCommand::entity, "the agent the command runs for")
      .field("line", &RunCommand::line,
             "the line without its \"/\": the command's name, then its "
             "arguments")
      .field("mode", &RunCommand::mode, "how the line was sent")
      .event();
}
