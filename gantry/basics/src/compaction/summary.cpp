// Summary and notes requests: the plan, the in-place and transcript forms, and the spawn of a
// summary call that holds a turn call.
#include "gantry/basics/compaction/summary.h"

#include <algorithm>
#include <limits>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "gantry/core/serve/turn_record.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/memory/compaction.h"
#include "json/utf8.h"

namespace gantry_basics::compaction {

namespace message = gantry_core::completion::message;
namespace serve = gantry_core::serve;
using gantry_core::conversation::Conversation;
using message::Message;

namespace {

// Added on top of a reasoning budget, so that thinking does not eat into the answer: with a budget
// of 8000 and an answer of 4000, max_tokens becomes 4000 + 8000 + 1024 = 13024.
constexpr std::uint64_t summary_reasoning_margin = 1024;
// Room left between the estimated request and its answer, since the size of the request is only an
// estimate.
constexpr std::uint64_t summary_context_margin = 4096;

bool message_holds_tool_result(const Message& msg) {
  const auto* user = std::get_if<Message::User>(&msg.value);
  if (!user) return false;
  return std::any_of(user->content.begin(), user->content.end(), [](const auto& part) {
    return std::holds_alternative<message::ToolResult>(part);
  });
}

// Plans and turn records keep entry ids, because positions shift whenever the history is edited;
// this finds the current position. Nullopt means the entry is no longer in the conversation.
std::optional<std::size_t> index_of(const Conversation& conversation, std::uint64_t id) {
  for (std::size_t i = 0; i < conversation.meta.size(); ++i) {
    if (conversation.meta[i].id == id) return i;
  }
  return std::nullopt;
}

// The policy's size, lowered to the model's output limit when that is known: 16000 against a limit
// of 8192 gives 8192.
std::uint64_t summary_limit(const PolicyTable& policy, const ModelLimits& limits) {
  std::uint64_t n = policy.limits.summary_tokens;
  if (limits.output) n = std::min(n, *limits.output);
  return n;
}

// States the limit of the answer alone; the reasoning allowance that apply_in_place adds to
// max_tokens is not part of it.
std::string answer_line(std::uint64_t n) {
  return fmt::format("\n\nKeep it under {} tokens: a longer answer is cut off and thrown away.", n);
}

std::string focus_line(std::string_view focus) {
  if (focus.empty()) return {};
  return fmt::format("\n\nAdditional focus: {}", focus);
}

// The tracked values of the summarized entries' calls, added to the state's sets.
void collect_tracked(const Conversation& conversation, std::size_t from, std::size_t to,
                     const std::vector<TrackArgument>& tracked,
                     gantry_memory::SummaryState& state) {
  for (std::size_t i = from; i < to; ++i) {
    const auto* reply = std::get_if<message::AssistantMessage>(&conversation.messages[i]->value);
    if (!reply) continue;
    for (const auto& part : reply->content) {
      const auto* call = std::get_if<message::ToolCall>(&part);
      // Arguments that are not an object cannot be searched by key, so such a call adds nothing.
      if (!call || !call->function.arguments.is_object()) continue;
      for (const auto& entry : tracked) {
        if (entry.tool != call->function.name) continue;
        auto value = call->function.arguments.find(entry.argument);
        if (value == call->function.arguments.end() || !value->is_string()) continue;
        auto set = std::find_if(state.tracked.begin(), state.tracked.end(),
                                [&](const auto& s) { return s.name == entry.set; });
        if (set == state.tracked.end()) {
          state.tracked.push_back({entry.set, {}});
          // The push_back may have moved the sets, so the iterator is taken anew.
          set = std::prev(state.tracked.end());
        }
        const std::string text = value->get<std::string>();
        // Keeps each set sorted and free of duplicates: reading a.cpp twice lists it once. The
        // search relies on the values already there being sorted, including those from the earlier
        // summary's state.
        auto at = std::lower_bound(set->values.begin(), set->values.end(), text);
        if (at == set->values.end() || *at != text) set->values.insert(at, text);
      }
    }
  }
}

// The first `limit` characters and the cut piece, or the text as it is.
std::string snippet(std::string text, std::size_t limit) {
  std::size_t at = 0;
  std::size_t chars = 0;
  // Steps over whole code points, so the cut never falls inside a multi-byte character.
  while (at < text.size() && chars < limit) {
    json::utf8::next_code_point(text, at);
    ++chars;
  }
  if (at >= text.size()) return text;
  const std::size_t left_out = text.size() - at;
  text.resize(at);
  return fmt::format("{}\n[\u2026 {} more characters]", text, left_out);
}

// Joins the items of a result with newlines into one text, so that the snippet limit applies to
// the result as a whole and not to each item.
std::string result_content(const message::ToolResult& result) {
  std::string out;
  for (std::size_t i = 0; i < result.content.size(); ++i) {
    if (i > 0) out += '\n';
    const auto& item = result.content[i];
    if (const auto* text = std::get_if<message::Text>(&item)) {
      out += text->text;
    } else if (const auto* value = std::get_if<message::Json>(&item)) {
      out += json::write(value->value);
    } else {
      out += "[image]";
    }
  }
  return out;
}

// Writes one entry as labelled plain text, one line item per part. Only tool results and tool
// arguments are shortened; what the user and the assistant wrote goes in whole, so long messages
// are left to the cut in render_transcript.
void render_entry(const Message& msg, std::size_t snippet_chars, std::vector<std::string>& lines) {
  if (const auto* system = std::get_if<Message::System>(&msg.value)) {
    lines.push_back("[System]: " + system->content);
    return;
  }
  if (const auto* user = std::get_if<Message::User>(&msg.value)) {
    for (const auto& part : user->content) {
      if (const auto* text = std::get_if<message::Text>(&part)) {
        lines.push_back("[User]: " + text->text);
      } else if (const auto* result = std::get_if<message::ToolResult>(&part)) {
        lines.push_back(fmt::format("[{}]: {}", result->is_error ? "Tool error" : "Tool result",
                                    snippet(result_content(*result), snippet_chars)));
      } else {
        lines.push_back("[User]: [attachment]");
      }
    }
    return;
  }
  for (const auto& part : std::get<message::AssistantMessage>(msg.value).content) {
    if (const auto* text = std::get_if<message::Text>(&part)) {
      lines.push_back("[Assistant]: " + text->text);
    } else if (const auto* reasoning = std::get_if<message::Reasoning>(&part)) {
      if (!reasoning->text.empty()) lines.push_back("[Assistant thinking]: " + reasoning->text);
    } else if (const auto* call = std::get_if<message::ToolCall>(&part)) {
      // Arguments that could not be parsed are shown in their raw form, so the transcript still
      // tells what the model tried to call.
      std::string arguments = call->function.invalid_arguments
                                  ? *call->function.invalid_arguments
                                  : json::write(call->function.arguments);
      lines.push_back(fmt::format("[Assistant tool call]: {}({})", call->function.name,
                                  snippet(std::move(arguments), snippet_chars)));
    }
  }
}

// The order is question, focus, format, token limit and stop note. The format text brings its own
// leading blank lines, while the stop note gets them here.
std::string summary_question(const SummaryPrompts& prompts, std::string_view focus,
                             std::optional<std::string_view> stop, std::uint64_t n) {
  std::string question = prompts.in_place + focus_line(focus) + prompts.format + answer_line(n);
  if (stop) question += fmt::format("\n\n{}", *stop);
  return question;
}

std::shared_ptr<const Message> user_message(std::string text) {
  return std::make_shared<const Message>(Message::user({message::Text{std::move(text), {}, {}}}));
}

// Cuts the history to its first `keep` entries and adds the question authored by compaction, in
// one edit.
void ask_at(Conversation& history, std::size_t keep, std::string question) {
  const auto by = gantry_memory::compaction_author();
  gantry_core::conversation::Edit::Splice edit{keep, history.messages.size(), {}, {}};
  // The splice lists the id of each entry it takes out, in order, next to the range itself; both
  // have to describe the same entries.
  for (std::size_t i = keep; i < history.meta.size(); ++i)
    edit.removed.push_back(history.meta[i].id);
  edit.with.push_back(gantry_core::conversation::Entry{history.next_id, std::nullopt, by,
                                                       user_message(std::move(question))});
  gantry_core::conversation::edit_conversation(history, {std::move(edit)}, by);
}

// Only reasoning set by a token budget has a known size that can be reserved; the other kinds give
// nullopt and get no extra room.
std::optional<std::uint64_t> budget_of(const gantry_ecs::turn::ModelRequest& request) {
  if (!request.request) return std::nullopt;
  const auto& reasoning = request.request->options.reasoning;
  if (!reasoning || reasoning->kind() != gantry_core::completion::Reasoning::Kind::budget) {
    return std::nullopt;
  }
  return reasoning->tokens();
}

// Applies the question to `request` with the answer limit of N; false when the entry is gone.
bool apply_in_place(gantry_ecs::turn::ModelRequest& request, const InPlaceForm& form,
                    const SummaryPrompts& prompts, std::string_view focus,
                    std::optional<std::string_view> stop, const ModelLimits& limits,
                    std::uint64_t n) {
  // Without an entry, a summary covers the whole history. With one, a summary stops before the
  // entry, which is the first to be kept, while notes include it: at position 7, a summary keeps 7
  // entries and notes keep 8.
  std::size_t keep = request.history.messages.size();
  if (form.entry) {
    auto at = index_of(request.history, *form.entry);
    if (!at) return false;
    keep = form.kind == InPlaceForm::Kind::Notes ? *at + 1 : *at;
  } else if (form.kind == InPlaceForm::Kind::Notes) {
    // Notes need an entry to end at. Both ways to fail come before the first change, so a false
    // leaves the request untouched.
    return false;
  }
  std::string question = form.kind == InPlaceForm::Kind::Notes
                             ? prompts.notes + answer_line(n)
                             : summary_question(prompts, focus, stop, n);
  ask_at(request.history, keep, std::move(question));
  // The settings are shared through a pointer, so a copy is changed and the other holders, such as
  // the request a trial copy came from, keep theirs.
  auto settings =
      request.request
          ? std::make_shared<gantry_core::completion::CompletionRequest>(*request.request)
          : std::make_shared<gantry_core::completion::CompletionRequest>();
  // The turn's own limit must not apply to the summary. It is replaced only if the model's context
  // or output limit is known, and stays unset otherwise.
  settings->max_tokens.reset();
  if (limits.context || limits.output) {
    std::uint64_t max = n;
    if (auto b = budget_of(request))
      max = add_tokens(max, add_tokens(*b, summary_reasoning_margin));
    if (limits.output) max = std::min(max, *limits.output);
    settings->max_tokens = max;
  }
  request.request = std::move(settings);
  return true;
}

}  // namespace

// A connection without a catalogue entry, or an entry without a given limit, leaves that limit
// unset; the callers take unset as unknown, not as zero.
ModelLimits limits_of(const gantry_ecs::model::Connection& connection) {
  ModelLimits limits;
  if (!connection.entry) return limits;
  if (connection.entry->context_window) limits.context = *connection.entry->context_window;
  if (connection.entry->max_input_tokens) limits.input = *connection.entry->max_input_tokens;
  if (connection.entry->max_output_tokens) limits.output = *connection.entry->max_output_tokens;
  return limits;
}

// Walks from the newest entry back, adding up estimates until the kept tail is large enough, and
// cuts there. With a tail of 10000 and newest-first sizes of 4000 (an answer), 5000 (a tool
// result) and 3000 (its call), the sums are 4000, 9000 and 12000, and the cut falls at the call,
// so call and result are both kept.
std::optional<SummaryPlan> plan_summary(const Conversation& conversation, const PolicyTable& policy,
                                        const SummaryTrigger& trigger, const ModelLimits& limits) {
  const std::size_t size = conversation.messages.size();
  const std::size_t lead = compaction_lead(conversation);
  std::uint64_t tail =
      trigger.kind == SummaryTrigger::Kind::Asked ? policy.keep_asked : policy.keep_recent;
  if (trigger.kind != SummaryTrigger::Kind::Asked) {
    // On a small window the configured tail could fill most of the space, so it is held to a
    // quarter: a window of 32000 keeps at most 8000. A compaction that was asked for uses
    // keep_asked as it is.
    if (auto w = limits.window()) tail = std::min<std::uint64_t>(tail, *w / 4);
  }
  std::uint64_t sum = 0;
  std::optional<std::size_t> cut;
  std::optional<std::size_t> first_step;  // where the walk's first whole step ended
  // Stops above lead, so at least the entry at lead is summarized. With 6 entries and a lead of 1,
  // it visits 5 down to 2.
  for (std::size_t i = size; i-- > lead + 1;) {
    sum = add_tokens(sum, estimate_message_tokens(*conversation.messages[i]));
    // A tool result never ends the walk: its call stays on the same side of the cut.
    if (message_holds_tool_result(*conversation.messages[i])) continue;
    if (!first_step) first_step = i;
    if (sum < tail) continue;
    cut = i;
    break;
  }
  if (!cut) {
    // The whole history is shorter than the tail. Near the window that means there is nothing
    // worth doing; otherwise the cut goes to the newest possible place, which keeps the least.
    if (trigger.kind == SummaryTrigger::Kind::NearWindow || !first_step) return std::nullopt;
    cut = first_step;
  }
  SummaryPlan plan;
  plan.cut = *cut;
  if (*cut < size) plan.first_kept = conversation.meta[*cut].id;
  // The earlier state is the starting point, so the values tracked before are carried on and those
  // of the newly summarized calls are added to them.
  if (auto found = gantry_memory::summary_state(conversation)) plan.state = found->record.state;
  collect_tracked(conversation, lead, *cut, policy.tracked, plan.state);
  return plan;
}

// Chooses a note on how the kept part relates to the summarized one. It applies only when the kept
// part opens with an assistant message, that is, when the cut falls inside a turn and the request
// behind that message goes into the summary.
std::optional<std::string_view> stop_note(const Conversation& conversation,
                                          const SummaryPlan& plan) {
  if (!plan.first_kept) return std::nullopt;
  const auto cut = index_of(conversation, *plan.first_kept);
  if (!cut) return std::nullopt;
  if (!std::holds_alternative<message::AssistantMessage>(conversation.messages[*cut]->value)) {
    return std::nullopt;
  }
  std::vector<serve::TurnRecord> turns;
  for (const auto& [id, aside] : conversation.asides) {
    if (auto record = serve::read_turn_record(aside)) turns.push_back(std::move(*record));
  }
  std::optional<std::string_view> note;
  for (std::size_t t = 0; t < turns.size(); ++t) {
    const auto start = index_of(conversation, turns[t].start);
    // Skips turns that cannot cross the cut: those whose start is gone or at or after it, and
    // those not yet ended.
    if (!start || *start >= *cut || !turns[t].end) continue;
    const auto& end = turns[t].end->value;
    if (const auto* answered = std::get_if<serve::TurnEnd::Answered>(&end)) {
      if (!answered->by) continue;
      // The answering entry settles the matter: a request at position 3 answered at 9 with a cut
      // at 6 returns at once, ahead of a stopped turn found earlier.
      const auto by = index_of(conversation, *answered->by);
      // The turn's request lies before the cut and its answer at or after it.
      if (by && *by >= *cut) return stop_note_answered;
      continue;
    }
    if (std::holds_alternative<serve::TurnEnd::Stopped>(end)) {
      std::optional<std::size_t> next;
      if (t + 1 < turns.size()) next = index_of(conversation, turns[t + 1].start);
      // A stopped turn matters only if it reaches the cut, which holds when no later turn starts
      // up to there. The loop goes on, since a later answered turn takes precedence.
      if (!next || *next > *cut) note = stop_note_stopped;
    }
  }
  // Neither answered nor stopped across the cut leaves a turn that is still being worked on.
  return note ? note : std::optional<std::string_view>(stop_note_continues);
}

InPlace summary_in_place(gantry_ecs::turn::ModelRequest& request, const InPlaceForm& form,
                         const SummaryPrompts& prompts, const PolicyTable& policy,
                         std::string_view focus, std::optional<std::string_view> stop,
                         const ModelLimits& limits, double ratio) {
  const std::uint64_t n = summary_limit(policy, limits);
  // The question is tried on a copy first, because its size is known only once it is in the
  // history. The real request is changed only after the numbers have worked out.
  gantry_ecs::turn::ModelRequest copy = request;
  if (!apply_in_place(copy, form, prompts, focus, stop, limits, n)) return InPlace::NotApplicable;
  const std::string system = gantry_ecs::prompt::render_prompt(copy.prompt);
  // The ratio corrects the raw estimate by what earlier requests of the agent turned out to cost.
  const std::uint64_t e = tokens_of(
      static_cast<double>(request_estimate({{}, system, copy.request.get(), &copy.history})) *
      ratio);
  const std::uint64_t t =
      budget_of(request) ? add_tokens(*budget_of(request), summary_reasoning_margin) : 0;
  const std::uint64_t u =
      copy.request && copy.request->max_tokens ? *copy.request->max_tokens : add_tokens(n, t);
  if ((limits.input && e > *limits.input) || (limits.context && e > *limits.context)) {
    return InPlace::WouldNotFit;
  }
  // The answer gets what the window leaves. With a context of 200000, an estimate of 180000, n at
  // 20000 and no budget, 200000 - 184096 leaves 15904, which is the limit then written into the
  // request.
  std::uint64_t d = u;
  if (limits.context)
    d = std::min(u, sub_tokens(*limits.context, add_tokens(e, summary_context_margin)));
  // A summary squeezed too far is worse than another form, so at least n or 12000 tokens have to
  // remain, whichever is less, on top of the reasoning share. With the numbers above, 15904
  // passes; an estimate of 190000 would leave 5904 and be refused.
  const std::uint64_t least = std::max<std::uint64_t>(1, std::min<std::uint64_t>(n, 12000));
  if (d < add_tokens(t, least)) return InPlace::WouldNotFit;
  // Reasoning is taken off again, since apply_in_place adds the same allowance back to the answer
  // limit.
  if (!apply_in_place(request, form, prompts, focus, stop, limits, sub_tokens(d, t))) {
    return InPlace::NotApplicable;
  }
  return InPlace::Applied;
}

// Renders the entries from `from` up to but not including `to`, which may lie past the end. Parts
// are set apart by a blank line.
std::string transcript_text(const Conversation& conversation, std::size_t from, std::size_t to,
                            std::size_t snippet_chars) {
  std::vector<std::string> lines;
  for (std::size_t i = from; i < to && i < conversation.messages.size(); ++i) {
    render_entry(*conversation.messages[i], snippet_chars, lines);
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += lines[i];
  }
  return out;
}

// Builds a separate request that holds the conversation as quoted text instead of as messages, so
// its size can be cut to fit. It plans anew, and the caller has to use the returned plan, which
// belongs to this text.
std::variant<Transcript, NothingToSummarize, std::string> render_transcript(
    const Conversation& conversation, const PolicyTable& policy, const SummaryTrigger& trigger,
    const ModelLimits& limits, const std::optional<gantry_ecs::model::Connection>& connection) {
  auto plan = plan_summary(conversation, policy, trigger, limits);
  if (!plan) return NothingToSummarize{};
  std::uint64_t n = summary_limit(policy, limits);
  std::uint64_t chars = policy.limits.unknown_window_chars;
  if (auto w = limits.window()) {
    // A conversation that outgrew the model was too large for the window as it was assumed, so
    // only half of it is counted on.
    const std::uint64_t whole = trigger.kind == SummaryTrigger::Kind::Outgrew ? *w / 2 : *w;
    // The reserve is taken off but never more than half. For a window of 100000, a reserve of
    // 16000 and n at 8000, u is 84000, the rest 76000 and the text may have 228000. After Outgrew,
    // u is 34000 and the text gets 78000.
    const std::uint64_t u = std::max(whole / 2, sub_tokens(whole, policy.limits.reserve));
    // The answer may take at most half, so that some room is left for the text on a small window.
    n = std::min(n, u / 2);
    const std::uint64_t rest = sub_tokens(u, n);
    // Allows three per token, and stays at the maximum where the product would overflow.
    chars = rest > std::numeric_limits<std::uint64_t>::max() / 3
                ? std::numeric_limits<std::uint64_t>::max()
                : rest * 3;
  }
  const auto in_place = gantry_memory::summary_state(conversation);
  // The earlier summary goes in whole and in its own block, so its size is taken from the room of
  // the text, which starts after the lead.
  const std::string previous = in_place ? in_place->record.state.summary : std::string();
  std::string text = transcript_text(conversation, compaction_lead(conversation), plan->cut,
                                     policy.limits.snippet_chars);
  const std::uint64_t room = sub_tokens(chars, previous.size());
  if (text.size() > room) {
    // Drops the oldest part and keeps the end. The loop below steps over UTF-8 continuation bytes,
    // which have 10 as their top bits, so the kept text does not begin in the middle of a
    // character.
    std::size_t start = text.size() - room;
    // The tail starts at a character boundary.
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      ++start;
    text = fmt::format("[\u2026 {} earlier characters left out]\n{}", start, text.substr(start));
  }
  std::string question = fmt::format("<conversation>\n{}\n</conversation>\n\n", text);
  if (!previous.empty()) {
    question += fmt::format("<previous-summary>\n{}\n</previous-summary>\n\n{}", previous,
                            policy.prompts.update);
  } else {
    question += policy.prompts.initial;
  }
  question += focus_line(trigger.focus) + policy.prompts.format + answer_line(n);

  std::vector<std::shared_ptr<const Message>> messages{user_message(std::move(question))};
  if (auto note = stop_note(conversation, *plan))
    messages.push_back(user_message(std::string(*note)));
  gantry_core::completion::CompletionRequest settings;
  // With unknown limits max_tokens stays unset, and only the sentence in the question asks for a
  // length.
  if (limits.context || limits.output) settings.max_tokens = n;
  Transcript out{*plan,
                 gantry_ecs::turn::ModelRequest::make(
                     gantry_core::conversation::conversation_from_messages(std::move(messages)),
                     policy.prompts.system, std::move(settings), connection)};
  return out;
}

// Spawns the summary call, preferring the in-place form and falling back to a transcript. False
// means that nothing was spawned, so `held` gets no hold. `policy` and `conversation` are
// dereferenced unchecked and must not be null.
bool spawn_summary_call(const SummarySpawn& spawn, ecs::Commands& commands,
                        ecs::MessageWriter<gantry_ecs::agent::Notice>& notices) {
  const PolicyTable& policy = *spawn.policy;
  const Conversation& conversation = *spawn.conversation;
  auto plan = plan_summary(conversation, policy, spawn.trigger, spawn.limits);
  if (!plan) return false;
  std::optional<gantry_ecs::turn::ModelRequest> request;
  // The in-place form needs the turn's request to build on and a ratio to judge its size. It works
  // on a copy, so a form that does not fit leaves no trace in the caller's request.
  if (spawn.ratio && spawn.request) {
    gantry_ecs::turn::ModelRequest copy = *spawn.request;
    const InPlace made = summary_in_place(
        copy, InPlaceForm{InPlaceForm::Kind::Summary, plan->first_kept}, policy.prompts, policy,
        spawn.trigger.focus, stop_note(conversation, *plan), spawn.limits, *spawn.ratio);
    if (made == InPlace::Applied) request = std::move(copy);
  }
  if (!request) {
    auto made =
        render_transcript(conversation, policy, spawn.trigger, spawn.limits, spawn.connection);
    if (std::holds_alternative<NothingToSummarize>(made)) return false;
    if (const auto* error = std::get_if<std::string>(&made)) {
      notices.write(gantry_ecs::agent::Notice{fmt::format("Cannot compact: {}.", *error),
                                              spawn.agent, gantry_ecs::agent::NoticeLevel::Error});
      return false;
    }
    auto& transcript = std::get<Transcript>(made);
    // The transcript has a plan of its own; the two have to be taken together, so that the entry
    // recorded as first kept matches the text that was summarized.
    plan = std::move(transcript.plan);
    request = std::move(transcript.request);
  }
  gantry_ecs::stage::Effect effect;
  effect.label = "compaction";
  // The call holds `held` through HoldOf and carries all that is needed once it settles: where the
  // kept part begins, the state to extend, the trigger, and the clearing limits as a fallback.
  commands.spawn(ecs::Name("summarizing older messages"),
                 Summarizing{plan->first_kept, std::move(plan->state), std::nullopt, spawn.trigger},
                 std::move(*request), std::move(effect), gantry_ecs::stage::ForAgent{spawn.agent},
                 gantry_ecs::agent::CallOf{spawn.turn}, gantry_ecs::stage::HoldOf{spawn.held},
                 Fallback{spawn.policy->clearing.keep_tokens, spawn.policy->clearing.keep_under});
  return true;
}

}  // namespace gantry_basics::compaction

