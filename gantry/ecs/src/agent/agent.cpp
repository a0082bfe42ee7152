#include "gantry/ecs/agent/agent.h"

#include <algorithm>

#include "gantry/core/serve/turn_record.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/agent/tree.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/model/reasoning_setting.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::agent {

namespace {

constexpr std::string_view tool_access_variants[] = {"All", "Only"};

}  // namespace

AgentId AgentId::fresh() {
  return AgentId{gantry_core::completion::message::Uuid::random_v4().text()};
}

bool ToolAccess::allows(std::string_view tool) const {
  return !only || std::ranges::any_of(*only, [&](const std::string& name) { return name == tool; });
}

std::optional<std::string> TurnOutcome::stop_reason() const {
  if (const auto* failed = std::get_if<Failed>(&value)) return "the turn failed: " + failed->text;
  if (const auto* stopped = std::get_if<Stopped>(&value)) {
    return stopped->reason ? *stopped->reason : std::string(user_stopped_text);
  }
  return std::nullopt;
}

std::optional<std::string> stop_reason(const TurnOutcome* outcome) {
  return outcome ? outcome->stop_reason() : std::nullopt;
}

json::Value system_prompt_value(const SystemPrompt& prompt) {
  return prompt.text.empty() ? json::Value() : json::Value(prompt.text);
}

json::Result<SystemPrompt> read_system_prompt(const json::Value& value) {
  if (value.is_null()) return SystemPrompt{};
  if (!value.is_string()) {
    return std::unexpected(json::errors::custom("invalid type: " + json::describe(value) +
                                                ", expected a string or null"));
  }
  return SystemPrompt{value.get<std::string>()};
}

json::Value tool_access_value(const ToolAccess& access) {
  if (!access.only) return json::Value("All");
  json::Value names = json::Value::array();
  for (const auto& name : *access.only) names.push_back(name);
  json::Value out = json::Value::object();
  out["Only"] = std::move(names);
  return out;
}

json::Result<ToolAccess> read_tool_access(const json::Value& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (name == "All") return ToolAccess::all();
    return std::unexpected(json::errors::unknown_variant(name, tool_access_variants));
  }
  if (!value.is_object() || value.size() != 1) {
    return std::unexpected(json::errors::custom("invalid type: " + json::describe(value) +
                                                ", expected \"All\" or {\"Only\": [...]}"));
  }
  const auto member = value.begin();
  const std::string& key = member.key();
  const json::Value& names = member.value();
  if (key != "Only") return std::unexpected(json::errors::unknown_variant(key, tool_access_variants));
  if (!names.is_array()) {
    return std::unexpected(
        json::errors::custom("invalid type: " + json::describe(names) + ", expected a sequence"));
  }
  std::vector<std::string> list;
  for (const auto& name : names) {
    if (!name.is_string()) {
      return std::unexpected(
          json::errors::custom("invalid type: " + json::describe(name) + ", expected a string"));
    }
    list.push_back(name.get<std::string>());
  }
  return ToolAccess::only_these(std::move(list));
}

json::Value last_usage_value(const LastUsage& usage) {
  return usage.value ? gantry_core::completion::anchor_to_json(*usage.value) : json::Value();
}

json::Result<LastUsage> read_last_usage(const json::Value& value) {
  if (value.is_null()) return LastUsage{};
  auto anchor = gantry_core::completion::read_anchor(value);
  if (!anchor) return std::unexpected(anchor.error());
  return LastUsage{std::move(*anchor)};
}

