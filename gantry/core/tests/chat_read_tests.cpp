// Reading Chat Completions replies into reply items: whole fixture streams, fed in pieces cut at
// random byte positions, give the same items as the stream read in one piece; and the pairing of
// tool-call fragments, settling, images and content parts on their own.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_support.h"
#include "gantry/core/providers/openai/wire/chat_read.h"
#include "sse_split_support.h"

namespace gantry_core::providers::openai {
namespace {

using completion::ReplyEvent;
using completion::SharedReply;
using json::Value;
using testing::fixture;
namespace message = completion::message;

// Flattens an item to one line so that the tables can list plain strings. The alternatives are
// tried in turn, and `std::get` at the end throws if the item is not opaque either. Citations are
// reduced to their count, a call without a provider id reads "local", and an image says "typed"
// only if its media type is known.
std::string describe(const message::AssistantContent& content) {
  if (const auto* text = std::get_if<message::Text>(&content)) {
    std::string out = "text " + text->text;
    if (text->citations) out += " cited " + std::to_string(text->citations->list.size());
    if (text->native) out += " native " + text->native->item.dump();
    return out;
  }
  if (const auto* call = std::get_if<message::ToolCall>(&content)) {
    const auto* provider = std::get_if<message::CallId::Provider>(&call->id.value);
    return "call " + call->function.name + " " + call->function.arguments.dump() + " id " +
           (provider != nullptr ? provider->id : "local");
  }
  if (const auto* reasoning = std::get_if<message::Reasoning>(&content)) {
    return "reasoning " + reasoning->text;
  }
  if (const auto* image = std::get_if<message::Image>(&content)) {
    const auto* data = std::get_if<message::DocumentSourceKind::Base64>(&image->data.value);
    return "image " + (data != nullptr ? data->value : std::string("url")) +
           (image->media_type ? " typed" : "");
  }
  return "opaque " + std::get<message::Opaque>(content).item.dump();
}

// The finished items in queue order, then how the stream ended.
struct Outcome {
  std::vector<std::string> items;
  std::string end;
  // Member-wise, so both the order of the items and the way the stream ended must match.
  bool operator==(const Outcome&) const = default;
  // GoogleTest finds this by argument-dependent lookup and uses it to print an `Outcome` when a
  // comparison fails.
  friend void PrintTo(const Outcome& outcome, std::ostream* out) {
    for (const auto& item : outcome.items)
      *out << "[" << item << "] ";
    *out << "end: " << outcome.end;
  }
};

// Feeds the payloads to the reader until it reports an end or an error. `end` is then "ended" or
// the error text, and stays empty if the payloads run out first. `keep`, when given, receives the
// reader's final state for checks that the items do not cover.
Outcome read_stream(std::string_view body, const std::vector<std::size_t>& cuts,
                    const catalog::openai::Quirks& quirks, ChatStreamState* keep = nullptr) {
  ChatStreamState state;
  // The quirks must be in place before the first chunk. The bare-string one is also passed to the
  // classifier, which runs before the state is involved.
  state.quirks = quirks;
  SharedReply reply;
  Outcome outcome;
  for (const auto& payload : testing::payloads_cut_at(body, cuts)) {
    auto step = read_chat_chunk(
        state, classify_chat_payload(payload, quirks.accepts_bare_string_reply), reply);
    if (!step) {
      outcome.end = step.error().text();
      break;
    }
    if (*step == ChatStep::ended) {
      outcome.end = "ended";
      break;
    }
  }
  // What finishing closes at the end: the open content item and the reasoning item.
  if (outcome.end == "ended") {
    // Reading leaves the last content item and the reasoning open, so they are closed here. An
    // empty optional means no error. Reasoning is closed last, which is why the expected items of
    // chat_text.sse list it after the text although its own text is "Think first."
    EXPECT_FALSE(close_chat_content_item(state, reply).has_value());
    if (state.reasoning_item) {
      // The lock covers direct access to `reply.state`. `close_chat_content_item` is handed the
      // whole reply and is called before the lock is taken.
      std::lock_guard lock(reply.mutex);
      (void)completion::close_tool_call(reply.state.record.items, reply.state.queue,
                                        *state.reasoning_item, false);
    }
  }
  // Only finished items are kept. Other events, such as text deltas, do not count towards the
  // outcome.
  for (const ReplyEvent& event : reply.state.queue) {
    if (const auto* done = std::get_if<ReplyEvent::ItemFinished>(&event.value)) {
      outcome.items.push_back(describe(done->content));
    }
  }
  // Moves the state out, so this has to stay after its last use.
  if (keep != nullptr) *keep = std::move(state);
  return outcome;
}

TEST(ChatReadTest, FixturesGiveTheSameItemsWhereverTheBytesAreCut) {
  // Each variant turns on a single quirk over the defaults, so a row shows which setting its
  // fixture needs.
  catalog::openai::Quirks plain;
  catalog::openai::Quirks native = plain;
  native.native_finish_reason = true;
  catalog::openai::Quirks bare = plain;
  bare.accepts_bare_string_reply = true;
  struct Case {
    std::string_view file;
    const catalog::openai::Quirks* quirks;
    Outcome expected;
  };
  // Items are listed in the order they finish. A call with no arguments reads as `{}`, and in
  // chat_details.sse the image closes the text before it, so "!" begins a second text item.
  const Case cases[] = {
      {"chat_text.sse",
       &plain,
       {{R"(text Héllo, world. cited 1)", "reasoning Think first."}, "ended"}},
      {"chat_tools_index.sse",
       &plain,
       {{"text Looking.", R"(call get_weather {"city":"Oslo"} id call_a)",
         "call get_time {} id call_b"},
        "ended"}},
      {"chat_tools_id.sse",
       &plain,
       {{R"(call lookup {"q":"a"} id t1)", R"(call lookup {"q":"b"} id t2)"}, "ended"}},
      {"chat_tools_bare.sse",
       &plain,
       {{R"(call first {"n":1} id local)", "call second {} id local",
         R"(opaque {"id":"ws1","type":"web_search","web_search":{"query":"x"}})", "text done"},
        "ended"}},
      {"chat_whole.sse",
       &plain,
       {{"text Sure.", R"(call act {"x":1} id w1)", R"(call free {"input":""} id w2)"}, "ended"}},
      {"chat_error.sse", &plain, {{}, ""}},  // the error text is checked below
      {"chat_details.sse",
       &native,
       {{"text An answer", "image iVBORw0KGgo= typed", "text !"}, "ended"}},
      {"chat_bare.sse", &bare, {{"text Just a plain string reply."}, "ended"}},
  };
  // The fixed seed repeats the same engine sequence on every run, so a failing cut can be
  // reproduced.
  std::mt19937 random(2612);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string body = fixture(c.file);
    ASSERT_FALSE(body.empty());
    ChatStreamState state;
    // No cuts means one piece. This outcome is the reference for the random rounds, and its state
    // is kept for the checks at the end of the loop.
    const Outcome whole = read_stream(body, {}, *c.quirks, &state);
    if (c.file == "chat_error.sse") {
      EXPECT_NE(whole.end.find("upstream overloaded"), std::string::npos) << whole.end;
    } else {
      EXPECT_EQ(whole, c.expected);
    }
    for (int round = 0; round < 40; ++round) {
      std::vector<std::size_t> cuts;
      // Both bounds are inclusive, so a cut can fall at either end of the body, and the six draws
      // may coincide.
      std::uniform_int_distribution<std::size_t> at(0, body.size());
      for (int n = 0; n < 6; ++n)
        cuts.push_back(at(random));
      // The draws come in random order, while the cuts are positions along the body and are passed
      // on in ascending order.
      std::ranges::sort(cuts);
      // Compared with `whole` and not with `c.expected`, so the error fixture is covered too:
      // wherever it is cut, it must give the same items and the same error text.
      EXPECT_EQ(read_stream(body, cuts, *c.quirks), whole);
    }
    if (c.file == "chat_text.sse") {
      EXPECT_EQ(state.response_id, "chatcmpl-1");
      EXPECT_EQ(state.reasoning_field, "reasoning_content");
      ASSERT_TRUE(state.usage.has_value());
      EXPECT_EQ((*state.usage)["total_tokens"], 13);
    }
    if (c.file == "chat_details.sse") {
      // The reasoning details are gathered in the state and are not among the expected items of
      // this fixture, so they are checked here.
      EXPECT_EQ(state.reasoning_extras["reasoning_details"].dump(),
                R"([{"type":"reasoning.text","index":0,"text":"Step one","signature":"sig"}])");
      ASSERT_TRUE(state.finish_reason.has_value());
      EXPECT_EQ(state.finish_reason->kind, catalog::FinishReason::Kind::stop);
    }
  }
}

// Builds a chunk payload directly, without going through `classify_chat_payload`.
ChatPayload chunk(std::string_view text) {
  return {ChatPayload::Chunk{Value::parse(text)}};
}

TEST(ChatReadTest, EndMarkerAndWholeReplyFailures) {
  catalog::openai::Quirks lenient;
  // Lets the end marker finish a reply that had no finish reason. The first two blocks show the
  // limit of this: it needs something to have been received.
  lenient.done_without_finish_reason = true;
  {
    ChatStreamState state;
    state.quirks = lenient;
    SharedReply reply;
    // The end marker comes first, with no content and no calls before it, so even the lenient
    // setting reports a reply that was cut short.
    auto step = read_chat_chunk(state, {ChatPayload::End{}}, reply);
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().text(), "ResponseError: the reply ended before the provider ended it");
  }
  {
    ChatStreamState state;
    state.quirks = lenient;
    SharedReply reply;
    // The arguments stop at `{"x"`, so the call is still unfinished when the end marker arrives.
    ASSERT_TRUE(read_chat_chunk(
        state,
        chunk(
            R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":"{\"x\""}}]}}]})"),
        reply));
    auto step = read_chat_chunk(state, {ChatPayload::End{}}, reply);
    ASSERT_TRUE(step);
    EXPECT_EQ(*step, ChatStep::ended);
    // No chunk carried a finish reason. It is derived from the waiting call, and the call is
    // settled as well even though its arguments never became complete JSON.
    EXPECT_EQ(state.finish_reason->kind, catalog::FinishReason::Kind::tool_calls);
    EXPECT_TRUE(state.pending_calls.empty());
  }
  // Two malformed whole replies with distinct errors: an empty list of choices, and a `message`
  // that is a string instead of an object.
  for (auto [text, error] : {std::pair{R"({"choices":[]})", "Response contained no choices"},
                             std::pair{R"({"choices":[{"message":"hi"}]})",
                                       "Response did not contain a valid message or tool call"}}) {
    ChatStreamState state;
    SharedReply reply;
    auto step = read_chat_chunk(state, {ChatPayload::WholeReply{Value::parse(text)}}, reply);
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().text(), std::string("ResponseError: ") + error);
  }
}

