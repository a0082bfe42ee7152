// The transport's tests over a scripted client: a request with given headers, the setup of a
// whole or streamed send, the send itself, and readers of the frames it gives. The sends and the
// frame readers are compiled once, in transport_support.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver_support.h"
#include "fake_client.h"
#include "gantry/core/driver/transport.h"

namespace gantry_core::driver::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

gantry_http::HttpRequest request_with(
    Headers headers, std::string url,
    gantry_http::RequestBody body = gantry_http::Bytes::copy("{}"));

struct Setup {
  std::uint8_t framing = 2;
  bool streamed = false;
  Collected* collected = nullptr;  // record the call
  gantry_http::HttpClient::Hooks hooks;
  gantry_http::RequestBody body = gantry_http::Bytes::copy("{\"model\":\"m\"}");
  bool missing_content_type_ok = false;

  Setup& recorded(Collected* into) {
    collected = into;
    return *this;
  }
  Setup& hooked(std::shared_ptr<const gantry_http::HttpHook> hook) {
    hooks.push_back(std::move(hook));
    return *this;
  }
  Setup& with_body(gantry_http::RequestBody request_body) {
    body = std::move(request_body);
    return *this;
  }
  Setup& accepting_missing_content_type() {
    missing_content_type_ok = true;
    return *this;
  }
};

Setup whole(std::uint8_t framing);
Setup streamed(std::uint8_t framing);

struct Sent {
  std::shared_ptr<gantry_http::testing::FakeImpl> client;
  TransportReply reply;
};

Sent send(gantry_http::testing::Scripted script, Setup setup);

std::vector<FrameResult> drain(TransportReply& reply);
std::vector<std::string> frame_texts(const std::vector<FrameResult>& items);
gantry_http::testing::Scripted events(std::vector<std::string> chunks,
                                      std::string type = "text/event-stream");

}  // namespace gantry_core::driver::testing
