#include "gantry/mcp_client/server_task.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/timer.h"
#include "gantry/mcp_calls/connection.h"

namespace gantry_mcp_client {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// ---- timings ----------------------------------------------------------------------------------

namespace {

milliseconds at_least_a_second(std::uint64_t secs) {
  constexpr std::uint64_t longest = std::numeric_limits<milliseconds::rep>::max() / 1000;
  if (secs > longest) return milliseconds::max();
  return std::chrono::seconds(std::max<std::uint64_t>(secs, 1));
}

// None when the limit reaches past what the clock can represent.
std::optional<Clock::time_point> deadline_after(milliseconds limit) {
  const Clock::time_point now = Clock::now();
  const auto room = std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now);
  if (limit >= room) return std::nullopt;
  return now + limit;
}

asio::awaitable<void> until(std::optional<Clock::time_point> deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor,
                           deadline.value_or(Clock::time_point::max()));
  co_await timer.async_wait(asio::use_awaitable);
}

milliseconds doubled(milliseconds delay, milliseconds cap) {
  if (delay > cap / 2) return cap;
  return std::min(delay * 2, cap);
}

// ---- one attempt ------------------------------------------------------------------------------

struct Attempted {
  ConnectionRecord record;
  std::vector<ListedTool> tools;
};

constexpr int most_listings = 3;

asio::awaitable<std::expected<Attempted, std::string>> attempt(const ConnectInputs& inputs,
                                                               const ServerEvents& events,
                                                               ToolsChangedSender sender,
                                                               ToolsChangedReceiver& changed,
                                                               milliseconds listing_pause) {
  auto connecting = connect_server(inputs, events, std::move(sender));
  auto connected = co_await std::move(connecting);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  std::vector<ListedTool> tools;
  for (int listings = 1;; ++listings) {
    auto listing = list_server_tools(*connected->link, changed);
    auto listed = co_await std::move(listing);
    // Returning releases the connection record (and a stdio server's process) before the
    // failure is reported.
    if (!listed) co_return std::unexpected(std::move(listed.error()));
    tools = std::move(*listed);
    co_await async::sleep_for(listing_pause);
    // Looking does not take the message; the next listing does.
    if (!changed.pending() || listings >= most_listings) break;
  }
  co_return Attempted{std::move(*connected), std::move(tools)};
}

// Never throws: a failure inside the attempt is its error text.
asio::awaitable<std::expected<Attempted, std::string>> guarded_attempt(
    const ConnectInputs& inputs, const ServerEvents& events, ToolsChangedSender sender,
    ToolsChangedReceiver& changed, milliseconds listing_pause) {
  try {
    auto running = attempt(inputs, events, std::move(sender), changed, listing_pause);
    co_return co_await std::move(running);
  } catch (const std::exception& error) {
    co_return std::unexpected(std::string(error.what()));
  }
}

asio::awaitable<std::expected<std::vector<ListedTool>, std::string>> guarded_listing(
    gantry_mcp_calls::McpConnection& connection, ToolsChangedReceiver& changed) {
  try {
    auto listing = list_server_tools(connection, changed);
    co_return co_await std::move(listing);
  } catch (const std::exception& error) {
    co_return std::unexpected(std::string(error.what()));
  }
}

enum class Served { lost, closed };

// Serves a live connection until it ends (or the channel closes), relisting on change notices.
asio::awaitable<Served> serve_connection(ConnectionRecord& record, ToolsChangedReceiver& changed,
                                         const ServerEvents& events, milliseconds connect_limit) {
  gantry_mcp_calls::McpConnection& connection = *record.link;
  for (;;) {
    // The connection's end first, then the signal.
    if (connection.ended.completed()) co_return Served::lost;
    if (changed.take()) {
      auto relisted = co_await (guarded_listing(connection, changed) ||
                                until(deadline_after(connect_limit)) || events.wait_closed());
      if (relisted.index() == 2) co_return Served::closed;
      if (relisted.index() == 1) {
        events.send(ServerEvent{ServerEvent::RelistFailed{no_answer_text(connect_limit)}});
        continue;
      }
      auto& listed = std::get<0>(relisted);
      if (listed) {
        events.send(ServerEvent{ServerEvent::Relisted{std::move(*listed)}});
      } else {
        events.send(ServerEvent{ServerEvent::RelistFailed{std::move(listed.error())}});
      }
      continue;
    }
    if (changed.senders_gone()) co_return Served::lost;
    auto woke = co_await (gantry_mcp_calls::wait_ended(connection) || changed.wait() ||
                          events.wait_closed());
    if (woke.index() == 2) co_return Served::closed;
  }
}

}  // namespace

ServerTaskTimings timings_of(const McpSettings& settings) {
  return ServerTaskTimings{.first_delay = at_least_a_second(settings.first_retry_secs)};
}

milliseconds connect_limit_of(const McpSettings& settings) {
  return at_least_a_second(settings.connect_timeout_secs);
}

std::string no_answer_text(milliseconds connect_limit) {
  return fmt::format("no answer within {}s",
                     std::chrono::duration_cast<std::chrono::seconds>(connect_limit).count());
}

asio::awaitable<void> run_server_task(std::string name, ConnectInputs inputs,
                                      ServerTaskTimings timings, ServerEvents events) {
  const milliseconds cap = std::max(timings.first_delay, timings.delay_cap);
  milliseconds delay = timings.first_delay;
  for (;;) {
    if (events.closed()) co_return;
    events.send(ServerEvent{ServerEvent::Connecting{}});
    auto [sender, changed] = make_tools_changed_signal();
    auto outcome = co_await (
        guarded_attempt(inputs, events, std::move(sender), changed, timings.listing_pause) ||
        until(deadline_after(inputs.connect_limit)) || events.wait_closed());
    if (outcome.index() == 2) co_return;

    std::string failure;
    if (outcome.index() == 1) {
      failure = no_answer_text(inputs.connect_limit);
    } else if (auto& attempted = std::get<0>(outcome); !attempted) {
      failure = std::move(attempted.error());
    } else {
      ConnectionRecord record = std::move(attempted->record);
      events.send(ServerEvent{ServerEvent::Connected{std::move(attempted->tools), record.link}});
      const Served served =
          co_await serve_connection(record, changed, events, inputs.connect_limit);
      if (served == Served::closed) co_return;
      // Releasing the record ends a stdio server's process before the loss is reported.
      { ConnectionRecord released = std::move(record); }
      delay = timings.first_delay;
      failure = fmt::format("server `{}` disconnected", name);
    }

    events.send(ServerEvent{ServerEvent::Failed{std::move(failure)}});
    auto waited = co_await (async::sleep_for(delay) || events.wait_closed());
    if (waited.index() == 1) co_return;
    delay = doubled(delay, cap);
  }
}

}  // namespace gantry_mcp_client
