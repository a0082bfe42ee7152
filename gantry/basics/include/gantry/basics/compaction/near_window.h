// Keeping each turn call inside its model's context window.
//
// Two kinds of token figure meet here and are never mixed without conversion: estimated tokens,
// computed from byte lengths alone (never a tokenizer), and counted tokens, what the provider
// reported for the agent's last reply plus estimates of what was added since. The calibration
// ratio converts between them: an estimate times the ratio compares with counted tokens; a
// setting in tokens divided by the ratio compares with estimates.
//
// The count starts from the reported usage whenever the request still opens with what that usage
// counted (the fingerprint in `Sent` says so), so the check does not trust a usage figure for a
// history that has changed since. All token arithmetic saturates at 0 and at the largest u64.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/basics/compaction/components.h"
#include "gantry/basics/compaction/settings.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/ecs/agent/notice.h"

namespace gantry_basics::compaction {

// Saturating token arithmetic.
std::uint64_t add_tokens(std::uint64_t a, std::uint64_t b);
std::uint64_t sub_tokens(std::uint64_t a, std::uint64_t b);
// A floating product as a token count: truncated, negatives and NaN to 0, overflow to the max.
std::uint64_t tokens_of(double value);

// The estimate of one message: 4, plus each text's UTF-8 bytes / 4 rounded up, 1200 per media
// item, and each structured item's JSON text length / 4 rounded up.
std::uint64_t estimate_message_tokens(const gantry_core::completion::message::Message& message);

// The model's limits as the catalog knows them.
struct ModelLimits {
  std::optional<std::uint64_t> context;
  std::optional<std::uint64_t> input;
  std::optional<std::uint64_t> output;
  // The usable window: the smaller of context and input, or the one known.
  std::optional<std::uint64_t> window() const;
  bool operator==(const ModelLimits&) const = default;
};

// What the near-window check reads of a request.
struct RequestView {
  std::string_view connection;  // leads the fingerprint: the connection's reference text
  std::string_view system;      // the rendered system prompt
  const gantry_core::completion::CompletionRequest* request = nullptr;  // tools and settings
  const gantry_core::conversation::Conversation* history = nullptr;
};

// The estimate of a request: the system prompt as one text message, each tool definition as 4
// plus (name, description and parameter schema as JSON) / 4 rounded up, and every history entry.
std::uint64_t request_estimate(const RequestView& request);

struct TokenCount {
  std::uint64_t tokens = 0;    // counted tokens
  std::uint64_t estimate = 0;  // the request estimate
  Sent sent;                   // the fingerprint over every history entry, and their number
  bool from_usage = false;     // the count started from the reported usage
};

// The token count of a request for an agent with its last usage and `Sent`.
TokenCount count_request_tokens(const RequestView& request,
                                const std::optional<gantry_core::completion::Anchor>& usage,
                                const std::optional<Sent>& sent);

// count / estimate, within 1.0..4.0; 1.0 for an estimate of 0.
double calibration_ratio(std::uint64_t count, std::uint64_t estimate);

// The answer's side of a call: what it may take and how much room is left for it.
struct AnswerBudget {
  std::optional<std::uint64_t> max_tokens;        // the request's own maximum
  std::optional<std::uint64_t> reasoning_budget;  // B, when the setting is a budget
  ModelLimits limits;

  std::uint64_t answer_tokens() const;  // A
  bool known() const;                   // the answer's size is known
  std::uint64_t room(std::uint64_t tokens) const;
  std::uint64_t minimum_answer() const;  // M, for the last recovery step
};

// How the check ends for one turn call.
enum class NearPath : std::uint8_t {
  Send,       // let through (maximum output tokens set when the answer is known)
  Fail,       // last recovery step and it does not fit
  Summarize,  // the summary test asks for a summary call
  Notes,      // clearing wants notes first
  Clear,      // clear in place, then send
};

// Choosing the old tool outputs to clear: newest first, skipping the newest entry, tool errors,
// cleared outputs and outputs estimated below `keep_under`; the newest up to `keep_tokens` stay.
OutputClearing plan_clearing(std::uint64_t keep_tokens, std::uint64_t keep_under,
                             const gantry_core::conversation::Conversation& conversation);

// Replaces every chosen output by the cleared-output text, as an edit authored "compaction";
// with notes, they are added to the newest cleared entry. Gives (outputs cleared, their tokens).
std::pair<std::uint64_t, std::uint64_t> clear_selected_outputs(
    const OutputClearing& selection, gantry_core::conversation::Conversation& conversation,
    std::optional<std::string_view> notes = std::nullopt);
// The same selection applied to a request's history, changed in place without an edit.
void clear_selected_in_history(const OutputClearing& selection,
                               gantry_core::conversation::Conversation& history);

// Whether a file a tracked argument names still exists (resolved and canonicalized).
using FileFinder = std::function<bool(const std::filesystem::path&)>;

// The file finder of the running program: the path resolves to a file that exists.
bool file_found(const std::filesystem::path& path);

// Whether the chosen outputs want notes before they are cleared: not when every one answers a
// tracked call whose file is still there, never with `near_window` "clear".
bool needs_notes(const gantry_core::conversation::Conversation& conversation,
                 const std::filesystem::path& folder, const OutputClearing& selection,
                 const PolicyTable& policy, const FileFinder& exists);

// "{lead}: cleared {count} older tool outputs (about {tokens} tokens){suffix}." at level Info.
gantry_ecs::agent::Notice clearing_notice(ecs::Entity agent, const SummaryTrigger& trigger,
                                          std::uint64_t count, std::uint64_t tokens,
                                          std::string_view suffix);

// A short count: 999, 1.2k, 12k, 1.2M, 12M.
std::string compact_count(std::uint64_t n);

// The summary test of a near call: whether its conversation is worth summarizing, given the
// number of leading entries a compaction made and the tail budget (already divided and capped).
bool summary_wanted(const gantry_core::conversation::Conversation& conversation, std::size_t lead,
                    std::uint64_t tail_budget);

// The leading entries of a conversation that a compaction made (authored "compaction").
std::size_t compaction_lead(const gantry_core::conversation::Conversation& conversation);

// Everything the decision for one turn call reads.
struct NearInput {
  std::uint64_t tokens = 0;  // T
  AnswerBudget answer;
  std::uint64_t reserve = 0;
  std::optional<Recovering> recovering;
  double ratio = 1.0;
  std::uint64_t selection_tokens = 0;  // estimated tokens of the clearing selection
  std::uint64_t selection_count = 0;
  // Asked only when the decision needs them: the summary test, and whether the selection wants
  // notes (needs_notes, and the selection was found).
  std::function<bool()> summary_wanted;
  std::function<bool()> notes_wanted;
};

// The decision: near or not, and the path; `after` is T less the cleared tokens (counted).
struct NearDecision {
  bool near = false;
  NearPath path = NearPath::Send;
  NearPath otherwise = NearPath::Send;  // the clearing path, for a summary that was not made
  std::uint64_t after = 0;
  bool operator==(const NearDecision&) const = default;
};

// Whether a call with T tokens is near the window.
bool is_near(std::uint64_t tokens, const AnswerBudget& answer, std::uint64_t reserve);
NearDecision decide(const NearInput& input);

// The failure text and code of a call on its last step that does not fit.
inline constexpr std::string_view does_not_fit_text =
    "The conversation does not fit the model's context window, and was not summarized";
inline constexpr std::string_view context_length_exceeded = "context_length_exceeded";

}  // namespace gantry_basics::compaction
