// The Gemini wire's answers to the typed request options.
//
// The heart of it is thinking: 2.5 models take a budget in tokens, 3 models a level, older
// models do not think. What a model takes is read from the catalog (provider "gcp.gemini"),
// retried once with a shortened id, and otherwise guessed from the model id.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/reasoning.h"

namespace gantry_core::providers::gemini {

struct GeminiThinking {
  struct Levels {
    std::vector<completion::Effort> levels;
    bool can_disable = false;
    bool operator==(const Levels&) const = default;
  };
  struct Budget {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    bool can_disable = false;
    bool operator==(const Budget&) const = default;
  };
  struct NoThinking {
    bool operator==(const NoThinking&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  std::variant<Levels, Budget, NoThinking, Unknown> value;
  bool operator==(const GeminiThinking&) const = default;
};

// For a model id already lower-cased and without "models/".
GeminiThinking guess_gemini_thinking(std::string_view model);

// The thinking facts of a model id as given (any case, "models/" allowed).
GeminiThinking gemini_thinking(const catalog::ModelFacts& facts, std::string_view model);

completion::OptionAnswers map_gemini_options(const catalog::ModelFacts& facts,
                                             std::string_view model,
                                             const completion::CompletionOptions& options);

}  // namespace gantry_core::providers::gemini
