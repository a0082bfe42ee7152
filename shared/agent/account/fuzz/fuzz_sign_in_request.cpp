// Fuzz entry for the sign-in listener's request reader: any bytes a browser (or anything else on
// this computer) sends are judged without a crash, a redirect only when it carries the state, and
// the page for any outcome is a whole answer whose Content-Length counts its body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/account/loopback.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella::agent::account;
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view state = "AAAAAAAAAAAAAAAAAAAAAA";
  const auto outcome = judge_sign_in_request(request, state, service_refusal_message);
  if (!outcome) return 0;
  if (request.find("state=") == std::string_view::npos) std::abort();
  const std::string text = std::holds_alternative<SignInCode>(*outcome)
                               ? std::get<SignInCode>(*outcome).code
                               : std::get<SignInFailure>(*outcome).message;
  const std::string page = sign_in_page_answer(text);
  const std::size_t head_end = page.find("\r\n\r\n");
  if (head_end == std::string::npos) std::abort();
  const std::string body = page.substr(head_end + 4);
  if (page.find("Content-Length: " + std::to_string(body.size()) + "\r\n") == std::string::npos)
    std::abort();
  // Whatever the text holds, the page's paragraph holds no markup of its own.
  const std::size_t paragraph = body.find("<p>");
  if (paragraph == std::string::npos || !body.ends_with("</p>")) std::abort();
  const std::string inner = body.substr(paragraph + 3, body.size() - paragraph - 3 - 4);
  if (inner.find_first_of("<>") != std::string::npos) std::abort();
  return 0;
}
