// The Responses request side: content parts, safe names, input items and replay keys.
#include <gtest/gtest.h>

#include <cmath>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/native_text.h"
#include "gantry/core/providers/openai/responses_api/input.h"
#include "gantry/core/providers/openai/responses_api/parts.h"
#include "gantry/core/providers/openai/responses_api/request.h"
#include "gantry/core/providers/openai/responses_api/wire.h"

namespace gantry_core::providers::openai {
namespace {

using json::Value;
namespace message = completion::message;
using Source = message::DocumentSourceKind;

// Messages are shared by pointer, so one message can stand in several histories as the same
// object. The cache tests below compare those pointers.
std::shared_ptr<const message::Message> shared(message::Message m) {
  return std::make_shared<const message::Message>(std::move(m));
}
message::Text text(std::string t) {
  return {std::move(t), std::nullopt, {}};
}

// Attaches a provider item to a part. The fingerprint comes from a copy made before the item is
// attached, so it stands for the part's own content. `edited` marks the item as no longer matching
// the part.
template <class Part>
Part with_native(Part part, std::string item, bool edited = false) {
  message::AssistantContent whole = part;
  part.native = message::Native{Value::parse(item), message::content_fingerprint(whole),
                                std::nullopt, edited, std::nullopt};
  return part;
}

TEST(ResponsesParts, ImagesDocumentsAndToolOutput) {
  message::Image png{Source{Source::Base64{"QUJD"}}, message::ImageMediaType::png,
                     message::ImageDetail::high, std::nullopt};
  // Base64 data becomes a data URL, which needs the media type for its prefix.
  EXPECT_EQ(lower_image_part(png)->dump(),
            R"({"type":"input_image","detail":"high","image_url":"data:image/png;base64,QUJD"})");
  // From here on `png` has no media type, so no data URL can be written for it. The refusal of the
  // tool output further down relies on this too.
  png.media_type.reset();
  EXPECT_FALSE(lower_image_part(png));
  // A file id needs no media type, and a missing detail is written as "auto".
  EXPECT_EQ(
      lower_image_part({Source{Source::FileId{"f"}}, std::nullopt, std::nullopt, std::nullopt})
          ->dump(),
      R"({"type":"input_image","detail":"auto","file_id":"f"})");
  // Of the two base64 documents the Markdown one is refused and the PDF is sent.
  EXPECT_FALSE(lower_document_part(
      {{Source{Source::Base64{"x"}}}, message::DocumentMediaType::markdown, std::nullopt}));
  // The PDF has no name of its own here, so the fixed name "document.pdf" is written.
  EXPECT_EQ(
      lower_document_part(
          {{Source{Source::Base64{"x"}}}, message::DocumentMediaType::pdf, std::nullopt})
          ->dump(),
      R"({"type":"input_file","file_data":"data:application/pdf;base64,x","filename":"document.pdf"})");
  EXPECT_EQ(
      lower_document_part({{message::DocumentData::Text{"t"}}, std::nullopt, std::nullopt})->dump(),
      R"({"type":"input_text","text":"t"})");
  // JSON parts are sent as their serialized text. The string value therefore keeps its quotes and
  // arrives as "\"s\"", not as a bare s.
  EXPECT_EQ(lower_tool_output_parts(
                {message::Json{Value::parse(R"({"a":1})")}, message::Json{Value("s")}})
                ->dump(),
            R"([{"type":"input_text","text":"{\"a\":1}"},{"type":"input_text","text":"\"s\""}])");
  // One part that cannot be carried refuses the whole output; it is not left out in silence.
  auto refused = lower_tool_output_parts({png});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "RequestError: the Responses API cannot carry this tool-result image; prepare the "
            "request first");
}

TEST(ResponsesParts, SafeNames) {
  // The space turns into an underscore, and nothing is left of the final "!", not even a trailing
  // underscore.
  EXPECT_EQ(responses_safe_name("get weather!"), "get_weather");
  // Names are cut at 64 characters.
  EXPECT_EQ(responses_safe_name(std::string(70, 'a')), std::string(64, 'a'));
  // A name with nothing usable in it still gets a name that is not empty, and two such names get
  // different ones, so they do not collide.
  const auto underscores = responses_safe_name("___");
  const auto empty = responses_safe_name("");
  EXPECT_FALSE(underscores.empty());
  EXPECT_NE(underscores, empty);
  // The digits run 0-9 and then a-z, so 35 is the last single digit and 36 carries over to "10".
  // Zero needs a digit as well and does not give an empty text.
  EXPECT_EQ(base36_text(35), "z");
  EXPECT_EQ(base36_text(36), "10");
  EXPECT_EQ(base36_text(0), "0");
}

