#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/codex/codex_check.h"
#include "child_fixture.h"
#include "scoped_env.h"

namespace corvella::agent::harness::codex {
namespace {

using cli_test::write_program;
using transport::cli::AgentModel;

json::Value codex_json(const char* text) {
  return json::Value::parse(text);
}

TEST(CodexCheck, candidates_after_path_follow_the_shims_then_winget_then_the_codex_home) {
  const auto root = test_support::scratch_folder("codex-candidates");
  write_program(root / "a", "codex.cmd", "");
  std::filesystem::create_directories(root / "b");
  write_program(root / "c", "codex.cmd", "");
  test_support::ScopedEnv env{
      {"PATH", (root / "a").string() + ":" + (root / "b").string() + ":" + (root / "c").string()},
      {"LOCALAPPDATA", "/local"},
      {"CODEX_HOME", "/codex-home"},
      {"USERPROFILE", "/profile"}};
  const std::string vendor = "vendor/x86_64-pc-windows-msvc/bin/codex";
  auto shim = [&](const char* folder) {
    const auto package = root / folder / "node_modules/@openai/codex";
    return std::vector<std::filesystem::path>{
        package / ("node_modules/@openai/codex-win32-x64/" + vendor), package / vendor};
  };
  std::vector<std::filesystem::path> expected = shim("a");
  for (auto& path : shim("c"))
    expected.push_back(path);
  expected.emplace_back("/local/Microsoft/WinGet/Links/codex");
  expected.emplace_back("/codex-home/packages/standalone/current/bin/codex");
  EXPECT_EQ(codex_fixed_candidates(), expected);

  env.set("CODEX_HOME", std::nullopt).set("LOCALAPPDATA", std::nullopt).set("PATH", "/none");
  EXPECT_EQ(codex_fixed_candidates(),
            (std::vector<std::filesystem::path>{
                "/profile/.codex/packages/standalone/current/bin/codex"}));
  env.set("USERPROFILE", std::nullopt);
  EXPECT_TRUE(codex_fixed_candidates().empty());
}

TEST(CodexCheck, the_platform_package_wins_over_the_vendor_copy_and_folders_are_passed_over) {
  const auto root = test_support::scratch_folder("codex-shim");
  write_program(root / "npm", "codex.cmd", "");
  const auto package = root / "npm/node_modules/@openai/codex";
  const auto vendor = write_program(package / "vendor/x86_64-pc-windows-msvc/bin", "codex", "");
  const auto platform = write_program(
      package / "node_modules/@openai/codex-win32-x64/vendor/x86_64-pc-windows-msvc/bin", "codex",
      "");
  std::filesystem::create_directories(root / "dir" / "codex");
  test_support::ScopedEnv env{{"PATH", (root / "dir").string() + ":" + (root / "npm").string()},
                              {"LOCALAPPDATA", std::nullopt},
                              {"CODEX_HOME", std::nullopt},
                              {"USERPROFILE", std::nullopt}};
  EXPECT_EQ(transport::cli::find_program_in("codex", codex_fixed_candidates()), platform);
  std::filesystem::remove(platform);
  EXPECT_EQ(transport::cli::find_program_in("codex", codex_fixed_candidates()), vendor);
}

TEST(CodexCheck, initialize_params_keep_their_order) {
  EXPECT_EQ(codex_initialize_params().dump(),
            R"({"clientInfo":{"name":"corvella","title":"Corvella","version":"0.2.0"},)"
            R"("capabilities":{"experimentalApi":true}})");
}

TEST(CodexCheck, status_line_by_account) {
  const std::string not_signed_in =
      "Codex isn't signed in. Open a terminal, run codex login and sign in there, then send your "
      "message again. Corvella never signs in for you.";
  struct Case {
    const char* account;
    const char* version;
    std::expected<std::string, std::string> line;
  };
  const std::vector<Case> cases = {
      {R"({"type":"apiKey","email":"x@y.z"})", "0.9", "Found Codex 0.9, signed in (API key)."},
      {R"({"type":"chatgpt"})", "0.9", "Found Codex 0.9, signed in."},
      {R"({"type":"chatgpt","email":"","planType":""})", "0.9", "Found Codex 0.9, signed in."},
      {R"({"type":"chatgpt","email":"ada@example.org","planType":"plus"})", "0.9",
       "Found Codex 0.9, signed in as ada@example.org (Plus)."},
      {R"({"type":"chatgpt","planType":"pro"})", "", "Found Codex , signed in (Pro)."},
      {R"({"type":"other","email":"a@b"})", "1", "Found Codex 1, signed in."},
      {"null", "1", std::unexpected(not_signed_in)},
      {R"({"type":3})", "1", std::unexpected(not_signed_in)},
      {R"(["apiKey"])", "1", std::unexpected(not_signed_in)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codex_status_line(c.version, codex_json(c.account)), c.line) << c.account;
  }
}

// The whole answer to account/read: a provider of one's own needs no sign-in.
TEST(CodexCheck, status_line_by_account_answer) {
  const std::string not_signed_in =
      "Codex isn't signed in. Open a terminal, run codex login and sign in there, then send your "
      "message again. Corvella never signs in for you.";
  const std::vector<std::pair<const char*, std::expected<std::string, std::string>>> cases = {
      {R"({"account":null,"requiresOpenaiAuth":false})",
       "Found Codex 0.177.3, with your own model provider."},
      {R"({"account":null,"requiresOpenaiAuth":true})", std::unexpected(not_signed_in)},
      {R"({"account":null})", std::unexpected(not_signed_in)},
      {R"({"account":null,"requiresOpenaiAuth":"no"})", std::unexpected(not_signed_in)},
      {R"({"account":{"type":"apiKey"},"requiresOpenaiAuth":true})",
       "Found Codex 0.177.3, signed in (API key)."},
  };
  for (const auto& [answer, line] : cases)
    EXPECT_EQ(codex_account_status("0.177.3", codex_json(answer)), line) << answer;
}

TEST(CodexCheck, model_list_with_its_default_entry) {
  const auto data = codex_json(R"([
    {"id":"hidden","hidden":true},
    {"id":""},
    7,
    {"id":"plain","displayName":"","description":"Fast","inputModalities":[]},
    {"id":"main","displayName":"Main","isDefault":true,"description":"ignored",
     "supportedReasoningEfforts":[{"reasoningEffort":"low"},{"x":1},"high",{"reasoningEffort":"high"}]},
    {"id":"seer","inputModalities":["text","image"],"supportedReasoningEfforts":{},"hidden":"yes"}
  ])");
  const std::vector<AgentModel> expected = {
      {"", "Default", "Codex's own choice", true, {"low", "high"}},
      {"plain", "", "Fast", false, {}},
      {"main", "Main", "Codex's default", true, {"low", "high"}},
      {"seer", "seer", "", true, {}},
  };
  EXPECT_EQ(codex_models(data), expected);

