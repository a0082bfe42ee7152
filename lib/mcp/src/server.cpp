// The tools-only MCP server: the answers of one session, and its two ways of being served.
#include "mcp/server.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "async/latch.h"

namespace mcp {

namespace {

rpc::Error method_not_found(const std::string& method) {
  return {rpc::codes::method_not_found, method, nullptr};
}

rpc::Error invalid_params(std::string why) {
  return {rpc::codes::invalid_params, fmt::format("Invalid params: {}", why), nullptr};
}

json::Value object_of(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value value = json::Value::object();
  for (const auto& [key, member] : members)
    value[key] = member;
  return value;
}

// The methods a server without prompts, resources or completions still answers, and how.
std::optional<json::Value> empty_answer(const std::string& method) {
  if (method == "prompts/list") return object_of({{"prompts", json::Value::array()}});
  if (method == "resources/list") return object_of({{"resources", json::Value::array()}});
  if (method == "resources/templates/list") {
    return object_of({{"resourceTemplates", json::Value::array()}});
  }
  if (method == "completion/complete") {
    return object_of({{"completion", object_of({{"values", json::Value::array()}})}});
  }
  return std::nullopt;
}

// Params are an object or absent; under the newest revision the request's metadata, when it
// comes, is an object too.
std::optional<rpc::Error> malformed_params(const json::Value& params, std::string_view revision) {
  if (params.is_null()) return std::nullopt;
  if (!params.is_object()) return invalid_params("params must be an object");
  if (revision == server_protocol_version) {
    auto meta = params.find("_meta");
    if (meta != params.end() && !meta->is_object()) {
      return invalid_params("_meta must be an object");
    }
  }
  return std::nullopt;
}

// The requests of one connection that are being answered, each cancellable; cancelled all at
// once when the connection ends, so that a tool still running is no longer waited for.
class Answering : public std::enable_shared_from_this<Answering> {
 public:
  explicit Answering(const asio::any_io_executor& executor)
      : strand_(asio::make_strand(executor)) {}

  // Runs `answer` on the strand; `deliver` gets its outcome unless the connection ended first.
  void start(std::shared_ptr<ServerSession> session, std::string method, json::Value params,
             std::move_only_function<void(rpc::Result<json::Value>)> deliver) {
    auto signal = std::make_shared<asio::cancellation_signal>();
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      id = ++next_id_;
      running_.emplace(id, signal);
    }
    auto run = [](std::shared_ptr<ServerSession> session, std::string method, json::Value params,
                  std::move_only_function<void(rpc::Result<json::Value>)> deliver,
                  std::shared_ptr<Answering> self, std::uint64_t id) -> asio::awaitable<void> {
      rpc::Result<json::Value> outcome =
          std::unexpected(rpc::Error{rpc::codes::internal_error, "Internal error", nullptr});
      try {
        auto op = session->answer(std::move(method), std::move(params));
        outcome = co_await std::move(op);
      } catch (const std::exception&) {
        // Cancelled because the connection ended (then nobody is left to answer), or a fault of
        // the tool's side, which the client still gets an answer for.
      }
      if (self->finish(id)) deliver(std::move(outcome));
    };
    // The signal lives as long as the request's completion handler: a coroutine resumed after
    // the connection ended still clears its slot, which must not outlive the signal.
    auto slot = signal->slot();
    asio::co_spawn(strand_,
                   run(std::move(session), std::move(method), std::move(params), std::move(deliver),
                       shared_from_this(), id),
                   asio::bind_cancellation_slot(slot, [signal](const std::exception_ptr&) {}));
  }

  void end() {
    std::map<std::uint64_t, std::shared_ptr<asio::cancellation_signal>> running;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      running = std::move(running_);
      running_.clear();
    }
    if (running.empty()) return;
    asio::post(strand_, [running = std::move(running)] {
      for (auto& [id, signal] : running)
        signal->emit(asio::cancellation_type::terminal);
    });
  }

 private:
  // Whether the request was still owed an answer.
  bool finish(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return running_.erase(id) > 0 && !ended_;
  }

  asio::strand<asio::any_io_executor> strand_;
  std::mutex mutex_;
  bool ended_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::shared_ptr<asio::cancellation_signal>> running_;
};

std::shared_ptr<Answering> make_answering(const asio::any_io_executor& executor) {
  return std::make_shared<Answering>(executor);
}

class StreamConnection final : public ServedConnection {
 public:
  StreamConnection(async::Latch latch, std::shared_ptr<Answering> answering)
      : latch_(std::move(latch)), answering_(std::move(answering)) {}
  void attach(std::shared_ptr<rpc::Connection> connection) { connection_ = std::move(connection); }

  void close() override { connection_->close(); }
  bool closed() const override { return latch_.is_set(); }
  asio::awaitable<void> wait_closed() override {
    auto op = latch_.wait_weakly();
    co_await std::move(op);
  }

