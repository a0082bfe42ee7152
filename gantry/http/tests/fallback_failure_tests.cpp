// A process whose fallback runtime cannot start: HTTP operations outside a runtime fail with the
// client kind, once decided and never retried.
#include <gtest/gtest.h>

#include "gantry/http/runtime.h"

namespace gantry_http {
namespace {

asio::awaitable<Result<int>> never_runs() {
  co_return 1;
}

TEST(FallbackRuntime, its_failure_reaches_every_http_operation_outside_a_runtime) {
  int attempts = 0;
  async::detail::set_fallback_starter(
      [&attempts]() -> std::expected<async::RuntimeHandle, std::string> {
        ++attempts;
        return std::unexpected(std::string("Resource temporarily unavailable"));
      });
  const std::string text =
      "Http client error: gantry-http: the fallback async runtime could not be started: Resource "
      "temporarily unavailable";
  EXPECT_EQ(current_or_fallback_runtime().error().text(), text);
  auto task = start(never_runs());
  auto result = task.wait();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text(), text);
  const auto* client = result->error().get<HttpError::Client>();
  EXPECT_EQ(client->error->debug(), "RuntimeUnavailable(\"Resource temporarily unavailable\")");
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace gantry_http
