// The Responses stream reader: payload sorting, items and their completion, the stream's end,
// the whole reply rebuilt beside the stream, and the recorded replies split at any byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixture_support.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/completion/native_text.h"
#include "gantry/core/driver/finish.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/openai/responses_api/prepare.h"
#include "gantry/core/providers/openai/responses_api/streaming.h"
#include "stream_read_support.h"

namespace gantry_core::providers::openai {
namespace {

using completion::SharedReply;
using testing::fixture;
namespace message = completion::message;

// Flattens a part into one line so that expectations can be plain strings. Citations and a native
// item show up as suffixes, so losing either one changes the string even when the text is right.
std::string describe(const message::AssistantContent& content) {
  if (const auto* text = std::get_if<message::Text>(&content)) {
    std::string out = "text:" + text->text;
    if (text->citations) out += " cites:" + std::to_string(text->citations->list.size());
    if (text->native) out += " native";
    return out;
  }
  if (const auto* reasoning = std::get_if<message::Reasoning>(&content)) {
    std::string out = "reasoning:" + reasoning->text;
    if (reasoning->native) {
      if (auto it = reasoning->native->item.find("encrypted_content");
          it != reasoning->native->item.end()) {
        out += " enc:" + it->get<std::string>();
      }
    }
    return out;
  }
  if (const auto* call = std::get_if<message::ToolCall>(&content)) {
    // An id made locally has no fixed value to compare, so it prints as `local`; the provider's id
    // is read only in the other case, because std::get throws on the wrong alternative.
    std::string id =
        call->id.is_local() ? "local" : std::get<message::CallId::Provider>(call->id.value).id;
    return "call:" + id + ":" + call->function.name + ":" + call->function.arguments.dump();
  }
  return "other";
}

// What one read of a stream gave: the finished items, the end facts and the failure.
struct Outcome {
  // Filled by `testing::take_reply`, like `end`; `failure` and `rebuilt` are set by `read_events`.
  std::vector<std::string> items;
  std::string end;
  std::string failure;
  std::optional<json::Value> rebuilt;
  // The defaulted comparison covers `rebuilt` as well, so two reads with equal items and end facts
  // still differ if their rebuilt reply objects do.
  bool operator==(const Outcome&) const = default;
};

// Writes the end facts in a fixed order. A missing count prints as `-` and so stays distinct from
// 0, whereas a missing note, id or model prints the same as an empty one.
std::string describe(const completion::FinalFacts& facts) {
  std::string out = "stop=";
  if (facts.stop)
    out += std::to_string(static_cast<int>(facts.stop->kind)) + ":" + facts.stop->text;
  out += " note=" + facts.stop_note.value_or("");
  // For example, a reply with 20 tokens in, 9 out and no cached count gives `in=20 out=9
  // cached=-`.
  auto count = [](const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : "-"; };
  out += " in=" + count(facts.usage.input_tokens) + " out=" + count(facts.usage.output_tokens) +
         " cached=" + count(facts.usage.cached_input_tokens) +
         " reasoning=" + count(facts.usage.reasoning_tokens);
  // std::to_string writes six decimals, so a total of 0.0025 appears as `cost=0.002500`. Without a
  // cost the field is left out altogether.
  if (facts.usage.cost) out += " cost=" + std::to_string(facts.usage.cost->total);
  out += " id=" + facts.response_id.value_or("") + " model=" + facts.response_model.value_or("");
  return out;
}

// Runs the payloads through both consumers of an event: the summary, from which the whole reply is
// rebuilt, and the stream state, which fills the shared reply. Reading stops at the first failure
// or at the event that ends the reply, so later payloads reach neither.
Outcome read_events(const std::vector<std::string>& payloads) {
  Outcome outcome;
  SharedReply shared;
  ResponsesStreamState state;
  ResponsesSummary summary;
  for (const auto& payload : payloads) {
    auto event = read_responses_payload(payload);
    // The summary takes the event before the reader does, because the loop may leave right after
    // the read; the other order would lose the closing event, and with it the final response
    // object.
    record_responses_event(summary, event);
    auto read = read_responses_event(state, event, shared);
    if (!read) {
      outcome.failure = read.error().text();
      break;
    }
    // `read` carries two answers: whether the event could be read, and, if so, whether it ended
    // the reply.
    if (*read) break;
  }
  // `describe` is overloaded for content and for final facts, so it can't be passed by name; the
  // generic lambda lets each call choose its overload.
  testing::take_reply(shared, outcome, [](const auto& what) { return describe(what); });
  outcome.rebuilt = rebuild_responses_reply(std::move(summary));
  return outcome;
}

TEST(ResponsesStream, FixturesReadTheSameWhereverTheBytesAreCut) {
  // Each row gives the fixture, its finished items, its end facts and its failure. The two failing
  // streams expect no items and an empty end string, so a failure must not also leave an end
  // behind.
  const testing::StreamCase cases[] = {
      {"responses_text.sse",
       {"text:Hello, wörld! cites:1 native", "reasoning:Thinking about greetings. enc:enc-1"},
       "stop=0: note= in=12 out=7 cached=4 reasoning=3 id=resp_1 model=gpt-test",
       ""},
      {"responses_call.sse",
       {R"(call:call_a:get_weather:{"city":"Oslo"})", R"(call:call_b:patch:{"input":"a \"q\"bc"})"},
       "stop=0: note= in=20 out=9 cached=- reasoning=- cost=0.002500 id=resp_2 model=gpt-test",
       ""},
      {"responses_incomplete.sse",
       {},  // the open message is left to finishing
       "stop=1: note= in=5 out=2 cached=- reasoning=- id=resp_3 model=",
       ""},
      {"responses_failed.sse", {}, "", "server_error"},
      {"responses_error.sse", {}, "", "Slow down"},
  };
  testing::expect_streams_read_the_same_wherever_cut(cases, fixture, read_events, 26, 40,
                                                     testing::FailureMatch::part);
}

TEST(ResponsesStream, PayloadSorting) {
  struct Case {
    const char* payload;
    // The numbers follow the order of the variant's alternatives, so reordering those breaks this
    // table without any change in behaviour.
    std::size_t kind;  // index of the ResponsesEvent alternative
    // The empty default means that the row checks the kind alone and leaves the message open.
    const char* failure = "";
  } cases[] = {
      {" [DONE]\n", 3},
      {"[DONE]x", 5},
      {R"({"type":"response.output_text.delta","delta":"a"} x)", 5},
      {R"({"unrelated":1})", 5, "the payload names no `type`"},
      {R"({"type":7})", 5, "the payload names no `type`"},
      {R"({"error":{"message":"no"}})", 2},
      {R"({"error":null,"output":[]})", 1},
      {R"({"type":"response.web_search_call.searching"})", 4},
      {R"({"type":"error","message":"x"})", 2},
      {R"({"type":"keepalive"})", 0},
  };
  // Some pairs to keep apart: whitespace around `[DONE]` is accepted but a trailing `x` is not,
  // and an `error` that is null does not make the object an error, so `{"error":null,"output":[]}`
  // sorts as kind 1.
  for (const auto& c : cases) {
    auto event = read_responses_payload(c.payload);
    EXPECT_EQ(event.value.index(), c.kind) << c.payload;
    if (auto* failure = std::get_if<ResponsesEvent::Failure>(&event.value); failure && *c.failure) {
      EXPECT_EQ(failure->error.message, c.failure) << c.payload;
    }
  }
  // A failed response keeps the payload's text exactly as it arrived, beside its parsed form.
  auto failed = read_responses_payload(R"({"type":"response.failed","response":{}})");
  ASSERT_EQ(std::get<ResponsesEvent::Typed>(failed.value).raw,
            R"({"type":"response.failed","response":{}})");
}

// Each object has no `type`, so it is read as a whole response that both supplies the facts and
// ends the reply. A missing status counts as completed. Any other status but `completed` gives a
// stop text and a note, and the text prefers the provider's own error message where there is one.
TEST(ResponsesStream, EndStates) {
  struct Case {
    const char* object;
    std::string end;
  } cases[] = {
      {R"({"object":"response"})", "stop=0: note= in=- out=- cached=- reasoning=- id= model="},
      {R"({"status":"incomplete","incomplete_details":{"reason":"content_filter"}})",
       "stop=3:content_filter note=content_filter in=- out=- cached=- reasoning=- id= model="},
      {R"({"status":"incomplete"})",
       "stop=3:Response incomplete without a provider reason note=incomplete in=- out=- cached=- "
       "reasoning=- id= model="},
      {R"({"status":"incomplete","incomplete_details":{"reason":"odd"}})",
       "stop=3:Response incomplete: odd note=incomplete: odd in=- out=- cached=- reasoning=- id= "
       "model="},
      {R"({"status":"failed","error":{"message":"boom"}})",
       "stop=3:boom note=failed in=- out=- cached=- reasoning=- id= model="},
      {R"({"status":"cancelled","error":{"code":5}})",
       "stop=3:Response cancelled note=cancelled in=- out=- cached=- reasoning=- id= model="},
      {R"({"status":"in_progress"})",
       "stop=3:Response ended while in_progress note=in_progress in=- out=- cached=- reasoning=- "
       "id= model="},
      {R"({"status":"weird"})",
       "stop=3:Response ended with the unknown status `weird` note=weird in=- out=- cached=- "
       "reasoning=- id= model="},
      {R"({"id":null,"usage":{"input_tokens":12.5,"output_tokens":-1,"cost":"0.01"}})",
       "stop=0: note= in=- out=- cached=- reasoning=- cost=0.010000 id= model="},
      {R"({"usage":{"cost":{"total_cost":0.3}},"id":"","model":"m"})",
       "stop=0: note= in=- out=- cached=- reasoning=- cost=0.300000 id= model=m"},
  };
  for (const auto& c : cases) {
    // Usage is read leniently: 12.5 and -1 are not valid counts and print as `-` rather than
    // failing the reply, while a cost is taken from the string "0.01" as well as from an object's
    // `total_cost`.
    auto outcome = read_events({c.object});
    EXPECT_EQ(outcome.end, c.end) << c.object;
  }
}

TEST(ResponsesStream, ItemsReconciledWithTheFinalObject) {
  // A finished item repeated in the final output adds nothing; an unannounced one is added; a
  // message whose final text is not an extension of the streamed one is replaced.
  auto outcome = read_events({
      R"({"type":"response.output_item.added","output_index":0,"item":{"id":"m1","type":"message"}})",
      R"({"type":"response.output_text.delta","output_index":0,"delta":"Hel"})",
      R"({"type":"response.output_item.done","output_index":0,"item":{"id":"m1","type":"message","content":[{"type":"output_text","text":"Help"}]}})",
      R"({"type":"response.function_call_arguments.delta","output_index":5,"delta":"{}"})",
      R"({"type":"response.completed","response":{"output":[{"id":"m1","type":"message","content":[{"type":"output_text","text":"Help"}]},{"type":"function_call","call_id":"c9","name":"f","arguments":{"a":1}}]}})",
  });
  // The arguments delta for index 5 belongs to no announced item and leaves no trace here; the
  // call in the result comes from the final output. The message appears once although both its
  // `done` event and the final output carry it.
  EXPECT_EQ(outcome.items, (std::vector<std::string>{"text:Help native", R"(call:c9:f:{"a":1})"}));

  // Two items under one output index: the first is cut short, and the custom call that ends
  // without its final item gets its closing quote and brace.
  SharedReply shared;
  ResponsesStreamState state;
  for (
      const char* payload : {
          R"({"type":"response.output_item.added","output_index":0,"item":{"type":"custom_tool_call","call_id":"k","name":"p"}})",
          R"({"type":"response.custom_tool_call_input.delta","output_index":0,"delta":"a"})",
          R"({"type":"response.custom_tool_call_input.delta","output_index":0,"delta":"bc"})",
      }) {
    // This asserts that the event was read without failure, not that the reply ended: the result
    // converts to true even when the value inside it is false.
    ASSERT_TRUE(read_responses_event(state, read_responses_payload(payload), shared));
  }
  // A bare response object without `type` ends the reply, and that is what closes the input of the
  // call still open.
  ASSERT_TRUE(
      read_responses_event(state, read_responses_payload(R"({"status":"completed"})"), shared));
  const auto& call =
      std::get<completion::ReplyItem::CallItem>(shared.state.record.items.open.at(0).kind);
  // The opening `{"input":"`, then `a` and `bc`, then the closing `"}` make a valid JSON object
  // out of the raw pieces.
  EXPECT_EQ(call.input.text, R"({"input":"abc"})");
}

TEST(ResponsesStream, FinishedItemsTakeTheirFinalTextElseKeepTheStreamedOne) {
  // Each case streams its deltas into item 0, then finishes it with `done` and ends the reply.
  struct Case {
    // Complete payloads, built from the prefixes below plus the rest of the JSON text.
    std::vector<std::string> deltas;
    std::string done;
    std::string text;    // the finished item's text
    std::string native;  // its native item as a later request replays it
  };
  // The prefixes stop just before the delta's value, so every case must add the value and the
  // closing brace itself, as in `delta + R"("Hel"})"`.
  const std::string delta = R"({"type":"response.output_text.delta","output_index":0,"delta":)";
  const std::string summary =
      R"({"type":"response.reasoning_summary_text.delta","output_index":0,"summary_index":)";
  const std::string done = R"({"type":"response.output_item.done","output_index":0,"item":)";
  // The final text wins whether it extends the streamed one (`Hel` to `Help`), differs from it
  // (`Hex`) or is shorter (`Help` to `He`). Where the finished item has no text, the deltas stand:
  // `Hel` and `lo` give `Hello`, and summary parts 0 and 1 are joined by a blank line. The native
  // item is then given matching content.
  const Case cases[] = {
      {{delta + R"("Hel"})"},
       done + R"({"type":"message","content":[{"type":"output_text","text":"Help"}]}})",
       "Help",
       R"({"type":"message","content":[{"type":"output_text","text":"Help"}]})"},
      {{delta + R"("Hex"})"},
       done + R"({"type":"message","content":[{"type":"output_text","text":"Help"}]}})",
       "Help",
       R"({"type":"message","content":[{"type":"output_text","text":"Help"}]})"},
      {{delta + R"("Help"})"},
       done + R"({"type":"message","content":[{"type":"output_text","text":"He"}]}})",
       "He",
       R"({"type":"message","content":[{"type":"output_text","text":"He"}]})"},
      {{delta + R"("Hel"})", delta + R"("lo"})"},
       done + R"({"type":"message"}})",
       "Hello",
       R"({"type":"message","content":[{"type":"output_text","text":"Hello","annotations":[]}]})"},
      {{summary + R"(0,"delta":"a"})", summary + R"(1,"delta":"b"})"},
       done + R"({"type":"reasoning"}})",
       "a\n\nb",
       R"({"type":"reasoning","summary":[{"type":"summary_text","text":"a\n\nb"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.done);
    SharedReply shared;
    ResponsesStreamState state;
    std::vector<std::string> payloads = c.deltas;
    payloads.push_back(c.done);
    payloads.push_back(R"({"status":"completed"})");
    for (const auto& payload : payloads) {
      ASSERT_TRUE(read_responses_event(state, read_responses_payload(payload), shared));
    }
    // Points into the queue, which must not change until the checks below are done. One item is
    // finished per case, so the last match is the one wanted.
    const completion::ReplyEvent::ItemFinished* finished = nullptr;
    for (const auto& event : shared.state.queue) {
      if (auto* item = std::get_if<completion::ReplyEvent::ItemFinished>(&event.value)) {
        finished = item;
      }
    }
    ASSERT_NE(finished, nullptr);
    // Text and Reasoning both have `text` and `native`, so one branch serves them. Any other part
    // gives two empty strings, which no case expects, and so fails the checks below. The explicit
    // return type is needed because the second branch returns bare braces.
    const auto text = std::visit(
        [](const auto& part) -> std::pair<std::string, std::string> {
          if constexpr (requires {
                          part.text;
                          part.native;
                        }) {
            // The native item is compared as it would be replayed, not as stored, since the stored
            // one may leave out text that the part already holds.
            return {part.text,
                    part.native ? replay_native(part, nullptr, "", std::nullopt).value.dump() : ""};
          } else {
            return {};
          }
        },
        finished->content);
    EXPECT_EQ(text.first, c.text);
    EXPECT_EQ(text.second, c.native);
  }
}

// The assistant parts a recorded stream finishes, in their order.
std::vector<message::AssistantContent> finished_parts(std::string_view sse) {
  SharedReply shared;
  ResponsesStreamState state;
  std::size_t at = 0;
  while (at < sse.size()) {
    auto end = sse.find('\n', at);
    // A last line without a newline still counts; `at` then becomes one more than the size and the
    // loop ends.
    if (end == std::string_view::npos) end = sse.size();
    const auto line = sse.substr(at, end - at);
    at = end + 1;
    // Event names, blank lines and comments are skipped, as each payload names its own type. The
    // prefix is six characters long, which is what `substr(6)` drops below.
    if (!line.starts_with("data: ")) continue;
    auto read =
        read_responses_event(state, read_responses_payload(std::string(line.substr(6))), shared);
    if (!read || *read) break;
  }
  // Items can finish in another order than they stand in the reply, so they are sorted by position
  // here. Should a position occur twice, `emplace` keeps the first.
  std::map<std::uint64_t, message::AssistantContent> by_position;
  for (auto& event : shared.state.queue) {
    if (auto* item = std::get_if<completion::ReplyEvent::ItemFinished>(&event.value)) {
      by_position.emplace(item->position, std::move(item->content));
    }
  }
  std::vector<message::AssistantContent> out;
  for (auto& [_, part] : by_position)
    out.push_back(std::move(part));
  return out;
}

TEST(ResponsesStream, ALaterRequestReplaysTheFinishedReplyByteForByte) {
  auto parts = finished_parts(fixture("responses_text.sse"));
  // The reasoning stands first and the message second, so `parts[1]` below is the Text part;
  // stopping here on a wrong count keeps that index in range.
  ASSERT_EQ(parts.size(), 2U);
  // The stored message item keeps no copy of the reply's text beside the Text part's.
  const auto* text = std::get_if<message::Text>(&parts[1]);
  ASSERT_TRUE(text && text->native);
  EXPECT_TRUE(text->native->item.at("content").at(0).at("text").is_null());

  message::AssistantMessage reply;
  // A copy, because `parts` is used again further down for the reply that never went through the
  // log.
  reply.content = parts;
  // The conversation as a restored session reads it back from its log, which stores the item whole
  // (as earlier builds wrote and read it).
  auto logged = message::message_json(message::Message::assistant(reply));
  // The log must hold the text inside the native item, with `ö` written as it is and not escaped;
  // the next check makes sure that no null placeholder got into it.
  EXPECT_NE(logged.find(R"("type":"output_text","text":"Hello, wörld!")"), std::string::npos);
  EXPECT_EQ(logged.find(R"("text":null)"), std::string::npos);
  auto restored = message::read_message_text(logged);
  ASSERT_TRUE(restored);
  // The restored reply stands between two user turns, so the body also shows that its items keep
  // their place in the conversation.
  completion::CompletionRequest request;
  request.messages = {std::make_shared<const message::Message>(
                          message::Message::user({message::Text{"Say hello", std::nullopt, {}}})),
                      std::make_shared<const message::Message>(std::move(*restored)),
                      std::make_shared<const message::Message>(
                          message::Message::user({message::Text{"Again", std::nullopt, {}}}))};
  Responses wire;
  wire.model = "gpt-test";
  wire.provider.base_url = "http://127.0.0.1:9/v1";
  wire.provider.dialect.name = "openai";
  auto written = prepare_responses_request(wire, request, true);
  ASSERT_TRUE(written) << written.error().text();
  // The body this conversation was sent as while the item held its own copy of the text.
  EXPECT_EQ(
      written->body,
      R"({"model":"gpt-test","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"Say hello"}]},{"id":"rs_1","type":"reasoning","summary":[{"type":"summary_text","text":"Thinking about greetings."}],"encrypted_content":"enc-1"},{"id":"msg_1","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"Hello, wörld!","annotations":[{"type":"url_citation","url":"https://example.com/w","title":"W","start_index":0,"end_index":5}]}]},{"type":"message","role":"user","content":[{"type":"input_text","text":"Again"}]}],"stream":true})");

  // Straight from the reply, the item still leaves its text out: the body's writer puts the
  // conversation's text in its place, so the body is the same, and so is the body's tree.
  message::AssistantMessage live;
  // The last use of `parts`, so it can be moved.
  live.content = std::move(parts);
  // Only the reply is exchanged. The user turns stay the same objects, so a difference between the
  // two bodies can come only from how the reply was stored.
  request.messages[1] = std::make_shared<const message::Message>(message::Message::assistant(live));
  auto replayed = prepare_responses_request(wire, request, true);
  ASSERT_TRUE(replayed) << replayed.error().text();
  EXPECT_EQ(replayed->body, written->body);
  // The body can be made in two ways, written straight to text or built as a tree. Both must give
  // the same bytes, so a change to one has to be matched in the other.
  auto tree = build_responses_body(wire, request, true);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->dump(), written->body);
}

