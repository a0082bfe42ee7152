// The HTTP transport over a scripted client: credentials gathered for masking, the client's
// failures mapped into the driver's error with their exact text, and whole replies turned into
// frames with the exchange entries the send writes (transport_streamed_tests.cpp has the streamed
// replies).
#include <gtest/gtest.h>

#include "gantry/core/driver/transport.h"
#include "transport_support.h"

namespace gantry_core::driver {
namespace {

using completion::CompletionError;
using gantry_http::Bytes;
using gantry_http::HttpError;
using gantry_http::testing::FakeImpl;
using gantry_http::testing::reply;
using gantry_http::testing::run;
using gantry_http::testing::Scripted;
using serve::ExchangeOutcome;
using testing::Collected;
using testing::drain;
using testing::events;
using testing::frame_texts;
using testing::Headers;
using testing::request_with;
using testing::send;
using testing::streamed;
using testing::whole;

TEST(RequestCredentials, gathers_header_and_url_credentials_in_order) {
  struct Case {
    Headers headers;
    std::string url;
    std::vector<std::string> secrets;
  };
  const std::vector<Case> cases = {
      {{{"authorization", "Bearer tok-1"}}, "https://api.test/v1", {"Bearer tok-1", "tok-1"}},
      {{{"x-api-key", "k\xC3\xA9y"}}, "https://api.test/", {}},
      {{{"api-key", "whole "}}, "https://api.test/", {"whole "}},
      {{{"x-goog-api-key", "g1"}, {"x-other", "o"}, {"x-goog-api-key", "g\t2"}},
       "https://api.test/",
       {"g1", "g\t2"}},
      {{},
       "https://api.test/v1?API_KEY=abc&token&key=&Access_Token=t%20k&other=x#key=frag",
       {"abc", "t%20k"}},
      {{}, "https://us%65r:p%40ss@api.test:8443/v1", {"us%65r", "user", "p%40ss", "p@ss"}},
      {{}, "https://user@api.test/", {"user", "user"}},
      {{}, "https://:only-password@api.test/", {"only-password", "only-password"}},
      {{{"authorization", "Basic x"}},
       "https://u:pw@host/?token=t",
       {"Basic x", "x", "u", "u", "pw", "pw", "t"}},
      {{}, "not a url?key=abc", {}},
      {{}, "https://api.test:99999/?key=abc", {}},
      {{}, "https://u:p@/?key=abc", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_credentials(request_with(c.headers, c.url)), c.secrets) << c.url;
  }
}

TEST(TransportErrors, client_failures_map_to_the_drivers_error) {
  gantry_http::HeaderMap headers;
  headers.append_received("retry-after", "2");
  auto limited = transport_error(HttpError::StatusWithMessage{headers, "slow down", 429});
  EXPECT_EQ(limited.text(), "ProviderResponseError: status 429: slow down");
  EXPECT_EQ(limited.provider_reply()->headers, headers);
  EXPECT_EQ(transport_error(HttpError::StreamEnded{}).text(), "HttpError: Stream ended");
  EXPECT_EQ(stall_timeout_error({std::chrono::milliseconds(1500)}).text(),
            "TimeoutError: the streamed reply sent nothing for 1.5s");
}

TEST(WholeTransport, a_recorded_reply_is_judged_decoded_and_recorded) {
  Collected collected;
  auto sent =
      send(reply(200, R"({"id":"chatcmpl-tok-secret-1","choices":[{"finish_reason":"stop"}]})",
                 {{"content-type", "application/json"}, {"x-request-id", "req-7"}}),
           whole(2).recorded(&collected));
  auto& r = sent.reply;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.request_id, "req-7");
  EXPECT_EQ(r.path, "/v1/chat");
  ASSERT_TRUE(r.raw_json);
  EXPECT_EQ((*r.raw_json)["choices"][0]["finish_reason"], "stop");
  EXPECT_FALSE(r.progress);
  EXPECT_EQ(drain(r).size(), 1u);
  note_usage_and_finish(r.exchange, std::nullopt);