TEST(ChatReadTest, UnfinishedCallsStayPendingUntilTheEnd) {
  ChatStreamState state;
  SharedReply reply;
  // These functions return an optional error, so `ASSERT_FALSE` checks for success.
  ASSERT_FALSE(read_chat_tool_calls(
      state, Value::parse(R"([{"index":0,"id":"a","function":{"name":"f","arguments":"{\"x\":"}},
                              {"index":1,"id":"b","function":{"name":"g","arguments":"  "}}])"),
      reply));
  // With `false`, settling takes out just the calls whose arguments are complete. Call "a" stops
  // at `{"x":` and has to wait for more fragments.
  ASSERT_FALSE(settle_pending_tool_calls(state, reply, false));
  ASSERT_EQ(state.pending_calls.size(), 1u);  // blank arguments are complete
  EXPECT_EQ(state.pending_calls[0].call_id, "a");
  // Set before the final settling, as it would be when the token limit cuts a reply off in the
  // middle of a call.
  state.finish_reason = catalog::FinishReason{catalog::FinishReason::Kind::length, {}};
  // With `true` nothing may stay pending, so the unfinished call is closed too and recorded as
  // incomplete.
  ASSERT_FALSE(settle_pending_tool_calls(state, reply, true));
  EXPECT_TRUE(state.pending_calls.empty());
  // The record can note an incomplete call in either of two places. The sum accepts either one,
  // but fails if the call is noted in neither or in both.
  EXPECT_EQ(reply.state.record.items.incomplete_calls.size() +
                (reply.state.record.items.incomplete_from.has_value() ? 1u : 0u),
            1u);
}

