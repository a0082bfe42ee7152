/*
 * Checks how the Copilot command-line program is located and how its JSON model list becomes rows
 * for a picker. The location tests build scratch folders and swap PATH and LOCALAPPDATA through a
 * ScopedEnv, so the results depend on those folders and not on the machine's own setup. The model
 * tests need no files: they feed JSON text to the single-entry converter, then to the list
 * function that also sets the row order.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/copilot/copilot_check.h"
#include "child_fixture.h"
#include "scoped_env.h"

namespace corvella::agent::harness::copilot {
namespace {

namespace fs = std::filesystem;
using cli_test::write_program;

TEST(CopilotCheck, candidates_are_the_npm_packages_then_winget_then_path) {
  const auto root = test_support::scratch_folder("copilot-candidates");
  // Only this folder holds copilot.cmd, and only it yields an npm package path below; the plain
  // folder adds just plain/copilot. Neither npm/copilot nor plain/copilot exists on disk, so
  // candidates are listed before any check that they exist.
  write_program(root / "npm", "copilot.cmd", "");
  fs::create_directories(root / "plain");
  test_support::ScopedEnv env{{"PATH", (root / "npm").string() + ":" + (root / "plain").string()},
                              {"LOCALAPPDATA", "/local"}};
  EXPECT_EQ(
      copilot_candidates(),
      (std::vector<fs::path>{
          root / "npm/node_modules/@github/copilot/node_modules/@github/copilot-linux-x64/copilot",
          "/local/Microsoft/WinGet/Links/copilot", root / "npm/copilot", root / "plain/copilot"}));
  // Without LOCALAPPDATA the WinGet entry drops out, taking the list from four to three.
  env.set("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(copilot_candidates().size(), 3u);
}

TEST(CopilotCheck, shims_folders_and_missing_files_are_refused) {
  const auto root = test_support::scratch_folder("copilot-accept");
  const auto program = write_program(root / "bin", "copilot", "");
  // Same file name and content as the accepted program, so the folder alone causes the refusal.
  // Copilot-Shim sits two levels up, which shows that more than the direct parent is looked at.
  const auto shim = write_program(root / "Copilot-Shim" / "x", "copilot", "");
  fs::create_directories(root / "dir" / "copilot");
  EXPECT_TRUE(accept_copilot_candidate(program));
  EXPECT_FALSE(accept_copilot_candidate(shim));
  EXPECT_FALSE(accept_copilot_candidate(root / "dir" / "copilot"));
  EXPECT_FALSE(accept_copilot_candidate(root / "none" / "copilot"));

  // The only program found is in a shim's folder: nothing is found.
  test_support::ScopedEnv env{{"PATH", (root / "Copilot-Shim" / "x").string()},
                              {"LOCALAPPDATA", std::nullopt}};
  EXPECT_EQ(find_copilot().error(), copilot_missing_text());
}

TEST(CopilotCheck, model_entries) {
  // Rows with kept set to false stop there; the remaining fields are value-initialized and never
  // compared.
  struct Case {
    const char* model;
    bool kept;
    std::string id, name, maker, note;
    std::optional<std::uint32_t> window;
    bool images;
    std::vector<std::string> efforts;
  };
  // A missing name falls back to the id, but an empty one stays empty. The id "auto" becomes an
  // empty id named Default, with images on unless vision is explicitly false; other models need
  // vision set to true. Efforts that aren't strings are skipped. A window of 5000000000 is capped
  // at 4294967295, the largest 32-bit value, while -1 and 128000.5 give no window.
  const std::vector<Case> cases = {
      {R"({"id":"gpt","name":"GPT","vendor":"OpenAI","supportedReasoningEfforts":["low",3,"high"],
          "capabilities":{"supports":{"vision":true},"limits":{"max_context_window_tokens":128000}}})",
       true,
       "gpt",
       "GPT",
       "OpenAI",
       "",
       128000,
       true,
       {"low", "high"}},
      {R"({"id":"auto","name":"Auto"})",
       true,
       "",
       "Default",
       "",
       "Copilot's own choice",
       {},
       true,
       {}},
      {R"({"id":"auto","capabilities":{"supports":{"vision":false}}})",
       true,
       "",
       "Default",
       "",
       "Copilot's own choice",
       {},
       false,
       {}},
      {R"({"id":"bare"})", true, "bare", "bare", "", "", {}, false, {}},
      {R"({"id":"blank","name":""})", true, "blank", "", "", "", {}, false, {}},
      {R"({"id":"big","capabilities":{"limits":{"max_context_window_tokens":5000000000}}})",
       true,
       "big",
       "big",
       "",
       "",
       4294967295u,
       false,
       {}},
      {R"({"id":"neg","capabilities":{"limits":{"max_context_window_tokens":-1}}})",
       true,
       "neg",
       "neg",
       "",
       "",
       {},
       false,
       {}},
      {R"({"id":"half","capabilities":{"limits":{"max_context_window_tokens":128000.5}}})",
       true,
       "half",
       "half",
       "",
       "",
       {},
       false,
       {}},
      {R"({"id":"on","policy":{"state":"enabled"}})", true, "on", "on", "", "", {}, false, {}},
      {R"({"id":"off","policy":{"state":"disabled"}})", false},
      {R"({"id":""})", false},
      {R"({"name":"no id"})", false},
      {R"("text")", false},
  };
  for (const Case& item : cases) {
    auto entry = copilot_model_entry(json::Value::parse(item.model));
    // ASSERT ends the test on a mismatch, so the dereferences below can't reach an empty entry.
    ASSERT_EQ(entry.has_value(), item.kept) << item.model;
    if (!entry) continue;
    EXPECT_EQ(entry->id, item.id) << item.model;
    EXPECT_EQ(entry->name, item.name) << item.model;
    EXPECT_EQ(entry->maker, item.maker) << item.model;
    EXPECT_EQ(entry->note, item.note) << item.model;
    EXPECT_EQ(entry->window, item.window) << item.model;
    EXPECT_EQ(entry->images, item.images) << item.model;
    EXPECT_EQ(entry->efforts, item.efforts) << item.model;
  }
}

// The auto entry comes second in the input and first in the result, while A and B keep their
// order.
TEST(CopilotCheck, the_default_row_leads_the_list) {
  const auto rows =
      copilot_model_list(json::Value::parse(R"([{"id":"A"},{"id":"auto"},{"id":"B"}])"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Default");
  EXPECT_EQ(rows[1].id, "A");
  EXPECT_EQ(rows[2].id, "B");
  // A lone object isn't an array, so it gives an empty list even though its id would be valid as
  // an entry.
  EXPECT_TRUE(copilot_model_list(json::Value::parse(R"({"id":"A"})")).empty());
}

}  // namespace
}  // namespace corvella::agent::harness::copilot
