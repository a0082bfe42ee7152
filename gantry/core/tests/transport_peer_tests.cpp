// The HTTP transport over the TLS client against loopback servers (tests/peers/http): event
// streams in tiny pieces, error statuses with bodies in several charsets, capped error bodies,
// truncated and malformed streams, a stall mid-stream and a reset connection.
#include <gtest/gtest.h>

#include "driver_support.h"
#include "gantry/core/driver/transport.h"
#include "gantry/http_client/tls_client.h"
#include "peer.h"

namespace gantry_core::driver {
namespace {

using namespace std::chrono_literals;
using gantry_http_client::testing::certificates;
using gantry_http_client::testing::Peer;
using gantry_http_client::testing::run;
using serve::ExchangeOutcome;
using testing::Collected;

gantry_http::HttpClient tls_client() {
  gantry_http_client::TlsClientSettings settings;
  settings.extra_root_pem = certificates().ca_pem;
  settings.proxies = {};
  return gantry_http_client::build_http_client(settings);
}

Peer server(bool tls = false) {
  if (!tls) return Peer::node("server.mjs");
  return Peer::node("server.mjs", {"--tls", certificates().cert_file(), certificates().key_file()});
}

struct Send {
  bool streamed = true;
  std::uint8_t framing = 0;
  Collected* collected = nullptr;
  FrameHook hook = testing::json_frame_hook;

