// The model-call request steps over the real client and loopback servers: event streams in
// small pieces, a stalled stream under the stall time-out, a broken connection, cancellation.
#include <gtest/gtest.h>

#include "gantry/http/deadline.h"
#include "gantry/http/model_call.h"
#include "gantry/http/runtime.h"
#include "gantry/http_client/tls_client.h"
#include "peer.h"

namespace gantry_http_client {
namespace {

using namespace std::chrono_literals;
using gantry_http::BodyRecord;
using gantry_http::CallOptions;
using gantry_http::FrameDecoder;
using gantry_http::HttpClient;
using gantry_http::HttpError;
using gantry_http::RecordStream;
using gantry_http::Result;
using testing::certificates;
using testing::get;
using testing::Peer;
using testing::run;

// Trusts the throwaway authority as an extra root, so that the https cases can verify the loopback
// server; the proxies are emptied because the server is to be reached directly.
HttpClient client() {
  TlsClientSettings settings;
  settings.extra_root_pem = certificates().ca_pem;
  settings.proxies = {};
  return build_http_client(settings);
}

// The framing here has to be the one the decoder in `open_stream` is made for, since both go into
// the same call. The named header is where the tests' `request_id` values come from.
CallOptions events() {
  CallOptions options;
  options.framing = 0;
  options.request_id_header = "x-request-id";
  return options;
}

// Blocks until the reply is opened or refused, not until its body ends. On success the records are
// still to be read; a refusal carries both the error and the request id.
auto open_stream(const std::string& url) {
  return run(gantry_http::request_streamed_reply(client(), get(url), *FrameDecoder::for_framing(0),
                                                 events()));
}

// An error is collected like a record and does not stop the loop; only the empty item that marks
// the end does. Tests can therefore count what came before and with a failure.
asio::awaitable<std::vector<Result<BodyRecord>>> drain_all(RecordStream stream) {
  std::vector<Result<BodyRecord>> items;
  for (;;) {
    auto next = stream.next();
    auto item = co_await std::move(next);
    if (!item) break;
    items.push_back(std::move(*item));
  }
  co_return items;
}

std::vector<Result<BodyRecord>> drain(RecordStream stream) {
  return run(drain_all(std::move(stream)));
}

TEST(StreamedCall, decodes_an_event_stream_sent_in_tiny_pieces) {
  for (bool tls : {false, true}) {
    auto server = tls ? Peer::node("server.mjs",
                                   {"--tls", certificates().cert_file(), certificates().key_file()})
                      : Peer::node("server.mjs");
    auto call = open_stream(server.url("/sse-tiny?events=30000", tls));
    ASSERT_TRUE(call) << call.error().error.text();
    auto items = drain(call->records);
    ASSERT_EQ(items.size(), 30000u);
    // Looks at a sample of the records: 0, 9973, 19946 and 29919.
    for (std::size_t i = 0; i < items.size(); i += 9973) {
      ASSERT_TRUE(items[i]);
      EXPECT_EQ(items[i]->bytes,
                "{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(40, 'x') + "\"}");
    }
    EXPECT_GT(call->progress->last_progress_ms() + 1, 0u);
  }
}

// A 201 is a success status and JSON a readable body, yet both are refused: opening needs exactly
// status 200 and the event-stream type. The request id and headers survive the refusal.
TEST(StreamedCall, only_a_200_event_stream_opens) {
  auto server = Peer::node("server.mjs");
  auto created = open_stream(server.url("/sse?status=201"));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().error.get<HttpError::StatusWithMessage>()->status, 201);
  EXPECT_EQ(created.error().request_id, "sse-1");

  auto wrong = open_stream(server.url("/sse?type=application/json"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().error.text(), "Invalid content type was returned: \"application/json\"");

  auto limited = open_stream(server.url("/status/429?retry-after=3&request-id=rq&body=%7B%7D"));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().request_id, "rq");
  EXPECT_EQ(limited.error().error.get<HttpError::StatusWithMessage>()->headers.get("retry-after"),
            "3");
}

TEST(StreamedCall, a_stalled_stream_loses_the_race_against_the_stall_timeout) {
  auto server = Peer::node("server.mjs");
  auto call = open_stream(server.url("/stall"));
  ASSERT_TRUE(call);
  auto first = run(gantry_http::select_with_timeout_stream(2s, call->records, call->progress));
  // Three layers are checked in turn: the wait did not time out, the stream did not end, and the
  // item is a record and no error.
  ASSERT_TRUE(first && *first && **first);
  EXPECT_EQ((**first)->bytes, "first");
  auto stalled = run(gantry_http::select_with_timeout_stream(200ms, call->records, call->progress));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().timeout, 200ms);
  // The caller gives the call up: dropping its stream cancels the request on the wire.
  { auto gone = std::move(call->records); }
  // The inner block has destroyed the stream by now, so this line from the server can only follow
  // from that or from a close of its own.
  EXPECT_TRUE(server.wait_for_line("closed /stall"));
}

TEST(StreamedCall, the_head_counts_as_arrived_before_any_body_byte) {
  auto server = Peer::node("server.mjs");
  auto request = gantry_http::request_streamed_reply(client(), get(server.url("/stall?silent=1")),
                                                     *FrameDecoder::for_framing(0), events());
  // The outer result tells whether the time-out struck, the inner one whether the reply opened.
  auto opened = run(gantry_http::select_with_timeout(5s, std::move(request)));
  ASSERT_TRUE(opened) << "the request raced past its head";
  ASSERT_TRUE(*opened);
  auto silent =
      run(gantry_http::select_with_timeout_stream(100ms, (*opened)->records, (*opened)->progress));
  EXPECT_FALSE(silent);
}

TEST(StreamedCall, a_reset_connection_ends_the_records_with_a_client_error) {
  for (bool tls : {false, true}) {
    auto server = tls ? Peer::node("server.mjs",
                                   {"--tls", certificates().cert_file(), certificates().key_file()})
                      : Peer::node("server.mjs");
    // The partial body decodes to "data: a", a blank line, then "data: cut". Only the first event
    // is closed by its blank line, so the items are the record "a" and the error; "cut" is never
    // handed out.
    auto call = open_stream(server.url("/reset?partial=data%3A%20a%0A%0Adata%3A%20cut", tls));
    ASSERT_TRUE(call) << call.error().error.text();
    auto items = drain(call->records);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->bytes, "a");
    ASSERT_FALSE(items[1]);
    EXPECT_TRUE(items[1].error().is<HttpError::Client>()) << items[1].error().text();
  }
}

TEST(StreamedCall, dropping_a_request_in_flight_cancels_it) {
  auto server = Peer::node("server.mjs");
  {
    // Task and reply both live in this block, so its end drops them with the body unread.
    auto task = gantry_http::start(client().send_streaming(get(server.url("/stall"))));
    auto reply = task.wait();
    ASSERT_TRUE(reply && *reply);
  }
  EXPECT_TRUE(server.wait_for_line("closed /stall"));
}

TEST(WholeCall, cuts_a_whole_event_stream_into_records) {
  auto server = Peer::node("server.mjs");
  auto whole =
      run(gantry_http::request_whole_reply(client(), get(server.url("/sse?events=4")), events()));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->request_id, "sse-1");
  auto items = drain(whole->records);
  ASSERT_EQ(items.size(), 4u);
  // Events are numbered from 0, so the fourth one holds 3.
  EXPECT_EQ(items[3]->bytes, "{\"n\":3}");
}

}  // namespace
}  // namespace gantry_http_client
