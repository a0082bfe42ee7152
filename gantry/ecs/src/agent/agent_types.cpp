// The reflection of the agent world's own types (kept apart from their hooks in agent.cpp so
// that each compiles alone in reasonable time).
#include "agent_types.h"

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/reasoning_setting.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/session_log.h"

namespace gantry_ecs::agent {

namespace {

// Describes a component that is saved through its own pair of functions: write turns a T into
// JSON, and read returns a T or a JSON error. Being opaque, the type is handled through these
// functions and not field by field. The closures hold copies of both functions, since they are
// kept after this call returns.
template <class T, class Write, class Read>
void describe_saved(ecs::TypeBuilder<T>& type, std::string doc, Write write, Read read) {
  type.doc(std::move(doc))
      .opaque()
      .component()
      .default_value()
      .serialize([write](const T& value) { return write(value); },
                 [read](const json::Value& value) -> std::expected<T, ecs::Error> {
                   auto out = read(value);
                   // Only the error's text crosses over, as the registry expects an ecs::Error and
                   // not the JSON error type.
                   if (!out) return std::unexpected(ecs::Error{out.error().text()});
                   return std::move(*out);
                 })
      .data(session_log::saved_component<T>());
}

}  // namespace

}  // namespace gantry_ecs::agent

template <>
struct ecs::Reflect<gantry_ecs::agent::SystemPrompt> {
  static void describe(TypeBuilder<gantry_ecs::agent::SystemPrompt>& type) {
    using namespace gantry_ecs::agent;
    // The default prompt is therefore saved as null, not as an empty string.
    describe_saved(type, "the agent's own part of its system prompt; empty: none of its own",
                   system_prompt_value, read_system_prompt);
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::ToolAccess> {
  static void describe(TypeBuilder<gantry_ecs::agent::ToolAccess>& type) {
    using namespace gantry_ecs::agent;
    // Full access is saved as the string "All", and a list holding "a" as {"Only": ["a"]}.
    describe_saved(type, "which registered tools the agent may call: All, or Only those named",
                   tool_access_value, read_tool_access);
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::CacheKey> {
  static void describe(TypeBuilder<gantry_ecs::agent::CacheKey>& type) {
    using gantry_ecs::agent::CacheKey;
    // The key is described as a single element, without a converter pair, yet it carries the same
    // session log data that describe_saved attaches.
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
    // The component's presence is the whole information, so it is saved as {} and has nothing to
    // restore but itself.
    describe_saved(
        type, "the agent's last usage no longer counts its conversation",
        [](const ContextStale&) { return json::Value::object(); },
        [](const json::Value& value) -> json::Result<ContextStale> {
          // Both the type and the emptiness are tested, so null, [] and {"x": 1} are all refused.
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
    // An agent with no usage yet saves null; otherwise the value is the anchor's own JSON form.
    describe_saved(type,
                   "the usage of the agent's last reply that reported tokens and the entry it "
                   "counts through",
                   last_usage_value, read_last_usage);
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::AgentId> {
  static void describe(TypeBuilder<gantry_ecs::agent::AgentId>& type) {
    // There is no default value here: a new agent gets its id from the require closure in
    // register_agent_types, which calls AgentId::fresh().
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
    // The saved form is the bare number, so effect 7 is written as 7 and not as an object with a
    // field.
    type.doc("the effect the agent's model calls are recorded under")
        .opaque()
        .component()
        .serialize(
            [](const EffectParent& parent) { return json::Value(parent.effect); },
            [](const json::Value& value) { return EffectParent{value.get<std::uint64_t>()}; });
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::Turn> {
  static void describe(TypeBuilder<gantry_ecs::agent::Turn>& type) {
    // Only index is part of the reflected form. The start that open_turn also sets on a Turn is
    // not described, so code working through reflection doesn't see it.
    type.doc("where a turn stands: how many turns its agent started before it")
        .field("index", &gantry_ecs::agent::Turn::index)
        .component()
        .default_value();
  }
};
template <>
struct ecs::Reflect<gantry_core::completion::StreamedText> {
  static void describe(TypeBuilder<gantry_core::completion::StreamedText>& type) {
    using gantry_core::completion::StreamedText;
    // This type is described as a plain value, not a component, and its path is given explicitly.
    // Its form is one string, so only the joined text survives a round trip, not the pieces it
    // arrived in.
    type.path("gantry_core::completion::StreamedText")
        .doc("a streamed text")
        .opaque()
        .default_value()
        .serialize([](const StreamedText& text) { return json::Value(text.str()); },
                   [](const json::Value& value) { return StreamedText(value.get<std::string>()); });
  }
};
template <>
struct ecs::Reflect<gantry_ecs::agent::Partial> {
  static void describe(TypeBuilder<gantry_ecs::agent::Partial>& type) {
    // Text and reasoning are separate fields, so what the model has streamed of each can be read
    // on its own.
    type.doc("what a model call has streamed so far")
        .field("text", &gantry_ecs::agent::Partial::text)
        .field("reasoning", &gantry_ecs::agent::Partial::reasoning)
        .component()
        .default_value();
  }
};

// Describes a relationship component by its one member, so a link reads as the entity or entity
// list it holds. It has to be used outside namespace gantry_ecs, because a specialization of
// ecs::Reflect must be declared in a namespace that encloses ecs. The links get no default value.
#define GANTRY_REFLECT_RELATION(Type, member, text)                         \
  template <>                                                               \
  struct ecs::Reflect<gantry_ecs::agent::Type> {                            \
    static void describe(TypeBuilder<gantry_ecs::agent::Type>& type) {      \
      type.doc(text).element(&gantry_ecs::agent::Type::member).component(); \
    }                                                                       \
  };
// TurnOf, CallOf and SpawnedBy are the sides that code sets; ActiveTurn, Calls and Spawned are
// their opposite ends. These lines only describe the types: the hooks that keep both ends in step
// are installed by register_agent_types.
GANTRY_REFLECT_RELATION(TurnOf, agent, "the agent a turn runs for")
GANTRY_REFLECT_RELATION(ActiveTurn, turn, "the agent's running turn; present: busy")
GANTRY_REFLECT_RELATION(CallOf, turn, "the turn a call belongs to")
GANTRY_REFLECT_RELATION(Calls, entities, "the turn's calls in spawn order")
GANTRY_REFLECT_RELATION(SpawnedBy, parent, "the agent that spawned this one")
GANTRY_REFLECT_RELATION(Spawned, entities, "the agents this one spawned, in order")
#undef GANTRY_REFLECT_RELATION

namespace gantry_ecs::agent {

// A Reflect description alone does not put a type in the registry, so a new agent type needs a
// line here as well. Conversation, ReasoningSetting, NoticeLevel and Notice are listed too,
// although their descriptions live with their own code. register_agent_types calls this as its
// last step.
void register_agent_reflection(ecs::App& app) {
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
