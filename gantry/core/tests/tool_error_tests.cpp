// Tool execution errors, tool dispositions, and message content built as JSON values.
#include <gtest/gtest.h>

#include <cmath>

#include "gantry/core/completion/tool_error.h"
#include "test_support.h"

namespace gantry_core::completion::message {
namespace {

using testing::Case;
using testing::tree;

constexpr std::string_view part = R"([{"type":"text","text":"t"}])";

// `members` goes in right after the model output, so it must be empty or start with a comma. The
// base has no `refusal`, which lets a case leave it out, repeat it or give it a wrong type.
std::string error_object(std::string_view members) {
  return std::string(R"({"kind":"timeout","message":"m","model_output":)") + std::string(part) +
         std::string(members) + "}";
}

// Reads and writes back, or gives the error text, so that a good and a bad input can share one
// table of strings.
std::string disposition(std::string_view input) {
  auto read = read_tool_disposition(tree(input));
  return read ? json::write(tool_disposition_value(*read)) : read.error().text();
}

TEST(ToolErrors, errors_read_and_write_all_seven_keys) {
  // Fields that were absent in the input are written as null, so the output has all seven keys
  // whatever the input left out.
  const std::string written =
      R"({"kind":"timeout","message":"m","model_output":[{"type":"text","text":"t"}],"retryable":null,"code":null,"http_status":null,"refusal":false})";
  // The three escaped bytes are a long dash in UTF-8. The space after `\x94` matters: a hex escape
  // runs on through any hex digits that follow it.
  const std::string empty_output =
      "tool output has no content blocks; return at least one block \xe2\x80\x94 an empty text "
      "block is valid";
  // Unknown keys are skipped and key order is free, but a known key given twice is an error. The
  // kind may be a string or a map such as `{"timeout":null}`. The array form needs exactly seven
  // elements. `http_status` is a 16-bit number, so 65535 is read and 65536 refused. `refusal` must
  // be present and not null, while the other flags may be missing.
  const std::pair<std::string, std::string> cases[] = {
      {error_object(R"(,"refusal":false,"extra":[1])"), written},
      {R"({"zzz":1,"refusal":false,"model_output":[{"type":"text","text":"t"}],"message":"m","kind":{"timeout":null}})",
       written},
      {error_object(R"(,"refusal":true,"retryable":true,"code":"E1","http_status":65535)"),
       R"({"kind":"timeout","message":"m","model_output":[{"type":"text","text":"t"}],"retryable":true,"code":"E1","http_status":65535,"refusal":true})"},
      {R"(["network","m",[{"type":"json","value":1}],null,null,null,false])",
       R"({"kind":"network","message":"m","model_output":[{"type":"json","value":1}],"retryable":null,"code":null,"http_status":null,"refusal":false})"},
      {error_object(""), "missing field `refusal`"},
      {error_object(R"(,"refusal":null)"), "invalid type: null, expected a boolean"},
      {R"({"model_output":[{"type":"text","text":"t"}],"refusal":false})", "missing field `kind`"},
      {error_object(R"(,"refusal":false,"http_status":65536)"),
       "invalid value: integer `65536`, expected u16"},
      {error_object(R"(,"refusal":false,"http_status":-1)"),
       "invalid value: integer `-1`, expected u16"},
      {error_object(R"(,"refusal":false,"refusal":false)"), "duplicate field `refusal`"},
      {R"({"kind":"Timeout","message":"m","model_output":[],"refusal":false})",
       "unknown variant `Timeout`, expected one of `invalid_args`, `timeout`, `cancelled`, "
       "`not_found`, `permission_denied`, `rate_limited`, `provider`, `network`, `other`"},
      {R"({"kind":{},"message":"m"})", "invalid value: map, expected map with a single key"},
      {R"({"kind":5,"message":"m"})", "invalid type: integer `5`, expected string or map"},
      {R"({"kind":{"timeout":1},"message":"m"})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"kind":"timeout","message":"m","model_output":[],"refusal":false})", empty_output},
      {R"(["network","m",[{"type":"text","text":"t"}],null,null,null])",
       "invalid length 6, expected struct ToolExecutionError with 7 elements"},
      {R"(["network","m",[{"type":"text","text":"t"}],null,null,null,false,1])",
       "invalid length 8, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct ToolExecutionError"},
  };
  for (const auto& [input, expected] : cases) {
    auto read = read_tool_execution_error(tree(input));
    EXPECT_EQ(read ? json::write(tool_execution_error_value(*read)) : read.error().text(), expected)
        << input;
  }
}

TEST(ToolErrors, dispositions_take_status_and_value_in_either_order) {
  const std::string error = error_object(R"(,"refusal":false)");
  const std::string error_written =
      R"({"kind":"timeout","message":"m","model_output":[{"type":"text","text":"t"}],"retryable":null,"code":null,"http_status":null,"refusal":false})";
  // The value may come before the status that decides its type, so it has to be kept until the
  // status is known. A number stands for a variant by position: 1 is `error`, and 4 is just past
  // `skipped`, which is 3. With no status the value is not judged: `{"value":[]}` reports the
  // missing field, not the empty output.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"status":"success","value":)" + std::string(part) + "}",
       R"({"status":"success","value":[{"type":"text","text":"t"}]})"},
      {R"({"value":)" + error + R"(,"x":1,"status":"error"})",
       R"({"status":"error","value":)" + error_written + "}"},
      {"[1," + error + "]", R"({"status":"error","value":)" + error_written + "}"},
      {R"(["refused",)" + error + "]", R"({"status":"refused","value":)" + error_written + "}"},
      {R"({"status":{"skipped":null},"value":)" + std::string(part) + "}",
       R"({"status":"skipped","value":[{"type":"text","text":"t"}]})"},
      {R"({"status":"error"})", "missing field `value`"},
      {R"({"value":[]})", "missing field `status`"},
      {"{}", "missing field `status`"},
      {R"({"status":1,"value":)" + error + "}",
       "invalid type: integer `1`, expected string or map"},
      {R"({"status":"done","value":1})",
       "unknown variant `done`, expected one of `success`, `error`, `refused`, `skipped`"},
      {R"({"status":"success","status":"error"})", "duplicate field `status`"},
      {R"({"value":1,"value":2})", "duplicate field `value`"},
      {R"({"status":"success","value":)" + std::string(part) + R"(,"status":"error"})",
       "duplicate field `status`"},
      {R"({"status":"success","value":[]})",
       "tool output has no content blocks; return at least one block \xe2\x80\x94 an empty text "
       "block is valid"},
      {"[]", "invalid length 0, expected adjacently tagged enum ToolDisposition"},
      {R"(["success"])", "invalid length 1, expected adjacently tagged enum ToolDisposition"},
      {R"([4,[]])", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"(["success",)" + std::string(part) + ",1]",
       "invalid length 3, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum ToolDisposition"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(disposition(input), expected) << input;
}

TEST(ToolErrors, an_empty_output_becomes_an_error_of_kind_other) {
  // A tool that returns no blocks does not pass as a success; the check gives back an error that
  // can be shown to the model in its place.
  auto checked = tool_result_from_blocks({});
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, ToolErrorKind::other);
  EXPECT_EQ(checked.error().message, empty_tool_output_message);
  ASSERT_EQ(checked.error().model_output.size(), 1u);
  EXPECT_EQ(std::get<Text>(checked.error().model_output[0]).text, empty_tool_output_message);
  // This tests that the optional is empty, not that it holds false: no claim is made about a
  // retry.
  EXPECT_FALSE(checked.error().retryable);
  // One block with empty text is enough, since the rule counts blocks and not characters.
  EXPECT_TRUE(tool_result_from_blocks({Text{"", {}, {}}}));
}

TEST(ContentValues, values_have_the_documented_keys) {
  // The caller chooses both the tag's key and its value, so the same writer serves formats that
  // name a text part differently.
  EXPECT_EQ(json::write(write_text_part(Text{"t", {}, {}}, "type", "text")),
            R"({"type":"text","text":"t"})");
  EXPECT_EQ(json::write(write_text_part(Text{"t", {}, {}}, "kind", "words")),
            R"({"kind":"words","text":"t"})");

  // The fingerprint 255 is ff in hex and is written padded to sixteen digits. The first source's
  // confidence is not a number, which JSON cannot express, so it is written as null; the second
  // has none, and its key is left out.
  Citations citations{
      255,
      {Citation{std::nullopt,
                {Source{SourceLocation{SourceLocation::File{"f", {}, {}}}, {}, {}, std::nanf("")},
                 Source{SourceLocation{SourceLocation::Url{"u"}}, {}, {}, {}}}},
       Citation{Span{1, 2}, {}}}};
  EXPECT_EQ(
      json::write(write_text_part(Text{"t", citations, {}}, "type", "text")),
      R"({"type":"text","text":"t","citations":{"fingerprint":"00000000000000ff","list":[)"
      R"({"sources":[{"location":{"type":"file","file_id":"f"},"confidence":null},)"
      R"({"location":{"type":"url","url":"u"}}]},{"span":{"start":1,"end":2},"sources":[]}]}})");

  // `edited` is written only when true, so this first form has no such key; setting the flag below
  // adds it between the baseline and the blob slot.
  Native native{json::Value(1), 255, json::Value("b"), false, "slot"};
  EXPECT_EQ(json::write(native_value(native)),
            R"({"item":1,"fingerprint":"00000000000000ff","baseline":"b","blob_slot":"slot"})");
  native.edited = true;
  EXPECT_EQ(
      json::write(native_value(native)),
      R"({"item":1,"fingerprint":"00000000000000ff","baseline":"b","edited":true,"blob_slot":"slot"})");

  // Parts of different types keep their order in the array, and each is tagged with its own
  // `type`. The image's unset optional fields are left out instead of written as null.
  std::vector<ToolResultContent> parts{
      Json{json::Value(3)},
      Image{DocumentSourceKind{DocumentSourceKind::Base64{"AA"}}, ImageMediaType::jpeg, {}, {}}};
  EXPECT_EQ(
      json::write(write_tool_result_contents(parts)),
      R"([{"type":"json","value":3},{"type":"image","data":{"type":"base64","value":"AA"},"media_type":"jpeg"}])");
  EXPECT_EQ(json::write(source_kind_value(DocumentSourceKind{DocumentSourceKind::Unknown{}})),
            R"({"type":"unknown"})");

  ToolExecutionError error{
      ToolErrorKind::invalid_args, "bad", {Text{"bad", {}, {}}}, {}, {}, {}, false};
  json::Value object = json::Value::object();
  // The status is put in by the caller. The writer adds only `value` to the object it is given,
  // after the keys already there, so the status must be set first to be written first.
  object["status"] = "error";
  write_tool_execution_error(object, error);
  EXPECT_EQ(
      json::write(object),
      R"({"status":"error","value":{"kind":"invalid_args","message":"bad","model_output":[{"type":"text","text":"bad"}],"retryable":null,"code":null,"http_status":null,"refusal":false}})");
}

}  // namespace
}  // namespace gantry_core::completion::message
