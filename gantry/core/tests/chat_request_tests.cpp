// The Chat Completions request: URLs and headers, golden bodies, messages and upstream rewrites.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "gantry/core/catalog/providers.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/openai/wire/chat.h"

namespace gantry_core::providers::openai {
namespace {

using completion::CompletionRequest;
using json::Value;
namespace message = completion::message;
namespace dialect = catalog::openai;

// Gives a chat with fixed key and model, whose quirks are just those passed in. The dialect's name
// does not bring the catalog's quirks for that upstream with it; the last test in this file uses
// the catalog entries for that.
Chat chat_for(std::string base_url, dialect::Quirks quirks = {}) {
  Chat chat;
  chat.provider.base_url = std::move(base_url);
  chat.provider.api_key = "sk-test";
  chat.provider.dialect.name = "openrouter";
  chat.provider.dialect.quirks = quirks;
  chat.model = "m1";
  return chat;
}

// Makes a user message with a single text part. The expected bodies write such a message as a
// plain string, while two parts become an array.
std::shared_ptr<const message::Message> user_text(std::string text) {
  return std::make_shared<const message::Message>(
      message::Message::user({message::Text{std::move(text), std::nullopt, {}}}));
}

// The arguments are parsed here and written back as a JSON string inside the body, so `{"q":"x"}`
// appears there with escaped quotes.
message::ToolCall call(message::CallId id, std::string name, std::string arguments) {
  return {std::move(id), {std::move(name), Value::parse(arguments), std::nullopt}, std::nullopt};
}

// Keeps the warnings in the order they were raised and leaves out other levels. The capture has to
// exist before the code under test runs.
std::vector<std::string> warnings(const events::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& e : capture.events()) {
    if (e.level == events::Level::warn) out.push_back(e.message);
  }
  return out;
}

// Folds success and failure into one string, so a table row can expect either a body or an error.
// A real body starts with a brace and cannot be mistaken for the "error: " form.
std::string body_of(const Chat& chat, const CompletionRequest& request, bool stream = false) {
  auto prepared = prepare_chat_request(chat, request, stream);
  if (!prepared) return "error: " + prepared.error().text();
  return prepared->body;
}

// The URL depends on the base, the routing quirks, the strict flag and the API version, and
// joining them must neither double nor lose a path segment.
TEST(ChatRequest, UrlTable) {
  static constexpr std::string_view routes[] = {"/v1/chat/completions"};
  struct Case {
    std::string base;
    dialect::Quirks quirks;
    bool strict = false;
    std::optional<std::string> version;
    std::string url;
  };
  dialect::Quirks root;
  // The path already contains `/v1`. Listing it as root-relative keeps a base that ends in `/v1/`
  // from giving `/v1/v1/chat/completions`.
  root.completion_path = "/v1/chat/completions";
  root.root_relative_routes = routes;
  // Under this routing the model name becomes part of the path, here `m1` from the helper. Without
  // an API version the query parameter is still sent, with an empty value.
  dialect::Quirks azure;
  azure.routing = dialect::Routing::azure_deployment;
  dialect::Quirks prefixed;
  // The prefix is added when strict tools are on, and left out when the base already ends with it,
  // so `/beta` appears once in both strict rows.
  prefixed.strict_tools_prefix = "/beta";
  // Trailing slashes of the base are removed before joining, including two in a row: `/api//`
  // leads to `/api/chat/completions`.
  const std::vector<Case> cases = {
      {"https://h/v1/", root, false, std::nullopt, "https://h/v1/chat/completions"},
      {"https://h/api//", {}, false, std::nullopt, "https://h/api/chat/completions"},
      {"https://a.example", azure, false, std::nullopt,
       "https://a.example/openai/deployments/m1/chat/completions?api-version="},
      {"https://a.example", azure, false, "2024-10-21",
       "https://a.example/openai/deployments/m1/chat/completions?api-version=2024-10-21"},
      {"https://d.example", prefixed, true, std::nullopt,
       "https://d.example/beta/chat/completions"},
      {"https://d.example/beta", prefixed, true, std::nullopt,
       "https://d.example/beta/chat/completions"},
      {"https://d.example", prefixed, false, std::nullopt, "https://d.example/chat/completions"},
  };
  for (const auto& c : cases) {
    auto chat = chat_for(c.base, c.quirks);
    chat.strict_tools = c.strict;
    chat.provider.api_version = c.version;
    EXPECT_EQ(chat_request_url(chat), c.url) << c.base;
  }
}

// First the authentication styles, then the identifying headers, and finally a header value that
// cannot be sent.
TEST(ChatRequest, HeaderTable) {
  struct Case {
    dialect::Auth auth;
    std::string key;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // An empty key still produces a `Bearer ` header under plain bearer authentication. The optional
  // form sends no header at all in that case, which suits servers that need no key.
  const std::vector<Case> cases = {
      {dialect::Auth::bearer, "", {{"Authorization", "Bearer "}}},
      {dialect::Auth::bearer, "k", {{"Authorization", "Bearer k"}}},
      {dialect::Auth::optional_bearer, "", {}},
      {dialect::Auth::api_key_header, "k", {{"api-key", "k"}}},
  };
  for (const auto& c : cases) {
    auto chat = chat_for("https://h");
    chat.provider.auth = c.auth;
    chat.provider.api_key = c.key;
    gantry_http::HeaderMap headers;
    ASSERT_TRUE(chat_request_headers(chat, {}, headers));
    // Counting the headers catches an extra one, such as a second authentication header, that the
    // lookups below would miss.
    EXPECT_EQ(headers.size(), c.expected.size());
    for (const auto& [name, value] : c.expected)
      EXPECT_EQ(headers.get(name), value) << name;
  }

  dialect::Quirks session;
  // Naming a session header switches on an id that is generated for each request, as the two
  // header maps from the same chat show.
  session.session_header = "x-session-id";
  auto chat = chat_for("https://h", session);
  chat.provider.account_id = "acct";
  chat.provider.identity = catalog::CallerIdentity{"corvella", "corvella/1"};
  gantry_http::HeaderMap first;
  gantry_http::HeaderMap second;
  ASSERT_TRUE(chat_request_headers(chat, {}, first));
  ASSERT_TRUE(chat_request_headers(chat, {}, second));
  // The id is 21 characters long. Just its length and the fact that two calls differ can be
  // checked, since its content is new each time.
  EXPECT_EQ(first.get("x-session-id")->size(), 21u);
  EXPECT_NE(first.get("x-session-id"), second.get("x-session-id"));
  EXPECT_EQ(first.get("ChatGPT-Account-Id"), "acct");
  EXPECT_EQ(first.get("originator"), "corvella");

  // A control character is not allowed in a header value. The request must be refused while it is
  // being prepared, as a request error, before anything is sent.
  chat.provider.identity = catalog::CallerIdentity{"bad\x01", "ua"};
  auto refused = prepare_chat_request(
      chat, CompletionRequest::with_messages({message::Message::system("s")}), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind_name(), "request");
}

// Bodies are compared byte for byte, so the order of members and the spelling of numbers are part
// of the expectation. A member added to the request in a new place breaks these rows even if the
// JSON means the same.
TEST(ChatRequest, GoldenBodies) {
  dialect::Quirks deepseek_like;
  deepseek_like.reasoning_field = "reasoning_content";
  // The id is random, yet the expected body is fixed: ids made locally are written as `tool-0`,
  // numbered within the request, while the provider's own `call_9` is sent unchanged.
  const auto local = message::CallId::local(message::Uuid::random_v4());

  struct Case {
    std::string name;
    Chat chat;
    CompletionRequest request;
    bool stream = false;
    std::string body;
  };
  std::vector<Case> cases;
  {
    // A system message keeps its content as an array of parts, although the single user text
    // becomes a string. Streaming adds `stream_options` and `stream` at the end of the body.
    CompletionRequest r;
    r.messages = {std::make_shared<const message::Message>(message::Message::system("be brief")),
                  user_text("hi")};
    r.temperature = 0.5;
    r.max_tokens = 100;
    cases.push_back(
        {"plain text streamed", chat_for("https://h"), r, true,
         R"({"model":"m1","messages":[{"role":"system","content":[{"type":"text","text":"be brief"}]},{"role":"user","content":"hi"}],"temperature":0.5,"max_tokens":100,"stream_options":{"include_usage":true},"stream":true})"});
  }
  {
    // A full round trip: an assistant turn with two calls and the user turn that answers both.
    // Each result becomes a `tool` message of its own, and a result must carry the same id as its
    // call, so `tool-0` appears in both places.
    CompletionRequest r;
    auto tool = std::make_shared<completion::ToolDefinition>();
    tool->name = "search";
    tool->description = "find";
    tool->parameters = Value::parse(R"({"type":"object","properties":{"q":{"type":"string"}}})");
    r.tools = {tool};
    r.tool_choice = completion::ToolChoice{completion::ToolChoice::Mode::required, {}};
    r.messages = {
        user_text("look"),
        std::make_shared<const message::Message>(message::Message::assistant(
            {{call(local, "search", R"({"q":"x"})"),
              call(message::CallId::provider("call_9"), "search", R"({"q":"y"})")},
             std::nullopt,
             std::nullopt})),
        std::make_shared<const message::Message>(message::Message::user(
            {message::ToolResult{
                 local, "search", {message::Text{"found", std::nullopt, {}}}, false},
             message::ToolResult{message::CallId::provider("call_9"),
                                 "search",
                                 {message::Text{"none", std::nullopt, {}}},
                                 false}})),
    };
    auto chat = chat_for("https://h");
    // Strict mode rewrites the schema: `additionalProperties` is set to false and every property
    // is listed in `required`, here `q`, although the tool itself named none as required.
    chat.strict_tools = true;
    cases.push_back(
        {"tool round trip, strict tools", chat, r, false,
         R"({"model":"m1","messages":[{"role":"user","content":"look"},{"role":"assistant","tool_calls":[{"type":"function","id":"tool-0","function":{"name":"search","arguments":"{\"q\":\"x\"}"}},{"type":"function","id":"call_9","function":{"name":"search","arguments":"{\"q\":\"y\"}"}}]},{"role":"tool","tool_call_id":"tool-0","content":"found"},{"role":"tool","tool_call_id":"call_9","content":"none"}],"tools":[{"type":"function","function":{"name":"search","description":"find","parameters":{"type":"object","properties":{"q":{"type":"string"}},"additionalProperties":false,"required":["q"]},"strict":true}}],"tool_choice":"required"})"});
  }
  {
    // Two reasoning parts are joined with a line break in the field named by the quirk. The second
    // assistant message consists of reasoning alone and disappears from the body, leaving two
    // messages out of three.
    CompletionRequest r;
    r.messages = {user_text("why"),
                  std::make_shared<const message::Message>(message::Message::assistant(
                      {{message::Reasoning{"step one", false, std::nullopt},
                        message::Reasoning{"step two", false, std::nullopt},
                        message::Text{"because", std::nullopt, {}}},
                       std::nullopt,
                       std::nullopt})),
                  std::make_shared<const message::Message>(message::Message::assistant(
                      {{message::Reasoning{"only thinking", false, std::nullopt}},
                       std::nullopt,
                       std::nullopt}))};
    cases.push_back(
        {"reasoning replay", chat_for("https://h", deepseek_like), r, false,
         R"({"model":"m1","messages":[{"role":"user","content":"why"},{"role":"assistant","content":"because","reasoning_content":"step one\nstep two"}]})"});
  }
  {
    // An image forces the array form for the content. Its base64 data is wrapped in a data URL
    // with the media type, and `detail` becomes `auto` when none is given.
    CompletionRequest r;
    r.messages = {std::make_shared<const message::Message>(message::Message::user(
        {message::Text{"see", std::nullopt, {}},
         message::Image{message::DocumentSourceKind{message::DocumentSourceKind::Base64{"QUJD"}},
                        message::ImageMediaType::png, std::nullopt, std::nullopt}}))};
    // JSON has no notation for NaN, so the number is written as null and the body stays parseable.
    r.temperature = std::nan("");
    cases.push_back(
        {"image and NaN temperature", chat_for("https://h"), r, false,
         R"({"model":"m1","messages":[{"role":"user","content":[{"type":"text","text":"see"},{"type":"image_url","image_url":{"url":"data:image/png;base64,QUJD","detail":"auto"}}]}],"temperature":null})"});
  }
  {
    // The schema's `title` supplies the format's name, and the schema is made strict in the same
    // way as that of a strict tool.
    CompletionRequest r;
    r.messages = {user_text("plan")};
    r.output_schema = Value::parse(
        R"({"title":"Plan","type":"object","properties":{"steps":{"type":"array","items":{"type":"string"}}}})");
    // Additional parameters are merged over the generated body. `max_tokens` 7 replaces the 50 set
    // below, while the object under `response_format` is merged into the generated one, so `extra`
    // joins the schema instead of replacing it.
    r.additional_params = Value::parse(R"({"max_tokens":7,"response_format":{"extra":1}})");
    r.max_tokens = 50;
    cases.push_back(
        {"structured output with additional parameters", chat_for("https://h"), r, false,
         R"({"model":"m1","messages":[{"role":"user","content":"plan"}],"max_tokens":7,"response_format":{"type":"json_schema","json_schema":{"name":"Plan","strict":true,"schema":{"title":"Plan","type":"object","properties":{"steps":{"type":"array","items":{"type":"string"}}},"additionalProperties":false,"required":["steps"]}},"extra":1}})"});
  }
  for (const auto& c : cases)
    EXPECT_EQ(body_of(c.chat, c.request, c.stream), c.body) << c.name;
}

