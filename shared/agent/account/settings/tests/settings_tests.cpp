/*
 * Checks the settings from text to disk: what the reader accepts, the exact layout the writer
 * gives, and how loading and saving treat folders, permissions and failures. Parsing and writing
 * are tested on strings alone, and the folder tests then go through `load_settings` and
 * `save_settings` on a temporary directory. Two tests change state of the whole process, the file
 * size limit with its signal and the APPDATA variable, and put it back before they end.
 */
#include "agent/account/settings.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace corvella::agent::account {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own, named after the process and the test, and removes
// it afterwards.
class SettingsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("settings_tests_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Returns the bytes as they are, without newline changes. A file that cannot be opened gives an
  // empty string.
  std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  fs::path root_;
};

TEST(SettingsReading, texts_read_as_their_settings_or_fail_whole) {
  Saved codex_and_corvella;
  codex_and_corvella.harness = 3;
  codex_and_corvella.choices[3] = Choice{"gpt-5", "high", std::nullopt, 40};
  // An entry with nothing set is still an entry: `"corvella":{}` must give a key with a default
  // Choice, which does not compare equal to having no key.
  codex_and_corvella.choices[0] = Choice{};
  codex_and_corvella.favorites = {"openrouter:a:b", "corvella:"};
  codex_and_corvella.web = false;

  struct Case {
    std::string text;
    std::optional<Saved> expected;  // none: the text fails
  };
  // Numbers must be plain whole numbers from 0 to 4294967295: 1e3 fails although its value is
  // whole, and 4294967296 is one too many. Harness ids are case-sensitive, so "Codex" fails. A
  // repeated field fails, while a repeated harness among the choices does not, because those keys
  // are map entries. Null is accepted for `harness` but not for `developer`.
  const Case cases[] = {
      {"{}", Saved{}},
      {" \n{ } \t", Saved{}},
      {"\xEF\xBB\xBF{}", Saved{}},
      {R"({"harness":null})", Saved{}},
      {R"({"harness":"codex","choices":{"codex":{"model":"gpt-5","effort":"high","max_steps":40},)"
       R"("corvella":{}},"favorites":["openrouter:a:b","corvella:"],"web":false})",
       codex_and_corvella},
      // The array form, trailing fields at their defaults.
      {R"(["codex",{"codex":["gpt-5","high",null,40],"corvella":[]},["openrouter:a:b","corvella:"],false])",
       codex_and_corvella},
      {R"([null])", Saved{}},
      // Unknown keys are skipped, with repeats inside their values.
      {R"({"theme":{"a":1,"a":2},"choices":{"codex":{"colour":"red"}}})",
       Saved{std::nullopt, {{3, Choice{}}}, {}, std::nullopt}},
      // A harness named twice among the choices keeps its later entry.
      {R"({"choices":{"codex":{"model":"a"},"codex":{"model":"b"}}})",
       Saved{std::nullopt, {{3, Choice{"b", "", std::nullopt, std::nullopt}}}, {}, std::nullopt}},
      {R"({"choices":{"codex":{"compact_at":4294967295}}})",
       Saved{std::nullopt, {{3, Choice{"", "", 4294967295u, std::nullopt}}}, {}, std::nullopt}},
      {R"({"harness":"claude"})", std::nullopt},
      {R"({"harness":"Codex"})", std::nullopt},
      {R"({"choices":{"claude":{}}})", std::nullopt},
      {R"({"choices":{"codex":{"compact_at":1.5}}})", std::nullopt},
      {R"({"choices":{"codex":{"compact_at":1e3}}})", std::nullopt},
      {R"({"choices":{"codex":{"max_steps":-1}}})", std::nullopt},
      {R"({"choices":{"codex":{"max_steps":4294967296}}})", std::nullopt},
      {R"({"web":true,"web":false})", std::nullopt},
      {R"({"choices":{"codex":{"model":"a","model":"b"}}})", std::nullopt},
      {R"({"web":"yes"})", std::nullopt},
      {R"({"favorites":[1]})", std::nullopt},
      {R"({} {})", std::nullopt},
      {R"(["codex",{},[],null,5])", std::nullopt},
      {R"({"developer":true})", Saved{std::nullopt, {}, {}, std::nullopt, true}},
      {R"([null,{},[],null,true])", Saved{std::nullopt, {}, {}, std::nullopt, true}},
      {R"({"developer":false})", Saved{}},
      {R"({"developer":1})", std::nullopt},
      {R"({"developer":null})", std::nullopt},
      {"", std::nullopt},
      {"\"codex\"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto saved = read_settings(c.text);
    if (c.expected) {
      // Stops before the dereference below, which is undefined when the result holds an error.
      ASSERT_TRUE(saved.has_value()) << saved.error();
      EXPECT_EQ(*saved, *c.expected);
    } else {
      EXPECT_FALSE(saved.has_value());
    }
  }
}

TEST(SettingsWriting, records_are_written_in_field_and_kind_order_leaving_out_what_is_unset) {
  Saved saved;
  // Kind 3 is added before kind 0, and `harness` is set last, so the order in the output comes
  // from the writer and not from these assignments.
  saved.choices[3] = Choice{"gpt-5", "", std::nullopt, 40};
  saved.choices[0] = Choice{};
  saved.favorites = {"codex:gpt-5"};
  saved.web = false;
  saved.harness = 3;
  // Codex leaves out its empty effort and its unset `compact_at`, but the default Corvella choice
  // is still written as `{}`. Dropping it would lose the entry on the next read.
  EXPECT_EQ(write_settings(saved),
            "{\n"
            "  \"harness\": \"codex\",\n"
            "  \"choices\": {\n"
            "    \"corvella\": {},\n"
            "    \"codex\": {\n"
            "      \"model\": \"gpt-5\",\n"
            "      \"max_steps\": 40\n"
            "    }\n"
            "  },\n"
            "  \"favorites\": [\n"
            "    \"codex:gpt-5\"\n"
            "  ],\n"
            "  \"web\": false\n"
            "}");
  EXPECT_EQ(write_settings(Saved{}), "{}");
  // Empty choices and favorites leave no key at all, not an empty object or list. `developer`
  // appears because it is true; its default, false, is left out.
  EXPECT_EQ(write_settings(Saved{2, {}, {}, std::nullopt, true}),
            "{\n  \"harness\": \"claude-code\",\n  \"developer\": true\n}");
}

TEST_F(SettingsFolder, a_missing_folder_reads_as_defaults_and_saving_creates_it_privately) {
  // Two levels are missing, so the save has to create the parent as well.
  const auto folder = root_ / "roaming" / "Corvella";
  EXPECT_EQ(load_settings(folder), Saved{});
  ASSERT_TRUE(save_settings(folder, Saved{}).has_value());
  EXPECT_EQ(read_file(folder / "settings.json"), "{}");

  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits that `st_mode` also carries. 0700 lets only the owner list
  // or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "settings.json").c_str(), &info), 0);
  // 0600 has to be asked for: a file created in the ordinary way under the common umask 022 would
  // be 0644 and readable by others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing but the settings is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(SettingsFolder, an_unknown_key_is_gone_after_the_next_save_and_web_on_leaves_no_key) {
  write_file(root_ / "settings.json", R"({"theme":"dark","web":false})");
  // The unknown `theme` does not fail the load, but Saved has no place for it, so the save below
  // cannot write it back.
  Saved saved = load_settings(root_);
  EXPECT_EQ(saved.web, std::optional<bool>(false));
  // Web search is on when the field is unset, so turning it on removes the value instead of
  // storing true.
  saved.web.reset();  // web search on again
  ASSERT_TRUE(save_settings(root_, saved).has_value());
  EXPECT_EQ(read_file(root_ / "settings.json"), "{}");
}

TEST_F(SettingsFolder, a_save_cut_short_leaves_the_old_file_whole) {
  const auto folder = root_ / "Corvella";
  Saved saved;
  saved.harness = 2;
  ASSERT_TRUE(save_settings(folder, saved).has_value());
  // The first save is 30 bytes, well under the limit set below. These bytes are what must survive
  // the failed save.
  const std::string before = read_file(folder / "settings.json");

  // A file size limit stops the write part way, as a full disk would.
  saved.favorites.assign(100, "openrouter:some/long-model-name");
  // The 100 favorites of 31 characters come to at least 3,100 bytes, far above the 64 allowed
  // below, so the write is certain to fail.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
  // `save_settings` can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so a process without privileges may
  // raise the soft one again.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = save_settings(folder, saved);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Limit and handler are back before the first assertion, because a failed ASSERT returns at once
  // and would leave them changed for the tests that follow.
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "saving settings: File too large");
  EXPECT_EQ(read_file(folder / "settings.json"), before);
  EXPECT_EQ(load_settings(folder).harness, std::optional<std::uint8_t>(2));
  // A partly written file left beside the settings would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(SettingsFolder, without_appdata_nothing_is_read_or_written) {
  const char* old = std::getenv("APPDATA");
  // Copied into a string, because the pointer from getenv may become invalid once the variable is
  // changed.
  const std::optional<std::string> saved_appdata =
      old ? std::optional<std::string>(old) : std::nullopt;
  struct Case {
    const char* appdata;  // null: unset
  };
  // Unset, empty and relative values are treated alike. A relative path would otherwise depend on
  // the current directory.
  for (const auto& c : {Case{nullptr}, Case{""}, Case{"relative/roaming"}}) {
    SCOPED_TRACE(c.appdata ? c.appdata : "(unset)");
    if (c.appdata) {
      ::setenv("APPDATA", c.appdata, 1);
    } else {
      ::unsetenv("APPDATA");
    }
    EXPECT_TRUE(roaming_data_folder().empty());
    // The empty path is the sign for "no folder": loading then gives defaults, while saving
    // reports an error instead of writing somewhere else.
    EXPECT_EQ(load_settings(roaming_data_folder()), Saved{});
    auto written = save_settings(roaming_data_folder(), Saved{});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "saving settings: APPDATA is not set");
  }
  ::setenv("APPDATA", root_.c_str(), 1);
  EXPECT_EQ(roaming_data_folder(), root_ / "Corvella");
  // An unset variable and an empty one are different states, so each is restored in its own way.
  if (saved_appdata) {
    ::setenv("APPDATA", saved_appdata->c_str(), 1);
  } else {
    ::unsetenv("APPDATA");
  }
}

}  // namespace
}  // namespace corvella::agent::account
