// Operations on messages, reasoning settings and the request and reply records.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/completion/reasoning.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/events.h"

namespace gantry_core::completion {
namespace {

using completion::Reasoning;
using message::Author;
using message::author_to_json;
using message::AuthorKind;
using message::CallId;
using message::CopilotInitiator;
using message::DocumentSourceKind;
using message::empty_on_wire;
using message::Image;
using message::ImageDetail;
using message::ImageMediaType;
using message::Json;
using message::Message;
using message::Native;
using message::Opaque;
using message::read_author;
using message::ReadMode;
using message::Text;
using message::tool_result_text;
using message::ToolCall;
using message::ToolResult;
using message::ToolResultContent;
using message::write_content_json;

std::vector<std::shared_ptr<const Message>> shared(std::vector<Message> messages) {
  // `check_request_messages` and `copilot_initiator` take the list in the form a request holds it,
  // with shared pointers to const messages. Building a request and taking its `messages` gives
  // that form without repeating the conversion here.
  return CompletionRequest::with_messages(std::move(messages)).messages;
}

std::string check_text(std::vector<Message> messages) {
  auto list = shared(std::move(messages));
  // Both outcomes become one string, "ok" or the error's text, so a single comparison tells
  // whether the list passed and, if not, exactly why.
  auto checked = check_request_messages(list);
  return checked ? "ok" : checked.error().text();
}

TEST(RequestMessages, every_message_needs_content) {
  // An empty list has a message of its own, as there is no index to name. For the others the index
  // counts from 0 over the whole list, system messages included: in system, user the empty user
  // message is at index 1.
  EXPECT_EQ(check_text({}),
            "RequestError: request has an empty chat history; providers require at least one "
            "message");
  EXPECT_EQ(check_text({Message::system("s")}), "ok");
  EXPECT_EQ(check_text({Message::system("s"), Message::user({})}),
            "RequestError: user message at index 1 has no content; providers reject empty "
            "content blocks");
  EXPECT_EQ(check_text({Message::user({Text{"a", {}, {}}}), Message::assistant({})}),
            "RequestError: assistant message at index 1 has no content; providers reject empty "
            "content blocks");
  auto list = shared({});
  // The kind is the short name "request", while the error's text begins with "RequestError". The
  // two are separate strings, and callers may see either.
  EXPECT_EQ(check_request_messages(list).error().kind_name(), "request");
}

TEST(MessageModel, blank_parts_are_empty_on_the_wire_unless_a_fresh_native_item_replays_them) {
  // Redacted reasoning counts as empty although it has the text "visible": the flag decides, not
  // the text.
  message::Reasoning redacted{"visible", true, {}};
  EXPECT_TRUE(empty_on_wire(redacted));
  // The fingerprint is taken from the part before the native item is attached and matches the
  // content as it stands. That makes the item fresh, so it can be replayed and the part is no
  // longer empty.
  redacted.native = Native{json::Value("sig"), content_fingerprint(redacted), {}, false, {}};
  EXPECT_FALSE(empty_on_wire(redacted));

  Text blank{" \n\t\xe3\x80\x80", {}, {}};  // ends in an ideographic space
  EXPECT_TRUE(empty_on_wire(blank));
  blank.native = Native{json::Value(1), content_fingerprint(blank), {}, false, {}};
  EXPECT_FALSE(empty_on_wire(blank));
  // The content and its fingerprint still match here. The `edited` mark alone is enough to make
  // the native item stale, and the part falls back to being judged by its blank text.
  blank.native->edited = true;
  EXPECT_TRUE(empty_on_wire(blank));

  // Blanks around a visible character don't make a text empty; it has to be blank throughout.
  EXPECT_FALSE(empty_on_wire(Text{" x ", {}, {}}));
  EXPECT_TRUE(empty_on_wire(message::Reasoning{"", false, {}}));
  // The same value gives both answers, so the second member decides for an opaque part, not what
  // it carries.
  EXPECT_TRUE(empty_on_wire(Opaque{json::Value(1), false}));
  EXPECT_FALSE(empty_on_wire(Opaque{json::Value(1), true}));
  // A call with no arguments and a default image both count as content, so the blank rule doesn't
  // reach them.
  EXPECT_FALSE(
      empty_on_wire(ToolCall{CallId::provider("c"), {"f", json::Value::object(), {}}, {}}));
  EXPECT_FALSE(empty_on_wire(Image{}));
}

TEST(MessageModel, boxed_members_read_and_copy_as_optionals_do) {
  using message::AssistantMessage;
  using message::Origin;
  const Native recorded{json::Value{{"type", "message"}, {"id", "msg_1"}}, 7, {}, false, {}};
  Text part{"hello", std::nullopt, recorded};
  Text copy = part;
  // Both changes go through the copy's native item. If the two parts shared one allocation, the
  // original would show "msg_2" and 8.
  copy.native->item["id"] = "msg_2";
  copy.native->fingerprint = 8;
  EXPECT_EQ(part.native->item.at("id"), "msg_1");  // a copy owns its own value
  EXPECT_EQ(part.native->fingerprint, 7u);
  EXPECT_NE(part, copy);

  struct Step {
    const char* what;
    std::function<void(message::Boxed<Native>&)> apply;
    std::optional<Native> expected;
  };
  const Native other{json::Value("other"), 1, {}, false, {}};
  // The steps run in this order on one value, each starting from what the one before left. "set
  // from itself" therefore works on `recorded`, which the step before it put there, and would lose
  // it if the assignment freed the old value before copying. Keep this in mind when adding or
  // moving a step.
  const std::vector<Step> steps = {
      {"reset by nullopt", [](auto& b) { b = std::nullopt; }, std::nullopt},
      {"set from a value", [&](auto& b) { b = other; }, other},
      {"set over a value", [&](auto& b) { b = recorded; }, recorded},
      {"set from itself", [](auto& b) { b = static_cast<const message::Boxed<Native>&>(b); },
       recorded},
      {"set from an empty optional", [](auto& b) { b = std::optional<Native>(); }, std::nullopt},
      {"set from an optional", [&](auto& b) { b = std::optional<Native>(other); }, other},
      {"emplaced", [](auto& b) { b.emplace(); }, Native{}},
      {"reset", [](auto& b) { b.reset(); }, std::nullopt},
      {"moved into", [&](auto& b) { b = message::Boxed<Native>(recorded); }, recorded},
  };
  // Starting with a value gives the first step, the reset by nullopt, something to drop.
  message::Boxed<Native> boxed = recorded;
  for (const auto& step : steps) {
    // The loop runs the same checks for every step, so a failure needs the step's name to be
    // traced back to the table.
    SCOPED_TRACE(step.what);
    step.apply(boxed);
    EXPECT_EQ(boxed.has_value(), step.expected.has_value());
    // The comparison with an optional, `optional()` and the comparison with nullopt are separate
    // ways to ask for the same state, and they have to agree after each step.
    EXPECT_EQ(boxed == step.expected, true);
    EXPECT_EQ(boxed.optional(), step.expected);
    EXPECT_EQ(boxed == std::nullopt, !step.expected);
    // The box may be dereferenced only when it holds something, so the steps that end empty skip
    // this check.
    if (step.expected) {
      EXPECT_EQ(*boxed, *step.expected);
    }
  }
  // Two empty boxes are equal, and an empty one differs from a full one, as with std::optional.
  // The same holds for `value()` on an empty box, which throws std::bad_optional_access.
  EXPECT_EQ(message::Boxed<Native>(), message::Boxed<Native>(std::nullopt));
  EXPECT_NE(message::Boxed<Native>(), message::Boxed<Native>(recorded));
  EXPECT_THROW((void)message::Boxed<Native>().value(), std::bad_optional_access);

  // A message without an origin, a part without a native item and a native item without a
  // baseline or a slot hold a pointer for each.
  AssistantMessage reply;
  EXPECT_FALSE(reply.origin);
  reply.origin = Origin{"responses", "openai", "gpt", std::nullopt, "resp_1", std::nullopt};
  // `reply` is copied into the message, and the response id is then read back through it, which
  // shows that the boxed origin went along with the copy.
  const Message kept = Message::assistant(reply);
  const auto& held = std::get<AssistantMessage>(kept.value);
  EXPECT_EQ(held.origin->response_id, "resp_1");
  // These limits are checked at compile time, so a new member that makes one of these types too
  // large breaks the build of this test, not its run. A large optional member stays within them
  // when it is held through `Boxed`, at the cost of one pointer.
  static_assert(sizeof(message::Boxed<Native>) == sizeof(void*));
  static_assert(sizeof(Message) <= 96);
  static_assert(sizeof(Text) <= 88);
  static_assert(sizeof(Native) <= 48);
}

TEST(MessageModel, tool_output_as_text) {
  // A single text without a native item is given as it is, with no quotes or JSON around it.
  std::vector<ToolResultContent> parts{Text{"plain", {}, {}}};
  EXPECT_EQ(tool_result_text(parts), "plain");
  // A single JSON value is written as its own text, with no "type" wrapper. The 2.0 must stay 2.0
  // and not shrink to 2.
  parts = {Json{json::Value::parse(R"({"a":[1,2.0]})")}};
  EXPECT_EQ(tool_result_text(parts), R"({"a":[1,2.0]})");
  // The native item switches even a single text to the array form, as the bare text "x" would have
  // no place for it. The fingerprint is written as 16 hexadecimal digits, so 1 becomes
  // "0000000000000001".
  parts = {Text{"x", {}, Native{json::Value(1), 1, {}, false, {}}}};
  EXPECT_EQ(tool_result_text(parts),
            R"([{"type":"text","text":"x","native":{"item":1,"fingerprint":"0000000000000001"}}])");
  // No parts at all give an empty array, which stays distinct from a single empty text.
  parts = {};
  EXPECT_EQ(tool_result_text(parts), "[]");
  parts = {Text{"a", {}, {}}, Json{json::Value(3)}};
  EXPECT_EQ(tool_result_text(parts), R"([{"type":"text","text":"a"},{"type":"json","value":3}])");
  // Raw bytes are written as an array of numbers, one per byte, and not as base64.
  EXPECT_EQ(
      write_content_json(Image{DocumentSourceKind{DocumentSourceKind::Raw{{0, 10, 255}}},
                               ImageMediaType::gif,
                               ImageDetail::low,
                               {}}),
      R"({"type":"image","data":{"type":"raw","value":[0,10,255]},"media_type":"gif","detail":"low"})");
}

TEST(MessageModel, copilot_initiator_and_authors) {
  auto list = shared({Message::system("s"), Message::user({Text{"hi", {}, {}}})});
  // A lone question from the user gives "user". A tool result in the last message turns this into
  // "agent" although that message has the user role, and so does a reply of the assistant. The
  // flag is true for the list that holds an image.
  EXPECT_EQ(copilot_initiator(list), (CopilotInitiator{"user", false}));
  auto with_result =
      shared({Message::user({Text{"hi", {}, {}}}),
              Message::user({ToolResult{CallId::provider("c"), "f", {}, false}, Image{}})});
  EXPECT_EQ(copilot_initiator(with_result), (CopilotInitiator{"agent", true}));
  auto with_reply = shared({Message::assistant({{Text{"a", {}, {}}}, {}, {}})});
  EXPECT_EQ(copilot_initiator(with_reply).initiator, "agent");

  // Members without a value are left out, but "kind" is written even when it is the default,
  // "user".
  EXPECT_EQ(json::write(author_to_json(Author{})), R"({"kind":"user"})");
  EXPECT_EQ(json::write(author_to_json(Author{AuthorKind::of_plugin("tools"), "a", "r", "t"})),
            R"({"kind":{"plugin":"tools"},"from":"a","request":"r","title":"t"})");
  EXPECT_EQ(json::write(author_to_json(Author{{AuthorKind::Kind::gantry, {}}, {}, {}, "t"})),
            R"({"kind":"gantry","title":"t"})");
}

TEST(MessageModel, authors_read_every_shape) {
  auto read = [](std::string_view text, ReadMode mode = ReadMode::general()) {
    // Repeated keys have to survive the parse, or `read_author` could never report the second
    // "kind" tested below. An accepted author is written out again, so each expected text shows
    // the normal form of a loosely written input.
    auto value = json::parse(text, {json::Duplicates::keep_all});
    auto author = read_author(*value, mode);
    return author ? json::write(author_to_json(*author)) : author.error().text();
  };
  EXPECT_EQ(read("{}"), R"({"kind":"user"})");
  // A null "from" counts as absent, and the unknown "x" is skipped. In the array form below,
  // members go by position: the kind, then "from".
  EXPECT_EQ(read(R"({"kind":"agent","from":null,"x":1})"), R"({"kind":"agent"})");
  EXPECT_EQ(read(R"(["gantry","f"])"), R"({"kind":"gantry","from":"f"})");
  EXPECT_EQ(read(R"({"kind":{"plugin":"p"}})"), R"({"kind":{"plugin":"p"}})");
  // A number picks the kind by its place in user, agent, plugin, gantry, counted from 0, so 1 is
  // "agent" and 4 is one too many. The logged mode takes no numbers at all and refuses the same 1.
  EXPECT_EQ(read(R"({"kind":1})"), R"({"kind":"agent"})");
  EXPECT_EQ(read(R"({"kind":4})"), "invalid value: integer `4`, expected variant index 0 <= i < 4");
  EXPECT_EQ(read(R"({"kind":1})", ReadMode::logged()),
            "invalid type: integer `1`, expected enum AuthorKind");
  // "plugin" is a known kind but needs the plugin's name with it, so it fails differently from the
  // unknown "robot".
  EXPECT_EQ(read(R"({"kind":"plugin"})"), "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(read(R"({"kind":"robot"})"),
            "unknown variant `robot`, expected one of `user`, `agent`, `plugin`, `gantry`");
  EXPECT_EQ(read(R"({"kind":"user","kind":"user"})"), "duplicate field `kind`");
  EXPECT_EQ(read(R"("user")"), "invalid type: string \"user\", expected struct Author");
}

TEST(Reasoning, text_forms_and_debug_texts) {
  // A budget of 0 tokens is a setting of its own and must not turn into "off" on the way back.
  // 4294967295 is the largest value of 32 bits; one more is refused below.
  const std::pair<Reasoning, std::string_view> forms[] = {
      {Reasoning::off(), R"("off")"},
      {Reasoning::with_effort(Effort::xhigh), R"({"effort":"xhigh"})"},
      {Reasoning::budget(0), R"({"budget":{"tokens":0}})"},
      {Reasoning::budget(4294967295u), R"({"budget":{"tokens":4294967295}})"},
  };
  for (const auto& [setting, text] : forms) {
    EXPECT_EQ(json::write(reasoning_to_json(setting)), text);
    auto back = read_reasoning(json::Value::parse(text));
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, setting);
  }
  // The debug texts have their own spelling, "XHigh", which must not be mixed up with the "xhigh"
  // that goes into the JSON.
  EXPECT_EQ(debug_text(Reasoning::off()), "Off");
  EXPECT_EQ(debug_text(Reasoning::with_effort(Effort::xhigh)), "Effort(XHigh)");
  EXPECT_EQ(debug_text(Reasoning::budget(5)), "Budget { tokens: 5 }");
  EXPECT_EQ(name(Effort::xhigh), "xhigh");

