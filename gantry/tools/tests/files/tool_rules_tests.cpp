// The tools' finer rules: argument records, edits racing an outside change, search batches, the
// edit answer's windows, and the paths list and search show.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "gantry/tools/files/tools.h"
#include "gantry/tools/workspace/local.h"
#include "scratch_folder.h"

namespace gantry_tools::files {
namespace {

namespace fs = std::filesystem;
namespace msg = gantry_core::completion::message;

// Missing parent folders are created first, so a nested path such as "~/home.txt" needs no setup.
// An existing file is replaced whole, which is how `BusyDisk` plays the outside change.
void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk, so newlines compare exactly.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The local disk, where someone else changes a file just before each of the first writes that
// check it, and where the batches of the search's reads are noted.
class BusyDisk : public workspace::Local {
 public:
  // The outside change lands after the edit has read the file and before the base class compares
  // it with `expected`, the moment the check exists for. Each call uses up one queued change; with
  // an empty queue the call goes straight to the real disk.
  std::expected<workspace::WriteCheck, workspace::IoError> write_if_unchanged(
      const fs::path& path, std::string_view bytes, std::string_view expected) const override {
    if (!outside_changes.empty()) {
      write_file(path, outside_changes.front());
      outside_changes.erase(outside_changes.begin());
    }
    return Local::write_if_unchanged(path, bytes, expected);
  }
  std::vector<std::optional<std::string>> read_files(const std::vector<fs::path>& paths,
                                                     std::uint64_t limit) const override {
    // The lock is held over the read as well as the note, so batches from several threads are read
    // one after another and `batches` is never appended to by two at once.
    std::lock_guard guard(lock);
    auto contents = Local::read_files(paths, limit);
    std::uint64_t bytes = 0;
    // A file that gave no content adds nothing to the batch's size.
    for (const auto& content : contents)
      bytes += content ? content->size() : 0;
    batches.push_back(bytes);
    return contents;
  }
  // The overridden methods are const, so the members they change have to be mutable. Tests fill
  // this list in the order the changes should happen.
  mutable std::vector<std::string> outside_changes;
  mutable std::mutex lock;
  mutable std::vector<std::uint64_t> batches;  // the bytes each batch read
};

// One folder, disk and tool set per test. The name goes into the scratch folder's name, so tests
// must use different names to stay apart.
struct Workspace {
  explicit Workspace(std::string name) {
    root = test_support::scratch_folder("file-tool-rules-" + name) / "w";
    fs::create_directories(root);
    // The tests build the expected messages from `root`, so it has to be the real path, with no
    // links left in it. The folder must exist before this call, or `canonical` throws.
    root = fs::canonical(root);
    tools = file_tools(root, disk);
  }
  serve::FileToolResult call(std::string name, json::Value arguments) {
    // Each call starts with a fresh context, so `context` afterwards shows only what the last call
    // left there. Whatever an edit remembers from an earlier read must therefore come from
    // `tools`.
    context = serve::ToolContext();
    return serve::drive_to_completion(
        serve::serve_file_tool_call(std::move(name), std::move(arguments), tools, context));
  }
  // Failures come back as "error: " and the message, so a test compares success and failure alike
  // with one string. On success the first part must be text, or `std::get` throws.
  std::string text(std::string name, json::Value arguments) {
    auto result = call(std::move(name), std::move(arguments));
    if (!result) return "error: " + result.error().message;
    return std::get<msg::Text>(result->at(0)).text;
  }
  fs::path root;
  // The same disk is handed to the tools and kept here, so a test can queue changes and look at
  // the batches while the tools use it. Its initializer runs before the constructor's body, where
  // `file_tools` needs it.
  std::shared_ptr<BusyDisk> disk = std::make_shared<BusyDisk>();
  FileToolSet tools;
  serve::ToolContext context;
};

// The tool takes a list of edits, so a single replacement is wrapped in an array of one object.
json::Value one_edit(std::string old_text, std::string new_text) {
  return json::Value::array(
      {{{"old_text", std::move(old_text)}, {"new_text", std::move(new_text)}}});
}

TEST(ArgumentRecords, read_their_object_and_array_forms_and_refuse_the_rest) {
  // In the array form the values stand in field order, and null leaves an optional field empty.
  EXPECT_EQ(read_read_args(R"(["a", null, 5])").value(), (ReadArgs{"a", std::nullopt, 5}));
  EXPECT_EQ(read_list_args(R"([null, 0, "*.rs"])").value(),
            (ListArgs{std::nullopt, 0, "*.rs", false}));
  // Four values for five fields: a last boolean left out is false. Optional fields before it
  // cannot be left out, only given as null, as the length failures below show.
  EXPECT_EQ(read_search_args(R"(["x", ".", null, true])").value(),
            (SearchArgs{"x", ".", std::nullopt, true, false}));
  EXPECT_EQ(read_move_args(R"(["a", "b"])").value(), (MoveArgs{"a", "b", false}));
  EXPECT_EQ(
      read_edit_args(
          R"({"path":"p","edits":[["a","b"],{"old_text":"c","new_text":"d","replace_all":true}]})")
          .value()
          .edits,
      (std::vector<Replacement>{{"a", "b", false}, {"c", "d", true}}));
  // Each pair holds the message received and the one wanted, word for word, for wrong lengths, a
  // negative offset, a field given twice, a missing field, and values of the wrong type.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {read_read_args(R"(["a", 1])").error().message,
       "invalid length 2, expected struct ReadArgs with 3 elements"},
      {read_read_args(R"({"path":"a","offset":-1})").error().message,
       "invalid value: integer `-1`, expected u64"},
      {read_read_args(R"({"path":"a","path":"b"})").error().message, "duplicate field `path`"},
      {read_write_args(R"({"path":"a"})").error().message, "missing field `content`"},
      {read_list_args(R"({"hidden":null})").error().message,
       "invalid type: null, expected a boolean"},
      {read_list_args(R"([null, null])").error().message,
       "invalid length 2, expected struct ListArgs with 4 elements"},
      {read_search_args(R"("x")").error().message,
       "invalid type: string \"x\", expected struct SearchArgs"},
      {read_move_args(R"(["a"])").error().message,
       "invalid length 1, expected struct MoveArgs with 3 elements"},
      {read_delete_args(R"(["a", "b"])").error().message,
       "invalid length 2, expected fewer elements in array"},
  };
  for (const auto& [got, wanted] : failures)
    EXPECT_EQ(got, wanted);
  // Only the start of the message is compared, so text after the list of fields would not matter.
  EXPECT_TRUE(read_list_args(R"({"all":true})")
                  .error()
                  .message.starts_with(
                      "unknown field `all`, expected one of `path`, `depth`, `glob`, `hidden`"));
}

