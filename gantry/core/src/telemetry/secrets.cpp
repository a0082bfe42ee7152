// Secret masking: one scanner for the token forms and secret assignments, used whole for the
// recorder's short texts and span by span for texts that must stay readable.
#include "gantry/core/telemetry/secrets.h"

#include <array>

#include "gantry/http/headers.h"
#include "gantry/http/text.h"

namespace gantry_core::telemetry {
namespace {

using gantry_http::ascii_lower;
using gantry_http::hex_value;
using gantry_http::is_unicode_white_space;
using gantry_http::next_code_point;
using gantry_http::utf8_lossy;

constexpr std::size_t redact_limit = 512;
constexpr std::string_view redacted = "[redacted]";
constexpr std::string_view masked = "[REDACTED]";

bool is_word_char(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || c == '-' ||
         c == '_';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return is_upper(c) || (c >= 'a' && c <= 'z');
}
bool is_alnum(char c) {
  return is_letter(c) || is_digit(c);
}

std::size_t word_length(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_word_char(text[end]))
    ++end;
  return end - at;
}

struct PrefixRow {
  std::string_view prefix;
  std::size_t at_least;
};

// The published prefixes of the token families, in the order they are tried.
constexpr std::array<PrefixRow, 22> prefix_table{{
    {"sk-ant-", 16},      // Anthropic API key
    {"sk-proj-", 16},     // OpenAI project key
    {"sk-svcacct-", 16},  // OpenAI service account
    {"sk-", 32},          // OpenAI secret key
    {"AIza", 20},         // Google API key
    {"github_pat_", 22},  // GitHub fine-grained
    {"ghp_", 30},        {"gho_", 30},     {"ghu_", 30},     {"ghs_", 30},
    {"ghr_", 30},    // GitHub classic
    {"glpat-", 20},  // GitLab
    {"xoxb-", 10},       {"xoxp-", 10},    {"xoxa-", 10},    {"xoxr-", 10},
    {"xoxs-", 10},                                                              // Slack
    {"sk_live_", 16},    {"rk_live_", 16}, {"sk_test_", 16}, {"rk_test_", 16},  // Stripe
    {"hf_", 30},                                                                // Hugging Face
}};

constexpr std::array<std::string_view, 2> access_key_prefixes{"AKIA", "ASIA"};
constexpr std::string_view jwt_start = "eyJ";  // `{"` in base64url

// Words whose first two characters can start a token form.
constexpr std::array<std::string_view, 12> candidate_starts{"sk", "AI", "gi", "gh", "gl", "xo",
                                                            "rk", "hf", "AK", "AS", "ey", "--"};

constexpr std::array<std::string_view, 8> secret_names{
    "SECRET", "TOKEN", "PASSWORD", "PASSWD", "API_KEY", "ACCESS_KEY", "SECRET_KEY", "PRIVATE_KEY"};

constexpr std::array<std::string_view, 9> plain_words{"bearer ",       "api_key", "api-key",
                                                      "access_token",  "key=",    "token=",
                                                      "authorization", "sk-",     "aiza"};

bool is_candidate(std::string_view word) {
  if (word.size() >= 2) {
    for (auto start : candidate_starts) {
      if (word.substr(0, 2) == start) return true;
    }
  }
  if (word.empty() || !is_upper(word.front())) return false;
  const char last = word.back();
  return last == 'D' || last == 'N' || last == 'T' || last == 'Y';
}

std::optional<std::size_t> match_pem(std::string_view text) {
  constexpr std::string_view begin = "-----BEGIN ";
  constexpr std::string_view dashes = "-----";
  if (!text.starts_with(begin)) return std::nullopt;
  const auto label_end = text.find(dashes, begin.size());
  if (label_end == std::string_view::npos) return std::nullopt;
  const auto label = text.substr(begin.size(), label_end - begin.size());
  if (label.size() < 11 || !label.ends_with("PRIVATE KEY")) return std::nullopt;
  for (char c : label) {
    if (!is_upper(c) && c != ' ') return std::nullopt;
  }
  const std::string end_line = "-----END " + std::string(label) + "-----";
  const auto end = text.find(end_line);
  if (end == std::string_view::npos) return text.size();
  return end + end_line.size();
}

std::optional<std::size_t> match_jwt(std::string_view text) {
  std::size_t at = 0;
  for (int part = 0; part < 2; ++part) {
    const auto len = word_length(text, at);
    if (len < 10 || !text.substr(at).starts_with(jwt_start)) return std::nullopt;
    at += len;
    if (at >= text.size() || text[at] != '.') return std::nullopt;
    ++at;
  }
  return at + word_length(text, at);
}

std::optional<std::size_t> match_access_key(std::string_view text) {
  const auto len = word_length(text, 0);
  if (len < 5) return std::nullopt;
  bool prefixed = false;
  for (auto prefix : access_key_prefixes)
    prefixed = prefixed || text.starts_with(prefix);
  if (!prefixed) return std::nullopt;
  std::size_t count = 0;
  for (std::size_t i = 4; i < len && (is_upper(text[i]) || is_digit(text[i])); ++i)
    ++count;
  if (count != 16) return std::nullopt;
  return 20;
}

std::optional<std::size_t> match_prefix_table(std::string_view text) {
  const auto len = word_length(text, 0);
  const auto word = text.substr(0, len);
  for (const auto& row : prefix_table) {
    if (len < row.prefix.size() || !word.starts_with(row.prefix)) continue;
    const auto rest = word.substr(row.prefix.size());
    if (rest.size() < row.at_least) continue;
    bool has_letter = false;
    for (char c : rest)
      has_letter = has_letter || is_letter(c);
    if (has_letter) return len;
  }
  return std::nullopt;
}

bool names_a_secret(std::string_view word) {
  if (word.empty() || !is_upper(word.front())) return false;
  for (char c : word) {
    if (!is_upper(c) && !is_digit(c) && c != '_') return false;
  }
  for (auto name : secret_names) {
    if (word == name) return true;
    if (word.size() > name.size() && word.ends_with(name) &&
        word[word.size() - name.size() - 1] == '_') {
      return true;
    }
  }
  return false;
}

bool ends_unquoted_value(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '"' || c == '&' || c == '\'' || c == ',' || c == ';' || c == '`') return true;
  std::size_t probe = at;
  return is_unicode_white_space(next_code_point(text, probe));
}

