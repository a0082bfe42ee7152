// Applying settled summary and notes calls.
#include "gantry/basics/compaction/apply.h"

#include <fmt/format.h>

#include "gantry/basics/compaction/near_window.h"
#include "gantry/basics/compaction/replies.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/memory/compaction.h"

namespace gantry_basics::compaction {

namespace agent = gantry_ecs::agent;
namespace stage = gantry_ecs::stage;
using agent::Notice;
using agent::NoticeLevel;

namespace {

// Sums the half-open range [from, to), clipped to the messages there are, so an empty range gives
// 0. The sum saturates instead of wrapping.
std::uint64_t estimate_range(const gantry_core::conversation::Conversation& conversation,
                             std::size_t from, std::size_t to) {
  std::uint64_t sum = 0;
  for (std::size_t i = from; i < to && i < conversation.messages.size(); ++i) {
    sum = add_tokens(sum, estimate_message_tokens(*conversation.messages[i]));
  }
  return sum;
}

// Null means either that no call is held or that the held entity has no matching effect row;
// spawn_replacement_call accepts both and then leaves the parent unset.
const stage::Effect* effect_of(const EffectsOf& effects, const stage::HoldOf* hold) {
  if (!hold) return nullptr;
  auto row = effects.get(hold->held);
  return row ? &*row : nullptr;
}

}  // namespace

// Puts a new turn call in the place of the held one, for the same turn and agent. The recovery
// step travels with it, so `decide` knows what has been tried and does not repeat it.
void spawn_replacement_call(ecs::Commands& commands, ecs::Entity turn, ecs::Entity agent,
                            ecs::Entity held, const stage::Effect* held_effect, Recovering step) {
  stage::Effect fresh;
  // Only the identity carries over: the replacement is recorded under the same parent.
  if (held_effect) fresh.parent = held_effect->parent;
  const ecs::Entity next = commands
                               .spawn(gantry_ecs::turn::TurnCall{}, agent::CallOf{turn},
                                      stage::ForAgent{agent}, std::move(fresh), step)
                               .id();
  // The link is queued behind the spawn, and both entities are checked when it runs, because
  // either may be gone by then.
  commands.queue([held, next](ecs::World& world) {
    if (world.contains(held) && world.contains(next)) world.insert(held, stage::SupersededBy{next});
  });
}

// Chooses singular or plural for both groups: 12 summarized and 1 kept reads "Compacted 12
// messages ... and kept the newest message ... as it was".
std::string summary_notice_text(std::uint64_t summarized, std::uint64_t summarized_tokens,
                                std::uint64_t kept, std::uint64_t kept_tokens,
                                std::uint64_t total_tokens) {
  const std::string kept_text =
      kept == 1 ? std::string("the newest message") : fmt::format("the newest {} messages", kept);
  return fmt::format(
      "Compacted {} {} (about {} tokens) into a summary and kept {} (about {} tokens) {}; the "
      "model now gets about {} tokens of conversation.",
      summarized, summarized == 1 ? "message" : "messages", compact_count(summarized_tokens),
      kept_text, compact_count(kept_tokens), kept == 1 ? "as it was" : "as they were",
      compact_count(total_tokens));
}

// Runs once a summary call has settled and ends in one of three states: `summarized`, a `failure`
// with its reason, or neither, which means cancelled. The steps after the reply is handled depend
// on those states: notices, the fallback clearing, the stale mark, and finally what becomes of the
// held call or of the turn.
void take_summary(ecs::On<ecs::Add, stage::Settled> settled, SettledSummaries calls,
                  EffectsOf effects, EndedTurns ended, Conversations conversations,
                  ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  auto row = calls.get(settled.entity());
  if (!row) return;
  const auto& [call_of, for_agent, summarizing, outcome, hold, fallback] = *row;
  const ecs::Entity agent = for_agent.agent;
  auto conversation_row = conversations.get(agent);
  if (!conversation_row) return;
  auto& conversation = *conversation_row;
  // Remembered so that the end of the function can tell whether anything, a summary or a fallback
  // clearing, really changed the conversation.
  const std::uint64_t revision = conversation.read().changes;

  const bool turn_ended = ended.get(call_of.turn).has_value();
  std::optional<std::string> failure;  // a reason: failed; none with `summarized` false: cancelled
  bool summarized = false;
  // When the turn has already ended the reply is not even looked at: the conversation stays as it
  // is and the call counts as cancelled.
  if (!turn_ended) {
    const CompactionReply reply = check_compaction_reply(outcome, summarizing.reply);
    if (const auto* failed = std::get_if<CompactionReply::Failed>(&reply.value)) {
      failure = failed->reason;
    } else {
      const std::string& text = std::get<CompactionReply::Text>(reply.value).text;
      const auto& messages = conversation.read();
      // Without a first kept message the split lies at the end: everything is summarized and
      // nothing is kept.
      std::optional<std::size_t> split = messages.messages.size();
      if (summarizing.first_kept) {
        // The boundary is looked up by id because positions may have shifted while the model wrote
        // the summary. If the id is no longer there, `split` stays empty and the summary is
        // dropped.
        split.reset();
        for (std::size_t i = 0; i < messages.meta.size(); ++i) {
          if (messages.meta[i].id == *summarizing.first_kept) split = i;
        }
      }
      if (!split) {
        failure = "the messages it kept were taken out";
      } else {
        const std::size_t size = messages.messages.size();
        // Both estimates must be taken before the summary is applied, since `split` and `size`
        // index the old list. With 10 messages and a split of 7, the notice reports 7 summarized
        // and 3 kept.
        const std::uint64_t old_tokens = estimate_range(messages, 0, *split);
        const std::uint64_t kept_tokens = estimate_range(messages, *split, size);
        const gantry_memory::SummaryState state{text, summarizing.state.tracked};
        if (!gantry_memory::compaction_summary_message(*conversation, summarizing.first_kept,
                                                       state)) {
          failure = "the summary was empty";
        } else {
          summarized = true;
          const auto& now = conversation.read();
          notices.write(Notice{summary_notice_text(*split, old_tokens, size - *split, kept_tokens,
                                                   estimate_range(now, 0, now.messages.size())),
                               agent, NoticeLevel::Info});
        }
      }
    }
  }
  bool cleared = false;
  if (!summarized && !failure) {
    notices.write(Notice{"Compaction cancelled.", agent, NoticeLevel::Info});
  }
  if (failure) {
    notices.write(
        Notice{fmt::format("Compaction failed: {}.", *failure), agent, NoticeLevel::Error});
    // A failed summary can still free space by clearing old tool outputs. The choice is made on
    // the conversation as it is now, and an empty selection changes nothing and writes no notice.
    if (fallback) {
      const OutputClearing selection =
          plan_clearing(fallback->keep_tokens, fallback->keep_under, conversation.read());
      if (selection.count != 0) {
        const auto [count, tokens] = clear_selected_outputs(selection, *conversation);
        notices.write(clearing_notice(agent, summarizing.trigger, count, tokens, " instead"));
        cleared = true;
      }
    }
  }
  // Compares with the count from the start, so a cancelled call, or a failed one that cleared
  // nothing, does not mark the context stale.
  if (conversation.read().changes != revision) {
    commands.entity(agent).try_insert(agent::ContextStale{});
  }
  if (hold) {
    // A held call is replaced when the conversation shrank, or when the trigger was anything but
    // an outgrown request. A clearing done instead of the summary also carries NotSummarized, so
    // no second summary is tried.
    if (summarized || cleared || summarizing.trigger.kind != SummaryTrigger::Kind::Outgrew) {
      spawn_replacement_call(commands, call_of.turn, agent, hold->held, effect_of(effects, hold),
                             summarized ? Recovering::Compacted : Recovering::NotSummarized);
    } else {
      // The request had outgrown its limit and nothing was made smaller, so no new call is
      // spawned; the held one keeps its place and only gets the step.
      commands.entity(hold->held).try_insert(Recovering::NotSummarized);
    }
  }
  // A summary without a hold ends the compaction's own turn (of /compact) unless it ended
  // already. The agent world's turn outcomes have no variant for a plugin's word; a stop with the
  // word as its reason ends and records the turn like any other, without a failure notice.
  if (!hold && !turn_ended) {
    commands.entity(call_of.turn)
        .try_insert(agent::TurnOutcome{agent::TurnOutcome::Stopped{std::string(compacted_word)}});
  }
}

// Clears the selected outputs once the notes call has settled. A text reply is stored as notes
// along with the clearing, a failure with a reason clears without notes, and a failure without a
// reason, or an ended turn, cancels and clears nothing.
void take_notes(ecs::On<ecs::Add, stage::Settled> settled, SettledNotes calls, EffectsOf effects,
                EndedTurns ended, Conversations conversations, ecs::Commands commands,
                ecs::MessageWriter<Notice> notices) {
  auto row = calls.get(settled.entity());
  if (!row) return;
  const auto& [call_of, for_agent, noting, outcome, hold] = *row;
  const ecs::Entity agent = for_agent.agent;
  auto conversation_row = conversations.get(agent);
  if (!conversation_row) return;
  auto& conversation = *conversation_row;
  const std::uint64_t revision = conversation.read().changes;

  bool cancelled = ended.get(call_of.turn).has_value();
  if (!cancelled) {
    const CompactionReply reply = check_compaction_reply(outcome, noting.reply);
    if (const auto* text = std::get_if<CompactionReply::Text>(&reply.value)) {
      const auto [count, tokens] =
          clear_selected_outputs(noting.clearing, *conversation, text->text);
      notices.write(clearing_notice(agent, noting.trigger, count, tokens,
                                    ", after the model noted what they held"));
    } else if (const auto& reason = std::get<CompactionReply::Failed>(reply.value).reason) {
      const auto [count, tokens] = clear_selected_outputs(noting.clearing, *conversation);
      notices.write(clearing_notice(agent, noting.trigger, count, tokens,
                                    fmt::format(" without notes: {}", *reason)));
    } else {
      cancelled = true;
    }
  }
  if (cancelled) notices.write(Notice{"Clearing cancelled.", agent, NoticeLevel::Info});
  if (conversation.read().changes != revision) {
    commands.entity(agent).try_insert(agent::ContextStale{});
  }
  // A failed notes call still cleared the outputs, so its replacement is marked Cleared like a
  // successful one; only a cancelled one gets NotSummarized. Without a hold there is no call to
  // replace.
  if (hold) {
    spawn_replacement_call(commands, call_of.turn, agent, hold->held, effect_of(effects, hold),
                           cancelled ? Recovering::NotSummarized : Recovering::Cleared);
  }
}

}  // namespace gantry_basics::compaction