// How tool choice, tools and response format depend on each other. The request `r` is changed step
// by step, so every check builds on the settings made before it.
TEST(ChatRequest, ToolsChoiceAndFormatRules) {
  CompletionRequest r;
  r.messages = {user_text("x")};
  // No tools are offered, so the choice is left out without an error.
  r.tool_choice = completion::ToolChoice{completion::ToolChoice::Mode::required, {}};
  EXPECT_EQ(body_of(chat_for("https://h"), r),
            R"({"model":"m1","messages":[{"role":"user","content":"x"}]})");
  // Two allowed names cannot be expressed as one forced tool. This is an error even though no
  // tools are offered, unlike the `required` choice above.
  r.tool_choice = completion::ToolChoice{completion::ToolChoice::Mode::one_of, {"a", "b"}};
  EXPECT_EQ(body_of(chat_for("https://h"), r),
            "error: RequestError: Provider only supports forcing exactly one specific tool");

  // The invalid choice of two names is still set in `r`. It causes a warning and no error here, so
  // a provider without tool support drops the choice before the names are counted. Tools given as
  // additional parameters go through all the same.
  dialect::Quirks no_tools;
  no_tools.supports_tools = false;
  r.additional_params =
      Value::parse(R"({"tools":[{"type":"function","function":{"name":"extra"}}]})");
  {
    // The inner block limits the capture to this one request, so its list holds exactly the
    // warnings raised there.
    events::Capture capture;
    EXPECT_EQ(
        body_of(chat_for("https://h", no_tools), r),
        R"({"model":"m1","messages":[{"role":"user","content":"x"}],"tools":[{"type":"function","function":{"name":"extra"}}]})");
    EXPECT_EQ(warnings(capture),
              std::vector<std::string>{"Tool choice is not supported by this provider and will be "
                                       "ignored"});
  }

  // Withheld while tools are offered and no tool result is in the conversation.
  CompletionRequest f;
  f.messages = {user_text("x")};
  f.output_schema = Value::parse(R"({"type":"object"})");
  f.additional_params = Value::parse(R"({"tools":[{"type":"function","function":{"name":"t"}}]})");
  EXPECT_EQ(body_of(chat_for("https://h"), f).find("response_format"), std::string::npos);
  // Adding a tool result is the one change between the two checks, so that alone brings the format
  // back. The result's content is empty; its presence is what counts.
  f.messages.push_back(std::make_shared<const message::Message>(message::Message::user(
      {message::ToolResult{message::CallId::provider("c"), "t", {}, false}})));
  EXPECT_NE(body_of(chat_for("https://h"), f).find("response_format"), std::string::npos);

  // An array cannot be merged into the body, and the request is refused instead of dropping it
  // silently.
  f.additional_params = Value::parse("[1]");
  EXPECT_EQ(body_of(chat_for("https://h"), f),
            "error: RequestError: `additional_params` must be a JSON object");
  // Without messages nothing is left to send after conversion, which is reported as an error
  // instead of sending an empty array.
  CompletionRequest empty;
  EXPECT_EQ(body_of(chat_for("https://h"), empty),
            "error: RequestError: OpenAI Chat Completions request has no provider-compatible "
            "messages after conversion");
}

