// The Responses wire's reply recorder: what a reply body or streamed event says about the reply
// (status, incomplete reason, model, response id) put on the call's exchange record with secrets
// masked, and a provider error body recorded as such. The Chat wire's is wire/chat_recorder.h.
#pragma once

#include <string_view>

#include "gantry/core/driver/exchange.h"

namespace gantry_core::providers::openai {

// A whole Responses body, or one streamed event that wraps the response object.
bool record_responses_reply(std::string_view text, driver::ExchangeRecord& record);

}  // namespace gantry_core::providers::openai
