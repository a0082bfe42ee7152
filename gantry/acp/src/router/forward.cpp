#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "async/latch.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/router/handlers.h"
#include "gantry/acp/router/links.h"
#include "outcome.h"

namespace gantry_acp::router {

namespace errors = protocol::errors;

namespace {

// Gives the session process's answer to the editor under the editor's own id.
template <class Response>
detail::OnOutcome relay_answer(rpc::Responder responder, std::string method, Editor editor) {
  return [responder = std::move(responder), method = std::move(method),
          editor = std::move(editor)](std::optional<detail::Outcome> got) mutable {
    editor.links->unlink(responder.id());
    if (!got) {
      responder.fail(detail::never_answered(method, "the pending request was dropped"));
      return;
    }
    detail::Outcome answer = detail::reencoded<Response>(std::move(*got));
    if (answer) {
      responder.respond(std::move(*answer));
    } else {
      responder.fail(std::move(answer.error()));
    }
  };
}

// The end of the open under way for `session_id` (session/new, load or resume); none when no
// open of it is under way.
std::optional<async::Latch> open_under_way(const StatePtr& state, const std::string& session_id) {
  std::lock_guard lock(state->opening_mutex);
  auto found = state->opening.find(session_id);
  if (found == state->opening.end()) return std::nullopt;
  return found->second;
}

template <class Request, class Response>
Handled forward_request(const StatePtr& state, std::string_view method, const Request& params,
                        rpc::Responder& responder, const Editor& editor);

// A request sent right behind the opening of its session, before the opening's answer: it goes
// once the open has ended, as any other (refused as not found when the open failed).
template <class Request, class Response>
asio::awaitable<void> forward_after_open(StatePtr state, std::string method, Request params,
                                         rpc::Responder responder, Editor editor,
                                         async::Latch open) {
  co_await open.wait();
  Handled handled = forward_request<Request, Response>(state, method, params, responder, editor);
  if (!handled) responder.fail(std::move(handled.error()));
}

template <class Request, class Response>
Handled forward_request(const StatePtr& state, std::string_view method, const Request& params,
                        rpc::Responder& responder, const Editor& editor) {
  auto session = find_session(state, params.session_id);
  if (!session) {
    if (auto open = open_under_way(state, params.session_id)) {
      editor.spawn(forward_after_open<Request, Response>(state, std::string(method), params,
                                                         std::move(responder), editor, *open));
      return {};
    }
    if (state->ended_by_itself(params.session_id)) {
      return std::unexpected(errors::session_ended(params.session_id));
    }
    return std::unexpected(std::move(session.error()));
  }
  const SessionConnection& connection = (*session)->connection;
  // The process has ended and its entry is on its way out of the table.
  if (connection->ended()) return std::unexpected(errors::session_ended(params.session_id));
  json::Value id = connection->new_request_id();
  // A cancellation of the editor's request reaches the forwarded one.
  editor.links->link(responder.id(), connection, id);
  json::Value forwarded = protocol::encode(params);
  detail::send_now(connection, std::move(id), method, std::move(forwarded),
                   relay_answer<Response>(std::move(responder), std::string(method), editor));
  return {};
}

}  // namespace

Handled forward_prompt(const StatePtr& state, protocol::PromptRequest params,
                       rpc::Responder& responder, const Editor& editor) {
  return forward_request<protocol::PromptRequest, protocol::PromptResponse>(
      state, protocol::methods::session_prompt, params, responder, editor);
}

Handled forward_config_option(const StatePtr& state, protocol::SetSessionConfigOptionRequest params,
                              rpc::Responder& responder, const Editor& editor) {
  return forward_request<protocol::SetSessionConfigOptionRequest,
                         protocol::SetSessionConfigOptionResponse>(
      state, protocol::methods::session_set_config_option, params, responder, editor);
}

Handled forward_cancel(const StatePtr& state, protocol::CancelNotification params, const Editor&) {
  auto session = find_session(state, params.session_id);
  if (!session) return std::unexpected(std::move(session.error()));
  const SessionConnection& connection = (*session)->connection;
  if (connection->ended()) {
    return std::unexpected(errors::internal_with_text("the connection is no longer running"));
  }
  connection->notify(std::string(protocol::methods::session_cancel), protocol::encode(params));
  return {};
}

}  // namespace gantry_acp::router
