#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/opencode/opencode.h"
#include "child_fixture.h"
#include "json/utf8.h"
#include "scoped_env.h"

namespace corvella::agent::harness::opencode {
namespace {

namespace fs = std::filesystem;
using cli_test::read_text;
using cli_test::write_program;

TEST(OpenCodeDescription, holds_the_fixed_values_of_the_description) {
  const AcpAgentSpec& spec = opencode_agent_spec();
  EXPECT_EQ(spec.id, "corvella.opencode");
  EXPECT_EQ(spec.kind, 5);
  EXPECT_EQ(spec.args, std::vector<std::string>{"acp"});
  EXPECT_EQ(spec.mode_value, "corvella");
  EXPECT_EQ(spec.effort_option, "effort");
  EXPECT_EQ(spec.stopped_text, "OpenCode stopped unexpectedly.");
  EXPECT_EQ(spec.missing_text,
            "OpenCode isn't installed on this computer. Install it (https://opencode.ai), then "
            "send your message again.");
  ASSERT_EQ(spec.priced_tools.size(), 2u);
  EXPECT_EQ(spec.priced_tools[0].name, "webfetch");
  EXPECT_EQ(spec.priced_tools[1].name, "websearch");
  EXPECT_EQ(spec.model_value("openrouter/~x"), "openrouter/~x");
  EXPECT_TRUE(spec.agent_env("/tmp", {})->empty());
  EXPECT_EQ(spec.price_of("web_fetch"), 0.0);
  EXPECT_FALSE(spec.explain_error);
  EXPECT_FALSE(spec.set_web_switch);
  EXPECT_FALSE(spec.write_limits);
}

TEST(OpenCodeCheck, candidates_follow_the_npm_shims_then_the_profile) {
  const auto root = test_support::scratch_folder("opencode-candidates");
  write_program(root / "a", "opencode.cmd", "");
  fs::create_directories(root / "b");
  test_support::ScopedEnv env{{"PATH", (root / "a").string() + ":" + (root / "b").string()},
                              {"USERPROFILE", "/profile"}};
  EXPECT_EQ(opencode_fixed_candidates(),
            (std::vector<fs::path>{root / "a/node_modules/@opencode/cli/bin/opencode",
                                   "/profile/.opencode/bin/opencode"}));
  env.set("USERPROFILE", std::nullopt).set("PATH", (root / "b").string());
  EXPECT_TRUE(opencode_fixed_candidates().empty());
}

TEST(OpenCodeCheck, versions_are_the_last_word_without_leading_vs) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"opencode v1.4.2\n", "1.4.2"}, {"0.9.1", "0.9.1"}, {"", ""}, {"  vv2.0 ", "2.0"}};
  for (const auto& [answer, version] : cases)
    EXPECT_EQ(opencode_version(answer), version) << answer;
}

TEST(OpenCodeCheck, model_lines_become_picker_rows) {
  struct Case {
    std::string line;
    bool kept;
    std::string name, maker, note;
  };
  const std::vector<Case> cases = {
      {"opencode/grok-code-free", true, "grok-code-free", "OpenCode", "Free"},
      {"  openrouter/~anthropic/claude ", true, "anthropic/claude", "OpenRouter", ""},
      {"anthropic/claude-sonnet", true, "claude-sonnet", "anthropic", ""},
      {"/lonely", true, "lonely", "", ""},
      {"x/-free", true, "-free", "x", "Free"},
      {"x/free", true, "free", "x", ""},
      {"x/a-fr", true, "a-fr", "x", ""},
      {"no slash here", false, "", "", ""},
  };
  for (const Case& item : cases) {
    std::optional<AgentModel> model = opencode_model_label(item.line);
    ASSERT_EQ(model.has_value(), item.kept) << item.line;
    if (!model) continue;
    EXPECT_EQ(model->id, json::utf8::trim_white_space(item.line)) << item.line;
    EXPECT_EQ(model->name, item.name) << item.line;
    EXPECT_EQ(model->maker, item.maker) << item.line;
    EXPECT_EQ(model->note, item.note) << item.line;
    EXPECT_TRUE(model->images);
    EXPECT_FALSE(model->window);
  }
  const auto models = opencode_models("a/b\r\nnone\nc/d\na/b");
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0].id, "");
  EXPECT_EQ(models[0].name, "Default");
  EXPECT_EQ(models[0].note, "OpenCode's own choice");
  EXPECT_EQ(models[1].id, "a/b");
  EXPECT_EQ(models[3].id, "a/b");
  EXPECT_EQ(opencode_models("").size(), 1u);
}