namespace {

template <class T, class Write, class Read>
void describe_saved(ecs::TypeBuilder<T>& type, std::string doc, Write write, Read read) {
  type.doc(std::move(doc))
      .opaque()
      .component()
      .default_value()
      .serialize([write](const T& value) { return write(value); },
                 [read](const json::Value& value) -> std::expected<T, ecs::Error> {
                   auto out = read(value);
                   if (!out) return std::unexpected(ecs::Error{out.error().text()});
                   return std::move(*out);
                 })
      .data(session_log::saved_component<T>());
}

// A new turn works for its agent and takes its place in the agent's conversation: a restored
// turn continues the turn record the saved session left open, any other opens the next one.
void open_turn(ecs::DeferredWorld& world, ecs::HookContext context) {
  const ecs::Entity turn = context.entity;
  const auto* of = world.get<TurnOf>(turn);
  if (!of) return;
  const ecs::Entity agent = of->agent;
  world.commands().entity(turn).try_insert(stage::ForAgent{agent});
  auto conversation = world.get_mut<Conversation>(agent);
  if (!conversation) return;
  std::optional<gantry_core::serve::TurnRecord> record;
  if (world.get<restore::Restored>(turn)) {
    for (auto it = conversation->asides.rbegin(); it != conversation->asides.rend(); ++it) {
      auto newest = gantry_core::serve::read_turn_record(it->second);
      if (!newest) continue;
      if (!newest->end) record = std::move(*newest);
      break;
    }
  }
  if (!record) record = gantry_core::serve::open_turn_record(*conversation).first;
  if (auto entry = world.get_mut<Turn>(turn)) {
    entry->index = record->index;
    entry->start = record->start;
  }
}

// A conversation leaving its agent (replaced, removed or despawned) first saves what it has not
// saved, so that a conversation put in its place is saved after the old one's last changes.
void save_leaving_conversation(ecs::DeferredWorld& world, ecs::HookContext context) {
  const auto* log = world.get_resource<session_log::SessionLog>();
  if (!log) return;
  const auto* id = world.get<AgentId>(context.entity);
  if (!id) return;
  auto conversation = world.get_mut<Conversation>(context.entity);
  if (!conversation || conversation->outbox.empty()) return;
  const AgentId saved_id = *id;
  for (auto& change :
       log->save_changes(context.entity, saved_id, conversation.bypass_change_detection())) {
    world.write_message(std::move(change));
  }
}

}  // namespace

}  // namespace gantry_ecs::agent

