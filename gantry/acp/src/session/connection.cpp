// The session side of the router connection: every forwarded request becomes a queue item.
#include "gantry/acp/session/connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "async/runtime.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/protocol/initialize.h"

namespace gantry_acp::session {

namespace {

// What the handlers share with the task: the queue's sending end, the wake-up, and the
// connection itself once `start` has given it (a handler may run before that on another worker).
struct Link {
  Link(RequestSender sender, gantry_ecs::tasks::Wake wake)
      : sender(std::move(sender)), wake(std::move(wake)) {}

  void set(std::shared_ptr<rpc::Connection> started) {
    {
      std::lock_guard lock(mutex);
      connection = std::move(started);
      known = true;
    }
    changed.notify_all();
  }
  std::shared_ptr<rpc::Connection> get() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return known; });
    return connection;
  }
  void forward(SessionRequest request) {
    std::lock_guard lock(send_mutex);
    if (!sender) return;
    forward_request(*sender, wake, std::move(request));
  }
  // After `Ended`: the task lets its sending end and wake-up go.
  void finish() {
    std::lock_guard lock(send_mutex);
    sender.reset();
  }

  std::mutex send_mutex;
  std::optional<RequestSender> sender;
  gantry_ecs::tasks::Wake wake;

  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<rpc::Connection> connection;
  bool known = false;
};

template <class Record, class Make>
void forward_decoded(Link& link, const json::Value& params, rpc::Responder responder, Make make) {
  auto record = protocol::decode<Record>(params);
  if (!record) {
    responder.fail(protocol::errors::params_not_decodable(record.error(), params));
    return;
  }
  link.forward(make(std::move(*record), std::move(responder)));
}

void on_request(Link& link, const std::string& method, json::Value params,
                rpc::Responder responder) {
  if (method == "initialize") {
    auto request = protocol::decode<protocol::InitializeRequest>(params);
    if (!request) {
      responder.fail(protocol::errors::params_not_decodable(request.error(), params));
      return;
    }
    link.forward(request::Initialized{std::move(request->client_capabilities), link.get()});
    responder.respond(protocol::encode(protocol::build_initialize_response()));
    return;
  }
  if (method == "session/new") {
    return forward_decoded<protocol::NewSessionRequest>(
        link, params, std::move(responder), [](auto record, rpc::Responder answer) {
          return SessionRequest{request::NewSession{std::move(record), std::move(answer)}};
        });
  }
  if (method == "session/load") {
    return forward_decoded<protocol::LoadSessionRequest>(
        link, params, std::move(responder), [](auto record, rpc::Responder answer) {
          return SessionRequest{request::LoadSession{std::move(record), std::move(answer)}};
        });
  }
  if (method == "session/resume") {
    return forward_decoded<protocol::ResumeSessionRequest>(
        link, params, std::move(responder), [](auto record, rpc::Responder answer) {
          return SessionRequest{request::ResumeSession{std::move(record), std::move(answer)}};
        });
  }
  if (method == "session/prompt") {
    return forward_decoded<protocol::PromptRequest>(
        link, params, std::move(responder), [](auto record, rpc::Responder answer) {
          return SessionRequest{request::Prompt{std::move(record), std::move(answer)}};
        });
  }
  if (method == "session/set_config_option") {
    return forward_decoded<protocol::SetSessionConfigOptionRequest>(
        link, params, std::move(responder), [](auto record, rpc::Responder answer) {
          return SessionRequest{request::SetConfigOption{std::move(record), std::move(answer)}};
        });
  }
  if (method == "session/close") {
    link.forward(request::Close{std::move(responder)});
    return;
  }
  responder.fail(protocol::errors::method_not_found());
}

void on_notification(Link& link, const std::string& method, const json::Value&) {
  if (method == "session/cancel") link.forward(request::Cancel{});
}

// The process's standard streams, taken over by the connection: it reads and writes copies that
// no child process inherits, and the standard descriptors themselves lead to /dev/null from here
// on, so that neither a stray write of this process nor a child started later can put bytes into
// the protocol stream, read the router's lines, or keep the router's pipe open after this process
// has ended.
std::unique_ptr<rpc::Transport> standard_streams(const std::shared_ptr<async::Runtime>& runtime) {
  const int in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    if (in >= 0) ::dup2(null, STDIN_FILENO);
    if (out >= 0) ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return rpc::fd_transport(runtime->executor(), in, out);
}

}  // namespace

std::shared_ptr<rpc::Connection> connect_router(const std::shared_ptr<async::Runtime>& runtime,
                                                RequestSender queue, gantry_ecs::tasks::Wake wake,
                                                std::unique_ptr<rpc::Transport> transport) {
  auto link = std::make_shared<Link>(std::move(queue), std::move(wake));
  if (!transport) transport = standard_streams(runtime);

  rpc::Handlers handlers;
  handlers.on_request = [link](const std::string& method, json::Value params,
                               rpc::Responder responder) {
    on_request(*link, method, std::move(params), std::move(responder));
  };
  handlers.on_notification = [link](const std::string& method, json::Value params) {
    on_notification(*link, method, params);
  };
  // The editor's cancel of one of its requests (the router passes it on under this side's id):
  // a running prompt's is a cancel of the prompt.
  handlers.on_cancel_request = [link](const json::Value& id) {
    link->forward(request::Cancel{id});
  };
  handlers.on_closed = [link](const std::string& reason) {
    // The end of the input (the router closed the pipe) is the normal end and says nothing.
    const auto connection = link->get();
    if (connection && connection->end_kind() == rpc::EndKind::failed) {
      std::fputs(fmt::format("gantry acp-session: {}\n", reason).c_str(), stderr);
      std::fflush(stderr);
    }
    link->forward(request::Ended{});
    link->finish();
  };

  auto connection = rpc::Connection::start(runtime->executor(), std::move(transport),
                                           std::move(handlers), protocol::connection_options());
  link->set(connection);
  return connection;
}

}  // namespace gantry_acp::session