// The image is removed and the remaining text is sent as a plain string. Additional parameters are
// dropped as a whole, tools included, and two entries still give a single warning.
TEST(ChatRequest, MiraDropsAdditionalParametersWithOneWarning) {
  dialect::Quirks mira;
  mira.rewrite = dialect::Rewrite::mira;
  CompletionRequest r;
  r.messages = {std::make_shared<const message::Message>(message::Message::user(
      {message::Text{"a", std::nullopt, {}},
       message::Image{message::DocumentSourceKind{message::DocumentSourceKind::Url{"https://i"}},
                      std::nullopt, std::nullopt, std::nullopt}}))};
  r.additional_params = Value::parse(R"({"tools":[1],"x":1})");
  events::Capture capture;
  EXPECT_EQ(body_of(chat_for("https://h", mira), r),
            R"({"model":"m1","messages":[{"role":"user","content":"a"}]})");
  EXPECT_EQ(warnings(capture), std::vector<std::string>{"Additional parameters are not supported "
                                                        "by Mira and will be ignored"});
}

// A schema that cannot be made strict does not fail the request; the tool is sent in its plain
// form and a warning gives the reason.
TEST(ChatRequest, StrictFallbackWarnsAndSendsThePlainTool) {
  dialect::Quirks deepseek;
  deepseek.strict_schema = dialect::StrictSchema::deepseek;
  auto chat = chat_for("https://h", deepseek);
  chat.strict_tools = true;
  CompletionRequest r;
  r.messages = {user_text("x")};
  auto tool = std::make_shared<completion::ToolDefinition>();
  tool->name = "t";
  // `items` given as an array describes a tuple, one schema per position, which is the construct
  // the strict form cannot express.
  tool->parameters = Value::parse(
      R"({"type":"object","properties":{"a":{"type":"array","items":[{"type":"string"}]}}})");
  r.tools = {tool};
  events::Capture capture;
  auto body = Value::parse(body_of(chat, r));
  // The schema must come out unchanged. A half-finished strict conversion would leave
  // `additionalProperties` or `required` behind, or a `strict` flag. The missing description is
  // written as empty text.
  EXPECT_EQ(
      body["tools"][0]["function"].dump(),
      R"({"name":"t","description":"","parameters":{"type":"object","properties":{"a":{"type":"array","items":[{"type":"string"}]}}}})");
  EXPECT_EQ(warnings(capture),
            std::vector<std::string>{"sending the tool without strict mode: its schema holds a "
                                     "tuple, which this provider's strict mode cannot express"});
}