TEST(ResponsesWire, ReplayKeysAndTests) {
  struct Case {
    std::string item;
    std::string kept;
  };
  // What is kept is the type, the id and the sealed reasoning; the parts that can be written from
  // the message itself are dropped. A call without an id keeps just its type, and a type that is
  // not known here keeps nothing, not even its id.
  const Case cases[] = {
      {R"({"type":"reasoning","id":"rs_1","summary":[],"encrypted_content":"x"})",
       R"({"type":"reasoning","id":"rs_1","encrypted_content":"x"})"},
      {R"({"type":"message","role":"assistant","content":[],"id":"msg_1"})",
       R"({"type":"message","id":"msg_1"})"},
      {R"({"type":"function_call","call_id":"c","name":"f","arguments":"{}"})",
       R"({"type":"function_call"})"},
      {R"({"type":"compaction","id":"cmp_1"})", "{}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(responses_replay_item(Value::parse(c.item)).dump(), c.kept);
  // The type is compared with its case, so "Reasoning" is not a reasoning item.
  EXPECT_FALSE(responses_reasoning_item_test(Value::parse(R"({"type":"Reasoning"})")));

  Responses wire;
  completion::CompletionRequest request;
  // The request's own tool list stays empty throughout, so these answers come from the additional
  // parameters alone. An empty array counts as no tools, and so does an object in place of the
  // array.
  request.additional_params = Value::parse(R"({"tools":[]})");
  EXPECT_FALSE(responses_has_tools(wire, request));
  request.additional_params = Value::parse(R"({"tools":[{"type":"web_search"}]})");
  EXPECT_TRUE(responses_has_tools(wire, request));
  request.additional_params = Value::parse(R"({"tools":{}})");
  EXPECT_FALSE(responses_has_tools(wire, request));
}

TEST(ResponsesInput, ItemsBoundariesAndPartStarts) {
  Responses wire;
  wire.provider.dialect.quirks.responses.system_role = "developer";
  // A local id has no text that a provider has seen, so the lowering mints one, "tool-0" here, and
  // writes the same text on the call and on its result.
  const auto local = message::CallId::local(message::Uuid::random_v4());
  message::Image png{Source{Source::Base64{"QUJD"}}, message::ImageMediaType::png, std::nullopt,
                     std::nullopt};
  std::vector<std::shared_ptr<const message::Message>> messages = {
      shared(message::Message::system("rules")),
      shared(message::Message::user({text("hi"), text("  "), png})),
      shared(message::Message::assistant(
          {{text("a"), text("b"),
            message::ToolCall{
                local, {"search", Value::parse(R"({"q":1})"), std::nullopt}, std::nullopt}},
           std::nullopt,
           std::nullopt})),
      shared(message::Message::user(
          {message::ToolResult{local, "search", {text("one")}, false},
           message::ToolResult{message::CallId::provider("p"), "search", {}, false}})),
  };
  ToolKinds kinds;
  // The last argument asks for the guarded replay; it is off here.
  auto lowered = lower_responses_input(messages, wire, "m", kinds, false);
  ASSERT_TRUE(lowered);
  std::vector<std::string> dumped;
  for (const auto& item : lowered->items)
    dumped.push_back(item.dump());
  // The user message splits into one item per part, and its blank text gives none. The assistant
  // ids carry the message's index, 2, and the second text adds "_1" to stay distinct. A result
  // with a single text is written as a plain string, one without content as an empty array.
  EXPECT_EQ(
      dumped,
      (std::vector<std::string>{
          R"({"type":"message","role":"developer","content":[{"type":"input_text","text":"rules"}]})",
          R"({"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}]})",
          R"({"type":"message","role":"user","content":[{"type":"input_image","detail":"auto","image_url":"data:image/png;base64,QUJD"}]})",
          R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"a","annotations":[]}],"status":"completed","id":"msg_gantry_2"})",
          R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"b","annotations":[]}],"status":"completed","id":"msg_gantry_2_1"})",
          R"({"type":"function_call","call_id":"tool-0","name":"search","arguments":"{\"q\":1}"})",
          R"({"type":"function_call_output","call_id":"tool-0","output":"one","status":"completed"})",
          R"({"type":"function_call_output","call_id":"p","output":[],"status":"completed"})",
      }));
  // Each boundary is the number of items written once that message is done: 1 for the system text,
  // 2 more for the user, 3 for the assistant and 2 for the results give 1, 3, 6, 8.
  EXPECT_EQ(lowered->boundaries, (std::vector<std::size_t>{1, 3, 6, 8}));
  // The leading system message has no entry, so there are three for four messages and index 0
  // means the user message.
  ASSERT_EQ(lowered->part_starts.size(), 3u);
  const auto starts = [&](std::size_t message) {
    const auto held = lowered->part_starts[message];
    return std::vector<std::size_t>(held.begin(), held.end());
  };
  // The blank part writes no item, so its start is the same as that of the image behind it: 1, 2,
  // 2.
  EXPECT_EQ(starts(0), (std::vector<std::size_t>{1, 2, 2}));
  EXPECT_EQ(starts(1), (std::vector<std::size_t>{3, 4, 5}));
  EXPECT_EQ(starts(2), (std::vector<std::size_t>{6, 7}));

  // A history of nothing but a system message still gets its boundary, but has no part starts.
  auto only_system =
      lower_responses_input({shared(message::Message::system("s"))}, wire, "m", kinds, false);
  EXPECT_EQ(only_system->boundaries, (std::vector<std::size_t>{1}));
  EXPECT_TRUE(only_system->part_starts.empty());
}

TEST(ResponsesInput, GuardedReplayDropsUnsealedReasoningAndTheNextNative) {
  Responses wire;
  // With this set, a guarded lowering leaves out a reasoning item that has no encrypted content.
  wire.provider.dialect.quirks.responses.reasoning_ciphertext = true;
  auto reasoning = with_native(message::Reasoning{"r", false, std::nullopt},
                               R"({"type":"reasoning","id":"rs_1","summary":[]})");
  // A second reasoning item, also without encrypted content, stands between the first and the
  // call, so the effect on the next native item has to reach past it.
  auto second = with_native(message::Reasoning{"r2", false, std::nullopt},
                            R"({"type":"reasoning","id":"rs_2","summary":[]})");
  auto call = with_native(
      message::ToolCall{
          message::CallId::provider("c1"), {"f", Value::object(), std::nullopt}, std::nullopt},
      R"({"type":"function_call","id":"fc_1","call_id":"c1","name":"f","arguments":"{}"})");
  std::vector<std::shared_ptr<const message::Message>> messages = {
      shared(message::Message::user({text("q")})),
      shared(message::Message::assistant({{reasoning, second, call}, std::nullopt, std::nullopt}))};
  ToolKinds kinds;
  auto guarded = lower_responses_input(messages, wire, "m", kinds, true);
  ASSERT_TRUE(guarded);
  // Both reasoning items are gone, which leaves the question and the call.
  ASSERT_EQ(guarded->items.size(), 2u);
  // The call is written from its own fields, without the provider's id "fc_1", because the
  // reasoning items it followed are no longer sent.
  EXPECT_EQ(guarded->items[1].dump(),
            R"({"type":"function_call","call_id":"c1","name":"f","arguments":"{}"})");
  auto stored = lower_responses_input(messages, wire, "m", kinds, false);
  // Without the guard all four items stay, and the call is replayed with its id.
  ASSERT_EQ(stored->items.size(), 4u);
  EXPECT_EQ(stored->items[3]["id"], "fc_1");

  // A stale hint that says function_call wins over the custom-name list; a hint id without the
  // kind's prefix is not sent.
  auto stale = with_native(
      message::ToolCall{
          message::CallId::provider("c2"), {"patch", Value::object(), std::nullopt}, std::nullopt},
      R"({"type":"function_call","id":"x_1"})", true);
  // Lists `patch` as a custom tool, so the expected `function_call` below can come from nowhere
  // but the hint on the call.
  ToolKinds custom{{"patch"}, {}};
  auto hinted = lower_responses_input(
      {shared(message::Message::assistant({{stale}, std::nullopt, std::nullopt}))}, wire, "m",
      custom, false);
  EXPECT_EQ(hinted->items[0].dump(),
            R"({"type":"function_call","call_id":"c2","name":"patch","arguments":"{}"})");
  // A single part that the API has no form for refuses the whole input.
  auto refused = lower_responses_input(
      {shared(message::Message::user({message::Audio{Source{Source::Base64{"A"}}, std::nullopt}}))},
      wire, "m", kinds, false);
  EXPECT_EQ(refused.error().text(),
            "RequestError: the Responses API cannot carry this audio; prepare the request first");
}

}  // namespace
}  // namespace gantry_core::providers::openai

