// The restore of a resumed session, continued: the work a crash left open spawned again for each
// restored agent, parents before the agents they spawned.
#include "gantry/ecs/restore/restore.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gantry/core/conversation/call_marks.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/texts.h"

namespace gantry_ecs::restore {

namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;

namespace {

using CarryOnId =
    decltype(std::declval<ecs::World&>().register_system(&carry_on_restored, std::string()));

// The registration of `carry_on_restored`, kept so that later runs reuse it and its state.
struct ReconcileSystem {
  static constexpr std::string_view type_path = "gantry_ecs::restore::ReconcileSystem";
  CarryOnId id;
};

// The tool calls of the last model reply that no later record answers, in the reply's order.
std::vector<msg::ToolCall> open_calls(const conv::Conversation& conversation) {
  const auto& messages = conversation.messages;
  for (std::size_t at = messages.size(); at-- > 0;) {
    const auto* reply = std::get_if<msg::AssistantMessage>(&messages[at]->value);
    if (!reply) continue;
    std::vector<msg::ToolCall> calls;
    for (const auto& part : reply->content) {
      if (const auto* call = std::get_if<msg::ToolCall>(&part)) calls.push_back(*call);
    }
    for (std::size_t later = at + 1; later < messages.size(); ++later) {
      const auto* user = std::get_if<msg::Message::User>(&messages[later]->value);
      if (!user) continue;
      for (const auto& part : user->content) {
        const auto* result = std::get_if<msg::ToolResult>(&part);
        if (!result) continue;
        std::erase_if(calls, [&](const msg::ToolCall& call) { return call.id == result->call; });
      }
    }
    return calls;
  }
  return {};
}

// A reply that failed or was cut off is passed over; the first other record decides.
bool waits_for_reply(const conv::Conversation& conversation) {
  if (conversation.halted) return false;
  for (auto it = conversation.messages.rbegin(); it != conversation.messages.rend(); ++it) {
    if (const auto* reply = std::get_if<msg::AssistantMessage>(&(*it)->value)) {
      const bool failed = reply->stop && (reply->stop->kind == msg::StopReason::Kind::error ||
                                          reply->stop->kind == msg::StopReason::Kind::aborted);
      if (failed) continue;
      return false;
    }
    return std::holds_alternative<msg::Message::User>((*it)->value);
  }
  return false;
}

}  // namespace

void reconcile(ecs::World& world) {
  std::optional<RestoredAgents> restored = world.remove_resource<RestoredAgents>();
  if (!restored) return;
  std::stable_sort(restored->agents.begin(), restored->agents.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [depth, agent] : restored->agents) {
    if (!world.contains_resource<ReconcileSystem>()) {
      world.insert_resource(ReconcileSystem{
          world.register_system(&carry_on_restored, "gantry_ecs::restore::carry_on_restored")});
    }
    const auto id = world.resource<ReconcileSystem>().id;
    auto ran = world.run_system_with(id, agent);
    if (!ran) {
      ecs::log(ecs::LogLevel::Warn, log_target,
               fmt::format("{}{}", reconcile_failed, ran.error().text()));
    }
    world.flush();
  }
}

void carry_on_restored(ecs::In<ecs::Entity> input, ecs::Query<ecs::Mut<agent::Conversation>> agents,
                       ecs::Res<effects::Effects> effects, ecs::Commands commands) {
  const ecs::Entity agent = *input;
  auto found = agents.get(agent);
  if (!found) return;
  auto& conversation = *found;
  const conv::Conversation& read = conversation.read();

  const std::vector<msg::ToolCall> calls = open_calls(read);
  const bool waiting = calls.empty() && waits_for_reply(read);
  const bool idle = calls.empty() && !waiting;

  // A later mark for the same call replaces an earlier one.
  std::vector<std::pair<msg::CallId, conv::CallMark>> marks;
  auto mark_of = [&](const msg::CallId& call) {
    return std::ranges::find_if(marks, [&](const auto& kept) { return kept.first == call; });
  };
  std::vector<std::uint64_t> stale;
  for (auto& [aside, mark] : conv::read_call_marks(read.asides)) {
    const bool open = std::ranges::any_of(
        calls, [&](const msg::ToolCall& call) { return call.id == mark.call(); });
    if (open) {
      if (auto kept = mark_of(mark.call()); kept != marks.end()) {
        kept->second = mark;
      } else {
        marks.emplace_back(mark.call(), mark);
      }
    } else {
      stale.push_back(aside);
    }
  }
  // The marks of calls no longer open leave what the agent holds, and only that: a load alone
  // writes nothing (a removal line would be a change the release before refuses), and every
  // later load finds them stale again.
  if (!stale.empty()) {
    std::erase_if(conversation->asides, [&](const auto& held) {
      return std::ranges::find(stale, held.first) != stale.end();
    });
  }

  if (!calls.empty()) {
    const std::uint64_t effect = effects->counter.next();
    const ecs::Entity turn =
        commands.spawn(agent::TurnOf{agent}, agent::Turn{0, std::nullopt}, Restored{}).id();
    (void)effect;
    for (const msg::ToolCall& call : calls) {
      stage::Effect recorded;
      recorded.parent = effect;
      const ecs::Entity spawned =
          commands
              .spawn(tools::ToolRequest{call}, std::move(recorded), agent::CallOf{turn},
                     stage::ForAgent{agent}, Restored{})
              .id();
      auto mark = mark_of(call.id);
      if (mark == marks.end()) continue;
      Interrupted interrupted;
      if (const auto* settled = std::get_if<conv::CallMark::Settled>(&mark->second.value)) {
        interrupted.result = settled->result;
      }
      commands.entity(spawned).insert(std::move(interrupted));
    }
  } else if (waiting) {
    const ecs::Entity turn = commands.spawn(agent::TurnOf{agent}, Restored{}).id();
    commands.spawn(turn::TurnCall{}, agent::CallOf{turn}, stage::ForAgent{agent}, Restored{});
  }

  const stage::Started now = stage::Started::now();
  for (const auto& [aside, value] : read.asides) {
    if (value.kind != inbox::inbox_aside_key) continue;
    json::Value scratch;
    auto message = inbox::read_incoming(value.value.read(scratch));
    if (!message) continue;
    const ecs::Entity spawned = commands
                                    .spawn(std::move(*message), stage::ForAgent{agent}, now,
                                           Restored{}, inbox::InboxMark{aside})
                                    .id();
    if (idle) commands.entity(spawned).insert(inbox::Unsent{});
  }
}

}  // namespace gantry_ecs::restore
