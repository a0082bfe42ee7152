// Compaction on command and its undo.
#include "gantry/basics/compaction/commands.h"

#include <limits>

#include <fmt/format.h>

#include "gantry/basics/compaction/near_window.h"
#include "gantry/basics/compaction/summary.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/memory/compaction.h"

namespace gantry_basics::compaction {

namespace {

using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;

}  // namespace

// `entries` counts what was put back, while `tokens` covers the whole conversation afterwards, so
// the two numbers do not describe the same messages.
std::string put_back_text(std::uint64_t entries, std::uint64_t tokens) {
  return fmt::format(
      "Put back the {} {} the newest compaction summarized; the model now gets about {} tokens of "
      "conversation.",
      entries, entries == 1 ? "entry" : "entries", compact_count(tokens));
}

// Starts a compaction the user asked for. Every check comes before the first spawn, so a refusal
// leaves nothing behind but its notice.
void on_compact(ecs::On<Compact> event, CompactAgents agents, ecs::Res<CompactionDefault> policy,
                ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  const ecs::Entity agent = event->entity;
  auto found = agents.get(agent);
  if (!found) return;
  const auto& [conversation, connection, busy] = *found;
  auto refuse = [&](std::string_view text) {
    notices.write(Notice{std::string(text), agent, NoticeLevel::Info});
  };
  if (busy) return refuse(turn_running_text);
  if (!connection) return refuse(no_model_text);

  SummaryTrigger trigger = SummaryTrigger::asked(event->focus);
  // The plan reads the trigger, which is moved into the Summarizing component only further down.
  auto plan = plan_summary(conversation, policy->policy, trigger, limits_of(*connection));
  if (!plan) return refuse(nothing_to_compact_text);

  // The compaction gets a turn of its own, spawned first because the summary call needs its entity
  // for CallOf.
  const ecs::Entity turn =
      commands.spawn(ecs::Name("compaction"), gantry_ecs::agent::TurnOf{agent}).id();
  gantry_ecs::stage::Effect effect;
  effect.label = "compaction";
  // No HoldOf is attached, since no model call waits for this summary. That is how `take_summary`
  // knows to end the turn itself when the call settles.
  commands.spawn(
      ecs::Name("summarizing older messages"),
      Summarizing{plan->first_kept, std::move(plan->state), std::nullopt, std::move(trigger)},
      gantry_ecs::turn::SideCall{agent}, gantry_ecs::stage::ForAgent{agent},
      gantry_ecs::agent::CallOf{turn}, std::move(effect));
}

// Undoes the newest compaction from the session's log. It works at once, without a model call or a
// turn, and any refusal or error returns before the context is marked stale.
void on_uncompact(ecs::On<Uncompact> event, UncompactAgents agents,
                  ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionStore>> store,
                  ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  const ecs::Entity agent = event->entity;
  auto found = agents.get(agent);
  if (!found) return;
  auto& [id, conversation, busy] = *found;
  if (busy) {
    notices.write(Notice{std::string(turn_running_text), agent, NoticeLevel::Info});
    return;
  }
  // A missing store resource and a resource holding no store are the same case: there is no log to
  // take the messages from.
  if (!store || !store->store) {
    notices.write(Notice{std::string(not_saved_text), agent, NoticeLevel::Error});
    return;
  }
  auto undone = gantry_memory::undo_summary(*conversation, *store->store, id.value,
                                            gantry_memory::compaction_author());
  if (!undone) {
    notices.write(Notice{fmt::format("Cannot undo the compaction: {}.", undone.error().text()),
                         agent, NoticeLevel::Error});
    return;
  }
  // The history was changed in place, so the agent's context has to be marked as out of date;
  // failed undos have returned by now.
  commands.entity(agent).try_insert(gantry_ecs::agent::ContextStale{});
  std::uint64_t tokens = 0;
  for (const auto& message : conversation->messages) {
    const std::uint64_t more = estimate_message_tokens(*message);
    // Compares against the space left below the maximum, so the sum saturates instead of wrapping
    // to a small number.
    tokens = more > std::numeric_limits<std::uint64_t>::max() - tokens
                 ? std::numeric_limits<std::uint64_t>::max()
                 : tokens + more;
  }
  notices.write(
      Notice{put_back_text(undone->splice.with.size(), tokens), agent, NoticeLevel::Info});
}

void add_compact_observers(ecs::App& app) {
  app.add_observer(ECS_OBSERVER(gantry_basics::compaction::on_compact));
  app.add_observer(ECS_OBSERVER(gantry_basics::compaction::on_uncompact));
}

}  // namespace gantry_basics::compaction
