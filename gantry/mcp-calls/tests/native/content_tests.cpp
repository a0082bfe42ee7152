// Tool definitions and the conversion of `tools/call` results into tool-result blocks.
#include <gtest/gtest.h>

#include "call_support.h"
#include "gantry/core/serve/mcp_tool.h"
#include "gantry/mcp_calls/content.h"
#include "gantry/mcp_calls/native.h"

namespace gantry_mcp_calls {
namespace {

using call_support::parse;
using json::Value;
namespace msg = gantry_core::completion::message;

// One short line per block: "text:<text>", "image:<type>:<data>", "json:<compact JSON>".
std::vector<std::string> shown(const std::vector<ToolResultContent>& blocks) {
  // Flattening blocks to strings lets a whole conversion be compared with one vector equality,
  // which checks order and count as well as content.
  std::vector<std::string> lines;
  for (const auto& block : blocks) {
    if (const auto* text = std::get_if<msg::Text>(&block)) {
      lines.push_back("text:" + text->text);
    } else if (const auto* image = std::get_if<msg::Image>(&block)) {
      // std::get throws unless the image holds Base64 data, so an image from any other source
      // fails the test. The media type is dereferenced just below, so a converted image must have
      // one set.
      const auto& data = std::get<msg::DocumentSourceKind::Base64>(image->data.value).value;
      lines.push_back("image:" + std::string(msg::name(*image->media_type)) + ":" + data);
      EXPECT_FALSE(image->detail);
    } else {
      // Whatever is neither text nor image must be Json; another alternative would throw here.
      lines.push_back("json:" + json::write(std::get<msg::Json>(block).value));
    }
  }
  return lines;
}

TEST(Conversion, turns_results_into_blocks) {
  // output_schema stands for whether the tool declared one; it is handed to the conversion
  // separately because the result itself does not carry it.
  struct Case {
    std::string name;
    std::string result;
    bool output_schema;
    std::vector<std::string> expected;
  };
  // With structured content {"n":1}, a text block reading exactly {"n":1} gives way to the JSON
  // block in its own position. Pretty-printed text does not match, so the JSON goes in front and
  // the text stays; of two equal texts, just the first is replaced. An output schema drops the
  // ordinary content altogether, unless isError is set. A result with nothing in it still yields
  // one text block, since a tool result without blocks is refused.
  const std::vector<Case> cases = {
      {"text stays text, annotations dropped",
       R"({"content":[{"type":"text","text":"hi","annotations":{"priority":1}}]})",
       false,
       {"text:hi"}},
      {"png image",
       R"({"content":[{"type":"image","data":"AAA=","mimeType":"image/png"}]})",
       false,
       {"image:png:AAA="}},
      {"image types compare exactly",
       R"({"content":[{"type":"image","data":"AAA=","mimeType":"image/PNG"}]})",
       false,
       {R"(json:{"type":"image","data":"AAA=","mimeType":"image/PNG"})"}},
      {"mime parameters are no image type",
       R"({"content":[{"type":"image","data":"B","mimeType":"image/png; q=1"}]})",
       false,
       {R"(json:{"type":"image","data":"B","mimeType":"image/png; q=1"})"}},
      {"svg",
       R"({"content":[{"type":"image","data":"C","mimeType":"image/svg+xml"}]})",
       false,
       {"image:svg:C"}},
      {"audio is always kept as JSON",
       R"({"content":[{"type":"audio","data":"D","mimeType":"image/png"}]})",
       false,
       {R"(json:{"type":"audio","data":"D","mimeType":"image/png"})"}},
      {"blob resource of an image type",
       R"({"content":[{"type":"resource","resource":{"uri":"f:/a","blob":"E","mimeType":"image/jpeg"}}]})",
       false,
       {"image:jpeg:E"}},
      {"text resource",
       R"({"content":[{"type":"resource","resource":{"uri":"f:/a","text":"t","mimeType":"image/jpeg"}}]})",
       false,
       {R"(json:{"type":"resource","resource":{"uri":"f:/a","text":"t","mimeType":"image/jpeg"}})"}},
      {"blob resource without a type",
       R"({"content":[{"type":"resource","resource":{"uri":"f:/a","blob":"E"}}]})",
       false,
       {R"(json:{"type":"resource","resource":{"uri":"f:/a","blob":"E"}})"}},
      {"resource link with its _meta",
       R"({"content":[{"type":"resource_link","uri":"f:/b","name":"b","_meta":{"k":1}}]})",
       false,
       {R"(json:{"type":"resource_link","uri":"f:/b","name":"b","_meta":{"k":1}})"}},
      {"structured text in the text block's place",
       R"({"content":[{"type":"text","text":"{\"n\":1}"}],"structuredContent":{"n":1}})",
       false,
       {R"(json:{"n":1})"}},
      {"pretty structured text: the JSON first, then the text",
       R"({"content":[{"type":"text","text":"{\n  \"n\": 1\n}"}],"structuredContent":{"n":1}})",
       false,
       {R"(json:{"n":1})", "text:{\n  \"n\": 1\n}"}},
      {"only the first equal text is matched",
       R"({"content":[{"type":"text","text":"{\"n\":1}"},{"type":"text","text":"{\"n\":1}"}],"structuredContent":{"n":1}})",
       false,
       {R"(json:{"n":1})", R"(text:{"n":1})"}},
      {"output schema: the structured content alone",
       R"({"content":[{"type":"text","text":"x"},{"type":"image","data":"A","mimeType":"image/png"}],"structuredContent":{"n":1}})",
       true,
       {R"(json:{"n":1})"}},
      {"output schema but an error: content converted",
       R"({"content":[{"type":"text","text":"x"}],"structuredContent":{"n":1},"isError":true})",
       true,
       {R"(json:{"n":1})", "text:x"}},
      {"no content", R"({"content":[]})", false, {"text:"}},
      {"no content, an error",
       R"({"content":[],"isError":true})",
       false,
       {"text:the MCP tool reported an error"}},
      {"no content but structured",
       R"({"content":[],"structuredContent":{"n":1}})",
       false,
       {R"(json:{"n":1})"}},
      {"an unknown kind is kept",
       R"({"content":[{"type":"video","uri":"v"}]})",
       false,
       {R"(json:{"type":"video","uri":"v"})"}},
  };
  for (const auto& c : cases) {
    // Conversion takes two steps that fail differently: reading checks the shape and reports a
    // plain string, while converting reports an error object with a message. The assertions guard
    // the dereferences and end the test at the first broken case.
    auto result = read_call_tool_result(parse(c.result));
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    auto blocks = convert_call_tool_result(*result, c.output_schema);
    ASSERT_TRUE(blocks) << c.name << ": " << blocks.error().message;
    EXPECT_EQ(shown(*blocks), c.expected) << c.name;
  }
}

