// Forking an agent into a new one with a log of its own.
#include "gantry/ecs/fork/fork.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "ecs/reflect.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/memory/fork.h"

namespace gantry_ecs::fork {

namespace {

constexpr std::string_view log_target = "gantry_ecs::fork";

// A saved component type, as the registry describes it.
struct SavedType {
  std::string path;
  ecs::ReflectComponent component;
};

// The saved, reflectable component types, in the registry's order.
std::vector<SavedType> saved_types(const ecs::AppTypeRegistry& registry) {
  std::vector<SavedType> out;
  auto read = registry.read();
  for (const auto& registration : read->registrations()) {
    const auto* component = registration->data<ecs::ReflectComponent>();
    if (!component || !registration->has<session_log::SavedComponent>()) continue;
    out.push_back({registration->path(), *component});
  }
  return out;
}

// The type path a saved key stands for: the type `SavedKeys` saves under it, else the key.
std::string type_of_key(const restore::SavedKeys* keys, const std::string& key) {
  if (keys) {
    for (const auto& [type, saved_key] : keys->key_of_type) {
      if (saved_key == key) return type;
    }
  }
  return key;
}

}  // namespace

std::string message_id_text(MessageId id) {
  return fmt::format("MessageId({})", id.value);
}

void fork_agent(ecs::On<ForkAgent> event, ecs::Commands commands) {
  commands.queue([source = event->entity, at = event->at](ecs::World& world) {
    auto forked = fork_now(world, source, at);
    if (!forked) {
      world.write_message(agent::Notice{fmt::format("{}{}", fork_failed_text, forked.error()),
                                        source, agent::NoticeLevel::Error});
      return;
    }
    world.trigger(AgentForked{source, *forked, at});
  });
}

std::expected<ecs::Entity, std::string> fork_now(ecs::World& world, ecs::Entity source,
                                                 std::optional<MessageId> at) {
  if (!world.contains(source) || !world.has<agent::AgentId>(source)) {
    return std::unexpected(std::string(no_agent_text));
  }
  const std::string source_id = world.get<agent::AgentId>(source)->value;
  // A copy of the handle reaches the same writer and stays valid whatever the world does.
  const auto* held = world.get_resource<session_log::SessionLog>();
  if (!held || !held->accepts_writes()) return std::unexpected(std::string(not_logged_text));
  const session_log::SessionLog log = *held;
  const auto* registry = world.get_resource<ecs::AppTypeRegistry>();
  if (!registry) return std::unexpected(std::string(no_registry_text));
  const ecs::AppTypeRegistry types = *registry;

  // The source's unsaved changes go to its log first; this stays done whatever follows.
  if (auto conversation = world.get_mut<agent::Conversation>(source)) {
    std::vector<session_log::ConversationChanged> changes =
        log.save_changes(source, agent::AgentId{source_id}, *conversation);
    const bool announced =
        world.contains_resource<ecs::Messages<session_log::ConversationChanged>>();
    for (auto& change : changes) {
      if (announced) world.write_message(std::move(change));
    }
    if (!changes.empty() && !announced) {
      ecs::log(ecs::LogLevel::Warn, log_target,
               "the source's saved changes are not announced: the app has no queue for them");
    }
    // The store reads the log as written: a log with no message yet is refused here, as the
    // store refuses a cut at a message it does not hold.
    if (conversation->messages.empty()) {
      return std::unexpected(fmt::format("the log `{}` holds no message", source_id));
    }
  }

  const agent::AgentId fork_id = agent::AgentId::fresh();
  std::optional<std::uint64_t> cut;
  if (at) cut = at->value;
  auto forked = gantry_memory::fork_log(*log.writer(), fork_id.value, source_id, cut);
  if (!forked) {
    std::string text = forked.error().text();
    if (at && text == fmt::format("the log `{}` holds no message {}", source_id, at->value)) {
      text = fmt::format("the log `{}` holds no message {}", source_id, message_id_text(*at));
    }
    return std::unexpected(std::move(text));
  }

  // What is saved with an agent; read under the registry's lock, used after it is released,
  // since the insertions below run hooks and observers that may reach the registry themselves.
  const std::vector<SavedType> saved = saved_types(types);

  std::string cache_key;
  if (const auto* key = world.get<agent::CacheKey>(source); key && !key->key.empty()) {
    cache_key = key->key;
  } else {
    cache_key = source_id;
  }

  // The conversation is in step with the new log, so that its next changes follow on in it.
  forked->replayed.conversation.mark = forked->replayed.meta.header.lineage;

  // The connection goes in with the spawn, so that the copied model choice finds the
  // agent connected to it already and leaves it so.
  std::optional<model::Connection> connection;
  if (const auto* live = world.get<model::Connection>(source)) connection = *live;
  auto spawned = world.spawn(ecs::Name{"agent"}, agent::Agent{}, fork_id,
                             agent::Conversation(std::move(forked->replayed.conversation)));
  const ecs::Entity fork = spawned.id();
  if (connection) world.insert(fork, std::move(*connection));
  for (const SavedType& type : saved) {
    if (type.component.contains(world, source)) (void)type.component.copy(world, source, fork);
  }
  world.insert(fork, agent::CacheKey{std::move(cache_key)});

  // The new log holds the source's saved values; those the fork does not carry are removed.
  const auto* keys = world.get_resource<restore::SavedKeys>();
  for (const auto& [key, value] : forked->replayed.meta.kept) {
    const std::string path = type_of_key(keys, key);
    for (const SavedType& type : saved) {
      if (type.path != path) continue;
      if (!type.component.contains(world, fork))
        log.save_state(fork_id.value, key, std::nullopt, true);
      break;
    }
  }
  return fork;
}

}  // namespace gantry_ecs::fork