TEST(ChatReadTest, FragmentsFindTheirCalls) {
  struct Case {
    std::string_view fragments;
    std::vector<std::pair<std::string, std::string>> calls;  // call id ("-" for none), arguments
  };
  const Case cases[] = {
      // Neither index nor id: a name after complete arguments starts a call; a nameless piece
      // continues an unfinished one, and an empty one always continues.
      {R"([{"function":{"name":"a","arguments":"{}"}},{"function":{"name":"b","arguments":"{\"x\""}},
          {"function":{"arguments":":1"}},{"function":{"arguments":""}},{"function":{"arguments":"}"}}])",
       {{"-", "{}"}, {"-", R"({"x":1})"}}},
      // "null" is no id, a number is its text, object arguments are their compact text.
      {R"([{"id":"null","function":{"name":"a","arguments":{"k": [1, 2]}}},{"id":12,"function":{"name":"b"}}])",
       {{"-", R"({"k":[1,2]})"}, {"12", ""}}},
      // A new id starts a new call even while the last one is unfinished.
      {R"([{"id":"p","function":{"name":"a","arguments":"{"}},{"id":"q","function":{"name":"a"}},
          {"id":"p","function":{"arguments":"}"}}])",
       {{"p", "{}"}, {"q", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragments);
    ChatStreamState state;
    SharedReply reply;
    // All fragments go in at once and nothing is settled, so `pending_calls` still holds complete
    // calls as well, in the order they were opened. In the first case `{"x"`, `:1`, an empty piece
    // and `}` join to `{"x":1}`. In the last, the late fragment for "p" returns to the first call
    // although "q" was opened in between, giving `{}`.
    ASSERT_FALSE(read_chat_tool_calls(state, Value::parse(c.fragments), reply));
    std::vector<std::pair<std::string, std::string>> calls;
    for (const auto& call : state.pending_calls) {
      calls.emplace_back(call.call_id.value_or("-"), call.arguments);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(ChatReadTest, ImagesAndAudioNatives) {
  ChatStreamState state;
  SharedReply reply;
  // Base64 data is split out of the data URL, but the avif type is not recorded, hence no "typed"
  // in the result. A data URL without base64 stays a plain URL, and an object with no `image_url`
  // gives an empty URL instead of an error.
  const Value images = Value::parse(R"([
      {"image_url":{"url":"data:image/avif;base64,AAAA"}},
      {"image_url":"https://example.com/p.png"},
      {"image_url":{"url":"data:image/png,raw"}},
      {}])");
  for (const Value& image : images)
    ASSERT_FALSE(read_chat_image(state, image, reply));
  // Set before the text item is closed, since closing attaches it to the item as native data. The
  // id stays a number and is not turned into text.
  state.audio_id = Value(7);
  ASSERT_FALSE(write_chat_text(state, ChatTextKind::text, "spoken", reply));
  ASSERT_FALSE(close_chat_content_item(state, reply));
  // Closing again is no error and queues nothing: the expected list has a single text entry.
  ASSERT_FALSE(close_chat_content_item(state, reply));  // nothing open

  std::vector<std::string> seen;
  for (const ReplyEvent& event : reply.state.queue) {
    if (const auto* done = std::get_if<ReplyEvent::ItemFinished>(&event.value)) {
      if (const auto* image = std::get_if<message::Image>(&done->content)) {
        const auto* url = std::get_if<message::DocumentSourceKind::Url>(&image->data.value);
        // `describe` prints just "url" for such images, so the address is added here to tell the
        // three apart.
        seen.push_back(url != nullptr ? "url " + url->value : describe(done->content));
      } else {
        seen.push_back(describe(done->content));
      }
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"image AAAA", "url https://example.com/p.png",
                                            "url data:image/png,raw", "url ",
                                            R"(text spoken native {"audio":{"id":7}})"}));
}

}  // namespace
}  // namespace gantry_core::providers::openai
