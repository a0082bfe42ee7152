// The claude child's command line, row by row.
#include "agent/harness/claude_code/claude_code_args.h"
#include "agent/harness/claude_code/claude_code_session.h"

#include <gtest/gtest.h>

namespace corvella::agent::harness::claude_code {
namespace {

const std::string mcp_config = R"({"mcpServers":{"corvella":{"type":"sdk","name":"corvella"}}})";

std::vector<std::string> fixed_rows(std::string tools, std::string allowed, std::string turns) {
  return {"--output-format",
          "stream-json",
          "--input-format",
          "stream-json",
          "--verbose",
          "--include-partial-messages",
          "--strict-mcp-config",
          "--setting-sources=",
          "--thinking-display",
          "summarized",
          "--tools",
          std::move(tools),
          "--system-prompt-file",
          "/chats/c1/system.md",
          "--mcp-config",
          mcp_config,
          "--allowedTools",
          std::move(allowed),
          "--max-turns",
          std::move(turns)};
}

std::vector<AgentToolSpec> two_tools() {
  return {AgentToolSpec{"get_slide", "", {}}, AgentToolSpec{"add_shape", "", {}}};
}

TEST(ClaudeCodeArgs, rows_for_each_setting) {
  struct Case {
    const char* name;
    HarnessChoice choice;
    std::vector<AgentToolSpec> tools;
    bool web;
    std::optional<std::string> resume;
    std::vector<std::string> expected;
  };
  auto with = [](std::vector<std::string> rows, std::vector<std::string> more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  };
  const std::string names = "mcp__corvella__get_slide,mcp__corvella__add_shape";
  const std::vector<Case> cases = {
      {"plain", {}, two_tools(), false, std::nullopt, fixed_rows("", names, "16")},
      {"web on",
       {},
       two_tools(),
       true,
       std::nullopt,
       fixed_rows("WebSearch,WebFetch", names + ",WebSearch,WebFetch", "16")},
      {"web on, no tools",
       {},
       {},
       true,
       std::nullopt,
       fixed_rows("WebSearch,WebFetch", "WebSearch,WebFetch", "16")},
      {"no tools, web off", {}, {}, false, std::nullopt, fixed_rows("", "", "16")},
      {"blank model and effort",
       {" \t", "\n ", std::nullopt, std::nullopt},
       {},
       false,
       std::nullopt,
       fixed_rows("", "", "16")},
      {"trimmed model, effort, limits and resume",
       {"\u3000 opus\n", " high ", 0u, 0u},
       {},
       false,
       "id with blanks",
       with(fixed_rows("", "", "0"), {"--model", "opus", "--effort", "high", "--autocompact",
                                      "100000", "--resume=id with blanks"})},
      // Under the program's least threshold: raised to it, since the program would exit.
      {"a threshold the program refuses",
       {"", "", 50000u, std::nullopt},
       {},
       false,
       std::nullopt,
       with(fixed_rows("", "", "16"), {"--autocompact", "100000"})},
      {"compaction threshold only",
       {"", "", 150000u, std::nullopt},
       {},
       false,
       "s-9",
       with(fixed_rows("", "", "16"), {"--autocompact", "150000", "--resume=s-9"})},
  };
  for (const auto& test : cases) {
    AgentChoice choices;
    choices.harnesses[2] = test.choice;
    choices.harnesses[3] = HarnessChoice{"gpt", "low", 1u, 2u};  // another harness: never read
    EXPECT_EQ(claude_code_args(choices, "/chats/c1/system.md", test.tools, test.web, test.resume),
              test.expected)
        << test.name;
  }
}

TEST(ClaudeUserLine, framing_images_and_compaction) {
  using Message = TurnRequest::Message;
  using Compact = TurnRequest::Compact;
  const std::pair<TurnRequest, std::string> cases[] = {
      {{Message{"  /help", {}}}, R"([{"type":"text","text":"The user's message:\n\n  /help"}])"},
      {{Message{"a /b", {}}}, R"([{"type":"text","text":"a /b"}])"},
      {{Message{"", {}}}, R"([{"type":"text","text":""}])"},
      {{Message{"see", {ImageAttachment{"a.png", "ab", false}, ImageAttachment{"b", "c", true}}}},
       R"([{"type":"text","text":"see"},{"type":"image","source":{"type":"base64","media_type":"image/png","data":"YWI="}},{"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"Yw=="}}])"},
      {{Compact{""}}, R"("/compact")"},
      {{Compact{" \n "}}, R"("/compact")"},
      {{Compact{"  keep the charts  "}}, R"("/compact keep the charts")"},
  };
  for (const auto& [request, expected] : cases)
    EXPECT_EQ(json::write(claude_user_content(request)), expected) << expected;
  EXPECT_EQ(
      json::write(claude_user_line(json::Value("x"))),
      R"({"type":"user","session_id":"","parent_tool_use_id":null,"message":{"role":"user","content":"x"}})");
  EXPECT_EQ(
      json::write(claude_initialize_request()),
      R"({"type":"control_request","request_id":"initialize","request":{"subtype":"initialize","hooks":null,"skills":[]}})");
  EXPECT_EQ(
      json::write(claude_interrupt_request(2)),
      R"({"type":"control_request","request_id":"corvella-2","request":{"subtype":"interrupt"}})");
}

}  // namespace
}  // namespace corvella::agent::harness::claude_code
