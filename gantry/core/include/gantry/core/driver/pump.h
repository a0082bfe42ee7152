// The reply pump: the body of work that carries one model call.
//
// `drive_request` sends the call's HTTP request, waits for the reply head, reads the reply's
// frames one by one under the stall time-out, has the wire decode and handle each one, and leaves
// everything it learns in the call's `SharedReply`. It never hands an item to its reader
// directly: it is polled as a `ReplyPump` whose only answers are wake-ups, and the entries, the
// final reply object and the error travel through the shared record. It never retries; a failed
// call ends with exactly one `Failed` entry.
//
// The wire takes part through a `ReplyReader`, one per call: decode one frame, fold an event
// into the whole-reply accumulator, handle an event (its assembly steps queue the reply's
// events), turn the accumulator into the reply object, and for some wires a step at the end of
// the body. The pump runs as a coroutine on the async runtime, started by the first poll; dropping
// the pump stops it, and nothing is pushed on drop.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "gantry/core/completion/error.h"
#include "gantry/core/driver/exchange.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/driver/transport.h"
#include "gantry/http/event_stream.h"
#include "json/json.h"
#include "trace/span.h"

namespace gantry_core::driver {

inline constexpr std::string_view driver_target = "gantry_core::driver";
inline constexpr std::string_view completions_target = "gantry::completions";

// The wire decoder's answer for one frame.
struct Decoded {
  // The frame is not what the wire reads; becomes a JsonError.
  struct Undecodable {
    json::Error error;
  };
  // A provider payload the wire does not model; `kind` is its type word, empty when it names
  // none. Logged once and passed on as a `RawPayload` entry.
  struct Unmodeled {
    std::string kind;
    json::Value payload;
  };
  // A provider item the wire passes on as it is, without a log line.
  struct PassedOn {
    json::Value payload;
  };
  // A modelled event for the fold and the handler.
  struct Event {
    json::Value event;
  };
  std::variant<Undecodable, Unmodeled, PassedOn, Event> value;
};

// The wire's part in one call; owned by the pump and used from its task only.
class ReplyReader {
 public:
  virtual ~ReplyReader() = default;

  // Called once, when the reply head came without a whole-body JSON value: from then on events
  // are folded into an accumulator and `reply_object` is asked for it.
  virtual void open_accumulator() {}
  // May take the frame's bytes: the pump lets them go once decoded.
  virtual Decoded decode(gantry_http::BodyRecord& frame) = 0;
  virtual void fold(const json::Value& /*event*/) {}
  // Handles one event (taking the shared record's lock for each update); true when the
  // provider ended the reply.
  virtual std::expected<bool, completion::CompletionError> handle(
      json::Value event, completion::SharedReply& shared) = 0;
  // The accumulator as the reply object; none without an accumulator or without content.
  virtual std::optional<json::Value> reply_object() { return std::nullopt; }

  // The end-of-body step of wires whose body may end without an end event: true when the body
  // ended the reply after all. Wires without the step answer none.
  virtual std::optional<std::expected<bool, completion::CompletionError>> end_of_body(
      completion::SharedReply& /*shared*/) {
    return std::nullopt;
  }
};

// What `open_reply` hands to a new pump.
struct PumpInputs {
  trace::SpanHandle span;
  // The transport's send for this call, not yet started.
  std::function<asio::awaitable<TransportReply>()> send;
  std::optional<std::chrono::nanoseconds> stall;  // streamed calls only
  bool stall_retried = true;                      // a stall's failure is transient
  std::shared_ptr<completion::SharedReply> shared;
  std::shared_ptr<TransportCallState> exchange;  // present when the call is recorded
  bool streamed = false;
  std::unique_ptr<ReplyReader> reader;
};

// How many entries may wait in the shared record while the pump reads on without waiting for
// its reader.
inline constexpr std::size_t read_ahead_entries = 16;
// After a frame of more bytes than this the pump waits for its reader as if the bound were met:
// the entries of a large reply then do not pile up beside those the reader holds already.
inline constexpr std::size_t read_ahead_frame_bytes = 16 * 1024;

// The pump's body as a coroutine that ends when the call is over. After putting entries into the
// shared record it reads on at once while fewer than `read_ahead_entries` wait there and the frame
// was no larger than `read_ahead_frame_bytes`, calling `told` (a wake-up for the reader that
// holds nothing back); otherwise it calls `woke` and awaits `resume` before it goes on (the
// reader asked for more). Without `told` every frame
// waits. At the reply's end it returns without waiting: the reader takes the entries left in the
// shared record before it learns that the pump has ended.
struct PumpSignals {
  std::function<void()> woke;
  std::function<asio::awaitable<void>()> resume;
  std::function<void()> told;
};
asio::awaitable<void> drive_request(PumpInputs inputs, PumpSignals signals);

// The pump as the reply stream polls it: the first poll starts `drive_request` on the calling
// thread's runtime (or the fallback runtime); each later poll answers a wake-up the pump gave,
// pending, or ended. Dropping it cancels the pump's task.
std::unique_ptr<completion::ReplyPump> make_reply_pump(PumpInputs inputs);

// Enters the span around every poll of the inner pump (streamed calls).
std::unique_ptr<completion::ReplyPump> enter_span_while_polled(
    std::unique_ptr<completion::ReplyPump> pump, trace::SpanHandle span);

}  // namespace gantry_core::driver