TEST(OpenCodeConfig, server_names_come_from_the_printed_configuration_object) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // What the published 1.x prints: one object, each server under "mcp".
      {R"({"$schema":"https://opencode.ai/config.json","mcp":{"files":{"type":"local",
          "command":["node","f.js"],"enabled":true},"corvella":{},"web":{"type":"remote"}},
          "agent":{"build":{}},"username":"u"})",
       {"files", "web"}},
      // A version 2 program's servers under "mcp.servers".
      {R"({"mcp":{"servers":{"files":{},"files2":{}}}})", {"files", "files2"}},
      {R"({"mcp":{"odd":3,"ok":{}}})", {"ok"}},
      {R"([{"info":{"mcp":{"servers":{"files":{}}}}}])", {}},
      {R"({"agent":{}})", {}},
  };
  for (const auto& [text, names] : cases) {
    EXPECT_EQ(opencode_mcp_server_names(json::Value::parse(text)), names) << text;
  }
}

TEST(OpenCodeConfig, the_version_found_chooses_the_documents_form) {
  for (const char* version : {"1.19.5", "0.15.2", "", "x", "v1.2"})
    EXPECT_FALSE(opencode_reads_version_2(version)) << version;
  for (const char* version : {"2.0.0", "v2", "12.1"})
    EXPECT_TRUE(opencode_reads_version_2(version)) << version;
}

TEST(OpenCodeConfig, the_document_with_the_web_off_and_on) {
  // Version 1, as the published 1.x reads it (it refuses the version 2 form).
  const json::Value first =
      opencode_config_document({"files", "web", "files"}, "", false, "1.19.5");
  EXPECT_EQ(json::write(first),
            R"({"$schema":"https://opencode.ai/config.json","default_agent":"corvella",)"
            R"("mcp":{"files":{"enabled":false},"web":{"enabled":false}},)"
            R"("agent":{"corvella":{"mode":"primary","description":"Corvella's agent",)"
            R"("prompt":"","permission":{"*":"deny","corvella_*":"allow"}}}})");
  const json::Value first_on = opencode_config_document({}, "Be brief.", true, "1.19.5");
  EXPECT_EQ(first_on["agent"]["corvella"]["permission"],
            json::Value::parse(
                R"({"*":"deny","corvella_*":"allow","webfetch":"allow","websearch":"allow"})"));
  EXPECT_EQ(first_on["agent"]["corvella"]["prompt"], "Be brief.");
  EXPECT_EQ(first_on["mcp"], json::Value::object());

  const json::Value off = opencode_config_document({"files", "web", "files"}, "", false, "2.0.0");
  EXPECT_EQ(json::write(off),
            R"({"$schema":"https://opencode.ai/config.json","default_agent":"corvella",)"
            R"("mcp":{"servers":{"files":{"disabled":true},"web":{"disabled":true}}},)"
            R"("agents":{"corvella":{"mode":"primary","description":"Corvella's agent",)"
            R"("system":"","permissions":[{"action":"*","resource":"*","effect":"deny"},)"
            R"({"action":"corvella_*","resource":"*","effect":"allow"}]}}})");
  const json::Value on = opencode_config_document({}, "Be brief.", true, "2.0.0");
  const json::Value& rules = on["agents"]["corvella"]["permissions"];
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[2]["action"], "webfetch");
  EXPECT_EQ(rules[3]["action"], "websearch");
  EXPECT_EQ(on["agents"]["corvella"]["system"], "Be brief.");
  EXPECT_EQ(on["mcp"], json::Value::parse(R"({"servers":{}})"));
}

