#include "mock_driver_peer_support.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "gantry/http_client/tls_client.h"
#include "pump_peer_support.h"

namespace gantry_core::driver::testing {

using namespace std::chrono_literals;
namespace msg = completion::message;

gantry_http::HttpClient loopback_http() {
  gantry_http_client::TlsClientSettings settings;
  settings.proxies = {};
  return gantry_http_client::build_http_client(settings);
}

completion::CompletionRequest plain_request() {
  completion::CompletionRequest request;
  request.messages = {std::make_shared<const msg::Message>(msg::Message::system("be brief")),
                      std::make_shared<const msg::Message>(
                          msg::Message::user({msg::Text{"hi", std::nullopt, {}}}))};
  request.temperature = 0.5;
  request.max_tokens = 100;
  return request;
}

completion::Collected collect(const DynModel& model, completion::CompletionRequest request,
                              bool stream) {
  auto opened = model.open_reply(std::move(request), stream, nullptr, std::nullopt);
  if (!opened) throw std::runtime_error(opened.error().text());
  auto future = completion::collect_reply(std::move(*opened));
  return poll_until_ready([&](const serve::Waker& waker) { return future->poll(waker); });
}

std::string describe(const msg::AssistantContent& content) {
  if (const auto* text = std::get_if<msg::Text>(&content)) return "text " + text->text;
  if (const auto* reasoning = std::get_if<msg::Reasoning>(&content)) {
    return "reasoning " + reasoning->text;
  }
  if (const auto* call = std::get_if<msg::ToolCall>(&content)) {
    return "call " + call->function.name + " " + call->function.arguments.dump();
  }
  return "other";
}

}  // namespace gantry_core::driver::testing
