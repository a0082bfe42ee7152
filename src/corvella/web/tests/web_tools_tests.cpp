/*
 * Checks the web search and fetch tools, and the settings a chat folder holds for them, against
 * exact expected values. The first tests follow a tool call from the schema and description that
 * are served, through the parsing of its argument text, to the JSON built for the gateway and the
 * trimming of the gateway's base address. The `ChatFolder` tests work on real files instead: each
 * gets its own temporary folder, writes limits or a web switch into it and reads them back. No
 * test here makes a network request.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "corvella/web/chat_folder.h"
#include "corvella/web/tools.h"

namespace {

using namespace corvella_gantry::corvella::web;
namespace serve = gantry_core::serve;
namespace message = gantry_core::completion::message;

// Compares the whole serialized text, so member order and spacing count as much as content: moving
// `$schema` before `required` would fail.
TEST(WebTools, schemas_are_sent_byte_for_byte) {
  EXPECT_EQ(json::write(tool_schema(WebTool::search)),
            R"({"type":"object","properties":{"query":{"type":"string","description":)"
            R"("What to search for, said as the page you hope to find, not keywords."}},)"
            R"("required":["query"],"$schema":"https://json-schema.org/draft/2020-12/schema",)"
            R"("additionalProperties":false})");
  EXPECT_EQ(json::write(tool_schema(WebTool::fetch)),
            R"({"type":"object","properties":{"url":{"type":"string","description":)"
            R"("The page's address, with https://."}},)"
            R"("required":["url"],"$schema":"https://json-schema.org/draft/2020-12/schema",)"
            R"("additionalProperties":false})");
  // Only the byte lengths are pinned: a rewording that changes a length needs a new number here,
  // while one that keeps it passes.
  EXPECT_EQ(web_search_description.size(), 219u);
  EXPECT_EQ(web_fetch_description.size(), 87u);
}

TEST(WebTools, describe_names_the_tool_with_no_texts_and_no_extra) {
  for (WebTool tool : {WebTool::search, WebTool::fetch}) {
    // The null second argument means that `describe` and `extras` must work without whatever a
    // real handler is given there.
    WebToolHandler handler(tool, nullptr);
    const auto definition = handler.describe();
    EXPECT_TRUE(definition.layers.empty());
    const auto& served = std::get<serve::HandlerDefinition::Tool>(definition.served);
    EXPECT_EQ(served.name, tool_name(tool));
    EXPECT_EQ(served.description, tool_description(tool));
    EXPECT_FALSE(served.extra.has_value());
    EXPECT_EQ(*definition.label, "tool:" + std::string(tool_name(tool)));
    EXPECT_TRUE(handler.extras(serve::ServedRequest::tool_call(served.name, "{}")).empty());
  }
}

// A footprint needs both the handler's own tool name and arguments that parse. The row that sends
// `web_fetch` to the search handler carries both `query` and `url`, so only the name can be the
// reason for its refusal.
TEST(WebTools, footprint_only_for_own_calls_whose_arguments_read) {
  struct Case {
    WebTool tool;
    std::string name;
    std::string arguments;
    bool answered;
  };
  const Case cases[] = {
      {WebTool::search, "web_search", R"({"query":"x"})", true},
      {WebTool::search, "web_search", R"({"query":"x","more":1})", true},
      {WebTool::search, "web_search", R"({"q":"x"})", false},
      {WebTool::search, "web_search", "not json", false},
      {WebTool::search, "web_search", R"({"query":3})", false},
      {WebTool::search, "web_fetch", R"({"query":"x","url":"x"})", false},
      {WebTool::fetch, "web_fetch", R"({"url":"https://a"})", true},
      {WebTool::fetch, "web_fetch", R"({"query":"x"})", false},
  };
  for (const Case& c : cases) {
    WebToolHandler handler(c.tool, nullptr);
    const auto answer = handler.footprint(serve::ServedRequest::tool_call(c.name, c.arguments));
    EXPECT_EQ(answer.has_value(), c.answered) << c.name << " " << c.arguments;
    if (answer) {
      EXPECT_EQ(*answer, web_footprint());
    }
  }
}

TEST(WebTools, argument_errors_carry_the_parse_prefix) {
  const auto missing = parse_search_arguments(R"({"q":"x"})");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().message.starts_with("failed to parse tool arguments: missing field `query`"))
      << missing.error().message;
  EXPECT_EQ(missing.error().kind, message::ToolErrorKind::invalid_args);
  EXPECT_EQ(missing.error().retryable, false);
  const auto fetched = parse_fetch_arguments(R"({"url":"https://a"})");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->url, "https://a");
}

// An object may carry unknown members but not `query` twice. An array is read by position and must
// hold exactly one string, so `["x"]` reads while `[]` and `["x", "y"]` do not. Text after the
// value refuses the whole input.
TEST(WebTools, argument_records_read_by_their_rules) {
  const std::pair<std::string, bool> cases[] = {
      {R"(  {"query": "x", "other": [1, {"y": 2}]} )", true},
      {R"(["x"])", true},
      {R"([])", false},
      {R"(["x", "y"])", false},
      {R"({"query": "x", "query": "y"})", false},
      {R"({"query": 1})", false},
      {R"("x")", false},
      {R"({"query": "x"} x)", false},
      {"null", false},
  };
  for (const auto& [text, reads] : cases)
    EXPECT_EQ(parse_search_arguments(text).has_value(), reads) << text;
  EXPECT_NE(parse_search_arguments("\"x\"").error().message.find("expected struct SearchArgs"),
            std::string::npos);
  EXPECT_NE(parse_fetch_arguments("3").error().message.find("expected struct FetchArgs"),
            std::string::npos);
  // Balanced brackets, 200 deep: the outer array has one element, but it is another array, not a
  // string. The parser must return an error for it.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_FALSE(parse_search_arguments(deep).has_value());
}

TEST(WebTools, gateway_arguments_keep_their_order) {
  // The query is sent twice, as `query` and as `objective`.
  EXPECT_EQ(json::write(gateway_arguments(WebTool::search, "news")),
            R"({"query":"news","objective":"news","numResults":5})");
  // The address goes into a one-element list unchanged, even with no scheme.
  EXPECT_EQ(json::write(gateway_arguments(WebTool::fetch, "example.com")),
            R"({"urls":["example.com"],"maxCharacters":20000})");
}

TEST(WebTools, gateway_address_loses_every_trailing_slash) {
  EXPECT_EQ(without_trailing_slashes("https://g.example/v1/"), "https://g.example/v1");
  EXPECT_EQ(without_trailing_slashes("https://g.example/v1///"), "https://g.example/v1");
  EXPECT_EQ(without_trailing_slashes("///"), "");
  // `make` applies the same trimming, so a path starting with a slash can be appended to
  // `base_url` without doubling it.
  EXPECT_EQ(GatewayClient::make("https://g.example//", "k").base_url, "https://g.example");
}

class ChatFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, and the test name keeps tests within one process
    // apart.
    folder = std::filesystem::temp_directory_path() /
             ("corvella_web_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left if it ended before
    // `TearDown`.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / ".corvella");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void write_limits(const std::string& text) {
    // The temporary stream truncates the old file and closes at the end of the statement, so the
    // text can be read back at once.
    std::ofstream(folder / ".corvella" / "limits.json") << text;
  }
  std::filesystem::path folder;
};

TEST_F(ChatFolder, limits_are_one_document_or_nothing) {
  EXPECT_FALSE(read_limits_in(folder));
  // Any document is read; only an object's members count.
  write_limits("[1]");
  ASSERT_TRUE(read_limits_in(folder));
  EXPECT_EQ(positive_limit(*read_limits_in(folder), "max_steps"), std::nullopt);
  write_limits("{\"max_steps\": 3");
  EXPECT_FALSE(read_limits_in(folder));
  write_limits("");
  EXPECT_FALSE(read_limits_in(folder));
  // The byte 0xff never occurs in UTF-8, so the document is refused although its brackets and
  // quotes match.
  write_limits("{\"max_steps\": 3, \"note\": \"\xff\"}");
  EXPECT_FALSE(read_limits_in(folder));
  write_limits(R"({"max_steps": 3, "compact_at": null})");
  const auto limits = read_limits_in(folder);
  ASSERT_TRUE(limits);
  EXPECT_EQ(positive_limit(*limits, "max_steps"), 3u);
  // A null member leaves the document readable and simply gives no limit.
  EXPECT_EQ(positive_limit(*limits, "compact_at"), std::nullopt);
}

TEST_F(ChatFolder, only_integers_of_one_or_more_count_as_limits) {
  // `30.0` is refused though its value is whole: the number must be written as an integer. The
  // last row is the largest 64-bit unsigned value, which must not be lost to a signed or floating
  // type.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"3", 3},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"2.5", std::nullopt},
      {"30.0", std::nullopt},
      {"\"10\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull}};
  for (const auto& [text, expected] : cases) {
    const auto limits = json::parse("{\"max_steps\": " + text + "}");
    ASSERT_TRUE(limits) << text;
    EXPECT_EQ(positive_limit(*limits, "max_steps"), expected) << text;
  }
}

TEST_F(ChatFolder, web_switch_is_anything_there_links_followed) {
  EXPECT_FALSE(web_turned_on_in(folder));
  std::filesystem::create_directory(folder / ".corvella" / "web");
  EXPECT_TRUE(web_turned_on_in(folder));
  std::filesystem::remove(folder / ".corvella" / "web");
  std::ofstream(folder / ".corvella" / "web") << "";
  EXPECT_TRUE(web_turned_on_in(folder));
  // The name must be free again, because `create_symlink` fails on an existing entry.
  std::filesystem::remove(folder / ".corvella" / "web");
  // A broken link is off; a link to a file is on.
  std::filesystem::create_symlink(folder / "nowhere", folder / ".corvella" / "web");
  EXPECT_FALSE(web_turned_on_in(folder));
  // Opening the missing target creates it; the link itself is unchanged, so the new answer comes
  // from following it.
  std::ofstream(folder / "nowhere") << "";
  EXPECT_TRUE(web_turned_on_in(folder));
}

}  // namespace
