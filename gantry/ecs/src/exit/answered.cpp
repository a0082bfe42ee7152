// At exit, the tool results already known for a turn left for the restart go into its agent's
// conversation, so that the saved conversation holds them when the session resumes.
#include <algorithm>
#include <utility>
#include <vector>

#include "gantry/core/conversation/conversation.h"
#include "gantry/ecs/exit/exit.h"

namespace gantry_ecs::turn {

namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;

namespace {

// Field positions of a `ReplyCall` row.
constexpr std::size_t effect_at = 0;
constexpr std::size_t request_at = 1;
constexpr std::size_t outcome_at = 2;
constexpr std::size_t if_stopped_at = 3;
constexpr std::size_t successor_at = 4;
constexpr std::size_t settled_at = 9;

// The result of `call` carrying `answer` as it stands.
msg::ToolResult plain_result(const msg::ToolCall& call, msg::ToolDisposition answer) {
  return std::visit(
      [&](auto&& value) {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, msg::ToolDisposition::Success> ||
                      std::is_same_v<V, msg::ToolDisposition::Skipped>) {
          return msg::ToolResult{call.id, call.function.name, std::move(value.output), false};
        } else {
          return msg::ToolResult{call.id, call.function.name, std::move(value.error.model_output),
                                 true};
        }
      },
      std::move(answer.value));
}

// The reply's calls in the turn's order: each call recorded under the reply, once per call id,
// replaced by the last of its successors.
std::vector<ecs::Entity> reply_calls(const agent::Calls& listed, std::uint64_t reply,
                                     const ReplyCall& calls) {
  std::vector<ecs::Entity> selected;
  std::vector<msg::CallId> ids;
  for (const ecs::Entity entity : listed.entities) {
    auto row = calls.get(entity);
    if (!row || std::get<effect_at>(*row).parent != reply) continue;
    const msg::CallId& id = std::get<request_at>(*row).call.id;
    if (std::ranges::find(ids, id) != ids.end()) continue;
    ecs::Entity in_hand = entity;
    for (std::size_t step = 0; step < listed.entities.size(); ++step) {
      const stage::SupersededBy* successor = std::get<successor_at>(*calls.get(in_hand));
      if (!successor || !calls.contains(successor->successor)) break;
      in_hand = successor->successor;
    }
    selected.push_back(in_hand);
    ids.push_back(std::get<request_at>(*calls.get(in_hand)).call.id);
  }
  return selected;
}

}  // namespace

void log_answered_results(
    ecs::Query<const agent::TurnOf&, const agent::Turn&, const agent::Calls&> turns,
    ReplyCall calls, ecs::Query<const agent::AgentId&, ecs::Mut<agent::Conversation>> agents) {
  for (const auto& [turn_of, turn, listed] : turns) {
    if (!turn.pending_reply) continue;
    std::vector<msg::UserContent> results;
    for (const ecs::Entity call : reply_calls(listed, *turn.pending_reply, calls)) {
      const auto row = *calls.get(call);
      const msg::ToolCall& asked = std::get<request_at>(row).call;
      const stage::Outcome* outcome = std::get<outcome_at>(row);
      const stage::IfStopped* if_stopped = std::get<if_stopped_at>(row);
      if (outcome && std::get<settled_at>(row)) {
        // Redacted when it came in, before the call settled.
        results.emplace_back(plain_result(asked, tool_disposition(*outcome)));
      } else if (outcome) {
        results.emplace_back(masked_result(asked, tool_disposition(*outcome)));
      } else if (if_stopped) {
        results.emplace_back(masked_result(asked, tool_disposition(if_stopped->outcome)));
      }
    }
    if (results.empty()) continue;
    auto agent = agents.get(turn_of.agent);
    if (!agent) continue;
    auto& [id, conversation] = *agent;
    std::vector<conv::Entry> entries(1);
    entries[0].message =
        std::make_shared<const msg::Message>(msg::Message::user(std::move(results)));
    conv::add_stop_note(*conversation, std::move(entries));
  }
}

}  // namespace gantry_ecs::turn