// Without the check, the edit would write its result over the change made meanwhile.
TEST(EditRace, a_change_made_while_editing_is_kept_and_the_edit_applied_to_it) {
  Workspace workspace("race-once");
  write_file(workspace.root / "a.txt", "alpha\nbeta\n");
  // The first checked write meets this change and fails. The edit is then applied to the new
  // content, and its second write finds the queue empty and succeeds, so the answer shows three
  // lines.
  workspace.disk->outside_changes = {"alpha\nbeta\nadded outside\n"};
  EXPECT_EQ(workspace.text("edit", {{"path", "a.txt"}, {"edits", one_edit("alpha", "A")}}),
            "Edited a.txt: line 1.\n[lines 1-3]\nA\nbeta\nadded outside");
  EXPECT_EQ(read_file(workspace.root / "a.txt"), "A\nbeta\nadded outside\n");
}

TEST(EditRace, a_file_that_keeps_changing_is_refused_and_left_as_it_is) {
  Workspace workspace("race-twice");
  write_file(workspace.root / "a.txt", "alpha\n");
  // The second change makes the repeated write fail too. The edit then gives up with an error, and
  // the disk keeps the second outside text, without any part of the edit.
  workspace.disk->outside_changes = {"alpha\none\n", "alpha\ntwo\n"};
  EXPECT_EQ(workspace.text("edit", {{"path", "a.txt"}, {"edits", one_edit("alpha", "A")}}),
            "error: `" + (workspace.root / "a.txt").string() +
                "` changed since it was last read, so read it again and copy `old_text` from "
                "what it holds now");
  EXPECT_EQ(read_file(workspace.root / "a.txt"), "alpha\ntwo\n");
}

