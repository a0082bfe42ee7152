/*
 * Checks how the `[compaction]` section of a settings text becomes a PolicyTable. One test pins
 * the built-in defaults; the other sends small TOML texts through read_section and compares the
 * policy and the recorded problems with what each case expects. Good keys are laid over the
 * defaults one by one, while a single bad key leaves the whole section at its defaults and records
 * one problem.
 */
#include "gantry/basics/compaction/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "ecs/ecs.h"
#include "gantry/harness/settings/settings.h"

namespace {

using gantry_basics::compaction::NearWindowChoice;
using gantry_basics::compaction::PolicyTable;
using gantry_basics::compaction::TrackArgument;
using gantry_harness::settings::Settings;

struct Read {
  PolicyTable policy;
  std::vector<std::string> problems;
};

// Each call builds its own World, so a problem recorded for one text can't show up in the next
// case's list.
Read read_section(const std::string& toml) {
  ecs::World world;
  world.insert_resource(gantry_harness::settings::settings_from_text("settings.toml", toml));
  Read out;
  out.policy = gantry_harness::settings::settings_section<PolicyTable>(world, "compaction");
  // Taken after the section is read: the decoding errors depend on the fields of PolicyTable, so
  // they can't be known before settings_section is called with that type.
  out.problems = world.resource<Settings>().problems;
  return out;
}

TEST(CompactionSettings, defaults_hold_every_documented_value_and_text) {
  const PolicyTable policy;
  EXPECT_EQ(policy.keep_recent, 20000u);
  EXPECT_EQ(policy.keep_asked, 0u);
  EXPECT_EQ(policy.limits.reserve, 16384u);
  EXPECT_EQ(policy.limits.summary_tokens, 32000u);
  EXPECT_EQ(policy.limits.snippet_chars, 2000u);
  EXPECT_EQ(policy.limits.unknown_window_chars, 400000u);
  EXPECT_EQ(policy.clearing.keep_tokens, 20000u);
  EXPECT_EQ(policy.clearing.keep_under, 500u);
  EXPECT_EQ(policy.near_window, NearWindowChoice::Summarize);
  // Each entry gives a tool, the argument to look at and the set its value goes into. The vectors
  // compare in order, so reordering the defaults fails here too.
  const std::vector<TrackArgument> tracked{{"read", "path", "read-files"},
                                           {"edit", "path", "modified-files"},
                                           {"write", "path", "modified-files"}};
  EXPECT_EQ(policy.tracked, tracked);
  // The byte lengths pin the texts; their ends pin the joins.
  EXPECT_EQ(policy.prompts.system.size(), 296u);
  EXPECT_EQ(policy.prompts.initial.size(), 129u);
  EXPECT_EQ(policy.prompts.update.size(), 390u);
  EXPECT_EQ(policy.prompts.format.size(), 977u);
  EXPECT_EQ(policy.prompts.in_place.size(), 579u);
  EXPECT_EQ(policy.prompts.notes.size(), 974u);
  EXPECT_TRUE(policy.prompts.format.starts_with("\n\nUse exactly this format:\n\n## Goal\n"));
  EXPECT_TRUE(
      policy.prompts.update.ends_with("\"Done\" when they were completed;\n- update "
                                      "\"Next steps\" to what is left;\n- drop what is "
                                      "no longer relevant."));
  EXPECT_TRUE(policy.prompts.notes.ends_with("and output only the notes."));
}

TEST(CompactionSettings, reads_key_by_key_or_falls_back_whole_with_one_problem) {
  struct Case {
    const char* what;
    std::string toml;
    std::function<void(PolicyTable&)> expect;  // applied to the defaults; none: defaults
    std::string problem;                       // the error part of the one problem; empty: none
  };
  // The error lists the keys in this order, so adding or renaming a top-level key of the section
  // means changing this text.
  const std::string keys7 =
      "expected one of `prompts`, `limits`, `tracked`, `keep_recent`, `keep_asked`, `clearing`, "
      "`near_window`";
  const Case cases[] = {
      {"no section", "[other]\nx = 1\n", {}, ""},
      {"one key, the rest defaults", "[compaction]\nkeep_recent = 5000\n",
       [](PolicyTable& p) { p.keep_recent = 5000; }, ""},
      {"nested key by key",
       "[compaction.limits]\nreserve = 1\n[compaction.clearing]\nkeep_under = 0\n",
       [](PolicyTable& p) {
         // Only these two fields move: `limits.summary_tokens` stays 32000 and
         // `clearing.keep_tokens` stays 20000, although their tables are present in the text.
         p.limits.reserve = 1;
         p.clearing.keep_under = 0;
       },
       ""},
      {"empty tracked tracks nothing", "[compaction]\ntracked = []\n",
       [](PolicyTable& p) { p.tracked.clear(); }, ""},
      {"one tracked entry replaces the defaults; unknown entry keys ignored",
       "[compaction]\ntracked = [{tool = \"grep\", argument = \"file\", set = \"s\", x = 1}]\n",
       [](PolicyTable& p) {
         // The given list isn't appended to the default one, so `read`, `edit` and `write` are
         // gone. `x = 1` is let through here, whereas an unknown key at the top level or in
         // `limits` is an error.
         p.tracked = {{"grep", "file", "s"}};
       },
       ""},
      {"array forms", "[compaction]\nlimits = [1, 2]\ntracked = [[\"a\", \"b\", \"c\"]]\n",
       [](PolicyTable& p) {
         // Array values fill fields by position: `[1, 2]` sets the first two limits, and the last
         // two keep 2000 and 400000. A tracked entry is stricter and needs all three elements, as
         // a later case shows.
         p.limits.reserve = 1;
         p.limits.summary_tokens = 2;
         p.tracked = {{"a", "b", "c"}};
       },
       ""},
      {"an empty text stays empty", "[compaction.prompts]\nformat = \"\"\n",
       [](PolicyTable& p) { p.prompts.format.clear(); }, ""},
      {"near_window clear", "[compaction]\nnear_window = \"clear\"\n",
       [](PolicyTable& p) { p.near_window = NearWindowChoice::Clear; }, ""},
      {"unknown top-level key",
       "[compaction]\nkeep_recent = 1\nkeep_old = 1\n",
       {},
       "unknown field `keep_old`, " + keys7},
      {"unknown limits key",
       "[compaction.limits]\nreserved = 1\n",
       {},
       "unknown field `reserved`, expected one of `reserve`, `summary_tokens`, `snippet_chars`, "
       "`unknown_window_chars`"},
      {"tracked entry without set",
       "[compaction]\ntracked = [{tool = \"a\", argument = \"b\"}]\n",
       {},
       "missing field `set`"},
      {"tracked array too short",
       "[compaction]\ntracked = [[\"a\", \"b\"]]\n",
       {},
       "invalid length 2, expected struct TrackArgument with 3 elements"},
      {"array too long",
       "[compaction]\nclearing = [1, 2, 3]\n",
       {},
       "invalid length 3, expected fewer elements in array"},
      {"negative count",
       "[compaction]\nkeep_asked = -1\n",
       {},
       "invalid value: integer `-1`, expected u64"},
      {"wrong type",
       "[compaction]\nkeep_recent = \"many\"\n",
       {},
       "invalid type: string \"many\", expected u64"},
      {"choice in the wrong case",
       "[compaction]\nnear_window = \"Clear\"\n",
       {},
       "unknown variant `Clear`, expected `summarize` or `clear`"},
      {"choice of the wrong type",
       "[compaction]\nnear_window = 1\n",
       {},
       "invalid type: integer `1`, expected string or map"},
      {"choice table of two keys",
       "[compaction.near_window]\nclear = 1\nsummarize = 1\n",
       {},
       "invalid length 2, expected map with a single key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PolicyTable expected;
    // An empty std::function throws when called, so the failing cases, which give none, skip this
    // and expect plain defaults.
    if (c.expect) c.expect(expected);
    const Read read = read_section(c.toml);
    // Comparing whole tables proves the fallback: the `keep_old` case also sets a valid
    // `keep_recent = 1`, yet 20000 is expected.
    EXPECT_EQ(read.policy, expected);
    if (c.problem.empty()) {
      EXPECT_TRUE(read.problems.empty());
      continue;
    }
    ASSERT_EQ(read.problems.size(), 1u);
    // Only the start is compared, so text after the error part is free to vary.
    EXPECT_TRUE(read.problems[0].starts_with("settings.toml [compaction]: " + c.problem))
        << read.problems[0];
  }
}

}  // namespace