// A user message with a tool result in the middle becomes three messages, in the order A, result,
// B, because a result needs a message of its own role. Assistant texts are joined without a
// separator, giving "xy".
TEST(ChatMessages, SplitsUserPartsAndCustomCalls) {
  auto chat = chat_for("https://h");
  const auto local = message::CallId::local(message::Uuid::random_v4());
  std::vector<std::shared_ptr<const message::Message>> messages = {
      std::make_shared<const message::Message>(message::Message::user(
          {message::Text{"A", std::nullopt, {}},
           message::ToolResult{local, "t", {message::Text{"r", std::nullopt, {}}}, false},
           message::Text{"B", std::nullopt, {}}})),
      std::make_shared<const message::Message>(message::Message::assistant(
          {{message::Text{"x", std::nullopt, {}}, message::Text{"y", std::nullopt, {}},
            call(local, "patch", R"({"input":"diff"})")},
           std::nullopt,
           std::nullopt})),
  };
  // The last argument names the tools to be sent as custom calls. For `patch` the string under
  // `input` is taken out of the arguments and sent bare, not as a JSON object.
  auto out = lower_chat_messages(chat, messages, "m1", {"patch"});
  ASSERT_TRUE(out);
  EXPECT_EQ(
      out->dump(),
      R"([{"role":"user","content":"A"},{"role":"tool","tool_call_id":"tool-0","content":"r"},{"role":"user","content":"B"},{"role":"assistant","content":"xy","tool_calls":[{"type":"custom","id":"tool-0","custom":{"name":"patch","input":"diff"}}]}])");
}