namespace gantry_basics::compaction {

namespace {

// The kind is provider, not timeout, so the rule for stalls in retry_compaction_calls does not
// apply to such a failure.
gantry_ecs::stage::Outcome failed_completion(std::string message) {
  gantry_core::serve::ServeFailure failure;
  failure.kind = gantry_core::serve::FailureKind::provider;
  failure.message = std::move(message);
  return gantry_ecs::stage::Outcome::failure(std::move(failure));
}

}  // namespace

// Gives waiting summary side calls their question, using the agent's conversation and the call's
// own connection. Each call leaves in one of three states: asked in place, failed with an outcome
// that says why, or rewritten as a transcript request.
void ask_in_place(SummarySideCalls calls, SummaryAgents agents,
                  ecs::Res<CompactionDefault> defaults, ecs::Commands commands) {
  const PolicyTable& policy = defaults->policy;
  for (auto [call, request_ref, adapted, side, summarizing] : calls) {
    auto row = agents.get(side.agent);
    if (!row) continue;
    const auto& [conversation, last_usage, sent] = *row;
    const gantry_ecs::turn::ModelRequest& request = request_ref.read();
    const std::string connection = adapted.connection.reference();
    const std::string system = gantry_ecs::prompt::render_prompt(request.prompt);
    // Measured on the request as it stands, before the question is added, so that the ratio
    // compares the count and the estimate of the same content.
    const TokenCount count =
        count_request_tokens({connection, system, request.request.get(), &request.history},
                             last_usage.value, sent ? std::optional<Sent>(*sent) : std::nullopt);
    const double ratio = calibration_ratio(count.tokens, count.estimate);
    const ModelLimits limits = limits_of(adapted.connection);
    // stop_note reads only first_kept, so the rest of the plan can stay empty.
    SummaryPlan planned;
    planned.first_kept = summarizing.first_kept;
    const InPlace made = summary_in_place(
        *request_ref, InPlaceForm{InPlaceForm::Kind::Summary, summarizing.first_kept},
        policy.prompts, policy, summarizing.trigger.focus, stop_note(conversation, planned), limits,
        ratio);
    if (made == InPlace::Applied) continue;
    // Here this means that the first kept entry is no longer in the request's history, so there is
    // no place to cut.
    if (made == InPlace::NotApplicable) {
      commands.entity(call).try_insert(failed_completion(std::string(taken_out_text)));
      continue;
    }
    auto transcript =
        render_transcript(conversation, policy, summarizing.trigger, limits, adapted.connection);
    if (std::holds_alternative<NothingToSummarize>(transcript)) {
      commands.entity(call).try_insert(failed_completion(
          fmt::format("its request would not fit the model, and {}", nothing_older_text)));
      continue;
    }
    if (const auto* error = std::get_if<std::string>(&transcript)) {
      commands.entity(call).try_insert(
          failed_completion(fmt::format("its request would not fit the model, and {}", *error)));
      continue;
    }
    auto& made_transcript = std::get<Transcript>(transcript);
    *request_ref = std::move(made_transcript.request);
    // The request no longer holds the agent's history but a text of its own, so the mark of a side
    // call is taken off.
    commands.entity(call).try_remove<gantry_ecs::turn::SideCall>();
    // The transcript was planned again, perhaps with another cut, so the old first kept entry and
    // state are replaced by those that match the new request.
    commands.entity(call).try_insert(Summarizing{made_transcript.plan.first_kept,
                                                 std::move(made_transcript.plan.state),
                                                 std::nullopt, summarizing.trigger});
  }
}

}  // namespace gantry_basics::compaction
