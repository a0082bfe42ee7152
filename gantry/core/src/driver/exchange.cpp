// The exchange record: its entries, in the order the transport, the frame hooks and the reply
// futures write them, and its single finish.
#include "gantry/core/driver/exchange.h"

#include <map>

#include "gantry/core/telemetry/secrets.h"
#include "gantry/http/model_call.h"

namespace gantry_core::driver {

namespace {

using completion::CompletionError;

bool is_visible_ascii(std::string_view value) {
  for (char c : value) {
    if (!gantry_http::is_visible_ascii(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Writes the reply head once for each record; later calls change nothing. The caller must already
// hold the state's lock. `headers` may be null, and the note then carries the status alone.
void note_head_locked(ExchangeRecord& record, std::uint16_t status,
                      const gantry_http::HeaderMap* headers) {
  if (record.head_noted) return;
  record.head_noted = true;
  std::map<std::string, std::string> kept;
  auto keep = [&](std::string_view name) {
    for (std::string_view value : headers->get_all(name)) {
      // Values with other characters are skipped, and secrets are masked before a value enters the
      // note. When a header is repeated, its last visible value stays, since each one overwrites
      // the one before under the same lower-case name.
      if (!is_visible_ascii(value)) continue;
      kept[gantry_http::ascii_lower(name)] = telemetry::redact_secrets(value, record.secrets);
    }
  };
  if (headers) {
    for (auto name : kept_reply_headers)
      keep(name);
    if (record.request_id_header) keep(*record.request_id_header);
  }
  record.write(serve::ReplyHeadNote{status, std::move(kept)});
}

// The HTTP status of the provider reply an error carries, when it has one.
std::optional<std::uint16_t> provider_status(const CompletionError& error) {
  if (const auto* reply = error.provider_reply()) {
    // A status of 0 stands for no status, here and in the recorded reply below.
    if (reply->status != 0) return reply->status;
    return std::nullopt;
  }
  const auto* recorded = error.get<CompletionError::Recorded>();
  if (!recorded || !recorded->record) return std::nullopt;
  // The status stored on the record itself goes before the one inside its recorded provider
  // response.
  if (recorded->record->http_status) return recorded->record->http_status;
  const auto& reply = recorded->record->provider_response;
  if (reply && reply->status != 0) return reply->status;
  return std::nullopt;
}

// A count of zero is treated like a missing one, so usage with nothing but zeros gives no usage
// note.
bool counts_anything(const completion::Usage& usage) {
  for (const auto& count :
       {usage.input_tokens, usage.output_tokens, usage.total_tokens, usage.cached_input_tokens,
        usage.cache_creation_input_tokens, usage.tool_use_prompt_tokens, usage.reasoning_tokens}) {
    if (count.value_or(0) != 0) return true;
  }
  return false;
}

// Runs `change` on the record under the state's lock, when there is one.
template <class Change>
void with_record(const std::shared_ptr<TransportCallState>& state, Change&& change) {
  // A null state or an empty record makes the call a silent no-op, which lets callers report
  // without asking whether recording is on. The lock is held while `change` runs, so code inside
  // it should use the record it is given (as `finish_with_error` does with `note_head_locked`) and
  // not the functions here that lock the same state again.
  if (!state) return;
  std::lock_guard lock(state->mutex);
  if (state->record) change(*state->record);
}

}  // namespace

ExchangeRecord::~ExchangeRecord() {
  // A record destroyed before anything finished it reports itself as abandoned, so that an opened
  // exchange still gets its one finish.
  if (recorder && !finished) finish(serve::ExchangeOutcome{serve::ExchangeOutcome::Abandoned{}});
}

void ExchangeRecord::write(serve::ExchangePayload payload) {
  if (!recorder) return;
  const auto kind = payload.index();
  std::optional<std::string> taken;
  // The captured text travels with payload alternatives 0 and 6, whichever is written first, and
  // is emptied here so that it is delivered once. The test goes by position in the variant:
  // inserting or moving an alternative changes which payloads take it.
  if (kind == 0 || kind == 6) taken = std::exchange(captured, std::nullopt);
  recorder->deliver(sequence, std::move(payload), std::move(taken));
}

void ExchangeRecord::finish(serve::ExchangeOutcome outcome) {
  // The first outcome wins. The flag is set before the write, and the destructor reads it too, so
  // no second finish can follow.
  if (finished) return;
  finished = true;
  write(serve::FinishNote{std::move(outcome)});
}

void ExchangeRecord::report_facts(std::optional<std::string> new_captured,
                                  std::array<std::optional<std::string>, 4> texts) {
  // Stored before the write below, so that the next payload able to take the captured text finds
  // it. Passing none keeps what is already held. Facts are written when at least one of the four
  // texts is present.
  if (new_captured) captured = std::move(new_captured);
  bool any = false;
  for (const auto& text : texts)
    any = any || text.has_value();
  if (any) write(serve::ReplyFacts{std::move(texts)});
}

// Takes a sequence number and writes the request as the first entry under it. Without a recorder
// or a ticket there is no record, and the functions that work on the state then do nothing.
std::optional<ExchangeRecord> open_exchange(const std::shared_ptr<serve::Recorder>& recorder,
                                            std::string_view method, gantry_http::Bytes body) {
  if (!recorder) return std::nullopt;
  auto ticket = recorder->take_sequence();
  if (!ticket) return std::nullopt;
  ExchangeRecord record(recorder, ticket->sequence);
  record.write(serve::RequestNote{std::string(method), std::move(body)});
  // The note that the numbers have run out follows the request that got the last one, under the
  // same number.
  if (ticket->last) record.write(serve::SequenceExhausted{});
  return record;
}

void store_exchange(const std::shared_ptr<TransportCallState>& state,
                    std::optional<ExchangeRecord> record) {
  if (!state) return;
  std::lock_guard lock(state->mutex);
  // Dropping the old record runs its destructor under this lock, so an unfinished earlier exchange
  // is reported as abandoned before the new one takes its place.
  state->record.reset();
  if (record) state->record.emplace(std::move(*record));
}

void set_outcome_class(const std::shared_ptr<TransportCallState>& state,
                       std::uint8_t outcome_class) {
  // A class set here takes precedence over the one `finish_with_error` would derive from the
  // error.
  with_record(state, [&](ExchangeRecord& record) { record.outcome_class = outcome_class; });
}

void note_reply_head(const std::shared_ptr<TransportCallState>& state, std::uint16_t status,
                     const gantry_http::HeaderMap* headers) {
  with_record(state, [&](ExchangeRecord& record) { note_head_locked(record, status, headers); });
}

bool call_under_lock(const std::shared_ptr<TransportCallState>& state, const FrameHook& hook,
                     std::string_view text) {
  // Returns what the hook answered; without a hook, a state or a record the answer is false. The
  // hook runs with the lock held.
  if (!hook) return false;
  bool took = false;
  with_record(state, [&](ExchangeRecord& record) { took = hook(text, record); });
  return took;
}

void note_leftover_bytes(const std::shared_ptr<TransportCallState>& state, std::uint64_t count) {
  // Replaces the count instead of adding to it. It has to be set before `note_frame_count` and
  // `finish_after_frames`, which read it.
  with_record(state, [&](ExchangeRecord& record) { record.leftover_bytes = count; });
}

void finish_with_error(const std::shared_ptr<TransportCallState>& state,
                       const CompletionError& error) {
  with_record(state, [&](ExchangeRecord& record) {
    // Checked before the head is noted, because `finish` guards only itself and a head could
    // otherwise be written after the final entry.
    if (record.finished) return;
    // Fills in the head for a failure whose reply head was not noted earlier, with the status
    // alone as the error brings no header map.
    if (auto status = provider_status(error)) note_head_locked(record, *status, nullptr);
    const auto outcome_class = record.outcome_class != outcome_class_unset
                                   ? record.outcome_class
                                   : outcome_class_of(error);
    const serve::ServeFailure failure = completion::to_error_record(error);
    record.finish(serve::ExchangeOutcome{
        serve::ExchangeOutcome::Failed{std::string(serve::kind_name(failure.kind)),
                                       failure.http_status, failure.retryable, outcome_class}});
  });
}

void note_usage_and_finish(const std::shared_ptr<TransportCallState>& state,
                           const std::optional<completion::Usage>& usage) {
  with_record(state, [&](ExchangeRecord& record) {
    if (record.finished) return;
    // The usage has to be written before the finish, which is the last entry of a completed
    // exchange here.
    if (usage && counts_anything(*usage)) record.write(serve::UsageNote{*usage});
    record.finish(serve::ExchangeOutcome{serve::ExchangeOutcome::Completed{}});
  });
}

void note_frame_count(const std::shared_ptr<TransportCallState>& state, std::uint64_t frames) {
  with_record(state, [&](ExchangeRecord& record) {
    record.write(serve::FrameCountNote{frames, record.leftover_bytes});
  });
}

void finish_after_frames(const std::shared_ptr<TransportCallState>& state, std::uint64_t frames) {
  with_record(state, [&](ExchangeRecord& record) {
    // Leftover bytes decide the outcome: with 12 of them the exchange ends as EndedAfterLeftover
    // with 12, and the number of frames is not part of that outcome. With none it ends as Ended
    // with the frame count.
    if (record.leftover_bytes != 0) {
      record.finish(serve::ExchangeOutcome{
          serve::ExchangeOutcome::EndedAfterLeftover{record.leftover_bytes}});
      return;
    }
    record.finish(serve::ExchangeOutcome{serve::ExchangeOutcome::Ended{frames}});
  });
}

void note_decode_failures(const std::shared_ptr<TransportCallState>& state, std::uint64_t frames) {
  with_record(state,
              [&](ExchangeRecord& record) { record.write(serve::DecodeFailuresNote{frames}); });
}

std::uint8_t outcome_class_of(const CompletionError& error) {
  if (const auto* http = error.get<CompletionError::HttpError>()) {
    // The transport's own classification is used for an HTTP error. Without an inner error the
    // class is 0, the same as for the kinds the switch does not name.
    return http->error ? gantry_http::failure_class(*http->error) : 0;
  }
  if (error.get<CompletionError::TimeoutError>()) return 3;
  // A recorded error is classed by its record's kind alone.
  switch (error.kind()) {
    case serve::FailureKind::json:
    case serve::FailureKind::response:
      return 2;
    case serve::FailureKind::provider:
    case serve::FailureKind::provider_response:
      return 1;
    default:
      return 0;
  }
}

}  // namespace gantry_core::driver