// The chat has no reasoning quirk, so the field name follows from the host of the base URL, which
// is matched without regard to case. Once the field is known, an assistant message without
// reasoning still carries it, with empty text.
TEST(ChatMessages, ReasoningFieldFromTheDeepSeekHost) {
  auto chat = chat_for("https://API.DEEPSEEK.COM/v1");
  EXPECT_EQ(chat_reasoning_field(chat, "deepseek-reasoner"), "reasoning_content");
  std::vector<std::shared_ptr<const message::Message>> messages = {
      std::make_shared<const message::Message>(message::Message::assistant(
          {{message::Text{"t", std::nullopt, {}}}, std::nullopt, std::nullopt}))};
  EXPECT_EQ(lower_chat_messages(chat, messages, "m", {})->dump(),
            R"([{"role":"assistant","content":"t","reasoning_content":""}])");
}

// Rewrites work on the finished body, after the general conversion, so the inputs here are body
// fragments and need not be complete requests.
TEST(ChatRewrites, Table) {
  using R = dialect::Rewrite;
  struct Case {
    R rewrite;
    std::string in;
    std::string out;  // or the error text
  };
  // DeepSeek loses a forced tool choice unless thinking is disabled, in any letter case, or the
  // model is `deepseek-chat`; "none" forces nothing and stays. Perplexity joins contents made of
  // text alone and leaves mixed ones, while Mira discards other parts, down to an empty string.
  // Mistral weakens `required` to `auto` when a JSON schema format accompanies it, not for plain
  // text. Moonshot does the same and appends a user message asking for a tool. Requests that
  // cannot be expressed are errors.
  const std::vector<Case> cases = {
      {R::deepseek, R"({"model":"m","thinking":{"type":"DISABLED"},"tool_choice":"required"})",
       R"({"model":"m","thinking":{"type":"DISABLED"},"tool_choice":"required"})"},
      {R::deepseek, R"({"model":"m","tool_choice":"required"})", R"({"model":"m"})"},
      {R::deepseek, R"({"model":"deepseek-chat","tool_choice":{"type":"function"}})",
       R"({"model":"deepseek-chat","tool_choice":{"type":"function"}})"},
      {R::deepseek, R"({"model":"m","tool_choice":"none"})",
       R"({"model":"m","tool_choice":"none"})"},
      {R::perplexity,
       R"({"messages":[{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]},{"content":[{"type":"text","text":"a"},{"type":"image_url"}]}]})",
       R"({"messages":[{"content":"a\nb"},{"content":[{"type":"text","text":"a"},{"type":"image_url"}]}]})"},
      {R::mira,
       R"({"messages":[{"content":[{"type":"text","text":"a"},{"type":"image_url"}]},{"content":[{"type":"image_url"}]}]})",
       R"({"messages":[{"content":"a"},{"content":""}]})"},
      {R::mistral,
       R"({"tools":[1],"tool_choice":"required","response_format":{"type":"json_schema"},"messages":[{"content":[{"type":"file","file":{"file_data":"d"}},{"type":"input_audio","input_audio":{"data":"AA","format":"mp3"}}]}]})",
       R"({"tools":[1],"tool_choice":"auto","response_format":{"type":"json_schema"},"messages":[{"content":[{"type":"document_url","document_url":"d","document_name":null},{"type":"input_audio","input_audio":"AA"}]}]})"},
      {R::mistral, R"({"tools":[1],"tool_choice":"required","response_format":{"type":"text"}})",
       R"({"tools":[1],"tool_choice":"required","response_format":{"type":"text"}})"},
      {R::moonshot, R"({"tool_choice":"required","messages":[]})",
       R"({"tool_choice":"auto","messages":[{"role":"user","content":"Please select a tool to handle the current issue."}]})"},
      {R::moonshot, R"({"tool_choice":{"function":{"name":"f"}}})",
       "RequestError: Moonshot does not support forcing a specific tool"},
      {R::llama_cpp, R"({"tool_choice":{"function":{"name":"f"}}})",
       "RequestError: llama.cpp cannot force a specific tool: `llama-server` accepts only `auto`, "
       "`none` or `required` for tool_choice and silently treats anything else as `auto`, so "
       "requesting `f` would return whichever tool the model picked. Use `ToolChoice::Required` "
       "to force a call, or advertise only `f` in `tools`."},
      {R::ollama, R"({"options":{},"num_ctx":1})",
       "RequestError: Ollama's OpenAI-compatible API ignores `num_ctx`; send it through the "
       "native route (`Ollama::native_completion`)"},
  };
  for (const auto& c : cases) {
    Value body = Value::parse(c.in);
    // The body is changed in place, and a returned value means failure. On failure the error's
    // text is compared and the body is not looked at.
    auto error = rewrite_chat_body(c.rewrite, body);
    EXPECT_EQ(error ? error->text() : body.dump(), c.out) << c.in;
  }
}

