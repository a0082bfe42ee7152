// The own agent's launch: its home folder, the OpenRouter environment, the chat-folder files and
// the program check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/account/models.h"
#include "agent/harness/gantry/agent_launch.h"
#include "corvella/plugin/listed_models.h"
#include "scratch_folder.h"

namespace corvella::agent::harness::gantry {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they were written, so the comparisons below are exact. A file
// that can't be opened gives an empty string, which fails a comparison with expected text instead
// of throwing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds the smallest choice the OpenRouter launch needs. The model goes into slot 1 of the
// harnesses and the choice selects harness 1, so both numbers have to stay equal to the kind that
// openrouter_profile() reports.
AgentChoice openrouter_choice(std::string key, std::string model) {
  AgentChoice choice;
  choice.openrouter_api_key = std::move(key);
  choice.harnesses[1].model = std::move(model);
  choice.harness = 1;
  return choice;
}

// Folds the secret mark into the name, so that one vector comparison checks the names, their order
// and which variables are secret. A secret named K becomes "K (secret)", a plain one stays "K".
std::vector<std::string> names_of(const std::vector<ChildVariable>& variables) {
  std::vector<std::string> names;
  for (const ChildVariable& variable : variables)
    names.push_back(variable.name + (variable.secret ? " (secret)" : ""));
  return names;
}

// The home is found two levels up from the chat: /data/Corvella/chats/one lies in chats, which
// lies in /data/Corvella, so the result is /data/Corvella/gantry. A trailing slash must not count
// as a level, although parent_path() of "/a/b/" is "/a/b". For "/one" the parent is the root,
// whose own parent is the root again. A bare root and the relative name "one" have nothing usable
// above them and give the error.
TEST(AgentLaunch, the_home_folder_is_gantry_beside_the_chats_folder) {
  struct Case {
    const char* chat;
    const char* home;  // nullptr: the error
  };
  const Case cases[] = {
      {"/data/Corvella/chats/one", "/data/Corvella/gantry"},
      {"/data/Corvella/chats/one/", "/data/Corvella/gantry"},
      {"/chats/one", "/gantry"},
      // Directly below a root: the root holds it.
      {"/one", "/gantry"},
      {"/", nullptr},
      {"one", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat);
    auto home = agent_home_folder(c.chat);
    if (c.home) {
      ASSERT_TRUE(home) << home.error();
      EXPECT_EQ(*home, c.home);
    } else {
      // Comparing with std::unexpected holds only when the result is an error with exactly this
      // text, so a returned path fails here too.
      EXPECT_EQ(home, std::unexpected(std::string("the chat's folder has no parent")));
    }
  }
}

// The key is checked before the folder. With the chat at "/" both are bad when the key is blank,
// and the key's failure is the one told; with " sk-1 " the key passes once trimmed and the
// folder's failure shows. The last row has a good folder, so an empty key fails by itself.
TEST(AgentLaunch, the_openrouter_environment_fails_in_order) {
  struct Case {
    const char* chat;
    const char* key;
    const char* failure;
  };
  const Case cases[] = {
      {"/", "   ", "No OpenRouter API key: add one in the model picker."},
      {"/", " sk-1 ", "the chat's folder has no parent"},
      {"/chats/one", "", "No OpenRouter API key: add one in the model picker."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat);
    EXPECT_EQ(openrouter_agent_env(c.chat, openrouter_choice(c.key, "")),
              std::unexpected(std::string(c.failure)));
  }
}

// The chosen model is looked up in the models cache after trimming: " z-ai/glm-4.6 " finds the
// entry set here and takes its name, window, images and efforts. A blank choice falls back to the
// default id, and an id the cache lacks is still passed on under its own name.
TEST(AgentLaunch, the_openrouter_environment_names_one_model_and_the_trimmed_key) {
  // The cache is shared by the whole process, so it is emptied first: models left by another test
  // would change which ids count as known.
  account::reset_models_cache_for_tests();
  account::with_models_cache([](account::ModelsCache& cache) {
    account::ModelInfo glm;
    // The entry is filed under kind 1, the same harness that openrouter_choice selects.
    glm.harness = 1;
    glm.id = "z-ai/glm-4.6";
    glm.name = "GLM 4.6";
    glm.window = 200000;
    glm.images = true;
    glm.efforts = {"low", "high"};
    cache.models = std::vector<account::ModelInfo>{glm};
  });
  struct Case {
    const char* model;
    const char* models_text;
  };
  const Case cases[] = {
      {" z-ai/glm-4.6 ",
       R"([{"id":"z-ai/glm-4.6","name":"GLM 4.6","window":200000,"images":true,"efforts":["low","high"]}])"},
      // Not in the list, or none chosen: every effort, nothing else known.
      {"   ",
       R"([{"id":"deepseek/deepseek-v4.1-flash-1017","name":"","window":null,"images":false,"efforts":["minimal","low","medium","high","xhigh","max"]}])"},
      {"other/model",
       R"([{"id":"other/model","name":"","window":null,"images":false,"efforts":["minimal","low","medium","high","xhigh","max"]}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto env = openrouter_agent_env("/data/chats/one", openrouter_choice("  sk-or-1 \n", c.model));
    ASSERT_TRUE(env) << env.error();
    // This pins the order as well as the names, since the values below are read by position.
    EXPECT_EQ(names_of(*env),
              (std::vector<std::string>{"GANTRY_HOME", "CORVELLA_PROVIDER", "CORVELLA_MODELS",
                                        "GANTRY_SECRET_OPENROUTER_KEY (secret)"}));
    // From /data/chats/one, two levels up is /data, which gives /data/gantry.
    EXPECT_EQ((*env)[0].value, "/data/gantry");
    EXPECT_EQ((*env)[1].value, "openrouter");
    EXPECT_EQ((*env)[2].value, c.models_text);
    // The key went in as "  sk-or-1 \n": the surrounding spaces and the line break must be gone
    // before it reaches the agent.
    EXPECT_EQ((*env)[3].value, "sk-or-1");
    // The agent process reads the list as it was meant.
    auto listed = corvella_gantry::plugin::parse_listed_models((*env)[2].value);
    // An ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
  }
  // Empties the shared cache again, so that later tests in this process don't find the model
  // listed here.
  account::reset_models_cache_for_tests();
}

// Writer and reader are checked against each other: the exact text first, then what the agent's
// parser makes of it. The name carries quotes to show that they are escaped and come back
// unchanged, and the second model shows an unknown window written as null and no efforts written
// as an empty list.
TEST(AgentLaunch, the_models_text_is_compact_and_read_back_by_the_agent) {
  const std::vector<AgentModel> models = {
      {"m1", "One: \"quoted\"", 128000, true, {"minimal", "high"}},
      {"m2", "Two", std::nullopt, false, {}},
  };
  const std::string text = agent_models_text(models);
  EXPECT_EQ(
      text,
      R"([{"id":"m1","name":"One: \"quoted\"","window":128000,"images":true,"efforts":["minimal","high"]},)"
      R"({"id":"m2","name":"Two","window":null,"images":false,"efforts":[]}])");
  auto listed = corvella_gantry::plugin::parse_listed_models(text);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, "m1");
  EXPECT_EQ((*listed)[0].name, "One: \"quoted\"");
  EXPECT_EQ((*listed)[0].window, 128000u);
  EXPECT_TRUE((*listed)[0].images);
  EXPECT_EQ((*listed)[0].efforts.size(), 2u);
  // An unknown window comes back as unknown, not as zero.
  EXPECT_EQ((*listed)[1].window, std::nullopt);
}

