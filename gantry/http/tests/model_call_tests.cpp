/*
 * Checks how a model call turns an HTTP reply into records or a failure, for replies read whole
 * and for streamed ones. Each call test scripts a fake client, runs the request to its end and
 * then looks at the records, or at the failure's stage, error and request id. A recording observer
 * shows which callbacks were made and in what order. The header lookup, the content type check and
 * the progress clock are tested directly, without a client.
 */
#include <gtest/gtest.h>

#include "fake_client.h"
#include "gantry/http/model_call.h"

namespace gantry_http {
namespace {

using testing::FakeImpl;
using testing::reply;
using testing::run;
using testing::Scripted;

// Writes each callback as one line of text, so comparing a single vector checks the kind, the
// value and the order of the calls together. A reply without `retry-after` is written with "-".
struct Recorder final : CallObserver {
  std::vector<std::string> calls;
  void read_retry_hints(std::uint16_t status, const HeaderMap& headers) override {
    calls.push_back("hints " + std::to_string(status) + " " +
                    std::string(headers.get("retry-after").value_or("-")));
  }
  void set_failure_class(std::uint8_t c) override { calls.push_back("class " + std::to_string(c)); }
  void observe_body(std::string_view text) override {
    calls.push_back("body " + std::string(text));
  }
  void note_leftover_bytes(std::uint64_t n) override {
    calls.push_back("leftover " + std::to_string(n));
  }
};

HttpRequest request() {
  return *make_request("POST", "https://api.test/v1", Bytes::copy("{}"));
}

CallOptions options(std::uint8_t framing, std::shared_ptr<CallObserver> observer = nullptr) {
  CallOptions o;
  o.request_id_header = "x-request-id";
  o.framing = framing;
  o.observer = std::move(observer);
  return o;
}

// Error items are collected like records; the loop stops when the stream gives no item. The stream
// is taken by value, yet a test below reads the size hint from the caller's own copy after
// draining, which relies on copies sharing their position.
std::vector<Result<BodyRecord>> drain(RecordStream stream) {
  std::vector<Result<BodyRecord>> items;
  while (auto item = run(stream.next()))
    items.push_back(std::move(*item));
  return items;
}

HttpClient client(Scripted script) {
  return HttpClient({}, std::make_shared<FakeImpl>(std::move(script)));
}

// The name matches in any case and the first of two equal headers wins. An empty value, or one
// with a byte outside ASCII such as 0xE9, reads the same as an absent header.
TEST(ReadNamedHeader, gives_only_visible_ascii_values) {
  HeaderMap headers;
  headers.append_received("x-request-id", "req_1");
  headers.append_received("x-request-id", "req_2");
  headers.append_received("x-empty", "");
  headers.append_received("x-bad", "caf\xe9");
  EXPECT_EQ(read_named_header(headers, "X-Request-Id"), "req_1");
  EXPECT_EQ(read_named_header(headers, "x-empty"), std::nullopt);
  EXPECT_EQ(read_named_header(headers, "x-bad"), std::nullopt);
  EXPECT_EQ(read_named_header(headers, "x-absent"), std::nullopt);
  EXPECT_EQ(read_named_header(headers, std::nullopt), std::nullopt);
}

TEST(CheckEventStreamType, accepts_event_streams_only_for_framing_zero) {
  struct Case {
    std::optional<std::string> content_type;
    std::uint8_t framing;
    bool accept_missing;
    std::optional<std::string> refused;  // the quoted value, when refused
  };
  // Framings 1 and 2 take any content type or none. For framing 0 a missing header is refused as
  // an empty quoted value unless the caller accepts that, and a control byte is shown escaped in
  // the message.
  const std::vector<Case> cases = {
      {"text/event-stream; charset=utf-8", 0, false, std::nullopt},
      {"TEXT/Event-Stream", 0, false, std::nullopt},
      {"application/json", 0, false, "\"application/json\""},
      {"text/event-stream\x01", 0, false, "\"text/event-stream\\x1\""},
      {std::nullopt, 0, false, "\"\""},
      {std::nullopt, 0, true, std::nullopt},
      {"application/json", 1, false, std::nullopt},
      {std::nullopt, 2, false, std::nullopt},
  };
  for (const auto& c : cases) {
    HeaderMap headers;
    if (c.content_type) headers.append_received("Content-Type", *c.content_type);
    auto refusal = check_event_stream_type(headers, c.framing, c.accept_missing);
    if (!c.refused) {
      EXPECT_FALSE(refusal) << c.content_type.value_or("(none)");
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text(), "Invalid content type was returned: " + *c.refused);
  }
}

TEST(WholeReply, parses_json_and_cuts_records) {
  auto whole =
      run(request_whole_reply(client(reply(200, "{\"a\":1}\n{\"b\":2}\n")), request(), options(1)));
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->document) << "two values are no JSON document";
  auto items = drain(whole->records);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->bytes, "{\"b\":2}");

