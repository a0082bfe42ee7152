// Masking of secrets in texts that leave a model call for a record, a log or the conversation.
//
// Two strengths share one scanner (`find_next_secret`), which knows the published token forms
// (provider API keys, GitHub/GitLab/Slack/Stripe/Hugging Face tokens, access-key ids, JSON Web
// Tokens, PEM private-key blocks) and upper-case NAME=VALUE assignments whose name says the
// value is secret:
//
// - `redact_secrets` for short texts bound for the exchange recorder: the whole text becomes
//   "[redacted]" when it holds one of the call's own credentials or anything secret-looking,
//   "[truncated]" when it is longer than 512 bytes; otherwise it comes back without its control
//   characters.
// - `mask_secrets_in_text` / `mask_secrets_in_json` for texts that must stay readable (tool
//   outputs, session log texts, notices): only the matched spans become "[REDACTED]".
//
// - `redact_tool_output` for a tool call's output before it enters a conversation: the text and
//   JSON parts are masked as above; images are never touched.
//
// Texts are UTF-8. Control characters are U+0000 to U+001F and U+007F to U+009F.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::telemetry {

struct SecretScan {
  std::string_view text;
  std::size_t position = 0;  // where the next search starts
};

struct SecretMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const SecretMatch&) const = default;
};

std::string redact_secrets(std::string_view text, std::span<const std::string> secrets);

// The next matched span at or after the scan's position; the scan moves past it.
std::optional<SecretMatch> find_next_secret(SecretScan& scan);
// The byte length of the token form the text begins with, if it begins with one.
std::optional<std::size_t> match_secret_at(std::string_view text);

// Whether a word (a run of ASCII letters, digits, '-' and '_') could begin a secret: it starts
// like a token form, or is an upper-case name ending as NAME=VALUE secrets do. A cheap screen
// before decoding escaped texts.
bool could_start_secret(std::string_view word);

// Nothing when the text holds no span; else the text with every span as "[REDACTED]".
std::optional<std::string> mask_secrets_in_text(std::string_view text);
// Masks every string of the value in place (array elements and member values, not names).
void mask_secrets_in_json(json::Value& value);
bool json_holds_secret(const json::Value& value);

// Nothing when no part needs masking; else a copy of the parts, same length and order, in which
// every text part with a span is masked (and loses its citations and native record) and every
// JSON part is masked. The caller rebuilds its output record around the new list.
std::optional<std::vector<completion::message::ToolResultContent>> redact_tool_output(
    std::span<const completion::message::ToolResultContent> parts);

std::string remove_control_characters(std::string_view text);
// Control characters removed, %XX decoded (any other % kept), read as UTF-8 with U+FFFD,
// control characters removed again.
std::string percent_decode_clean(std::string_view text);

// How a provider configuration prints its API key.
inline std::string_view debug_redacted() {
  return "[redacted]";
}

}  // namespace gantry_core::telemetry
