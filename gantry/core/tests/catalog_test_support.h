// A scoped process environment for the connection tests: every variable a connection may read
// is cleared first, and everything is put back when the scope ends. Never real keys.
#pragma once

#include "scoped_env.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace gantry_core::catalog::testing_support {

// Every variable the catalog reads starts out unset.
class ScopedEnv : public test_support::ScopedEnv {
 public:
  // The base scope is built first, so its `set` is ready to use here, and by the time a test gets
  // the object the listed names are already unset. A test therefore declares this object first and
  // then calls `set` for the variables its case needs. A value placed in the environment before
  // the object exists is cleared along with the rest, so the order matters. The base class's own
  // name is hidden by this one, which is why it is written with its namespace.
  ScopedEnv() {
    // Passing `std::nullopt` asks for the variable to be absent, which is different from setting
    // it to an empty text: code that tests only whether a variable exists would still see an empty
    // one. Going through the base's `set`, and not through the C library directly, keeps these
    // changes among those the scope puts back at its end. The names are cleared independently of
    // one another, so their order in the list has no effect on the outcome.
    for (const char* name : known_variables)
      set(name, std::nullopt);
  }

 private:
  // Names are matched whole, so a shared prefix covers nothing: `ZAI_API_BASE` and
  // `ZAI_ANTHROPIC_API_BASE` each need their own entry. When a connection starts to read another
  // variable, add it here, or a value set on the developer's machine can reach the tests and
  // change their result. The array takes its length from the initializer, so a new entry needs no
  // other edit, and the constructor's loop picks it up.
  static constexpr const char* known_variables[] = {"OPENAI_API_KEY",
                                                    "OPENAI_BASE_URL",
                                                    "AZURE_API_KEY",
                                                    "AZURE_TOKEN",
                                                    "AZURE_ENDPOINT",
                                                    "AZURE_API_VERSION",
                                                    "AZURE_AUDIO_API_VERSION",
                                                    "DEEPSEEK_API_KEY",
                                                    "GROQ_API_KEY",
                                                    "HYPERBOLIC_API_KEY",
                                                    "MIRA_API_KEY",
                                                    "PERPLEXITY_API_KEY",
                                                    "TOGETHER_API_KEY",
                                                    "HUGGINGFACE_API_KEY",
                                                    "LLAMACPP_API_KEY",
                                                    "LLAMACPP_API_BASE_URL",
                                                    "MISTRAL_API_KEY",
                                                    "OPENROUTER_API_KEY",
                                                    "VENICE_API_KEY",
                                                    "VENICE_BASE_URL",
                                                    "DOUBLEWORD_API_KEY",
                                                    "DOUBLEWORD_BASE_URL",
                                                    "ZAI_API_KEY",
                                                    "ZAI_API_BASE",
                                                    "MINIMAX_API_KEY",
                                                    "MINIMAX_API_BASE",
                                                    "MOONSHOT_API_KEY",
                                                    "MOONSHOT_API_BASE",
                                                    "XIAOMI_MIMO_API_KEY",
                                                    "XIAOMI_MIMO_API_BASE",
                                                    "COHERE_API_KEY",
                                                    "OLLAMA_API_KEY",
                                                    "OPENCODE_API_KEY",
                                                    "OPENCODE_BASE_URL",
                                                    "OPENCODE_GO_BASE_URL",
                                                    "XAI_API_KEY",
                                                    "CHATGPT_ACCESS_TOKEN",
                                                    "CHATGPT_API_BASE",
                                                    "OPENAI_CHATGPT_API_BASE",
                                                    "CHATGPT_ACCOUNT_ID",
                                                    "CHATGPT_DEFAULT_INSTRUCTIONS",
                                                    "CHATGPT_ORIGINATOR",
                                                    "CHATGPT_USER_AGENT",
                                                    "GITHUB_COPILOT_API_KEY",
                                                    "GITHUB_COPILOT_API_BASE",
                                                    "COPILOT_BASE_URL",
                                                    "ANTHROPIC_API_KEY",
                                                    "ANTHROPIC_BASE_URL",
                                                    "ZAI_ANTHROPIC_API_BASE",
                                                    "MINIMAX_ANTHROPIC_API_BASE",
                                                    "MOONSHOT_ANTHROPIC_API_BASE",
                                                    "XIAOMI_MIMO_ANTHROPIC_API_BASE",
                                                    "OLLAMA_API_BASE_URL",
                                                    "OPENCODE_ANTHROPIC_BASE_URL",
                                                    "OPENCODE_GO_ANTHROPIC_BASE_URL",
                                                    "GEMINI_API_KEY"};
};

}  // namespace gantry_core::catalog::testing_support
