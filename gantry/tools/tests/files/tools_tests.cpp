// The seven tools served on a scratch workspace with the local backend: their answers, notes,
// answer values and refusals.
#include "gantry/tools/files/tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gantry/tools/workspace/local.h"
#include "scratch_folder.h"

namespace gantry_tools::files {
namespace {

namespace fs = std::filesystem;
namespace msg = gantry_core::completion::message;
using serve::ToolContext;

// Missing parent folders are made first, so tests can name nested paths directly. Binary mode
// keeps "\r\n", a byte order mark and invalid bytes exactly as given. An existing file is
// truncated, which is how a test plays an outside change. The temporary stream closes at the end
// of the statement, so the bytes are written out before the next tool call.
void put(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Binary again, so comparisons see each carriage return and byte order mark. A file that cannot be
// opened gives "", the same as an empty one, so a test that cares about existence has to ask the
// file system.
std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each line is `width` bytes plus a newline, so repeated_lines(10, 3) is 40 bytes. The budget
// tests below depend on that sum.
std::string repeated_lines(int count, std::size_t width) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += std::string(width, 'a') + "\n";
  return text;
}

class FileToolsTest : public ::testing::Test {
 protected:
  // The test's name goes into the folder name to keep tests apart. The workspace is the subfolder
  // "w", so its parent is still scratch space where a test can place something outside the
  // workspace. The folder must exist before `canonical`, which throws otherwise; the resolved path
  // is what the expected absolute paths are built from, even where the scratch folder sits behind
  // a symlink.
  void SetUp() override {
    root = test_support::scratch_folder(
               std::string("file-tools-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
           "w";
    fs::create_directories(root);
    root = fs::canonical(root);
    tools = file_tools(root, std::make_shared<workspace::Local>(), known);
  }

  // The context is replaced before each call, so afterwards it holds the answer values of the
  // latest call alone. Read them before calling another tool.
  serve::FileToolResult call(std::string name, json::Value arguments) {
    context = ToolContext();
    return serve::drive_to_completion(
        serve::serve_file_tool_call(std::move(name), std::move(arguments), tools, context));
  }

  // A refusal comes back as text with "error: " in front, so an unexpected one shows up in the
  // failed comparison. On success the first content item has to be text; `std::get` throws for
  // another kind.
  std::string text_of(std::string name, json::Value arguments) {
    auto result = call(std::move(name), std::move(arguments));
    if (!result) return "error: " + result.error().message;
    return std::get<msg::Text>(result->at(0)).text;
  }

  // An unexpected success gives "no error", which fails the comparison instead of reading an error
  // that is not there.
  std::string error_of(std::string name, json::Value arguments) {
    auto result = call(std::move(name), std::move(arguments));
    return result ? std::string("no error") : result.error().message;
  }

  // Reads from the context the last `call` left behind. A missing or unreadable value is recorded
  // as a failure under its key, and a default T is returned so that an empty result is never
  // dereferenced.
  template <class T>
  T answer(serve::AnswerKey<T> key) {
    auto value = serve::read_answer(context, key);
    EXPECT_TRUE(value.has_value()) << key.name;
    return value ? *value : T{};
  }

  fs::path root;
  // Shared with the tool set, so a test can plant a record of a file here and see what a tool call
  // did to it.
  std::shared_ptr<KnownFiles> known = std::make_shared<KnownFiles>();
  FileToolSet tools;
  ToolContext context;
};

// ---- read ----

TEST_F(FileToolsTest, read_shows_windows_and_says_how_to_read_on) {
  put(root / "ten.txt", repeated_lines(10, 3));
  put(root / "empty.txt", "");
  put(root / "crlf.txt", "a\r\nb\r\n");
  struct Case {
    json::Value arguments;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{"path", "empty.txt"}}, "[empty file]\n"},
      {{{"path", "ten.txt"}, {"limit", 0}}, "[10 more lines; read on with offset 1]\n"},
      {{{"path", "ten.txt"}, {"offset", 11}},
       "[offset 11 is past the end: the file has 10 lines]\n"},
      {{{"path", "ten.txt"}, {"offset", 9}, {"limit", 1}},
       "aaa\n[1 more lines; read on with offset 10]\n"},
      {{{"path", "crlf.txt"}}, "a\nb\n"},
      {json::Value::array({"ten.txt", 10, nullptr}), "aaa\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write(c.arguments));
    EXPECT_EQ(text_of("read", c.arguments), c.text);
  }
  // Called again because the loop's last case replaced the context, and the values wanted are
  // those of the limit 0 read.
  text_of("read", {{"path", "ten.txt"}, {"limit", 0}});
  EXPECT_EQ(answer(serve::output_cut).kept_lines, 0u);
  EXPECT_EQ(answer(serve::output_cut).total_lines, 10u);
}

TEST_F(FileToolsTest, read_chooses_the_line_cap_that_fits_the_budget) {
  tools.offers_shell = true;
  // 400 lines of 151 bytes make 60400, over the budget of 50 * 1024 = 51200. Cut at 121, a line
  // takes 121 bytes, 6 for the marker and 1 for the newline: 128 * 400 is exactly 51200. One
  // character more per line would need 51600.
  put(root / "wide.txt", repeated_lines(400, 150));
  const std::string wide = text_of("read", {{"path", "wide.txt"}});
  // The marker is 6 bytes because the ellipsis alone takes 3 in UTF-8, hence 128 with the newline.
  EXPECT_EQ(wide.substr(0, 128), std::string(121, 'a') + " [\u2026]\n");
  EXPECT_TRUE(wide.ends_with(
      "[400 lines were cut at 121 characters to fit 50 KB; a smaller limit shows more of each; "
      "the first, line 1, shows 121 of its 150 bytes: in `shell`, `sed -n '1p;1q' '" +
      (root / "wide.txt").string() +
      "' | cut -b 122-150 | LC_ALL=C fold -b -w 2000` shows the remaining 29 bytes]\n"));
  // Every line is still shown, only narrower. This value reports lines dropped from the output, so
  // shortened lines alone do not set it.
  EXPECT_FALSE(context.second.contains("output_cut"));

  // Fitting all 1000 lines would take a cap of 44, but the cut stays at 100 characters and lines
  // are dropped instead. At 107 bytes a line, 478 fit into 51200, so 522 remain and reading goes
  // on at 479.
  put(root / "many.txt", repeated_lines(1000, 120));
  const std::string many = text_of("read", {{"path", "many.txt"}});
  EXPECT_TRUE(
      many.ends_with("[522 more lines; read on with offset 479, as this read reached its 50 KB]\n"))
      << many.substr(many.size() - 200);
  EXPECT_NE(many.find("[478 lines were cut at 100 characters"), std::string::npos);
  EXPECT_EQ(answer(serve::output_cut).kept_lines, 478u);
}

TEST_F(FileToolsTest, read_cuts_one_long_line_with_a_command_for_the_rest) {
  // 30000 bytes are well within the 50 KB budget, so the cut at 2000 comes from a limit on the
  // single line, not from the total.
  put(root / "long.txt", std::string(30000, 'x'));
  // Without a shell tool the note names no command.
  EXPECT_EQ(text_of("read", {{"path", "long.txt"}}),
            std::string(2000, 'x') + " [\u2026]\n[1 line was cut at 2000 characters]\n");
  // Changed between two reads of the same file, so the command in the note is the only difference
  // under test.
  tools.offers_shell = true;
  const std::string text = text_of("read", {{"path", "long.txt"}});
  EXPECT_TRUE(text.starts_with(
      std::string(2000, 'x') +
      " [\u2026]\n[1 line was cut at 2000 characters; line 1 shows 2000 of its 30000 bytes"));
  // The command continues at byte 2001, right after the shown part, and takes 10000 bytes. The
  // follow-up range starts at 12001, so the pieces neither overlap nor leave a gap.
  EXPECT_NE(text.find("| cut -b 2001-12000 |"), std::string::npos);
  EXPECT_NE(text.find("shows the next 10000 bytes, and `cut -b 12001-22000` the ones after]"),
            std::string::npos);
}

TEST_F(FileToolsTest, read_answers_an_image_as_the_image_and_text_named_png_as_text) {
  // The eight signature bytes of a PNG, padded with zeros to 2048 so that the answer says 2 KB.
  // Nothing after the signature is valid image data, so the read cannot depend on decoding it.
  std::string png = "\x89PNG\r\n\x1A\n";
  png.resize(2048, '\0');
  put(root / "shot.PNG", png);
  // The extension alone does not make an image: this content lacks the signature and is read as
  // text.
  put(root / "notes.png", "not an image\n");
  auto image = call("read", {{"path", "shot.PNG"}});
  ASSERT_TRUE(image.has_value());
  // The description comes first and the image second, so `text_of` works on an image answer too.
  EXPECT_EQ(std::get<msg::Text>(image->at(0)).text,
            (root / "shot.PNG").string() + ": a PNG image of 2 KB");
  EXPECT_EQ(std::get<msg::Image>(image->at(1)).media_type, msg::ImageMediaType::png);
  EXPECT_EQ(text_of("read", {{"path", "notes.png"}}), "not an image\n");

  std::string big = png;
  // 5000000 / 1024 is about 4882.8, reported as 4883 KB.
  big.resize(5'000'000, '\0');
  put(root / "big.png", big);
  EXPECT_EQ(error_of("read", {{"path", "big.png"}}),
            (root / "big.png").string() +
                ": it is an image of 4883 KB, more than the 3840 KB a provider takes");
}

TEST_F(FileToolsTest, read_refuses_unknown_keys_and_missing_files) {
  // There is no file `a`, yet the complaint is about the key: arguments are checked before the
  // path is looked up.
  EXPECT_TRUE(error_of("read", {{"path", "a"}, {"lines", 3}})
                  .starts_with("failed to parse tool arguments: unknown field `lines`"));
  EXPECT_EQ(error_of("read", {{"path", "gone.txt"}}),
            (root / "gone.txt").string() + ": no such file");
  EXPECT_TRUE(
      error_of("read", {{"path", "../x"}}).ends_with("the only directory this tool works in"));
}

// ---- write ----

TEST_F(FileToolsTest, write_creates_and_replaces_and_says_what_it_replaced) {
  // The folder `new` does not exist yet, so the write has to create it. The text repeats the path
  // as it was sent, while the recorded change below carries the absolute one.
  EXPECT_EQ(text_of("write", {{"path", "new/a.txt"}, {"content", "x\ny\n"}}), "Created new/a.txt.");
  const auto created = answer(serve::files_changed).at(0);
  EXPECT_EQ(created.kind, ChangeKind::created);
  EXPECT_EQ(created.path, (root / "new/a.txt").string());
  EXPECT_EQ(created.after, file_state("x\ny\n"));
  EXPECT_EQ(created.added, 2u);
  // The count describes the content being replaced. "x\ny\n" has 2 lines, "z" has 1 although no
  // newline ends it, and "" has 0; only 1 takes the singular.
  EXPECT_EQ(text_of("write", {{"path", "new/a.txt"}, {"content", "z"}}),
            "Replaced new/a.txt, which had 2 lines.");
  EXPECT_EQ(text_of("write", {{"path", "new/a.txt"}, {"content", ""}}),
            "Replaced new/a.txt, which had 1 line.");
  EXPECT_EQ(text_of("write", {{"path", "new/a.txt"}, {"content", "q"}}),
            "Replaced new/a.txt, which had 0 lines.");
  EXPECT_EQ(content_of(root / "new/a.txt"), "q");
}

TEST_F(FileToolsTest, write_refuses_a_read_only_file_and_a_folder_and_forgets_them) {
  put(root / "ro.txt", "keep\n");
  fs::permissions(root / "ro.txt", fs::perms::owner_read);
  fs::create_directories(root / "folder");
  // Planted so that there is a hash to lose. Without it the `recall` check below would pass even
  // if the refused write forgot nothing.
  known->remember(root / "ro.txt", "keep\n");
  auto read_only = call("write", {{"path", "ro.txt"}, {"content", "lost"}});
  ASSERT_FALSE(read_only);
  EXPECT_EQ(
      read_only.error().message,
      (root / "ro.txt").string() + ": the file is read-only; leave it unchanged or ask the user");
  // The kind lets a caller tell a permission problem from other refusals without parsing the
  // message; the folder below gets `other`.
  EXPECT_EQ(read_only.error().kind, serve::ToolErrorKind::permission_denied);
  EXPECT_FALSE(known->recall(root / "ro.txt").hash);
  EXPECT_EQ(content_of(root / "ro.txt"), "keep\n");
  auto folder = call("write", {{"path", "folder"}, {"content", "x"}});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, (root / "folder").string() + ": not a regular file");
  EXPECT_EQ(folder.error().kind, serve::ToolErrorKind::other);
  // Checks the folder refusal only, as its call started with a fresh context.
  EXPECT_TRUE(context.second.empty());
}

TEST_F(FileToolsTest, write_through_a_dangling_link_out_of_the_workspace_is_refused) {
  // A sibling of the workspace, still inside this test's scratch folder. It is never created, so
  // the link dangles: a plain open for writing would follow it and create the file out there.
  const fs::path outside = root.parent_path() / "outside.txt";
  fs::create_symlink(outside, root / "leak.txt");
  EXPECT_EQ(error_of("write", {{"path", "leak.txt"}, {"content", "x"}}),
            "leak.txt is outside " + root.string() + ", the only directory this tool works in");
  // The message alone would not show that nothing was written first.
  EXPECT_FALSE(fs::exists(outside));
}

// ---- edit ----

TEST_F(FileToolsTest, edit_replaces_exactly_and_answers_with_the_changed_lines) {
  put(root / "a.txt", "one\ntwo\nthree\n");
  EXPECT_EQ(text_of("edit", {{"path", "a.txt"},
                             {"edits", json::Value::array({{{"old_text", "two\n"},
                                                            {"new_text", "2\n2b\n2c\n"}}})}}),
            "Edited a.txt: lines 2-4 (+2 lines).\n[lines 1-5]\none\n2\n2b\n2c\nthree");
  EXPECT_EQ(content_of(root / "a.txt"), "one\n2\n2b\n2c\nthree\n");
  const auto change = answer(serve::files_changed).at(0);
  // The record keeps the whole earlier content, not just the replaced part.
  EXPECT_EQ(change.before_text, "one\ntwo\nthree\n");
  EXPECT_EQ(change.after, file_state("one\n2\n2b\n2c\nthree\n"));
}

TEST_F(FileToolsTest, edit_refusals_name_what_to_send_instead) {
  // Each line serves a case: the repeated "x = 1" for an ambiguous match, the curly quotes and two
  // trailing spaces for the loose match, "z = 3" for edits that collide, and "zz = 4" as the near
  // miss for "zz = 9".
  put(root / "a.txt", "x = 1\nx = 1\ny = \u201cq\u201d  \nz = 3\nzz = 4\n");
  const std::string shown = (root / "a.txt").string();
  struct Case {
    json::Value edits;
    std::string error;
  };
  // Edits apply in order, each to the result of the one before, and either all are kept or none.
  // In the third case edits[0] turns "z = 3" into "z = 4", so edits[1] no longer finds its text.
  // Edits are numbered from 0, and a list of one is refused without a number.
  const std::vector<Case> cases = {
      {json::Value::array(),
       "`edits` is empty, so `" + shown +
           "` was not changed; give at least one {\"old_text\", \"new_text\"}"},
      {json::Value::array({{{"old_text", "x = 1"}, {"new_text", "x = 2"}}}),
       "`old_text` matches 2 places, starting at lines 1, 2; add the lines around the one to "
       "change so it matches once, or set `replace_all` to change every one. `" +
           shown + "` was not changed; fix the edit and send it again."},
      {json::Value::array({{{"old_text", "z = 3"}, {"new_text", "z = 4"}},
                           {{"old_text", "z = 3"}, {"new_text", "z = 5"}}}),
       "edits[1]: `old_text` was in the file, but edits[0], applied before it, changed that "
       "text; match the text as edits[0] leaves it, or make this change in edits[0]. No edit "
       "was applied, so `" +
           shown + "` was not changed. Send all 2 edits again, with this one fixed."},
      {json::Value::array({{{"old_text", "zz = 9"}, {"new_text", "q"}}}),
       "`old_text` was not found, not even ignoring trailing whitespace; copy it from the "
       "closest text in the file, shown below. `" +
           shown +
           "` was not changed; fix the edit and send it again.\nThe closest text to the "
           "`old_text` is line 5:\nzz = 4"},
      {json::Value::array({{{"old_text", "nothing like it"}, {"new_text", "q"}}}),
       "`old_text` was not found, not even ignoring trailing whitespace, and nothing in the file "
       "is close to it; check the path and the text. `" +
           shown + "` was not changed; fix the edit and send it again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write(c.edits));
    EXPECT_EQ(error_of("edit", {{"path", "a.txt"}, {"edits", c.edits}}), c.error);
  }
  // None of the refusals may have touched the file, not even the one whose first edit would have
  // applied. The loose edit below starts from this content.
  EXPECT_EQ(content_of(root / "a.txt"), "x = 1\nx = 1\ny = \u201cq\u201d  \nz = 3\nzz = 4\n");

  // Evened-out quotes and trailing spaces match once, loosely, and the answer says so.
  const std::string loose = text_of(
      "edit",
      {{"path", "a.txt"},
       {"edits", json::Value::array({{{"old_text", "y = \"q\""}, {"new_text", "y = 0"}}})}});
  EXPECT_NE(loose.find("\nNote: `old_text` matched only after evening out"), std::string::npos);
  // The two trailing spaces go with the loosely matched text; the other lines stay as they were.
  EXPECT_EQ(content_of(root / "a.txt"), "x = 1\nx = 1\ny = 0\nz = 3\nzz = 4\n");
}

TEST_F(FileToolsTest, edit_keeps_crlf_and_the_byte_order_mark) {
  put(root / "w.txt", "\xEF\xBB\xBFone\r\ntwo\r\n");
  // The edit is sent with plain "\n" and still matches the "\r\n" line. Both new lines are written
  // with "\r\n", so the file does not end up with mixed endings.
  text_of("edit",
          {{"path", "w.txt"},
           {"edits", json::Value::array({{{"old_text", "two\n"}, {"new_text", "2\n3\n"}}})}});
  EXPECT_EQ(content_of(root / "w.txt"), "\xEF\xBB\xBFone\r\n2\r\n3\r\n");
  // Sizes count the bytes on disk: 3 for the mark and 5 for each line with its "\r\n".
  EXPECT_EQ(answer(serve::files_changed).at(0).before->bytes, 13u);
}

// A change made on disk after the agent read the file is never written over: an edit that still
// applies to the new content goes there, one that does not is refused as changed.
TEST_F(FileToolsTest, edit_after_an_outside_change_applies_to_the_disk_or_says_it_changed) {
  put(root / "a.txt", "alpha\nbeta\n");
  text_of("read", {{"path", "a.txt"}});
  put(root / "a.txt", "alpha\nbeta\ngamma\n");
  text_of("edit", {{"path", "a.txt"},
                   {"edits", json::Value::array({{{"old_text", "alpha"}, {"new_text", "A"}}})}});
  // "gamma" was never read by the tool. Its survival shows the edit was applied to the disk
  // content, not to the remembered one.
  EXPECT_EQ(content_of(root / "a.txt"), "A\nbeta\ngamma\n");

  // Makes "beta" part of the content last read. It is then missing on disk, and the refusal blames
  // the change instead of the text that was sent.
  text_of("read", {{"path", "a.txt"}});
  put(root / "a.txt", "other\n");
  EXPECT_TRUE(
      error_of("edit", {{"path", "a.txt"},
                        {"edits", json::Value::array({{{"old_text", "beta"}, {"new_text", "B"}}})}})
          .starts_with("`old_text` was not found, not even ignoring trailing whitespace: `" +
                       (root / "a.txt").string() + "` changed since it was last read"));
  EXPECT_EQ(content_of(root / "a.txt"), "other\n");
}

// ---- list and search ----

TEST_F(FileToolsTest, list_sorts_by_bytes_and_folds_by_depth) {
  for (const char* name :
       {"b.txt", "A.txt", "a.txt", "src/main.rs", "src/lib/x.rs", ".github/ci.yml", "target/out.o"})
    put(root / name, "x\n");
  // "A.txt" comes before "a.txt" because the order is by byte, not by letter. The hidden `.github`
  // and the `target` folder are left out by default.
  EXPECT_EQ(text_of("list", json::Value::object()),
            "A.txt\na.txt\nb.txt\nsrc/lib/x.rs\nsrc/main.rs\n");
  // Whatever lies deeper than the depth folds into one entry for its folder, marked by a trailing
  // slash. Depth 1 leaves "src/"; depth 2 opens it but folds "src/lib/".
  EXPECT_EQ(text_of("list", {{"depth", 1}}), "A.txt\na.txt\nb.txt\nsrc/\n");
  EXPECT_EQ(text_of("list", {{"depth", 2}}), "A.txt\na.txt\nb.txt\nsrc/lib/\nsrc/main.rs\n");
  // A glob that names the hidden folder brings it back without the `hidden` argument.
  EXPECT_EQ(text_of("list", {{"glob", ".github/*"}}), ".github/ci.yml\n");
  EXPECT_EQ(answer(serve::files_listed).root, root.string());
  EXPECT_EQ(error_of("list", {{"path", "none"}}),
            (root / "none").string() + ": no such file or directory");
  EXPECT_TRUE(error_of("list", {{"glob", "[a"}}).starts_with("bad glob: "));
  EXPECT_TRUE(
      error_of("list", {{"hidden", nullptr}}).starts_with("failed to parse tool arguments"));
}

TEST_F(FileToolsTest, list_stops_at_2000_entries) {
  // Starting at 10000 gives every name five digits, so byte order equals number order. The first
  // 2000 entries end at 11999, leaving only 12000.
  for (int i = 0; i < 2001; ++i)
    put(root / "many" / (std::to_string(10000 + i) + ".txt"), "");
  const std::string text = text_of("list", {{"path", "many"}});
  EXPECT_TRUE(
      text.ends_with("11999.txt\n[1 more entries; narrow the listing with path, depth or glob]\n"));
  EXPECT_EQ(answer(serve::output_cut).total_lines, 2001u);
}

TEST_F(FileToolsTest, search_answers_matching_lines_relative_to_the_workspace) {
  // `o$` must match although "\r" stands before the newline, and the answer shows the line without
  // it.
  put(root / "sub/a.txt", "hello\r\nworld\r\n");
  put(root / "sub/lone.txt", "x\ry end\n");
  put(root / "bin.dat", "hello\xFF\n");
  EXPECT_EQ(text_of("search", {{"pattern", "o$"}}), "sub/a.txt:1: hello");
  EXPECT_EQ(text_of("search", {{"pattern", "y end$"}}), "sub/lone.txt:1: x\ry end");
  EXPECT_EQ(text_of("search", {{"pattern", "nothing"}}), "No matches.");
  // A search that finds nothing leaves the key out instead of storing an empty list.
  EXPECT_FALSE(context.second.contains("files_read"));
  EXPECT_EQ(text_of("search", {{"pattern", "world"}, {"files", true}}), "sub/a.txt");
  EXPECT_EQ(answer(serve::files_read).at(0).path, (root / "sub/a.txt").string());
  EXPECT_TRUE(error_of("search", {{"pattern", "("}}).starts_with("bad pattern: "));
  // Null arguments are treated like an object without fields, so the complaint is about the
  // missing pattern.
  EXPECT_TRUE(error_of("search", json::Value()).find("missing field `pattern`") !=
              std::string::npos);
}

TEST_F(FileToolsTest, search_stops_at_200_matches) {
  // The empty pattern matches every line, which gives exactly 200 matches. The search still counts
  // as stopped, so `stopped` means the limit was reached, not that more matches exist.
  put(root / "lines.txt", repeated_lines(200, 2));
  const std::string text = text_of("search", {{"pattern", ""}});
  EXPECT_TRUE(text.ends_with("lines.txt:200: aa\n[stopped at 200 matches]"));
  EXPECT_TRUE(answer(serve::search_hits).stopped);
}

// ---- move and delete ----

TEST_F(FileToolsTest, move_and_delete_describe_the_file_they_moved_or_removed) {
  put(root / "notes.txt", "x\ny\n");
  EXPECT_EQ(text_of("move", {{"from", "./notes.txt"}, {"to", "old/notes.txt"}}),
            "Moved ./notes.txt to old/notes.txt.");
  const auto moved = answer(serve::files_changed);
  // A move is recorded as a deletion followed by a creation. The state after the second equals the
  // state before the first, as the content did not change.
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].kind, ChangeKind::deleted);
  EXPECT_EQ(moved[0].removed, 2u);
  EXPECT_EQ(moved[1].kind, ChangeKind::created);
  EXPECT_EQ(moved[1].after, moved[0].before);
  put(root / "other.txt", "o\n");
  const std::string s = (root / "other.txt").string(), t = (root / "old/notes.txt").string();
  EXPECT_EQ(error_of("move", {{"from", "other.txt"}, {"to", "old/notes.txt"}}),
            t + " already exists; set `overwrite` to replace it");
  // The two spellings resolve to one file, and that is reported instead of "already exists", so
  // `overwrite` is not suggested.
  EXPECT_EQ(error_of("move", {{"from", "other.txt"}, {"to", "./other.txt"}}),
            s + " and " + s + " are the same file");
  // A folder as the target does not mean "move into it"; the full new path has to be given.
  EXPECT_EQ(error_of("move", {{"from", "other.txt"}, {"to", "old"}}),
            (root / "old").string() + " is not a regular file; give the file's new path");

  // The refused moves above must have left this file alone, which `before_text` below confirms.
  EXPECT_EQ(text_of("delete", {{"path", "old/notes.txt"}}), "Deleted old/notes.txt.");
  const auto removed = answer(serve::files_changed).at(0);
  EXPECT_EQ(removed.kind, ChangeKind::deleted);
  EXPECT_EQ(removed.before_text, "x\ny\n");
  EXPECT_EQ(removed.removed, 2u);
  // The folder is empty by now and is still refused.
  EXPECT_EQ(error_of("delete", {{"path", "old"}}),
            (root / "old").string() + " is not a regular file; `delete` removes files only");
  EXPECT_EQ(error_of("delete", {{"path", "gone"}}), (root / "gone").string() + ": no such file");
}

}  // namespace
}  // namespace gantry_tools::files
