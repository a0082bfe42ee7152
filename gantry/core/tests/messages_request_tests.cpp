// The Messages request body: golden bodies byte for byte, the placement of system texts, call
// ids, containers, tool choice, output formats and the prompt-caching markers with their budget.
#include <gtest/gtest.h>

#include <cmath>

#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/anthropic/request.h"
#include "wire_test_support.h"

namespace gantry_core::providers::anthropic {
namespace {

using completion::CompletionRequest;
using json::Value;
namespace message = completion::message;
using message::Message;

// Builds a wire through `build_messages`, with the provider defaults of `anthropic` for any
// dialect name. Tests on `zai` or `ollama` therefore differ from the others by the dialect alone.
// The name must be a built-in one, since the lookup result is dereferenced without a check.
Messages wire_for(std::string_view dialect_name, bool mid_conversation_system = false) {
  auto dialect = catalog::builtin_dialects(dialect_name);
  AnthropicConfig config{"sk", "https://up.test", "2023-06-01",
                         {},   *dialect,          catalog::Addressing::body};
  auto spec = std::make_shared<catalog::ModelSpec>();
  spec->id = "m";
  spec->provider = *catalog::provider_defaults("anthropic");
  // Decides whether a system text after the first turn may stay among the messages. It is off by
  // default, which sends such texts to the top-level `system`.
  spec->compat.mid_conversation_system = mid_conversation_system;
  catalog::ModelFacts facts{std::make_shared<const catalog::Bound>(catalog::Bound{"m", spec}),
                            nullptr};
  return build_messages(config, "m", facts);
}

// A text with its two optional members left empty, so the golden bodies hold nothing beyond `type`
// and `text`.
message::Text text(std::string value) {
  return message::Text{std::move(value), {}, {}};
}
Message user(std::string value) {
  return Message::user({text(std::move(value))});
}
// Takes a list of items because several tests mix texts, calls and opaque blocks in one turn;
// `reply` covers the common case of a single text.
Message assistant(std::vector<message::AssistantContent> items) {
  return Message::assistant(message::AssistantMessage{std::move(items), {}, {}});
}
Message reply(std::string value) {
  return assistant({text(std::move(value))});
}

// Sets nothing but the records. Tools, temperature and the like stay unset and do not show up in
// the body unless a test adds them.
CompletionRequest request_of(std::vector<Message> records) {
  return CompletionRequest::with_messages(std::move(records));
}

using wire_test::tool;

// The body's compact JSON, or "error: <text>".
std::string body(const Messages& wire, const CompletionRequest& request,
                 const MessagesCallContext& context = {}) {
  // The model `m` and the limit 1024 are fixed here and reappear in the golden bodies. A failure
  // is returned as text, so one string comparison covers both results.
  auto out = build_messages_request(wire, request, "m", 1024, context);
  return out ? json::write(*out) : "error: " + out.error().text();
}

// Just the member `key` of the body, or the error.
std::string body_member(const Messages& wire, const CompletionRequest& request,
                        std::string_view key, const MessagesCallContext& context = {}) {
  // Returns `-` for a member that is absent, which differs from a member that is present with the
  // value null.
  auto out = build_messages_request(wire, request, "m", 1024, context);
  if (!out) return "error: " + out.error().text();
  auto found = out->find(key);
  return found == out->end() ? "-" : json::write(*found);
}

// Fills the additional parameters and nothing else. A test that passes `tools` this way also has
// to set `context.tools`, as the cache marker test does.
MessagesCallContext with_params(std::string_view params) {
  MessagesCallContext context;
  context.additional_params = Value::parse(params);
  return context;
}

TEST(messages_request, tool_round_trip_golden_body) {
  // The call and its result share this id, which is how the two are paired. It has no provider
  // form, so the body must give both the same made-up id, here `tool-0`.
  const auto local = message::CallId::local(message::Uuid{});
  message::ToolCall call{local, {"read", Value::parse(R"({"path":"a"})"), {}}, {}};
  // An image as the sole content of a tool result. On this wire it is moved out of the result and
  // sent as a block of its own after the text of the same user turn.
  message::Image shot{
      message::DocumentSourceKind{message::DocumentSourceKind::Url{"https://i/x"}}, {}, {}, {}};
  // The result is marked as failed and has no text left once the image is moved out, so the body
  // carries `Tool failed with no output.` in its place.
  auto request = request_of({
      Message::system("Be brief."),
      user("read a"),
      assistant({text("reading"), call}),
      Message::user({message::ToolResult{local, "read", {shot}, true}, text("and?")}),
  });
  // The second tool has no description and is sent with an empty string, not without the member.
  request.tools = {tool("read", "Reads."), tool("list")};
  request.tool_choice = completion::ToolChoice{completion::ToolChoice::Mode::required, {}};
  // JSON has no form for NaN. The body must stay valid, so the temperature is written as null.
  request.temperature = std::nan("");
  EXPECT_EQ(
      body(wire_for("zai"), request),
      R"({"model":"m","messages":[{"role":"user","content":[{"type":"text","text":"read a"}]},)"
      R"({"role":"assistant","content":[{"type":"text","text":"reading"},{"type":"tool_use",)"
      R"("id":"tool-0","name":"read","input":{"path":"a"}}]},{"role":"user","content":[)"
      R"({"type":"tool_result","tool_use_id":"tool-0","content":"Tool failed with no output.",)"
      R"("is_error":true},{"type":"text","text":"and?"},{"type":"image","source":{"type":"url",)"
      R"("url":"https://i/x"}}]}],"max_tokens":1024,"system":[{"type":"text","text":"Be brief."}],)"
      R"("temperature":null,"tool_choice":{"type":"any"},"tools":[{"name":"read","description":)"
      R"("Reads.","input_schema":{"type":"object"},"eager_input_streaming":true},{"name":"list",)"
      R"("description":"","input_schema":{"type":"object"},"eager_input_streaming":true}]})");
}

TEST(messages_request, empty_and_system_only_conversations) {
  const Messages wire = wire_for("anthropic");
  // `messages` is sent even when it is empty, while `system` is left out when there is nothing to
  // put in it.
  EXPECT_EQ(body(wire, request_of({})), R"({"model":"m","messages":[],"max_tokens":1024})");
  // The empty system text gives no block, and `A` alone does not create a message.
  EXPECT_EQ(body(wire, request_of({Message::system("A"), Message::system("")})),
            R"({"model":"m","messages":[],"max_tokens":1024,)"
            R"("system":[{"type":"text","text":"A"}]})");
}

TEST(messages_request, later_system_texts_stay_defer_or_move_up) {
  // The container item follows the search result but is not sent as a block of the message. The
  // turn still counts as ending in a server tool result, so a system text behind it can stay in
  // place.
  const auto container_result = assistant(
      {message::Opaque{Value::parse(R"({"type":"web_search_tool_result","tool_use_id":"s"})"),
                       true},
       message::Opaque{Value::parse(R"({"type":"container","container":{"id":"c"}})"), true}});
  // `fact` is the value for `mid_conversation_system`; `what` names the case in a failure.
  struct Case {
    const char* what;
    bool fact;
    std::vector<Message> records;
    std::string roles;  // roles of the sent messages, then "|" and the system texts
  };
  // With the fact set, a system text stays put after a user turn or a server tool result. After a
  // plain assistant turn it waits for the next user turn and is placed behind it, so u, a, B, v, w
  // is sent as u, a, v, B, w. If no user turn follows, it moves to the top-level `system`, as do
  // leading texts.
  const Case cases[] = {
      {"without the fact",
       false,
       {user("u"), Message::system("B"), reply("a")},
       "user assistant|B"},
      {"in place after a user",
       true,
       {user("u"), Message::system("B"), reply("a")},
       "user system:B assistant|"},
      {"in place after a server tool result",
       true,
       {user("u"), container_result, Message::system("B")},
       "user assistant system:B|"},
      {"deferred past the next user",
       true,
       {user("u"), reply("a"), Message::system("B"), user("v"), reply("w")},
       "user assistant user system:B assistant|"},
      {"two deferred texts join",
       true,
       {user("u"), reply("a"), Message::system("B"), Message::system("C"), user("v")},
       "user assistant user system:B\n\nC|"},
      {"no user later",
       true,
       {user("u"), reply("a"), Message::system("B"), reply("c")},
       "user assistant assistant|B"},
      {"leading texts", true, {Message::system("A"), user("u")}, "user|A"},
  };
  for (const Case& c : cases) {
    auto out =
        build_messages_request(wire_for("anthropic", c.fact), request_of(c.records), "m", 10, {});
    // An assertion, because the loop below dereferences the result.
    ASSERT_TRUE(out) << c.what;
    std::string roles;
    for (const Value& m : (*out)["messages"]) {
      if (!roles.empty()) roles += ' ';
      roles += m["role"].get<std::string>();
      // Reads just the first block of a system message, so two deferred texts pass when they were
      // joined into one block with a blank line between them.
      if (m["role"] == "system") roles += ":" + m["content"][0]["text"].get<std::string>();
    }
    // Written even when no top-level text follows, so an expected string that ends in the bar
    // states that `system` held nothing.
    roles += '|';
    if (out->contains("system")) {
      for (const Value& block : (*out)["system"])
        roles += block["text"].get<std::string>();
    }
    EXPECT_EQ(roles, c.roles) << c.what;
  }
}

TEST(messages_request, local_calls_skip_ids_the_conversation_holds) {
  // The ids differ in one byte. Two default ids would be equal and would stand for the same call.
  message::Uuid a, b;
  a.bytes[0] = 1;
  b.bytes[0] = 2;
  auto call = [](message::CallId id) {
    return message::ToolCall{std::move(id), {"t", Value::object(), {}}, {}};
  };
  // The provider's own `tool-0` stands behind the first local call. The ids in use must be known
  // for the whole conversation before the first number is given out, or the first call would take
  // `tool-0` as well.
  auto request = request_of(
      {user("u"),
       assistant({call(message::CallId::local(a)), call(message::CallId::provider("tool-0")),
                  call(message::CallId::local(b))}),
       Message::user({message::ToolResult{message::CallId::local(b), "t", {text("ok")}, false}})});
  auto out = build_messages_request(wire_for("anthropic"), request, "m", 10, {});
  ASSERT_TRUE(out);
  const Value& messages = (*out)["messages"];
  // `tool-0` is taken, so the local calls get the next free numbers in order: 1 for `a` and 2 for
  // `b`.
  EXPECT_EQ(messages[1]["content"][0]["id"], "tool-1");
  EXPECT_EQ(messages[1]["content"][1]["id"], "tool-0");
  EXPECT_EQ(messages[1]["content"][2]["id"], "tool-2");
  // The result names the second local call and must carry the number that call was given, or the
  // pair would come apart.
  EXPECT_EQ(messages[2]["content"][0]["tool_use_id"], "tool-2");
}

TEST(messages_request, container_comes_from_the_newest_record_unless_given) {
  // Makes an assistant turn whose sole item is a container block, the form in which the reader
  // hands a container back.
  auto holding = [](std::string id) {
    return assistant({message::Opaque{
        Value{{"type", "container"}, {"container", Value{{"id", std::move(id)}}}}, true}});
  };
  // Two turns hold a container and the later one wins, even though a user turn comes after it.
  auto request = request_of({user("u"), holding("old"), user("v"), holding("new"), user("w")});
  EXPECT_EQ(body_member(wire_for("anthropic"), request, "container"), R"("new")");
  // A container in the additional parameters takes precedence. The builder then writes none from
  // the records, and it does not copy the given one into this body either.
  EXPECT_EQ(body_member(wire_for("anthropic"), request, "container",
                        with_params(R"({"container":"mine"})")),
            "-");
}

TEST(messages_request, tool_choice_forms) {
  using Mode = completion::ToolChoice::Mode;
  struct Case {
    completion::ToolChoice choice;
    std::string expected;
  };
  // `one_of` fits the wire with exactly one name, so both two names and an empty list are refused.
  // The name is not checked against the tools: `ghost` is sent although the request has none.
  const Case cases[] = {
      {{Mode::automatic, {}}, R"({"type":"auto"})"},
      {{Mode::none, {}}, R"({"type":"none"})"},
      {{Mode::required, {}}, R"({"type":"any"})"},
      {{Mode::one_of, {"ghost"}}, R"({"type":"tool","name":"ghost"})"},
      {{Mode::one_of, {"a", "b"}},
       "error: RequestError: Only one tool may be specified to be used by Claude"},
      {{Mode::one_of, {}},
       "error: RequestError: Only one tool may be specified to be used by Claude"},
  };
  for (const Case& c : cases) {
    auto request = request_of({user("u")});
    request.tool_choice = c.choice;
    EXPECT_EQ(body_member(wire_for("anthropic"), request, "tool_choice"), c.expected);
  }
}

TEST(messages_request, output_format_is_sent_or_dropped_with_a_warning) {
  auto request = request_of({user("u")});
  // `minimum` is there to be removed: the schema that is sent keeps the type and loses the bound.
  request.output_schema = Value::parse(R"({"type":"integer","minimum":1})");
  EXPECT_EQ(body_member(wire_for("anthropic"), request, "output_config"),
            R"({"format":{"type":"json_schema","schema":{"type":"integer"}}})");
  // Has to exist before the body is built, since it records what is reported while it is alive.
  events::Capture capture;
  // An unsupported format does not fail the request. The member is left out and a single warning
  // says so.
  EXPECT_EQ(body_member(wire_for("ollama"), request, "output_config"), "-");
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].message,
            "Structured outputs are not supported by this provider; ignoring output_schema");
}