TEST(EditRace, an_edit_of_remembered_content_is_written_only_while_the_disk_holds_it) {
  Workspace workspace("race-known");
  write_file(workspace.root / "a.txt", "alpha\n");
  // Reading first lets the tools remember "alpha\n", so the edit can start from memory instead of
  // the disk. The write check must still notice that the disk has moved on.
  workspace.text("read", {{"path", "a.txt"}});
  workspace.disk->outside_changes = {"alpha\nmore\n"};
  workspace.text("edit", {{"path", "a.txt"}, {"edits", one_edit("alpha", "A")}});
  // Both the edit and the outside line are there, so the edit was made again on the disk's content
  // and not on the remembered one.
  EXPECT_EQ(read_file(workspace.root / "a.txt"), "A\nmore\n");
}

// A batch ends before the file that would take it past 64 MiB, not after 100 files of 16 MiB.
TEST(SearchBatches, end_at_64_mib_of_content) {
  Workspace workspace("batches");
  for (int i = 0; i < 10; ++i) {
    const fs::path file = workspace.root / ("big" + std::to_string(i) + ".txt");
    write_file(file, "");
    // Growing an empty file fills it with zero bytes, which gives 10 MiB of content without
    // building it in memory.
    fs::resize_file(file, 10u << 20);
  }
  write_file(workspace.root / "small.txt", "needle\n");
  EXPECT_EQ(workspace.text("search", {{"pattern", "needle"}}), "small.txt:1: needle");
  // Six files make 60 MiB and a seventh would make 70, so the first batch ends at six. The other
  // four and the small file, about 40 MiB, form the second.
  ASSERT_EQ(workspace.disk->batches.size(), 2u);
  for (std::uint64_t bytes : workspace.disk->batches)
    EXPECT_LE(bytes, search_batch_bytes);
}

TEST(SearchRules, lines_are_tested_one_by_one_whatever_the_file_test_allows) {
  Workspace workspace("search-rules");
  write_file(workspace.root / "bom.txt", "\xEF\xBB\xBFtitle\nsecond title\n");
  // The match lies behind 450 other characters, while the answer shows only the first 300 of a
  // line, so the matched text itself does not appear.
  write_file(workspace.root / "long.txt", std::string(450, 'q') + "tail\n");
  // This is a folder really named "~". Its paths are shown with "./" in front, since a path that
  // starts with "~" would be taken as the home folder when given back to a tool.
  write_file(workspace.root / "~/home.txt", "at home\n");
  struct Case {
    std::string pattern;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"^title", "No matches."},
      {"^\\S+ title$", "bom.txt:2: second title"},
      {"\\Asecond", "bom.txt:2: second title"},
      {"(?i)SECOND", "bom.txt:2: second title"},
      {"(?-m)^second", "bom.txt:2: second title"},
      {"tail$", "long.txt:1: " + std::string(300, 'q')},
      {"at home", "./~/home.txt:1: at home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(workspace.text("search", {{"pattern", c.pattern}}), c.text);
  }
  const std::string names =
      workspace.text("search", {{"pattern", ""}, {"files", true}, {"glob", "*.txt"}});
  EXPECT_NE(names.find("./~/home.txt"), std::string::npos) << names;
  // Three names with a newline between them and none after the last make two newlines.
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 2);
  // The context is that of the names-only search just above, which reports no `files_read`.
  EXPECT_FALSE(workspace.context.second.contains("files_read"));
  // Searching under an absolute path gives absolute paths in the answer, and these need no "./"
  // before the "~".
  EXPECT_EQ(workspace.text("search", {{"pattern", "home"}, {"path", workspace.root.string()}}),
            (workspace.root / "~/home.txt").string() + ":1: at home");
  // A missing path is an error that names the full path, not an answer of no matches.
  EXPECT_EQ(workspace.text("search", {{"pattern", "x"}, {"path", "nowhere"}}),
            "error: " + (workspace.root / "nowhere").string() + ": no such file or directory");
}