namespace gantry_core::providers::openai {
namespace {

using completion::CompletionRequest;

// Gives the body or "error: " and the message as one string, so a table can expect either. The
// context is taken by value: what the builder writes into it is lost here, and a test that reads
// it back has to call the builder itself.
std::string build(const Responses& wire, const CompletionRequest& request, bool codex = false,
                  ResponsesBodyContext context = {}) {
  auto body = build_responses_request(wire, request, codex, context);
  return body ? body->dump() : "error: " + body.error().text();
}

TEST(ResponsesRequest, InstructionsLiftingTable) {
  using SI = catalog::openai::SystemInstructions;
  // The body is compared as text, so the order of keys and of input items is part of each
  // expectation.
  struct Case {
    SI mode;
    // The instructions set on the provider, which are joined with the lifted system text.
    std::optional<std::string> configured;
    std::vector<std::shared_ptr<const message::Message>> messages;
    std::string body;
  };
  auto sys = [](std::string t) { return shared(message::Message::system(std::move(t))); };
  auto user = [](std::string t) { return shared(message::Message::user({text(std::move(t))})); };
  // `instructions` lifts the system messages in front; a later one stays in the input. If lifting
  // would leave no input at all, as in the first case, the message stays where it is.
  // `all_instructions` lifts the later ones too, and reports an error when nothing else remains.
  const std::vector<Case> cases = {
      {SI::instructions,
       "C",
       {sys("a")},
       R"({"model":"m","input":[{"type":"message","role":"system","content":[{"type":"input_text","text":"a"}]}],"instructions":"C"})"},
      {SI::all_instructions,
       std::nullopt,
       {sys("a")},
       "error: RequestError: OpenAI Responses request input must contain at least one non-system "
       "item (system messages were lifted into the top-level `instructions` field)"},
      {SI::instructions,
       std::nullopt,
       {user("u"), sys("late")},
       R"({"model":"m","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]},{"type":"message","role":"system","content":[{"type":"input_text","text":"late"}]}]})"},
      {SI::all_instructions,
       std::nullopt,
       {user("u"), sys("late")},
       R"({"model":"m","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]}],"instructions":"late"})"},
      {SI::instructions,
       "be kind",
       {sys("always be kind here"), user("u")},
       R"({"model":"m","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]}],"instructions":"always be kind here"})"},
      {SI::instructions,
       "C",
       {sys(" x "), user("u")},
       R"({"model":"m","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]}],"instructions":"C\n\nx"})"},
      {SI::instructions,
       std::nullopt,
       {sys("   "), user("u")},
       R"({"model":"m","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]}]})"},
      {SI::instructions,
       std::nullopt,
       {},
       "error: RequestError: OpenAI Responses request input must contain at least one item"},
  };
  for (const auto& c : cases) {
    // A fresh wire for each case, so no configured instructions carry over.
    Responses wire;
    wire.model = "m";
    wire.system_instructions = c.mode;
    wire.provider.instructions = c.configured;
    CompletionRequest request;
    request.messages = c.messages;
    EXPECT_EQ(build(wire, request), c.body);
  }
}

TEST(ResponsesRequest, ToolsInputAndChoice) {
  Responses wire;
  wire.model = "m";
  // Strict tools have their schema completed: a bare object type gains empty `properties`, an
  // empty `required` list and `additionalProperties` set to false.
  wire.strict_tools = true;
  CompletionRequest request;
  request.messages = {shared(message::Message::user({text("u")}))};
  auto tool = std::make_shared<completion::ToolDefinition>();
  tool->name = "f";
  tool->parameters = Value::parse(R"({"type":"object"})");
  request.tools = {tool};
  // Names picked this way become an `allowed_tools` choice in the mode "required". They are
  // written as given; neither "a" nor "b" is among the tools sent.
  request.tool_choice = completion::ToolChoice{completion::ToolChoice::Mode::one_of, {"a", "b"}};
  ResponsesBodyContext context;
  // Tools from the context go behind the request's own.
  context.tools = Value::parse(R"([{"type":"web_search"}])");
  // Input items from the section go in front of the conversation, so the call "c1" comes before
  // the user's message.
  context.section = Value::parse(
      R"({"input":[{"type":"function_call","call_id":"c1","name":"f","arguments":"{}"}]})");
  EXPECT_EQ(
      build(wire, request, false, context),
      R"({"model":"m","input":[{"type":"function_call","call_id":"c1","name":"f","arguments":"{}"},{"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]}],"tool_choice":{"type":"allowed_tools","mode":"required","tools":[{"type":"function","name":"a"},{"type":"function","name":"b"}]},"tools":[{"type":"function","name":"f","parameters":{"type":"object","properties":{},"additionalProperties":false,"required":[]},"strict":true},{"type":"web_search"}]})");

  struct Failure {
    std::string tools;
    std::string section;
    std::string text;
  };
  // The first payload lacks a tool's `type`, the second gives a number where a list of items
  // belongs. Each message names the option at fault, and the second one quotes the value.
  const Failure failures[] = {
      {R"([{"name":"x"}])", "{}",
       "RequestError: Invalid OpenAI Responses tools payload in additional_params: missing field "
       "`type`"},
      {"[]", R"({"input":5})",
       "RequestError: the OpenAI Responses `input` option must be an array of items, got 5"},
  };
  for (const auto& f : failures) {
    ResponsesBodyContext c;
    c.tools = Value::parse(f.tools);
    c.section = Value::parse(f.section);
    EXPECT_EQ(build(wire, request, false, c), "error: " + f.text);
  }
  // A null `input` counts as absent and does not fail, but it is still listed as consumed. The
  // builder is called directly because `consumed` is written into the context.
  ResponsesBodyContext null_input;
  null_input.section = Value::parse(R"({"input":null})");
  request.tool_choice.reset();
  request.tools.clear();
  ASSERT_TRUE(build_responses_request(wire, request, false, null_input));
  EXPECT_EQ(null_input.consumed, std::vector<std::string>{"input"});
  // A choice among no names at all is an error, since an empty list could not be met by a call.
  request.tool_choice = completion::ToolChoice{completion::ToolChoice::Mode::one_of, {}};
  EXPECT_EQ(build(wire, request),
            "error: RequestError: ToolChoice::Specific requires at least one function name");
}

TEST(ResponsesRequest, CodexDropsSamplingAndFormat) {
  Responses wire;
  wire.model = "m";
  CompletionRequest request;
  request.messages = {shared(message::Message::user({text("u")}))};
  // JSON has no form for NaN, so the value is written as null.
  request.temperature = std::nan("");
  request.max_tokens = 9;
  // The title is empty and so is the format's name: an empty title is taken as it is, not replaced
  // by a default.
  request.output_schema = Value::parse(R"({"title":"","type":"object"})");
  EXPECT_EQ(
      build(wire, request),
      R"({"model":"m","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]}],"max_output_tokens":9,"temperature":null,"text":{"format":{"type":"json_schema","name":"","schema":{"title":"","type":"object","properties":{},"additionalProperties":false,"required":[]},"strict":true}}})");
  // The same request for Codex: the token limit, the temperature and the output format are left
  // out without an error.
  EXPECT_EQ(
      build(wire, request, true),
      R"({"model":"m","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]}]})");
}

TEST(ResponsesRequest, CacheBreakpointOnTheItemBeforeThePosition) {
  Responses wire;
  wire.provider.dialect.name = "openai";
  CompletionRequest request;
  request.messages = {
      shared(message::Message::user({text("u")})),
      shared(message::Message::assistant(
          {{message::ToolCall{
               message::CallId::provider("c"), {"f", Value::object(), std::nullopt}, std::nullopt}},
           std::nullopt,
           std::nullopt})),
      shared(message::Message::user(
          {message::ToolResult{message::CallId::provider("c"), "f", {text("out")}, false}})),
  };
  ResponsesBodyContext context;
  // The position counts messages, so 3 means after the third one. The mark goes on the item before
  // it, the tool result at index 2.
  context.breakpoints = {{CacheBreakpoint::Kind::message, 3, 0}};
  // The mark depends on the model: the first name gets it, the second keeps the plain string.
  for (std::string model : {"gpt-5.6", "gpt-5.5"}) {
    wire.model = model;
    auto body = Value::parse(build(wire, request, false, context));
    // A plain string has no place for a mark, so a marked output is rewritten as a list with one
    // text part. Its being an array is therefore the sign that the mark was placed.
    const bool marked = body["input"][2]["output"].is_array();
    EXPECT_EQ(marked, model == "gpt-5.6") << model;
    if (marked) {
      EXPECT_EQ(
          body["input"][2]["output"].dump(),
          R"([{"type":"input_text","text":"out","prompt_cache_breakpoint":{"mode":"explicit"}}])");
    }
  }
  wire.model = "gpt-5.6";
  // Switching the cache off wins over the breakpoint, even on a model that would take it.
  context.cache = completion::CacheRetention::none;
  EXPECT_EQ(Value::parse(build(wire, request, false, context))["input"][2]["output"], "out");
}

}  // namespace
}  // namespace gantry_core::providers::openai

