// The exchange record: its numbered entries, the masked reply head, the single finish, the
// failure classes, and the provider error bodies the frame hooks record.
#include <gtest/gtest.h>

#include <limits>

#include "driver_support.h"
#include "gantry/core/driver/exchange.h"
#include "gantry/core/driver/provider_errors.h"

namespace gantry_core::driver {
namespace {

using completion::CompletionError;
using serve::ExchangeOutcome;
using testing::Collected;
using Failed = ExchangeOutcome::Failed;

// Opens an exchange and hands back the state that owns it. Opening already writes the request,
// which is why the expected lists of kinds start with 3. The recorder's sink points at
// `collected`, which must outlive the state, because dropping an unfinished state still writes an
// entry.
std::shared_ptr<TransportCallState> opened(Collected& collected,
                                           std::vector<std::string> secrets = {}) {
  auto state = std::make_shared<TransportCallState>();
  auto record = open_exchange(collected.recorder(), "POST", gantry_http::Bytes::copy("{}"));
  // The secrets are set after the request entry is written, so they mask only what is noted later.
  // The check is needed because a recorder that is off gives no record.
  if (record) record->secrets = std::move(secrets);
  store_exchange(state, std::move(record));
  return state;
}

// The count is checked here, so each caller also proves that nothing was finished twice.
ExchangeOutcome finish_of(const Collected& collected) {
  auto finishes = collected.all<serve::FinishNote>();
  EXPECT_EQ(finishes.size(), 1u) << "exactly one finish";
  if (finishes.empty()) return ExchangeOutcome{ExchangeOutcome::Abandoned{}};
  return finishes.back().outcome;
}

// The body is not JSON and no code is set, so only the status can make this error retryable: 503
// does, and 0 does not.
CompletionError provider_error(std::uint16_t status) {
  providers::ProviderResponseError reply;
  reply.status = status;
  reply.body = "busy";
  return CompletionError::ProviderResponseError{reply};
}

TEST(ExchangeRecord, opening_numbers_each_exchange_and_writes_its_request) {
  Collected collected;
  // The recorder hands out the numbers, starting from the one given here, so two exchanges of the
  // same recorder get 7 and 8.
  auto recorder = collected.recorder(7);
  auto first = open_exchange(recorder, "POST", gantry_http::Bytes::copy("{\"a\":1}"));
  auto second = open_exchange(recorder, "GET", gantry_http::Bytes());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->sequence, 7u);
  EXPECT_EQ(second->sequence, 8u);
  // No class is chosen at opening. It stays unset until the transport notes one or the finish
  // derives it from the error.
  EXPECT_EQ(first->outcome_class, outcome_class_unset);
  const auto entries = collected.entries();
  ASSERT_EQ(entries.size(), 2u);
  // The whole entry is compared, so this also pins the recorder's fields, the call id and the
  // absence of captured text.
  EXPECT_EQ(entries[0],
            (serve::ExchangeEntry{{{"agent", "a1"}},
                                  "gantry-core/adapter",
                                  "call-1",
                                  7,
                                  serve::RequestNote{"POST", gantry_http::Bytes::copy("{\"a\":1}")},
                                  std::nullopt}));
  EXPECT_EQ(entries[1].sequence, 8u);
}

TEST(ExchangeRecord, a_switched_off_recorder_records_nothing) {
  Collected collected;
  auto recorder = collected.recorder();
  recorder->switch_off();
  auto state = std::make_shared<TransportCallState>();
  // A recorder that is off opens no exchange, so a null record is stored. Each of the calls below
  // must accept that and do nothing.
  store_exchange(state, open_exchange(recorder, "POST", gantry_http::Bytes()));
  gantry_http::HeaderMap headers;
  headers.append_received("retry-after", "1");
  note_reply_head(state, 429, &headers);
  // The hook itself would return true for "{}", since that parses. The false result shows that it
  // was not run.
  EXPECT_FALSE(call_under_lock(state, testing::json_frame_hook, "{}"));
  finish_with_error(state, provider_error(429));
  EXPECT_FALSE(state->record);
  EXPECT_TRUE(collected.entries().empty());
}

TEST(ExchangeRecord, a_failing_sink_loses_entries_but_never_the_call) {
  // This sink throws on each write, including the request entry written while the exchange is
  // being opened.
  auto recorder = std::make_shared<serve::Recorder>(
      serve::RecorderFields{}, "call",
      [](const serve::ExchangeEntry&) { throw std::runtime_error("disk full"); });
  {
    // The inner scope makes the state go away before the last check. Its record is unfinished, so
    // the destructor tries to write an entry, and an exception leaving a destructor would normally
    // end the program.
    auto state = std::make_shared<TransportCallState>();
    store_exchange(state, open_exchange(recorder, "POST", gantry_http::Bytes()));
    // Losing the request entry does not cancel the exchange: the record is still there for the
    // rest of the call.
    ASSERT_TRUE(state->record);
    note_reply_head(state, 200, nullptr);
  }  // abandoned in a destructor: the sink's exception must not escape
  // A failed write does not switch the recorder off, so later entries are still offered to the
  // sink.
  EXPECT_TRUE(recorder->switched_on());
}

TEST(ExchangeRecord, the_last_sequence_number_switches_the_recorder_off) {
  Collected collected;
  // The largest 64-bit value can still be used once, but adding one to it would wrap round to 0
  // and repeat old numbers.
  auto recorder = collected.recorder(std::numeric_limits<std::uint64_t>::max());
  auto last = open_exchange(recorder, "POST", gantry_http::Bytes());
  ASSERT_TRUE(last);
  // The request is followed at once by an entry of kind 8. There is no finish yet, because `last`
  // still holds the record.
  EXPECT_EQ(collected.kinds(), (std::vector<std::size_t>{3, 8}));
  EXPECT_FALSE(recorder->switched_on());
  // A further exchange is refused with a null record and gets no reused number.
  EXPECT_FALSE(open_exchange(recorder, "POST", gantry_http::Bytes()));
}

TEST(ExchangeRecord, the_reply_head_keeps_retry_and_rate_limit_headers_masked_once) {
  Collected collected;
  auto state = opened(collected, {"sk-live-credential"});
  // Names one more header that holds a request id. It arrives below in lower case, but its value
  // has bytes outside visible ASCII, so it is missing from the expected map.
  state->record->request_id_header = "Anthropic-Request-Id";
  gantry_http::HeaderMap headers;
  headers.append_received("retry-after", "20");
  for (const char* name : {"x-ratelimit-limit-requests", "x-ratelimit-remaining-requests",
                           "x-ratelimit-reset-requests", "x-ratelimit-limit-tokens",
                           "x-ratelimit-remaining-tokens", "x-ratelimit-reset-tokens"}) {
    headers.append_received(name, "5");
  }
  headers.append_received("x-request-id", "first");
  // The later value replaces "first". It contains a secret, and the value as a whole becomes
  // "[redacted]", not just the part that matched.
  headers.append_received("x-request-id", "echo sk-live-credential");  // the last value stays
  headers.append_received("anthropic-request-id", "req_\xC3\xA9");     // not visible ASCII
  headers.append_received("request-id", "r-1");
  headers.append_received("content-type", "application/json");  // not kept
  note_reply_head(state, 429, &headers);
  // Only the first head counts, so neither this status nor the 503 of the finish adds a second
  // one. Without an earlier head, the finish would write one holding just the status.
  note_reply_head(state, 500, nullptr);
  finish_with_error(state, provider_error(503));  // the head was noted already

  auto heads = collected.all<serve::ReplyHeadNote>();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].status, 429);
  const std::map<std::string, std::string> expected = {
      {"request-id", "r-1"},
      {"retry-after", "20"},
      {"x-ratelimit-limit-requests", "5"},
      {"x-ratelimit-limit-tokens", "5"},
      {"x-ratelimit-remaining-requests", "5"},
      {"x-ratelimit-remaining-tokens", "5"},
      {"x-ratelimit-reset-requests", "5"},
      {"x-ratelimit-reset-tokens", "5"},
      {"x-request-id", "[redacted]"},
  };
  EXPECT_EQ(heads[0].headers, expected);
  // The order is request, reply head, finish.
  EXPECT_EQ(collected.kinds(), (std::vector<std::size_t>{3, 4, 6}));
}

