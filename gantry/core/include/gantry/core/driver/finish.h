// Finishing a streamed reply: the call's record, the reply's final facts and what the pump left
// in the shared record become the `CompletionReply`.
//
// Finishing puts the items in their final order (order numbers, then the lead item), strips the
// native records of items from the incomplete-from position on, computes the cost from the
// catalog when the provider reported none and the wire prices from the catalog, gives a reply
// that ended oddly the system's stop note and turns `Stop` into `ToolUse` when the reply calls a
// tool. It never fails: missing pieces give absent fields.
#pragma once

#include <optional>
#include <string>

#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/driver/reply_stream.h"
#include "json/json.h"

namespace gantry_core::driver {

inline constexpr std::string_view completion_target = "gantry_core::operation::completion";

completion::CompletionReply finish_streamed_reply(completion::SpanRecord record,
                                                  const completion::FinalFacts& facts,
                                                  std::optional<std::string> request_id,
                                                  std::optional<json::Value> reply_object);

// The reply object with the message texts it left out put back from the reply's content (a long
// text is kept once, in the content); none when the reply has no object.
std::optional<json::Value> whole_reply_object(const completion::CompletionReply& reply);

// The cost of a reply's token counts at the catalog's prices; none without both input and
// output counts. Partial when cache tokens were counted that the prices do not cover.
std::optional<completion::CallCost> catalog_cost(const completion::Usage& usage,
                                                 const catalog::Pricing& prices);

}  // namespace gantry_core::driver