TEST(ResponsesStream, WholeReplyRebuiltBesideTheStream) {
  // Starts a new summary for each call and gives the object's text, or `none` when no object could
  // be rebuilt, so that absence can be compared like any other result.
  auto rebuilt = [](std::vector<const char*> payloads) {
    ResponsesSummary summary;
    for (const char* payload : payloads)
      record_responses_event(summary, read_responses_payload(payload));
    auto object = rebuild_responses_reply(std::move(summary));
    return object ? object->dump() : std::string("none");
  };
  EXPECT_EQ(rebuilt({}), "none");
  // With no response object in the stream, a minimal one is made around the items. They are
  // ordered by output index, not arrival: `b` came first but has index 1. The second announcement
  // for index 0 does not displace `a`.
  EXPECT_EQ(
      rebuilt({R"({"type":"response.output_item.done","output_index":1,"item":{"id":"b"}})",
               R"({"type":"response.output_item.added","output_index":0,"item":{"id":"a"}})",
               R"({"type":"response.output_item.added","output_index":0,"item":{"id":"x"}})"}),
      R"({"object":"response","output":[{"id":"a"},{"id":"b"}]})");
  // The closing event's type decides the status, so `incomplete` overrides the object's own
  // `in_progress`, and the later `in_progress` event can't replace the object. Its empty output is
  // filled from the recorded items, even from one that comes later and has no index.
  EXPECT_EQ(
      rebuilt(
          {R"({"type":"response.created","response":{"id":"r","status":"in_progress"}})",
           R"({"type":"response.incomplete","sequence_number":3,"response":{"id":"r","status":"in_progress","output":[]}})",
           R"({"type":"response.in_progress","response":{"id":"late"}})",
           R"({"type":"response.output_item.done","item":{"id":"m"}})"}),
      R"({"id":"r","status":"incomplete","output":[{"id":"m"}]})");
  // An output that already has items is kept and `other` is not merged into it. The object has no
  // status, so one is added from the event's type, after the existing keys.
  EXPECT_EQ(
      rebuilt(
          {R"({"type":"response.completed","response":{"output":[{"id":"kept"}],"usage":{"input_tokens":1}}})",
           R"({"type":"response.output_item.done","output_index":0,"item":{"id":"other"}})"}),
      R"({"output":[{"id":"kept"}],"usage":{"input_tokens":1},"status":"completed"})");
}

