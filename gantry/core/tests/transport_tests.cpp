// The HTTP transport over a scripted client: credentials gathered for masking, whole and
// streamed replies turned into frames, every failure mapped into the driver's error with its
// exact text, and the exchange entries the send writes.
#include <gtest/gtest.h>

#include "driver_support.h"
#include "fake_client.h"
#include "gantry/core/driver/transport.h"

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

using Headers = std::vector<std::pair<std::string, std::string>>;

gantry_http::HttpRequest request_with(Headers headers, std::string url,
                                      gantry_http::RequestBody body = Bytes::copy("{}")) {
  auto request = *gantry_http::make_request("POST", std::move(url), std::move(body));
  for (auto& [name, value] : headers)
    request.headers.append_received(name, value);
  return request;
}

struct Setup {
  std::uint8_t framing = 2;
  bool streamed = false;
  Collected* collected = nullptr;  // record the call
  gantry_http::HttpClient::Hooks hooks;
  gantry_http::RequestBody body = Bytes::copy("{\"model\":\"m\"}");
  bool missing_content_type_ok = false;

  Setup& recorded(Collected* into) {
    collected = into;
    return *this;
  }
  Setup& hooked(std::shared_ptr<const gantry_http::HttpHook> hook) {
    hooks.push_back(std::move(hook));
    return *this;
  }
  Setup& with_body(gantry_http::RequestBody request_body) {
    body = std::move(request_body);
    return *this;
  }
  Setup& accepting_missing_content_type() {
    missing_content_type_ok = true;
    return *this;
  }
};

Setup whole(std::uint8_t framing) {
  Setup setup;
  setup.framing = framing;
  return setup;
}

Setup streamed(std::uint8_t framing) {
  Setup setup = whole(framing);
  setup.streamed = true;
  return setup;
}

struct Sent {
  std::shared_ptr<FakeImpl> client;
  TransportReply reply;
};

Sent send(Scripted script, Setup setup) {
  auto fake = std::make_shared<FakeImpl>(std::move(script));
  TransportCall call(request_with({{"authorization", "Bearer tok-secret-1"}},
                                  "https://api.test/v1/chat?key=url-secret-2", setup.body),
                     gantry_http::HttpClient(setup.hooks, fake));
  if (setup.streamed) call.decoder = gantry_http::FrameDecoder::for_framing(setup.framing);
  call.path = "/v1/chat";
  call.request_id_header = "x-request-id";
  call.framing = setup.framing;
  call.missing_content_type_ok = setup.missing_content_type_ok;
  call.frame_hook = testing::json_frame_hook;
  if (setup.collected) {
    call.recorder = setup.collected->recorder();
    call.exchange = std::make_shared<TransportCallState>();
    call.reply_exchange = call.exchange;
    call.body_copy = Bytes::copy("{\"model\":\"m\"}");
  }
  auto reply = run(http_transport_send(std::move(call)));
  return {fake, std::move(reply)};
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

std::vector<FrameResult> drain(TransportReply& reply) {
  return run(drain_all(reply.body));
}

std::vector<std::string> frame_texts(const std::vector<FrameResult>& items) {
  std::vector<std::string> texts;
  for (const auto& item : items)
    texts.push_back(item ? item->bytes : "error: " + item.error().text());
  return texts;
}

Scripted events(std::vector<std::string> chunks, std::string type = "text/event-stream") {
  Scripted script = reply(200, "", {{"content-type", type}, {"x-request-id", "s-1"}});
  for (auto& chunk : chunks)
    script.chunks.push_back(Bytes(std::move(chunk)));
  return script;
}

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

TEST(StreamedTransport, turns_chunks_into_frames_and_counts_the_leftover) {
  Collected with_bom;
  auto sent =
      send(events({"\xEF\xBB",
                   "\xBF"
                   "data: {\"n\":1}\n",
                   "\n: comment\n\ndata:   \n\n", "data: {\"n\"", ":2}\r", "\n\r\ndata: cut"}),
           streamed(0).recorded(&with_bom));
  auto& r = sent.reply;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.request_id, "s-1");
  ASSERT_TRUE(r.progress);
  EXPECT_EQ(r.body.size_hint(),
            (std::pair<std::size_t, std::optional<std::size_t>>{0, std::nullopt}));
  EXPECT_EQ(frame_texts(drain(r)), (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}));
  EXPECT_EQ(r.body.size_hint(), (std::pair<std::size_t, std::optional<std::size_t>>{0, 0}));
  note_frame_count(r.exchange, 2);
  finish_after_frames(r.exchange, 2);
  EXPECT_EQ(with_bom.all<serve::FrameCountNote>().at(0), (serve::FrameCountNote{2, 9}));
  EXPECT_EQ(with_bom.all<serve::FinishNote>().at(0).outcome,
            ExchangeOutcome{ExchangeOutcome::EndedAfterLeftover{9}});
  EXPECT_EQ(sent.client->received().at(0).slot, "send_streaming");

  auto plain = send(events({"data: {\"n\":1}\n\ndata: {\"n\":2}\n\n"}), streamed(0));
  EXPECT_EQ(frame_texts(drain(plain.reply)), (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}));

  auto lines = send(events({"one\r\n\r\ntw", "o\xFF"}, "application/x-ndjson"), streamed(1));
  auto line_items = drain(lines.reply);
  ASSERT_EQ(line_items.size(), 2u);
  EXPECT_EQ(line_items[0]->bytes, "one");
  EXPECT_TRUE(line_items[0]->text);
  EXPECT_EQ(line_items[1]->bytes, "two\xFF");
  EXPECT_FALSE(line_items[1]->text);
}