  Send& recorded(Collected* into) {
    collected = into;
    return *this;
  }
  Send& hooked(FrameHook frame_hook) {
    hook = std::move(frame_hook);
    return *this;
  }
};

Send streamed(std::uint8_t framing) {
  Send how;
  how.framing = framing;
  return how;
}

Send whole(std::uint8_t framing) {
  Send how = streamed(framing);
  how.streamed = false;
  return how;
}

TransportReply send(const std::string& url, Send how) {
  auto request = *gantry_http::make_request("POST", url, gantry_http::Bytes::copy("{}"));
  (void)gantry_http::add_header(request, "authorization", "Bearer peer-secret-token", true);
  TransportCall call(std::move(request), tls_client());
  if (how.streamed) call.decoder = gantry_http::FrameDecoder::for_framing(how.framing);
  call.framing = how.framing;
  call.request_id_header = "x-request-id";
  call.frame_hook = how.hook;
  if (how.collected) {
    call.recorder = how.collected->recorder();
    call.exchange = std::make_shared<TransportCallState>();
    call.reply_exchange = call.exchange;
  }
  return run(http_transport_send(std::move(call)));
}

asio::awaitable<std::vector<FrameResult>> drain_all(TransportStream stream) {
  std::vector<FrameResult> items;
  for (;;) {
    auto next = stream.next();
    auto item = co_await std::move(next);
    if (!item) break;
    items.push_back(std::move(*item));
  }
  co_return items;
}

std::vector<FrameResult> drain_frames(TransportReply& reply) {
  return run(drain_all(reply.body));
}

// The one error a failed reply yields.
completion::CompletionError only_error(TransportReply& reply) {
  auto items = drain_frames(reply);
  EXPECT_EQ(items.size(), 1u);
  if (items.empty() || items[0]) return completion::CompletionError::response_error("no error");
  return items[0].error();
}

TEST(TransportPeer, event_streams_in_tiny_pieces_become_frames_over_http1_and_h2) {
  for (bool tls : {false, true}) {
    auto peer = server(tls);
    Collected collected;
    std::size_t hooked = 0;
    auto counting = [&hooked](std::string_view, ExchangeRecord&) { return ++hooked > 0; };
    auto reply = send(peer.url("/sse-tiny?events=3000", tls),
                      streamed(0).recorded(&collected).hooked(counting));
    ASSERT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.progress);
    const auto items = drain_frames(reply);
    ASSERT_EQ(items.size(), 3000u);
    for (std::size_t i : {0u, 1234u, 2999u}) {
      ASSERT_TRUE(items[i]);
      EXPECT_EQ(items[i]->bytes,
                "{\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(40, 'x') + "\"}");
    }
    EXPECT_EQ(hooked, 3000u);
    note_frame_count(reply.exchange, items.size());
    EXPECT_EQ(collected.kinds(), (std::vector<std::size_t>{3, 4, 5}));
    EXPECT_EQ(collected.all<serve::FrameCountNote>()[0], (serve::FrameCountNote{3000, 0}));
  }
}

TEST(TransportPeer, failing_replies_map_with_their_bodies_charsets_and_request_ids) {
  auto peer = server();
  const std::string limit_body = R"({"error":{"type":"rate_limit_error","message":"slow down"}})";
  struct Case {
    std::string path;
    std::string text;
    std::optional<std::string> request_id;
  };
  const std::vector<Case> cases = {
      {"/status/429?retry-after=3&request-id=rq&type=application/json&body=" +
           std::string("%7B%22error%22%3A%7B%22type%22%3A%22rate_limit_error%22%2C%22message%22%3A%"
                       "22slow%20down%22%7D%7D"),
       "ProviderResponseError: status 429: " + limit_body + " (request id: rq)", "rq"},
      {"/charset?status=400&sample=latin1&type=text/plain;%20charset=windows-1252",
       "ProviderResponseError: status 400: caf\xC3\xA9 \xE2\x82\xAC", std::nullopt},
      {"/charset?status=503&sample=sjis&type=text/plain;%20charset=Shift_JIS",
       "ProviderResponseError: status 503: \xE6\x97\xA5\xE6\x9C\xAC", std::nullopt},
      {"/charset?status=400&sample=latin1&type=text/plain;%20charset=x-no-such-charset",
       "ProviderResponseError: status 400: caf\xEF\xBF\xBD \xEF\xBF\xBD", std::nullopt},
      {"/sized?status=500&bytes=3000000",
       "ProviderResponseError: status 500: " + std::string(65536, 'e') +
           "\n[Response body truncated after 64 KiB]",
       std::nullopt},
      {"/sse?type=application/json",
       "HttpError: Invalid content type was returned: \"application/json\"", std::nullopt},
  };
  for (const auto& c : cases) {
    for (bool as_stream : {false, true}) {
      auto reply = send(peer.url(c.path), as_stream ? streamed(0) : whole(0));
      const auto error = only_error(reply);
      EXPECT_EQ(error.text(), c.text) << c.path << (as_stream ? " streamed" : " whole");
      if (error.provider_reply()) {
        EXPECT_EQ(error.provider_reply()->provider_request_id, c.request_id) << c.path;
      }
    }
  }
}

TEST(TransportPeer, a_recorded_rate_limit_notes_its_head_and_provider_error) {
  auto peer = server();
  Collected collected;
  auto reply = send(
      peer.url("/raw?status=429&type=application/json&h=retry-after:20"
               "&h=x-ratelimit-remaining-requests:0&h=x-request-id:req_9&body=" +
               std::string("%7B%22error%22%3A%7B%22message%22%3A%22key%20"
                           "peer-secret-token%20is%20over%20quota%22%2C%22code%22%3A429%7D%7D")),
      streamed(0).recorded(&collected));
  const auto error = only_error(reply);
  EXPECT_EQ(error.provider_reply()->status, 429);
  EXPECT_TRUE(completion::to_error_record(error).retryable);
  finish_with_error(reply.exchange, error);
  EXPECT_EQ(collected.kinds(), (std::vector<std::size_t>{3, 4, 1, 6}));
  EXPECT_EQ(collected.all<serve::ReplyHeadNote>()[0],
            (serve::ReplyHeadNote{429,
                                  {{"retry-after", "20"},
                                   {"x-ratelimit-remaining-requests", "0"},
                                   {"x-request-id", "req_9"}}}));
  // The message quotes the request's own token and reaches the record masked.
  EXPECT_EQ(collected.all<serve::ProviderErrorNote>()[0],
            (serve::ProviderErrorNote{"429", std::nullopt, "[redacted]"}));
  const ExchangeOutcome::Failed failed{"provider_response", 429, true, 1};
  EXPECT_EQ(collected.all<serve::FinishNote>()[0].outcome, ExchangeOutcome{failed});
}

TEST(TransportPeer, a_refused_stream_reads_at_most_one_mebibyte_of_error_text) {
  auto peer = server();
  auto reply =
      send(peer.url("/sized?status=201&bytes=3000000&type=text/event-stream"), streamed(0));
  const auto error = only_error(reply);
  ASSERT_TRUE(error.provider_reply());
  EXPECT_EQ(error.provider_reply()->status, 201);
  EXPECT_EQ(error.provider_reply()->body, std::string(1'048'576, 'e'));
}

TEST(TransportPeer, truncated_and_malformed_streams_end_without_a_frame_for_the_rest) {
  auto peer = server();
  Collected collected;
  auto truncated =
      send(peer.url("/raw?chunk=3&body=" +
                    std::string("data%3A%20%7B%22a%22%3A1%7D%0A%0Agarbage%20line%0A"
                                "event%3A%20x%0Aid%3A%201%0Adata%3A%20two%0A%0Adata%3A%20cut")),
           streamed(0).recorded(&collected));
  const auto items = drain_frames(truncated);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->bytes, "{\"a\":1}");
  EXPECT_EQ(items[1]->bytes, "two");
  finish_after_frames(truncated.exchange, items.size());
  EXPECT_EQ(collected.all<serve::FinishNote>()[0].outcome,
            ExchangeOutcome{ExchangeOutcome::EndedAfterLeftover{9}});

