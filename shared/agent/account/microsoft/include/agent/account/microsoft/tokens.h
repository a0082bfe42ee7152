// Tokens of the Microsoft identity platform: the token request, its answer, the user texts of its
// refusals, and the access token that every Graph request carries.
//
//   auto tokens = co_await microsoft_token_request({{"client_id", id}, {"grant_type", ...}});
//   auto token = co_await microsoft_access_token();   // refreshes when the one in use expired
//
// Codes, verifiers, access and refresh tokens go only into request bodies and the Authorization
// header; no log line and no failure text carries them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

namespace corvella::agent::microsoft {

// An access token is renewed this long before its stated lifetime ends.
inline constexpr auto access_token_margin = std::chrono::seconds(120);

// The token endpoint's answer; other members are ignored.
struct Tokens {
  std::string access_token;
  std::uint64_t expires_in = 0;  // seconds
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;

  bool operator==(const Tokens&) const = default;
};

struct TokenError {
  std::string message;         // a sentence for the user
  bool sign_in_again = false;  // the grant was refused for good: the saved sign-in is unusable

  bool operator==(const TokenError&) const = default;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded, in the order given: letters, digits and "*-._" stay, a space
// becomes "+", every other byte "%XX" with upper-case digits.
std::string form_urlencode(const FormPairs& pairs);

// A success answer's text as `Tokens` (white space may surround the one JSON value), or the JSON
// reader's error text.
std::expected<Tokens, std::string> read_tokens(std::string_view text);

// What an answer with an error status means: its refusal text, and whether to sign in again.
TokenError token_refusal(std::string_view body);

// The refusal text for an error code and its description (which may be empty). Texts that the
// browser page shows after "The sign-in didn't work: " begin with a lower-case letter.
std::string microsoft_refusal_message(std::string_view error, std::string_view description);

// POSTs the pairs to the token endpoint, following no redirect.
asio::awaitable<std::expected<Tokens, TokenError>> microsoft_token_request(FormPairs pairs);

// When an access token of `expires_in` seconds stops being used: now plus its lifetime less the
// margin, or now when it is no longer than the margin.
std::chrono::steady_clock::time_point access_expiry(std::chrono::steady_clock::time_point now,
                                                    std::uint64_t expires_in);

// A valid access token, renewed with the saved refresh token when the one in use has expired,
// or a failure text for the user.
asio::awaitable<std::expected<std::string, std::string>> microsoft_access_token();

}  // namespace corvella::agent::microsoft