 private:
  // Waited on weakly: a waiter kept in a latch that never ends would keep the latch, and itself,
  // alive for good.
  async::Latch latch_;
  std::shared_ptr<Answering> answering_;
  std::shared_ptr<rpc::Connection> connection_;
};

struct MessageState {
  async::Sender<json::Value> output;
  async::Latch latch;  // waited on weakly, as a stream connection's
  std::shared_ptr<Answering> answering;
  std::atomic<bool> closing{false};
  // Cancels the wait for the client's next message.
  asio::cancellation_signal stop_reading;
  asio::strand<asio::any_io_executor> strand;

  MessageState(async::Sender<json::Value> out, const asio::any_io_executor& executor)
      : output(std::move(out)),
        answering(make_answering(executor)),
        strand(asio::make_strand(executor)) {}

  void end() {
    answering->end();
    latch.set();
  }

  void send(json::Value message) {
    if (!output.send(std::move(message))) closing = true;
  }
};

json::Value answer_message(const json::Value& id, rpc::Result<json::Value> outcome) {
  json::Value message = json::Value::object();
  message["jsonrpc"] = "2.0";
  message["id"] = id;
  if (outcome) {
    message["result"] = std::move(*outcome);
    return message;
  }
  json::Value error =
      object_of({{"code", outcome.error().code}, {"message", std::move(outcome.error().message)}});
  if (!outcome.error().data.is_null()) error["data"] = std::move(outcome.error().data);
  message["error"] = std::move(error);
  return message;
}

bool is_request_id(const json::Value& id) {
  return id.is_string() || id.is_number_integer() || id.is_number_unsigned();
}

// One message of the client on the channel connection.
void handle_message(const std::shared_ptr<MessageState>& state,
                    const std::shared_ptr<ServerSession>& session, json::Value message) {
  const auto method = message.is_object() ? message.find("method") : message.end();
  const auto id = message.is_object() ? message.find("id") : message.end();
  if (method != message.end() && method->is_string()) {
    json::Value params = message.contains("params") ? message["params"] : json::Value();
    if (id == message.end()) {
      session->notice(method->get_ref<const std::string&>(), params);
      return;
    }
    if (is_request_id(*id)) {
      auto answer_id = *id;
      auto deliver = [state, answer_id](rpc::Result<json::Value> outcome) {
        state->send(answer_message(answer_id, std::move(outcome)));
      };
      state->answering->start(session, method->get<std::string>(), std::move(params),
                              std::move(deliver));
      return;
    }
  }
  // An answer of the client to a request of ours: there are none.
  if (id != message.end() && is_request_id(*id) &&
      (message.contains("result") || message.contains("error"))) {
    return;
  }
  state->send(answer_message(nullptr, std::unexpected(rpc::Error{rpc::codes::invalid_request,
                                                                 "Invalid Request", nullptr})));
}

class MessageConnection final : public ServedConnection {
 public:
  explicit MessageConnection(std::shared_ptr<MessageState> state) : state_(std::move(state)) {}

  void close() override {
    state_->closing = true;
    state_->end();
    asio::post(state_->strand,
               [state = state_] { state->stop_reading.emit(asio::cancellation_type::terminal); });
  }
  bool closed() const override { return state_->latch.is_set(); }
  asio::awaitable<void> wait_closed() override {
    auto op = state_->latch.wait_weakly();
    co_await std::move(op);
  }

 private:
  std::shared_ptr<MessageState> state_;
};

asio::awaitable<void> read_messages(std::shared_ptr<MessageState> state,
                                    async::Receiver<json::Value> input,
                                    std::shared_ptr<ServerSession> session) {
  while (!state->closing) {
    std::optional<json::Value> message;
    try {
      auto op = input.receive();
      message = co_await std::move(op);
    } catch (const std::exception&) {
      break;  // closed while waiting
    }
    if (!message) break;
    handle_message(state, session, std::move(*message));
  }
  state->end();
}

}  // namespace

std::string_view agreed_revision(std::string_view requested) {
  auto known = std::ranges::find(server_protocol_versions, requested);
  return known != server_protocol_versions.end() ? *known : server_protocol_version;
}

ServerSession::ServerSession(ServerIdentity identity, ToolProvider tools)
    : identity_(std::move(identity)), tools_(std::move(tools)) {}

std::string ServerSession::revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

json::Value ServerSession::client_info() const {
  std::lock_guard lock(mutex_);
  return client_info_;
}

json::Value ServerSession::identity_json() const {
  return object_of({{"name", identity_.name}, {"version", identity_.version}});
}

json::Value ServerSession::capabilities_json() const {
  return object_of({{"tools", json::Value::object()}});
}

rpc::Result<json::Value> ServerSession::initialize(const json::Value& params) {
  if (!params.is_object()) return std::unexpected(invalid_params("initialize needs params"));
  auto requested = params.find("protocolVersion");
  if (requested == params.end() || !requested->is_string()) {
    return std::unexpected(invalid_params("protocolVersion must be a string"));
  }
  const std::string revision(agreed_revision(requested->get_ref<const std::string&>()));
  {
    std::lock_guard lock(mutex_);
    revision_ = revision;
    auto info = params.find("clientInfo");
    client_info_ = info != params.end() ? *info : json::Value();
  }
  return object_of({{"protocolVersion", revision},
                    {"capabilities", capabilities_json()},
                    {"serverInfo", identity_json()}});
}