// The calls build on each other in one folder: the second prepare_chat_folder has to replace the
// prompt and remove the web file that the first one left, so their order matters.
TEST(AgentLaunch, the_chat_folder_gets_the_prompt_the_web_switch_and_the_limits) {
  const fs::path dir = test_support::scratch_folder("gantry-files");
  const fs::path chat = dir / "chats" / "one";
  // The test creates neither the chat's folder nor .corvella, so this call has to make them.
  ASSERT_TRUE(prepare_chat_folder(chat, "Be brief.\n\nNote.", true));
  EXPECT_EQ(read_file(chat / ".corvella/system.md"), "Be brief.\n\nNote.");
  EXPECT_TRUE(fs::is_regular_file(chat / ".corvella/web"));
  // Exactly 0700: the folder that holds the prompt is open to its owner alone. The mask leaves out
  // the set-id and sticky bits.
  EXPECT_EQ(fs::status(chat / ".corvella").permissions() & fs::perms::all, fs::perms::owner_all);

  ASSERT_TRUE(prepare_chat_folder(chat, "Other.", false));
  EXPECT_EQ(read_file(chat / ".corvella/system.md"), "Other.");
  EXPECT_FALSE(fs::exists(chat / ".corvella/web"));
  // Off when the switch never existed is no failure.
  EXPECT_TRUE(set_web_switch(chat, false));

  // The default limits hold a threshold of 0 and 16 steps. A threshold of 0 means none and is
  // written as null, as the next case shows with an explicit 0, while 90000 is written as the
  // number.
  ASSERT_TRUE(write_agent_limits(chat, AgentLimits{}));
  EXPECT_EQ(read_file(chat / ".corvella/limits.json"), R"({"compact_at":null,"max_steps":16})");
  ASSERT_TRUE(write_agent_limits(chat, AgentLimits{0, 30}));
  EXPECT_EQ(read_file(chat / ".corvella/limits.json"), R"({"compact_at":null,"max_steps":30})");
  ASSERT_TRUE(write_agent_limits(chat, AgentLimits{90000, 16}));
  EXPECT_EQ(read_file(chat / ".corvella/limits.json"), R"({"compact_at":90000,"max_steps":16})");
}