#include "gantry/core/providers/openai/responses_api/options.h"

namespace gantry_core::providers::openai {
namespace {

using completion::CompletionOptions;
using completion::Effort;
using completion::Mapping;
using completion::Reasoning;

// "place {...}", "honoured: note", "refused: reason" or "nothing".
std::string answer(const Mapping& m) {
  // The words differ from the kind names: `send` is printed as "place" with its value, while
  // `place` is printed as "markers".
  switch (m.kind()) {
    case Mapping::Kind::nothing:
      return "nothing";
    case Mapping::Kind::send:
      return "place " + m.value().dump();
    case Mapping::Kind::honoured:
      return "honoured: " + m.reason();
    case Mapping::Kind::place:
      return "markers";
    // Leaves the switch for the return below, which also gives the compiler a value on every path.
    case Mapping::Kind::refuse:
      break;
  }
  return "refused: " + m.reason();
}

TEST(ResponsesOptions, UpstreamByOptionTable) {
  using catalog::openai::Contract;
  // `slot` is the index into the list of answers, one per option. One set of options can be looked
  // at in several slots, as with the seed in slot 6 and the stop texts in slot 7.
  struct Case {
    std::string upstream;
    Contract contract;
    std::string model;
    CompletionOptions options;
    std::size_t slot;
    std::string expected;
  };
  auto reasoning = [](Reasoning r) {
    CompletionOptions o;
    o.reasoning = r;
    return o;
  };
  // Captures `reasoning` by reference, which is fine because both lambdas live to the end of the
  // test.
  auto effort = [&](Effort e) { return reasoning(Reasoning::with_effort(e)); };
  CompletionOptions verbosity_low;
  verbosity_low.verbosity = completion::Verbosity::low;
  CompletionOptions verbosity_medium;
  verbosity_medium.verbosity = completion::Verbosity::medium;
  CompletionOptions seed_stop;
  seed_stop.seed = 7;
  seed_stop.stop = {"END"};
  CompletionOptions tier_default;
  tier_default.service_tier = completion::ServiceTier::standard;
  CompletionOptions cache_off;
  cache_off.cache = completion::CacheRetention::none;
  // Two options at once: one is refused for an unknown provider while the other counts as
  // honoured.
  CompletionOptions keyed;
  keyed.cache_key = "k";
  keyed.top_p = 0.5;

  // Provider names are compared with their case, so "OpenAI" is not "openai" and has no known
  // mapping. Elsewhere the contract, the provider and the model decide together. A model name that
  // is not recognized, like "my-model", gets the option sent, where "gpt-4.1" is refused.
  const std::vector<Case> cases = {
      {"OpenAI", Contract::openai, "m", keyed, 5,
       "refused: no Responses option mapping is known for this provider; send it through "
       "`additional_params`"},
      {"OpenAI", Contract::openai, "m", keyed, 8,
       "honoured: the provider routes its prompt cache without a key"},
      {"xai", Contract::xai, "grok-x", effort(Effort::minimal), 0,
       "refused: xAI has no `minimal` effort level"},
      {"xai", Contract::xai, "grok-x", effort(Effort::high), 0,
       R"(place {"reasoning":{"effort":"high"}})"},
      {"xai", Contract::xai, "grok-4-fast-non-reasoning", reasoning(Reasoning::off()), 0,
       "honoured: the model does not reason"},
      {"xai", Contract::xai, "grok-x", reasoning(Reasoning::off()), 0,
       "refused: a reasoning Grok model cannot turn reasoning off"},
      {"codex", Contract::codex, "m", effort(Effort::xhigh), 0,
       R"(place {"reasoning":{"effort":"xhigh","summary":"auto"}})"},
      {"codex", Contract::codex, "m", reasoning(Reasoning::off()), 0,
       R"(place {"reasoning":{"effort":"none"}})"},
      {"openai", Contract::openai, "gpt-4.1", verbosity_low, 3,
       "refused: this model takes only `medium` verbosity"},
      {"openai", Contract::openai, "gpt-4.1", verbosity_medium, 3,
       "honoured: `medium` is the model's only verbosity"},
      {"openai", Contract::openai, "my-model", verbosity_low, 3,
       R"(place {"text":{"verbosity":"low"}})"},
      {"openai", Contract::openai, "gpt-4o", effort(Effort::low), 0,
       "refused: the model does not reason"},
      {"openai", Contract::openai, "gpt-4o", seed_stop, 6,
       "refused: Responses has no seed parameter"},
      {"openai", Contract::openai, "gpt-4o", seed_stop, 7,
       "refused: Responses has no stop parameter"},
      {"moonshot", Contract::openai, "kimi-k3-preview", effort(Effort::high), 0,
       R"(place {"reasoning":{"effort":"high"}})"},
      {"moonshot", Contract::openai, "kimi-k2", effort(Effort::high), 0,
       "refused: this model takes no such effort level"},
      {"minimax", Contract::openai, "MiniMax-M3.1", tier_default, 2,
       "honoured: the standard tier is the only one"},
      {"minimax", Contract::openai, "minimax-m3", tier_default, 2,
       R"(place {"service_tier":"standard"})"},
      {"minimax", Contract::openai, "minimax-m3", reasoning(Reasoning::off()), 0,
       R"(place {"reasoning":{"effort":"none"}})"},
      {"minimax", Contract::openai, "minimax-m3.1", reasoning(Reasoning::off()), 0,
       "refused: thinking cannot be disabled on this model"},
      {"groq", Contract::openai, "acme/gpt-oss-mini", reasoning(Reasoning::off()), 0,
       "refused: GPT-OSS cannot turn reasoning off"},
      {"openrouter", Contract::openai, "openai/gpt-5.6", cache_off, 1,
       R"(place {"prompt_cache_options":{"mode":"explicit"}})"},
      {"openrouter", Contract::openai, "openai/gpt-5.5", cache_off, 1,
       "refused: this upstream caches automatically and cannot be stopped"},
  };
  for (const auto& c : cases) {
    Responses wire;
    wire.provider.dialect.name = c.upstream;
    wire.provider.dialect.quirks.responses.contract = c.contract;
    wire.model = c.model;
    // Answers come back for all slots at once; each case checks one of them.
    auto answers = map_openai_options(wire, {}, c.options);
    EXPECT_EQ(answer(answers[c.slot]), c.expected) << c.upstream << " " << c.model;
  }
  // With no option set, each slot answers `nothing`, so a plain request gains no fields.
  Responses wire;
  wire.provider.dialect.name = "openai";
  for (const auto& a : map_openai_options(wire, {}, {}))
    EXPECT_EQ(answer(a), "nothing");
}

}  // namespace
}  // namespace gantry_core::providers::openai

#include "gantry/core/driver/recorder.h"
#include "gantry/core/providers/openai/responses_api/recorder.h"
#include "gantry/core/providers/openai/wire/chat_recorder.h"

