// Fuzz entry for the service's token answer: any bytes give a `Redeemed` or an error text, never
// a crash, and what reads writes back as an account that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/account/account.h"
#include "agent/account/service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella::agent::account;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto redeemed = read_redeemed(text);
  if (!redeemed) {
    if (redeemed.error().empty()) std::abort();
    return 0;
  }
  const Account account{redeemed->user.name, redeemed->user.email, redeemed->token};
  auto again = read_account_json(account_json(account));
  if (!again || *again != account) std::abort();
  return 0;
}
