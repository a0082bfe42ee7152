// The token endpoint of the Microsoft identity platform, its refusals and the access token.
#include "agent/account/microsoft/tokens.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "agent/account/microsoft/endpoints.h"
#include "agent/account/microsoft/microsoft_state.h"
#include "gantry/http/text.h"
#include "gantry/http_client/tls_client.h"
#include "json/json.h"
#include "json/utf8.h"
#include "microsoft_internal.h"

namespace corvella::agent::microsoft {
namespace {

constexpr std::string_view sign_in_first =
    "Sign in to Microsoft 365 first: type @ in the message box.";
constexpr std::string_view sign_in_again_prefix =
    "Sign in to Microsoft 365 again (type @ in the message box): ";
constexpr std::string_view token_unreachable = "Microsoft couldn't be reached: ";

bool kept_as_is(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept_as_is(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
}

// The text with Unicode white space taken off both ends; the text is UTF-8.
std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t before = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) continue;
    if (!seen) start = before;
    seen = true;
    end = at;
  }
  return seen ? text.substr(start, end - start) : std::string_view();
}

std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

json::Error invalid_u64(const json::Value& value) {
  if (value.is_number_integer() && !value.is_number_unsigned())
    return json::errors::invalid_value(value, "u64");
  return json::errors::invalid_type(value, "u64");
}

// An optional text member: absent and null are none, anything but a text fails.
std::expected<std::optional<std::string>, json::Error> optional_text(const json::Value& object,
                                                                     const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(json::errors::invalid_type(*it, "a string"));
  return it->get<std::string>();
}

std::expected<Tokens, json::Error> tokens_from(const json::Value& value) {
  if (!value.is_object())
    return std::unexpected(json::errors::invalid_type(value, "struct Tokens"));
  Tokens tokens;
  auto access = value.find("access_token");
  if (access == value.end()) return std::unexpected(json::errors::missing_field("access_token"));
  if (!access->is_string()) return std::unexpected(json::errors::invalid_type(*access, "a string"));
  tokens.access_token = access->get<std::string>();
  auto expires = value.find("expires_in");
  if (expires == value.end()) return std::unexpected(json::errors::missing_field("expires_in"));
  if (!expires->is_number_unsigned()) return std::unexpected(invalid_u64(*expires));
  tokens.expires_in = expires->get<std::uint64_t>();
  auto refresh = optional_text(value, "refresh_token");
  if (!refresh) return std::unexpected(refresh.error());
  tokens.refresh_token = std::move(*refresh);
  auto id = optional_text(value, "id_token");
  if (!id) return std::unexpected(id.error());
  tokens.id_token = std::move(*id);
  return tokens;
}

// Sends the form and reads the whole answer; the caller bounds it in time.
asio::awaitable<std::expected<Tokens, TokenError>> post_token_form(std::string endpoint,
                                                                   std::string body) {
  auto request = gantry_http::make_request("POST", endpoint, gantry_http::Bytes(std::move(body)));
  if (!request)
    co_return std::unexpected(TokenError{std::string(token_unreachable) +
                                         detail::http_error_text(request.error(), endpoint)});
  request->follow_redirects = false;
  auto header =
      gantry_http::add_header(*request, "Content-Type", "application/x-www-form-urlencoded");
  if (!header)
    co_return std::unexpected(TokenError{std::string(token_unreachable) +
                                         detail::http_error_text(header.error(), endpoint)});

  auto client = microsoft_http_client();
  auto sent = client.send(std::move(*request));
  auto reply = co_await std::move(sent);
  if (!reply) {
    if (auto* status = reply.error().get<gantry_http::HttpError::StatusWithMessage>())
      co_return std::unexpected(token_refusal(detail::status_body(*status)));
    co_return std::unexpected(TokenError{std::string(token_unreachable) +
                                         detail::http_error_text(reply.error(), endpoint)});
  }
  auto read = std::move(reply->body);
  auto bytes = co_await std::move(read);
  if (!bytes)
    co_return std::unexpected(TokenError{std::string(token_unreachable) +
                                         detail::http_error_text(bytes.error(), endpoint)});
  auto tokens = read_tokens(gantry_http::utf8_lossy(bytes->view()));
  if (!tokens)
    co_return std::unexpected(TokenError{"Microsoft's answer couldn't be read: " + tokens.error()});
  co_return std::move(*tokens);
}

// A refresh refused for good: the index and the saved sign-in go, and the pane says why.
std::string end_connection(const TokenError& refusal) {
  detail::forget_drive_index();
  (void)microsoft_sign_out();
  std::string text = std::string(sign_in_again_prefix) + refusal.message;
  auto state = lock_microsoft_state();
  state->message = text;
  return text;
}

}  // namespace