TEST(ExchangeRecord, finish_with_error_writes_the_error_records_facts_and_class) {
  // Builds an error around a finished record. Its retry flag is left alone, so the finish reports
  // false even for status 429: the stored record is used as it is and not judged again.
  auto recorded = [](serve::FailureKind kind, std::optional<std::uint16_t> status) {
    auto record = std::make_shared<serve::ServeFailure>();
    record->kind = kind;
    record->message = "recorded";
    record->http_status = status;
    return CompletionError::Recorded{record};
  };
  struct Case {
    CompletionError error;
    std::optional<std::uint8_t> noted_class;  // set by the transport before the finish
    // The values are the kind name, the status, whether a retry makes sense, and the outcome
    // class.
    Failed finish;
    std::optional<std::uint16_t> head_status;  // the status-only reply head written first
  };
  // A class noted by the transport is kept: the ended stream finishes with the noted 3, while the
  // other HTTP failure, with none noted, gets 4. A timeout error gets class 3 by itself, but a
  // recorded failure of kind timeout gets 0. Status 0 means that there is no status, so that row
  // expects neither a status in the finish nor a reply head.
  const std::vector<Case> cases = {
      {provider_error(503), std::nullopt, {"provider_response", 503, true, 1}, 503},
      {provider_error(0),
       std::nullopt,
       {"provider_response", std::nullopt, false, 1},
       std::nullopt},
      {CompletionError::from_http(gantry_http::HttpError::client_message("reset")),
       std::nullopt,
       {"http", std::nullopt, true, 4},
       std::nullopt},
      {CompletionError::from_http(gantry_http::HttpError::StreamEnded{}),
       3,
       {"http", std::nullopt, true, 3},
       std::nullopt},
      {CompletionError::TimeoutError{std::chrono::seconds(300)},
       std::nullopt,
       {"timeout", std::nullopt, true, 3},
       std::nullopt},
      {CompletionError::IncompleteReply{},
       std::nullopt,
       {"response", std::nullopt, true, 2},
       std::nullopt},
      {CompletionError::request_error("bad"),
       std::nullopt,
       {"request", std::nullopt, false, 0},
       std::nullopt},
      {recorded(serve::FailureKind::json, std::nullopt),
       std::nullopt,
       {"json", std::nullopt, false, 2},
       std::nullopt},
      {recorded(serve::FailureKind::provider_response, 429),
       std::nullopt,
       {"provider_response", 429, false, 1},
       429},
      {recorded(serve::FailureKind::timeout, std::nullopt),
       std::nullopt,
       {"timeout", std::nullopt, false, 0},
       std::nullopt},
  };
  for (const auto& c : cases) {
    Collected collected;
    auto state = opened(collected);
    // This has to come before the finish, which reads the class and writes it out.
    if (c.noted_class) set_outcome_class(state, *c.noted_class);
    finish_with_error(state, c.error);
    // The second finish and the one for a completed reply must both be ignored. finish_of fails if
    // either adds an entry.
    finish_with_error(state, c.error);
    note_usage_and_finish(state, std::nullopt);
    EXPECT_EQ(finish_of(collected), ExchangeOutcome{c.finish}) << c.error.text();
    auto heads = collected.all<serve::ReplyHeadNote>();
    if (!c.head_status) {
      EXPECT_TRUE(heads.empty()) << c.error.text();
      continue;
    }
    ASSERT_EQ(heads.size(), 1u);
    // A head written by the finish has the status and an empty header map, since the error is its
    // only source.
    EXPECT_EQ(heads[0], (serve::ReplyHeadNote{*c.head_status, {}}));
  }
}

