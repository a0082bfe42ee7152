// The answer records as JSON, setting and reading a value, and the tool context's errors.
#include "gantry/tools/serve/answers.h"

#include <gtest/gtest.h>

namespace gantry_tools::serve {
namespace {

// Folds success and failure into one string, so a comparison that fails shows the error message
// instead of a missing value.
std::string text_of(const json::Result<json::Value>& value) {
  return value ? json::write(*value) : "error: " + value.error().message;
}

// One fixed string serves as the hash throughout. The records only carry it; nothing here compares
// it with a file's content.
const std::string digest(64, 'f');

TEST(AnswerRecords, fields_in_order_and_absent_ones_left_out) {
  // A created file has no earlier state, so `before_text` and `before` are absent and must not
  // appear in the JSON, not even as null.
  FileChange created{"/w/new.txt", ChangeKind::created,    1, 0, {}, std::nullopt,
                     std::nullopt, FileState{6, 1, digest}};
  // A pure insertion: the old range has count 0 and the new one holds the added line. In JSON the
  // side becomes the line's first character, giving "+x = 1\n".
  created.hunks.push_back(Hunk{{1, 0}, {1, 1}, {{HunkLine::Side::added, "x = 1\n"}}});
  // Empty `hunks` are left out, while the zero counts are still written. The states know only
  // their size, so `lines` and `hash` disappear as well.
  const FileChange same{"/w/a.txt",
                        ChangeKind::modified,
                        0,
                        0,
                        {},
                        std::nullopt,
                        FileState{10, std::nullopt, std::nullopt},
                        FileState{10, std::nullopt, std::nullopt}};
  // "a\nb" is 3 bytes and 2 lines, the last one without a newline.
  const FileChange deleted{"/w/b.txt", ChangeKind::deleted,           0,           2, {},
                           "a\nb",     FileState{3, 2, std::nullopt}, std::nullopt};
  EXPECT_EQ(text_of(answer_value(std::vector{created, same, deleted})),
            R"([{"path":"/w/new.txt","kind":"created","added":1,"removed":0,"hunks":[{"old":)"
            R"({"start":1,"count":0},"new":{"start":1,"count":1},"lines":["+x = 1\n"]}],)"
            R"("after":{"bytes":6,"lines":1,"hash":")" +
                digest +
                R"("}},{"path":"/w/a.txt","kind":"modified","added":0,"removed":0,"before":)"
                R"({"bytes":10},"after":{"bytes":10}},{"path":"/w/b.txt","kind":"deleted",)"
                R"("added":0,"removed":2,"before_text":"a\nb","before":{"bytes":3,"lines":2}}])");

  EXPECT_EQ(text_of(answer_value(std::vector<FileRead>{
                {"/w/a.png", digest, std::nullopt}, {"/w/a.txt", digest, LinesShown{1, 20, 90}}})),
            R"([{"path":"/w/a.png","hash":")" + digest + R"("},{"path":"/w/a.txt","hash":")" +
                digest + R"(","lines":{"first":1,"count":20,"total":90}}])");
  EXPECT_EQ(text_of(answer_value(OutputCut{OutputCut::Kept::start, 2000, 4100, std::nullopt})),
            R"({"kept":"start","kept_lines":2000,"total_lines":4100})");
  // Unlike `hunks`, an empty `entries` is written as [].
  EXPECT_EQ(text_of(answer_value(FilesListed{"/w", {}})), R"({"root":"/w","entries":[]})");
  // The invalid byte in a hit's path becomes the replacement character, EF BF BD in UTF-8, and the
  // record is still written. The empty path list is left out, while the empty `files` is kept.
  EXPECT_EQ(text_of(answer_value(Found{{{"/w/a\xff.txt", 3, "hit"}}, {}, false, {}})),
            "{\"hits\":[{\"path\":\"/w/a\xEF\xBF\xBD.txt\",\"line\":3,\"text\":\"hit\"}],"
            "\"stopped\":false,\"files\":[]}");
}