// The name is judged from its start: `gpt-5-mini` matches, but `openai/gpt-5` with a vendor prefix
// does not.
TEST(ChatRewrites, OutputCapByModelName) {
  auto chat = chat_for("https://h");
  EXPECT_TRUE(chat_output_cap_applies(chat, "gpt-5-mini"));
  EXPECT_FALSE(chat_output_cap_applies(chat, "gpt-4o"));
  EXPECT_FALSE(chat_output_cap_applies(chat, "openai/gpt-5"));
}

// One request as each upstream of the catalog gets it over Chat Completions: a system message, a
// user message of two text parts, a reply and a question. Where an upstream takes only a string
// as a message's content, text alone is sent as one string there.
// A long reply, with escapes and text beyond ASCII: the body writes it from the conversation.
std::string long_reply() {
  std::string text;
  // A sample of what a JSON writer has to treat specially: quotes, a backslash, control
  // characters, the byte 0x7f, and characters of two, three and four UTF-8 bytes. The space after
  // `\x7f` is needed, because a hex escape takes in every hex digit that follows and would swallow
  // the `caf`.
  const std::string_view piece =
      "a \"quote\", a back\\slash,\n\t\x01\x1f\x7f caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80 /";
  // Whole pieces are added until the limit is reached, so no character is cut at the end. At 46
  // bytes a piece, 4453 of them give 204838 bytes, just over the 204800 asked for.
  while (text.size() < 200 * 1024)
    text += piece;
  return text;
}