TEST(ExchangeRecord, an_exchange_dropped_unfinished_is_abandoned_once) {
  Collected collected;
  {
    auto recorder = collected.recorder();
    auto state = std::make_shared<TransportCallState>();
    store_exchange(state, open_exchange(recorder, "POST", gantry_http::Bytes()));
    // A new exchange of the same call replaces the record, which is abandoned.
    store_exchange(state, open_exchange(recorder, "POST", gantry_http::Bytes()));
    // This finishes the second exchange only. When the block ends, its record is already finished
    // and adds no further entry.
    finish_after_frames(state, 2);
  }
  const auto entries = collected.entries();
  // Two requests and two finishes. The second exchange is opened before the first is replaced,
  // because the argument is evaluated before the call, so both requests come ahead of the
  // abandoned finish.
  ASSERT_EQ(entries.size(), 4u);
  // The abandoned finish carries number 0, that of the replaced exchange, although number 1 was
  // already in use when it was written.
  EXPECT_EQ(entries[2], (serve::ExchangeEntry{{{"agent", "a1"}},
                                              "gantry-core/adapter",
                                              "call-1",
                                              0,
                                              serve::FinishNote{{ExchangeOutcome::Abandoned{}}},
                                              std::nullopt}));
  EXPECT_EQ(entries[3].sequence, 1u);
  EXPECT_EQ(entries[3].payload,
            serve::ExchangePayload(serve::FinishNote{{ExchangeOutcome::Ended{2}}}));

  // The last reference to the state going finishes the record; nothing can finish it later.
  Collected dropped;
  { auto state = opened(dropped); }
  // Dropping the state writes the finish straight after the request, with no reply head in
  // between.
  EXPECT_EQ(dropped.kinds(), (std::vector<std::size_t>{3, 6}));
  EXPECT_EQ(finish_of(dropped), ExchangeOutcome{ExchangeOutcome::Abandoned{}});
}

