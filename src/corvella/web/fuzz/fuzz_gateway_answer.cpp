// Fuzz entry for the gateway's answer: the first two bytes pick a status and whether a charset
// label is sent, the rest is the body. Any answer is a text or a failure whose message is also
// the model's output, and a failure never quotes more than 300 characters of the body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvella/web/gateway.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::uint16_t statuses[] = {200, 204, 299, 302, 400, 402, 404, 429, 500, 502, 599, 100};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella_gantry::corvella::web;
  if (size < 2) return 0;
  const std::uint16_t status = statuses[data[0] % std::size(statuses)];
  const gantry_http::HeaderValue labels[] = {{"application/json", false},
                                             {"text/plain; charset=windows-1252", false},
                                             {"text/plain; charset=utf-16le", false},
                                             {"text/html; charset=shift_jis", false}};
  const gantry_http::HeaderValue* label = data[1] % 5 == 4 ? nullptr : &labels[data[1] % 5];
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto answer = read_gateway_answer(status, label, body);
  if (answer) {
    require(status >= 200 && status <= 299);
    return 0;
  }
  require(answer.error().model_output.size() == 1);
  require(!answer.error().message.empty());
  // "the gateway answered 599 <unknown status code>: " plus at most 300 characters of four bytes.
  require(answer.error().message.size() <= 64 + 300 * 4);
  return 0;
}