TEST(ResponsesPrepare, DirectivesAndAdditionalParameters) {
  using catalog::openai::Contract;
  // One user message and the given parameters; nothing else in the request is set, so any further
  // key in a body comes from the parameters or from the writer.
  auto request = [](std::optional<json::Value> params) {
    completion::CompletionRequest out;
    out.messages = {std::make_shared<const message::Message>(
        message::Message::user({message::Text{"u", std::nullopt, {}}}))};
    out.additional_params = std::move(params);
    return out;
  };
  Responses wire;
  wire.model = "m";
  wire.provider.base_url = "http://127.0.0.1:9/v1";
  wire.provider.dialect.name = "openai";
  wire.provider.dialect.quirks.responses.reasoning_ciphertext = true;

  // A whole call to an ordinary upstream sends no `stream`, whoever asked for one, and the
  // writer's own keys keep its values; no `include` without reasoning or store off.
  auto plain = build_responses_body(
      wire,
      request(json::Value::parse(R"({"stream":true,"max_output_tokens":1,"input":[],"x":2})")),
      false);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_FALSE(plain->contains("stream"));
  EXPECT_FALSE(plain->contains("include"));
  // Dropped even though the request sets no limit of its own, so the name stays the writer's
  // whether or not it has a value for it. `x` is unknown to the writer and passes through.
  EXPECT_FALSE(plain->contains("max_output_tokens"));
  // The one entry is the user message; the empty `input` from the parameters did not replace it.
  EXPECT_EQ(plain->at("input").size(), 1U);
  EXPECT_EQ(plain->at("x"), 2);
  auto stored_off =
      build_responses_body(wire, request(json::Value::parse(R"({"store":false})")), true);
  ASSERT_TRUE(stored_off);
  EXPECT_EQ(stored_off->at("stream"), true);
  EXPECT_EQ(stored_off->at("include").dump(), R"(["reasoning.encrypted_content"])");

  // A null value counts as no parameters, whereas an array, even an empty one, is refused.
  EXPECT_TRUE(build_responses_body(wire, request(json::Value()), false));
  auto refused = build_responses_body(wire, request(json::Value::array()), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "RequestError: `additional_params` must be a JSON object");

  // The closed contract always streams, stores nothing and asks for the reasoning ciphertext.
  wire.provider.dialect.quirks.responses.contract = Contract::codex;
  // The caller asks for no streaming here, and the contract overrides that: `streamed` tells the
  // caller how to read the answer.
  auto codex = prepare_responses_request(wire, request(std::nullopt), false);
  ASSERT_TRUE(codex) << codex.error().text();
  EXPECT_TRUE(codex->streamed);
  EXPECT_TRUE(codex->codex);
  auto body = json::Value::parse(codex->body);
  EXPECT_EQ(body.at("stream"), true);
  EXPECT_EQ(body.at("store"), false);
  EXPECT_EQ(body.at("include").dump(), R"(["reasoning.encrypted_content"])");
  EXPECT_EQ(codex->url, "http://127.0.0.1:9/v1/responses");
}