TEST(AnswerRecords, a_name_that_is_not_utf8_cannot_be_written) {
  // The list of paths is stricter than the hits: one invalid name fails the whole record instead
  // of being replaced.
  const auto written = answer_value(Found{{}, {"/w/ok", "/w/bad\xff"}, true, {}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "path contains invalid UTF-8 characters");
}

TEST(AnswerRecords, written_records_read_back_the_same) {
  // Every field is filled so that none can get lost unnoticed. The two states differ in their
  // hash, which would reveal them being swapped.
  FileChange change{"/w/a.txt",
                    ChangeKind::modified,
                    1,
                    1,
                    {},
                    "old\n",
                    FileState{4, 1, digest},
                    FileState{4, 1, std::nullopt}};
  // One line for each side. The unchanged line has empty text, so in JSON it is nothing but its
  // leading space and must still read back.
  change.hunks.push_back(Hunk{{1, 1},
                              {1, 1},
                              {{HunkLine::Side::removed, "old\n"},
                               {HunkLine::Side::added, "new\n"},
                               {HunkLine::Side::both, ""}}});
  auto changes = answer_value(std::vector{change});
  ASSERT_TRUE(changes);
  EXPECT_EQ(read_answer_value(*changes, files_changed), std::vector{change});

  const Found found{
      {{"/w/a", 7, "needle"}}, {"/w/a", "/w/b"}, true, {{"/w/a", digest, std::nullopt}}};
  auto found_value = answer_value(found);
  ASSERT_TRUE(found_value);
  EXPECT_EQ(read_answer_value(*found_value, search_hits), found);
  // Uses the `ends` variant and a `spill` value, both missing from the written example above.
  const OutputCut cut{OutputCut::Kept::ends, 1, 2, "spilled"};
  EXPECT_EQ(read_answer_value(*answer_value(cut), output_cut), cut);
}

TEST(AnswerRecords, reading_takes_objects_and_arrays_with_the_left_out_rules) {
  // Keys may come in any order and unknown ones are skipped. An array gives the same fields by
  // position.
  EXPECT_EQ(read_lines(R"({"count":0,"start":3,"other":[1]})"), (Lines{3, 0}));
  EXPECT_EQ(read_lines("[3,0]"), (Lines{3, 0}));
  // Null reads the same as an absent key. In an array, null also holds the place of a field so
  // that a later one can be given.
  EXPECT_EQ(read_file_state(R"({"bytes":10,"lines":null})"), (FileState{10, {}, {}}));
  EXPECT_EQ(read_file_state("[10]"), (FileState{10, {}, {}}));
  EXPECT_EQ(read_file_state("[10,null,\"h\"]"), (FileState{10, {}, "h"}));
  // The two forms mix: the ranges are arrays inside an object. A bare "-" is a removed line with
  // empty text.
  EXPECT_EQ(read_hunk(R"({"old":[1,1],"new":[1,0],"lines":["-"]})"),
            (Hunk{{1, 1}, {1, 0}, {{HunkLine::Side::removed, ""}}}));
  // An array may stop after the required fields; the rest take their empty values.
  EXPECT_EQ(read_file_change(R"(["/w/a","deleted",0,3])"),
            (FileChange{"/w/a", ChangeKind::deleted, 0, 3, {}, {}, {}, {}}));
  // Only `hits` and `stopped` are given here; both remaining lists may be missing and read as
  // empty.
  EXPECT_EQ(read_found(R"({"stopped":false,"hits":[]})"), (Found{}));
  EXPECT_EQ(read_found(R"([[],["/w/x"],true])"), (Found{{}, {"/w/x"}, true, {}}));
  EXPECT_EQ(read_output_cut(R"({"kept":"start","kept_lines":1,"total_lines":2,"spill":null})"),
            (OutputCut{OutputCut::Kept::start, 1, 2, std::nullopt}));
}

TEST(AnswerRecords, reading_refuses_what_the_records_do_not_allow) {
  struct Case {
    std::string text;
    // The readers return different types. Lambdas without captures convert to this one pointer
    // type, so a single table can hold them all.
    json::Result<void> (*read)(std::string_view);
    std::string message;
  };
  // This and the four wrappers that follow drop the value and pass on the error, which is all the
  // table compares.
  auto lines = [](std::string_view t) -> json::Result<void> {
    auto r = read_lines(t);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto hunk = [](std::string_view t) -> json::Result<void> {
    auto r = read_hunk(t);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto change = [](std::string_view t) -> json::Result<void> {
    auto r = read_file_change(t);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto found = [](std::string_view t) -> json::Result<void> {
    auto r = read_found(t);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  auto cut = [](std::string_view t) -> json::Result<void> {
    auto r = read_output_cut(t);
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // Stops right before the array, so each case adds its lines and the closing brace.
  const std::string hunk_start = R"({"old":[1,1],"new":[1,1],"lines":)";
  // Too few and too many elements get different messages. An empty hunk line is refused because it
  // has no side character. `hunks` may be left out but not be null, unlike the optional fields
  // above.
  const Case cases[] = {
      {R"({"start":3})", lines, "missing field `count`"},
      {R"({"start":-1,"count":0})", lines, "invalid value: integer `-1`, expected u64"},
      {R"({"start":2.5,"count":0})", lines, "invalid type: floating point `2.5`, expected u64"},
      {R"({"start":1,"start":2,"count":0})", lines, "duplicate field `start`"},
      {"[3]", lines, "invalid length 1, expected struct Lines with 2 elements"},
      {"[3,0,1]", lines, "invalid length 3, expected fewer elements in array"},
      {hunk_start + R"([""]})", hunk, "a hunk line starts with ' ', '-' or '+': "},
      {hunk_start + R"(["x"]})", hunk, "a hunk line starts with ' ', '-' or '+': x"},
      {R"(["/w/a","renamed",0,0])", change,
       "unknown variant `renamed`, expected one of `created`, `modified`, `deleted`"},
      {R"(["/w/a","created",0,0,null])", change, "invalid type: null, expected a sequence"},
      {R"({"hits":[]})", found, "missing field `stopped`"},
      {R"([[],[]])", found, "invalid length 2, expected struct Found with 3 elements"},
      {R"({"kept":"middle","kept_lines":1,"total_lines":2})", cut,
       "unknown variant `middle`, expected `start` or `ends`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = c.read(c.text);
    // `error()` may only be read when there is no value, so an accepted text has to end the test
    // here.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
  }
}

TEST(AnswerValues, setting_gives_the_earlier_value_and_reading_names_its_errors) {
  gantry_core::serve::ToolContext context;
  const std::vector<FileRead> first{{"/w/a", digest, std::nullopt}};
  // The outer result says whether the value could be stored; the inner optional is the earlier
  // value, empty the first time. `value()` throws if storing failed.
  EXPECT_EQ(set_answer(context, files_read, first).value(), std::nullopt);
  const std::vector<FileRead> second{{"/w/b", digest, LinesShown{1, 1, 1}}};
  EXPECT_EQ(set_answer(context, files_read, second).value(), std::optional(first));
  EXPECT_EQ(read_answer(context, files_read), second);

  // A value that does not read back is replaced silently.
  context.second["output_cut"] = "not a record";
  const OutputCut cut{OutputCut::Kept::start, 1, 2, std::nullopt};
  // The unreadable string is reported as no earlier value, not as an error, so a bad entry cannot
  // block a new one.
  EXPECT_EQ(set_answer(context, output_cut, cut).value(), std::nullopt);
  // The keys in byte order: files_read before output_cut.
  EXPECT_EQ(context.second.begin()->first, "files_read");

  auto missing = read_answer(context, files_listed);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "required tool context value `files_listed` was not found");

  // Valid JSON of an accepted kind, but too short for the record, so decoding fails rather than
  // the lookup. The context's message names the key and adds the position within the text.
  context.second["search_hits"] = json::Value::array();
  auto undecodable = read_answer(context, search_hits);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().message(),
            "tool context value `search_hits` could not be decoded: invalid length 0, expected "
            "struct Found with 3 elements at line 1 column 2");
}

TEST(AnswerValues, a_value_that_cannot_be_encoded_leaves_the_context_and_fails_the_call) {
  gantry_core::serve::ToolContext context;
  // Something has to be in the context already, or the comparison below could not show that
  // earlier values survive.
  ASSERT_TRUE(set_answer(context, files_read, std::vector<FileRead>{{"/w/a", digest, {}}}));
  const auto before = context.second;
  auto failed = set_answer(context, search_hits, Found{{}, {"/w/\xfe"}, false, {}});
  ASSERT_FALSE(failed);
  // Encoding fails before anything is stored: `search_hits` is not added, not even half filled,
  // and `files_read` keeps its value.
  EXPECT_EQ(context.second, before);
  // Turns the context's error into the one a tool call answers with. The message is kept,
  // `retryable` stays unset, so nothing is claimed about trying again, and a cause is attached.
  const auto error = tool_context_failure(failed.error());
  EXPECT_EQ(error.message,
            "tool context value `search_hits` could not be encoded: path contains invalid UTF-8 "
            "characters");
  EXPECT_EQ(error.kind, gantry_core::completion::message::ToolErrorKind::other);
  EXPECT_EQ(error.retryable, std::nullopt);
  EXPECT_TRUE(error.cause);
}

}  // namespace
}  // namespace gantry_tools::serve