namespace gantry_core::providers::openai {
namespace {

TEST(ReplyRecorders, StatusModelIdAndErrorsMasked) {
  // Filled by the recorder's callback through a reference, so it is declared before the recorder
  // and outlives it.
  std::vector<serve::ExchangeEntry> entries;
  auto recorder = std::make_shared<serve::Recorder>(
      serve::RecorderFields{}, "call",
      [&](const serve::ExchangeEntry& entry) { entries.push_back(entry); });
  {
    // The inner scope ends the record before the entries are read below.
    driver::ExchangeRecord record(recorder, 1);
    // The value to be masked; it is placed inside the response id of the next event.
    record.secrets = {"sk-secret"};
    // Text that is not JSON is turned down and leaves no entry.
    EXPECT_FALSE(record_responses_reply("not json", record));
    EXPECT_TRUE(record_responses_reply(
        R"({"type":"response.created","response":{"status":"in_progress","id":"resp_sk-secret"}})",
        record));
    EXPECT_TRUE(record_responses_reply(
        R"({"type":"response.incomplete","response":{"status":"incomplete","model":"gpt-x","incomplete_details":{"reason":"max_output_tokens"}}})",
        record));
    EXPECT_TRUE(record_responses_reply(
        R"({"type":"error","code":"rate_limit_exceeded","message":"slow down"})", record));
    // The chat form is recorded into the same record; its finish reason takes the place that the
    // status has for Responses.
    EXPECT_TRUE(record_chat_reply(R"({"id":"c1","model":"m","choices":[{"finish_reason":"stop"}]})",
                                  record));
    record.finished = true;
  }
  std::vector<std::string> seen;
  for (const auto& entry : entries) {
    if (const auto* facts = std::get_if<serve::ReplyFacts>(&entry.payload)) {
      // A missing text is shown as "-", so the place of each fact stays visible.
      std::string line = "facts";
      for (const auto& t : facts->texts)
        line += "|" + t.value_or("-");
      seen.push_back(line + " id=" + entry.captured.value_or("-"));
    } else if (const auto* error = std::get_if<serve::ProviderErrorNote>(&entry.payload)) {
      seen.push_back("error|" + error->message.value_or("-"));
    }
  }
  // Four texts were accepted but three entries are expected: the "in_progress" event gives none of
  // its own.
  ASSERT_EQ(seen.size(), 3u);
  // Checks the start of the line and leaves open what follows `id=`; the next check makes sure the
  // secret is not in it.
  EXPECT_EQ(seen[0].find("facts|incomplete|-|max_output_tokens|gpt-x id="), 0u) << seen[0];
  EXPECT_EQ(seen[0].find("sk-secret"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1], "error|slow down");
  EXPECT_EQ(seen[2], "facts|stop|-|-|m id=c1");
}

}  // namespace
}  // namespace gantry_core::providers::openai

#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/openai/responses_api/prepare.h"

