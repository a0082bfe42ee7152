/*
 * Checks how settings.toml is read into a table, how one section becomes a typed record, and how
 * the home folder is worked out from the environment. The file tests call the loader on a path.
 * The section tests put a GantryHome into a bare World, ask for the section `mcp`, and then
 * inspect the Settings resource that the call leaves there. A bad file or section yields an empty
 * table or a default record, with the reason as text in `problems`. The last test changes the
 * working directory and environment variables, which are state of the whole process.
 */
#include "gantry/harness/settings/settings.h"

#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/harness/services/services.h"
#include "services_support.h"

namespace {

using gantry_harness::settings::Settings;
using services_test::ScopedCwd;
using services_test::ScopedEnv;
using services_test::TempDir;
using services_test::write_file;

// A section record shaped like the MCP client's: three keys with defaults.
struct RetrySettings {
  std::uint64_t first_retry_secs = 5;
  std::uint64_t connect_timeout_secs = 30;
  bool trust_read_only = false;
  bool operator==(const RetrySettings&) const = default;

  // Starts from a record holding the defaults, so a key the section leaves out keeps its default:
  // `first_retry_secs = 1` alone gives 1, 30 and false.
  static json::Result<RetrySettings> read(json::Reader& reader) {
    // A name's position here is the index the callback receives, so reordering the names means
    // changing the tests on `index` below. The unknown-key message lists them in this order too.
    static constexpr std::string_view fields[] = {"first_retry_secs", "connect_timeout_secs",
                                                  "trust_read_only"};
    RetrySettings out;
    auto read = json::read_record(reader, json::RecordShape{"McpSettings", fields, 0, true},
                                  [&](std::size_t index) -> json::Result<void> {
                                    if (index == 2) {
                                      auto flag = reader.read_bool();
                                      if (!flag) return std::unexpected(flag.error());
                                      out.trust_read_only = *flag;
                                      return {};
                                    }
                                    auto secs = reader.read_u64();
                                    if (!secs) return std::unexpected(secs.error());
                                    (index == 0 ? out.first_retry_secs : out.connect_timeout_secs) =
                                        *secs;
                                    return {};
                                  });
    // A failure drops `out` with the keys already stored in it. After `first_retry_secs = 1` an
    // unknown `retries` still makes the caller see 5, not 1.
    if (!read) return std::unexpected(read.error());
    return out;
  }
};

TEST(SettingsFile, reads_a_file_into_its_table_or_one_problem) {
  TempDir dir;
  const auto path = dir.path() / "settings.toml";
  const std::string shown = path.string();
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // none: no file
    bool as_folder;
    // Only the start is compared for TOML errors, because the parser's own wording follows the
    // prefix.
    std::string problem;  // empty: none; else the expected start of the one problem
  };
  const Case cases[] = {
      {"missing", std::nullopt, false, ""},
      {"empty", "", false, ""},
      {"a folder", std::nullopt, true, shown + ": could not read: Is a directory"},
      {"invalid UTF-8", "[mcp]\nx = \"\xff\"\n", false,
       shown + ": could not read: stream did not contain valid UTF-8"},
      {"not TOML", "[mcp\n", false, shown + ": not TOML: "},
      {"duplicate key", "a = 1\na = 2\n", false, shown + ": not TOML: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one path, and an earlier case may have left a file there. Without the
    // removal, create_directory would meet the file of the `empty` case, and write_file would
    // later meet the folder.
    std::filesystem::remove_all(path);
    if (c.as_folder) std::filesystem::create_directory(path);
    if (c.bytes) write_file(path, *c.bytes);
    Settings settings = gantry_harness::settings::read_settings_file(path);
    EXPECT_EQ(settings.path, shown);
    EXPECT_EQ(settings.table, json::Value::object());
    if (c.problem.empty()) {
      EXPECT_TRUE(settings.problems.empty());
      continue;
    }
    ASSERT_EQ(settings.problems.size(), 1u);
    EXPECT_TRUE(settings.problems[0].starts_with(c.problem)) << settings.problems[0];
  }
}

TEST(SettingsFile, keeps_sections_in_the_order_of_the_file_with_dates_as_maps) {
  TempDir dir;
  const auto path = dir.path() / "settings.toml";
  write_file(path, "[zeta]\nb = 1\na = [1.5, true]\n[alpha]\nwhen = 1979-05-27T07:32:00Z\n");
  Settings settings = gantry_harness::settings::read_settings_file(path);
  ASSERT_TRUE(settings.problems.empty());
  // Comparing the written text checks the order as well: zeta stays before alpha and `b` before
  // `a`, where a sorted table would swap both pairs.
  EXPECT_EQ(
      json::write(settings.table),
      R"({"zeta":{"b":1,"a":[1.5,true]},"alpha":{"when":{"$__gantry_datetime":"1979-05-27T07:32:00Z"}}})");
}

TEST(SettingsSection, gives_the_record_or_its_defaults_with_one_problem) {
  struct Case {
    const char* what;
    std::string file;
    RetrySettings expected;
    std::string error;  // the error part of the problem; empty: no problem
  };
  const RetrySettings defaults;
  // The last row fails with `invalid type: map` because the loader has already turned the date
  // into a one-key map before the record reader asks for a boolean.
  const Case cases[] = {
      {"no section", "[other]\nx = 1\n", defaults, ""},
      {"read", "[mcp]\nfirst_retry_secs = 1\ntrust_read_only = true\n", {1, 30, true}, ""},
      {"a text, not a table", "mcp = \"fast\"\n", defaults,
       "invalid type: string \"fast\", expected struct McpSettings"},
      {"unknown key: the whole record defaults", "[mcp]\nfirst_retry_secs = 1\nretries = 3\n",
       defaults,
       "unknown field `retries`, expected one of `first_retry_secs`, `connect_timeout_secs`, "
       "`trust_read_only`"},
      {"wrong type", "[mcp]\nconnect_timeout_secs = \"a\"\n", defaults,
       "invalid type: string \"a\", expected u64"},
      {"out of range", "[mcp]\nconnect_timeout_secs = -1\n", defaults,
       "invalid value: integer `-1`, expected u64"},
      {"a date", "[mcp]\ntrust_read_only = 2024-01-01\n", defaults,
       "invalid type: map, expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    write_file(home.path() / "settings.toml", c.file);
    // Each case needs its own World, since the Settings resource stays in it and would answer for
    // the next case's file.
    ecs::World world;
    world.insert_resource(gantry_harness::services::GantryHome{home.path()});
    auto record = gantry_harness::settings::settings_section<RetrySettings>(world, "mcp");
    EXPECT_EQ(record, c.expected);
    const Settings& settings = world.resource<Settings>();
    if (c.error.empty()) {
      EXPECT_TRUE(settings.problems.empty());
      continue;
    }
    ASSERT_EQ(settings.problems.size(), 1u);
    EXPECT_EQ(settings.problems[0],
              (home.path() / "settings.toml").string() + " [mcp]: " + c.error);
  }
}

TEST(SettingsSection, reads_the_file_once_and_adds_nothing_to_a_loader_problem) {
  TempDir home;
  const auto path = home.path() / "settings.toml";
  write_file(path, "[mcp\n");
  ecs::World world;
  world.insert_resource(gantry_harness::services::GantryHome{home.path()});
  EXPECT_EQ(gantry_harness::settings::settings_section<RetrySettings>(world, "mcp"),
            RetrySettings{});
  // A repaired file is not seen again in this process.
  write_file(path, "[mcp]\nfirst_retry_secs = 9\n");
  EXPECT_EQ(gantry_harness::settings::settings_section<RetrySettings>(world, "mcp"),
            RetrySettings{});
  const Settings& settings = world.resource<Settings>();
  // Two failed lookups still leave one problem: the loader's message stands, and no `[mcp]` entry
  // is added for the section that could not be found.
  ASSERT_EQ(settings.problems.size(), 1u);
  EXPECT_TRUE(settings.problems[0].starts_with(path.string() + ": not TOML: "));
}

TEST(GantryHome, resolves_from_the_environment_made_absolute_by_text) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "cwd");
  ScopedCwd cwd(dir.path() / "cwd");
  // Read back from the system instead of reusing dir.path(), because the temporary path may lead
  // through a symbolic link that current_path resolves.
  const auto here = std::filesystem::current_path();
  struct Case {
    std::optional<std::string> gantry_home;
    std::optional<std::string> home;
    std::filesystem::path expected;
  };
  // Dots are resolved without looking at the disk: `/srv/g/./h/../home` loses `.` and `h/..`. A
  // relative value is joined to the working directory, and an empty GANTRY_HOME counts as unset,
  // so HOME with `.gantry` is used.
  const Case cases[] = {
      {"/srv/g/./h/../home", "/u", "/srv/g/home"},
      {"rel/../gantry", "/u", here / "gantry"},
      {"", "/users/me", "/users/me/.gantry"},
      {std::nullopt, "/users/me/", "/users/me/.gantry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.string());
    ScopedEnv gantry_home("GANTRY_HOME", c.gantry_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(gantry_harness::settings::resolve_gantry_home(), c.expected);
  }
}

}  // namespace
