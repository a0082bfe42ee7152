// The exchange record of a recorded model call.
//
// When the serve layer records a call, every HTTP exchange of it keeps one `ExchangeRecord` in a
// shared, lock-guarded slot, the `TransportCallState`. The transport, the frame hooks of the
// wires, the request loop and the reply futures write into it, and it writes numbered entries to
// the recorder (driver/recorder.h):
//
//   opened (kind 3) -> reply head (kind 4, at most once) -> kinds 0, 1, 5, 7 as they come
//                   -> finished (kind 6, exactly once, possibly after a kind 2)
//
// Every operation on the state takes its lock for its whole length and does nothing while the
// slot is empty, so code that records nothing calls the same operations. A record dropped without
// a finish (the slot is replaced, or the last reference to the state goes) finishes itself as
// abandoned. Values that may hold credentials are masked with the exchange's own `secrets`
// (telemetry/secrets.h) before they reach an entry.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/driver/recorder.h"
#include "gantry/http/bytes.h"
#include "gantry/http/headers.h"

namespace gantry_core::driver {

// The reply-head headers worth keeping in a call's records, in the order they are looked up.
inline constexpr std::array<std::string_view, 10> kept_reply_headers{
    "request-id",
    "x-request-id",
    "retry-after",
    "retry-after-ms",
    "x-ratelimit-limit-requests",
    "x-ratelimit-remaining-requests",
    "x-ratelimit-reset-requests",
    "x-ratelimit-limit-tokens",
    "x-ratelimit-remaining-tokens",
    "x-ratelimit-reset-tokens",
};

inline constexpr std::uint8_t outcome_class_unset = 255;

class ExchangeRecord {
 public:
  ExchangeRecord(std::shared_ptr<serve::Recorder> recorder, std::uint64_t sequence)
      : recorder(std::move(recorder)), sequence(sequence) {}
  ExchangeRecord(ExchangeRecord&&) noexcept = default;
  ExchangeRecord& operator=(ExchangeRecord&&) = delete;
  ExchangeRecord(const ExchangeRecord&) = delete;
  ExchangeRecord& operator=(const ExchangeRecord&) = delete;
  // Unfinished: writes the abandoned finish.
  ~ExchangeRecord();

  std::vector<std::string> secrets;     // the request's credentials
  std::optional<std::string> captured;  // taken by the next kind 0 or kind 6 entry
  std::shared_ptr<serve::Recorder> recorder;
  std::uint64_t sequence = 0;
  std::uint64_t leftover_bytes = 0;  // streamed body bytes that never became a frame
  std::optional<std::string> request_id_header;
  bool finished = false;
  bool head_noted = false;
  std::uint8_t outcome_class = outcome_class_unset;

  // What a frame hook found: a new captured text (replacing the old one) and up to four texts;
  // with at least one text, a kind 0 entry carrying them takes the captured text.
  void report_facts(std::optional<std::string> new_captured,
                    std::array<std::optional<std::string>, 4> texts);

  // Writes one entry; kinds 0 and 6 take the captured text.
  void write(serve::ExchangePayload payload);
  // Writes the kind 6 entry unless one was written.
  void finish(serve::ExchangeOutcome outcome);
};

// Reads one frame text (a whole body, one event's data, one line) or the text of a failing
// reply's body into the record; runs under the exchange lock. True when it took the text.
using FrameHook = std::function<bool(std::string_view text, ExchangeRecord& record)>;

// The shared exchange state of one recorded call: a slot for its record behind a mutex.
struct TransportCallState {
  std::mutex mutex;
  std::optional<ExchangeRecord> record;
};

// ---- opening and the transport's writes ----

// Nothing when the recorder is switched off; else a fresh record with the next sequence number,
// after writing its kind 3 entry (and kind 8 when that number was the last).
std::optional<ExchangeRecord> open_exchange(const std::shared_ptr<serve::Recorder>& recorder,
                                            std::string_view method, gantry_http::Bytes body);
// Puts the record (or nothing) into the slot; a record already there is finished first.
void store_exchange(const std::shared_ptr<TransportCallState>& state,
                    std::optional<ExchangeRecord> record);
void set_outcome_class(const std::shared_ptr<TransportCallState>& state,
                       std::uint8_t outcome_class);
// The kind 4 entry, once per exchange: the status and the masked values of "request-id",
// "x-request-id", the retry-after and rate-limit headers and the call's request-id header.
void note_reply_head(const std::shared_ptr<TransportCallState>& state, std::uint16_t status,
                     const gantry_http::HeaderMap* headers);
// Runs the hook with the text and the record; false when any of the three is missing.
bool call_under_lock(const std::shared_ptr<TransportCallState>& state, const FrameHook& hook,
                     std::string_view text);
void note_leftover_bytes(const std::shared_ptr<TransportCallState>& state, std::uint64_t count);

// ---- finishing and the reply futures' writes ----

// The finish of a failed call: the reply head (status only) when the error carries a provider
// reply's status, then kind 6 with the error's kind, status, transient flag and class.
void finish_with_error(const std::shared_ptr<TransportCallState>& state,
                       const completion::CompletionError& error);
// Kind 2 when some count is non-zero, then kind 6 completed.
void note_usage_and_finish(const std::shared_ptr<TransportCallState>& state,
                           const std::optional<completion::Usage>& usage);
// Kind 5: the frame count and the leftover bytes.
void note_frame_count(const std::shared_ptr<TransportCallState>& state, std::uint64_t frames);
// Kind 6: ended after leftover bytes when there are any, else ended after the frame count.
void finish_after_frames(const std::shared_ptr<TransportCallState>& state, std::uint64_t frames);
// Kind 7 with the frame count so far.
void note_decode_failures(const std::shared_ptr<TransportCallState>& state, std::uint64_t frames);

// ---- failure classes ----

// 0 request or transport, 1 provider's failure, 2 unusable reply, 3 stream ended or stalled,
// 4 client error. An HttpError takes the class of its kind (gantry_http::failure_class).
std::uint8_t outcome_class_of(const completion::CompletionError& error);

}  // namespace gantry_core::driver
