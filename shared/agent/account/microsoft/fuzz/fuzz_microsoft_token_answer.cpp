// Fuzz entry for what the token endpoint answers: any bytes must read as `Tokens` or be refused
// with a text when the status is a success, and always make a refusal sentence otherwise; the
// ID token's payload must give an account or nothing. None of it may fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/account/microsoft/sign_in.h"
#include "agent/account/microsoft/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella::agent::microsoft;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tokens = read_tokens(text);
  if (!tokens && tokens.error().empty()) std::abort();
  if (tokens && tokens->id_token) (void)account_from_id_token(*tokens->id_token, "r");
  const TokenError refusal = token_refusal(text);
  if (refusal.message.empty()) std::abort();
  (void)account_from_id_token(text, "r");
  return 0;
}
