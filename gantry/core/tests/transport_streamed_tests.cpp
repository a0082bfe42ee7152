// The HTTP transport over a scripted client, continued: streamed replies turned into frames, with
// the leftover counted, and refusals and body errors as the stream's last item.
#include <gtest/gtest.h>

#include "gantry/core/driver/transport.h"
#include "transport_support.h"

namespace gantry_core::driver {
namespace {

using completion::CompletionError;
using gantry_http::Bytes;
using gantry_http::HttpError;
using gantry_http::testing::reply;
using gantry_http::testing::run;
using gantry_http::testing::Scripted;
using serve::ExchangeOutcome;
using testing::Collected;
using testing::drain;
using testing::events;
using testing::frame_texts;
using testing::send;
using testing::streamed;
using testing::whole;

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
