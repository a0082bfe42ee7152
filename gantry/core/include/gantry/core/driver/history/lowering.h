// A conversation lowered for one wire and one model.
//
// Parts of replies that came from this very wire, provider and model keep their native items
// (while fresh) so the wire can replay them; parts of other replies lose them and take forms
// every wire understands. Tool call ids are made unique across the request, user messages go
// through the media-note step, and a history whose calls and results do not pair up (or whose
// calls cannot be sent) is written again with calls and results as text.
//
// Lowering runs on every model call for histories that grow by a few messages per call, so the
// lowered front of a history (everything before its last assistant message) is kept in the
// connection's `LoweringCache` and reused by the next call that starts with the same messages
// for the same wire, provider, model and traits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/history/parts.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/driver/history/text_forms.h"
#include "gantry/core/driver/history/user_lowering.h"
#include "gantry/core/driver/wire_model.h"

namespace gantry_core::completion::history {

struct LoweringOptions {
  // The request's context fingerprint, present when the wire binds replies to the context.
  std::optional<message::Fingerprint> context;
  std::optional<std::string> model_override;  // else the wire's own model id
  bool chained = false;            // the request continues a reply on the provider's side
  bool tools_allowed = false;      // the request offers tools, or is chained
  bool reasoning_allowed = false;  // the request replays reasoning
};

// The lowered front of the last history lowered on one connection.
struct LoweringCache {
  enum class ContextCheck : std::uint8_t { off, on, empty };

  ContextCheck context_check = ContextCheck::empty;
  message::Fingerprint context = 0;
  std::string provider;
  std::string model;
  std::optional<std::string> api;
  // Traits bytes 0 to 2, `tools`, `keep_reasoning` and the pairing flag.
  std::array<std::uint8_t, 6> caps{};
  std::vector<SharedMessage> messages;  // the input through the last assistant message
  std::vector<SharedMessage> entries;   // the lowered input before it
  IdSet used_ids;                       // call ids given out while lowering those messages

  // Empty again, with new hashing keys.
  void reset() { *this = LoweringCache{}; }
  bool empty() const { return context_check == ContextCheck::empty; }
};

// A connection's cache behind its lock. A call that failed while holding it marks it broken;
// later calls then lower with a fresh cache rather than read a half-updated one.
struct SharedLoweringCache {
  std::mutex mutex;
  bool broken = false;
  LoweringCache cache;
};

// How the model takes system messages on this wire.
SystemPlacement system_placement(const driver::WireModel& wire, std::string_view model);

// The history lowered for the wire; messages that lower to nothing are left out. Never fails.
// `from_cache`, when given, is set to the number of leading entries of the result that are the
// cache's own entries (the very objects it held before the call).
std::vector<SharedMessage> lower_history(std::vector<SharedMessage> history,
                                         const driver::WireModel& wire,
                                         const LoweringOptions& options, LoweringCache& cache,
                                         std::size_t* from_cache = nullptr);

}  // namespace gantry_core::completion::history
