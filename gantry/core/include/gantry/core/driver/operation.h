// The completion operation: every model connection reached through one small interface.
//
// `DynModel::open_reply` turns a `CompletionRequest` into an open reply stream: it prepares the
// request for the connection's wire, opens the call's span, has the wire write the HTTP
// request, builds the transport that will send it and the pump that will read it, and returns
// the `ReplyStream`. It performs no input or output: the exchange starts when the stream is
// first polled, and dropping the stream unpolled sends nothing. A streamed and a whole reply
// take the same road; a caller that wants the whole reply drains the stream (`collect_reply`).
//
//   auto stream = model->open_reply(std::move(request), /*stream=*/true, recorder, {});
//   if (!stream) return fail(stream.error());
//   auto reply = collect_reply(std::move(*stream));
//
// `WireConnection` is the one implementation, over a `WireDriver`: a wire object (its
// `WireModel` answers) that also writes its requests and opens a `ReplyReader` per call.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/error.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/driver/exchange.h"
#include "gantry/core/driver/pump.h"
#include "gantry/core/driver/recorder.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/driver/wire_model.h"
#include "gantry/http/http.h"
#include "json/json.h"

namespace gantry_core::completion::history {
// The connection's lowering cache behind its lock (history lowering defines it).
struct SharedLoweringCache;
}  // namespace gantry_core::completion::history

namespace gantry_core::driver {

// The stall time-out of every model connection the system builds.
inline constexpr std::chrono::nanoseconds default_stall_timeout = std::chrono::seconds(300);

// What a connection lends its wire to request preparation and the span; lives no longer than
// the operation that built it.
struct WireContext {
  std::optional<json::Value> reserved;            // always absent
  std::array<std::uint8_t, 16> reserved_bytes{};  // always zero
  bool wire_flag = false;                         // read by request preparation
  bool catalog_flag = false;  // Messages: a flag of the model's built-in catalog entry
  std::string_view provider_id;
  const WireModel* wire = nullptr;
  std::string_view model_id;
  // GenerateContent only: names the call's operation (1: "generate_content").
  std::function<std::uint8_t(bool stream)> wire_function;
  const catalog::ModelFacts* facts = nullptr;
  // Absent in `wire_context()`; the connection's cache for request preparation.
  std::shared_ptr<completion::history::SharedLoweringCache> history_cache;
};

// A request as the wire wrote it.
struct WrittenRequest {
  explicit WrittenRequest(gantry_http::HttpRequest request) : request(std::move(request)) {}
  gantry_http::HttpRequest request;
  std::uint8_t framing = 2;  // 0 server-sent events, 1 lines, 2 whole body
  std::optional<std::string> request_id_header;
  FrameHook frame_hook;  // the wire's text capture, run by the transport
  FrameHook reply_hook;  // run by the pump on each frame of a recorded call
  bool lenient_content_type = false;
  std::optional<gantry_http::Bytes> body_copy;  // the body for the recorder
};

// A JSON POST as a wire writes it: the request with the wire's headers in order, and a copy of the
// body for the recorder. The caller sets framing, hooks and the request-id header.
std::expected<WrittenRequest, completion::CompletionError> post_written_request(
    std::string url, std::string body, const gantry_http::HeaderMap& headers);

// A wire object that a connection can drive.
class WireDriver : public WireModel {
 public:
  // Writes the HTTP request for a prepared request.
  virtual std::expected<WrittenRequest, completion::CompletionError> write_request(
      const completion::CompletionRequest& prepared, bool stream) const = 0;
  // The wire's part in one call (its own copy of what it needs to read the reply).
  virtual std::unique_ptr<ReplyReader> open_reader(bool stream) const = 0;

  // The context's wire flag and catalog flag; the operation-naming function (GenerateContent).
  virtual bool wire_flag() const { return false; }
  virtual bool catalog_flag() const { return false; }
  virtual std::function<std::uint8_t(bool)> wire_function() const { return {}; }
};

class DynModel {
 public:
  virtual ~DynModel() = default;

  // The connection's context, without the history cache.
  virtual WireContext wire_context() const = 0;
  // Opens a reply; nothing is sent until the stream is first polled.
  virtual std::expected<completion::ReplyStream, completion::CompletionError> open_reply(
      completion::CompletionRequest request, bool stream, std::shared_ptr<serve::Recorder> recorder,
      std::optional<gantry_http::Extensions> extensions) const = 0;
  // Prepares and writes the request (streaming off) without sending it.
  virtual std::expected<void, completion::CompletionError> check_request(
      completion::CompletionRequest request) const = 0;

  // The serve layer's entry: `open_reply`, with `keep` (the call context's handle) held by the
  // reply stream while it runs.
  std::expected<completion::ReplyStream, completion::CompletionError> stream_reply(
      completion::CompletionRequest request, bool stream, std::shared_ptr<void> keep,
      std::shared_ptr<serve::Recorder> recorder,
      std::optional<gantry_http::Extensions> extensions) const;
};

struct ConnectionSettings {
  gantry_http::HttpClient client;  // with the connection's request hooks
  std::chrono::nanoseconds stall_timeout = default_stall_timeout;
  // A stalled reply is transient (the turn layer tries the call again) unless this is false:
  // then the first stall ends the call for good.
  bool stall_retried = true;
};

// A model connection over one wire.
class WireConnection final : public DynModel {
 public:
  WireConnection(std::shared_ptr<const WireDriver> wire, ConnectionSettings settings);

  WireContext wire_context() const override;
  std::expected<completion::ReplyStream, completion::CompletionError> open_reply(
      completion::CompletionRequest request, bool stream, std::shared_ptr<serve::Recorder> recorder,
      std::optional<gantry_http::Extensions> extensions) const override;
  std::expected<void, completion::CompletionError> check_request(
      completion::CompletionRequest request) const override;

  const WireDriver& wire() const { return *wire_; }

 private:
  WireContext preparing_context() const;

  std::shared_ptr<const WireDriver> wire_;
  ConnectionSettings settings_;
  std::shared_ptr<completion::history::SharedLoweringCache> history_cache_;
};

}  // namespace gantry_core::driver
