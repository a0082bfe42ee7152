// Request preparation: what every wire does to a request before it writes its body.
//
// It checks the history, settles the model, runs the typed options through the wire's option
// answers (dropping those the upstream cannot honour where the request allows it), merges the
// request's provider section, folds the documents into the conversation, takes the context
// fingerprint where the wire binds replies to their context, lowers the history under the
// connection's lowering cache, moves the system prompt's history markers onto the lowered
// history and checks the result again. The wire then builds its body from the prepared request
// alone.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/driver/history/lowering.h"
#include "gantry/core/driver/operation.h"

namespace gantry_core::completion::history {

// The request lowered for `context.wire` (its replay target); `context.provider_id` is the name
// shown in messages and `context.history_cache` the connection's lowering cache, when it has one.
std::expected<CompletionRequest, CompletionError> prepare_request(
    CompletionRequest request, const driver::WireContext& context);

// The system prompt's parts re-made for the lowered history: each history marker moved to the
// point up to which its front of `original` (the history before lowering, with the `documents`
// message folded in) lowers alone as it does within `lowered`; markers that point past the
// history are left out.
std::vector<SystemPart> remake_system_markers(const std::vector<SystemPart>& system,
                                              const std::vector<SharedMessage>& original,
                                              const std::optional<message::Message>& documents,
                                              const std::vector<SharedMessage>& lowered,
                                              const driver::WireModel& wire,
                                              const LoweringOptions& options);

}  // namespace gantry_core::completion::history