TEST(StreamedTransport, refusals_and_body_errors_are_the_last_item) {
  Scripted reset = events({"data: a\n\n"});
  reset.chunks.push_back(std::unexpected(HttpError::client_message("connection reset")));
  Scripted refused_mid_body = events({});
  refused_mid_body.chunks.push_back(
      std::unexpected(HttpError(HttpError::StatusWithMessage{{}, "upstream gave up", 502})));

  using Failed = ExchangeOutcome::Failed;
  struct Case {
    std::string name;
    Scripted script;
    std::vector<std::string> items;
    std::optional<std::string> request_id;
    Failed finish;
  };
  const std::vector<Case> cases = {
      {"created",
       reply(201, "created", {{"x-request-id", "q"}}),
       {"error: ProviderResponseError: status 201: created (request id: q)"},
       "q",
       {"provider_response", 201, false, 1}},
      {"json",
       reply(200, "{}", {{"content-type", "application/json"}, {"x-request-id", "z"}}),
       {"error: HttpError: Invalid content type was returned: \"application/json\""},
       std::nullopt,
       {"http", std::nullopt, false, 2}},
      {"missing type",
       reply(200, "data: x\n\n"),
       {"error: HttpError: Invalid content type was returned: \"\""},
       std::nullopt,
       {"http", std::nullopt, false, 2}},
      {"reset",
       reset,
       {"a", "error: HttpError: Http client error: connection reset"},
       "s-1",
       {"http", std::nullopt, true, 3}},
      {"failing status in the body",
       refused_mid_body,
       {"error: ProviderResponseError: status 502: upstream gave up"},
       "s-1",
       {"provider_response", 502, true, 3}},
  };
  for (const auto& c : cases) {
    Collected collected;
    auto sent = send(c.script, streamed(0).recorded(&collected));
    const auto items = drain(sent.reply);
    EXPECT_EQ(frame_texts(items), c.items) << c.name;
    EXPECT_EQ(sent.reply.request_id, c.request_id) << c.name;
    // After its error the stream only ends.
    EXPECT_FALSE(run(sent.reply.body.next())) << c.name;
    ASSERT_FALSE(items.empty());
    finish_with_error(sent.reply.exchange, items.back().error());
    EXPECT_EQ(collected.all<serve::FinishNote>().at(0).outcome, ExchangeOutcome{c.finish})
        << c.name;
  }

  auto accepted = send(reply(200, "data: x\n\n"), streamed(0).accepting_missing_content_type());
  EXPECT_EQ(frame_texts(drain(accepted.reply)), std::vector<std::string>{"x"});
}

TEST(StreamedTransport, a_multipart_request_cannot_open_a_streamed_reply) {
  Collected collected;
  gantry_http::MultipartForm form;
  form.parts.push_back({"file", std::string("bytes"), std::nullopt, std::nullopt});
  auto sent = send(events({"data: x\n\n"}), streamed(0).recorded(&collected).with_body(form));
  auto items = drain(sent.reply);
  EXPECT_EQ(frame_texts(items),
            std::vector<std::string>{
                "error: RequestError: a multipart request cannot open a streamed reply"});
  EXPECT_EQ(items[0].error().kind_name(), "request");
  EXPECT_TRUE(sent.client->received().empty());
  finish_with_error(sent.reply.exchange, items[0].error());
  EXPECT_EQ(collected.kinds(), (std::vector<std::size_t>{3, 6}));

  auto as_whole = send(reply(200, "{}"), whole(2).with_body(form));
  EXPECT_EQ(frame_texts(drain(as_whole.reply)), std::vector<std::string>{"{}"});
  EXPECT_EQ(as_whole.client->received().at(0).slot, "send_multipart");
}

}  // namespace
}  // namespace gantry_core::driver
