// The connection-independent half of the end-to-end driver tests against the loopback mock
// provider: an HTTP client for loopback, a plain request, a reply collected as a caller collects
// it, and a reply part described in one line. Compiled once, in mock_driver_peer_support.cpp.
#pragma once

#include <string>

#include "gantry/core/driver/operation.h"
#include "gantry/http/client.h"

namespace gantry_core::driver::testing {

gantry_http::HttpClient loopback_http();
completion::CompletionRequest plain_request();
completion::Collected collect(const DynModel& model, completion::CompletionRequest request,
                              bool stream = true);
std::string describe(const completion::message::AssistantContent& content);

}  // namespace gantry_core::driver::testing
