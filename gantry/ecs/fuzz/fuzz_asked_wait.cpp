// Fuzz entry for the waits a failed model call's provider asks for: the bytes, split at NUL
// bytes, are the "retry-after-ms" header, the "retry-after" header and the reply's body. Any
// bytes give a verdict, never a crash: a retry never waits longer than the longest honoured wait
// nor less than nothing, and a give-up always says why.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/ecs/turn/retry.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string_view> split(std::string_view bytes) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; out.size() < 2;) {
    const auto end = bytes.find('\0', at);
    if (end == std::string_view::npos) break;
    out.push_back(bytes.substr(at, end - at));
    bytes.remove_prefix(end + 1);
  }
  out.push_back(bytes);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)gantry_ecs::turn::parse_http_date(bytes);

  const auto parts = split(bytes);
  gantry_core::serve::ServeFailure failure;
  failure.retryable = true;
  failure.message = std::string(parts.back());
  auto reply = std::make_shared<gantry_core::providers::ProviderResponseError>();
  reply->body = std::string(parts.back());
  if (parts.size() > 1) {
    reply->headers.emplace();
    reply->headers->append_received("retry-after-ms", parts[0]);
    if (parts.size() > 2) reply->headers->append_received("retry-after", parts[1]);
  }
  failure.provider_response = std::move(reply);

  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  const auto verdict = gantry_ecs::turn::judge_failure(failure, size % 4, now, size % 250);
  using gantry_ecs::turn::RetryVerdict;
  if (const auto* retry = std::get_if<RetryVerdict::Retry>(&verdict.value)) {
    require(retry->wait >= std::chrono::nanoseconds(0));
    require(retry->wait <= gantry_ecs::turn::RETRY_POLICY.max_asked_wait);
  } else if (const auto* give_up = std::get_if<RetryVerdict::GiveUp>(&verdict.value)) {
    require(!give_up->reason.empty());
  } else {
    require(false);  // a transient failure is retried or given up
  }
  return 0;
}