TEST(ListRules, a_file_lists_as_its_full_path_and_a_tilde_folder_behind_a_dot) {
  Workspace workspace("list-rules");
  write_file(workspace.root / "~/x.txt", "x");
  write_file(workspace.root / "one.txt", "x");
  // A file named directly is listed although the glob does not match it.
  EXPECT_EQ(workspace.text("list", {{"path", "one.txt"}, {"glob", "*.none"}}),
            (workspace.root / "one.txt").string() + "\n");
  // A null argument value is accepted like an empty record: the workspace root is listed with no
  // depth limit or glob.
  EXPECT_EQ(workspace.text("list", json::Value()), "./~/x.txt\none.txt\n");
  // At depth 1 the folder itself is listed, with a slash at its end, in place of the files inside
  // it.
  EXPECT_EQ(workspace.text("list", {{"depth", 1}}), "./~/\none.txt\n");
  fs::create_directories(workspace.root / "empty");
  EXPECT_EQ(workspace.text("list", {{"path", "empty"}}), "No files.\n");
}

TEST(EffectiveHidden, a_glob_piece_that_names_a_dot_entry_turns_hidden_on) {
  // `./x` stays false because its "." is the folder itself, and `a..b` because its dots do not
  // start the name. `src/.env` shows that a later piece counts as much as the first.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false}, {"*.rs", false},    {".github/*", true}, {"src/.env", true},
      {"./x", false},        {"../a\\.b", true}, {"a..b", false}};
  for (const auto& [glob, hidden] : cases) {
    SCOPED_TRACE(glob.value_or("none"));
    // The caller's own flag is false throughout, so a true result can come only from the glob.
    EXPECT_EQ(effective_hidden(false, glob), hidden);
  }
}

