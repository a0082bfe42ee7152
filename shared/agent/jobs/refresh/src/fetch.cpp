#include "fetch.h"

#include <exception>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "agent/jobs/gateway.h"
#include "gantry/http/error.h"
#include "gantry/http_client/tls_client.h"

namespace corvella::agent::jobs {

namespace {

struct ClientCell {
  std::mutex lock;
  RefreshClientFactory factory;
};

ClientCell& client_cell() {
  static ClientCell* cell = new ClientCell;
  return *cell;
}

using detail::Answer;
using detail::FetchFailure;
using detail::FetchFault;

asio::awaitable<std::expected<Answer, FetchFailure>> exchange(gantry_http::HttpClient client,
                                                              gantry_http::HttpRequest request,
                                                              std::size_t body_limit) {
  auto reply = co_await client.send_streaming(std::move(request));
  if (!reply) {
    if (const auto* status = reply.error().get<gantry_http::HttpError::StatusWithMessage>())
      co_return Answer{status->status, {}};
    co_return std::unexpected(FetchFailure{FetchFault::unsent, reply.error().text()});
  }
  Answer answer{reply->status, {}};
  // Only a successful answer's body is wanted; the rest is dropped unread.
  if (!answer.succeeded()) co_return answer;
  while (reply->body) {
    auto chunk = co_await reply->body->next();
    if (!chunk) break;
    if (!*chunk) co_return std::unexpected(FetchFailure{FetchFault::unread, chunk->error().text()});
    const auto view = (*chunk)->view();
    if (view.size() > body_limit - answer.body.size()) {
      co_return std::unexpected(FetchFailure{
          FetchFault::unread, fmt::format("the answer is longer than {} MiB", body_limit >> 20)});
    }
    answer.body.append(view);
  }
  co_return answer;
}

// The exchange with a throw kept aside: the race below waits for an operation that succeeds, so
// a throw inside it would otherwise be held back until the time limit.
asio::awaitable<std::expected<Answer, FetchFailure>> keeping_throw(
    asio::awaitable<std::expected<Answer, FetchFailure>> inner, std::exception_ptr& thrown) {
  try {
    co_return co_await std::move(inner);
  } catch (...) {
    thrown = std::current_exception();
  }
  co_return std::unexpected(FetchFailure{FetchFault::unsent, "the client failed"});
}

}  // namespace

void set_refresh_client_for_tests(RefreshClientFactory factory) {
  auto& cell = client_cell();
  std::lock_guard guard(cell.lock);
  cell.factory = std::move(factory);
}

namespace detail {

gantry_http::HttpClient make_job_client() {
  {
    auto& cell = client_cell();
    std::lock_guard guard(cell.lock);
    if (cell.factory) return cell.factory();
  }
  return gantry_http_client::default_http_client();
}

std::string reason_phrase(std::uint16_t status) {
  const auto reason = gantry_http::canonical_reason(status);
  return reason.empty() ? std::string("<unknown status code>") : std::string(reason);
}

asio::awaitable<std::expected<Answer, FetchFailure>> capped_get(gantry_http::HttpClient client,
                                                                CappedGet get) {
  using namespace asio::experimental::awaitable_operators;
  auto made = gantry_http::make_request("GET", std::move(get.url));
  if (!made) co_return std::unexpected(FetchFailure{FetchFault::unsent, made.error().text()});
  if (get.bearer) {
    auto added = gantry_http::add_header(*made, "Authorization", "Bearer " + *get.bearer, true);
    // The error names the header, never its value.
    if (!added) co_return std::unexpected(FetchFailure{FetchFault::unsent, added.error().text()});
  }
  if (get.login) {
    // A request that carries a login goes where it was sent or nowhere.
    made->follow_redirects = false;
    made->keep_connection = false;
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, get.limit);
  std::exception_ptr thrown;
  auto raced = co_await (
      keeping_throw(exchange(std::move(client), std::move(*made), get.body_limit), thrown) ||
      timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  // The timer won: the exchange was cancelled, and what its cancellation threw (the client's
  // "Operation aborted") is that cancellation, not a failure of its own.
  if (raced.index() == 1) {
    co_return std::unexpected(
        FetchFailure{FetchFault::unsent,
                     fmt::format("the request took longer than {} seconds", get.limit.count())});
  }
  if (thrown) std::rethrow_exception(thrown);
  co_return std::get<0>(std::move(raced));
}

}  // namespace detail

}  // namespace corvella::agent::jobs
