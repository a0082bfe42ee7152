/*
 * Runs migrations against an in-memory store and an on-disk one, and checks the error text or the
 * bytes left behind. Logs are built from a header line naming a format, and the one working step
 * used here does no more than swap that header. Most cases go through migrate_if_needed;
 * migrate_session is called directly to test the proof on hand-made data. Calls within a test
 * share a store, so their order matters: a refusal has to leave the store fit for the next call.
 */
#include "gantry/memory/migration.h"

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include "scratch_folder.h"

using namespace gantry_memory;

namespace {

std::string header_line(std::string_view format) {
  return fmt::format(
             R"({{"seq":0,"n":0,"t":1,"type":"header","format":"{}","log":"a","lineage":7}})",
             format) +
         "\n";
}

const std::string other = "this session was made by another version of gantry; start a new session";

// Rewrites the header of every log to the current format.
StoreResult<SessionData> to_current(SessionData session) {
  for (auto& [name, bytes] : session.logs) {
    auto nl = bytes.find('\n');
    // Assumes a log that starts with a newline-ended header. Without a newline, nl is npos and nl
    // + 1 wraps to 0, so the old header would stay behind the new one.
    bytes = header_line(kSessionFormat) + bytes.substr(nl + 1);
  }
  return session;
}

}  // namespace

TEST(Migration, RecognisesOlderAndInterruptedSessions) {
  InMemoryStore store;
  EXPECT_TRUE(migrate_if_needed(store, {}, {}));  // no logs
  ASSERT_TRUE(store.replace_log("a", 0, header_line("gantry-session/3")));
  auto refused = migrate_if_needed(store, {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            other + " (the log `a` is in format gantry-session/3, not gantry-session/5)");

  ASSERT_TRUE(store.write_file("gantry/kept/gantry-session/3/logs/a.jsonl", "x"));
  refused = migrate_if_needed(store, {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, IoKind::already_exists);
  EXPECT_EQ(
      refused.error().text(),
      "a migration from gantry-session/3 did not finish; the session as it was is under "
      "`gantry/kept/gantry-session/3/`: put it back and remove it, or remove it, to migrate again");

  // The logs now disagree, `a` in format 3 and `b` in format 2, and the answer is a format error
  // although the kept copy written above is still there.
  ASSERT_TRUE(store.replace_log("b", 0, header_line("gantry-session/2")));
  EXPECT_EQ(migrate_if_needed(store, {}, {}).error().variant, StoreError::Variant::format);

  InMemoryStore current;
  ASSERT_TRUE(current.replace_log("a", 0, header_line(kSessionFormat)));
  EXPECT_TRUE(migrate_if_needed(current, {}, {}));
}

TEST(Migration, ProvesKeepsAndApplies) {
  const auto dir = test_support::scratch_folder("migrate");
  LocalStore store(dir);
  const std::string state =
      R"({"seq":1,"n":1,"t":1,"type":"state","key":"gantry.tool","value":{"a":1}})"
      "\n";
  ASSERT_TRUE(store.replace_log("a", 0, header_line("gantry-session/3") + state));
  ASSERT_TRUE(store.write_file("meta.json", R"({"title":"t"})"));

  MigrationSteps steps{{"gantry-session/3", to_current}};
  // The checker sees the saved values; an unfit one stops everything before anything is written.
  auto unfit = migrate_if_needed(
      store, steps, [](std::string_view key, const json::Value&) -> std::optional<std::string> {
        if (key == "gantry.tool") return "missing field `b`";
        return std::nullopt;
      });
  ASSERT_FALSE(unfit);
  EXPECT_EQ(unfit.error().text(), "the saved value `gantry.tool`: missing field `b`");
  // Kept copies go into this same files area, so a listing of meta.json alone shows that the
  // checker stopped the run before a copy was made.
  EXPECT_EQ(*store.list_files(), std::vector<std::string>{"meta.json"});

  // A step that drops a log is refused.
  MigrationSteps dropping{{"gantry-session/3", [](SessionData s) -> StoreResult<SessionData> {
                             s.logs.clear();
                             return s;
                           }}};
  EXPECT_EQ(migrate_if_needed(store, dropping, {}).error().text(),
            "a migration step removed the log `a`");

  // Succeeds only if the two refused calls above left no kept copy behind: one would count as an
  // unfinished migration and end in already_exists.
  ASSERT_TRUE(migrate_if_needed(store, steps, {}));
  EXPECT_EQ(*store.read_log("a"), header_line(kSessionFormat) + state);
  EXPECT_EQ(*store.read_file("gantry/kept/gantry-session/3/logs/a.jsonl"),
            header_line("gantry-session/3") + state);
  EXPECT_EQ(*store.read_file("gantry/kept/gantry-session/3/files/meta.json"), R"({"title":"t"})");
}

TEST(Migration, LostImageFailsTheProof) {
  SessionData old_session;
  old_session.logs["a"] = header_line("gantry-session/3");
  SessionData migrated;
  migrated.logs["a"] =
      header_line(kSessionFormat) +
      R"({"seq":1,"n":1,"t":1,"type":"push","entries":[{"message":{"role":"user","content":[{"type":"image","data":{"type":"url","value":"blob:abc.png"},"media_type":"png"}]},"id":0}]})"
      "\n";
  // The push refers to blob:abc.png, but only logs were filled in, so the migrated data has no
  // such file and the proof must fail.
  auto proven = migrate_session(old_session, migrated, {});
  ASSERT_FALSE(proven);
  EXPECT_TRUE(proven.error().text().starts_with(
      "the migrated session does not read whole: an image of the log `a` is lost: "))
      << proven.error().text();
}
