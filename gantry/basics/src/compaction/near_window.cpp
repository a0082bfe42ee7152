// The near-window check's arithmetic: estimates, counts, the answer's room, the clearing choice
// and the decision for one turn call.
#include "gantry/basics/compaction/near_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "gantry/memory/compaction.h"

namespace gantry_basics::compaction {

namespace message = gantry_core::completion::message;
using gantry_core::conversation::Conversation;
using message::Message;
using message::ToolResult;

namespace {

constexpr std::uint64_t max_tokens_value = std::numeric_limits<std::uint64_t>::max();

// Rounds up, so 5 bytes count as 2 tokens and 0 bytes as none. Adding 3 before dividing would wrap
// near the maximum; this form cannot.
std::uint64_t quarter_up(std::uint64_t bytes) {
  return bytes / 4 + (bytes % 4 != 0 ? 1 : 0);
}

// A flat charge for each media part, whatever its size.
constexpr std::uint64_t media_tokens = 1200;
constexpr std::uint64_t per_message = 4;
// The answer size assumed when a context or output limit is known but no maximum is set;
// `answer_unknown` takes its place when neither limit is known.
constexpr std::uint64_t answer_default = 64000;
constexpr std::uint64_t answer_unknown = 12000;
constexpr std::uint64_t reasoning_margin = 1024;
constexpr std::uint64_t context_margin = 4096;

// One message's estimate and a hash of its content, from one walk over its parts.
struct Measure {
  // Every message starts with this overhead, so even an empty one counts 4 tokens.
  std::uint64_t tokens = per_message;
  std::uint64_t hash = 0xcbf29ce484222325ull;
  bool hashing = true;  // false: the estimate alone