// A long reply read as the pump reads it (each payload decoded, folded into the reply object and
// handled): the message, its stored item and the finished reply object hold the text as a short
// one's do, though the reader keeps the long text once while it reads; the item and the reply
// object give it back whole on request, and only the long one leaves it out.
TEST(ResponsesReader, a_long_text_reads_as_a_short_one) {
  // The two sizes lie on either side of `json::given_string_bytes`, the length from which the text
  // is left out of the stored copies.
  for (const std::size_t size : {std::size_t{40}, json::given_string_bytes + 77}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    // Newlines have to be escaped in JSON, so the encoded text is longer than the decoded one. At
    // 40 bytes there is one, at the start.
    for (std::size_t at = 0; at < size; at += 1000)
      text[at] = '\n';
    // Only the first half is streamed. The finished item brings the whole text, so the reader has
    // to extend what it already has: 20 bytes become 40 in the short case.
    const std::string half = text.substr(0, size / 2);
    const json::Value done_item = {
        {"id", "msg_1"},
        {"type", "message"},
        {"role", "assistant"},
        {"status", "completed"},
        {"content",
         json::Value::array(
             {{{"type", "output_text"}, {"text", text}, {"annotations", json::Value::array()}}})}};
    // The closing response has no `output`, so the reply object can get its item only from the
    // `done` event folded in earlier.
    const std::vector<json::Value> events = {
        {{"type", "response.output_item.added"},
         {"output_index", 0},
         {"item", {{"id", "msg_1"}, {"type", "message"}, {"content", json::Value::array()}}}},
        {{"type", "response.output_text.delta"},
         {"item_id", "msg_1"},
         {"output_index", 0},
         {"content_index", 0},
         {"delta", half}},
        {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", done_item}},
        {{"type", "response.completed"},
         {"response", {{"id", "resp_1"}, {"status", "completed"}}}}};
    auto reader = make_responses_reader();
    reader->open_accumulator();
    SharedReply shared;
    bool ended = false;
    for (const json::Value& event : events) {
      gantry_http::BodyRecord frame{event.dump(), true};
      // Decoding leaves the event inside the reader. `fold` and `handle` are given empty values
      // below and still have their effect, so the three calls must run in this order for each
      // frame, before the next one is decoded.
      auto decoded = reader->decode(frame);
      ASSERT_TRUE(std::holds_alternative<driver::Decoded::Event>(decoded.value));
      reader->fold(json::Value());
      auto handled = reader->handle(json::Value(), shared);
      ASSERT_TRUE(handled) << handled.error().text();
      // Overwritten by each event, so after the loop it tells whether the last one ended the
      // reply.
      ended = *handled;
    }
    ASSERT_TRUE(ended && shared.state.end);
    // The finished reply is built from the record, not from the queue, so the queued events must
    // be applied before the record is moved away below.
    for (const auto& event : shared.state.queue)
      completion::apply_reply_event(shared.state.record.items, event);
    const auto reply = driver::finish_streamed_reply(
        std::move(shared.state.record), *shared.state.end, std::nullopt, reader->reply_object());
    ASSERT_EQ(reply.content.size(), 1U);
    const auto& message_text = std::get<message::Text>(reply.content[0]);
    EXPECT_EQ(message_text.text, text);
    ASSERT_TRUE(message_text.native);
    // Falls back to the stored item when there is nothing to restore, so a single comparison fits
    // both sizes.
    EXPECT_EQ(message::native_item_whole(message_text.native->item, text)
                  .value_or(message_text.native->item),
              done_item);
    ASSERT_TRUE(reply.raw);
    const auto whole = driver::whole_reply_object(reply);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->at("output"), json::Value::array({done_item}));
    // The raw object equals the full item only for the short text. For the long one the two must
    // differ, which shows that the text really is left out and not stored twice.
    EXPECT_EQ(reply.raw->at("output")[0] == done_item, text.size() < json::given_string_bytes);
  }
}

}  // namespace
}  // namespace gantry_core::providers::openai

