// Overflow recovery: clear, then summarize, then let the failure stand.
#include "gantry/basics/compaction/overflow.h"

#include <filesystem>
#include <system_error>

#include "gantry/basics/compaction/apply.h"
#include "gantry/basics/compaction/near_window.h"
#include "gantry/basics/compaction/summary.h"

namespace gantry_basics::compaction {

namespace agent = gantry_ecs::agent;

// Works through failed calls whose retry verdict is an overflow and tries to get the turn going
// again. A call without a Recovering marker may have its selected outputs cleared and be sent
// again as a replacement marked Cleared. If that replacement overflows too, it returns here and
// can only be summarized. Where clearing would first need notes, a summary is tried before it and
// clearing is the fallback. When neither remedy applies, the loop leaves the call untouched.
void recover_from_overflow(FailedTurnCalls calls, RecoveringAgents agents,
                           ecs::Res<CompactionDefault> defaults,
                           ecs::Res<gantry_harness::workspace::ProjectWorkspace> workspace,
                           ecs::Res<gantry_harness::services::ProjectRoot> root,
                           ecs::MessageWriter<agent::Notice> notices, ecs::Commands commands) {
  (void)workspace;
  const PolicyTable& policy = defaults->policy;
  for (auto [call, request, sent_to, verdict, effect, call_of, for_agent, recovering] : calls) {
    // Only overflows, and only on the first step or after a clearing.
    if (!std::holds_alternative<gantry_ecs::turn::RetryVerdict::Overflow>(verdict.value)) continue;
    if (recovering && *recovering != Recovering::Cleared) continue;
    const ecs::Entity agent_id = for_agent.agent;
    auto row = agents.get(agent_id);
    if (!row) continue;
    auto& [conversation, work_dir] = *row;
    // No calibration ratio applies after an overflow.
    const OutputClearing selection =
        plan_clearing(policy.clearing.keep_tokens, policy.clearing.keep_under, conversation.read());
    // A call marked Cleared leaves both flags below false, so the same outputs are not cleared a
    // second time.
    const bool first_step = !recovering;
    bool clear = false;
    bool clear_if_not_summarized = false;
    // With nothing selected, clearing would resend the same oversized history, so the call goes to
    // the summary instead.
    if (first_step && selection.count != 0) {
      const std::filesystem::path folder = work_dir ? work_dir->path : root->path;
      const bool notes = needs_notes(conversation.read(), folder, selection, policy, file_found);
      clear = !notes;
      clear_if_not_summarized = notes;
    }
    // Summarize, always as a transcript.
    if (!clear) {
      // Borrows the policy, conversation and request by pointer, so it has to be used before the
      // clearing below changes the conversation.
      const SummarySpawn spawn{agent_id,
                               call_of.turn,
                               call,
                               &policy,
                               SummaryTrigger::outgrew(),
                               &conversation.read(),
                               &request,
                               limits_of(sent_to.connection),
                               std::nullopt,
                               sent_to.connection};
      if (spawn_summary_call(spawn, commands, notices)) {
        notices.write(
            agent::Notice{std::string(summarizing_again_text), agent_id, agent::NoticeLevel::Warn});
        continue;
      }
      // Reached when no summary call was spawned; a call already marked Cleared stops here.
      if (!clear_if_not_summarized) continue;
    }
    // Clear and send again.
    const std::uint64_t changes = conversation.read().changes;
    const auto [count, tokens] = clear_selected_outputs(selection, *conversation);
    if (conversation.read().changes != changes) {
      commands.entity(agent_id).try_insert(agent::ContextStale{});
    }
    notices.write(clearing_notice(agent_id, SummaryTrigger::outgrew(), count, tokens,
                                  " and sending it again"));
    // The Cleared marker is what sends a second overflow to the summary.
    spawn_replacement_call(commands, call_of.turn, agent_id, call, &effect, Recovering::Cleared);
  }
}

}  // namespace gantry_basics::compaction
