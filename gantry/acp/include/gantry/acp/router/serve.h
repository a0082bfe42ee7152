// The router's serve task: ACP with the editor on standard input and output.
//
// `serve_editor` builds the editor connection "gantry-acp" with the dispatch of the nine served
// methods and serves it until the editor's input ends, the connection fails, or the world fires
// `stop`; either way it then stops every session process, sends one truth value on `ended`
// (false only when the connection failed) and wakes the frame loop.
//
// The dispatch never waits: a handler answers at once or starts a task on the editor's task set.
// Parameters that do not decode are answered -32602 without calling the handler, a method that is
// not served -32601; a notification's failure is logged and nothing is sent.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "async/channel.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/router/state.h"
#include "gantry/ecs/tasks.h"
#include "rpc/rpc.h"
#include "rpc/transport.h"
#include "system/file_lock.h"

namespace gantry_acp::router {

inline constexpr std::string_view editor_connection_name = "gantry-acp";

// -32602 "Invalid params" with the decoder's message, the params and the phase.
rpc::Error decode_failure(const json::Error& error, const json::Value& params);
// Logs a notification's failure; nothing reaches the editor.
void ignore_failure(const rpc::Error& error);

template <class Params>
using RequestHandler = Handled (*)(const std::shared_ptr<RouterState>&, Params, rpc::Responder&,
                                   const Editor&);
template <class Params>
using NotificationHandler = Handled (*)(const std::shared_ptr<RouterState>&, Params, const Editor&);

// The table of served methods: each method name (exact text) to its one handler.
class Dispatch {
 public:
  explicit Dispatch(std::shared_ptr<RouterState> state) : state_(std::move(state)) {}

  template <class Params>
  void on_request(std::string method, RequestHandler<Params> handler);
  template <class Params>
  void on_notification(std::string method, NotificationHandler<Params> handler);

  void request(const std::string& method, const json::Value& params, rpc::Responder responder,
               const Editor& editor) const;
  void notification(const std::string& method, const json::Value& params,
                    const Editor& editor) const;

 private:
  using Request = std::function<void(const json::Value&, rpc::Responder&, const Editor&)>;
  using Notification = std::function<void(const json::Value&, const Editor&)>;

  std::shared_ptr<RouterState> state_;
  std::map<std::string, Request, std::less<>> requests_;
  std::map<std::string, Notification, std::less<>> notifications_;
};

// The router's table: initialize, session/new, load, resume, list, prompt, cancel,
// set_config_option and close.
Dispatch router_dispatch(std::shared_ptr<RouterState> state);

// The one-shot `stop` signal and the channel of `ended`.
using StopSignal = async::Sender<std::monostate>;
using StopWatch = async::Receiver<std::monostate>;

struct EditorServing {
  std::optional<corvella_system::FileLock> run_lock;  // held while the task lives
  std::filesystem::path run_folder;
  std::shared_ptr<RouterState> state;
  async::Sender<bool> ended;
  gantry_ecs::tasks::Wake wake;
  StopWatch stop;
};

// The serve task over the process's standard input and output.
asio::awaitable<void> serve_editor(EditorServing serving);
// The same over any transport, with any table (tests).
asio::awaitable<void> serve_editor_over(std::unique_ptr<rpc::Transport> transport,
                                        std::shared_ptr<const Dispatch> dispatch,
                                        EditorServing serving);

// Stops every session process now in the table and completes when all have ended.
asio::awaitable<void> join_session_tasks(std::shared_ptr<RouterState> state);

// ---- templates ----

template <class Params>
void Dispatch::on_request(std::string method, RequestHandler<Params> handler) {
  requests_.insert_or_assign(std::move(method), [state = state_, handler](const json::Value& params,
                                                                          rpc::Responder& responder,
                                                                          const Editor& editor) {
    auto decoded = protocol::decode<Params>(params);
    if (!decoded) {
      responder.fail(decode_failure(decoded.error(), params));
      return;
    }
    Handled handled = handler(state, std::move(*decoded), responder, editor);
    if (!handled && !responder.answered()) responder.fail(std::move(handled.error()));
  });
}

template <class Params>
void Dispatch::on_notification(std::string method, NotificationHandler<Params> handler) {
  notifications_.insert_or_assign(
      std::move(method),
      [state = state_, handler](const json::Value& params, const Editor& editor) {
        auto decoded = protocol::decode<Params>(params);
        if (!decoded) {
          ignore_failure(decode_failure(decoded.error(), params));
          return;
        }
        Handled handled = handler(state, std::move(*decoded), editor);
        if (!handled) ignore_failure(handled.error());
      });
}

}  // namespace gantry_acp::router
