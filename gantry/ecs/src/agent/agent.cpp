/*
 * Sets up the agent world's components and converts its settings to and from their saved JSON.
 * register_agent_types wires the parts together: inserting TurnOf brings in Turn, whose hook
 * open_turn numbers it from the agent's conversation, and a Conversation that goes away hands its
 * outbox to the session log first. Each *_value function has a read_* partner that accepts what it
 * writes and returns an error for a shape it doesn't know. These pairs are what the type
 * descriptions use for saving.
 */
#include "gantry/ecs/agent/agent.h"

#include "agent_types.h"

#include <algorithm>

#include "gantry/core/serve/turn_record.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/agent/tree.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/model/reasoning_setting.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::agent {

namespace {

// The names listed in an unknown-variant error, for the string form and the object form alike.
constexpr std::string_view tool_access_variants[] = {"All", "Only"};

}  // namespace

AgentId AgentId::fresh() {
  return AgentId{gantry_core::completion::message::Uuid::random_v4().text()};
}

// No list allows every tool, but an empty list allows none. Names must match exactly, so a list
// holding "read" refuses "Read".
bool ToolAccess::allows(std::string_view tool) const {
  return !only || std::ranges::any_of(*only, [&](const std::string& name) { return name == tool; });
}

// Empty for an outcome that is neither Failed nor Stopped. A Failed with the text "timeout" gives
// "the turn failed: timeout"; a stop that carries no reason of its own falls back to
// user_stopped_text.
std::optional<std::string> TurnOutcome::stop_reason() const {
  if (const auto* failed = std::get_if<Failed>(&value)) return "the turn failed: " + failed->text;
  if (const auto* stopped = std::get_if<Stopped>(&value)) {
    return stopped->reason ? *stopped->reason : std::string(user_stopped_text);
  }
  return std::nullopt;
}

// A null outcome counts as having no stop reason, so a lookup that found nothing can be passed
// straight in.
std::optional<std::string> stop_reason(const TurnOutcome* outcome) {
  return outcome ? outcome->stop_reason() : std::nullopt;
}

// An empty prompt is written as null, and read_system_prompt turns null back into the default
// prompt.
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

// An empty list is written as {"Only": []}, which stays distinct from "All": the first refuses
// every tool, the second refuses none.
json::Value tool_access_value(const ToolAccess& access) {
  if (!access.only) return json::Value("All");
  json::Value names = json::Value::array();
  for (const auto& name : *access.only)
    names.push_back(name);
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
  // Exactly one member is required before begin() is used below, so both {} and {"Only": [], "x":
  // 1} end here.
  if (!value.is_object() || value.size() != 1) {
    return std::unexpected(json::errors::custom("invalid type: " + json::describe(value) +
                                                ", expected \"All\" or {\"Only\": [...]}"));
  }
  const auto member = value.begin();
  const std::string& key = member.key();
  const json::Value& names = member.value();
  if (key != "Only")
    return std::unexpected(json::errors::unknown_variant(key, tool_access_variants));
  if (!names.is_array()) {
    return std::unexpected(
        json::errors::custom("invalid type: " + json::describe(names) + ", expected a sequence"));
  }
  std::vector<std::string> list;
  for (const auto& name : names) {
    // One entry that is not a string rejects the whole value; a partly read list is never
    // returned.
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

// Null means no usage has been recorded. An anchor that can't be read is passed on as an error,
// not treated as null.
json::Result<LastUsage> read_last_usage(const json::Value& value) {
  if (value.is_null()) return LastUsage{};
  auto anchor = gantry_core::completion::read_anchor(value);
  if (!anchor) return std::unexpected(anchor.error());
  return LastUsage{std::move(*anchor)};
}

namespace {

// A new turn works for its agent and takes its place in the agent's conversation: a restored
// turn continues the turn record the saved session left open, any other opens the next one.
void open_turn(ecs::DeferredWorld& world, ecs::HookContext context) {
  const ecs::Entity turn = context.entity;
  const auto* of = world.get<TurnOf>(turn);
  // The agent is found through TurnOf, so a Turn on an entity without it is neither linked nor
  // numbered.
  if (!of) return;
  const ecs::Entity agent = of->agent;
  world.commands().entity(turn).try_insert(stage::ForAgent{agent});
  auto conversation = world.get_mut<Conversation>(agent);
  if (!conversation) return;
  std::optional<gantry_core::serve::TurnRecord> record;
  // Asides are searched from newest to oldest, skipping those that aren't turn records. The first
  // record found decides: with an open turn 0 followed by an ended turn 1, the search stops at
  // turn 1 and a new record is opened, so older open records are not resumed.
  if (world.get<restore::Restored>(turn)) {
    for (auto it = conversation->asides.rbegin(); it != conversation->asides.rend(); ++it) {
      auto newest = gantry_core::serve::read_turn_record(it->second);
      if (!newest) continue;
      if (!newest->end) record = std::move(*newest);
      break;
    }
  }
  if (!record) record = gantry_core::serve::open_turn_record(*conversation).first;
  // Turn takes its index and start from the record, whether resumed or new, so the component and
  // the conversation agree.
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
  // Saving works on the conversation without marking it as changed, so the save itself doesn't
  // look like another edit.
  for (auto& change :
       log->save_changes(context.entity, saved_id, conversation.bypass_change_detection())) {
    world.write_message(std::move(change));
  }
}

}  // namespace

void register_agent_types(ecs::App& app) {
  app.relationship<&TurnOf::agent, &ActiveTurn::turn>();
  // Linked despawn makes a turn's calls go away with the turn.
  app.relationship<&CallOf::turn, &Calls::entities>({.linked_despawn = true});
  // SpawnedBy and Spawned get their hooks here, not through app.relationship, because their insert
  // hook also refuses links that would close a cycle.
  install_agent_tree(app.world());
  app.add_message<Notice>();

  // Spawning Agent alone is enough to get a complete agent. Required components fill in only what
  // is absent, so an agent spawned with an AgentId keeps it and fresh() is not used.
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
  // Hooked on discard because replacing a component discards the old value without removing the
  // component.
  app.component<Conversation>().on_discard(save_leaving_conversation);
  // A turn's outcome coming or going moves the agent loop.
  constexpr std::string_view outcome_path = TurnOutcome::type_path;
  // on_insert also runs when one outcome overwrites another, so a replaced outcome is noted as a
  // move too.
  app.component<TurnOutcome>()
      .on_insert([](ecs::DeferredWorld& world, ecs::HookContext context) {
        stage::note_move(world, outcome_path, context.entity);
      })
      .on_remove([](ecs::DeferredWorld& world, ecs::HookContext context) {
        stage::note_move(world, outcome_path, context.entity);
      });

  register_agent_reflection(app);
}

}  // namespace gantry_ecs::agent