// The answer's summary and windows, from the lines of the file before and after.
TEST(DescribeEdit, names_the_changed_lines_and_shows_windows_around_them) {
  auto numbered = [](int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
      text += "l" + std::to_string(i) + "\n";
    return text;
  };
  // Replaces the first occurrence only. `from` has to be in the text, or `replace` throws; the
  // callers include the newline so that "l1" cannot match inside "l10".
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // `edits` is the number of edits asked for and `places` the number of places replaced. The
  // answer mentions replacements only when the two differ, as with 2 and 5 below.
  auto describe = [](const std::string& before, const std::string& after, std::size_t edits,
                     std::size_t places) {
    KnownFiles known;
    EditOutcome outcome{diff_change("/w/f", before, after), after, {}, places};
    return describe_edit(known, "/w/f", "f", edits, outcome);
  };
  const std::string ten = numbered(10);
  EXPECT_EQ(describe(ten, replaced(ten, "l4\nl5\nl6\n", ""), 1, 1),
            "Edited f: line 4 (-3 lines).\n[lines 1-6]\nl1\nl2\nl3\nl7\nl8\nl9");
  // Nothing follows the deleted last line, so the new last line, 9, is named instead.
  EXPECT_EQ(describe(ten, replaced(ten, "l10\n", ""), 1, 1),
            "Edited f: line 9 (-1 line).\n[lines 6-9]\nl6\nl7\nl8\nl9");
  // The number of lines is unchanged, so the summary gives no difference in brackets.
  EXPECT_EQ(describe(ten, replaced(ten, "l5\n", "five\n"), 1, 1),
            "Edited f: line 5.\n[lines 2-8]\nl2\nl3\nl4\nfive\nl6\nl7\nl8");
  // The windows, 1 to 5 and 9 to 15, do not touch and are shown apart; the first is cut short by
  // the start of the file.
  const std::string twenty = numbered(20);
  EXPECT_EQ(
      describe(twenty, replaced(replaced(twenty, "l2\n", "2\n"), "l12\n", "12\n"), 2, 2),
      "Edited f: lines 2, 12.\n[lines 1-5]\nl1\n2\nl3\nl4\nl5\n[lines 9-15]\nl9\nl10\nl11\n12\n"
      "l13\nl14\nl15");
  EXPECT_EQ(describe(twenty, replaced(replaced(twenty, "l2\n", ""), "l12\n", "12\nx\n"), 2, 5)
                .substr(0, 43),
            "Edited f: 5 replacements, line 2, 11-12.\n[l");

  // Twelve changes ten lines apart, so that no two windows meet. The summary names the first eight
  // places and counts the other four.
  std::string many = numbered(130), changed = many;
  for (int i = 1; i <= 12; ++i)
    changed =
        replaced(changed, "l" + std::to_string(i * 10) + "\n", "x" + std::to_string(i) + "\n");
  EXPECT_TRUE(
      describe(many, changed, 1, 12)
          .starts_with(
              "Edited f: 12 replacements, lines 10, 20, 30, 40, 50, 60, 70, 80, and 4 more.\n"));
  // The windows have a limit of their own: nine of the twelve are shown, one more than the summary
  // names.
  EXPECT_NE(describe(many, changed, 1, 12)
                .find("\n[3 more changed places not shown; read them to see them]"),
            std::string::npos);

  std::string block = numbered(60), rewritten = block;
  for (int i = 11; i <= 50; ++i)
    rewritten = replaced(rewritten, "l" + std::to_string(i) + "\n", "n" + std::to_string(i) + "\n");
  const std::string long_window = describe(block, rewritten, 1, 1);
  EXPECT_TRUE(long_window.starts_with("Edited f: lines 11-50.\n[lines 8-53]\nl8\n"));
  EXPECT_NE(long_window.find("\nn22\n[… 16 lines]\nn39\n"), std::string::npos);
}

TEST(ClosestText, shows_the_first_best_place_and_cuts_long_blocks) {
  // The wanted text is not in the file, so the nearest line is offered, with its place and its
  // text as the file has it.
  const auto one = closest_text("alpha\nbravo\ncharlie\n", "bravx");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->where, "line 2");
  EXPECT_EQ(one->block, "bravo");
  // "abcd" against "abxy": 2 of 4 characters shared, exactly 0.5.
  EXPECT_TRUE(closest_text("abcd\n", "abxy"));
  // Only the "a" is shared, 1 of 4 characters, which is below one half, so no place is offered.
  EXPECT_FALSE(closest_text("abcd\n", "axxy"));
  std::string file, wanted;
  // The wanted block differs from the file in one character, the "!" after line number 3, so the
  // best place is the whole file.
  for (int i = 0; i < 25; ++i) {
    file += "line number " + std::to_string(i) + "\n";
    wanted += "line number " + std::to_string(i) + (i == 3 ? "!" : "") + "\n";
  }
  const auto block = closest_text(file, wanted);
  ASSERT_TRUE(block);
  // The place still names all 25 lines, although the block shows only the first 20, numbers 0 to
  // 19, and counts the other 5.
  EXPECT_EQ(block->where, "lines 1-25");
  EXPECT_TRUE(block->block.ends_with("line number 19\n[… 5 more lines]"));
}

}  // namespace
}  // namespace gantry_tools::files