template <>
struct ecs::Reflect<gantry_ecs::agent::SystemPrompt> {
  static void describe(TypeBuilder<gantry_ecs::agent::SystemPrompt>& type) {
    using namespace gantry_ecs::agent;
    describe_saved(type, "the agent's own part of its system prompt; empty: none of its own",
                   system_prompt_value, read_system_prompt);
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::ToolAccess> {
  static void describe(TypeBuilder<gantry_ecs::agent::ToolAccess>& type) {
    using namespace gantry_ecs::agent;
    describe_saved(type, "which registered tools the agent may call: All, or Only those named",
                   tool_access_value, read_tool_access);
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::CacheKey> {
  static void describe(TypeBuilder<gantry_ecs::agent::CacheKey>& type) {
    using gantry_ecs::agent::CacheKey;
    type.doc("the key the agent's requests share a provider's prompt cache under; empty: its id")
        .element(&CacheKey::key)
        .component()
        .default_value()
        .data(gantry_ecs::session_log::saved_component<CacheKey>());
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::ContextStale> {
  static void describe(TypeBuilder<gantry_ecs::agent::ContextStale>& type) {
    using namespace gantry_ecs::agent;
    describe_saved(
        type, "the agent's last usage no longer counts its conversation",
        [](const ContextStale&) { return json::Value::object(); },
        [](const json::Value& value) -> json::Result<ContextStale> {
          if (!value.is_object() || !value.empty()) {
            return std::unexpected(json::errors::custom("invalid type: " + json::describe(value) +
                                                        ", expected an object with no fields"));
          }
          return ContextStale{};
        });
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::LastUsage> {
  static void describe(TypeBuilder<gantry_ecs::agent::LastUsage>& type) {
    using namespace gantry_ecs::agent;
    describe_saved(type,
                   "the usage of the agent's last reply that reported tokens and the entry it "
                   "counts through",
                   last_usage_value, read_last_usage);
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::AgentId> {
  static void describe(TypeBuilder<gantry_ecs::agent::AgentId>& type) {
    type.doc("the agent's stable id").element(&gantry_ecs::agent::AgentId::value).component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::Agent> {
  static void describe(TypeBuilder<gantry_ecs::agent::Agent>& type) {
    type.doc("marks an agent of the agent world").no_fields().component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::EffectParent> {
  static void describe(TypeBuilder<gantry_ecs::agent::EffectParent>& type) {
    using gantry_ecs::agent::EffectParent;
    type.doc("the effect the agent's model calls are recorded under")
        .opaque()
        .component()
        .serialize([](const EffectParent& parent) { return json::Value(parent.effect); },
                   [](const json::Value& value) {
                     return EffectParent{value.get<std::uint64_t>()};
                   });
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::Turn> {
  static void describe(TypeBuilder<gantry_ecs::agent::Turn>& type) {
    type.doc("where a turn stands: how many turns its agent started before it")
        .field("index", &gantry_ecs::agent::Turn::index)
        .component()
        .default_value();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::Partial> {
  static void describe(TypeBuilder<gantry_ecs::agent::Partial>& type) {
    type.doc("what a model call has streamed so far")
        .field("text", &gantry_ecs::agent::Partial::text)
        .field("reasoning", &gantry_ecs::agent::Partial::reasoning)
        .component()
        .default_value();
  }
};

#define GANTRY_REFLECT_RELATION(Type, member, text)                        \
  template <>                                                             \
  struct ecs::Reflect<gantry_ecs::agent::Type> {                          \
    static void describe(TypeBuilder<gantry_ecs::agent::Type>& type) {    \
      type.doc(text).element(&gantry_ecs::agent::Type::member).component(); \
    }                                                                     \
  };
GANTRY_REFLECT_RELATION(TurnOf, agent, "the agent a turn runs for")
GANTRY_REFLECT_RELATION(ActiveTurn, turn, "the agent's running turn; present: busy")
GANTRY_REFLECT_RELATION(CallOf, turn, "the turn a call belongs to")
GANTRY_REFLECT_RELATION(Calls, entities, "the turn's calls in spawn order")
GANTRY_REFLECT_RELATION(SpawnedBy, parent, "the agent that spawned this one")
GANTRY_REFLECT_RELATION(Spawned, entities, "the agents this one spawned, in order")
#undef GANTRY_REFLECT_RELATION

namespace gantry_ecs::agent {

void register_agent_types(ecs::App& app) {
  app.relationship<&TurnOf::agent, &ActiveTurn::turn>();
  app.relationship<&CallOf::turn, &Calls::entities>({.linked_despawn = true});
  install_agent_tree(app.world());
  app.add_message<Notice>();

  app.component<Agent>()
      .require<AgentId>([] { return AgentId::fresh(); })
      .require<Conversation>()
      .require<model::ReasoningSetting>()
      .require<LastUsage>()
      .require<SystemPrompt>()
      .require<ToolAccess>();
  app.component<TurnOf>()
      .require<ecs::Name>([] { return ecs::Name("turn"); })
      .require<Turn>()
      .require<turn::Recovery>();
  app.component<Turn>().require<tools::MissingTools>().on_add(open_turn);
  app.component<Conversation>().on_discard(save_leaving_conversation);
  // A turn's outcome coming or going moves the agent loop.
  constexpr std::string_view outcome_path = TurnOutcome::type_path;
  app.component<TurnOutcome>()
      .on_insert([](ecs::DeferredWorld& world, ecs::HookContext context) {
        stage::note_move(world, outcome_path, context.entity);
      })
      .on_remove([](ecs::DeferredWorld& world, ecs::HookContext context) {
        stage::note_move(world, outcome_path, context.entity);
      });

  app.register_type<Agent>()
      .register_type<AgentId>()
      .register_type<Conversation>()
      .register_type<model::ReasoningSetting>()
      .register_type<LastUsage>()
      .register_type<SystemPrompt>()
      .register_type<ToolAccess>()
      .register_type<CacheKey>()
      .register_type<ContextStale>()
      .register_type<EffectParent>()
      .register_type<Turn>()
      .register_type<Partial>()
      .register_type<TurnOf>()
      .register_type<ActiveTurn>()
      .register_type<CallOf>()
      .register_type<Calls>()
      .register_type<SpawnedBy>()
      .register_type<Spawned>()
      .register_type<NoticeLevel>()
      .register_type<Notice>();
}

}  // namespace gantry_ecs::agent