  // Folds the value into the running hash, so the order of calls matters: the same parts in
  // another order give another hash.
  void mix(std::uint64_t value) {
    if (!hashing) return;
    // splitmix64 finaliser over the running value: cheap and well spread.
    std::uint64_t z = hash ^ (value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    hash = z ^ (z >> 31);
  }
  // The tag keeps equal text in different roles apart, such as the same words from the user and
  // from the assistant. Tokens are added before the hashing check, so the estimate is the same
  // with or without a hash.
  void text(std::uint8_t tag, std::string_view text) {
    tokens = add_tokens(tokens, quarter_up(text.size()));
    if (!hashing) return;
    mix(tag);
    mix(std::hash<std::string_view>{}(text));
  }
  void structured(std::uint8_t tag, const json::Value& value) { text(tag, json::write(value)); }
  // Here the part's address stands for its content, so two copies of a message with media hash
  // differently, while the same shared message always hashes alike.
  void media(std::uint8_t tag, const void* identity) {
    tokens = add_tokens(tokens, media_tokens);
    mix(tag);
    mix(reinterpret_cast<std::uintptr_t>(identity));
  }
};

void measure_result(Measure& m, const ToolResult& result) {
  if (m.hashing) m.mix(std::hash<std::string>{}(result.name));
  m.mix(result.is_error ? 1 : 0);
  for (const auto& item : result.content) {
    if (const auto* text = std::get_if<message::Text>(&item)) {
      m.text(10, text->text);
    } else if (const auto* json_item = std::get_if<message::Json>(&item)) {
      m.structured(11, json_item->value);
    } else {
      // Media bytes are hashed by their size and a few bytes would not identify them; their
      // written form does.
      m.tokens = add_tokens(m.tokens, media_tokens);
      if (!m.hashing) continue;
      m.mix(12);
      m.mix(std::hash<std::string>{}(message::write_content_json(item)));
    }
  }
}

// Walks each part once, for the estimate and, if wanted, the hash. A message that is neither
// system nor user must be an assistant's, or std::get throws.
Measure measure(const Message& msg, bool hashing = true) {
  Measure m;
  m.hashing = hashing;
  if (const auto* system = std::get_if<Message::System>(&msg.value)) {
    m.text(1, system->content);
    return m;
  }
  if (const auto* user = std::get_if<Message::User>(&msg.value)) {
    m.mix(2);
    for (const auto& part : user->content) {
      if (const auto* text = std::get_if<message::Text>(&part)) {
        m.text(3, text->text);
      } else if (const auto* result = std::get_if<ToolResult>(&part)) {
        measure_result(m, *result);
      } else {
        m.media(4, &part);
      }
    }
    return m;
  }
  const auto& assistant = std::get<message::AssistantMessage>(msg.value);
  m.mix(5);
  for (const auto& part : assistant.content) {
    if (const auto* text = std::get_if<message::Text>(&part)) {
      m.text(6, text->text);
    } else if (const auto* call = std::get_if<message::ToolCall>(&part)) {
      if (m.hashing) m.mix(std::hash<std::string>{}(call->function.name));
      // Arguments that could not be parsed are measured as the raw text they arrived as; parsed
      // ones are measured in their written JSON form.
      if (call->function.invalid_arguments) {
        m.text(7, *call->function.invalid_arguments);
      } else {
        m.structured(7, call->function.arguments);
      }
    } else if (const auto* reasoning = std::get_if<message::Reasoning>(&part)) {
      m.text(8, reasoning->text);
    } else if (const auto* opaque = std::get_if<message::Opaque>(&part)) {
      m.structured(9, opaque->item);
    } else {
      m.media(4, &part);
    }
  }
  return m;
}

// A message's measure from an earlier count. Messages are shared as const and never change once
// made, so each count measures only the messages new since the last: a long session's history is
// walked, not measured again, on every call.
struct KeptMeasure {
  std::weak_ptr<const Message> message;  // the very object measured, while anything holds it
  std::uint64_t tokens = 0;
  std::uint64_t hash = 0;
};

// Returns the kept measure if this very object was measured before on this thread, else measures
// and stores it. The map is thread-local, so it needs no lock, and its weak pointers do not keep
// messages alive.
Measure measure_kept(const std::shared_ptr<const Message>& msg) {
  thread_local std::unordered_map<const Message*, KeptMeasure> kept;
  thread_local std::size_t prune_at = 4096;
  auto found = kept.find(msg.get());
  if (found != kept.end()) {
    const std::weak_ptr<const Message>& held = found->second.message;
    // The same control block: the same message, not a new one made at a freed address.
    if (!held.owner_before(msg) && !msg.owner_before(held)) {
      Measure m;
      m.tokens = found->second.tokens;
      m.hash = found->second.hash;
      return m;
    }
  }
  Measure m = measure(*msg);
  kept.insert_or_assign(msg.get(), KeptMeasure{msg, m.tokens, m.hash});
  // Drops entries of destroyed messages once the map reaches the threshold, then sets the next one
  // to twice the survivors, at least 4096. With 3000 left the next sweep comes at 6000, so sweeps
  // stay rare as the map grows.
  if (kept.size() >= prune_at) {
    std::erase_if(kept, [](const auto& entry) { return entry.second.message.expired(); });
    prune_at = std::max<std::size_t>(4096, kept.size() * 2);
  }
  return m;
}

// Hashes and estimates what precedes the messages: connection, system text and tools. `estimate`
// is overwritten, not added to. The connection changes the hash but costs no tokens.
std::uint64_t lead_hash(const RequestView& request, std::uint64_t& estimate) {
  Measure lead;
  lead.tokens = 0;
  lead.mix(std::hash<std::string_view>{}(request.connection));
  lead.text(20, request.system);
  estimate = add_tokens(per_message, lead.tokens);
  if (!request.request) return lead.hash;
  for (const auto& tool : request.request->tools) {
    if (!tool) continue;
    const std::string schema = json::write(tool->parameters);
    // The byte sizes are summed first and rounded once: a name of 5, a description of 6 and a
    // schema of 10 bytes give 21, hence 6 tokens plus the overhead of 4.
    const std::uint64_t size =
        add_tokens(add_tokens(tool->name.size(), tool->description.size()), schema.size());
    estimate = add_tokens(estimate, add_tokens(per_message, quarter_up(size)));
    lead.mix(std::hash<std::string>{}(
        json::write(gantry_core::completion::tool_definition_to_json(*tool))));
  }
  return lead.hash;
}

bool holds_tool_result(const Message& msg) {
  const auto* user = std::get_if<Message::User>(&msg.value);
  if (!user) return false;
  return std::any_of(user->content.begin(), user->content.end(),
                     [](const auto& part) { return std::holds_alternative<ToolResult>(part); });
}

// Only a result whose sole part is exactly the placeholder text counts as cleared; `plan_clearing`
// uses this to avoid counting or clearing it twice.
bool is_cleared(const ToolResult& result) {
  if (result.content.size() != 1) return false;
  const auto* text = std::get_if<message::Text>(&result.content.front());
  return text && text->text == gantry_memory::cleared_output_text;
}

// The call a tool result answers, among the assistant messages.
const message::ToolCall* call_in(const Message& msg, const message::CallId& id) {
  const auto* assistant = std::get_if<message::AssistantMessage>(&msg.value);
  if (!assistant) return nullptr;
  for (const auto& part : assistant->content) {
    const auto* call = std::get_if<message::ToolCall>(&part);
    if (call && call->id == id) return call;
  }
  return nullptr;
}

// The call a result at entry `at` answers: the nearest one before it (almost always the entry
// right before), else one further on.
const message::ToolCall* find_call(const Conversation& conversation, std::size_t at,
                                   const message::CallId& id) {
  const std::size_t size = conversation.messages.size();
  // Starts at the entry before `at` and goes back, so if an id occurs more than once the nearest
  // earlier call wins. The entry at `at` itself is never searched.
  for (std::size_t i = std::min(at, size); i-- > 0;) {
    if (const auto* call = call_in(*conversation.messages[i], id)) return call;
  }
  for (std::size_t i = at + 1; i < size; ++i) {
    if (const auto* call = call_in(*conversation.messages[i], id)) return call;
  }
  return nullptr;
}

}  // namespace

// The test subtracts rather than adds, so it cannot overflow itself; a sum that would not fit
// becomes the maximum.
std::uint64_t add_tokens(std::uint64_t a, std::uint64_t b) {
  return a > max_tokens_value - b ? max_tokens_value : a + b;
}

// Stops at 0, so a reserve larger than the window leaves nothing instead of a huge number.
std::uint64_t sub_tokens(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// Written as a negated comparison so that NaN gives 0 as well. Casting a double that does not fit
// is undefined, hence both checks first; fractions are cut, so 12.9 gives 12.
std::uint64_t tokens_of(double value) {
  if (!(value > 0)) return 0;
  // 2^64 as a double; anything at or above it does not fit.
  if (value >= 18446744073709551616.0) return max_tokens_value;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t estimate_message_tokens(const Message& msg) {
  return measure(msg, false).tokens;
}

// With both limits known the smaller one binds; with neither there is no window, and callers must
// handle the empty value.
std::optional<std::uint64_t> ModelLimits::window() const {
  if (context && input) return std::min(*context, *input);
  if (context) return context;
  return input;
}

// Called for the estimate it writes; the hash it returns is not needed here.
std::uint64_t request_estimate(const RequestView& request) {
  std::uint64_t estimate = 0;
  lead_hash(request, estimate);
  if (!request.history) return estimate;
  for (const auto& msg : request.history->messages) {
    estimate = add_tokens(estimate, estimate_message_tokens(*msg));
  }
  return estimate;
}

namespace {

// The walk of an earlier count: its messages (held, so an address met again is the same
// message) with the fingerprint and running estimate after each. A count over a history that
// starts with those messages walks only the rest.
struct CountedChain {
  // For n counted messages, `messages`, `estimates` and `running` hold n values and `prefix` holds
  // n + 1, its first being the lead's hash. All four must be cut and extended together.
  std::uint64_t lead = 0;
  std::uint64_t lead_estimate = 0;
  std::vector<std::shared_ptr<const Message>> messages;
  std::vector<std::uint64_t> prefix;     // the fingerprint before each message, and after all
  std::vector<std::uint64_t> estimates;  // each message's estimate
  std::vector<std::uint64_t> running;    // the estimate through each message
  std::uint64_t used = 0;
};

// A few chains per thread: one per conversation counted on it lately.
CountedChain& chain_for(std::uint64_t lead, std::uint64_t lead_estimate,
                        const std::vector<std::shared_ptr<const Message>>& history) {
  thread_local std::array<CountedChain, 4> chains;
  thread_local std::uint64_t clock = 0;
  CountedChain* chosen = nullptr;
  for (auto& chain : chains) {
    // A chain fits only if the lead is unchanged and the first message is the same object. An
    // empty history matches none and takes over a chain.
    if (chain.lead == lead && chain.lead_estimate == lead_estimate && !chain.messages.empty() &&
        !history.empty() && chain.messages.front() == history.front()) {
      chosen = &chain;
      break;
    }
  }
  if (!chosen) {
    // Reuses the chain used longest ago; one never used still has 0 and goes first.
    chosen = &*std::ranges::min_element(chains, {}, &CountedChain::used);
    chosen->messages.clear();
    // Starting from the lead's hash makes every later fingerprint depend on the connection, system
    // text and tools too.
    chosen->prefix.assign(1, lead);
    chosen->estimates.clear();
    chosen->running.clear();
    chosen->lead = lead;
    chosen->lead_estimate = lead_estimate;
  }
  chosen->used = ++clock;
  return *chosen;
}

}  // namespace

// Counts a request in two ways: an estimate over all of it, and, where the provider's reported
// usage still applies, that number plus estimates for the messages added since. `sent` from an
// earlier count is what shows whether it still applies.
TokenCount count_request_tokens(const RequestView& request,
                                const std::optional<gantry_core::completion::Anchor>& usage,
                                const std::optional<Sent>& sent) {
  TokenCount count;
  std::uint64_t lead_estimate = 0;
  const std::uint64_t lead = lead_hash(request, lead_estimate);
  static const std::vector<std::shared_ptr<const Message>> none;
  const auto& history = request.history ? request.history->messages : none;
  const std::size_t size = history.size();
  // Prefix fingerprints and per-entry estimates, kept from the last count of this history's
  // front: only the messages after the part it shares are measured.
  CountedChain& chain = chain_for(lead, lead_estimate, history);
  std::size_t same = 0;
  const std::size_t known = std::min(chain.messages.size(), size);
  while (same < known && chain.messages[same] == history[same])
    ++same;
  // Cuts the chain back to the part shared with this history. If it held A, B, C and the history
  // is A, B, D, E, two messages and three fingerprints stay, and only D and E are measured.
  chain.messages.resize(same);
  chain.prefix.resize(same + 1);
  chain.estimates.resize(same);
  chain.running.resize(same);
  for (std::size_t i = same; i < size; ++i) {
    Measure m = measure_kept(history[i]);
    chain.messages.push_back(history[i]);
    chain.estimates.push_back(m.tokens);
    // The first message builds on the lead's estimate, so each running value is the estimate of
    // the whole request up to there.
    chain.running.push_back(add_tokens(i == 0 ? lead_estimate : chain.running[i - 1], m.tokens));
    Measure link;
    link.hash = chain.prefix[i];
    link.mix(m.hash);
    chain.prefix.push_back(link.hash);
  }
  const auto& prefix = chain.prefix;
  const auto& estimates = chain.estimates;
  count.estimate = size == 0 ? lead_estimate : chain.running[size - 1];
  // The caller can hand this back as `sent` on a later count, to prove that the front of the
  // history has not changed.
  count.sent = Sent{prefix[size], size};
  count.tokens = count.estimate;

  // From here on each early return leaves the plain estimate in place, with `from_usage` not set.
  if (!usage || !sent) return count;
  const auto& reported = usage->usage;
  if (!reported.input_tokens && !reported.total_tokens) return count;
  const std::uint64_t anchor = usage->through;
  if (anchor >= size) return count;
  // The request behind the usage must have ended right before entry `anchor` or right after it;
  // any other length means the usage belongs to a different request.
  if (sent->entries != anchor && sent->entries != anchor + 1) return count;
  // An edit to any message sent, to the system text or to the tools changes this fingerprint, and
  // the reported number would then describe something else.
  if (prefix[sent->entries] != sent->fingerprint) return count;
  // A reported total is preferred; otherwise input and output are added, with a missing output
  // counted as 0.
  std::uint64_t tokens = reported.total_tokens ? *reported.total_tokens
                                               : add_tokens(*reported.input_tokens,
                                                            reported.output_tokens.value_or(0));
  // Only entries after the anchor are estimated: with 10 entries, an anchor of 7 and 5000 tokens
  // reported, the estimates of entries 8 and 9 are added to 5000.
  for (std::size_t i = anchor + 1; i < size; ++i)
    tokens = add_tokens(tokens, estimates[i]);
  count.tokens = tokens;
  count.from_usage = true;
  return count;
}

// How far the count exceeds the estimate, held between 1 and 4: 3000 against 2000 gives 1.5. A
// count below the estimate gives 1, so estimates are never scaled down, and an estimate of 0
// avoids the division.
double calibration_ratio(std::uint64_t count, std::uint64_t estimate) {
  if (estimate == 0) return 1.0;
  const double ratio = static_cast<double>(count) / static_cast<double>(estimate);
  return std::clamp(ratio, 1.0, 4.0);
}

// An explicit maximum wins and is not capped here. Otherwise the default grows by the reasoning
// budget and margin, so a budget of 10000 gives 75024, and the output limit caps the result.
std::uint64_t AnswerBudget::answer_tokens() const {
  if (max_tokens) return *max_tokens;
  if (!limits.context && !limits.output) return answer_unknown;
  std::uint64_t a = reasoning_budget
                        ? add_tokens(*reasoning_budget, answer_default + reasoning_margin)
                        : answer_default;
  if (limits.output) a = std::min(a, *limits.output);
  return a;
}

// An input limit alone does not count, as it says nothing about the space for an answer.
bool AnswerBudget::known() const {
  return max_tokens.has_value() || limits.context.has_value() || limits.output.has_value();
}

// What the context leaves for the answer: with a context of 200000 and 150000 tokens used, 45904
// remain after the margin of 4096, less than the default 64000. Without a context limit the full
// answer fits.
std::uint64_t AnswerBudget::room(std::uint64_t tokens) const {
  const std::uint64_t a = answer_tokens();
  if (!limits.context) return a;
  return std::min(a, sub_tokens(*limits.context, add_tokens(tokens, context_margin)));
}

// The least room worth sending for: all of the thinking plus a sixteenth of the rest, rounded up.
// A budget of 8000 with no maximum or output limit gives 9024 + 64000 / 16 = 13024. With neither
// context nor output known it is 0, so the check in `decide` never fails a call on it.
std::uint64_t AnswerBudget::minimum_answer() const {
  if (!limits.context && !limits.output) return 0;
  const std::uint64_t a = answer_tokens();
  std::uint64_t m = 0;
  std::uint64_t rest = a;
  if (reasoning_budget) {
    const std::uint64_t thinking = add_tokens(*reasoning_budget, reasoning_margin);
    m = thinking;
    rest = sub_tokens(a, thinking);
  }
  m = add_tokens(m, rest / 16 + (rest % 16 != 0 ? 1 : 0));
  if (limits.output) m = std::min(m, *limits.output);
  return m;
}

// Tests the window first, strictly: with a window of 100000 and a reserve of 20000, 80000 tokens
// are not near and 80001 are. Then it asks whether any room, or any room beyond the thinking, is
// left for an answer.
bool is_near(std::uint64_t tokens, const AnswerBudget& answer, std::uint64_t reserve) {
  if (auto w = answer.limits.window(); w && tokens > sub_tokens(*w, reserve)) return true;
  if (!answer.known()) return false;
  const std::uint64_t room = answer.room(tokens);
  if (room == 0) return true;
  if (!answer.reasoning_budget) return false;
  // The first condition matters when the answer is small by its own limits: room that has not
  // shrunk is no sign of a full context, even if it is below the thinking.
  return room < answer.answer_tokens() &&
         room <= add_tokens(*answer.reasoning_budget, reasoning_margin);
}

// Picks the path for one turn call from numbers and callbacks alone, changing nothing itself. The
// callbacks run only when their answer can matter, since they may walk the whole conversation.
NearDecision decide(const NearInput& input) {
  const std::uint64_t t = input.tokens;
  NearDecision decision;
  decision.after = t;
  const ModelLimits& limits = input.answer.limits;
  if (input.recovering == Recovering::NotSummarized) {
    // Comes before the nearness test because such a call will not be made smaller any more: it
    // either fits with room for the least answer or it fails.
    const bool too_big = (limits.input && t > *limits.input) ||
                         (limits.context && t > *limits.context) ||
                         input.answer.room(t) < input.answer.minimum_answer();
    if (too_big) {
      decision.path = NearPath::Fail;
      return decision;
    }
  }
  decision.near = is_near(t, input.answer, input.reserve);
  if (!decision.near) return decision;

  // The selection is an estimate, so it is scaled to the count's measure first: 90000 tokens, a
  // selection of 20000 and a ratio of 1.5 leave 60000.
  decision.after =
      sub_tokens(t, tokens_of(input.ratio * static_cast<double>(input.selection_tokens)));
  const auto w = limits.window();
  // Clearing is enough only if it brings the request down to half the usable window: a window of
  // 100000 and a reserve of 20000 give 40000, so the 60000 above would not do. Without a window
  // every result is low enough.
  const std::uint64_t half =
      w ? (input.reserve >= *w ? 0 : (*w - input.reserve) / 2) : max_tokens_value;
  decision.path = NearPath::Send;
  if (input.recovering == Recovering::NotSummarized || input.recovering == Recovering::Compacted) {
    return decision;
  }
  // What clearing does, also when a summary that was wanted cannot be made.
  if (!input.recovering && input.selection_count > 0) {
    // Kept apart from `path`, so that a caller whose summary cannot be made still knows whether to
    // clear, and whether with notes.
    decision.otherwise =
        input.notes_wanted && input.notes_wanted() ? NearPath::Notes : NearPath::Clear;
  }
  const bool clearing_enough = !input.recovering && decision.after <= half;
  // Short-circuits: the summary question is asked only when clearing falls short.
  const bool summarize = !clearing_enough && input.summary_wanted && input.summary_wanted();
  decision.path = summarize ? NearPath::Summarize : decision.otherwise;
  return decision;
}

// Chooses tool outputs to clear, walking from the second newest message back; the newest is never
// touched. The newest outputs are spared while their running total stays within `keep_tokens`:
// with 1000 to keep and outputs of 600, 500 and 300, newest first, the 600 stays and the other two
// go, giving a count of 2 and 800 tokens.
OutputClearing plan_clearing(std::uint64_t keep_tokens, std::uint64_t keep_under,
                             const Conversation& conversation) {
  OutputClearing selection;
  const std::size_t size = conversation.messages.size();
  std::uint64_t total = 0;
  std::optional<std::size_t> newest;
  for (std::size_t i = size < 2 ? 0 : size - 1; i-- > 0;) {
    const auto* user = std::get_if<Message::User>(&conversation.messages[i]->value);
    if (!user) continue;
    std::vector<std::size_t> parts;
    for (std::size_t p = user->content.size(); p-- > 0;) {
      const auto* result = std::get_if<ToolResult>(&user->content[p]);
      // Errors and outputs already cleared are passed over before they can use up the budget of
      // what is kept.
      if (!result || result->is_error || is_cleared(*result)) continue;
      const std::uint64_t estimate = gantry_memory::tool_output_estimate(*result);
      // Small outputs are neither cleared nor counted against the budget.
      if (estimate < keep_under) continue;
      total = add_tokens(total, estimate);
      if (total <= keep_tokens) continue;
      parts.push_back(p);
      ++selection.count;
      selection.tokens = add_tokens(selection.tokens, estimate);
    }
    if (parts.empty()) continue;
    // The parts were gathered from the back; the selection lists them in ascending order.
    std::sort(parts.begin(), parts.end());
    selection.positions.emplace(i, std::move(parts));
    // The walk goes from new to old, so the first message with a selected part is the newest one.
    if (!newest) newest = i;
  }
  if (newest && *newest < conversation.meta.size()) {
    selection.found = true;
    selection.newest = conversation.meta[*newest].id;
  }
  return selection;
}

// Turns positions into message ids and applies the clearing to the real conversation, with the
// notes if given. The numbers returned are those the clearing reports, not those the selection
// planned.
std::pair<std::uint64_t, std::uint64_t> clear_selected_outputs(
    const OutputClearing& selection, Conversation& conversation,
    std::optional<std::string_view> notes) {
  gantry_memory::ClearPlan plan;
  plan.count = selection.count;
  plan.tokens = selection.tokens;
  for (const auto& [index, parts] : selection.positions) {
    if (index >= conversation.meta.size()) continue;
    plan.outputs.push_back(gantry_memory::PlannedClearing{conversation.meta[index].id, parts});
  }
  if (selection.found) plan.anchor = selection.newest;
  const auto cleared = gantry_memory::apply_output_clearing(conversation, plan, notes,
                                                            gantry_memory::compaction_author());
  return {cleared.count, cleared.tokens};
}

// Does the clearing on a history passed in, without ids or notes. Messages are shared as const, so
// each one is copied, changed and replaced; other holders keep the old object, and the measures
// kept by address stay true.
void clear_selected_in_history(const OutputClearing& selection, Conversation& history) {
  for (const auto& [index, parts] : selection.positions) {
    if (index >= history.messages.size()) continue;
    const auto* user = std::get_if<Message::User>(&history.messages[index]->value);
    if (!user) continue;
    Message::User cleared = *user;
    for (std::size_t p : parts) {
      if (p >= cleared.content.size()) continue;
      auto* result = std::get_if<ToolResult>(&cleared.content[p]);
      if (!result) continue;
      result->content.clear();
      // Made in place and then written: g++ 12 takes the move of a temporary text for a read
      // past its end.
      auto& note = result->content.emplace_back(std::in_place_type<message::Text>);
      std::get<message::Text>(note).text = gantry_memory::cleared_output_text;
    }
    history.messages[index] = std::make_shared<const Message>(Message{std::move(cleared)});
  }
}

// Resolving the path follows links and fails if a part of it is missing. The error-code overloads
// keep a missing or unreadable path from throwing: it simply counts as not found.
bool file_found(const std::filesystem::path& path) {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(path, error);
  return !error && std::filesystem::exists(canonical, error) && !error;
}

// Says whether clearing would lose something the model cannot read again. It answers no only if
// every selected output comes from a tracked call whose argument names a file that `exists` finds;
// anything that cannot be traced means yes. A policy of plain clearing skips the question.
bool needs_notes(const Conversation& conversation, const std::filesystem::path& folder,
                 const OutputClearing& selection, const PolicyTable& policy,
                 const FileFinder& exists) {
  if (policy.near_window == NearWindowChoice::Clear) return false;
  if (conversation.messages.empty() || policy.tracked.empty()) return true;
  for (const auto& [index, parts] : selection.positions) {
    if (index >= conversation.messages.size()) return true;
    const auto* user = std::get_if<Message::User>(&conversation.messages[index]->value);
    if (!user) return true;
    for (std::size_t p : parts) {
      const auto* result =
          p < user->content.size() ? std::get_if<ToolResult>(&user->content[p]) : nullptr;
      if (!result) return true;
      const message::ToolCall* call = find_call(conversation, index, result->call);
      if (!call) return true;
      const json::Value& arguments = call->function.arguments;
      const json::Value* value = nullptr;
      // The first entry that matches the tool and names an argument present in the call decides,
      // so one tool can be listed with several argument names.
      for (const auto& entry : policy.tracked) {
        if (entry.tool != call->function.name || !arguments.is_object()) continue;
        auto found = arguments.find(entry.argument);
        if (found == arguments.end()) continue;
        value = &*found;
        break;
      }
      if (!value || !value->is_string()) return true;
      // A relative path is taken from `folder`; an absolute one replaces it, as the path operator
      // does.
      const std::filesystem::path path = folder / value->get<std::string>();
      if (!exists(path)) return true;
    }
  }
  return false;
}

// The suffix goes straight before the full stop, so it must bring its own leading space or comma,
// as " instead" does.
gantry_ecs::agent::Notice clearing_notice(ecs::Entity agent, const SummaryTrigger& trigger,
                                          std::uint64_t count, std::uint64_t tokens,
                                          std::string_view suffix) {
  return gantry_ecs::agent::Notice{
      fmt::format("{}: cleared {} older tool outputs (about {} tokens){}.", trigger.reason(), count,
                  compact_count(tokens), suffix),
      agent, gantry_ecs::agent::NoticeLevel::Info};
}

// One decimal below ten of a unit and none above: 999, 1234, 45600 and 2500000 give "999", "1.2k",
// "46k" and "2.5M". The unit is chosen before rounding, so 9999 reads "10.0k".
std::string compact_count(std::uint64_t n) {
  if (n < 1000) return fmt::format("{}", n);
  if (n < 10000) return fmt::format("{:.1f}k", static_cast<double>(n) / 1000.0);
  if (n < 1000000) return fmt::format("{:.0f}k", static_cast<double>(n) / 1000.0);
  if (n < 10000000) return fmt::format("{:.1f}M", static_cast<double>(n) / 1000000.0);
  return fmt::format("{:.0f}M", static_cast<double>(n) / 1000000.0);
}

// Counts the entries at the front that compaction itself wrote, stopping at the first by another
// author; later ones by compaction are not counted.
std::size_t compaction_lead(const Conversation& conversation) {
  const auto author = gantry_memory::compaction_author();
  std::size_t lead = 0;
  while (lead < conversation.meta.size() && conversation.meta[lead].author == author)
    ++lead;
  return lead;
}

// Finds where the kept tail would begin by adding messages from the newest back until
// `tail_budget` is reached, then asks whether what lies before it is worth summarizing. If the
// walk ends before that, the answer is yes.
bool summary_wanted(const Conversation& conversation, std::size_t lead, std::uint64_t tail_budget) {
  const std::size_t size = conversation.messages.size();
  std::vector<std::uint64_t> estimates(size);
  std::uint64_t all = 0;
  for (std::size_t i = 0; i < size; ++i) {
    estimates[i] = estimate_message_tokens(*conversation.messages[i]);
    all = add_tokens(all, estimates[i]);
  }
  std::uint64_t sum = 0;
  // The walk never adds entry `lead` or an older one.
  for (std::size_t i = size; i-- > lead + 1;) {
    sum = add_tokens(sum, estimates[i]);
    // A tool result is never the first message kept: the entry before it comes too.
    if (holds_tool_result(*conversation.messages[i])) continue;
    if (sum < tail_budget) continue;
    std::uint64_t older = 0;
    for (std::size_t j = lead; j < i; ++j)
      older = add_tokens(older, estimates[j]);
    // 4 x older, saturating.
    const std::uint64_t four = older > max_tokens_value / 4 ? max_tokens_value : older * 4;
    // Worth it when the older part is at least a quarter of everything: with estimates 50, 30, 10,
    // 10, no lead and a budget of 15, the tail is the last two, and 4 x 80 is well over 100.
    return four >= all;
  }
  return true;
}

}  // namespace gantry_basics::compaction