  // Without a default model the Default entry copies the first model's efforts.
  EXPECT_EQ(codex_models(codex_json(R"([{"id":"a","supportedReasoningEfforts":[
              {"reasoningEffort":"medium"}]},{"id":"b","supportedReasoningEfforts":[]}])"))[0],
            (AgentModel{"", "Default", "Codex's own choice", true, {"medium"}}));
  EXPECT_TRUE(codex_models(codex_json(R"([{"id":"h","hidden":true}])")).empty());
  EXPECT_TRUE(codex_models(codex_json(R"({"id":"a"})")).empty());
  EXPECT_TRUE(codex_models(json::Value()).empty());
}

TEST(CodexCheck, a_missing_program_asks_for_an_install) {
  const auto root = test_support::scratch_folder("codex-missing");
  test_support::ScopedEnv env{{"PATH", root.string()},
                              {"LOCALAPPDATA", std::nullopt},
                              {"CODEX_HOME", std::nullopt},
                              {"USERPROFILE", std::nullopt}};
  EXPECT_EQ(find_codex(), std::unexpected(std::string(
                              "Codex isn't installed on this computer. Install it "
                              "(https://developers.openai.com/codex/cli), sign in once in a "
                              "terminal with codex login, then send your message again.")));
}

}  // namespace
}  // namespace corvella::agent::harness::codex
