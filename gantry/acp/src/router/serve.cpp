// The editor connection, its dispatch, and the serve task that owns both.
#include "gantry/acp/router/serve.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "async/task.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/router/handlers.h"
#include "gantry/acp/router/links.h"
#include "gantry/acp/router/session_process.h"
#include "gantry/core/completion/message.h"
#include "relay.h"

namespace gantry_acp::router {
namespace {

using namespace asio::experimental::awaitable_operators;
namespace protocol = gantry_acp::protocol;

json::Value new_uuid_id() {
  return json::Value(gantry_core::completion::message::Uuid::random_v4().text());
}

// The editor connection while it is served: the connection once made, and its end.
struct EditorLine {
  std::mutex mutex;
  std::optional<Editor> editor;
  std::shared_ptr<rpc::Connection> connection;
  async::Latch closed;
  std::string reason;

  std::optional<Editor> get() {
    std::lock_guard lock(mutex);
    return editor;
  }
};

rpc::Handlers editor_handlers(const std::shared_ptr<EditorLine>& line,
                              std::shared_ptr<const Dispatch> dispatch) {
  rpc::Handlers handlers;
  // Each handler takes the editor under the line's lock, which the start holds until the editor
  // is complete: a message read at once waits the moment it takes.
  handlers.on_request = [line, dispatch](const std::string& method, json::Value params,
                                         rpc::Responder responder) {
    auto editor = line->get();
    if (!editor) return;
    dispatch->request(method, params, std::move(responder), *editor);
  };
  handlers.on_notification = [line, dispatch](const std::string& method, json::Value params) {
    auto editor = line->get();
    if (!editor) return;
    dispatch->notification(method, params, *editor);
  };
  handlers.on_cancel_request = [line](const json::Value& id) {
    auto editor = line->get();
    if (!editor) return;
    editor->links->pass_on(id);
  };
  handlers.on_closed = [line](const std::string& reason) {
    {
      std::lock_guard lock(line->mutex);
      line->reason = reason;
      // The handlers hold the editor, which holds the connection: let it go.
      line->editor.reset();
    }
    line->closed.set();
  };
  return handlers;
}

// Serves the editor until its connection ends, then stops the session processes. The result is
// how the connection ended.
asio::awaitable<rpc::Result<void>> serve_connection(std::unique_ptr<rpc::Transport> transport,
                                                    std::shared_ptr<const Dispatch> dispatch,
                                                    std::shared_ptr<RouterState> state,
                                                    std::shared_ptr<EditorLine> line) {
  auto executor = co_await asio::this_coro::executor;
  {
    std::lock_guard lock(line->mutex);
    auto connection = rpc::Connection::start(executor, std::move(transport),
                                             editor_handlers(line, std::move(dispatch)),
                                             protocol::connection_options(new_uuid_id));
    line->connection = connection;
    line->editor =
        Editor{connection, std::make_shared<TaskSet>(executor), std::make_shared<ForwardLinks>()};
  }
  auto closing = line->closed.wait();
  co_await std::move(closing);
  // The connection's handlers hold the line: once it has ended, the line lets the connection go,
  // so that nothing is left holding itself whenever the connection's own release of its handlers
  // runs (or never runs, when the runtime stops first).
  std::shared_ptr<rpc::Connection> connection;
  {
    std::lock_guard lock(line->mutex);
    connection = std::move(line->connection);
  }
  auto joining = join_session_tasks(state);
  co_await std::move(joining);
  if (connection && connection->end_kind() == rpc::EndKind::failed) {
    co_return std::unexpected(protocol::errors::internal(line->reason));
  }
  co_return rpc::Result<void>{};
}

}  // namespace

rpc::Error decode_failure(const json::Error& error, const json::Value& params) {
  return protocol::errors::params_not_decodable(error, params);
}

void ignore_failure(const rpc::Error& error) {
  warn_ignored(error);
}

void Dispatch::request(const std::string& method, const json::Value& params,
                       rpc::Responder responder, const Editor& editor) const {
  auto it = requests_.find(method);
  if (it == requests_.end()) {
    responder.fail(protocol::errors::method_not_found());
    return;
  }
  it->second(params, responder, editor);
}

void Dispatch::notification(const std::string& method, const json::Value& params,
                            const Editor& editor) const {
  auto it = notifications_.find(method);
  if (it == notifications_.end()) return;
  it->second(params, editor);
}

Dispatch router_dispatch(std::shared_ptr<RouterState> state) {
  namespace methods = protocol::methods;
  Dispatch dispatch(std::move(state));
  dispatch.on_request(std::string(methods::initialize), &handle_initialize);
  dispatch.on_request(std::string(methods::session_new), &handle_new_session);
  dispatch.on_request(std::string(methods::session_load), &respond_load_session);
  dispatch.on_request(std::string(methods::session_resume), &respond_resume_session);
  dispatch.on_request(std::string(methods::session_list), &handle_list_sessions);
  dispatch.on_request(std::string(methods::session_prompt), &forward_prompt);
  dispatch.on_notification(std::string(methods::session_cancel), &forward_cancel);
  dispatch.on_request(std::string(methods::session_set_config_option), &forward_config_option);
  dispatch.on_request(std::string(methods::session_close), &handle_close_session);
  return dispatch;
}

asio::awaitable<void> join_session_tasks(std::shared_ptr<RouterState> state) {
  std::vector<std::shared_ptr<SessionHandle>> handles;
  {
    std::lock_guard lock(state->sessions_mutex);
    for (const auto& [id, handle] : state->sessions)
      handles.push_back(handle);
  }
  auto executor = co_await asio::this_coro::executor;
  std::vector<async::Task<void>> stopping;
  stopping.reserve(handles.size());
  for (auto& handle : handles) {
    stopping.push_back(async::spawn<void>(executor, stop_session_process(std::move(handle))));
  }
  for (auto& task : stopping) {
    auto joining = task.join();
    co_await std::move(joining);
  }
}

asio::awaitable<void> serve_editor_over(std::unique_ptr<rpc::Transport> transport,
                                        std::shared_ptr<const Dispatch> dispatch,
                                        EditorServing serving) {
  auto line = std::make_shared<EditorLine>();
  auto served = serve_connection(std::move(transport), std::move(dispatch), serving.state, line);
  auto stopped = serving.stop.receive();
  auto race = std::move(served) || std::move(stopped);
  auto outcome = co_await std::move(race);
  { StopWatch gone = std::move(serving.stop); }

  bool value = true;
  if (outcome.index() == 1) {
    // The editor gets nothing more: requests still being handled go unanswered.
    std::shared_ptr<rpc::Connection> connection;
    {
      std::lock_guard lock(line->mutex);
      connection = std::move(line->connection);
    }
    if (connection) connection->close("the router is stopping");
    auto joining = join_session_tasks(serving.state);
    co_await std::move(joining);
  } else if (const auto& result = std::get<0>(outcome); !result) {
    write_diagnostic("corvella_gantry acp: " + error_text(result.error()));
    value = false;
  }
  if (serving.run_lock) {
    // The router's own run folder (run/<pid>, made and locked at its start) goes with a clean
    // end, its sessions ended first: nothing of it is left for the next start to sweep.
    auto joining = join_session_tasks(serving.state);
    co_await std::move(joining);
    const std::filesystem::path own = serving.run_folder.parent_path();
    if (serving.run_folder.filename() == "acp" && own.parent_path().filename() == "run") {
      std::error_code ignored;
      std::filesystem::remove_all(own, ignored);
    }
  }
  serving.ended.send(value);
  serving.wake.wake();
  // Leaving releases the run folder's lock with the rest.
}

asio::awaitable<void> serve_editor(EditorServing serving) {
  auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<rpc::Transport> transport;
  try {
    transport = rpc::fd_transport(executor, STDIN_FILENO, STDOUT_FILENO);
  } catch (const std::system_error& e) {
    // Standard streams that cannot be watched (a regular file, the null device): a connection
    // that failed at once, so that the run still ends.
    write_diagnostic(fmt::format("corvella_gantry acp: {}", e.code().message()));
    serving.ended.send(false);
    serving.wake.wake();
    co_return;
  }
  auto state = serving.state;
  auto dispatch = std::make_shared<const Dispatch>(router_dispatch(state));
  auto serve = serve_editor_over(std::move(transport), std::move(dispatch), std::move(serving));
  co_await std::move(serve);
}

}  // namespace gantry_acp::router
