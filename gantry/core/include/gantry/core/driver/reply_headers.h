// Two routines that run while a model reply comes in: the record of the reply's head, and the
// attachment of streamed citations to the reply item they belong to.
//
// `record_reply_headers` sends, once per call record, the HTTP status and the reply headers that
// help to diagnose a call afterwards (request ids, retry hints, rate-limit counters) to the
// call's event sink, each value masked as recorded texts are. It only records: retry decisions
// are made elsewhere. `attach_citations` adds citations to an open or finished text item, or
// drops them with a warning when the item cannot hold them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gantry/core/driver/assembly.h"
#include "gantry/core/driver/reply_stream.h"
#include "gantry/http/headers.h"

namespace gantry_core::driver {

inline constexpr std::string_view adapter_target = "gantry-core/adapter";

// The reply-headers event of a call: the status, and the kept headers ordered by name (absent
// when the record was made from a failed call's error).
struct ReplyHeadersEvent {
  std::uint16_t status = 0;
  std::optional<std::map<std::string, std::string>> headers;
  bool operator==(const ReplyHeadersEvent&) const = default;
};

// What a recorded call keeps of its recording.
struct RecordingContext {
  std::vector<std::string> secrets;  // the call's secret values
};

// The shared record of one model call, as far as the reply head is concerned.
struct CallRecord {
  std::mutex mutex;
  std::optional<RecordingContext> recording;  // absent: the call is not recorded
  std::optional<std::string> extra_header;    // a further header name to record
  bool headers_recorded = false;
  // The call's event sink; receives the event with `adapter_target`.
  std::function<void(std::string_view target, const ReplyHeadersEvent&)> sink;
};

// Records the reply's status and headers once per call record (headers absent for a failed
// call's error that carries only a status).
void record_reply_headers(CallRecord& record, std::uint16_t status,
                          const gantry_http::HeaderMap* headers);

// The finished item at a position: in the queue not yet handed on, else among those handed on;
// none when the reply holds no finished item there. Runs under the caller's lock.
completion::message::AssistantContent* finished_item(completion::ItemState& items,
                                                     std::deque<completion::ReplyEvent>& queue,
                                                     std::uint32_t position);

// Adds citations to the item at `index`: to an open text item, or to a finished one (in the
// queue not yet handed on, or already handed on), replacing its citations with `replace`.
// Runs under the caller's lock of the shared reply.
void attach_citations(completion::ItemState& items, std::deque<completion::ReplyEvent>& queue,
                      std::uint64_t index, std::vector<StreamedCitation> citations, bool replace);

}  // namespace gantry_core::driver