// An assistant content written from the conversation's text is the body the message tree writes:
// the same reply in two text parts (joined into a content written from the tree) gives the same
// bytes, streamed or not, in a sequence of turns, under the rewrites that reshape contents.
TEST(ChatRequest, ALongReplyIsWrittenAsTheTreeWritesIt) {
  const std::string reply = long_reply();
  auto assistant = [](std::vector<message::AssistantContent> parts) {
    return std::make_shared<const message::Message>(
        message::Message::assistant({std::move(parts), std::nullopt, std::nullopt}));
  };
  const auto whole = assistant({message::Text{reply, std::nullopt, {}}});
  // The cut at byte 1000 falls inside a character: 21 pieces take 966 bytes, and byte 34 of the
  // next is the first half of the two-byte letter. Neither half is valid UTF-8 alone, so the parts
  // have to be joined before they are checked or escaped.
  const auto halves = assistant({message::Text{reply.substr(0, 1000), std::nullopt, {}},
                                 message::Text{reply.substr(1000), std::nullopt, {}}});
  const auto short_reply = assistant({message::Text{"Fine \"x\" \xc3\xa9", std::nullopt, {}}});
  for (const auto rewrite : {dialect::Rewrite::open_router, dialect::Rewrite::mira,
                             dialect::Rewrite::perplexity, dialect::Rewrite::moonshot}) {
    dialect::Quirks quirks;
    quirks.rewrite = rewrite;
    quirks.stream_include_usage = true;
    const Chat chat = chat_for("https://example.test/api/v1", quirks);
    for (const bool stream : {false, true}) {
      std::vector<std::shared_ptr<const message::Message>> a = {user_text("Write a lot."), whole};
      std::vector<std::shared_ptr<const message::Message>> b = {user_text("Write a lot."), halves};
      // The second pass sends a longer conversation: the long reply, "Thanks.", the short reply,
      // then "Thanks again.". The long reply is then no longer the latest assistant turn and has
      // to be written the same way.
      for (const char* next : {"Thanks.", "Thanks again."}) {
        a.push_back(user_text(next));
        b.push_back(user_text(next));
        CompletionRequest from_text;
        from_text.messages = a;
        // The request is copied and just its messages are exchanged, so a difference between the
        // bodies can come from the text parts alone.
        CompletionRequest from_tree = from_text;
        from_tree.messages = b;
        const std::string body = body_of(chat, from_text, stream);
        // Two requests failing alike would give equal strings and pass the comparison below, so
        // failure is ruled out first.
        ASSERT_FALSE(body.starts_with("error")) << body;
        EXPECT_EQ(body, body_of(chat, from_tree, stream)) << int(rewrite) << " " << next;
        // Equal bodies could share the same mistake. Parsing one back and comparing it with the
        // source text shows that the escaping is also correct. Position 1 is the long reply, since
        // there is no system message.
        EXPECT_EQ(Value::parse(body)["messages"][1]["content"], reply);
        a.push_back(short_reply);
        b.push_back(short_reply);
      }
    }
  }
}