// Each message has the same shape: a fixed first line, then on the second line the step that
// failed and the system's own error text. The failures are provoked by the kind of file in the
// way, not by permissions, so they happen for root as well.
TEST(AgentLaunch, a_file_that_cannot_be_written_names_what_failed) {
  const fs::path dir = test_support::scratch_folder("gantry-failures");
  const fs::path chat = dir / "chat";
  // The prompt's place is a folder: the prompt fails and the web switch is not touched.
  fs::create_directories(chat / ".corvella/system.md");
  EXPECT_EQ(prepare_chat_folder(chat, "x", true),
            std::unexpected(
                std::string("Corvella's agent stopped unexpectedly.\nits prompt: Is a directory")));
  EXPECT_FALSE(fs::exists(chat / ".corvella/web"));

  // The chat folder is a file.
  std::ofstream(dir / "file") << "x";
  // Nothing can be created below a regular file, so the step fails while making the folder, before
  // the prompt is written.
  EXPECT_EQ(prepare_chat_folder(dir / "file", "x", false),
            std::unexpected(std::string(
                "Corvella's agent stopped unexpectedly.\nthe chat's folder: Not a directory")));
  EXPECT_EQ(write_agent_limits(dir / "file", AgentLimits{}),
            std::unexpected(std::string(
                "Corvella's agent stopped unexpectedly.\nthe chat's limits: Not a directory")));
  // The switch does not make the folder.
  EXPECT_EQ(set_web_switch(dir / "none", true),
            std::unexpected(std::string(
                "Corvella's agent stopped unexpectedly.\nweb search: No such file or directory")));
}

// No recorded path, a folder and a path that doesn't exist all give the same message; only the
// regular file passes. The file is created without execute permission and is still found, so the
// check looks at what the path is and doesn't run it.
TEST(AgentLaunch, the_check_finds_the_recorded_program_only_as_a_file) {
  const fs::path dir = test_support::scratch_folder("gantry-check");
  fs::create_directories(dir);
  const fs::path program = dir / "corvella_gantry";
  std::ofstream(program) << "#!/bin/sh\n";
  const std::string missing = "Corvella's agent is missing beside the add-in; reinstall Corvella.";
  struct Case {
    std::optional<fs::path> recorded;
    bool found;
  };
  const Case cases[] = {
      {std::nullopt, false}, {dir, false}, {dir / "none", false}, {program, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded.value_or("(none)").string());
    // The record belongs to the process and replaces the one of the case before. It has to be set
    // before agent_check(), which reads it. The second program stays unset and has no part in the
    // result.
    record_sibling_programs({c.recorded, std::nullopt});
    auto found = agent_check();
    if (c.found) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->path, program);
      // The stub prints nothing, so this version can't come from running it.
      EXPECT_EQ(found->version, "0.46.0");
    } else {
      EXPECT_EQ(found, std::unexpected(missing));
    }
    // The last result is kept for failures as well as successes, and equals what the newest
    // agent_check() returned.
    EXPECT_EQ(last_agent_check(), found);
  }
  // Clears the record, so that later tests don't see a path in this test's scratch folder.
  record_sibling_programs({});
}

TEST(AgentLaunch, the_two_profiles_differ_only_where_their_harnesses_do) {
  const AcpAgentSpec& corvella = corvella_profile();
  const AcpAgentSpec& openrouter = openrouter_profile();
  EXPECT_EQ(corvella.id, "corvella.gantry-agent");
  EXPECT_EQ(openrouter.id, "corvella.gantry-agent.openrouter");
  EXPECT_EQ(corvella.kind, 0);
  EXPECT_EQ(openrouter.kind, 1);
  // The provider is put in front of the model id. An OpenRouter id has a slash of its own, which
  // stays: "z/m" becomes "openrouter/z/m".
  EXPECT_EQ(corvella.model_value("m"), "corvella/m");
  EXPECT_EQ(openrouter.model_value("z/m"), "openrouter/z/m");
  EXPECT_EQ(openrouter.format_tool_output("Title: a\nURL: b"), "Title: a\nURL: b");
  // The same tool output passes through OpenRouter's profile unchanged, while here its Title and
  // URL lines become one JSON source.
  EXPECT_EQ(corvella.format_tool_output("Title: a\nURL: b"),
            R"({"sources":[{"title":"a","url":"b"}]})");
  EXPECT_EQ(openrouter.price_of("web_search"), 0.0);
  for (const AcpAgentSpec* profile : {&corvella, &openrouter}) {
    EXPECT_EQ(profile->args, std::vector<std::string>{"acp"});
    EXPECT_EQ(profile->effort_option, "reasoning");
    EXPECT_EQ(profile->tools_note, tool_name_note);
    // Each of these hooks has to be set in both profiles; an empty one makes the whole condition
    // false.
    EXPECT_TRUE(profile->check && profile->prepare && profile->agent_env &&
                profile->explain_error && profile->set_web_switch && profile->write_limits);
  }
}

}  // namespace
}  // namespace corvella::agent::harness::gantry