namespace gantry_core::providers::openai {
namespace {

// An upstream that cuts its texts by UTF-16 units sends the halves of a pair (an emoji) in two
// deltas: the live deltas join them into the character, for the message and a reasoning summary
// alike, whatever comes between; a half that no delta of its item follows reads as U+FFFD, and an
// escaped backslash is no half.
TEST(ResponsesReader, the_halves_of_a_pair_cut_between_two_deltas_are_joined) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string fffd = "\xEF\xBF\xBD";
  // The delta is pasted in as JSON source, not encoded by the library, so that a lone half or a
  // doubled backslash reaches the reader exactly as written.
  const auto text_delta = [](std::string_view delta) {
    return R"({"type":"response.output_text.delta","item_id":"msg_1","output_index":0,"content_index":0,"delta":")" +
           std::string(delta) + R"("})";
  };
  // Another item id and output index than the message's, so a half waiting in one item must not be
  // completed by a delta of the other.
  const auto reasoning_delta = [](std::string_view delta) {
    return R"({"type":"response.reasoning_summary_text.delta","item_id":"rs_1","output_index":1,"summary_index":0,"delta":")" +
           std::string(delta) + R"("})";
  };
  struct Case {
    std::string name;
    std::vector<std::string> deltas;
    std::string text;
    std::string reasoning;
  } cases[] = {
      {"text", {text_delta(R"(a\ud83d)"), text_delta(R"(\ude00b)")}, "a" + emoji + "b", ""},
      {"reasoning between the text's halves",
       {text_delta(R"(a\ud83d)"), reasoning_delta(R"(think \uD83D)"), reasoning_delta(R"(\uDE00)"),
        text_delta(R"(\ude00)")},
       "a" + emoji,
       "think " + emoji},
      {"no second half", {text_delta(R"(a\ud83d)"), text_delta("b")}, "a" + fffd + "b", ""},
      {"an escaped backslash",
       {text_delta(R"(a\\ud83d)"), text_delta(R"(\ude00)")},
       "a\\ud83d" + fffd,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> payloads = {
        R"({"type":"response.output_item.added","output_index":0,"item":{"id":"msg_1","type":"message","content":[]}})",
        R"({"type":"response.output_item.added","output_index":1,"item":{"id":"rs_1","type":"reasoning","summary":[]}})"};
    payloads.insert(payloads.end(), c.deltas.begin(), c.deltas.end());
    payloads.push_back(
        R"({"type":"response.completed","response":{"id":"resp_1","status":"completed"}})");
    // A new reader for each case, so no half left waiting by one case can join the next.
    auto reader = make_responses_reader();
    reader->open_accumulator();
    completion::SharedReply shared;
    for (const std::string& payload : payloads) {
      gantry_http::BodyRecord frame{payload, true};
      auto decoded = reader->decode(frame);
      ASSERT_TRUE(std::holds_alternative<driver::Decoded::Event>(decoded.value)) << payload;
      reader->fold(json::Value());
      auto handled = reader->handle(json::Value(), shared);
      ASSERT_TRUE(handled) << handled.error().text();
    }
    ASSERT_TRUE(shared.state.end);
    // The texts as they are shown live: the deltas' texts in order.
    std::string live;
    std::string thought;
    // Collects the deltas and not the finished items, since a character repaired only at the end
    // would still have been shown broken while streaming.
    for (const auto& event : shared.state.queue) {
      if (const auto* delta = std::get_if<completion::ReplyEvent::TextDelta>(&event.value))
        live += delta->text;
      if (const auto* delta = std::get_if<completion::ReplyEvent::ReasoningDelta>(&event.value))
        thought += delta->text;
    }
    EXPECT_EQ(live, c.text);
    EXPECT_EQ(thought, c.reasoning);
  }
}

}  // namespace
}  // namespace gantry_core::providers::openai
