// The Chat Completions wire's reply recorder (see responses_api/recorder.h for the Responses one).
#pragma once

#include <string_view>

#include "gantry/core/driver/exchange.h"

namespace gantry_core::providers::openai {

// A whole Chat Completions body or one streamed chunk.
bool record_chat_reply(std::string_view text, driver::ExchangeRecord& record);

}  // namespace gantry_core::providers::openai
