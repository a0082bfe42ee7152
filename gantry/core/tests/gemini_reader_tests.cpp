// The Gemini reply reader: fixtures read the same wherever their bytes are cut, events, the
// merged document, finish reasons, usage and grounding citations.
#include <gtest/gtest.h>

#include "fixture_support.h"
#include "gantry/core/providers/gemini/reader.h"
#include "gantry/core/providers/gemini/request.h"
#include "stream_read_support.h"

namespace gantry_core::providers::gemini {
namespace {

using completion::ReplyEvent;
using completion::SharedReply;
using json::Value;
using testing::fixture;
namespace message = completion::message;

// Adds nothing when there is no native record, so an expected string also tells whether an item
// kept its record or lost it.
std::string native_of(const message::Boxed<message::Native>& n) {
  return n ? " native=" + n->item.dump() : std::string();
}

// Flattens an item into one line, so that a whole reply can be compared as a list of strings and a
// mismatch can be read directly. The prefix names the kind of item; the native record, where the
// kind has one, comes last.
std::string describe(const message::AssistantContent& content) {
  if (const auto* text = std::get_if<message::Text>(&content)) {
    std::string out = "text:" + text->text;
    if (text->citations) {
      for (const auto& citation : text->citations->list) {
        out += " cite[";
        // A citation without a span prints no range, which keeps it distinct from one that starts
        // at 0.
        if (citation.span)
          out += std::to_string(citation.span->start) + "-" + std::to_string(citation.span->end);
        // A source whose location is not a URL adds no address, though its confidence is still
        // printed.
        for (const auto& source : citation.sources) {
          if (const auto* url = std::get_if<message::SourceLocation::Url>(&source.location.value))
            out += " " + url->url;
          // std::to_string writes six decimals, and the first four characters are kept: 0.5
          // becomes "0.500000" and then "0.50". This cuts rather than rounds.
          if (source.confidence) out += " " + std::to_string(*source.confidence).substr(0, 4);
        }
        out += "]";
      }
    }
    return out + native_of(text->native);
  }
  if (const auto* reasoning = std::get_if<message::Reasoning>(&content)) {
    return "reasoning:" + reasoning->text + native_of(reasoning->native);
  }
  if (const auto* call = std::get_if<message::ToolCall>(&content)) {
    // A local id prints as a fixed word, so the tests do not depend on its value. The test also
    // guards the std::get, which would throw if the id held no provider id.
    std::string id =
        call->id.is_local() ? "local" : std::get<message::CallId::Provider>(call->id.value).id;
    return "call:" + id + ":" + call->function.name + ":" + call->function.arguments.dump() +
           native_of(call->native);
  }
  if (const auto* image = std::get_if<message::Image>(&content)) {
    // Expects base64 data; std::get throws for an image held in another form.
    return "image:" + std::get<message::DocumentSourceKind::Base64>(image->data.value).value;
  }
  if (const auto* opaque = std::get_if<message::Opaque>(&content)) {
    // The marker shows whether the opaque item has replay set, which its JSON alone would not
    // reveal.
    return std::string("opaque") + (opaque->replay ? "+replay:" : ":") + opaque->item.dump();
  }
  return "other";
}

// Writes the closing facts in a fixed order. The chunk failure test cuts this string at " in=", so
// the stop status and the unknown reason have to stay ahead of the counts.
std::string describe(const completion::FinalFacts& facts) {
  // A dash marks a count that was not reported, to keep it apart from a reported zero.
  auto count = [](const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : "-"; };
  std::string out = "stop=";
  // The kind is printed as its enum number, so reordering the enum changes the expected strings. A
  // missing stop leaves "stop=" with nothing after it.
  if (facts.stop)
    out += std::to_string(static_cast<int>(facts.stop->kind)) + ":" + facts.stop->text;
  out += " unknown=" + facts.unknown_finish.value_or("");
  const auto& u = facts.usage;
  out += " in=" + count(u.input_tokens) + " out=" + count(u.output_tokens) +
         " total=" + count(u.total_tokens) + " cached=" + count(u.cached_input_tokens) +
         " tool=" + count(u.tool_use_prompt_tokens) + " reasoning=" + count(u.reasoning_tokens);
  return out + " id=" + facts.response_id.value_or("") +
         " model=" + facts.response_model.value_or("");
}

// What one reading of a stream produced, in comparable form. The defaulted equality takes in all
// four fields, so two readings that differ just in their merged document count as different.
struct Outcome {
  std::vector<std::string> items;
  std::string end;
  std::string failure;
  std::string merged;
  bool operator==(const Outcome&) const = default;
};

// Runs payloads through the reader in the order a caller would: classify the payload, merge the
// chunk, advance the stream state, and finish the reply if the stream did not end itself. The
// first failure stops the reading and is kept as text.
Outcome read_payloads(const std::vector<std::string>& payloads) {
  Outcome outcome;
  SharedReply shared;
  GeminiStreamState state;
  GeminiDocument document;
  bool finished = false;
  for (const auto& payload : payloads) {
    auto event = read_gemini_reply(payload);
    if (!event) {
      outcome.failure = "json";
      break;
    }
    // Well-formed payloads that the reader does not model are skipped and are no failure.
    auto* chunk = std::get_if<GeminiEvent::Chunk>(&event->value);
    if (!chunk) continue;
    // Merging has to come first, because the next call moves the chunk's value away.
    merge_gemini_chunk(document, chunk->value);
    auto step = read_gemini_stream(state, std::move(chunk->value), shared);
    if (!step) {
      outcome.failure = step.error().text();
      break;
    }
    // A true step means the reply is complete, so payloads after it are not read.
    if ((finished = *step)) break;
  }
  // Finishing is skipped after a failure, so that the first error is the one reported.
  if (!finished && outcome.failure.empty()) {
    auto step = finish_gemini_reply(state, shared);
    if (!step) outcome.failure = step.error().text();
  }
  // describe is overloaded for items and closing facts, and an overloaded name cannot be passed as
  // it stands. The generic lambda picks the overload at each call.
  testing::take_reply(shared, outcome, [](const auto& what) { return describe(what); });
  // The document is stored after a failure too; it then includes the chunk that failed, as that
  // one was merged before it was read.
  outcome.merged = document.merged.dump();
  return outcome;
}

TEST(gemini_reader, fixtures_read_the_same_wherever_the_bytes_are_cut) {
  // Each case lists the items, the closing facts and the failure. In the first, the citation 0-31
  // covers the whole sentence, which is 31 characters long. The two failing fixtures expect no
  // items and no closing facts.
  const testing::StreamCase cases[] = {
      {"gemini_text.sse",
       {R"(reasoning:Considering the question carefully. native={"text":"Considering the question carefully.","thought":true,"thoughtSignature":"UFJF"})",
        R"(text:Paris is the capital of France. cite[0-31 https://example.com/paris 0.50] native={"text":"Paris is the capital of France.","thoughtSignature":"c2lnbmF0dXJl"})"},
       "stop=0: unknown= in=9 out=12 total=21 cached=- tool=- reasoning=5 id=resp-1 "
       "model=gemini-2.5-flash",
       ""},
      {"gemini_tool.sse",
       {R"(text:I will look it up. native={"text":"I will look it up.","thoughtSignature":""})",
        // A call without an id gets a local id; the item state keeps no native record for it.
        R"(call:local:lookup:{"word":"cat","n":2})",
        R"(call:call-7:lookup:{"word":"dog"} native={"functionCall":{"name":"lookup","args":{"word":"dog"},"id":"call-7"},"thoughtSignature":"RUZHSA=="})"},
       "stop=0: unknown= in=22 out=8 total=30 cached=4 tool=2 reasoning=- id=r2 "
       "model=gemini-3-pro-preview",
       ""},
      {"gemini_blocked.sse",
       {},
       "",
       "ProviderResponseError: Gemini blocked the prompt: block_reason=SAFETY, "
       "safety_ratings=[HARM_CATEGORY_HARASSMENT=HIGH, HARM_CATEGORY_HATE_SPEECH=NEGLIGIBLE]"},
      {"gemini_error.sse",
       {},
       "",
       R"(ProviderResponseError: status 503: {"error":{"code":503,"message":"The model is overloaded. Please try again later.","status":"UNAVAILABLE"}})"},
  };
  testing::expect_streams_read_the_same_wherever_cut(cases, fixture, read_payloads, 36, 25,
                                                     testing::FailureMatch::whole);
}

// Covers the merge rules in one document. The signature-only part joins the "Hel" after it, while
// signed texts stay separate parts. The candidate without an index goes to index 0, citation
// sources are appended, a null promptFeedback leaves the earlier one, the later modelVersion wins,
// and unknown keys are carried over.
TEST(gemini_reader, merged_document_reads_like_a_whole_reply) {
  GeminiDocument document;
  for (
      const char* chunk :
      {R"({"candidates":[{"content":{"parts":[{"thoughtSignature":"UA=="},{"text":"Hel"}],"role":"model"},"index":0,"citationMetadata":{"citationSources":[{"uri":"a"}]}}],"promptFeedback":{"x":1},"modelVersion":"v1"})",
       R"({"candidates":[{"content":{"parts":[{"text":"lo","thoughtSignature":"U0E="},{"text":"more","thoughtSignature":"U0I="}]},"citationMetadata":{"citationSources":[{"uri":"b"}]}}],"promptFeedback":null,"modelVersion":"v2"})",
       R"({"candidates":[{"index":1,"content":{"parts":[{"text":"other"}]}}],"candidates2":[]})"}) {
    merge_gemini_chunk(document, Value::parse(chunk));
  }
  EXPECT_EQ(
      document.merged.dump(),
      R"({"candidates":[{"content":{"parts":[{"text":"Hel","thoughtSignature":"UA=="},{"text":"lo","thoughtSignature":"U0E="},{"text":"more","thoughtSignature":"U0I="}],"role":"model"},"index":0,"citationMetadata":{"citationSources":[{"uri":"a"},{"uri":"b"}]}},{"index":1,"content":{"parts":[{"text":"other"}]}}],"promptFeedback":{"x":1},"modelVersion":"v2","candidates2":[]})");
}

TEST(gemini_reader, events_finish_reasons_and_usage) {
  struct Event {
    std::string_view data;
    std::string expected;  // "chunk", "unmodeled:<keys>" or "json"
  };
  // One known key is enough to make a chunk, even if its value is null. Otherwise the object's
  // keys are reported, joined by commas; an empty object and an array both report none. Text that
  // does not parse is the one error here.
  const Event events[] = {{"{}", "unmodeled:"},
                          {"[1]", "unmodeled:"},
                          {R"({"responseId":"r"})", "chunk"},
                          {R"({"a":1,"b":2})", "unmodeled:a,b"},
                          {R"({"error":null})", "chunk"},
                          {"{", "json"}};
  for (const auto& e : events) {
    auto read = read_gemini_reply(e.data);
    std::string got = !read ? "json"
                      : std::holds_alternative<GeminiEvent::Chunk>(read->value)
                          ? "chunk"
                          : "unmodeled:" + std::get<GeminiEvent::Unmodeled>(read->value).keys;
    EXPECT_EQ(got, e.expected) << e.data;
  }

  using Kind = catalog::FinishReason::Kind;
  EXPECT_EQ(map_gemini_finish_reason("STOP").kind, Kind::stop);
  EXPECT_EQ(map_gemini_finish_reason("MAX_TOKENS").kind, Kind::length);
  EXPECT_EQ(map_gemini_finish_reason("IMAGE_PROHIBITED_CONTENT").kind, Kind::content_filter);
  // A reason outside the known ones keeps its text under the kind other. Matching is
  // case-sensitive, so the lower-case "stop" below ends up there as well.
  EXPECT_EQ(map_gemini_finish_reason("JAILBREAK"),
            (catalog::FinishReason{Kind::other, "JAILBREAK"}));
  EXPECT_EQ(map_gemini_finish_reason("stop"), (catalog::FinishReason{Kind::other, "stop"}));

  // The negative prompt count is taken as 0, and the tool-use prompt tokens are added to it: 0 + 2
  // = 2. Thoughts count as output: 5 + 3 = 8. No total was sent, so it is the sum, 10.
  auto usage = gemini_usage(Value::parse(
      R"({"promptTokenCount":-4,"candidatesTokenCount":5,"thoughtsTokenCount":3,"toolUsePromptTokenCount":2})"));
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->input_tokens, 2u);
  EXPECT_EQ(usage->output_tokens, 8u);
  EXPECT_EQ(usage->total_tokens, 10u);
  EXPECT_FALSE(usage->cached_input_tokens);
  // Usage that is present but not an object reads as zero counts, whereas absent usage gives no
  // result at all.
  EXPECT_EQ(gemini_usage(Value("x"))->total_tokens, 0u);
  EXPECT_FALSE(gemini_usage(std::nullopt));
}

TEST(gemini_reader, chunk_failures_and_early_finishes) {
  struct Case {
    std::vector<std::string> chunks;
    std::string outcome;  // the failure, or the end
  };
  // Numeric reasons are given a name built from the number, such as BLOCK_REASON_2. An unspecified
  // block reason does not block, so the candidate beside it is still read. In the last case the
  // STOP of the second chunk does not replace the reason given first.
  const Case cases[] = {
      {{R"({"candidates":{}})"}, "ResponseError: Gemini sent candidates that are not a list"},
      {{R"({"candidates":[1]})"}, "ResponseError: Gemini sent a candidate that is not an object"},
      {{R"({"candidates":[{"content":[]}]})"},
       "ResponseError: Gemini sent candidate content that is not an object"},
      {{R"({"candidates":[{"content":{"parts":{}}}]})"},
       "ResponseError: Gemini sent candidate parts that are not a list"},
      {{R"({"candidates":[{"content":{"parts":[{"text":"x"}]}}]})"},
       "ResponseError: the reply ended before the provider ended it"},
      {{R"({"promptFeedback":{"blockReason":2}})"},
       "ProviderResponseError: Gemini blocked the prompt: block_reason=BLOCK_REASON_2"},
      {{R"({"promptFeedback":{"blockReason":"BLOCK_REASON_UNSPECIFIED"},"candidates":[{"finishReason":"SAFETY"}]})"},
       "end: stop=3:content_filter unknown="},
      {{R"({"candidates":[{"finishReason":3}]})", R"({"candidates":[{"finishReason":"STOP"}]})"},
       "end: stop=3:FINISH_REASON_3 unknown=FINISH_REASON_3"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = read_payloads(c.chunks);
    std::string got = outcome.failure;
    // The end is cut before the counts, as these cases are about the stop status. For example
    // "stop=3:content_filter unknown= in=- ..." is compared as "stop=3:content_filter unknown=".
    if (got.empty()) got = "end: " + outcome.end.substr(0, outcome.end.find(" in="));
    EXPECT_EQ(got, c.outcome) << c.chunks.front();
  }
}

TEST(gemini_reader, grounding_supports_find_their_text) {
  // The first text is 12 characters long with its trailing space, so in the joined text "Gamma"
  // stands at 12-17, while in its own item it stands at 0-5.
  const std::vector<GeminiStreamState::TextItemText> texts = {{0, "Alpha beta. "},
                                                              {1, "Gamma delta."}};
  const std::vector<GeminiStreamState::PartPosition> positions = {{true, 0, 0}, {true, 1, 0}};
  // Of the three indices, 0 names a web source with an address, 2 an entry without content, and 9
  // lies past the list. One source must remain, which is checked at the end of the loop.
  auto support = [](std::string segment) {
    return Value::parse(
        R"({"groundingChunks":[{"web":{"uri":"u"}},{"retrievedContext":{"text":"t"}},{"maps":{}}],
      "groundingSupports":[{"segment":)" +
        segment + R"(,"groundingChunkIndices":[0,2,9]}]})");
  };
  struct Case {
    std::string segment;
    std::string expected;  // item:start-end, or "none"
  };
  // The segment's text decides where it can be found, which corrects 12-17 to 0-5. If it is not
  // found or not given, the indices are taken within the named part, or within part 0 when no
  // partIndex is sent. A start after the end gives no record.
  const Case cases[] = {
      {R"({"partIndex":1,"startIndex":0,"endIndex":5,"text":"Gamma"})", "1:0-5"},
      {R"({"partIndex":1,"startIndex":12,"endIndex":17,"text":"Gamma"})",
       "1:0-5"},  // indices of another base
      {R"({"partIndex":1,"startIndex":6,"endIndex":11,"text":"nowhere"})",
       "1:6-11"},  // the partIndex place
      {R"({"startIndex":6,"endIndex":10})", "0:6-10"},
      {R"({"startIndex":9,"endIndex":3})", "none"},
      {R"({"partIndex":1,"startIndex":50,"endIndex":51})", "1:50-51"},
  };
  for (const Case& c : cases) {
    auto records = read_gemini_supports(support(c.segment), positions, texts, false);
    std::string got = records.empty() ? "none"
                                      : std::to_string(records[0].item) + ":" +
                                            std::to_string(records[0].start) + "-" +
                                            std::to_string(records[0].end);
    EXPECT_EQ(got, c.expected) << c.segment;
    // Guards the index below, since the reversed range leaves the list empty.
    if (!records.empty()) {
      EXPECT_EQ(records[0].sources.size(), 1u);
    }
  }
}

// A reply read from the stream goes back in the next request as the provider sent it: the
// finished items' native records stand for their content as it was finished.
TEST(gemini_reader, a_read_reply_replays_its_native_parts) {
  SharedReply shared;
  GeminiStreamState state;
  for (const auto& event : gantry_http::split_body_records(0, fixture("gemini_tool.sse"))) {
    auto read = read_gemini_reply(event.bytes);
    ASSERT_TRUE(read);
    // Tests that the step succeeded, not the bool it carries, so the events are read to the end
    // whatever that bool says.
    ASSERT_TRUE(read_gemini_stream(state, std::get<GeminiEvent::Chunk>(read->value).value, shared));
  }
  // The queue is read after this call, because finishing the reply can still add to it.
  ASSERT_TRUE(finish_gemini_reply(state, shared));
  message::AssistantMessage reply;
  for (auto& event : shared.state.queue) {
    // Other events in the queue are passed over; the finished items hold the whole content.
    if (auto* done = std::get_if<ReplyEvent::ItemFinished>(&event.value))
      reply.content.push_back(done->content);
  }
  // The read reply is the second message, which is why the check below looks at contents[1].
  auto request = completion::CompletionRequest::with_messages(
      {message::Message::user({message::Text{"look up cat and dog", {}, {}}}),
       message::Message::assistant(reply)});
  GenerateContent wire{{"k", "http://h"},
                       "gemini-3-pro-preview",
                       std::nullopt,
                       ThoughtReplay::all,
                       {nullptr, nullptr}};
  auto written = write_gemini_request(wire, request, false);
  ASSERT_TRUE(written) << written.error().text();
  // Comparing the dumped text also fixes the order of the parts: the text first, then the call for
  // "cat", then the one for "dog" with the id and signature it arrived with.
  EXPECT_EQ(
      Value::parse(written->body)["contents"][1].dump(),
      // The empty signature is no base64 and is dropped; the call without an id kept no
      // native record and is lowered afresh under a generated id.
      R"({"parts":[{"text":"I will look it up."},)"
      R"({"functionCall":{"name":"lookup","args":{"word":"cat","n":2},"id":"tool-0"},"thoughtSignature":"skip_thought_signature_validator"},)"
      R"({"functionCall":{"name":"lookup","args":{"word":"dog"},"id":"call-7"},"thoughtSignature":"RUZHSA=="}],"role":"model"})");
}

}  // namespace
}  // namespace gantry_core::providers::gemini
