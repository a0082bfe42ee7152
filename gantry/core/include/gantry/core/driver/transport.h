// The HTTP transport of a model call: the driver's side of the HTTP client layer's model-call
// steps (gantry/http/model_call.h).
//
// The completion operation hands `http_transport_send` a `TransportCall`: the request a wire
// wrote, the reply framing (with its decoder when the reply is read as it arrives), the client
// and, when the serve layer records the call, the recorder and the exchange state. The send
//
//   1. opens the exchange record and gathers the request's credentials for masking;
//   2. fetches the whole reply, or opens a streamed one (only status 200 with an event stream);
//   3. hands back a `TransportReply` whose body is always a stream of frame results: the frames
//      of the reply, or a single `CompletionError`.
//
// It never fails outright, retries nothing and sets no time-out: the request loop races the
// send and each next frame against the stall time-out (`next_frame_within`), counted on the
// reply's `ReplyProgress` from the latest body chunk. Every failure of the HTTP client layer is
// mapped here: a failing status becomes a `ProviderResponseError` carrying the status, the body
// text and the response headers; every other kind an `HttpError` holding it.
//
//   auto reply = co_await http_transport_send(std::move(call));
//   while (auto frame = co_await next_frame_within(300s, reply)) {
//     if (!*frame) return fail(frame->error());   // the last item
//     decode((*frame)->bytes);
//   }
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "gantry/core/completion/error.h"
#include "gantry/core/driver/exchange.h"
#include "gantry/core/driver/recorder.h"
#include "gantry/http/deadline.h"
#include "gantry/http/event_stream.h"
#include "gantry/http/http.h"
#include "gantry/http/model_call.h"
#include "json/json.h"

namespace gantry_core::driver {

// One item of a reply's body: a frame (its text and whether its bytes were valid UTF-8), or the
// error that ends the stream.
using FrameResult = std::expected<gantry_http::BodyRecord, completion::CompletionError>;

// The frames of a reply, one at a time. A handle: copies share the stream, and `next` keeps the
// stream alive while it runs, so a `next` cancelled by the stall race leaves the stream whole.
// Dropping the last handle drops the body (cancelling the transfer) and the stream's reference
// to the exchange state.
class TransportStream {
 public:
  TransportStream() = default;  // already ended
  static TransportStream of_records(gantry_http::RecordStream records);
  // Yields the error once, then ends.
  static TransportStream failed(completion::CompletionError error);

  // The next frame, the error (then the end), or nullopt at the end. One call at a time.
  asio::awaitable<std::optional<FrameResult>> next();
  // Lower and upper bound of the items left; no upper bound while the body may still send.
  std::pair<std::size_t, std::optional<std::size_t>> size_hint() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

asio::awaitable<std::optional<FrameResult>> transport_stream_next(TransportStream& stream);
std::pair<std::size_t, std::optional<std::size_t>> transport_stream_size_hint(
    const TransportStream& stream);

// What one send takes; owned by the send until it finishes or is dropped.
struct TransportCall {
  TransportCall(gantry_http::HttpRequest request, gantry_http::HttpClient client)
      : request(std::move(request)), client(std::move(client)) {}

  gantry_http::HttpRequest request;  // head and body as the wire wrote them
  // Present: the reply is opened as a stream and read by this decoder; absent: fetched whole.
  std::optional<gantry_http::FrameDecoder> decoder;
  std::string path = "/";                        // the request URL's path, passed on into the reply
  std::optional<std::string> request_id_header;  // the reply header with the provider's id
  std::shared_ptr<serve::Recorder> recorder;     // present when the call is recorded
  std::shared_ptr<TransportCallState> exchange;  // present together with `recorder`
  FrameHook frame_hook;                  // the wire's reader of frame texts and error bodies
  bool missing_content_type_ok = false;  // a reply without Content-Type passes the check
  std::uint8_t framing = 2;              // 0 server-sent events, 1 lines, 2 whole body
  gantry_http::Bytes body_copy;          // the request body for the recorder's request entry
  gantry_http::HttpClient client;
  std::shared_ptr<TransportCallState> reply_exchange;  // handed on into the reply
  FrameHook reply_hook;  // not called here; handed on into the reply for the reply future
};

struct TransportReply {
  std::uint16_t status = 0;                       // 0 when the send failed
  std::optional<gantry_http::HeaderMap> headers;  // absent when the send failed
  std::optional<std::string> request_id;          // the provider's request id
  std::string path;
  std::optional<json::Value> raw_json;  // whole replies: the body when it is one JSON value
  // Streamed replies: the stall time-out's clock, moved on by every body chunk.
  std::shared_ptr<gantry_http::ReplyProgress> progress;
  TransportStream body;
  std::shared_ptr<TransportCallState> exchange;  // the call's `reply_exchange`
  FrameHook reply_hook;
};

// Sends the call; every failure arrives as the single item of the reply's body.
asio::awaitable<TransportReply> http_transport_send(TransportCall call);

// The request's credentials, for masking what the recorder is given: the values of the
// authorization and API-key headers (and a bearer credential's token), the URL's user name and
// password (as written and percent-decoded), and the values of key and token query pairs.
std::vector<std::string> request_credentials(const gantry_http::HttpRequest& request);

// The driver's error for a failure of the HTTP client layer.
completion::CompletionError transport_error(gantry_http::HttpError error);

// "TimeoutError: the streamed reply sent nothing for {}s", with the configured time-out.
completion::CompletionError stall_timeout_error(const gantry_http::StallTimeout& timeout);

// The reply's next frame, raced against the stall time-out counted from the body's latest
// chunk (absent: no time-out); a stall gives the time-out error as the item. The stream stays
// usable after a stall, but the caller normally drops the reply, which cancels the transfer.
asio::awaitable<std::optional<FrameResult>> next_frame_within(
    std::optional<std::chrono::nanoseconds> stall, TransportReply& reply);

}  // namespace gantry_core::driver