// The value of an assignment whose name ends at `at`, when it qualifies.
std::optional<SecretMatch> match_assignment(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    ++at;
  if (at >= text.size() || (text[at] != '=' && text[at] != ':')) return std::nullopt;
  ++at;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
    ++at;
  if (at >= text.size()) return std::nullopt;

  SecretMatch value;
  if (text[at] == '"' || text[at] == '\'') {
    const auto close = text.find(text[at], at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    value = {at + 1, close};
  } else {
    std::size_t end = at;
    while (end < text.size() && !ends_unquoted_value(text, end))
      ++end;
    value = {at, end};
  }
  const auto bytes = text.substr(value.start, value.end - value.start);
  if (bytes.size() < 8 || bytes.front() == '$' || bytes == masked) return std::nullopt;
  bool all_digits = true;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 126) return std::nullopt;
    all_digits = all_digits && is_digit(c);
  }
  if (all_digits || match_secret_at(bytes)) return std::nullopt;
  return value;
}

bool is_control_at(std::string_view text, std::size_t i, std::size_t& width) {
  const auto b = static_cast<unsigned char>(text[i]);
  width = 1;
  if (b < 0x20 || b == 0x7F) return true;
  if (b == 0xC2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) {
      width = 2;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string remove_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width;
    if (!is_control_at(text, i, width)) out += text[i];
    i += width;
  }
  return out;
}

std::string percent_decode_clean(std::string_view text) {
  const std::string clean = remove_control_characters(text);
  std::string bytes;
  bytes.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size(); ++i) {
    if (clean[i] == '%' && i + 2 < clean.size() && hex_value(clean[i + 1]) >= 0 &&
        hex_value(clean[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(clean[i + 1]) * 16 + hex_value(clean[i + 2]));
      i += 2;
      continue;
    }
    bytes += clean[i];
  }
  return remove_control_characters(utf8_lossy(bytes));
}

std::optional<std::size_t> match_secret_at(std::string_view text) {
  if (auto n = match_pem(text)) return n;
  if (auto n = match_jwt(text)) return n;
  if (auto n = match_access_key(text)) return n;
  return match_prefix_table(text);
}