std::string form_urlencode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    append_form_encoded(out, key);
    out += '=';
    append_form_encoded(out, value);
  }
  return out;
}

std::expected<Tokens, std::string> read_tokens(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().text());
  auto tokens = tokens_from(*value);
  if (!tokens) return std::unexpected(tokens.error().text());
  return std::move(*tokens);
}

TokenError token_refusal(std::string_view body) {
  std::string error;
  std::string description(body);
  if (auto value = json::parse(body); value && value->is_object()) {
    auto code = value->find("error");
    error = code != value->end() && code->is_string() ? code->get<std::string>() : std::string();
    auto text = value->find("error_description");
    if (text != value->end() && text->is_string()) description = text->get<std::string>();
  }
  const bool again = error == "invalid_grant" || error == "interaction_required";
  return TokenError{microsoft_refusal_message(error, description), again};
}

std::string microsoft_refusal_message(std::string_view error, std::string_view description) {
  const std::string_view line = trim_white_space(first_line(description));
  const bool has_code = line.find("AADSTS") != std::string_view::npos;
  if (error == "access_denied" && !has_code) return "the sign-in was cancelled.";
  const bool needs_consent = line.find("AADSTS65001") != std::string_view::npos ||
                             line.find("AADSTS90094") != std::string_view::npos ||
                             (line.find("admin") != std::string_view::npos &&
                              line.find("consent") != std::string_view::npos);
  if (needs_consent)
    return fmt::format(
        "your organization must let corvella read your files first; ask your IT administrator to "
        "approve it. ({})",
        line);
  if (!line.empty()) return fmt::format("Microsoft said: {}", line);
  return fmt::format("Microsoft said no ({}).", error);
}

asio::awaitable<std::expected<Tokens, TokenError>> microsoft_token_request(FormPairs pairs) {
  auto authority = microsoft_authority();
  if (!authority) co_return std::unexpected(TokenError{authority.error()});
  const std::string endpoint = *authority + "/token";
  auto post = post_token_form(endpoint, form_urlencode(pairs));
  auto answer = co_await detail::within_request_time(std::move(post));
  if (!answer)
    co_return std::unexpected(
        TokenError{std::string(token_unreachable) +
                   detail::http_error_text("error sending request", endpoint)});
  co_return std::move(*answer);
}

std::chrono::steady_clock::time_point access_expiry(std::chrono::steady_clock::time_point now,
                                                    std::uint64_t expires_in) {
  const auto margin = static_cast<std::uint64_t>(access_token_margin.count());
  if (expires_in <= margin) return now;
  // A lifetime past what the clock can count is kept as the longest one it can.
  const auto longest = static_cast<std::uint64_t>(gantry_http::overflow_deadline.count());
  const auto lifetime = std::chrono::seconds(std::min(expires_in - margin, longest));
  return gantry_http::deadline_after(now, lifetime);
}

asio::awaitable<std::expected<std::string, std::string>> microsoft_access_token() {
  std::uint64_t attempt = 0;
  {
    auto state = lock_microsoft_state();
    if (state->access && std::chrono::steady_clock::now() < state->access->expires_at)
      co_return state->access->token;
    attempt = state->attempt;
  }
  auto account = microsoft_account();
  if (!account) co_return std::unexpected(std::string(sign_in_first));

  FormPairs pairs{{"client_id", microsoft_client_id()},
                  {"grant_type", "refresh_token"},
                  {"refresh_token", account->refresh},
                  {"scope", std::string(microsoft_scope)}};
  auto request = microsoft_token_request(std::move(pairs));
  auto answer = co_await std::move(request);

  auto state = lock_microsoft_state();
  if (state->attempt != attempt) co_return std::unexpected(std::string(sign_in_first));
  if (!answer) {
    state.unlock();
    if (answer.error().sign_in_again) co_return std::unexpected(end_connection(answer.error()));
    co_return std::unexpected(answer.error().message);
  }
  // Another thread may have saved a rotated token meanwhile; the account in the state is the
  // one this refresh replaces.
  if (state->account && answer->refresh_token &&
      *answer->refresh_token != state->account->refresh) {
    Account rotated = *state->account;
    rotated.refresh = *answer->refresh_token;
    // The in-memory account keeps the new token even when the store refuses it.
    (void)save_microsoft_account(rotated);
    state->account = std::move(rotated);
  }
  state->access = AccessToken{answer->access_token,
                              access_expiry(std::chrono::steady_clock::now(), answer->expires_in)};
  co_return answer->access_token;
}

}  // namespace corvella::agent::microsoft