  // At this level an absent setting is written as null and read back as absent, which is different
  // from "off".
  EXPECT_EQ(json::write(reasoning_setting_to_json(std::nullopt)), "null");
  EXPECT_EQ(read_reasoning_setting(json::Value()).value(), std::nullopt);

  auto refused = [](std::string_view text) {
    auto read = read_reasoning(json::Value::parse(text));
    return read ? std::string("read") : read.error().text();
  };
  // Besides the forms that are written, the reader takes a map with null for "off" and an array
  // for the budget, where 512 is the token count by position.
  EXPECT_EQ(refused(R"({"off":null})"), "read");
  EXPECT_EQ(refused(R"({"budget":[512]})"), "read");
  EXPECT_EQ(refused(R"("Off")"),
            "unknown variant `Off`, expected one of `off`, `effort`, `budget`");
  EXPECT_EQ(refused(R"({"effort":"High"})"),
            "unknown variant `High`, expected one of `minimal`, `low`, `medium`, `high`, `xhigh`, "
            "`max`");
  // The name is known but its value is missing, so the message differs from that for "h", which
  // names nothing.
  EXPECT_EQ(refused(R"("effort")"), "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(refused(R"("h")"), "unknown variant `h`, expected one of `off`, `effort`, `budget`");
  // The same gap is reported by field name in an object and by length in an array.
  EXPECT_EQ(refused(R"({"budget":{}})"), "missing field `tokens`");
  EXPECT_EQ(refused(R"({"budget":{"tokens":4294967296}})"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(refused(R"({"budget":[]})"),
            "invalid length 0, expected struct variant Reasoning::Budget with 1 element");
  EXPECT_EQ(refused("5"), "invalid type: integer `5`, expected enum Reasoning");
}

TEST(RequestRecords, tool_definitions_usage_and_cost_omit_what_is_absent) {
  // The annotations are left empty, so the written definition has no "annotations" key at all.
  ToolDefinition tool{"search", "finds", json::Value::parse(R"({"type":"object"})"), {}};
  EXPECT_EQ(json::write(tool_definition_to_json(tool)),
            R"({"name":"search","description":"finds","parameters":{"type":"object"}})");
  tool.annotations.read_only_hint = true;
  tool.annotations.title = "Search";
  std::string text = json::write(tool_definition_to_json(tool));
  // The title comes first although it was set last: the order is that of the writer. The names
  // inside are in camel case, unlike the other fields.
  EXPECT_EQ(
      text,
      R"({"name":"search","description":"finds","parameters":{"type":"object"},"annotations":{"title":"Search","readOnlyHint":true}})");
  EXPECT_EQ(read_tool_definition(json::Value::parse(text)).value(), tool);
  EXPECT_EQ(
      read_tool_definition(json::Value::parse(R"({"name":"a","parameters":{}})")).error().text(),
      "missing field `description`");
  // An array is read by position and judged by its length, so the message counts four elements,
  // the annotations among them.
  EXPECT_EQ(read_tool_definition(json::Value::parse(R"(["a","b"])")).error().text(),
            "invalid length 2, expected struct ToolDefinition with 4 elements");
  EXPECT_TRUE(read_tool_definition(
      json::Value::parse(R"({"name":"a","description":"b","parameters":{},"x":1})")));

  Usage usage;
  usage.input_tokens = 10;
  usage.output_tokens = 5;
  EXPECT_EQ(json::write(usage_to_json(usage)), R"({"input_tokens":10,"output_tokens":5})");
  usage.reasoning_tokens = 2;
  // Input 1.5 and cache write 0.25 add up to the total of 1.75. The two absent costs between them
  // are left out of the JSON, not written as null or 0.
  usage.cost = CallCost{1.5, std::nullopt, std::nullopt, 0.25, 1.75, true};
  text = json::write(usage_to_json(usage));
  EXPECT_EQ(
      text,
      R"({"input_tokens":10,"output_tokens":5,"reasoning_tokens":2,"cost":{"input":1.5,"cache_write":0.25,"total":1.75,"incomplete":true}})");
  EXPECT_EQ(read_usage(json::Value::parse(text)).value(), usage);
  // The total is written even when it is zero, while an `incomplete` of false is left out.
  EXPECT_EQ(json::write(call_cost_to_json(CallCost{})), R"({"total":0.0})");
}

TEST(RequestRecords, documents_become_tagged_text) {
  // The body gets a newline after it, and the metadata line appears only when there are entries,
  // placed before the body.
  EXPECT_EQ(document_text({"d1", "body", {}}), "<file id: d1>\nbody\n</file>\n");
  EXPECT_EQ(document_text({"d2", "body", {{"a", "1"}, {"b", "two"}}}),
            "<file id: d2>\n<metadata a: 1 b: two />\nbody\n</file>\n");
}

TEST(RequestRecords, repeated_typed_fields_are_warned_about) {
  auto request = CompletionRequest::with_messages({Message::user({Text{"a", {}, {}}})});
  request.additional_params = json::Value::parse(R"({"tools":[],"max_tokens":5})");
  // The capture has to exist before the first call, as it collects the events that the calls
  // raise.
  events::Capture capture;
  // The last argument says whether the typed field is set. Of the four calls only two warn: the
  // first has no typed value to override, and "seed" is not among the additional parameters.
  warn_params_override(request, "max_tokens", false);
  EXPECT_TRUE(capture.events().empty());
  warn_params_override(request, "max_tokens", true);
  warn_params_override(request, "tools", true);
  warn_params_override(request, "seed", true);
  ASSERT_EQ(capture.events().size(), 2u);
  EXPECT_EQ(capture.events()[0].message,
            "additional_params overrides the typed `max_tokens` field set on the same request");
  EXPECT_EQ(capture.events()[0].target, "gantry_core::completion::request");
  EXPECT_EQ(*capture.events()[0].field("key"), "max_tokens");
  // "tools" gets a text of its own, as here the extra value isn't said to override the typed one.
  EXPECT_EQ(capture.events()[1].message,
            "additional_params also carries `tools`; the provider decides how it combines with "
            "the typed field");
  EXPECT_EQ(capture.events()[1].level, events::Level::warn);
}

}  // namespace
}  // namespace gantry_core::completion
