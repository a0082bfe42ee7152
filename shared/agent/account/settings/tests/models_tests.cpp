/*
 * Checks how model rows are read from and written to JSON, how a folder's `models.json` is cached,
 * and how a harness's saved choice turns into the one that is used. The JSON tests pass plain text
 * to the reader and writer, while the cache tests write real files into a temporary folder and
 * load them. The cache, the refreshing mark and the OpenRouter key reader are shared by the whole
 * process, so the fixture resets the cache on both sides of a test and drops the key reader
 * afterwards.
 */
#include "agent/account/models.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "system/credentials.h"

namespace corvella::agent::account {
namespace {

namespace fs = std::filesystem;

// The row shared by the reading, writing and cache tests. `note` and `images` keep their defaults,
// and 0.5 has an exact binary form, so comparing prices for equality is reliable.
ModelInfo glm() {
  ModelInfo model;
  model.harness = openrouter_kind;
  model.id = "z-ai/glm-4.6";
  model.name = "GLM 4.6";
  model.maker = "Z.ai";
  model.window = 200000;
  model.price = 0.5;
  model.efforts = {"low", "high"};
  return model;
}

TEST(ModelsJson, texts_read_as_their_rows_or_fail_whole) {
  ModelInfo empty_row;  // every key missing
  ModelInfo price_three;
  price_three.price = 3.0;
  // Expected from the array form, where position decides the field: harness, id, name, maker,
  // note, window, price, images. The ninth value, `efforts`, is left off the end and stays empty.
  ModelInfo codex_row;
  codex_row.harness = 3;
  codex_row.id = "a";
  codex_row.name = "b";
  codex_row.images = true;

  struct Case {
    std::string text;
    std::optional<std::vector<ModelInfo>> expected;  // none: the file counts as empty
    // Compared as a prefix, so a case fixes the cause but not what may follow it. Left empty, it
    // only asks that reading fails.
    std::string error = {};
  };
  // A key repeated inside the unknown `extra` is skipped, while a repeated `id` fails the whole
  // text. 4294967296 is 2^32, one more than 32 unsigned bits hold. A leading byte order mark fails
  // here, though the settings reader accepts one.
  const Case cases[] = {
      {"[]", std::vector<ModelInfo>{}},
      {" [ ] ", std::vector<ModelInfo>{}},
      {"[{}]", std::vector<ModelInfo>{empty_row}},
      {R"([{"efforts":["low","high"],"price":0.5,"window":200000,"maker":"Z.ai","name":"GLM 4.6",)"
       R"("id":"z-ai/glm-4.6","harness":"openrouter","extra":{"k":1,"k":2}}])",
       std::vector<ModelInfo>{glm()}},
      {R"([{"price":3}])", std::vector<ModelInfo>{price_three}},
      {R"([{"window":null,"price":null}])", std::vector<ModelInfo>{empty_row}},
      {R"([["codex","a","b","","",null,null,true]])", std::vector<ModelInfo>{codex_row}},
      {R"([{"harness":"claude"}])", std::nullopt,
       "unknown harness `claude`, expected one of corvella, claude-code, codex, copilot, "
       "opencode, openrouter"},
      {R"([{"window":4294967296}])", std::nullopt},
      {R"([{"id":"a","id":"b"}])", std::nullopt, "duplicate field `id`"},
      {R"([{"images":1}])", std::nullopt},
      {"\xEF\xBB\xBF[]", std::nullopt},
      {"{}", std::nullopt},
      {"[] x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto models = read_models_json(c.text);
    if (c.expected) {
      // Must be an ASSERT: the next line dereferences the result, which is undefined when it holds
      // an error.
      ASSERT_TRUE(models.has_value()) << models.error();
      EXPECT_EQ(*models, *c.expected);
    } else {
      ASSERT_FALSE(models.has_value());
      if (!c.error.empty()) {
        EXPECT_TRUE(models.error().starts_with(c.error)) << models.error();
      }
    }
  }
}

TEST(ModelsJson, rows_are_written_compact_with_all_nine_keys) {
  ModelInfo infinite;
  // JSON has no infinity, so the price is written as null. Reading that null gives the default
  // price, so an infinite price does not survive a round trip.
  infinite.price = std::numeric_limits<double>::infinity();
  EXPECT_EQ(write_models_json({glm(), infinite}),
            R"([{"harness":"openrouter","id":"z-ai/glm-4.6","name":"GLM 4.6","maker":"Z.ai",)"
            R"("note":"","window":200000,"price":0.5,"images":false,"efforts":["low","high"]},)"
            R"({"harness":"corvella","id":"","name":"","maker":"","note":"","window":null,)"
            R"("price":null,"images":false,"efforts":[]}])");
}

// Gives each test an empty folder and a cache that has loaded nothing.
class ModelsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_models_cache_for_tests();
    // The process id and test name keep test processes that run side by side out of each other's
    // folders.
    folder_ = fs::temp_directory_path() /
              ("models_tests_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    reset_models_cache_for_tests();
    // An empty reader replaces the test's lambda, so a later test does not get its key.
    set_openrouter_key_reader({});
  }
  void write_file(std::string_view name, std::string_view text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next load.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  fs::path folder_;
};

TEST_F(ModelsCacheTest, the_file_is_read_once_and_an_empty_list_says_it_is_loading) {
  write_file("models.json", "[]");
  auto first = load_models_cache(folder_);
  EXPECT_TRUE(first.models.empty());
  EXPECT_EQ(first.status, "Loading OpenRouter's models\u2026");

  write_file("models.json", write_models_json({glm()}));
  // The file now holds one row, yet the list is still empty: the first load is kept and the file
  // is not read again.
  EXPECT_TRUE(load_models_cache(folder_).models.empty());

  // A new list reaches later loads through the cache itself. Once it has a row, the status line
  // goes blank.
  with_models_cache([](ModelsCache& cache) { cache.models = std::vector<ModelInfo>{glm()}; });
  auto stored = load_models_cache(folder_);
  EXPECT_EQ(stored.models, std::vector<ModelInfo>{glm()});
  EXPECT_EQ(stored.status, "");
}

TEST_F(ModelsCacheTest, status_lines_of_an_empty_list) {
  struct Case {
    std::optional<std::string> error;
    bool refreshing;
    std::string status;
  };
  // A running refresh hides the last error: the same 503 shows as a failure when idle and as
  // loading while refreshing.
  const Case cases[] = {
      {std::nullopt, false, "Loading OpenRouter's models\u2026"},
      {std::nullopt, true, "Loading OpenRouter's models\u2026"},
      {"the gateway answered 503", false,
       "The model list couldn't be loaded: the gateway answered 503"},
      {"the gateway answered 503", true, "Loading OpenRouter's models\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    with_models_cache([&](ModelsCache& cache) {
      cache.models = std::vector<ModelInfo>{};
      cache.error = c.error;
    });
    // The mark lives outside the cache, so it is set apart from the locked update above.
    models_refreshing() = c.refreshing;
    EXPECT_EQ(load_models_cache(folder_).status, c.status);
  }
}

TEST(ChoiceFor, gives_the_entry_or_defaults_and_openrouter_a_model_when_blank) {
  // Indexed by harness kind, not by the order in which rows are shown.
  std::array<Choice, harness::harness_kind_count> choices{};
  choices[1] = Choice{" ", "high", 1000, std::nullopt};
  choices[3] = Choice{"", "low", std::nullopt, 8};
  choices[2] = Choice{"opus", "", std::nullopt, std::nullopt};
  struct Case {
    std::uint8_t kind;
    Choice expected;
  };
  // Kind 1 has a model of one space, which counts as blank: the default model replaces it, while
  // effort "high" and 1000 stay. Kind 3 is blank too but keeps its empty model, since only
  // OpenRouter gets a default.
  const Case cases[] = {
      {1, Choice{"deepseek/deepseek-v4.1-flash-1017", "high", 1000, std::nullopt}},
      {3, Choice{"", "low", std::nullopt, 8}},
      {2, Choice{"opus", "", std::nullopt, std::nullopt}},
      {0, Choice{}},
      {9, Choice{}},  // OpenCode's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    EXPECT_EQ(choice_for(choices, c.kind), c.expected);
  }
  choices[1].model = "z-ai/glm-4.6";
  EXPECT_EQ(choice_for(choices, 1).model, "z-ai/glm-4.6");
}

TEST_F(ModelsCacheTest, the_setup_comes_from_the_settings_and_the_stored_key) {
  // No settings file exists yet, so this shows the defaults: Corvella's harness, web search on and
  // no key.
  auto setup = harness_choices(folder_);
  EXPECT_EQ(setup.harness, corvella_kind);
  EXPECT_TRUE(setup.web_search);
  EXPECT_EQ(setup.openrouter_api_key, "");

  write_file("settings.json",
             R"({"harness":"codex","choices":{"codex":{"model":"m"}},"web":false})");
  set_openrouter_key_reader([] { return std::optional<std::string>("sk-or-1"); });
  // The second call sees the file written since the first, so settings are read again on each
  // call, unlike the models list.
  setup = harness_choices(folder_);
  EXPECT_EQ(setup.harness, 3);
  EXPECT_FALSE(setup.web_search);
  EXPECT_EQ(setup.harnesses[3].model, "m");
  EXPECT_EQ(setup.openrouter_api_key, "sk-or-1");
}

}  // namespace
}  // namespace corvella::agent::account