TEST(OpenCodeConfig, configure_replaces_the_file_with_two_space_indentation) {
  const auto root = test_support::scratch_folder("opencode-configure");
  const auto program =
      write_program(root / "bin", "opencode",
                    R"(echo '{"mcp":{"corvella":{},"notes":{"type":"local","enabled":true}}}')");
  const fs::path folder = root / "chat";
  fs::create_directories(folder / ".opencode");
  std::ofstream(folder / ".opencode/opencode.json") << "{\"old\": true, \"much\": \"longer text\"}";
  AgentProgram found;
  found.path = program;
  found.version = "1.19.5";
  EXPECT_EQ(configure_opencode(found, folder, "Prompt", false), std::nullopt);
  const std::string text = read_text(folder / ".opencode/opencode.json");
  EXPECT_TRUE(text.starts_with("{\n  \"$schema\": ")) << text;
  const json::Value written = json::Value::parse(text);
  EXPECT_EQ(written, opencode_config_document({"notes"}, "Prompt", false, "1.19.5"));
}

TEST(OpenCodeConfig, an_unusable_or_hanging_debug_config_switches_nothing_off) {
  const auto root = test_support::scratch_folder("opencode-debug");
  AgentProgram found;
  found.path = write_program(root / "bin", "opencode", "echo 'not json'");
  EXPECT_EQ(configure_opencode(found, root / "a", "", true), std::nullopt);
  EXPECT_EQ(json::Value::parse(read_text(root / "a/.opencode/opencode.json")),
            opencode_config_document({}, "", true, ""));

  found.path = write_program(root / "hang", "opencode", "exec /bin/sleep 30");
  EXPECT_EQ(detail::configure_opencode_within(found, root / "b", "", false,
                                              std::chrono::milliseconds(300)),
            std::nullopt);
  EXPECT_EQ(json::Value::parse(read_text(root / "b/.opencode/opencode.json")),
            opencode_config_document({}, "", false, ""));

  // A chat folder that is a file cannot hold the configuration.
  std::ofstream(root / "file") << "x";
  const auto failure = configure_opencode(found = AgentProgram{}, root / "file", "", false);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->starts_with("OpenCode stopped unexpectedly.\nthe chat's folder: "))
      << *failure;
}

TEST(OpenCodeCheck, find_reads_the_version_and_models_and_bounds_a_hanging_run) {
  const auto root = test_support::scratch_folder("opencode-find");
  write_program(root / "bin", "opencode",
                "case \"$1\" in --version) echo 'opencode v1.2.0';; "
                "models) printf 'opencode/big-pickle\\nopencode/grok-free\\nbad line\\n';; esac");
  test_support::ScopedEnv env{{"PATH", (root / "bin").string()}, {"USERPROFILE", std::nullopt}};
  auto found = find_opencode();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->version, "1.2.0");
  EXPECT_EQ(found->status, "Found OpenCode 1.2.0, with 2 models.");
  ASSERT_EQ(found->models.size(), 3u);
  EXPECT_EQ(found->models[2].note, "Free");

  write_program(root / "hang", "opencode", "exec /bin/sleep 30");
  env.set("PATH", (root / "hang").string());
  auto hung = detail::find_opencode_within(std::chrono::milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().starts_with("OpenCode stopped unexpectedly.\n")) << hung.error();

  env.set("PATH", (root / "none").string());
  EXPECT_EQ(find_opencode().error(), opencode_missing_text());
}

}  // namespace
}  // namespace corvella::agent::harness::opencode
