// The contextual tool adapter, tool errors and web arguments, the layered tool and turn records.
#include <gtest/gtest.h>

#include "gantry/core/conversation/state_json.h"
#include "gantry/core/serve/layer.h"
#include "gantry/core/serve/tool_adapter.h"
#include "gantry/core/serve/tool_errors.h"
#include "gantry/core/serve/turn_record.h"
#include "serve_support.h"

namespace gantry_core::serve {
namespace {

using namespace testing;
namespace msg = completion::message;

// A tool body that answers with its script's answer and keeps what it saw.
class ScriptedTool final : public ContextualTool {
 public:
  explicit ScriptedTool(std::function<ToolAnswer(ToolContext&, const json::Value&)> script)
      : script_(std::move(script)) {}
  // The call is const, yet it records: `seen` points to a vector outside the object's own state,
  // so the vector can grow while the pointer stays the same.
  BoxFuture<ToolAnswer> call_with_context(ToolContext& context,
                                          json::Value arguments) const override {
    // The arguments are kept before the script runs, so the size of `seen` counts the calls that
    // got as far as the tool.
    seen->push_back(arguments);
    return ready_future(script_(context, arguments));
  }
  std::shared_ptr<std::vector<json::Value>> seen = std::make_shared<std::vector<json::Value>>();