std::optional<SecretMatch> find_next_secret(SecretScan& scan) {
  const std::string_view text = scan.text;
  std::size_t p = scan.position;
  while (p < text.size()) {
    if (!is_word_char(text[p])) {
      ++p;
      continue;
    }
    const std::size_t len = word_length(text, p);
    const std::string_view word = text.substr(p, len);
    if (!is_candidate(word)) {
      p += len;
      continue;
    }
    if (p != 0) {
      const char before = text[p - 1];
      if (is_alnum(before) || before == '+' || before == '-' || before == '/' || before == '_') {
        p += len;
        continue;
      }
    }
    if (auto n = match_secret_at(text.substr(p))) {
      scan.position = p + *n;
      return SecretMatch{p, p + *n};
    }
    if (names_a_secret(word)) {
      if (auto value = match_assignment(text, p + len)) {
        scan.position = value->end;
        return value;
      }
    }
    p += len;
  }
  scan.position = text.size();
  return std::nullopt;
}

bool could_start_secret(std::string_view word) {
  return is_candidate(word);
}

std::optional<std::string> mask_secrets_in_text(std::string_view text) {
  SecretScan scan{text, 0};
  auto first = find_next_secret(scan);
  if (!first) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (auto match = first; match; match = find_next_secret(scan)) {
    out.append(text.substr(copied, match->start - copied));
    out.append(masked);
    copied = match->end;
  }
  out.append(text.substr(copied));
  return out;
}

void mask_secrets_in_json(json::Value& value) {
  if (value.is_string()) {
    if (auto masked_text = mask_secrets_in_text(value.get_ref<const std::string&>())) {
      value = std::move(*masked_text);
    }
    return;
  }
  if (value.is_array() || value.is_object()) {
    for (auto& item : value)
      mask_secrets_in_json(item);
  }
}

bool json_holds_secret(const json::Value& value) {
  if (value.is_string()) {
    SecretScan scan{value.get_ref<const std::string&>(), 0};
    return find_next_secret(scan).has_value();
  }
  if (value.is_array() || value.is_object()) {
    for (const auto& item : value) {
      if (json_holds_secret(item)) return true;
    }
  }
  return false;
}

namespace {

namespace message = completion::message;

bool text_holds_secret(std::string_view text) {
  SecretScan scan{text, 0};
  return find_next_secret(scan).has_value();
}

bool needs_masking(const message::ToolResultContent& part) {
  if (const auto* text = std::get_if<message::Text>(&part)) return text_holds_secret(text->text);
  if (const auto* json = std::get_if<message::Json>(&part)) return json_holds_secret(json->value);
  return false;
}

message::ToolResultContent masked_part(const message::ToolResultContent& part) {
  if (const auto* text = std::get_if<message::Text>(&part)) {
    auto masked_text = mask_secrets_in_text(text->text);
    if (!masked_text) return part;
    // Citations and the native record describe the text as the tool wrote it.
    return message::Text{std::move(*masked_text), std::nullopt, std::nullopt};
  }
  if (const auto* json = std::get_if<message::Json>(&part)) {
    message::Json copy = *json;
    mask_secrets_in_json(copy.value);
    return copy;
  }
  return part;
}

}  // namespace

std::optional<std::vector<message::ToolResultContent>> redact_tool_output(
    std::span<const message::ToolResultContent> parts) {
  bool any = false;
  for (const auto& part : parts) {
    if (needs_masking(part)) {
      any = true;
      break;
    }
  }
  if (!any) return std::nullopt;
  std::vector<message::ToolResultContent> out;
  out.reserve(parts.size());
  for (const auto& part : parts)
    out.push_back(masked_part(part));
  return out;
}

std::string redact_secrets(std::string_view text, std::span<const std::string> secrets) {
  if (text.size() > redact_limit) return "[truncated]";
  const std::string c = remove_control_characters(text);
  const std::string n = percent_decode_clean(c);
  const std::string l = ascii_lower(n);
  const auto occurs = [&](const std::string& s) {
    return !s.empty() && (c.find(s) != std::string::npos || n.find(s) != std::string::npos);
  };
  for (const auto& secret : secrets) {
    if (occurs(remove_control_characters(secret)) || occurs(percent_decode_clean(secret))) {
      return std::string(redacted);
    }
  }
  SecretScan scan{c, 0};
  if (find_next_secret(scan)) return std::string(redacted);
  for (auto word : plain_words) {
    if (l.find(word) != std::string::npos) return std::string(redacted);
  }
  return c;
}

}  // namespace gantry_core::telemetry
