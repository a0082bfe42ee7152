// The Chat Completions wire's option answers, one table per upstream: what each upstream puts
// into the body for every request option, or why it cannot honour it.
#pragma once

#include <string_view>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"

namespace gantry_core::providers::openai {

class Chat;

// The answers for the upstream the wire's dialect names, for the request's model when it names
// one, else the wire's.
completion::OptionAnswers map_openai_options_more(const Chat& chat,
                                                  const completion::CompletionRequest& request,
                                                  const completion::CompletionOptions& options);

// Every set option refused with `reason`; a set cache key is honoured without a key.
completion::OptionAnswers map_cache_key_option(const completion::CompletionOptions& options,
                                               std::string_view reason);

// Moonshot (Kimi) and Xiaomi MiMo.
completion::OptionAnswers map_moonshot_options(std::string_view model,
                                               const completion::CompletionOptions& options);
completion::OptionAnswers map_mimo_options(const completion::CompletionOptions& options);

}  // namespace gantry_core::providers::openai