 private:
  std::function<ToolAnswer(ToolContext&, const json::Value&)> script_;
};

// A success with no content parts. The adapter turns it into a single JSON null part, as the first
// row of the dispositions table expects.
ToolAnswer nothing(ToolContext&, const json::Value&) {
  return ToolSuccess{};
}

// Works only for an outcome that holds a finished tool call answer. With a stream or a
// ServeFailure inside, std::get throws std::bad_variant_access and the test fails there.
msg::ToolDisposition disposition(const ServedOutcome& outcome) {
  return std::get<ServedAnswer::ToolCall>(std::get<ServedAnswer>(outcome.value).value).disposition;
}

// Runs one call to its end on the spot. The context is moved into the handler, so a test that
// wants to look at a slot or flag afterwards must copy its shared pointer out first.
ServedOutcome serve(const EffectHandler& handler, ServedRequest request, CallContext context = {}) {
  auto future = handler.call(std::move(request), std::move(context));
  return run(*future);
}

// Without `bound` the adapter runs its tool whatever name the request carries; with it, a request
// for another name is refused. The "echo" in the spec takes no part in that check.
std::shared_ptr<ContextualToolAdapter> adapter(std::shared_ptr<ScriptedTool> tool,
                                               std::optional<std::string> bound = std::nullopt) {
  return std::make_shared<ContextualToolAdapter>(ToolSpec{"echo", "echoes", json::Value::object()},
                                                 std::move(tool), std::move(bound));
}

TEST(ToolAdapter, arguments_reach_the_tool_or_fail_before_it_runs) {
  auto tool = std::make_shared<ScriptedTool>(nothing);
  auto handler = adapter(tool);
  // The name "other" differs from the spec's "echo", and the unbound adapter still runs the tool.
  // The text "null" is valid JSON and arrives as a null value, not as missing arguments.
  serve(*handler, ServedRequest::tool_call("other", "null"));
  serve(*handler, ServedRequest::tool_call("echo", "[1,2]"));
  ASSERT_EQ(tool->seen->size(), 2u);
  EXPECT_TRUE(tool->seen->at(0).is_null());
  EXPECT_EQ(tool->seen->at(1), json::Value::parse("[1,2]"));

  // The object is never closed, so parsing fails. The count of seen calls stays at two, which
  // shows that the script was not entered.
  auto failed = disposition(serve(*handler, ServedRequest::tool_call("echo", "{\"a\": 1")));
  EXPECT_EQ(tool->seen->size(), 2u);
  const auto& error = std::get<msg::ToolDisposition::Error>(failed.value).error;
  EXPECT_EQ(error.kind, ToolErrorKind::invalid_args);
  EXPECT_TRUE(error.message.starts_with("failed to parse tool arguments: ")) << error.message;
  // The model is shown the same text as the error's message, as one text part.
  EXPECT_EQ(error.model_output,
            (std::vector<ToolResultContent>{msg::Text{error.message, std::nullopt, std::nullopt}}));
  // An empty optional is not equal to false, so this holds only if the adapter set the field.
  EXPECT_EQ(error.retryable, false);
  EXPECT_TRUE(error.cause);
}

TEST(ToolAdapter, tool_answers_become_dispositions) {
  // Both errors reach the adapter as the unexpected side of a ToolAnswer. The one marked as a
  // refusal must come out as Refused, the other as Error, each with its contents unchanged.
  msg::ToolExecutionError refusal = tool_output_from_text(ToolErrorKind::permission_denied, "no");
  refusal.refusal = true;
  msg::ToolExecutionError failure = tool_output_from_text(ToolErrorKind::other, "bad");
  struct Case {
    ToolAnswer answer;
    msg::ToolDisposition expected;
  };
  // An empty success must still give one part, a JSON null, so its disposition never has an empty
  // part list; a success that has parts, here the number 7, passes through as it is.
  std::vector<Case> cases = {
      {ToolSuccess{}, {msg::ToolDisposition::Success{single_json_part_list(nullptr)}}},
      {ToolSuccess{single_json_part_list(7)},
       {msg::ToolDisposition::Success{single_json_part_list(7)}}},
      {std::unexpected(refusal), {msg::ToolDisposition::Refused{refusal}}},
      {std::unexpected(failure), {msg::ToolDisposition::Error{failure}}},
  };
  for (auto& c : cases) {
    // The script captures `c` by reference, which holds because the handler is called and dropped
    // within the same turn of the loop.
    auto handler = adapter(
        std::make_shared<ScriptedTool>([&](ToolContext&, const json::Value&) { return c.answer; }));
    EXPECT_EQ(disposition(serve(*handler, ServedRequest::tool_call("echo", "{}"))), c.expected);
  }
}

TEST(ToolAdapter, refuses_other_effects_and_other_tools_when_bound) {
  auto tool = std::make_shared<ScriptedTool>(nothing);
  // The bound name differs from the spec's "echo" on purpose: the refusal below quotes
  // `web_search`, so the text must come from the bound name.
  auto bound = adapter(tool, "web_search");
  auto other = serve(*bound, ServedRequest::tool_call("web_fetch", "{}"));
  // A misdirected call is a ServeFailure, not a ToolDisposition::Error: the request was sent to
  // the wrong handler, and no tool has failed.
  EXPECT_EQ(std::get<ServeFailure>(other.value).message,
            "tool handler `web_search` asked to run `web_fetch`");
  EXPECT_EQ(std::get<ServeFailure>(other.value).kind, FailureKind::internal);
  // The null request inside the completion is enough, because the handler refuses by the kind of
  // effect and names that kind in its message.
  auto completion = serve(*bound, ServedRequest{ServedRequest::Completion{nullptr, false}});
  EXPECT_EQ(std::get<ServeFailure>(completion.value).message,
            "a tool_call handler cannot serve a `completion` effect");
  EXPECT_TRUE(tool->seen->empty());
}

TEST(ToolAdapter, hands_the_tool_context_back_through_the_side_slot) {
  auto marker = std::make_shared<ToolContext>();  // stands for any extension value
  // The test keeps its own pointer to the slot, since the context that carries the other one is
  // moved into the call.
  auto slot = std::make_shared<SideSlot>();
  std::size_t extensions_seen = 0;
  auto handler =
      adapter(std::make_shared<ScriptedTool>([&](ToolContext& context, const json::Value&) {
        extensions_seen = context.extensions.size();
        context.first["a"] = 1;
        context.second["published"] = true;
        return ToolAnswer(ToolSuccess{});
      }));
  CallContext context;
  context.extensions = {slot};
  serve(*handler, ServedRequest::tool_call("echo", "{}"), std::move(context));
  // The one extension that the tool saw is the side slot itself.
  EXPECT_EQ(extensions_seen, 1u);
  auto back = slot->context.take();
  ASSERT_TRUE(back.has_value());
  // The context comes back without its extensions, though the tool had one. The slot was among
  // them, so a context that kept them would refer back to the slot it was stored in.
  EXPECT_TRUE(back->extensions.empty());
  // What the script wrote into both maps survives the trip, so later code can read what a tool
  // published.
  EXPECT_EQ(back->first.at("a"), 1);
  EXPECT_EQ(back->second.at("published"), true);
}

TEST(ToolErrors, web_arguments_and_helpers) {
  // The text parses as JSON and fails only on its shape. The place in the message is where the
  // value ends: "null" is four characters long, hence column 4.
  auto null_search = parse_search_arguments("null");
  ASSERT_FALSE(null_search.has_value());
  EXPECT_EQ(null_search.error().message,
            "failed to parse tool arguments: invalid type: null, expected struct SearchArgs at "
            "line 1 column 4");
  auto number_url = parse_fetch_arguments(R"({"url": 5})");
  ASSERT_FALSE(number_url.has_value());
  EXPECT_EQ(number_url.error().kind, ToolErrorKind::invalid_args);
  EXPECT_EQ(parse_fetch_arguments(R"({"url": "https://a"})")->url, "https://a");

  // Text that is empty after trimming is an error, and the message names the argument that the
  // caller passed as the second parameter.
  EXPECT_EQ(require_text_argument("   ", "query").error().message, "Say `query`.");
  EXPECT_EQ(*require_text_argument("  cats ", "query"), "cats");
  // No-break and ideographic spaces are white space too; a letter after a multi-byte space stays.
  EXPECT_EQ(*require_text_argument("\u00a0\n news \u3000", "query"), "news");
  // The letter is the bytes C3 A9, and A9 is also the last byte of the separator U+2029. Trimming
  // must go by whole characters, as going by single bytes could cut the letter in half.
  EXPECT_EQ(*require_text_argument("\u3000\u00e9\u2028", "query"), "\u00e9");
  EXPECT_EQ(require_text_argument("\u2003\u00a0\r\n", "url").error().message, "Say `url`.");
  // Here `retryable` follows from the kind: true for a rate limit, false for a denied permission.
  // The other helper, tool_error_from_message, leaves it unset for `provider`.
  EXPECT_EQ(tool_output_from_text(ToolErrorKind::rate_limited, "slow").retryable, true);
  EXPECT_EQ(tool_output_from_text(ToolErrorKind::permission_denied, "no").retryable, false);
  EXPECT_EQ(tool_error_from_message(ToolErrorKind::provider, "p").retryable, std::nullopt);

  const auto search = ServedRequest::tool_call("web_search", R"({"query": "x"})");
  // A search may read anything but writes nothing, so its footprint is a read of unlimited reach.
  EXPECT_EQ(web_footprint_for("web_search", search), Touches::reads(Reach::anything()));
  // The names must match whole: `web_search_x` starts with the handler's name and still gets no
  // footprint. Neither does a call whose arguments do not parse, as the lone bracket below shows.
  EXPECT_FALSE(web_footprint_for("web_search", ServedRequest::tool_call("web_search_x", "{}")));
  EXPECT_FALSE(web_footprint_for("web_search", ServedRequest::tool_call("web_search", "[")));
}

// ---- the layered tool ----

std::shared_ptr<LayeredTool> layered(std::shared_ptr<const McpServer> server, ToolAnswer answer) {
  // The answer is captured by value because the script runs after this function has returned, when
  // the parameter no longer exists.
  auto inner = adapter(std::make_shared<ScriptedTool>(
      [answer](ToolContext&, const json::Value&) { return answer; }));
  return std::make_shared<LayeredTool>(inner, std::move(server));
}

// Its text, "gone", differs from the layer's own "server `files` disconnected", so a test can tell
// which of the two failures it was given.
const msg::ToolExecutionError tool_failure = tool_output_from_text(ToolErrorKind::network, "gone");

TEST(LayeredTool, puts_its_layer_first_in_the_definition) {
  auto tool = layered(std::make_shared<McpServer>(McpServer{"files"}), ToolSuccess{});
  auto definition = tool->describe();
  // The whole list is compared, so the wrapped adapter adds no layer of its own; the label still
  // comes from the adapter's tool name.
  EXPECT_EQ(definition.layers, std::vector<std::string>{"mcp-disconnected"});
  EXPECT_EQ(*definition.label, "tool:echo");
}

TEST(LayeredTool, replaces_a_failed_call_only_while_the_server_is_lost) {
  // One server serves all the cases. Each layered tool shares it by pointer, so setting `lost`
  // before the call is enough for the layer to see it.
  auto server = std::make_shared<McpServer>(McpServer{"files"});
  struct Case {
    ToolAnswer answer;
    bool lost;
    bool replaced;
  };
  // A replacement needs both conditions: the call failed and the link is lost. A success stays
  // although the link is lost, and a failure stays while the link is up.
  std::vector<Case> cases = {{ToolSuccess{}, true, false},
                             {std::unexpected(tool_failure), false, false},
                             {std::unexpected(tool_failure), true, true}};
  for (auto& c : cases) {
    server->link->lost = c.lost;
    auto log = std::make_shared<SinkLog>();
    CallContext context;
    context.result_slot = std::make_shared<ResultSlot>(logging_sink(log));
    // Copied before the context is moved into the call; the layer reports its name through this
    // shared cell.
    auto replaced_by = context.replaced_by;
    auto outcome = serve(*layered(server, c.answer), ServedRequest::tool_call("echo", "{}"),
                         std::move(context));
    // The sink moved to the adapter's call and received the adapter's own outcome.
    ASSERT_EQ(log->delivered.size(), 1u);
    // This holds in the replaced case too: the sink gets the tool's "gone", while the caller gets
    // the layer's message.
    EXPECT_EQ(*std::move(ServedOutcome::from(log->delivered[0])).take_ready(),
              ReadyOutcome::answer(ServedAnswer{ServedAnswer::ToolCall{disposition_of(c.answer)}}));
    EXPECT_EQ(replaced_by->copy().has_value(), c.replaced);
    if (!c.replaced) {
      EXPECT_EQ(disposition(outcome), disposition_of(c.answer));
      continue;
    }
    EXPECT_EQ(*replaced_by->copy(), "mcp-disconnected");
    const auto settled = disposition(outcome);
    const auto& error = std::get<msg::ToolDisposition::Error>(settled.value).error;
    EXPECT_EQ(error.message, "server `files` disconnected");
    EXPECT_EQ(error.kind, ToolErrorKind::other);
    // The layer leaves open whether a retry could help, instead of passing on what the tool's
    // error said about it.
    EXPECT_EQ(error.retryable, std::nullopt);
    EXPECT_EQ(error.model_output.size(), 1u);
  }
}

TEST(LayeredTool, streamed_calls_yield_the_layer_failure_after_a_replacement) {
  auto server = std::make_shared<McpServer>(McpServer{"files"});
  server->link->lost = true;
  CallContext context;
  // With this flag set the caller expects a stream, so even a finished tool answer comes back as
  // one.
  context.dispatch_flag = true;
  auto replaced_by = context.replaced_by;
  auto outcome = serve(*layered(server, std::unexpected(tool_failure)),
                       ServedRequest::tool_call("echo", "{}"), std::move(context));
  ASSERT_TRUE(outcome.is_stream());
  auto items = drain(*std::get<ServedOutcome::Stream>(outcome.value).stream);
  ASSERT_EQ(items.size(), 1u);
  // A tool call outcome cannot be given as stream items, so the stream's single item is a failure.
  // It names the layer because the layer supplied the outcome.
  EXPECT_EQ(std::get<StreamItem::Failure>(items[0].value).failure.message,
            "layer `mcp-disconnected`: replaced a streamed completion with a tool_call outcome");
  EXPECT_EQ(*replaced_by->copy(), "mcp-disconnected");

  // With the link up again the layer lets the adapter's outcome through. The failure is then the
  // general one, with no layer named in it.
  server->link->lost = false;
  CallContext kept;
  kept.dispatch_flag = true;
  auto whole = serve(*layered(server, std::unexpected(tool_failure)),
                     ServedRequest::tool_call("echo", "{}"), std::move(kept));
  auto passed = drain(*std::get<ServedOutcome::Stream>(whole.value).stream);
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(std::get<StreamItem::Failure>(passed[0].value).failure.message,
            "a streaming dispatch was answered with a tool_call outcome");
}

// ---- turn records ----

using conversation::Conversation;

std::shared_ptr<const msg::Message> user_text(std::string text) {
  return std::make_shared<const msg::Message>(
      msg::Message::user({msg::Text{std::move(text), std::nullopt, std::nullopt}}));
}
std::shared_ptr<const msg::Message> reply_text(std::string text) {
  return std::make_shared<const msg::Message>(msg::Message::assistant(
      {{msg::Text{std::move(text), std::nullopt, std::nullopt}}, std::nullopt, std::nullopt}));
}

TEST(TurnRecords, open_and_close_in_a_conversation) {
  Conversation empty;
  empty.clock = 5;
  // With no messages there is nothing to stand after: the record starts at 0 and its aside has no
  // `after`. The opening still puts one entry in the outbox.
  auto [first, first_id] = open_turn_record(empty);
  EXPECT_EQ(first, (TurnRecord{0, 0, std::nullopt}));
  EXPECT_FALSE(empty.asides[0].second.after.has_value());
  EXPECT_EQ(empty.outbox.size(), 1u);

  Conversation c = conversation::conversation_from_messages(
      {user_text("a"), reply_text("b"), user_text("c"), user_text("d"), user_text("e")});
  c.clock = 5;
  auto [record, id] = open_turn_record(c);
  // The turn starts where the closing run of user messages starts. The messages count 0 to 4 and
  // the reply "b" is number 1, so the run c, d, e begins at 2.
  EXPECT_EQ(record.start, 2u);
  EXPECT_EQ(c.asides.back().second.after, 4u);
  EXPECT_EQ(json::write(c.asides.back().second.value.json()), R"({"index":0,"start":2})");

  record_turn_end(c, TurnEnd{TurnEnd::Answered{7}});
  record_turn_end(c, TurnEnd{TurnEnd::Failed{"late"}});  // dropped: the end is written once
  EXPECT_EQ(json::write(c.asides.back().second.value.json()),
            R"({"index":0,"start":2,"end":{"how":"answered","by":7}})");
  // Closing rewrites the record inside its aside, so the aside's id stays valid for whoever kept
  // it.
  EXPECT_EQ(c.asides.back().first, id);

  auto [next, next_id] = open_turn_record(c);
  EXPECT_EQ(next.index, 1u);
  EXPECT_EQ(next.start, 2u);  // the same run of user messages still ends the conversation
  EXPECT_NE(next_id, id);
}

// Turn records are held as their text: the stored state they make is the one their trees make,
// and it reads back equal, after turns, an edit in the middle and a record left open.
TEST(TurnRecords, are_held_as_text_and_stored_as_their_trees_are) {
  Conversation c = conversation::conversation_from_messages({user_text("a")});
  c.clock = 5;
  for (int turn = 0; turn < 3; ++turn) {
    open_turn_record(c);
    c.messages.push_back(reply_text("b" + std::to_string(turn)));
    // Each message needs its entry in `meta` at the same position, so the two lists are always
    // extended together, with a fresh id from `next_id`.
    c.meta.push_back(conversation::Meta{c.next_id++, std::nullopt, 5});
    record_turn_end(c, TurnEnd{TurnEnd::Answered{c.meta.back().id}});
    c.messages.push_back(user_text("c" + std::to_string(turn)));
    c.meta.push_back(conversation::Meta{c.next_id++, std::nullopt, 5});
  }
  record_turn_end(c, TurnEnd{TurnEnd::Stopped{"asked", 3, {msg::CallId::provider("call_1")}}});
  open_turn_record(c);  // left open
  c.messages[1] = reply_text("edited");
  Conversation trees = c;
  for (auto& [id, aside] : trees.asides) {
    EXPECT_TRUE(aside.value.is_compact()) << id;
    // The value is rebuilt from its parsed form, so this copy holds trees where `c` holds text.
    // Writing both must give the same bytes.
    aside.value = conversation::AsideValue(aside.value.json());
  }
  std::string held, kept;
  {
    json::Writer out(held);
    conversation::write_state(out, c);
  }
  {
    json::Writer out(kept);
    conversation::write_state(out, trees);
  }
  EXPECT_EQ(held, kept);
  auto parsed = json::parse(held);
  ASSERT_TRUE(parsed);
  auto read = conversation::read_state(*parsed);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->asides, c.asides);
  // Read back, they are held as text again.
  for (const auto& [id, aside] : read->asides)
    EXPECT_TRUE(aside.value.is_compact()) << id;
  auto last = serve::read_turn_record(read->asides.back().second);
  ASSERT_TRUE(last);
  // The three turns of the loop took the indexes 0 to 2, so the record left open has 3.
  EXPECT_EQ(last->index, 3u);
  EXPECT_FALSE(last->end);
  // A record read back as a tree is closed as one held as text is.
  record_turn_end(*read, TurnEnd{TurnEnd::Answered{std::nullopt}});
  record_turn_end(c, TurnEnd{TurnEnd::Answered{std::nullopt}});
  EXPECT_EQ(read->asides, c.asides);
}

TEST(TurnRecords, reading_table) {
  struct Case {
    const char* input;
    const char* expected;  // the written form, or "none"
  };
  // A record may be an object or an array in field order, where `[5,9]` means index 5 and start 9;
  // one element is too few and four are too many. A null `end` reads as an open record, and an
  // empty `calls` is left out when written.
  const Case cases[] = {
      {R"({"index":0,"start":12})", R"({"index":0,"start":12})"},
      {R"({"index":1,"start":2,"end":null})", R"({"index":1,"start":2})"},
      {R"([5,9])", R"({"index":5,"start":9})"},
      {R"([5])", "none"},
      {R"([5,9,null,1])", "none"},
      {R"({"index":"0","start":1})", "none"},
      {R"({"index":-1,"start":1})", "none"},
      {R"({"index":0,"start":1,"end":{"how":"stopped","calls":[]}})",
       R"({"index":0,"start":1,"end":{"how":"stopped"}})"},
      {R"({"index":0,"start":1,"end":{"how":"stopped","why":"user","at":3,"calls":[{"provider":"c"}]}})",
       R"({"index":0,"start":1,"end":{"how":"stopped","why":"user","at":3,"calls":[{"provider":"c"}]}})"},
      {R"({"index":0,"start":1,"end":{"how":"failed"}})", "none"},
      {R"({"index":0,"start":1,"end":["failed","x"]})",
       R"({"index":0,"start":1,"end":{"how":"failed","why":"x"}})"},
  };
  for (const auto& c : cases) {
    conversation::Aside aside;
    aside.kind = "gantry.turn";
    aside.value = json::Value::parse(c.input);
    auto record = read_turn_record(aside);
    // Every failure shows as "none" whatever its cause; the wording of the errors is checked after
    // the loop.
    EXPECT_EQ(record ? json::write(write_turn_record(*record)) : "none", c.expected) << c.input;
  }
  // The length counts what follows the variant's name: `["failed"]` has nothing after it, so the
  // message says 0.
  EXPECT_EQ(read_turn_end(json::Value::parse(R"(["failed"])")).error().message,
            "invalid length 0, expected struct variant TurnEnd::Failed with 1 element");
  EXPECT_EQ(read_turn_end(json::Value::parse(R"({"how":"won"})")).error().message,
            "unknown variant `won`, expected one of `answered`, `failed`, `stopped`");
}

TEST(TurnRecords, an_unreadable_last_record_is_passed_over_and_the_index_saturates) {
  Conversation c;
  conversation::Aside good;
  good.kind = "gantry.turn";
  // The index is the largest 64-bit unsigned value. Adding one would wrap to 0 and repeat an early
  // index, so the next record keeps this value.
  good.value =
      json::Value::parse(R"({"index":18446744073709551615,"start":0,"end":{"how":"answered"}})");
  conversation::add_aside(c, good);
  conversation::Aside bad = good;
  bad.value = json::Value::parse(R"({"index":"x","start":0})");
  conversation::add_aside(c, bad);
  // The newest record has a string for its index and cannot be read, so the index is taken from
  // the one before it. Stopping at the bad record would give 0.
  auto [record, id] = open_turn_record(c);
  EXPECT_EQ(record.index, 18446744073709551615u);
  // The unreadable aside still used up an id: the two added here have 0 and 1.
  EXPECT_EQ(id, 2u);
}

}  // namespace
}  // namespace gantry_core::serve