  // White space after the value, here a space and CRLF, does not stop the body from being a JSON
  // document.
  auto single =
      run(request_whole_reply(client(reply(200, "{\"ok\":true} \r\n")), request(), options(2)));
  ASSERT_TRUE(single->document);
  EXPECT_EQ((*single->document)["ok"], true);

  // Bytes that are not UTF-8 still come out as one record, but with neither a document nor text.
  auto raw = run(request_whole_reply(client(reply(200, "\xFF\xFE")), request(), options(2)));
  EXPECT_FALSE(raw->document);
  auto raw_items = drain(raw->records);
  ASSERT_EQ(raw_items.size(), 1u);
  EXPECT_FALSE(raw_items[0]->text);
}

TEST(WholeReply, a_refused_event_stream_keeps_status_and_request_id) {
  auto observer = std::make_shared<Recorder>();
  auto failed = run(request_whole_reply(
      client(
          reply(200, "{\"x\":1}", {{"content-type", "application/json"}, {"x-request-id", "r9"}})),
      request(), options(0, observer)));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, CallFailure::Stage::content_type);
  EXPECT_EQ(failed.error().status, 200);
  EXPECT_EQ(failed.error().request_id, "r9");
  EXPECT_EQ(failed.error().error.text(), "Invalid content type was returned: \"application/json\"");
  // The body is still read and observed after the refusal, and the retry hints come before it.
  EXPECT_EQ(observer->calls, (std::vector<std::string>{"hints 200 -", "body {\"x\":1}"}));

  auto missing_ok = options(0);
  missing_ok.accept_missing_content_type = true;
  EXPECT_TRUE(run(request_whole_reply(client(reply(200, "data: x\n\n")), request(), missing_ok)));
  EXPECT_FALSE(run(request_whole_reply(client(reply(200, "data: x\n\n")), request(), options(0))));
}

TEST(WholeReply, a_status_error_feeds_retry_hints_observer_and_request_id) {
  // The status stays at its default of 200 and is not looked at, since the send itself fails.
  // Hints and request id must therefore come from the headers inside the error, and its message is
  // observed as the body.
  Scripted script;
  HeaderMap headers;
  headers.append_received("retry-after", "20");
  headers.append_received("x-request-id", "req_429");
  script.error = HttpError(HttpError::StatusWithMessage{headers, "slow down", 429});
  auto observer = std::make_shared<Recorder>();
  auto failed = run(request_whole_reply(client(script), request(), options(2, observer)));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, CallFailure::Stage::send);
  EXPECT_EQ(failed.error().request_id, "req_429");
  EXPECT_EQ(observer->calls, (std::vector<std::string>{"hints 429 20", "body slow down"}));
}

TEST(WholeReply, another_implementations_failing_status_is_read_as_an_error_body) {
  // Here the send succeeds and hands back a 500, so the call must check the status itself, which
  // gives the stage `status` rather than `send`. The invalid byte 0xFF becomes U+FFFD in the
  // message.
  auto failed = run(request_whole_reply(client(reply(500, "bad \xFF", {{"x-request-id", "r1"}})),
                                        request(), options(2)));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, CallFailure::Stage::status);
  EXPECT_EQ(failed.error().request_id, "r1");
  EXPECT_EQ(failed.error().error.get<HttpError::StatusWithMessage>()->message, "bad \xEF\xBF\xBD");
}

TEST(StreamedReply, only_status_200_opens_the_stream) {
  // Both are success statuses, yet each is refused with an error that carries the body as its
  // message, empty for 204. The failure class is the first thing the observer hears.
  for (std::uint16_t status : {201, 204}) {
    auto observer = std::make_shared<Recorder>();
    auto failed = run(request_streamed_reply(
        client(reply(status, status == 204 ? "" : "created", {{"x-request-id", "q"}})), request(),
        *FrameDecoder::for_framing(0), options(0, observer)));
    ASSERT_FALSE(failed);
    const auto* error = failed.error().error.get<HttpError::StatusWithMessage>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, status == 204 ? "" : "created");
    EXPECT_EQ(failed.error().request_id, "q");
    EXPECT_EQ(observer->calls.front(), "class 1");
  }
}

