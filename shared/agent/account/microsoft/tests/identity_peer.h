// The identity stand-in (tests/peers/identity/server.mjs) for the Microsoft side's peer tests:
// the Node server, a "browser" that follows the sign-in's redirects, and a way to run one
// asynchronous operation to its end on a runtime of its own.
#pragma once

#include <stdexcept>
#include <string>

#include "async/runtime.h"
#include "async/task.h"
#include "gantry/http/http.h"
#include "gantry/http_client/tls_client.h"
#include "json/json.h"
#include "stand_in_server.h"

namespace microsoft_test {

// Runs the operation on a fresh runtime and waits for it.
template <class T>
T run(asio::awaitable<T> operation) {
  auto runtime = async::Runtime::start({"microsoft-test", 1});
  if (!runtime) throw std::runtime_error(runtime.error());
  auto result = async::spawn(*runtime, std::move(operation)).wait();
  if (!result) throw std::runtime_error(result.error().what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

struct Fetched {
  std::uint16_t status = 0;
  std::string body;
};

// One request with the process's client, which follows redirects as a browser does.
inline Fetched fetch(std::string method, std::string url, std::string body = {}) {
  auto operation = [](std::string method, std::string url,
                      std::string body) -> asio::awaitable<Fetched> {
    auto request = gantry_http::make_request(method, url, gantry_http::Bytes(std::move(body)));
    if (!request) co_return Fetched{};
    auto client = gantry_http_client::default_http_client();
    auto sent = client.send(std::move(*request));
    auto reply = co_await std::move(sent);
    if (!reply) {
      if (auto* status = reply.error().get<gantry_http::HttpError::StatusWithMessage>())
        co_return Fetched{status->status, status->message};
      co_return Fetched{0, reply.error().text()};
    }
    auto read = std::move(reply->body);
    auto bytes = co_await std::move(read);
    co_return Fetched{reply->status, bytes ? bytes->to_string() : std::string()};
  };
  return run(operation(std::move(method), std::move(url), std::move(body)));
}

// Asked through /stand-in/script and /stand-in/requests rather than its stdin, so its log is
// dropped.
class IdentityServer {
 public:
  IdentityServer() {
    if (server_.port() == 0) throw std::runtime_error("node could not start the identity stand-in");
    server_.drop_log();
  }

  std::string origin() const { return server_.origin(); }
  std::string authority() const { return origin() + "/common/oauth2/v2.0"; }

  // Replaces members of the server's script.
  void script(const json::Value& members) {
    const auto answer = fetch("POST", origin() + "/stand-in/script", members.dump());
    if (answer.status != 200) throw std::runtime_error("scripting failed: " + answer.body);
  }

  // Every request either server has taken so far.
  json::Value requests() const {
    return json::Value::parse(fetch("GET", origin() + "/stand-in/requests").body);
  }

 private:
  test_support::StandInServer server_{"identity/server.mjs"};
};

}  // namespace microsoft_test