  EXPECT_EQ(collected.kinds(), (std::vector<std::size_t>{3, 4, 0, 6}));
  EXPECT_EQ(collected.all<serve::RequestNote>()[0],
            (serve::RequestNote{"POST", Bytes::copy("{\"model\":\"m\"}")}));
  EXPECT_EQ(collected.all<serve::ReplyHeadNote>()[0],
            (serve::ReplyHeadNote{200, {{"x-request-id", "req-7"}}}));
  // The response id quotes the request's own bearer token.
  EXPECT_EQ(collected.all<serve::ReplyFacts>()[0],
            (serve::ReplyFacts{{"stop", "[redacted]", std::nullopt, std::nullopt}}));
  EXPECT_EQ(sent.client->received().at(0).slot, "send");
}

TEST(WholeTransport, every_outcome_gives_frames_or_one_mapped_error) {
  Scripted refused_by_client;
  gantry_http::HeaderMap limit_headers;
  limit_headers.append_received("retry-after", "20");
  limit_headers.append_received("x-request-id", "req_429");
  refused_by_client.error = HttpError(
      HttpError::StatusWithMessage{limit_headers, R"({"error":{"type":"rate_limit_error"}})", 429});
  Scripted unreachable;
  unreachable.error = HttpError::client_message("Could not connect to server");

  using Failed = ExchangeOutcome::Failed;
  struct Case {
    std::string name;
    Scripted script;
    std::uint8_t framing;
    std::vector<std::string> items;
    std::optional<std::string> request_id;
    std::optional<Failed> finish;    // finishing the exchange with the error item
    std::vector<std::size_t> kinds;  // after the finish
  };
  const std::vector<Case> cases = {
      {"no content", reply(204, ""), 2, {}, std::nullopt, std::nullopt, {3, 4}},
      {"events",
       reply(200, "data: {\"a\":1}\n\n: ping\n\ndata: [DONE]\n\ndata: cut",
             {{"content-type", "text/event-stream; charset=utf-8"}}),
       0,
       {"{\"a\":1}", "[DONE]"},
       std::nullopt,
       std::nullopt,
       {3, 4}},
      {"lines",
       reply(200, "a\r\n\nb", {{"content-type", "text/plain"}}),
       1,
       {"a", "b"},
       std::nullopt,
       std::nullopt,
       {3, 4}},
      {"json for events",
       reply(200, R"({"error":{"message":"use stream"}})",
             {{"content-type", "application/json"}, {"x-request-id", "r1"}}),
       0,
       {"error: HttpError: Invalid content type was returned: \"application/json\""},
       "r1",
       Failed{"http", std::nullopt, false, 2},
       {3, 4, 1, 6}},
      {"failing status",
       reply(503, "\xFF overloaded", {{"x-request-id", "r2"}, {"retry-after", "1"}}),
       2,
       {"error: ProviderResponseError: status 503: \xEF\xBF\xBD overloaded (request id: r2)"},
       "r2",
       Failed{"provider_response", 503, true, 1},
       {3, 4, 6}},
      {"status error of the client",
       refused_by_client,
       2,
       {"error: ProviderResponseError: status 429: {\"error\":{\"type\":\"rate_limit_error\"}} "
        "(request id: req_429)"},
       "req_429",
       Failed{"provider_response", 429, true, 1},
       {3, 4, 1, 6}},
      {"unreachable",
       unreachable,
       2,
       {"error: HttpError: Http client error: Could not connect to server"},
       std::nullopt,
       Failed{"http", std::nullopt, true, 4},
       {3, 6}},
  };
  for (const auto& c : cases) {
    for (bool recorded : {false, true}) {
      Collected collected;
      auto sent = send(c.script, whole(c.framing).recorded(recorded ? &collected : nullptr));
      const auto items = drain(sent.reply);
      EXPECT_EQ(frame_texts(items), c.items) << c.name;
      EXPECT_EQ(sent.reply.request_id, c.request_id) << c.name;
      const bool failed = !items.empty() && !items.back();
      EXPECT_EQ(sent.reply.status == 0, failed) << c.name;
      if (failed && items.back().error().provider_reply()) {
        EXPECT_EQ(items.back().error().provider_reply()->provider_request_id, c.request_id)
            << c.name;
      }
      if (!recorded) continue;
      if (failed) finish_with_error(sent.reply.exchange, items.back().error());
      EXPECT_EQ(collected.kinds(), c.kinds) << c.name;
      if (c.finish) {
        EXPECT_EQ(collected.all<serve::FinishNote>().at(0).outcome, ExchangeOutcome{*c.finish})
            << c.name;
      }
    }
  }
}

TEST(WholeTransport, a_hook_that_refuses_ends_the_send_before_anything_is_sent) {
  struct Refuse final : gantry_http::HttpHook {
    asio::awaitable<std::optional<HttpError>> before_send(gantry_http::RequestView) const override {
      co_return HttpError(HttpError::Protocol{"refused by policy"});
    }
  };
  for (bool as_stream : {false, true}) {
    auto sent = send(events({"data: x\n\n"}),
                     (as_stream ? streamed(0) : whole(0)).hooked(std::make_shared<Refuse>()));
    EXPECT_EQ(frame_texts(drain(sent.reply)),
              std::vector<std::string>{"error: HttpError: Http error: refused by policy"});
    EXPECT_TRUE(sent.client->received().empty());
  }
}

}  // namespace
}  // namespace gantry_core::driver