TEST(messages_request, strict_tools_need_the_wire_and_the_upstream) {
  // The same request goes to both wires, so a difference in the result comes from the wire
  // settings.
  auto request = request_of({user("u")});
  request.tools = {tool("t")};
  Messages anthropic = wire_for("anthropic");
  anthropic.strict_tools = true;
  // With input streaming off the tools must not carry the eager flag, which the other bodies in
  // these tests do show.
  anthropic.tool_input_streaming = ToolInputStreaming::off;
  Messages zai = wire_for("zai");
  // The setting is on here as well, but this dialect does not take strict tools, so the flag is
  // still left out.
  zai.strict_tools = true;
  EXPECT_NE(body_member(anthropic, request, "tools").find(R"("strict":true)"), std::string::npos);
  EXPECT_EQ(body_member(anthropic, request, "tools").find("eager"), std::string::npos);
  EXPECT_EQ(body_member(zai, request, "tools").find("strict"), std::string::npos);
}

// Cache markers: where they land, and the marker sets that are refused.
TEST(messages_request, cache_markers_within_the_budget) {
  // The budget is four markers for the whole request. A top-level marker uses one of them, which
  // leaves three for the tools, so four marked tools pass without it and fail with it.
  const std::string too_many =
      "error: RequestError: Too many Anthropic tool `cache_control` markers: 4 exceeds the "
      "available prompt "
      "caching budget of 3";
  const std::string manual =
      "error: RequestError: Anthropic manual prompt caching requires a cache_control marker on the "
      "final "
      "non-deferred tool, but explicit tool markers exhaust the available cache point budget";
  const std::string order =
      "error: RequestError: Anthropic cache_control markers with ttl `1h` must appear before "
      "markers with the "
      "default 5-minute TTL";
  const std::string conflict =
      "error: RequestError: `with_static_prefix_cache_ttl(CacheTtl::FiveMinutes)` conflicts with "
      "the 1-hour "
      "top-level cache TTL (`CacheRetention::Long` or a raw top-level `cache_control`): Anthropic "
      "requires 1h markers to precede 5-minute ones, and the static prefix precedes the "
      "conversation tail";
  // A marker without a `ttl` has the default lifetime of five minutes. This is what the order case
  // relies on when it sets a one-hour marker on the top level.
  const std::string marked = R"({"name":"x","cache_control":{"type":"ephemeral"}})";
  auto four_marked = "[" + marked + "," + marked + "," + marked + "," + marked + "]";
  auto three_marked = "[" + marked + "," + marked + "," + marked + "]";
  // `params` holds the additional parameters as JSON text, and `points` are cache points that name
  // places in the conversation.
  struct Case {
    const char* what;
    bool caching;
    std::optional<CacheTtl> static_ttl;
    std::string params;
    std::vector<CachePoint> points;
    // The error, "" for any body, else the compact "tools", "system" and "messages".
    std::string expected;
  };
  using K = CachePoint::Kind;
  // Prompt caching sets three markers: last tool, system text and end of the conversation. With a
  // cache point on the assistant turn the marker lands on the text `a`, because the thinking block
  // behind it is passed over. In the one-hour case the tool, the system text and `u` are marked,
  // which with the top-level marker makes four and fills the budget. That case also shows that
  // `{"1h":null}` is read like `"1h"`.
  const Case cases[] = {
      {"no caching",
       false,
       {},
       "{}",
       {},
       R"([{"name":"t","description":"","input_schema":{"type":"object"},"eager_input_streaming":true}] )"
       R"([{"type":"text","text":"S"}] [{"role":"user","content":[{"type":"text","text":"u"}]},)"
       R"({"role":"assistant","content":[{"type":"text","text":"a"},{"type":"thinking","thinking":"t","signature":"s"}]},)"
       R"({"role":"user","content":[{"type":"text","text":"v"}]}])"},
      {"prompt caching marks tool, system and tail",
       true,
       {},
       "{}",
       {},
       R"([{"name":"t","description":"","input_schema":{"type":"object"},"eager_input_streaming":true,)"
       R"("cache_control":{"type":"ephemeral"}}] [{"type":"text","text":"S","cache_control":{"type":"ephemeral"}}] )"
       R"([{"role":"user","content":[{"type":"text","text":"u"}]},{"role":"assistant","content":[)"
       R"({"type":"text","text":"a"},{"type":"thinking","thinking":"t","signature":"s"}]},)"
       R"({"role":"user","content":[{"type":"text","text":"v","cache_control":{"type":"ephemeral"}}]}])"},
      {"a cache point skips thinking blocks",
       false,
       {},
       "{}",
       {{K::records, 2, 0}},
       R"([{"name":"t","description":"","input_schema":{"type":"object"},"eager_input_streaming":true}] )"
       R"([{"type":"text","text":"S"}] [{"role":"user","content":[{"type":"text","text":"u"}]},)"
       R"({"role":"assistant","content":[{"type":"text","text":"a","cache_control":{"type":"ephemeral"}},)"
       R"({"type":"thinking","thinking":"t","signature":"s"}]},{"role":"user","content":[{"type":"text","text":"v"}]}])"},
      {"static one-hour prefix under a top-level marker",
       false,
       CacheTtl::one_hour,
       R"({"cache_control":{"type":"ephemeral","ttl":{"1h":null}}})",
       {{K::within, 0, 1}},
       R"([{"name":"t","description":"","input_schema":{"type":"object"},"eager_input_streaming":true,)"
       R"("cache_control":{"type":"ephemeral","ttl":"1h"}}] [{"type":"text","text":"S","cache_control":)"
       R"({"type":"ephemeral","ttl":"1h"}}] [{"role":"user","content":[{"type":"text","text":"u",)"
       R"("cache_control":{"type":"ephemeral","ttl":"1h"}}]},{"role":"assistant","content":[)"
       R"({"type":"text","text":"a"},{"type":"thinking","thinking":"t","signature":"s"}]},)"
       R"({"role":"user","content":[{"type":"text","text":"v"}]}])"},
      {"four extra markers without top-level",
       false,
       {},
       R"({"tools":)" + four_marked + "}",
       {},
       ""},
      {"four extra markers with top-level",
       false,
       {},
       R"({"cache_control":{"type":"ephemeral"},"tools":)" + four_marked + "}",
       {},
       too_many},
      {"five-minute prefix against a one-hour top level",
       false,
       CacheTtl::five_minutes,
       R"({"cache_control":{"type":"ephemeral","ttl":"1h"}})",
       {},
       conflict},
      {"one-hour top level after a five-minute tool marker",
       false,
       {},
       R"({"cache_control":{"type":"ephemeral","ttl":"1h"},"tools":[)" + marked + "]}",
       {},
       order},
      {"bad top-level marker",
       false,
       {},
       R"({"cache_control":{"type":"ephemeral","ttl":"2h"}})",
       {},
       R"(error: RequestError: Invalid Anthropic `additional_params.cache_control` payload: )"
       R"({"type":"ephemeral","ttl":"2h"})"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so the caching settings of one case do not reach the next.
    Messages wire = wire_for("anthropic");
    wire.prompt_caching = c.caching;
    wire.static_prefix_cache_ttl = c.static_ttl;
    auto request = request_of(
        {user("u"),
         assistant(
             {text("a"),
              message::Opaque{Value::parse(R"({"type":"thinking","thinking":"t","signature":"s"})"),
                              true}}),
         user("v")});
    // The system text is put in front of the finished list, which holds shared pointers to
    // constant messages. It gives the static prefix a system block to mark.
    request.messages.insert(request.messages.begin(),
                            std::make_shared<const Message>(Message::system("S")));
    request.tools = {tool("t")};
    MessagesCallContext context = with_params(c.params);
    // The builder takes extra tools from `context.tools`, so those in the parameters are copied
    // there. Without this step the marked tools would not be counted and the budget cases would
    // not fail.
    if (auto tools = context.additional_params.find("tools");
        tools != context.additional_params.end()) {
      context.tools = *tools;
    }
    context.cache_points = c.points;
    auto out = build_messages_request(wire, request, "m", 10, context);
    if (c.expected.empty()) {  // only that the body is built
      EXPECT_TRUE(out) << c.what;
      continue;
    }
    // The result is dereferenced just on the success branch; on failure the error text takes the
    // place of the three members.
    const std::string shown = out ? json::write((*out)["tools"]) + " " +
                                        json::write((*out)["system"]) + " " +
                                        json::write((*out)["messages"])
                                  : "error: " + out.error().text();
    EXPECT_EQ(shown, c.expected) << c.what;
  }
  // The manual-caching refusal: no budget left and an unmarked final tool.
  Messages wire = wire_for("anthropic");
  // Three marked tools and the top-level marker use up the four places. Prompt caching needs a
  // marker on the final tool, and `last` has none, so the request is refused rather than sent
  // without it.
  wire.prompt_caching = true;
  auto request = request_of({user("u")});
  MessagesCallContext context = with_params(R"({"cache_control":{"type":"ephemeral"}})");
  context.tools = Value::parse(three_marked);
  context.tools->push_back(Value::parse(R"({"name":"last"})"));
  EXPECT_EQ(body_member(wire, request, "tools", context), manual);
  // Every tool deferred: nothing to mark, no error.
  context = with_params("{}");
  // Prompt caching is still on from above, but a deferred tool takes no marker. The list is sent
  // unchanged, and the top-level marker is gone with the old context.
  context.tools = Value::parse(R"([{"name":"d","defer_loading":true}])");
  EXPECT_EQ(body_member(wire, request, "tools", context), R"([{"name":"d","defer_loading":true}])");
}

}  // namespace
}  // namespace gantry_core::providers::anthropic