  auto binary = send(peer.url("/raw?chunk=2&hex=00ff0a0dfe3a0a0a64617461"), streamed(0));
  EXPECT_TRUE(drain_frames(binary).empty());
  auto lines =
      send(peer.url("/raw?type=application/x-ndjson&chunk=4&hex=7b7d0a0d0aff0a"), streamed(1));
  const auto line_items = drain_frames(lines);
  ASSERT_EQ(line_items.size(), 2u);
  EXPECT_EQ(line_items[0]->bytes, "{}");
  EXPECT_FALSE(line_items[1]->text);
}

TEST(TransportPeer, a_stall_mid_stream_times_out_and_dropping_the_reply_cancels_it) {
  auto peer = server();
  auto reply = send(peer.url("/stall"), streamed(0));
  auto first = run(next_frame_within(5s, reply));
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->bytes, "first");
  auto stalled = run(next_frame_within(200ms, reply));
  ASSERT_TRUE(stalled && !*stalled);
  EXPECT_EQ(stalled->error().text(), "TimeoutError: the streamed reply sent nothing for 0.2s");
  EXPECT_TRUE(completion::to_error_record(stalled->error()).retryable);
  { auto gone = std::move(reply); }
  EXPECT_TRUE(peer.wait_for_line("closed /stall"));
}

TEST(TransportPeer, a_reset_connection_ends_the_frames_with_a_client_error) {
  for (bool tls : {false, true}) {
    auto peer = server(tls);
    Collected collected;
    auto reply = send(peer.url("/reset?partial=data%3A%20a%0A%0Adata%3A%20cut", tls),
                      streamed(0).recorded(&collected));
    const auto items = drain_frames(reply);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->bytes, "a");
    ASSERT_FALSE(items[1]);
    EXPECT_TRUE(items[1].error().text().starts_with("HttpError: Http client error: "))
        << items[1].error().text();
    finish_with_error(reply.exchange, items[1].error());
    const ExchangeOutcome::Failed failed{"http", std::nullopt, true, 3};
    EXPECT_EQ(collected.all<serve::FinishNote>()[0].outcome, ExchangeOutcome{failed});
  }
}

}  // namespace
}  // namespace gantry_core::driver