TEST(StreamedReply, a_refused_stream_reads_at_most_one_mebibyte_from_4096_frames) {
  // The two limits work separately. Here 32 chunks of 64 KiB make 2 MiB, and the message stops at
  // 1 MiB, which is 16 chunks.
  Scripted big = reply(201, "");
  for (int i = 0; i < 32; ++i)
    big.chunks.push_back(Bytes(std::string(64 * 1024, 'a')));
  auto failed = run(
      request_streamed_reply(client(big), request(), *FrameDecoder::for_framing(0), options(0)));
  EXPECT_EQ(failed.error().error.get<HttpError::StatusWithMessage>()->message.size(), 1'048'576u);

  // With one byte in each chunk the frame limit is met first: 4096 of the 10,000 chunks are read,
  // giving 4096 bytes, far below the byte limit.
  Scripted tiny = reply(202, "");
  for (int i = 0; i < 10'000; ++i)
    tiny.chunks.push_back(Bytes::copy("b"));
  failed = run(
      request_streamed_reply(client(tiny), request(), *FrameDecoder::for_framing(0), options(0)));
  EXPECT_EQ(failed.error().error.get<HttpError::StatusWithMessage>()->message.size(), 4096u);
}

TEST(StreamedReply, refusals_take_the_failure_path_without_request_id) {
  auto observer = std::make_shared<Recorder>();
  auto failed = run(request_streamed_reply(
      client(reply(200, "{}", {{"content-type", "application/json"}, {"x-request-id", "z"}})),
      request(), *FrameDecoder::for_framing(0), options(0, observer)));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, CallFailure::Stage::content_type);
  // The reply does carry `x-request-id`, but a streamed refusal leaves it out, where the same
  // refusal of a whole reply keeps it. The observer gets the class alone, without hints or body.
  EXPECT_EQ(failed.error().request_id, std::nullopt);
  EXPECT_EQ(observer->calls, (std::vector<std::string>{"class 2"}));

  Scripted unreachable;
  unreachable.error = HttpError::client_message("Could not connect");
  failed = run(request_streamed_reply(client(unreachable), request(), *FrameDecoder::for_framing(1),
                                      options(1)));
  EXPECT_EQ(failed.error().stage, CallFailure::Stage::send);
  EXPECT_EQ(failed.error().error.text(), "Http client error: Could not connect");
}

TEST(StreamedReply, hands_out_records_with_progress_then_the_end) {
  auto observer = std::make_shared<Recorder>();
  Scripted script = reply(200, "", {{"content-type", "text/event-stream"}, {"x-request-id", "s1"}});
  // The second event is split inside "data", so the decoder has to keep "da" until the next chunk.
  // The final ": tail" has no blank line after it and gives no record; its 6 bytes are reported as
  // leftover.
  script.chunks = {Bytes::copy("data: a\n\nda"), Bytes::copy("ta: b\n\n: tail")};
  auto call = run(request_streamed_reply(client(script), request(), *FrameDecoder::for_framing(0),
                                         options(0, observer)));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->request_id, "s1");
  EXPECT_EQ(call->progress->last_progress_ms(), 0u);
  auto items = drain(call->records);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->bytes, "a");
  EXPECT_EQ(items[1]->bytes, "b");
  EXPECT_EQ(observer->calls,
            (std::vector<std::string>{"hints 200 -", "body a", "body b", "leftover 6"}));
  EXPECT_EQ(call->records.size_hint().second, 0u);
}

TEST(StreamedReply, a_body_error_is_the_last_item) {
  auto observer = std::make_shared<Recorder>();
  Scripted script = reply(200, "", {{"content-type", "text/event-stream"}});
  // The record decoded before the failure is still delivered; the error follows it and ends the
  // list.
  script.chunks.push_back(Bytes::copy("data: a\n\n"));
  script.chunks.push_back(std::unexpected(HttpError::client_message("connection reset")));
  auto call = run(request_streamed_reply(client(script), request(), *FrameDecoder::for_framing(0),
                                         options(0, observer)));
  auto items = drain(call->records);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].error().text(), "Http client error: connection reset");
  EXPECT_EQ(observer->calls.back(), "class 3");
}

TEST(StreamedReply, lines_give_their_tail_at_the_end) {
  Scripted script = reply(200, "", {{"content-type", "application/x-ndjson"}});
  // CRLF is cut from a line and the blank line gives no record. "two" spans both chunks and has no
  // line end, yet it comes out when the body ends, whereas framing 0 counts such a tail as
  // leftover.
  script.chunks = {Bytes::copy("one\r\n\r\ntw"), Bytes::copy("o")};
  auto call = run(
      request_streamed_reply(client(script), request(), *FrameDecoder::for_framing(1), options(1)));
  auto items = drain(call->records);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->bytes, "two");
}

TEST(ReplyProgress, stores_whole_milliseconds_since_start) {
  const auto start = ReplyProgress::Clock::now();
  ReplyProgress progress(start);
  // 2,500,400 microseconds are 2500.4 ms, and the fraction is dropped.
  progress.record_chunk(start + std::chrono::microseconds(2'500'400));
  EXPECT_EQ(progress.last_progress_ms(), 2500u);
  progress.record_chunk(start + std::chrono::milliseconds(7250));
  EXPECT_EQ(progress.last_progress_ms(), 7250u);
  // A time before the start is stored as 0, replacing the larger value already there. Idle time is
  // then counted from the start, so it is 3 s and not 4 s.
  progress.record_chunk(start - std::chrono::seconds(1));
  EXPECT_EQ(progress.last_progress_ms(), 0u);
  EXPECT_EQ(progress.idle(start + std::chrono::seconds(3)), std::chrono::seconds(3));
}

}  // namespace
}  // namespace gantry_http
