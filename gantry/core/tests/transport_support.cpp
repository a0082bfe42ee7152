#include "transport_support.h"

namespace gantry_core::driver::testing {

using gantry_http::Bytes;
using gantry_http::testing::FakeImpl;
using gantry_http::testing::reply;
using gantry_http::testing::run;
using gantry_http::testing::Scripted;

gantry_http::HttpRequest request_with(Headers headers, std::string url,
                                      gantry_http::RequestBody body) {
  auto request = *gantry_http::make_request("POST", std::move(url), std::move(body));
  for (auto& [name, value] : headers)
    request.headers.append_received(name, value);
  return request;
}

Setup whole(std::uint8_t framing) {
  Setup setup;
  setup.framing = framing;
  return setup;
}

Setup streamed(std::uint8_t framing) {
  Setup setup = whole(framing);
  setup.streamed = true;
  return setup;
}

Sent send(Scripted script, Setup setup) {
  auto fake = std::make_shared<FakeImpl>(std::move(script));
  TransportCall call(request_with({{"authorization", "Bearer tok-secret-1"}},
                                  "https://api.test/v1/chat?key=url-secret-2", setup.body),
                     gantry_http::HttpClient(setup.hooks, fake));
  if (setup.streamed) call.decoder = gantry_http::FrameDecoder::for_framing(setup.framing);
  call.path = "/v1/chat";
  call.request_id_header = "x-request-id";
  call.framing = setup.framing;
  call.missing_content_type_ok = setup.missing_content_type_ok;
  call.frame_hook = json_frame_hook;
  if (setup.collected) {
    call.recorder = setup.collected->recorder();
    call.exchange = std::make_shared<TransportCallState>();
    call.reply_exchange = call.exchange;
    call.body_copy = Bytes::copy("{\"model\":\"m\"}");
  }
  auto reply = run(http_transport_send(std::move(call)));
  return {fake, std::move(reply)};
}

namespace {

asio::awaitable<std::vector<FrameResult>> drain_all(TransportStream stream) {
  std::vector<FrameResult> items;
  for (;;) {
    auto next = stream.next();
    auto item = co_await std::move(next);
    if (!item) break;
    items.push_back(std::move(*item));
  }
  co_return items;
}

}  // namespace

std::vector<FrameResult> drain(TransportReply& reply) {
  return run(drain_all(reply.body));
}

std::vector<std::string> frame_texts(const std::vector<FrameResult>& items) {
  std::vector<std::string> texts;
  for (const auto& item : items)
    texts.push_back(item ? item->bytes : "error: " + item.error().text());
  return texts;
}

Scripted events(std::vector<std::string> chunks, std::string type) {
  Scripted script = reply(200, "", {{"content-type", type}, {"x-request-id", "s-1"}});
  for (auto& chunk : chunks)
    script.chunks.push_back(Bytes(std::move(chunk)));
  return script;
}

}  // namespace gantry_core::driver::testing