asio::awaitable<rpc::Result<json::Value>> ServerSession::answer(std::string method,
                                                                json::Value params) {
  const std::string agreed = revision();
  // Params may keep repeated members (a stream connection reads them so); only a call's
  // arguments keep them, for the provider's readers to refuse by name.
  std::optional<json::Value> arguments_given;
  if (method == "tools/call" && params.is_object()) {
    std::vector<std::string_view> seen;
    for (const auto& member : params.items()) {
      if (std::find(seen.begin(), seen.end(), member.key()) != seen.end()) {
        co_return std::unexpected(
            invalid_params(fmt::format("duplicate field `{}`", member.key())));
      }
      seen.push_back(member.key());
    }
    if (auto given = params.find("arguments"); given != params.end()) {
      arguments_given = std::move(*given);
      *given = nullptr;
    }
  }
  json::merge_duplicate_keys(params);
  if (arguments_given) params["arguments"] = std::move(*arguments_given);
  if (auto malformed = malformed_params(params, agreed)) co_return std::unexpected(*malformed);
  if (method == "initialize") co_return initialize(params);
  if (method == "server/discover") {
    json::Value versions = json::Value::array();
    for (std::string_view version : server_protocol_versions)
      versions.push_back(version);
    co_return object_of({{"supportedVersions", std::move(versions)},
                         {"capabilities", capabilities_json()},
                         {"serverInfo", identity_json()}});
  }
  if (method == "ping") {
    // The newest revision has no ping; before `initialize` no revision is agreed yet.
    if (agreed == server_protocol_version) co_return std::unexpected(method_not_found(method));
    co_return json::Value::object();
  }
  if (auto empty = empty_answer(method)) co_return std::move(*empty);
  if (method == "tools/list") {
    // Any cursor is ignored: the whole list comes in one answer.
    co_return object_of({{"tools", tools_.list_tools()}});
  }
  if (method != "tools/call") co_return std::unexpected(method_not_found(method));

  auto name = params.is_object() ? params.find("name") : params.end();
  if (!params.is_object() || name == params.end() || !name->is_string()) {
    co_return std::unexpected(invalid_params("tools/call needs the tool's name"));
  }
  json::Value arguments = json::Value::object();
  if (auto given = params.find("arguments"); given != params.end() && !given->is_null()) {
    if (!given->is_object()) {
      co_return std::unexpected(invalid_params("the arguments must be an object"));
    }
    arguments = *given;
  }
  auto call = tools_.call_tool(name->get<std::string>(), std::move(arguments));
  co_return co_await std::move(call);
}

void ServerSession::notice(std::string_view, const json::Value&) {
  // `notifications/initialized` and `notifications/cancelled` need nothing: the session keeps no
  // state of its own beyond `initialize`, and a cancelled call is still answered when it ends,
  // which the client drops.
}

std::shared_ptr<ServedConnection> serve_stream(const asio::any_io_executor& executor,
                                               std::unique_ptr<rpc::Transport> transport,
                                               std::shared_ptr<ServerSession> session,
                                               rpc::Options options) {
  async::Latch latch;
  auto answering = make_answering(executor);
  auto served = std::make_shared<StreamConnection>(latch, answering);
  rpc::Handlers handlers;
  handlers.on_request = [session, answering](const std::string& method, json::Value params,
                                             rpc::Responder responder) {
    auto deliver = [responder = std::move(responder)](rpc::Result<json::Value> outcome) mutable {
      if (outcome) return responder.respond(std::move(*outcome));
      responder.fail(std::move(outcome.error()));
    };
    answering->start(session, method, std::move(params), std::move(deliver));
  };
  handlers.on_notification = [session](const std::string& method, json::Value params) {
    session->notice(method, params);
  };
  handlers.on_closed = [latch, answering](const std::string&) {
    answering->end();
    latch.set();
  };
  // The arguments of a call reach the provider as the client wrote them, repeats included.
  options.duplicates = json::Duplicates::keep_all;
  served->attach(rpc::Connection::start(executor, std::move(transport), std::move(handlers),
                                        std::move(options)));
  return served;
}

std::shared_ptr<ServedConnection> serve_messages(const asio::any_io_executor& executor,
                                                 async::Receiver<json::Value> input,
                                                 async::Sender<json::Value> output,
                                                 std::shared_ptr<ServerSession> session) {
  auto state = std::make_shared<MessageState>(std::move(output), executor);
  asio::co_spawn(state->strand, read_messages(state, std::move(input), std::move(session)),
                 asio::bind_cancellation_slot(state->stop_reading.slot(), asio::detached));
  return std::make_shared<MessageConnection>(state);
}

}  // namespace mcp