TEST(Conversion, refuses_answers_that_are_no_call_result) {
  // Each answer breaks one rule. Blocks are counted from zero, so a valid text block followed by
  // one without text is reported as block 1.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([])", "the result is not an object"},
      {R"({"content":{}})", "its content is not a list"},
      {R"({"content":[{"text":"a"}]})", "content block 0 has no type"},
      {R"({"content":[{"type":"text","text":"a"},{"type":"text"}]})",
       "content block 1 has no text"},
      {R"({"content":[{"type":"image","data":"A"}]})", "content block 0 has no mimeType"},
      {R"({"content":[],"isError":"yes"})", "its isError is not a boolean"},
  };
  for (const auto& [answer, why] : cases) {
    auto result = read_call_tool_result(parse(answer));
    ASSERT_FALSE(result) << answer;
    EXPECT_EQ(result.error(), why);
  }
}

TEST(Conversion, records_the_whole_result_in_a_fixed_member_order) {
  // The members arrive shuffled, with an unknown "extra" among them, so the output order below
  // cannot simply be the input order.
  auto result = read_call_tool_result(parse(
      R"({"_meta":{"m":1},"isError":false,"structuredContent":{"s":2},"extra":3,"content":[{"type":"text","text":"a","annotations":{"audience":["user"]}}],"resultType":"complete"})"));
  ASSERT_TRUE(result);
  // Comparing written text rather than values makes member order count. "extra" is gone, an
  // explicit isError of false survives, and the annotations that block conversion drops are kept
  // in this record.
  EXPECT_EQ(
      json::write(call_tool_result_value(*result)),
      R"({"resultType":"complete","content":[{"type":"text","text":"a","annotations":{"audience":["user"]}}],"structuredContent":{"s":2},"isError":false,"_meta":{"m":1}})");
  // An empty object is a valid result: missing content reads as an empty list and is written as
  // one, while the other absent members stay absent.
  auto bare = read_call_tool_result(parse(R"({})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(json::write(call_tool_result_value(*bare)), R"({"content":[]})");
}

TEST(Definition, copies_name_description_title_hints_and_schema) {
  // A default-constructed connection is enough, as building definitions makes no call to a server.
  auto connection = std::make_shared<McpConnection>();
  // "b" comes before "a" on purpose: a copy that sorted its members would differ from this schema
  // when both are written out.
  const Value schema =
      parse(R"({"type":"object","properties":{"b":{"type":"string"},"a":{}},"required":["b"]})");
  struct Case {
    Value tool;
    std::optional<std::string> exposed;
    std::string name;
    std::string description;
    std::optional<std::string> title;
    // In order: read-only, destructive, idempotent, open-world. An empty optional means the tool
    // said nothing, which must stay distinct from an explicit false.
    std::array<std::optional<bool>, 4> hints;
  };
  // Covers a renamed tool with one hint, a bare tool whose missing description becomes an empty
  // string, a tool with a title and all hints set, and a tool with an empty name of its own that
  // becomes usable through its exposed name.
  const std::vector<Case> cases = {
      {{{"name", "get_slide"},
        {"description", "Reads"},
        {"inputSchema", schema},
        {"annotations", {{"readOnlyHint", true}}}},
       "srv__get_slide",
       "srv__get_slide",
       "Reads",
       std::nullopt,
       {true, std::nullopt, std::nullopt, std::nullopt}},
      {{{"name", "t"}, {"inputSchema", schema}}, std::nullopt, "t", "", std::nullopt, {}},
      {{{"name", "t"},
        {"inputSchema", schema},
        {"annotations",
         {{"title", "T"},
          {"readOnlyHint", false},
          {"destructiveHint", true},
          {"idempotentHint", false},
          {"openWorldHint", true}}}},
       std::nullopt,
       "t",
       "",
       "T",
       {false, true, false, true}},
      {{{"name", ""}, {"inputSchema", schema}}, "srv__x", "srv__x", "", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto adapter = McpToolAdapter::make(c.tool, connection);
    // with_name returns the adapter to use from here on, so the handler check below compares
    // against the renamed adapter, not the one first made.
    if (c.exposed) adapter = adapter->with_name(*c.exposed);
    auto definition = McpToolAdapter::definition(adapter);
    ASSERT_TRUE(definition) << c.name;
    EXPECT_EQ(definition->name, c.name);
    EXPECT_EQ(definition->description, c.description);
    EXPECT_EQ(definition->title, c.title);
    EXPECT_EQ((std::array{definition->read_only_hint, definition->destructive_hint,
                          definition->idempotent_hint, definition->open_world_hint}),
              c.hints)
        << c.name;
    EXPECT_EQ(json::write(definition->parameters), json::write(schema)) << "member for member";
    EXPECT_EQ(definition->call_handler, adapter);
    // Two names live side by side: the definition shows the exposed one, for example
    // srv__get_slide, while the adapter still holds get_slide for the server.
    EXPECT_EQ(adapter->tool_name(), c.tool["name"]) << "calls keep the tool's own name";
  }
  EXPECT_FALSE(McpToolAdapter::definition(
      McpToolAdapter::make(parse(R"({"name":"","inputSchema":{}})"), connection)))
      << "a nameless tool without an exposed name has no definition";
}

TEST(Definition, each_served_tool_owns_its_definition_and_shares_the_connection) {
  auto connection = std::make_shared<McpConnection>();
  auto adapter =
      McpToolAdapter::make(
          parse(
              R"({"name":"get","description":"d","inputSchema":{"type":"object"},"annotations":{"title":"G","readOnlyHint":true}})"),
          connection)
          ->with_name("srv__get");
  // Wrapping the same adapter twice shows what is made afresh for each served tool and what merely
  // has equal content.
  auto first = wrap_mcp_tool_def(*McpToolAdapter::definition(adapter));
  auto second = wrap_mcp_tool_def(*McpToolAdapter::definition(adapter));
  EXPECT_EQ(first.definition.name, "srv__get");
  EXPECT_EQ(first.definition.annotations.title, "G");
  EXPECT_EQ(first.definition.annotations.read_only_hint, true);
  EXPECT_EQ(*first.label, "tool:srv__get");
  EXPECT_NE(first.handler, second.handler);
  // Compares the label pointers, not their text: both would read tool:srv__get, yet each served
  // tool holds its own string.
  EXPECT_NE(first.label, second.label);
  const auto described = first.handler->describe();
  // describe() returns a variant, and std::get throws if the handler describes itself as anything
  // but a tool.
  const auto& tool = std::get<gantry_core::serve::HandlerDefinition::Tool>(described.served);
  EXPECT_EQ(tool.name, "srv__get");
  EXPECT_EQ(tool.parameters, parse(R"({"type":"object"})"));
}

TEST(ToolResults, empty_output_fails_and_wrapping_keeps_the_error) {
  // The rule concerns the number of blocks, not their content: zero blocks is an error, whereas
  // the single empty text block further down is accepted.
  auto empty = msg::tool_result_from_blocks({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message,
            "tool output has no content blocks; return at least one block — an empty text block "
            "is valid");
  EXPECT_EQ(empty.error().kind, msg::ToolErrorKind::other);
  EXPECT_FALSE(empty.error().retryable);
  auto one = msg::tool_result_from_blocks({msg::Text{"", std::nullopt, std::nullopt}});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);

  // Moves kind, retryable and the HTTP status away from the values the empty-output error had, so
  // a wrapper that rebuilt the error from defaults would show up in the final comparison.
  msg::ToolExecutionError error = empty.error();
  error.kind = msg::ToolErrorKind::timeout;
  error.retryable = true;
  error.http_status = 504;
  auto wrapped = gantry_core::serve::wrap_tool_output(
      error, {msg::Json{Value(1)}, msg::Text{"a", std::nullopt, std::nullopt}});
  EXPECT_EQ(wrapped.model_output.size(), 2u);
  // Putting the original model output back lets a single equality check cover all the remaining
  // fields at once.
  wrapped.model_output = error.model_output;
  EXPECT_EQ(wrapped, error) << "only the model output changes";
}

TEST(Durations, read_like_the_standard_form) {
  using namespace std::chrono;
  // The unit is the largest of s, ms, µs and ns that gives at least one, with the rest as a
  // fraction without trailing zeros: 1500 ms becomes 1.5s, 50 ms stays 50ms, and one nanosecond
  // over a second needs all nine decimals. Seconds are the top unit, so 300 s does not turn into
  // minutes, and zero falls to ns.
  const std::vector<std::pair<nanoseconds, std::string>> cases = {
      {seconds(300), "300s"},     {milliseconds(1500), "1.5s"},
      {milliseconds(50), "50ms"}, {microseconds(10), "10µs"},
      {nanoseconds(0), "0ns"},    {nanoseconds(1'000'000'001), "1.000000001s"},
  };
  for (const auto& [duration, text] : cases)
    EXPECT_EQ(format_duration(duration), text);
}

}  // namespace
}  // namespace gantry_mcp_calls