TEST(ExchangeRecord, the_reply_futures_write_counts_usage_and_the_end) {
  completion::Usage usage;
  usage.input_tokens = 12;
  completion::Usage zero;
  // A count of 0 is a value, not a missing one, yet usage made only of zeros is treated as no
  // usage and gets no entry below.
  zero.output_tokens = 0;

  Collected used;
  auto state = opened(used);
  note_decode_failures(state, 3);
  note_usage_and_finish(state, usage);
  // The entries between the request and the finish are the decode failures and the usage. The
  // usage goes out before the finish, because a finished exchange takes no more notes.
  EXPECT_EQ(used.kinds(), (std::vector<std::size_t>{3, 7, 2, 6}));
  EXPECT_EQ(used.all<serve::UsageNote>()[0].usage, usage);
  EXPECT_EQ(used.all<serve::DecodeFailuresNote>()[0].frames, 3u);

  Collected unused;
  // The state is a temporary that dies at the end of this statement. The finish comes first, so no
  // abandoned entry follows it.
  note_usage_and_finish(opened(unused), zero);
  EXPECT_EQ(unused.kinds(), (std::vector<std::size_t>{3, 6}));
  EXPECT_EQ(finish_of(unused), ExchangeOutcome{ExchangeOutcome::Completed{}});

  Collected cut;
  auto cut_state = opened(cut);
  // The leftover count has to be noted before the frame count and the finish, since both report
  // it: the frame note becomes {4, 8}, and the outcome is EndedAfterLeftover with 8 instead of
  // Ended with 4.
  note_leftover_bytes(cut_state, 8);
  note_frame_count(cut_state, 4);
  finish_after_frames(cut_state, 4);
  EXPECT_EQ(cut.all<serve::FrameCountNote>()[0], (serve::FrameCountNote{4, 8}));
  EXPECT_EQ(finish_of(cut), ExchangeOutcome{ExchangeOutcome::EndedAfterLeftover{8}});
}

TEST(ExchangeRecord, frame_hooks_hand_the_captured_text_to_facts_and_the_finish) {
  Collected collected;
  auto state = opened(collected);
  // Reports text but no facts. That writes no entry; the text is kept in the record until a later
  // entry takes it.
  auto capture_only = [](std::string_view text, ExchangeRecord& record) {
    record.report_facts(std::string(text), {});
    return true;
  };
  // Reports facts without text, so the entry takes the text kept from an earlier frame, and then
  // notes a provider error in the same call.
  auto facts = [](std::string_view text, ExchangeRecord& record) {
    record.report_facts(std::nullopt, {std::string(text), std::nullopt, std::nullopt, "m"});
    note_provider_error(ProviderErrorFields{"overloaded_error", "busy", std::nullopt}, record);
    return true;
  };
  EXPECT_TRUE(call_under_lock(state, capture_only, "first"));
  EXPECT_TRUE(call_under_lock(state, capture_only, "second"));  // replaces the first
  EXPECT_TRUE(call_under_lock(state, facts, "stop"));
  EXPECT_TRUE(call_under_lock(state, capture_only, "last"));
  // An empty hook gives false and leaves the captured text as it was, so the finish still gets
  // "last".
  EXPECT_FALSE(call_under_lock(state, FrameHook(), "ignored"));
  note_usage_and_finish(state, std::nullopt);

  const auto entries = collected.entries();
  // Five calls under the lock add only two entries, the facts and the provider error. The request
  // and the finish make up the four.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].payload,
            serve::ExchangePayload(serve::ReplyFacts{{"stop", std::nullopt, std::nullopt, "m"}}));
  // The second capture had replaced "first" before the facts were written. The text captured after
  // them is left for the finish.
  EXPECT_EQ(entries[1].captured, "second");
  EXPECT_EQ(entries[2].kind(), 1u);
  EXPECT_EQ(entries[2].captured, std::nullopt);  // a provider error leaves the capture alone
  EXPECT_EQ(entries[3].kind(), 6u);
  EXPECT_EQ(entries[3].captured, "last");
}

