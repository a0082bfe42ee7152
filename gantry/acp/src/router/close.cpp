#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>

#include "async/timer.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/router/handlers.h"
#include "gantry/acp/router/session_process.h"

namespace gantry_acp::router {

namespace {

using namespace asio::experimental::awaitable_operators;

// Both waits of a close are bounded by this.
constexpr std::chrono::seconds close_limit{5};

asio::awaitable<void> close_job(StatePtr state, protocol::CloseSessionRequest params,
                                rpc::Responder responder) {
  std::optional<async::Latch> opening;
  {
    std::lock_guard lock(state->opening_mutex);
    auto found = state->opening.find(params.session_id);
    if (found != state->opening.end()) opening = found->second;
  }
  if (opening) {
    // Completed or timed out: either way the close goes on.
    (void)co_await (opening->wait() || async::sleep_for(close_limit));
  }

  if (auto session = find_session(state, params.session_id)) {
    std::shared_ptr<SessionHandle> handle = std::move(*session);
    // Its answer, an error or none within the limit: all the same here.
    (void)co_await handle->connection->request(std::string(protocol::methods::session_close),
                                               protocol::encode(params), close_limit);
    co_await stop_session_process(handle);
    // A process that ended by itself once it had closed the session ended as asked.
    std::lock_guard lock(state->sessions_mutex);
    state->ended_by_themselves.erase(params.session_id);
  }
  responder.respond(protocol::encode(protocol::CloseSessionResponse{}));
}

}  // namespace

Handled handle_close_session(const StatePtr& state, protocol::CloseSessionRequest params,
                             rpc::Responder& responder, const Editor& editor) {
  editor.spawn(close_job(state, std::move(params), std::move(responder)));
  return {};
}

}  // namespace gantry_acp::router
