// Compaction's events and markers: notice leads and reflection.
#include "gantry/basics/compaction/components.h"

namespace gantry_basics::compaction {

// Gives the words that `clearing_notice` puts before its colon. Asked has no reason text and
// breaks out to the empty view. The switch has no default, which lets a compiler warn when a new
// kind is left out.
std::string_view SummaryTrigger::reason() const {
  switch (kind) {
    case Kind::NearWindow:
      return near_window_reason;
    case Kind::Outgrew:
      return outgrew_reason;
    case Kind::Asked:
      break;
  }
  return {};
}

}  // namespace gantry_basics::compaction

// Handled by `on_compact`, which also refuses when the agent has no model connection or when there
// is nothing to compact. The focus travels in the summary's trigger.
void ecs::Reflect<gantry_basics::compaction::Compact>::describe(
    TypeBuilder<gantry_basics::compaction::Compact>& type) {
  using gantry_basics::compaction::Compact;
  type.doc(
          " Compact the agent's conversation now: its messages up to the small tail\n"
          " its policy keeps (by default the newest reply alone) are\n"
          " replaced in requests by a summary the model writes, focused on `focus`\n"
          " when it is not empty. Refused while a turn runs.")
      .field("entity", &Compact::entity, " The agent.")
      .field("focus", &Compact::focus, " What the summary should keep above all; may be empty.")
      .event();
}

// Handled by `on_uncompact`. It carries no choice of compaction: the newest one is meant, so
// undoing several takes one event for each.
void ecs::Reflect<gantry_basics::compaction::Uncompact>::describe(
    TypeBuilder<gantry_basics::compaction::Uncompact>& type) {
  using gantry_basics::compaction::Uncompact;
  type.doc(
          " Put back the messages the agent's newest compaction replaced, with\n"
          " their ids, in place of its summary, as the session's log holds them\n"
          " ([`undo_summary`]); the summary state ([`summary_state`]) goes back to\n"
          " the compaction's before it. Refused while a turn runs or in a session that is not\n"
          " saved.")
      .field("entity", &Uncompact::entity, " The agent.")
      .event();
}

// `decide` reads this step. Any value rules out another clearing. Cleared may still go on to a
// summary, while NotSummarized and Compacted end the path: the first is sent or fails, the second
// is sent. A call without the component has tried nothing yet. `take_summary` and `take_notes` set
// the step on the calls they release.
void ecs::Reflect<gantry_basics::compaction::Recovering>::describe(
    TypeBuilder<gantry_basics::compaction::Recovering>& type) {
  using gantry_basics::compaction::Recovering;
  type.doc(
          " The step a turn's model call is on along its recovery path, when it is\n"
          " past the first: the request as it was, then with old tool outputs\n"
          " cleared, then summarized, then the turn fails. A call that replaces one\n"
          " (a retry, or the call rebuilt after a summary) carries its step, so it\n"
          " is never cleared or summarized again; a call after a model reply starts\n"
          " from the first step.")
      .variant("Cleared", Recovering::Cleared, " Old tool outputs were cleared for it.")
      .variant("NotSummarized", Recovering::NotSummarized,
               " Its summary failed, with old tool outputs cleared instead, or its\n"
               " summary or notes call was cancelled, so nothing was summarized: it\n"
               " is sent as it is if it leaves room for an answer, and an overflow\n"
               " fails. A failed notes call gives `Cleared`.")
      .variant("Compacted", Recovering::Compacted, " The conversation was summarized for it.");
}