TEST(ProviderErrorBodies, read_error_body_finds_each_form) {
  struct Case {
    std::string body;
    std::optional<ProviderErrorFields> fields;
  };
  // The fields are type, message and code, in that order. The code stays a JSON value, so 429 and
  // [1,2] keep their types, while null counts as absent. If "type" is missing or not a string,
  // "status" takes its place; a message that is not a string is dropped. The outer "type":"error"
  // is not reported as a type. Unlike find_error_object, this reader does not look inside arrays.
  const std::vector<Case> cases = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       ProviderErrorFields{"overloaded_error", "Overloaded", std::nullopt}},
      {R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED","message":"quota"}})",
       ProviderErrorFields{"RESOURCE_EXHAUSTED", "quota", json::Value(429)}},
      {R"({"error":{"code":null,"type":7,"status":"s","message":{"x":1}}})",
       ProviderErrorFields{"s", std::nullopt, std::nullopt}},
      {R"({"error":{"code":[1,2],"message":"m"}})",
       ProviderErrorFields{std::nullopt, "m", json::Value::parse("[1,2]")}},
      {R"({"error":"upstream connect error"})",
       ProviderErrorFields{std::nullopt, "upstream connect error", std::nullopt}},
      {R"({"type":"error","code":"rate_limited","message":"slow down"})",
       ProviderErrorFields{std::nullopt, "slow down", json::Value("rate_limited")}},
      {R"({"response":{"error":{"code":"server_error","message":"boom"}}})",
       ProviderErrorFields{std::nullopt, "boom", json::Value("server_error")}},
      {R"({"error":{}})", std::nullopt},
      {R"({"error":"","choices":[]})", std::nullopt},
      {R"([{"error":{"message":"in an array"}}])", std::nullopt},
      {R"("error")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error_body(json::Value::parse(c.body)), c.fields) << c.body;
  }
}

TEST(ProviderErrorBodies, note_provider_error_masks_and_writes_the_code_text) {
  // This key is not among the secrets given to the exchange, so it can only be masked by its form.
  const std::string key = "sk-proj-" + std::string(20, 'k') + "Z";
  struct Case {
    ProviderErrorFields fields;
    serve::ProviderErrorNote note;
  };
  // The note's order is code, type, message, which differs from that of the fields. Numbers become
  // text, as with 429 and -1.5, while a boolean or an object gives "[invalid]". A message of 513
  // characters is replaced by "[truncated]" and not cut short, and a line break is removed, which
  // joins the words around it.
  const std::vector<Case> cases = {
      {{"rate_limit", "slow", json::Value(429)}, {"429", "rate_limit", "slow"}},
      {{std::nullopt, "bad key " + key, json::Value("model_not_found")},
       {"model_not_found", std::nullopt, "[redacted]"}},
      // The code names an API key in words, which the plain words take for a secret.
      {{"invalid_request_error", std::nullopt, json::Value("invalid_api_key")},
       {"[redacted]", "invalid_request_error", std::nullopt}},
      {{std::nullopt, "you sent my-own-credential", std::nullopt},
       {std::nullopt, std::nullopt, "[redacted]"}},
      {{"t", std::string(513, 'm'), json::Value(true)}, {"[invalid]", "t", "[truncated]"}},
      {{std::nullopt, std::nullopt, json::Value::object()},
       {"[invalid]", std::nullopt, std::nullopt}},
      {{std::nullopt, "line\nbreak", json::Value(-1.5)}, {"-1.5", std::nullopt, "linebreak"}},
  };
  for (const auto& c : cases) {
    Collected collected;
    // The extra secret has no recognisable form, so the row that mentions it is masked only
    // because it is listed here.
    auto state = opened(collected, {"my-own-credential"});
    // Notes are written from inside a hook, which receives the record while the state's lock is
    // held. The text is empty because this hook reads its fields from the row instead.
    call_under_lock(
        state,
        [&](std::string_view, ExchangeRecord& record) {
          note_provider_error(c.fields, record);
          return true;
        },
        "");
    auto notes = collected.all<serve::ProviderErrorNote>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], c.note);
  }
}

TEST(ProviderErrorBodies, a_body_without_an_error_writes_nothing) {
  Collected collected;
  auto state = opened(collected);
  // The hook returns true because the text parsed, whether or not it held an error.
  EXPECT_TRUE(call_under_lock(state, testing::json_frame_hook, R"({"error":{},"id":"resp_1"})"));
  // The id is still written as a fact, kind 0, but the empty error object gives no entry of kind
  // 1. The state is alive here, so no finish has been written either.
  EXPECT_EQ(collected.kinds(), (std::vector<std::size_t>{3, 0}));
}

}  // namespace
}  // namespace gantry_core::driver
