// The Gemini request: option answers, parts, the body and the written request, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/driver/recorder.h"
#include "gantry/core/driver/transport.h"
#include "gantry/core/providers/gemini/options.h"
#include "gantry/core/providers/gemini/parts.h"
#include "gantry/core/providers/gemini/request.h"
#include "gantry/core/providers/gemini/wire.h"

namespace gantry_core::providers::gemini {
namespace {

using completion::CompletionRequest;
using completion::Effort;
using completion::Mapping;
using completion::Reasoning;
using json::Value;
namespace message = completion::message;

// Both catalog pointers are null, so no catalog entry can answer and the expected limits and
// levels below rest on the model id alone.
const catalog::ModelFacts no_catalog{nullptr, nullptr};

// The key is fixed as `k-123` so that tests can search for that exact text in URLs, headers, debug
// output and recorded entries. Thought replay starts as `all`; a test about another mode
// overwrites the field on its own copy.
GenerateContent wire_for(std::string model, std::string base = "https://gl.test") {
  return GenerateContent{
      {"k-123", std::move(base)}, std::move(model), std::nullopt, ThoughtReplay::all, no_catalog};
}

message::Message user_text(std::string text) {
  return message::Message::user({message::Text{std::move(text), {}, {}}});
}

// Builds the provider form of a call id. A call and its result pair up only when both are given
// the same text here.
message::CallId provider_id(std::string id) {
  return message::CallId{message::CallId::Provider{std::move(id)}};
}

// An assistant part carrying a current native record.
template <class Part>
message::AssistantContent with_native(Part part, Value item) {
  // The record goes on first and the fingerprint is filled in after, from the part as it then
  // stands. A change to the part's text or call after this helper would leave the record
  // describing other content, so build the part completely before passing it in.
  part.native = message::Native{std::move(item), 0, std::nullopt, false, std::nullopt};
  part.native->fingerprint =
      completion::message::content_fingerprint(message::AssistantContent{part});
  return part;
}

// Each tool gets the same description, so the golden text shows it twice. A null `parameters`
// value stands for a tool without a schema.
std::shared_ptr<const completion::ToolDefinition> tool(std::string name, Value parameters) {
  return std::make_shared<const completion::ToolDefinition>(
      completion::ToolDefinition{std::move(name), "Looks up a word", std::move(parameters), {}});
}

// The tool name is always `lookup`; the id is what ties the result to its call.
message::ToolResult result_of(std::string id, std::vector<message::ToolResultContent> content,
                              bool error = false) {
  return message::ToolResult{provider_id(std::move(id)), "lookup", std::move(content), error};
}

CompletionRequest request_of(std::vector<message::Message> messages) {
  return CompletionRequest::with_messages(std::move(messages));
}

// Returns the body on success and `error: ` plus the message on refusal, so one string comparison
// covers both outcomes. `url` is filled in only on success; after a refusal the caller's string
// keeps its old value.
std::string written_body(const GenerateContent& wire, const CompletionRequest& request,
                         bool stream = false, std::string* url = nullptr) {
  auto written = write_gemini_request(wire, request, stream);
  // The `RequestError: ` prefix is cut by its length of 14 characters, not searched for, so the
  // expected texts below hold just the message.
  if (!written)
    return "error: " + written.error().text().substr(std::string_view("RequestError: ").size());
  if (url) *url = written->url;
  return written->body;
}

// The comparisons are on whole strings, so member order, explicit nulls and left-out members are
// all part of what is checked. Moving a field in the writer fails here even when the JSON still
// means the same.
TEST(gemini_writer, golden_requests) {
  // A 2.5 model, whole reply: system texts wherever they stand, sampling, no tools.
  {
    // Four messages give one entry in `contents` and two system parts: the system texts are
    // gathered in their order around the user text, and the empty one leaves no part behind.
    auto request =
        request_of({message::Message::system("Be brief."), user_text("hi"),
                    message::Message::system(""), message::Message::system("Use French.")});
    request.temperature = 0.5;
    request.max_tokens = 100;
    request.options.reasoning = Reasoning::budget(1024);
    std::string url;
    // Unset `safetySettings` and `toolConfig` are written as null, while `tools` is left out
    // altogether when the request has none.
    EXPECT_EQ(
        written_body(wire_for("gemini-2.5-flash"), request, false, &url),
        R"({"contents":[{"parts":[{"text":"hi"}],"role":"user"}],"generationConfig":{"temperature":0.5,"maxOutputTokens":100,"thinkingConfig":{"thinkingBudget":1024}},"safetySettings":null,"toolConfig":null,"systemInstruction":{"parts":[{"text":"Be brief."},{"text":"Use French."}],"role":"model"}})");
    EXPECT_EQ(url, "https://gl.test/v1beta/models/gemini-2.5-flash:generateContent?key=k-123");
  }
  // A 3 model, streamed: a tool round trip with a replayed thought and a fresh call.
  {
    // The reply has four parts and three of them reach the body: the signed thought, `call 1` and
    // `call-2`. Each takes a different path through signature handling.
    message::AssistantMessage reply;
    // The record is current and its signature is padded base64, so the thought goes out exactly as
    // recorded.
    reply.content.push_back(with_native(
        message::Reasoning{"planning", false, {}},
        Value::parse(R"({"thought":true,"text":"planning","thoughtSignature":"c2lnMQ=="})")));
    // The recorded item says `old` while the part says `call 1`, and the body carries `call 1`:
    // the id comes from the part, not from the record. The recorded signature contains dashes,
    // which padded base64 does not allow, so it is dropped and nothing is put in its place.
    reply.content.push_back(with_native(
        message::ToolCall{provider_id("call 1"), {"lookup", Value::parse(R"({"w":"a"})"), {}}, {}},
        Value::parse(
            R"({"functionCall":{"name":"lookup","args":{"w":"a"},"id":"old"},"thoughtSignature":"not-base64"})")));
    // This call has no native record, so there is no signature to replay, and on this model the
    // writer adds the `skip_thought_signature_validator` text instead.
    reply.content.push_back(
        message::ToolCall{provider_id("call-2"), {"lookup", Value::parse(R"({"w":"b"})"), {}}, {}});
    // Reasoning that is only white space and has no record leaves no part in the model's turn.
    reply.content.push_back(message::Reasoning{" \n", false, {}});
    // One user message becomes two `user` entries, the tool results first and the text `thanks`
    // after them. A single text result is written as a bare string under `result`; the failed one
    // goes under `error`, and its two JSON pieces become one array, `[{"n":1},2]`.
    auto request =
        request_of({user_text("define a and b"), message::Message::assistant(reply),
                    message::Message::user({result_of("call 1", {message::Text{"first", {}, {}}}),
                                            result_of("call-2",
                                                      {message::Json{Value::parse("{\"n\":1}")},
                                                       message::Json{Value::parse("2")}},
                                                      true),
                                            message::Text{"thanks", {}, {}}})});
    // `ping` has a null schema, so its declaration ends after the description, with no
    // `parametersJsonSchema` member.
    request.tools = {tool("lookup", Value::parse(R"({"type":"object"})")), tool("ping", nullptr)};
    // `one_of` is written as mode `ANY` plus the list of allowed names.
    request.tool_choice = completion::ToolChoice{completion::ToolChoice::Mode::one_of, {"lookup"}};
    // An effort becomes a `thinkingLevel` on this model, where the 2.5 model above took a
    // `thinkingBudget` number.
    request.options.reasoning = Reasoning::with_effort(Effort::high);
    std::string url;
    EXPECT_EQ(
        written_body(wire_for("gemini-3-pro-preview"), request, true, &url),
        R"({"contents":[{"parts":[{"text":"define a and b"}],"role":"user"},{"parts":[{"thought":true,"text":"planning","thoughtSignature":"c2lnMQ=="},{"functionCall":{"name":"lookup","args":{"w":"a"},"id":"call 1"}},{"functionCall":{"name":"lookup","args":{"w":"b"},"id":"call-2"},"thoughtSignature":"skip_thought_signature_validator"}],"role":"model"},{"parts":[{"functionResponse":{"name":"lookup","id":"call 1","response":{"result":"first"}},"thought":false},{"functionResponse":{"name":"lookup","id":"call-2","response":{"error":[{"n":1},2]}},"thought":false}],"role":"user"},{"parts":[{"text":"thanks"}],"role":"user"}],"generationConfig":{"thinkingConfig":{"thinkingLevel":"high"}},"safetySettings":null,"toolConfig":{"functionCallingConfig":{"mode":"ANY","allowed_function_names":["lookup"]}},"systemInstruction":null,"tools":[{"functionDeclarations":[{"name":"lookup","description":"Looks up a word","parametersJsonSchema":{"type":"object"}},{"name":"ping","description":"Looks up a word"}],"codeExecution":null}]})");
    EXPECT_EQ(url,
              "https://gl.test/v1beta/models/"
              "gemini-3-pro-preview:streamGenerateContent?alt=sse&key=k-123");
  }
  // Images (inline, by url without a type, inside a tool result) and structured output on a
  // 2.5 model, which sends no call ids.
  {
    // A URL image without a type is sent with a null `mimeType`; inline data without a type is
    // refused, as the refusals test shows. The image in the tool result moves into
    // `functionResponse.parts`, and since no text or JSON is left over, there is no `response`
    // member.
    auto request = request_of({message::Message::user(
        {message::Image{
             {message::DocumentSourceKind::Base64{"iVBO"}}, message::ImageMediaType::png, {}, {}},
         message::Image{
             {message::DocumentSourceKind::Url{"https://img.test/a"}}, std::nullopt, {}, {}},
         result_of("c", {message::Image{{message::DocumentSourceKind::Base64{"R0lG"}},
                                        message::ImageMediaType::gif,
                                        {},
                                        {}}})})});
    // Setting a schema also sets `responseMimeType` to JSON; the schema itself is passed on
    // unchanged.
    request.output_schema =
        Value::parse(R"({"type":"object","properties":{"x":{"type":"string"}}})");
    EXPECT_EQ(
        written_body(wire_for("gemini-2.5-pro"), request),
        R"({"contents":[{"parts":[{"inlineData":{"mimeType":"image/png","data":"iVBO"},"thought":false},{"fileData":{"mimeType":null,"fileUri":"https://img.test/a"},"thought":false}],"role":"user"},{"parts":[{"functionResponse":{"name":"lookup","parts":[{"inlineData":{"mimeType":"image/gif","data":"R0lG"}}]},"thought":false}],"role":"user"}],"generationConfig":{"responseMimeType":"application/json","responseJsonSchema":{"type":"object","properties":{"x":{"type":"string"}}}},"safetySettings":null,"toolConfig":null,"systemInstruction":null})");
  }
}

// A turn starts at a user message with text, not at one that carries only tool results. The last
// message here is a result, yet call `b` before it still belongs to the current turn and keeps its
// signature.
TEST(gemini_writer, current_turn_keeps_only_its_own_signatures) {
  // `QUJD` is valid padded base64, so when the signature is missing below, the replay mode must
  // have removed it and not the format check.
  auto signed_call = [](std::string id) {
    message::AssistantMessage reply;
    reply.content.push_back(with_native(
        message::ToolCall{provider_id(id), {"lookup", Value::object(), {}}, {}},
        Value::parse(R"({"functionCall":{"name":"lookup","args":{}},"thoughtSignature":"QUJD"})")));
    return message::Message::assistant(reply);
  };
  auto request =
      request_of({user_text("old turn"), signed_call("a"),
                  message::Message::user({result_of("a", {message::Text{"r", {}, {}}})}),
                  user_text("new turn"), signed_call("b"),
                  message::Message::user({result_of("b", {message::Text{"r", {}, {}}})})});
  GenerateContent wire = wire_for("gemini-2.5-flash");
  wire.thought_replay = ThoughtReplay::current_turn;
  const std::string text = written_body(wire, request);
  // A refusal comes back in the same string as a body, so it is caught before the text is parsed
  // as JSON. Both tool results succeed, so a good body holds no `error` member that could match by
  // accident.
  ASSERT_EQ(text.find("error"), std::string::npos) << text;
  const Value body = Value::parse(text);
  const Value& contents = body["contents"];
  // Six messages give six entries, which makes the indexes below meaningful: 1 is the call of the
  // old turn and 4 the call of the new one.
  ASSERT_EQ(contents.size(), 6u);
  EXPECT_FALSE(contents[1]["parts"][0].contains("thoughtSignature"));
  EXPECT_EQ(contents[4]["parts"][0]["thoughtSignature"], "QUJD");
  wire.thought_replay = ThoughtReplay::all;
  // The same request under `all` gets the old signature back, so the difference comes from the
  // setting alone.
  EXPECT_EQ(
      Value::parse(written_body(wire, request))["contents"][1]["parts"][0]["thoughtSignature"],
      "QUJD");
}

TEST(gemini_writer, url_forms) {
  // Both trailing slashes of the base are cut before the path is added, and an empty key still
  // leaves `key=` in the URL.
  EXPECT_EQ(gemini_url({"", "http://h//"}, "m", false),
            "http://h/v1beta/models/m:generateContent?key=");
  // The streamed form changes the method name and puts `alt=sse` before the key.
  EXPECT_EQ(gemini_url({"k", "http://h"}, "m", true),
            "http://h/v1beta/models/m:streamGenerateContent?alt=sse&key=k");
  auto written =
      write_gemini_request(wire_for("gemini-2.5-flash"), request_of({user_text("x")}), false);
  ASSERT_TRUE(written);
  // With `Content-Type` as the only header, there is no second place where the key could travel.
  ASSERT_EQ(written->headers.size(), 1u);
  EXPECT_EQ(written->headers.get("Content-Type"), "application/json");
  // Two checks are needed: the first shows that the field is printed with its marker, the second
  // that the key does not appear elsewhere in the text.
  EXPECT_NE(debug_text(wire_for("m")).find("api_key: [redacted]"), std::string::npos);
  EXPECT_EQ(debug_text(wire_for("m")).find("k-123"), std::string::npos);
}

// The key goes in the URL and nowhere else, and what the call records of a reply never shows it.
TEST(gemini_writer, the_key_is_in_the_url_only_and_recorded_texts_mask_it) {
  // The wire shares a const `GenerateContent`, and what it writes holds the request together with
  // the two hooks that later read the reply.
  const GeminiWire wire(std::make_shared<const GenerateContent>(wire_for("gemini-2.5-flash")));
  auto written = wire.write_request(request_of({user_text("x")}), true);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(
      written->request.url,
      "https://gl.test/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse&key=k-123");
  for (const auto& header : written->request.headers) {
    EXPECT_EQ(header.value.bytes.find("k-123"), std::string::npos) << header.name;
  }

  // The recorder's callback holds `entries` by reference, so the vector is declared first and
  // thereby outlives the recorder.
  std::vector<serve::ExchangeEntry> entries;
  auto recorder = std::make_shared<serve::Recorder>(
      serve::RecorderFields{}, "call",
      [&](const serve::ExchangeEntry& entry) { entries.push_back(entry); });
  {
    // The inner scope ends the record before the entries are examined below.
    driver::ExchangeRecord record(recorder, 1);
    // The secrets are taken from the written request, whose URL carries the key, and must be in
    // place before the hook sees the reply.
    record.secrets = driver::request_credentials(written->request);
    // The reply repeats the key in two places, inside a free message and as the start of the model
    // version, so masking has to work within longer texts and in more than one field.
    EXPECT_TRUE(written->frame_hook(
        R"({"candidates":[{"finishReason":"OTHER","finishMessage":"bad request ?key=k-123"}],)"
        R"("modelVersion":"k-123-model","responseId":"r-1"})",
        record));
    record.finished = true;
  }
  // Without this check an empty list would let the loop below pass without having looked at
  // anything.
  ASSERT_FALSE(entries.empty());
  for (const auto& entry : entries) {
    const auto* facts = std::get_if<serve::ReplyFacts>(&entry.payload);
    if (!facts) continue;
    for (const auto& text : facts->texts) {
      // A missing text counts as empty and so passes. The message after `<<` is evaluated only on
      // failure, when the key was found and the optional therefore holds a value, so `*text` is
      // valid there.
      EXPECT_EQ(text.value_or("").find("k-123"), std::string::npos) << *text;
    }
  }

  // The reply's id is read from every chunk that names it.
  driver::ExchangeRecord other(recorder, 2);
  other.finished = true;
  // Both chunks have an empty candidate list, so the differing answers depend only on
  // `responseId`.
  EXPECT_TRUE(written->reply_hook(R"({"candidates":[],"responseId":"r-1"})", other));
  EXPECT_FALSE(written->reply_hook(R"({"candidates":[]})", other));
}

// Each case starts from a plain valid request, changes it through `edit` and expects the exact
// refusal text.
TEST(gemini_writer, refusals) {
  struct Case {
    std::string name;
    std::function<void(CompletionRequest&)> edit;
    std::string error;
  };
  // The inner lambda copies `data` and `type`, because it is stored in the table and runs long
  // after this call has returned.
  auto media = [](message::DocumentSourceKind data, std::optional<message::ImageMediaType> type) {
    return [=](CompletionRequest& r) {
      r = request_of({message::Message::user({message::Image{data, type, {}, {}}})});
    };
  };
  // The two cached-handle cases use different spellings, `cached_content` and `cachedContent`, so
  // both are read. The handle must first be a string and then start with `cachedContents/`.
  const Case cases[] = {
      {"inline without type", media({message::DocumentSourceKind::Base64{"AA=="}}, std::nullopt),
       "Gemini cannot receive media without its type"},
      {"file id", media({message::DocumentSourceKind::FileId{"f"}}, message::ImageMediaType::png),
       "Gemini cannot receive this media in its form"},
      {"cached handle not a string",
       [](CompletionRequest& r) { r.additional_params = Value::parse(R"({"cached_content":5})"); },
       "Gemini `additional_params.cached_content` should be a string, got 5"},
      {"bad cached handle",
       [](CompletionRequest& r) { r.additional_params = Value::parse(R"({"cachedContent":"x"})"); },
       "gemini cached content handle should look like `cachedContents/<id>`, got `x`"},
      {"system twice",
       [](CompletionRequest& r) {
         // The refusal names `system_instruction`, the spelling whose value is not null.
         r = request_of({message::Message::system("s"), user_text("x")});
         r.additional_params =
             Value::parse(R"({"systemInstruction":null,"system_instruction":{}})");
       },
       "a Gemini request set the system instruction twice: as a preamble or system message and as "
       "`additional_params.system_instruction`. Set it one way or the other"},
      {"tool choice twice",
       [](CompletionRequest& r) {
         // Both spellings hold only an empty object, which is already enough to conflict with
         // `tool_choice`.
         r.tool_choice = completion::ToolChoice{completion::ToolChoice::Mode::required, {}};
         r.additional_params = Value::parse(R"({"tool_config":{},"toolConfig":{}})");
       },
       "a Gemini request set the tool choice twice: as `tool_choice`, which Gemini merges, and as "
       "`additional_params.toolConfig`. Set it one way or the other"},
  };
  for (const Case& c : cases) {
    CompletionRequest request = request_of({user_text("x")});
    c.edit(request);
    EXPECT_EQ(written_body(wire_for("gemini-2.5-flash"), request), "error: " + c.error) << c.name;
  }
  // A key in the extras alone is no conflict: it reaches the body through the merge.
  CompletionRequest alone = request_of({user_text("x")});
  // Only the extras set a tool choice here, so the request passes the set-twice check. The
  // cached-content check still finds it, which shows that this check looks at the extras as well.
  alone.additional_params =
      Value::parse(R"({"tool_config":{"a":1},"cachedContent":"cachedContents/abc"})");
  EXPECT_EQ(
      written_body(wire_for("gemini-2.5-flash"), alone),
      "error: a Gemini request using cached content `cachedContents/abc` also set a tool choice. "
      "The cached content owns the system instruction, tools and tool choice of every request "
      "that uses it: move them into the cache, or drop the cache handle.");
}

TEST(gemini_parts, media_and_signatures) {
  // Extra parameters are merged over the part: `thought` changes from its default false to true in
  // its existing place, and `videoMetadata` is added at the end.
  auto video = message::Video{{message::DocumentSourceKind::Url{"https://v.test"}},
                              message::VideoMediaType::mp4,
                              Value::parse(R"({"videoMetadata":{"fps":2},"thought":true})")};
  EXPECT_EQ(
      lower_gemini_user_part(video, {}, false)->dump(),
      R"({"fileData":{"mimeType":"video/mp4","fileUri":"https://v.test"},"thought":true,"videoMetadata":{"fps":2}})");
  // Extras that are not an object cannot be merged and are ignored, so `thought` is back at false.
  video.additional_params = Value("text");
  EXPECT_EQ(lower_gemini_user_part(video, {}, false)->dump(),
            R"({"fileData":{"mimeType":"video/mp4","fileUri":"https://v.test"},"thought":false})");
  // A document that holds plain text becomes an ordinary text part and needs no media type.
  auto document =
      message::Document{{message::DocumentData::Text{"plain"}}, std::nullopt, std::nullopt};
  EXPECT_EQ(lower_gemini_user_part(document, {}, false)->dump(), R"({"text":"plain"})");
  // This function does not drop empty text; it still returns a part.
  EXPECT_EQ(lower_gemini_user_part(message::Text{"", {}, {}}, {}, false)->dump(), R"({"text":""})");

  struct Signature {
    std::string_view text;
    bool valid;
  };
  // A valid signature is not empty, has a length divisible by four, uses the standard alphabet and
  // ends in at most two `=`. So `abc` fails on length, `Q===` on its three pads and `ab-d` on the
  // dash.
  const Signature signatures[] = {{"QUJD", true},  {"QQ==", true},  {"QUI=", true},  {"abc", false},
                                  {"====", false}, {"Q===", false}, {"ab-d", false}, {"", false}};
  for (const auto& s : signatures)
    EXPECT_EQ(is_padded_base64(s.text), s.valid) << s.text;
}

TEST(gemini_options, answers) {
  struct Case {
    std::string model;
    completion::CompletionOptions options;
    // The position in the array of answers. In this table 0 is reasoning, 1 cache, 2 service tier,
    // 4 parallel calls, 5 `top_p`, 6 seed and 7 stop sequences.
    std::size_t slot;
    std::string expected;  // the fragment as JSON, "honoured: <note>" or "refused: <reason>"
  };
  // Starts from default options and sets one of them, which is why the loop below can demand
  // `nothing` from the other slots.
  auto with = [](auto set) {
    completion::CompletionOptions o;
    set(o);
    return o;
  };
  auto reasoning = [&](Reasoning r) { return with([r](auto& o) { o.reasoning = r; }); };
  // Prefix and letter case of the id do not matter. Limits are tried on both sides: seed
  // 2147483647 is the largest signed 32-bit value and one more is refused, as is budget 24577. A
  // model of unknown family such as `gemini-4-ultra` takes a level or a budget without a range
  // check but still refuses off. For `gemini-2.0-flash` the refusal of `xhigh` comes before the
  // one about not thinking.
  const Case cases[] = {
      {"Models/Gemini-2.5-Flash", reasoning(Reasoning::budget(0)), 0,
       R"({"generationConfig":{"thinkingConfig":{"thinkingBudget":0}}})"},
      {"models/gemini-2.5-flash", reasoning(Reasoning::budget(24577)), 0,
       "refused: this model takes a thinking budget from 0 to 24576"},
      {"gemini-2.5-pro", reasoning(Reasoning::off()), 0,
       "refused: this model cannot turn thinking off"},
      {"gemini-2.5-flash-lite", reasoning(Reasoning::off()), 0,
       R"({"generationConfig":{"thinkingConfig":{"thinkingBudget":0}}})"},
      {"gemini-2.5-flash", reasoning(Reasoning::with_effort(Effort::low)), 0,
       "refused: Gemini 2.5 takes a thinking budget, and gantry has no effort-to-budget table"},
      {"gemini-3-pro-preview", reasoning(Reasoning::with_effort(Effort::medium)), 0,
       "refused: this model has no `medium` thinking level"},
      {"gemini-3-pro-preview", reasoning(Reasoning::budget(100)), 0,
       "refused: this model takes a thinking level, not a budget"},
      {"gemini-2.0-flash", reasoning(Reasoning::budget(100)), 0,
       "refused: the model does not think"},
      {"gemini-2.0-flash", reasoning(Reasoning::off()), 0, "honoured: the model does not think"},
      {"gemini-2.0-flash", reasoning(Reasoning::with_effort(Effort::xhigh)), 0,
       "refused: Gemini's thinking levels stop at `high`"},
      {"gemini-4-ultra", reasoning(Reasoning::with_effort(Effort::minimal)), 0,
       R"({"generationConfig":{"thinkingConfig":{"thinkingLevel":"minimal"}}})"},
      {"gemini-4-ultra", reasoning(Reasoning::budget(99999)), 0,
       R"({"generationConfig":{"thinkingConfig":{"thinkingBudget":99999}}})"},
      {"gemini-4-ultra", reasoning(Reasoning::off()), 0,
       "refused: this model cannot turn thinking off"},
      {"m", with([](auto& o) { o.cache = completion::CacheRetention::long_term; }), 1,
       "refused: explicit caching is a `cachedContents` resource, not a request field"},
      {"m", with([](auto& o) { o.service_tier = completion::ServiceTier::flex; }), 2,
       R"({"serviceTier":"flex"})"},
      {"m", with([](auto& o) { o.parallel_tool_calls = false; }), 4,
       "refused: Gemini cannot turn parallel function calls off"},
      {"m", with([](auto& o) { o.top_p = std::nan(""); }), 5,
       R"({"generationConfig":{"topP":null}})"},
      {"m", with([](auto& o) { o.seed = 2147483647u; }), 6,
       R"({"generationConfig":{"seed":2147483647}})"},
      {"m", with([](auto& o) { o.seed = 2147483648u; }), 6,
       "refused: Gemini's seed is a 32-bit integer"},
      {"m", with([](auto& o) {
         // Five sequences is the most that is accepted; the next case adds a sixth and is refused.
         o.stop = {"a", "b", "c", "d", "e"};
       }),
       7, R"({"generationConfig":{"stopSequences":["a","b","c","d","e"]}})"},
      {"m", with([](auto& o) { o.stop = {"a", "b", "c", "d", "e", "f"}; }), 7,
       "refused: Gemini takes at most 5 stop sequences"},
  };
  for (const Case& c : cases) {
    const auto answers = map_gemini_options(no_catalog, c.model, c.options);
    const Mapping& answer = answers[c.slot];
    // The kind is tested first because only a `send` answer has its value read, while honoured and
    // refused answers have their reason read.
    std::string got = answer.kind() == Mapping::Kind::send       ? answer.value().dump()
                      : answer.kind() == Mapping::Kind::honoured ? "honoured: " + answer.reason()
                      : answer.kind() == Mapping::Kind::refuse   ? "refused: " + answer.reason()
                                                                 : "nothing";
    EXPECT_EQ(got, c.expected) << c.model << " slot " << c.slot;
    // An option must fill its own slot only; an answer in any other slot means that options are
    // mixed up.
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (i != c.slot) {
        EXPECT_EQ(answers[i].kind(), Mapping::Kind::nothing) << c.model << " " << i;
      }
    }
  }
}

TEST(gemini_options, thinking_facts_by_shortened_id) {
  // Three trailing digits are cut; two or four are not, and "-preview" wins over "-exp".
  EXPECT_TRUE(std::holds_alternative<GeminiThinking::Budget>(
      gemini_thinking(no_catalog, "gemini-2.5-flash-001").value));
  // The variant alternatives are checked by position, so adding or moving one ahead of these
  // changes the expected numbers.
  EXPECT_EQ(guess_gemini_thinking("gemini-1.5-pro").value.index(), 2u);
  EXPECT_EQ(guess_gemini_thinking("mystery").value.index(), 3u);
}

}  // namespace
}  // namespace gantry_core::providers::gemini
