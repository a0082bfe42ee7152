// The compaction plugin's systems: the "/compact" command, the near-window check and the carrying
// of the recovery step to a superseding call (plugin_systems.cpp registers them).
#include "gantry/basics/compaction/plugin.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "gantry/basics/compaction/apply.h"
#include "gantry/basics/compaction/commands.h"
#include "gantry/basics/compaction/near_window.h"
#include "gantry/basics/compaction/overflow.h"
#include "gantry/basics/compaction/replies.h"
#include "gantry/basics/compaction/retry.h"
#include "gantry/basics/compaction/summary.h"
#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/stage/schedule.h"
#include "gantry/ecs/turn/supersede.h"
#include "gantry/harness/settings/settings.h"

namespace gantry_basics::compaction {

namespace agent = gantry_ecs::agent;
namespace stage = gantry_ecs::stage;
namespace turn = gantry_ecs::turn;
using gantry_ecs::agent::Notice;

namespace {

// Checks admitted turn calls against the model's window before they go out. For each call,
// compact_near_the_window counts the request's tokens, lets decide pick a path, then carries it
// out: fail the call, spawn a summary or notes call, clear outputs, or let it through. A summary
// or notes call that cannot be made falls back towards clearing. A call that gets through receives
// an output limit, and its count is stored on the agent for later counts. Separately,
// compact_command turns the command into an event, and carry_recovery keeps the recovery step
// across superseding calls.
std::optional<std::uint64_t> reasoning_budget(
    const gantry_core::completion::CompletionRequest& request) {
  const auto& reasoning = request.options.reasoning;
  if (!reasoning || reasoning->kind() != gantry_core::completion::Reasoning::Kind::budget) {
    return std::nullopt;
  }
  return reasoning->tokens();
}

// A ratio above 1 shrinks the budget: 40000 tokens at ratio 1.25 become 32000.
std::uint64_t divided(std::uint64_t tokens, double ratio) {
  return tokens_of(static_cast<double>(tokens) / ratio);
}

// Carries the provider kind and the context-length code, so readers of the outcome see a
// context-length failure although the call was stopped here.
stage::Outcome does_not_fit() {
  gantry_core::serve::ServeFailure failure;
  failure.kind = gantry_core::serve::FailureKind::provider;
  failure.message = std::string(does_not_fit_text);
  failure.code = std::string(context_length_exceeded);
  return stage::Outcome::failure(std::move(failure));
}

// Sets the request's maximum output tokens to the room, or leaves it without one.
void set_answer_limit(turn::ModelRequest& request, const AnswerBudget& answer,
                      std::uint64_t tokens) {
  if (!answer.known() || !request.request) return;
  const std::uint64_t room = answer.room(tokens);
  // A room of zero becomes no limit at all, not a limit of zero tokens.
  const std::optional<std::uint64_t> limit =
      room == 0 ? std::nullopt : std::optional<std::uint64_t>(room);
  if (request.request->max_tokens == limit) return;
  // Copies of a ModelRequest share the inner request through its pointer, so the limit goes into a
  // fresh copy and other holders keep theirs.
  auto changed = std::make_shared<gantry_core::completion::CompletionRequest>(*request.request);
  changed->max_tokens = limit;
  request.request = std::move(changed);
}

// The adapted pointer refers into the query row, so a context must not outlive the loop iteration
// that built it.
struct CallContext {
  ecs::Entity call;
  ecs::Entity agent;
  ecs::Entity turn;
  const turn::Adapted* adapted = nullptr;
};

// The selection travels inside Noting, so the outputs chosen now are still known when the notes
// call settles. HoldOf names the call being checked, while the new call has an Effect of its own.
void spawn_notes_call(const CallContext& at, const OutputClearing& selection,
                      turn::ModelRequest request, ecs::Commands& commands) {
  stage::Effect effect;
  effect.label = std::string(owner);
  commands.spawn(ecs::Name(std::string(notes_call_name)),
                 Noting{selection, std::nullopt, SummaryTrigger::near_window()}, std::move(effect),
                 std::move(request), stage::ForAgent{at.agent}, agent::CallOf{at.turn},
                 stage::HoldOf{at.call});
}

}  // namespace

// Only triggers the event; the observers of Compact do the work. The argument text is moved out,
// so args is spent afterwards.
void compact_command(ecs::In<gantry_harness::commands::CommandArgs> args, ecs::Commands commands) {
  commands.trigger(Compact{args->agent, std::move(args->args)});
}

void compact_near_the_window(AdmittedTurnCalls calls, NearAgents agents,
                             ecs::Res<CompactionDefault> defaults,
                             ecs::Res<gantry_harness::workspace::ProjectWorkspace> workspace,
                             ecs::Res<gantry_harness::services::ProjectRoot> root,
                             ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  (void)workspace;
  const PolicyTable& policy = defaults->policy;
  for (auto [call, request_ref, adapted, call_of, for_agent, recovering] : calls) {
    auto row = agents.get(for_agent.agent);
    if (!row) continue;
    auto& [conversation_ref, work_dir, last_usage, sent] = *row;
    const CallContext at{call, for_agent.agent, call_of.turn, &adapted};
    const turn::ModelRequest& request = request_ref.read();
    const ModelLimits limits = limits_of(adapted.connection);
    const std::string connection = adapted.connection.reference();
    const std::string system = gantry_ecs::prompt::render_prompt(request.prompt);
    // Takes the request as a parameter because it is used twice, before and after clearing. The
    // system text is rendered once, since clearing touches only the history.
    auto view = [&](const turn::ModelRequest& r) {
      return RequestView{connection, system, r.request.get(), &r.history};
    };
    const std::optional<Sent> last_sent = sent ? std::optional<Sent>(*sent) : std::nullopt;
    TokenCount count = count_request_tokens(view(request), last_usage.value, last_sent);
    const std::optional<Recovering> step =
        recovering ? std::optional<Recovering>(*recovering) : std::nullopt;
    AnswerBudget answer;
    if (request.request) {
      answer.max_tokens = request.request->max_tokens;
      answer.reasoning_budget = reasoning_budget(*request.request);
    }
    answer.limits = limits;

    NearInput input;
    input.tokens = count.tokens;
    input.answer = answer;
    input.reserve = policy.limits.reserve;
    input.recovering = step;
    input.ratio = calibration_ratio(count.tokens, count.estimate);
    // A copy for this call, as the ratio can differ between calls and the shared policy must stay
    // as configured. With ratio 2, a keep_recent of 20000 becomes 10000.
    PolicyTable working = policy;
    working.clearing.keep_tokens = divided(policy.clearing.keep_tokens, input.ratio);
    working.keep_recent = divided(policy.keep_recent, input.ratio);

    const bool near = is_near(count.tokens, answer, policy.limits.reserve);
    // Stays empty unless the call is near the window, which spares planning for calls that have
    // plenty of room.
    OutputClearing selection;
    if (near) {
      selection = plan_clearing(working.clearing.keep_tokens, working.clearing.keep_under,
                                conversation_ref.read());
    }
    input.selection_tokens = selection.tokens;
    input.selection_count = selection.count;
    const auto window = limits.window();
    // Both questions are passed as functions so that decide can ask them only when the answer
    // matters. They capture locals by reference and are valid only within this iteration.
    input.summary_wanted = [&] {
      std::uint64_t tail = working.keep_recent;
      // The kept tail is capped at a quarter of the window: a 32000 window cuts a tail of 20000 to
      // 8000, while a 200000 window leaves it alone.
      if (window) tail = std::min<std::uint64_t>(tail, *window / 4);
      const auto& conversation = conversation_ref.read();
      return summary_wanted(conversation, compaction_lead(conversation), tail);
    };
    const std::filesystem::path folder = work_dir ? work_dir->path : root->path;
    input.notes_wanted = [&] {
      return selection.found &&
             needs_notes(conversation_ref.read(), folder, selection, working, file_found);
    };
    const NearDecision decision = decide(input);

    if (decision.path == NearPath::Fail) {
      commands.entity(call).try_insert(does_not_fit());
      continue;
    }
    // Points at the working policy, the conversation and the request, so every use must come
    // before the clearing further down.
    SummarySpawn spawn{
        for_agent.agent,          call_of.turn, call,   &working,    SummaryTrigger::near_window(),
        &conversation_ref.read(), &request,     limits, input.ratio, adapted.connection};
    NearPath path = decision.path;
    if (path == NearPath::Summarize) {
      if (spawn_summary_call(spawn, commands, notices)) continue;
      // No summary call was spawned, so the second choice from decide is judged by the checks
      // below.
      path = decision.otherwise;
    }
    std::string_view suffix;
    if (path == NearPath::Notes) {
      // Notes are built on a copy, leaving the real request unchanged if they cannot be applied.
      turn::ModelRequest notes = request;
      const InPlace made =
          summary_in_place(notes, InPlaceForm{InPlaceForm::Kind::Notes, selection.newest},
                           working.prompts, working, {}, std::nullopt, limits, input.ratio);
      if (made == InPlace::Applied) {
        spawn_notes_call(at, selection, std::move(notes), commands);
        continue;
      }
      if (made == InPlace::WouldNotFit) {
        // The summary is tried without the calibration ratio, as after an overflow. If that fails
        // as well, the outputs are cleared and the notice says why there are no notes.
        spawn.ratio.reset();
        if (spawn_summary_call(spawn, commands, notices)) continue;
        suffix = " without notes, as they would not fit";
      }
      path = NearPath::Clear;
    }
    std::uint64_t tokens = count.tokens;
    if (path == NearPath::Clear) {
      const std::uint64_t changes = conversation_ref.read().changes;
      const auto [cleared, cleared_tokens] =
          clear_selected_outputs(selection, *conversation_ref, std::nullopt);
      if (conversation_ref.read().changes != changes) {
        commands.entity(for_agent.agent).try_insert(agent::ContextStale{});
      }
      // The request carries its own history, so clearing the conversation alone would still send
      // the old outputs with this call.
      clear_selected_in_history(selection, request_ref->history);
      // If the call overflows anyway, recover_from_overflow sees this step and goes straight to a
      // summary.
      commands.entity(call).try_insert(Recovering::Cleared);
      // Recounted so that the Sent stored below describes the cleared request and not the larger
      // one.
      count = count_request_tokens(view(request_ref.read()), last_usage.value, last_sent);
      notices.write(clearing_notice(for_agent.agent, SummaryTrigger::near_window(), cleared,
                                    cleared_tokens, suffix));
      tokens = decision.after;
    }
    // Let through: the answer's room becomes the request's output limit.
    set_answer_limit(*request_ref, answer, tokens);
    // Reached only by calls let through; failed or held calls leave the agent's previous Sent in
    // place.
    commands.entity(for_agent.agent).try_insert(count.sent);
  }
}

// Without this, a superseding call would look like a first step and recovery would begin again.
// Calls with no Recovering have no row here and carry nothing.
void carry_recovery(ecs::On<ecs::Add, stage::SupersededBy> added,
                    ecs::Query<const stage::SupersededBy&, const Recovering&> calls,
                    ecs::Commands commands) {
  auto row = calls.get(added.entity());
  if (!row) return;
  const auto& [by, step] = *row;
  // Both values are copied because the queued command runs later, when references into the query
  // may no longer hold.
  const ecs::Entity successor = by.successor;
  const Recovering carried = step;
  commands.queue([successor, carried](ecs::World& world) {
    // The successor may be gone by then, or may already have a step of its own, such as the one
    // given to spawn_replacement_call, and that one wins.
    if (!world.contains(successor) || world.has<Recovering>(successor)) return;
    world.insert(successor, carried);
  });
}

}  // namespace gantry_basics::compaction