namespace gantry_core::providers::openai {
namespace {

using Shared = std::shared_ptr<const message::Message>;

// A replayed reply whose native item leaves its text out.
Shared reply_without_its_text() {
  // The null `text` marks the place where the conversation's text goes. That text has quotes in
  // it, so putting it back also needs escaping.
  return shared(message::Message::assistant(
      {{with_native(text("Hi \"there\""),
                    R"({"type":"message","role":"assistant","id":"msg_1","status":"completed",)"
                    R"("content":[{"type":"output_text","text":null,"annotations":[]}]})")},
       std::nullopt,
       std::nullopt}));
}

// A connection's kept items never change a body: each call of a sequence (growing, edited in
// the middle, compacted at the front, back to an older history, a reused call id, the system
// message gone) writes the body the uncached path writes for it.
TEST(ResponsesInputCache, EveryCallWritesTheUncachedBody) {
  Responses wire;
  wire.model = "gpt-test";
  wire.provider.base_url = "http://127.0.0.1:9/v1";
  wire.provider.dialect.name = "openai";
  // The argument value holds a quote. Arguments are sent as a JSON string inside JSON, so it is
  // escaped twice.
  auto call = [](std::string id, std::string name) {
    return message::ToolCall{message::CallId::provider(std::move(id)),
                             {std::move(name), Value::parse(R"({"q":"a\"b"})"), std::nullopt},
                             std::nullopt};
  };
  auto result = [](std::string id, std::string out) {
    return message::ToolResult{
        message::CallId::provider(std::move(id)), "f", {text(std::move(out))}, false};
  };
  const Shared system = shared(message::Message::system("Be brief."));
  const Shared u1 = shared(message::Message::user({text("Hello")}));
  // A replayed reply that leaves its text out: the body writes the conversation's text.
  const Shared a1 = reply_without_its_text();
  const Shared a1_edited =
      shared(message::Message::assistant({{text("Hello again")}, std::nullopt, std::nullopt}));
  const Shared u2 = shared(message::Message::user({text("Search it")}));
  const Shared a2 = shared(
      message::Message::assistant({{text("On it"), call("c1", "f")}, std::nullopt, std::nullopt}));
  const Shared u3 = shared(message::Message::user({result("c1", "found")}));
  // Uses the call id "c1" a second time, with its own result in `u4`.
  const Shared a3 =
      shared(message::Message::assistant({{call("c1", "f")}, std::nullopt, std::nullopt}));
  const Shared u4 = shared(message::Message::user({result("c1", "again")}));
  const Shared summary = shared(message::Message::user({text("Summary: searched once.")}));
  const Shared later_system = shared(message::Message::system("Answer in French."));
  // The order matters, since each history meets the cache the one before left. Steps 2 and 3 are
  // equal, step 4 swaps the reply in the middle, step 5 puts a summary in place of the first
  // exchange, and step 6 goes back to the longer history. Steps 8 and 9 lose the system message,
  // and the last four add a second one in two places.
  const std::vector<std::vector<Shared>> histories = {
      {system, u1},
      {system, u1, a1, u2},
      {system, u1, a1, u2, a2, u3},
      {system, u1, a1, u2, a2, u3},
      {system, u1, a1_edited, u2, a2, u3},
      {system, summary, a2, u3},
      {system, u1, a1, u2, a2, u3},
      {system, u1, a1, u2, a2, u3, a3, u4},
      {u1, a1, u2, a2, u3, a3, u4},
      {u1, a1, u2, a2, u3},
      // System messages kept from the call before are lifted as fresh ones are.
      {system, later_system, u1, a1, u2},
      {system, later_system, u1, a1, u2, a2, u3},
      {system, u1, later_system, a1, u2},
      {system, u1, later_system, a1, u2, a2, u3},
  };
  using catalog::openai::SystemInstructions;
  for (const SystemInstructions mode :
       {SystemInstructions::instructions, SystemInstructions::all_instructions,
        SystemInstructions::input_system_messages}) {
    wire.system_instructions = mode;
    // One cache for all histories of a mode and a new one for the next mode, so nothing kept under
    // one way of lifting is used under another.
    ResponsesInputCache cache;
    std::size_t step = 0;
    for (const auto& history : histories) {
      completion::CompletionRequest request;
      request.messages = history;
      // The body without a cache is the measure; it depends on nothing from earlier steps.
      auto plain = prepare_responses_request(wire, request, true);
      auto kept = prepare_responses_request(wire, request, true, &cache);
      ASSERT_TRUE(plain && kept) << step;
      EXPECT_EQ(kept->body, plain->body) << "mode " << int(mode) << " step " << step;
      ++step;
    }
  }
  // The tenth history was met before: every message but those after the last call came from
  // the kept items.
  wire.system_instructions = SystemInstructions::instructions;
  ResponsesInputCache cache;
  // The first ten histories again, with a new cache, this time to look at what the cache holds
  // afterwards.
  for (std::size_t i = 0; i < 10; ++i) {
    completion::CompletionRequest request;
    request.messages = histories[i];
    ASSERT_TRUE(prepare_responses_request(wire, request, true, &cache));
  }
  // The ninth history had seven messages and the tenth has five of them, so the kept list was cut
  // down to the history it served last.
  ASSERT_EQ(cache.messages->size(), 5u);
  // Compared by pointer: the kept entry refers to the conversation's own message object.
  EXPECT_EQ((*cache.messages)[1]->message, a1);
}

// Local call ids are minted "tool-0", "tool-1", ... over the whole history; the cache goes on
// from the last call's ids while its messages stay in front, and mints again when a later message
// takes a minted text, an earlier one is edited, or the history is cut.
TEST(ResponsesInputCache, CallIdsGoOnAsAFreshLoweringMintsThem) {
  Responses wire;
  wire.model = "gpt-test";
  wire.provider.base_url = "http://127.0.0.1:9/v1";
  wire.provider.dialect.name = "openai";
  auto call = [](message::CallId id) {
    return message::ToolCall{std::move(id), {"f", Value::object(), std::nullopt}, std::nullopt};
  };
  auto calling = [&](message::CallId id) {
    return shared(message::Message::assistant({{call(id)}, std::nullopt, std::nullopt}));
  };
  auto answering = [](message::CallId id, std::string out) {
    return shared(message::Message::user({message::ToolResult{id, "f", {text(out)}, false}}));
  };
  // Local ids are random, so any stable text in the body has to come from the minting and not from
  // the id.
  const auto l1 = message::CallId::local(message::Uuid::random_v4());
  const auto l2 = message::CallId::local(message::Uuid::random_v4());
  const auto l3 = message::CallId::local(message::Uuid::random_v4());
  // A provider's id that has the very text the first local id would get.
  const auto taken = message::CallId::provider("tool-0");
  const Shared u1 = shared(message::Message::user({text("Hello")}));
  const Shared a1 = calling(l1), r1 = answering(l1, "one");
  const Shared a2 = calling(l2), r2 = answering(l2, "two");
  const Shared a3 = calling(l3), r3 = answering(l3, "three");
  const Shared at = calling(taken), rt = answering(taken, "taken");
  // Answers the same call as `r1` with other text, so the ids are unchanged while the message is a
  // new one.
  const Shared edited = answering(l1, "one, edited");
  // Audio cannot be carried, so the history with this message is refused.
  const Shared heard = shared(message::Message::user({message::Audio{}}));
  const std::vector<std::vector<Shared>> histories = {
      {u1, a1, r1},
      {u1, a1, r1, a2, r2},
      // A provider id that is a minted text moves the local ids on.
      {u1, a1, r1, a2, r2, at, rt},
      {u1, a1, r1, a2, r2, at, rt, a3, r3},
      // An edit in the middle, then growth again.
      {u1, a1, edited, a2, r2, at, rt, a3, r3},
      {u1, a1, edited, a2, r2, at, rt, a3, r3, a2, r2},
      // A refused input leaves nothing the next call goes on from.
      {u1, a1, edited, a2, r2, heard},
      {u1, a1, edited, a2, r2, a3, r3},
      // Cut back (a compaction or a reset), then grown.
      {u1, a2, r2},
      {u1, a2, r2, a1, r1},
  };
  // One cache across all steps: each history is lowered on top of what the previous one left, the
  // refused one included.
  ResponsesInputCache cache;
  std::size_t step = 0;
  for (const auto& history : histories) {
    SCOPED_TRACE(step++);
    completion::CompletionRequest request;
    request.messages = history;
    auto plain = prepare_responses_request(wire, request, true);
    auto kept = prepare_responses_request(wire, request, true, &cache);
    // A history refused without the cache has to be refused with it, and with the same message.
    ASSERT_EQ(plain.has_value(), kept.has_value());
    if (!plain) {
      EXPECT_EQ(kept.error().text(), plain.error().text());
      continue;
    }
    EXPECT_EQ(kept->body, plain->body);
  }
}

// The kept list is shared with the input lowered from it: while that input is held (its body
// being written), a call over an edited history leaves it whole and keeps a list of its own;
// once it is let go, a longer history adds to the cache's list where it stands.
TEST(ResponsesInputCache, AHeldListIsNotChanged) {
  Responses wire;
  wire.model = "gpt-test";
  const Shared u1 = shared(message::Message::user({text("one")}));
  const Shared a1 =
      shared(message::Message::assistant({{text("two")}, std::nullopt, std::nullopt}));
  const Shared a1_edited =
      shared(message::Message::assistant({{text("edited")}, std::nullopt, std::nullopt}));
  const Shared u2 = shared(message::Message::user({text("three")}));
  ResponsesInputCache cache;
  // Lowers with the shared cache and a fresh `ToolKinds` each time. On failure it notes the error
  // and returns an empty input, so the test can go on.
  auto lower = [&](const std::vector<Shared>& history) {
    ToolKinds kinds;
    auto lowered = lower_responses_input(history, wire, "m", kinds, false, &cache);
    EXPECT_TRUE(lowered);
    return lowered ? std::move(*lowered) : LoweredInput{};
  };
  // Copies the texts out, so a later comparison shows whether the held input's own bytes have
  // changed. An item without a kept text is shown as "fresh".
  auto bytes = [](const LoweredInput& input) {
    std::vector<std::string> out;
    for (const auto* kept : input.kept)
      out.push_back(kept ? std::string(kept->bytes) : "fresh");
    return out;
  };
  // Lists the messages by address: an edited message is another object even if it stands in the
  // same place.
  auto texts = [&](const KeptMessages& list) {
    std::vector<const message::Message*> out;
    for (std::size_t i = 0; i < list.size(); ++i)
      out.push_back(list[i]->message.get());
    return out;
  };

  (void)lower({u1, a1, u2});
  // The result of the first call was let go at once, so this is the only input still holding the
  // list.
  const LoweredInput held = lower({u1, a1, u2});
  ASSERT_EQ(held.kept.size(), 3u);
  const auto held_bytes = bytes(held);
  const KeptMessages* held_list = held.kept_messages.get();
  // The input shares the cache's list and does not copy it. This sharing is why the next call may
  // not change the list in place.
  EXPECT_EQ(held_list, cache.messages.get());

  // The history differs at index 1 while `held` still points at the old list, so the cache has to
  // move to another one.
  LoweredInput edited = lower({u1, a1_edited, u2});
  EXPECT_NE(cache.messages.get(), held_list);
  EXPECT_EQ(bytes(held), held_bytes);
  EXPECT_EQ(texts(*held.kept_messages),
            (std::vector<const message::Message*>{u1.get(), a1.get(), u2.get()}));
  EXPECT_EQ(texts(*cache.messages),
            (std::vector<const message::Message*>{u1.get(), a1_edited.get(), u2.get()}));
  // The edited reply is lowered afresh: it stands for a text of its own, not the held one's.
  ASSERT_EQ(edited.kept.size(), 3u);
  // The message in front of the edit is the same, so both lists point to one and the same kept
  // item for it.
  EXPECT_EQ(edited.kept[0], held.kept[0]);
  ASSERT_NE(edited.kept[1], nullptr);
  EXPECT_NE(edited.kept[1], held.kept[1]);
  EXPECT_NE(std::string(edited.kept[1]->bytes).find("edited"), std::string::npos);

  // Just an address to compare with later. The block below destroys `edited`, after which the
  // cache alone holds this list.
  const KeptMessages* own = cache.messages.get();
  { const LoweredInput dropped = std::move(edited); }
  const LoweredInput longer = lower({u1, a1_edited, u2, a1});
  // With no other holder, the fourth message is added to the list in place; a new list would have
  // another address.
  EXPECT_EQ(cache.messages.get(), own);
  EXPECT_EQ(texts(*cache.messages),
            (std::vector<const message::Message*>{u1.get(), a1_edited.get(), u2.get(), a1.get()}));
  ASSERT_EQ(longer.kept.size(), 4u);
  // Each message here gives one item, so item 2 is the first item of message 2. The input points
  // straight into the list's storage.
  EXPECT_EQ(longer.kept[2], cache.messages->head(2).items);
  EXPECT_EQ(longer.kept[3], cache.messages->head(3).items);

  // Whichever list they came from, the items and their places are those of a fresh lowering.
  auto same_as_fresh = [&](const LoweredInput& input, const std::vector<Shared>& history) {
    // Returns nothing because the fatal assertions inside need a void function.
    ToolKinds kinds;
    auto fresh = lower_responses_input(history, wire, "m", kinds, false);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(input.boundaries, fresh->boundaries);
    EXPECT_EQ(input.part_starts, fresh->part_starts);
    ASSERT_EQ(input.items.size(), fresh->items.size());
    for (std::size_t i = 0; i < input.items.size(); ++i) {
      // An item without a kept text is compared through its tree, so either form has to give the
      // same bytes.
      const KeptItem* kept = i < input.kept.size() ? input.kept[i] : nullptr;
      EXPECT_EQ(kept ? std::string(kept->bytes) : input.items[i].dump(), fresh->items[i].dump())
          << i;
    }
  };
  // The held input still matches its own history, although the cache has since been edited and
  // extended.
  same_as_fresh(held, {u1, a1, u2});
  same_as_fresh(longer, {u1, a1_edited, u2, a1});
  const LoweredInput again = lower({u1, a1_edited, u2, a1});
  same_as_fresh(again, {u1, a1_edited, u2, a1});
}

// The items a call lowers afresh stand for the texts it kept, their trees let go at once, as
// the items it takes from earlier calls do; an item that leaves its text out too, kept with its
// text in, so no text is left for the body to put back. What each stands for is a fresh
// lowering's item.
TEST(ResponsesInputCache, FreshItemsStandForTheirKeptTexts) {
  Responses wire;
  wire.model = "gpt-test";
  const Shared u1 = shared(message::Message::user({text("one")}));
  const Shared a1 = reply_without_its_text();
  const Shared a2 = shared(message::Message::assistant(
      {{text("two"),
        message::ToolCall{
            message::CallId::provider("c1"), {"f", Value::object(), std::nullopt}, std::nullopt}},
       std::nullopt,
       std::nullopt}));
  const Shared u2 = shared(message::Message::user(
      {message::ToolResult{message::CallId::provider("c1"), "f", {text("out")}, false}}));
  // The first history is lowered with an empty cache. The second adds one message, so its first
  // four messages can be taken as kept.
  const std::vector<std::vector<Shared>> histories = {{u1, a1, a2, u2}, {u1, a1, a2, u2, u1}};
  ResponsesInputCache cache;
  for (const auto& history : histories) {
    SCOPED_TRACE(history.size());
    ToolKinds kinds;
    auto lowered = lower_responses_input(history, wire, "m", kinds, false, &cache);
    ToolKinds fresh_kinds;
    auto fresh = lower_responses_input(history, wire, "m", fresh_kinds, false);
    ASSERT_TRUE(lowered && fresh);
    ASSERT_EQ(lowered->items.size(), fresh->items.size());
    // There is an entry for each item, so none is left to be written from a tree.
    ASSERT_EQ(lowered->kept.size(), fresh->items.size());
    // The first call lowers the reply that leaves its text out, the second takes it as kept:
    // both times it stands for its kept text, its text in.
    ASSERT_EQ(fresh->left_out_texts.size(), 1u);
    // Each entry pairs an item's index with the text it lacks.
    const std::size_t left_out_at = fresh->left_out_texts[0].first;
    EXPECT_TRUE(lowered->left_out_texts.empty());
    for (std::size_t i = 0; i < fresh->items.size(); ++i) {
      SCOPED_TRACE(i);
      // A copy, because the text is put back and a breakpoint is tried on it below.
      Value expected = fresh->items[i];
      if (i == left_out_at)
        message::restore_native_text(expected, *fresh->left_out_texts[0].second);
      ASSERT_NE(lowered->kept[i], nullptr);
      // The tree is null, so the kept bytes are the one form of the item; code that reads `items`
      // has to look at `kept` first.
      EXPECT_TRUE(lowered->items[i].is_null());
      EXPECT_EQ(lowered->kept_bytes[i], lowered->kept[i]->bytes);
      EXPECT_EQ(std::string(lowered->kept[i]->bytes), expected.dump());
      // Placing the mark changes `expected`, so this comes after the comparison of the bytes. Its
      // answer, whether the item has a place for a mark, has to agree with the flag kept beside
      // the text.
      EXPECT_EQ(lowered->kept[i]->takes_breakpoint, place_prompt_cache_breakpoint(expected));
    }
  }
}

// A prompt-cache mark that lands on a kept item is placed on it, as on a fresh one.
TEST(ResponsesInputCache, BreakpointOnAKeptItem) {
  Responses wire;
  wire.provider.dialect.name = "openai";
  wire.model = "gpt-5.6";
  const std::vector<Shared> first = {
      shared(message::Message::user({text("u")})),
      shared(message::Message::assistant(
          {{message::ToolCall{
               message::CallId::provider("c"), {"f", Value::object(), std::nullopt}, std::nullopt}},
           std::nullopt,
           std::nullopt})),
      shared(message::Message::user(
          {message::ToolResult{message::CallId::provider("c"), "f", {text("out")}, false}})),
  };
  // The longer history shares its first three messages with the shorter one, so the tool result
  // comes from the cache the second time.
  std::vector<Shared> second = first;
  second.push_back(
      shared(message::Message::assistant({{text("done")}, std::nullopt, std::nullopt})));
  second.push_back(shared(message::Message::user({text("next")})));
  ResponsesInputCache cache;
  auto written = [&](const std::vector<Shared>& history, ResponsesInputCache* kept) {
    CompletionRequest request;
    request.messages = history;
    ResponsesBodyContext context;
    // Position 3 is the end of the first history but lies in the middle of the second, where the
    // item before it is a kept one.
    context.breakpoints = {{CacheBreakpoint::Kind::message, 3, 0}};
    context.input_cache = kept;
    auto body = build_responses_request(wire, request, false, context);
    EXPECT_TRUE(body);
    // Five messages give five items. Four are written from their kept texts; the marked one
    // differs from its kept text and has to be written from a tree.
    if (kept && history.size() == 5) {
      // The question, the call and the two new items; the result took the mark.
      EXPECT_EQ(context.written_items.size(), 4u);
    }
    // Joins the body's tree with the left-out texts and the kept items, so the result can be
    // compared with one that used neither.
    return serialize_with_texts(*body, "input", context.left_out_texts, context.written_items);
  };
  // The call without a cache does not touch `cache`, so the order in which the two arguments are
  // evaluated makes no difference.
  EXPECT_EQ(written(first, &cache), written(first, nullptr));
  const std::string marked = written(second, nullptr);
  EXPECT_NE(marked.find(R"("text":"out","prompt_cache_breakpoint":{"mode":"explicit"})"),
            std::string::npos);
  EXPECT_EQ(written(second, &cache), marked);
}

// Kept items' texts lie side by side and are written in runs: a conversation that grows past
// several stores of them, is edited in its middle and runs on, is written as a fresh body is,
// and a body whose items were taken before all that is still written as it was then.
TEST(ResponsesInputCache, RunsOfKeptTextsWriteTheFreshBody) {
  Responses wire;
  wire.model = "gpt-test";
  wire.provider.base_url = "http://127.0.0.1:9/v1";
  wire.provider.dialect.name = "openai";
  std::vector<Shared> history = {shared(message::Message::system("Be brief."))};
  // Adds a question and an answer. The number makes each text distinct, so a run taken from the
  // wrong place would show, and the padding makes the kept texts grow quickly.
  auto exchange = [&](std::size_t n) {
    history.push_back(shared(
        message::Message::user({text("Question " + std::to_string(n) + std::string(90, 'q'))})));
    history.push_back(shared(
        message::Message::assistant({{text("Answer " + std::to_string(n) + std::string(120, 'a'))},
                                     std::nullopt,
                                     std::nullopt})));
  };
  ResponsesInputCache cache;
  // The step is a label for failure messages; the offsets of 200 and 400 below keep the labels of
  // the phases apart.
  auto check = [&](const std::vector<Shared>& messages, std::size_t step) {
    completion::CompletionRequest request;
    request.messages = messages;
    auto plain = prepare_responses_request(wire, request, true);
    auto kept = prepare_responses_request(wire, request, true, &cache);
    ASSERT_TRUE(plain && kept) << step;
    EXPECT_EQ(kept->body, plain->body) << "step " << step;
  };

  // A body's items taken from the kept texts, held while the conversation goes on.
  for (std::size_t n = 0; n < 4; ++n)
    exchange(n);
  check(history, 0);
  // A copy of the pointers, so the early messages stay alive and unchanged when `history` is
  // edited.
  const std::vector<Shared> early = history;
  completion::CompletionRequest early_request;
  early_request.messages = early;
  ResponsesBodyContext held;
  held.input_cache = &cache;
  auto held_body = build_responses_request(wire, early_request, false, held);
  ASSERT_TRUE(held_body);
  // Shows that the body really refers to kept texts; otherwise the last comparison would prove
  // nothing about them.
  EXPECT_FALSE(held.written_items.empty());

  // Checked after each exchange, so a change of store at any length up to 241 messages is met.
  for (std::size_t n = 4; n < 120; ++n) {
    exchange(n);
    check(history, n);
  }
  // Index 0 is the system message and the question of exchange n is at 1 + 2n, so 41 is the
  // question of exchange 20.
  history[41] = shared(message::Message::user({text("Question 20, asked again")}));
  check(history, 200);
  for (std::size_t n = 120; n < 130; ++n) {
    exchange(n);
    check(history, n + 200);
  }
  // Removes indexes 7 and 8, the question and the answer of exchange 3, so the turns still
  // alternate.
  history.erase(history.begin() + 7, history.begin() + 9);
  check(history, 400);

  ResponsesBodyContext fresh;
  auto fresh_body = build_responses_request(wire, early_request, false, fresh);
  ASSERT_TRUE(fresh_body);
  // The held body is written only now, after the growth, the edit and the cut, so the texts it
  // refers to must have outlived all three. The fresh body has no kept items and needs no list of
  // them.
  EXPECT_EQ(serialize_with_texts(*held_body, "input", held.left_out_texts, held.written_items),
            serialize_with_texts(*fresh_body, "input", fresh.left_out_texts));
}

// A long replayed reply, with escapes and text beyond ASCII, is kept without its text, which
// each body writes from the conversation: every call of a sequence (the reply kept, then
// reused, then the history cut before it and grown again) writes the body the message tree
// writes, and the kept item holds the text's place, not the text.
TEST(ResponsesInputCache, ALongReplyIsKeptWithoutItsText) {
  Responses wire;
  wire.model = "gpt-test";
  wire.provider.base_url = "http://127.0.0.1:9/v1";
  wire.provider.dialect.name = "openai";
  std::string reply;
  // Whole copies of the piece are added until there are at least 204800 bytes, so no character is
  // cut. The piece has quotes, a backslash, control characters, and UTF-8 characters of two, three
  // and four bytes.
  while (reply.size() < 200 * 1024)
    reply +=
        "a \"quote\", a back\\slash,\n\t\x01\x1f\x7f caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80 /";
  const Shared u1 = shared(message::Message::user({text("Write a lot.")}));
  const Shared a1 = shared(message::Message::assistant(
      {{with_native(text(reply),
                    R"({"type":"message","role":"assistant","id":"msg_1","status":"completed",)"
                    R"("content":[{"type":"output_text","text":null,"annotations":[]}]})")},
       std::nullopt,
       std::nullopt}));
  const Shared u2 = shared(message::Message::user({text("Thanks.")}));
  const Shared a2 = reply_without_its_text();
  const Shared u3 = shared(message::Message::user({text("Thanks again.")}));
  // The second and third are equal, so the reply is reused as it stands. The fourth drops
  // everything after the question, and the last has to keep the reply anew.
  const std::vector<std::vector<Shared>> histories = {
      {u1, a1, u2}, {u1, a1, u2, a2, u3}, {u1, a1, u2, a2, u3}, {u1}, {u1, a1, u2, a2, u3}};
  ResponsesInputCache cache;
  std::size_t step = 0;
  for (const auto& history : histories) {
    completion::CompletionRequest request;
    request.messages = history;
    // Built as a tree and dumped, without the cache, to have a second way of writing the same
    // body.
    auto tree = build_responses_body(wire, request, true);
    auto kept = prepare_responses_request(wire, request, true, &cache);
    ASSERT_TRUE(tree && kept) << step;
    EXPECT_EQ(kept->body, tree->dump()) << "step " << step;
    ++step;
  }
  // Makes sure that the index used next exists.
  ASSERT_GE(cache.messages->size(), 2u);
  const KeptMessage& kept = *(*cache.messages)[1];
  ASSERT_EQ(kept.message, a1);
  ASSERT_EQ(kept.items.size(), 1u);
  const auto& held = std::get<message::AssistantMessage>(a1->value);
  // The kept item points at the text inside the conversation's message, so it is usable as long as
  // that message lives, and the message must not be changed meanwhile.
  EXPECT_EQ(kept.items[0].text, &std::get<message::Text>(held.content.front()).text);
  // Far below the 204800 bytes of the reply, so the text cannot be in there.
  EXPECT_LT(kept.items[0].bytes.size(), 1024u);
  // A short reply's text is kept with its item.
  EXPECT_EQ((*cache.messages)[3]->items[0].text, nullptr);
}

}  // namespace
}  // namespace gantry_core::providers::openai