TEST(ChatRequest, GoldenBodyPerUpstream) {
  // Three shapes cover the upstreams: parts kept as arrays, a string for the system message alone,
  // and strings throughout. In the last, the two user parts are joined with a line break. The
  // assistant text is a string in all three.
  const std::string parts =
      R"({"model":"m1","messages":[{"role":"system","content":[{"type":"text","text":"be brief"}]},{"role":"user","content":[{"type":"text","text":"look"},{"type":"text","text":"closely"}]},{"role":"assistant","content":"seen"},{"role":"user","content":"why"}]})";
  const std::string system_string =
      R"({"model":"m1","messages":[{"role":"system","content":"be brief"},{"role":"user","content":[{"type":"text","text":"look"},{"type":"text","text":"closely"}]},{"role":"assistant","content":"seen"},{"role":"user","content":"why"}]})";
  const std::string strings =
      R"({"model":"m1","messages":[{"role":"system","content":"be brief"},{"role":"user","content":"look\nclosely"},{"role":"assistant","content":"seen"},{"role":"user","content":"why"}]})";
  // The upstreams that replay reasoning in a field of their own send it with every reply.
  auto with_reasoning_field = [](std::string body) {
    const std::string reply = R"("content":"seen")";
    return body.replace(body.find(reply), reply.size(), reply + R"(,"reasoning_content":"")");
  };
  // Keyed by the catalog's own names. An upstream added to the catalog needs an entry here before
  // the test passes, and a change to a dialect's content rules needs a change of shape.
  const std::map<std::string_view, std::string> golden = {
      {"openai", parts},
      {"azure.openai", parts},
      {"deepseek", with_reasoning_field(strings)},  // refuses arrays: "expected a string"
      {"groq", system_string},  // "for 'role:system' ... value must be a string"
      {"hyperbolic", parts},
      {"mira", strings},
      {"perplexity", strings},
      {"together", parts},
      {"huggingface", parts},
      {"llamacpp", parts},
      {"mistral", parts},
      {"openrouter", parts},
      {"venice", parts},
      {"doubleword", parts},
      {"zai", parts},
      {"minimax", parts},
      {"moonshot", parts},
      {"xiaomimimo", with_reasoning_field(parts)},
      {"cohere", parts},
      {"ollama", parts},
      {"opencode", parts},
      {"opencode-go", parts},
      {"xai", parts},
      {"chatgpt", parts},
      {"copilot", parts},
  };
  CompletionRequest r;
  r.messages = {
      std::make_shared<const message::Message>(message::Message::system("be brief")),
      std::make_shared<const message::Message>(message::Message::user(
          {message::Text{"look", std::nullopt, {}}, message::Text{"closely", std::nullopt, {}}})),
      std::make_shared<const message::Message>(message::Message::assistant(
          {{message::Text{"seen", std::nullopt, {}}}, std::nullopt, std::nullopt})),
      user_text("why")};
  std::size_t seen = 0;
  for (const auto& upstream : catalog::builtin_openai_dialects()) {
    Chat chat;
    // The complete catalog entry is used, with its rewrite and quirks, so this checks the shipped
    // settings and not a set made up for the test.
    chat.provider.dialect = upstream;
    chat.provider.base_url = "https://h";
    chat.provider.api_key = "sk-test";
    chat.model = "m1";
    auto expected = golden.find(upstream.name);
    // Stops the test before the iterator is read, since it would be the end of the map for an
    // unlisted name.
    ASSERT_NE(expected, golden.end()) << upstream.name << " has no golden body";
    EXPECT_EQ(body_of(chat, r), expected->second) << upstream.name;
    ++seen;
  }
  // The loop finds upstreams without a golden body; the count finds the reverse, a golden body
  // whose upstream has left the catalog.
  EXPECT_EQ(seen, golden.size());
}

}  // namespace
}  // namespace gantry_core::providers::openai
