// `Local` on real files: the answers of each operation, its bounds and its refusals.
#include "gantry/tools/workspace/local.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "scratch_folder.h"

namespace gantry_tools::workspace {
namespace {

namespace fs = std::filesystem;

// Runs the operations of an unconfined Local on real files and checks contents, sizes, mode bits,
// error kinds and error texts. The tests share one const `disk`, and those that write files use a
// scratch folder under a name of their own, so they do not depend on each other's files. Files are
// mostly prepared with put and sized and inspected with content_of, which go around Local, so a
// mistake in it cannot confirm itself. temporary_files looks for what a write left behind, and
// output_of collects what a started command printed.
void put(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string content_of(const fs::path& path) {
  // A file that cannot be opened gives an empty string, so a check that needs the file to exist
  // has to compare with some text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A file of `size` zero bytes, without writing them.
void sized(const fs::path& path, std::uint64_t size) {
  // resize_file needs an existing file, so an empty one is put there first.
  put(path, "");
  fs::resize_file(path, size);
}

// The names in a folder that look like a write's temporary files.
std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> names;
  // Looks in this one folder and not below it. The iterator also lists names that begin with a
  // dot, as the temporary ones do.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().native().ends_with(".tmp"))
      names.push_back(entry.path().filename());
  return names;
}

// Built without a root, so no path is out of bounds. Being const, it also shows that the
// operations can be called on a const Local.
const Local disk;

TEST(Local, names_itself_and_answers_the_reserved_slot_with_false) {
  std::string text;
  disk.debug_text(text);
  EXPECT_EQ(text, "Local");
  EXPECT_FALSE(disk.on_other_host());
}

TEST(Local, stat_tells_files_folders_and_missing_paths_apart) {
  const fs::path dir = test_support::scratch_folder("local-stat");
  put(dir / "f.txt", "hello");
  put(dir / "ro.txt", "x");
  fs::permissions(dir / "ro.txt", fs::perms::owner_read);
  ::mkfifo((dir / "pipe").c_str(), 0600);

  const auto file = disk.stat(dir / "f.txt");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->kind, FileStat::Kind::file);
  EXPECT_EQ(file->size, 5u);
  EXPECT_TRUE(file->modified.has_value());
  EXPECT_FALSE(file->read_only);
  EXPECT_TRUE(disk.stat(dir / "ro.txt")->read_only);
  EXPECT_EQ(disk.stat(dir)->kind, FileStat::Kind::folder);
  EXPECT_EQ(disk.stat(dir / "pipe")->kind, FileStat::Kind::other);
  EXPECT_EQ(disk.stat(dir / "nothing")->kind, FileStat::Kind::missing);
  // The system answers ENOTDIR here, because a file stands where a folder is needed. stat reports
  // that as missing too, not as an error.
  EXPECT_EQ(disk.stat(dir / "f.txt" / "under")->kind, FileStat::Kind::missing);
}

TEST(Local, read_bounded_reads_at_most_its_limit_and_only_regular_files) {
  const fs::path dir = test_support::scratch_folder("local-bounded");
  put(dir / "100", std::string(100, 'x'));
  ::mkfifo((dir / "pipe").c_str(), 0600);
  // The second number is the size of the file and not the count of bytes read, so a caller can
  // tell that 10 of 100 bytes came back.
  EXPECT_EQ(disk.read_bounded(dir / "100", 10), (BoundedRead{std::string(10, 'x'), 100}));
  // A limit of zero is no error and still reports the size.
  EXPECT_EQ(disk.read_bounded(dir / "100", 0), (BoundedRead{"", 100}));
  EXPECT_EQ(disk.read_bounded(dir / "100", 1000), (BoundedRead{std::string(100, 'x'), 100}));
  // A named pipe would block the reader until someone writes to it.
  for (const fs::path& path : {dir, dir / "pipe"}) {
    const auto read = disk.read_bounded(path, 10);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), (IoError{IoErrorKind::invalid_input, "not a regular file"}));
  }
  EXPECT_EQ(disk.read_bounded(dir / "nothing", 10).error().kind, IoErrorKind::not_found);
}

TEST(Local, read_files_gives_one_entry_per_path_in_order) {
  const fs::path dir = test_support::scratch_folder("local-files");
  put(dir / "100", std::string(100, 'a'));
  put(dir / "101", std::string(101, 'b'));
  const auto entries =
      disk.read_files({dir / "101", dir / "100", dir, dir / "nothing", dir / "100"}, 100);
  // Slots match the requested paths by position. A file above the limit, a folder and a missing
  // file each leave an empty slot without ending the batch, and a path asked for twice is answered
  // twice. The limit is inclusive: 100 bytes are read, 101 are not.
  const std::vector<std::optional<std::string>> expected = {
      std::nullopt, std::string(100, 'a'), std::nullopt, std::nullopt, std::string(100, 'a')};
  EXPECT_EQ(entries, expected);
}

TEST(Local, read_text_windows_count_lines_as_stored) {
  const fs::path dir = test_support::scratch_folder("local-window");
  put(dir / "abc", "a\nb\nc");
  put(dir / "crlf", "one\r\ntwo\n");
  put(dir / "empty", "");
  struct Case {
    const char* file;
    std::uint64_t offset;
    std::uint64_t limit;
    std::string window;
    std::uint64_t lines;
  };
  // Lines count from 1, and an offset of 0 acts like 1. `lines` is the total for the file whatever
  // the window: `a\nb\nc` has 3 although the last has no newline. An offset past the end or a
  // limit of 0 gives an empty window and still the total. `\r\n` is kept as stored.
  const std::vector<Case> cases = {
      {"abc", 2, 1, "b\n", 3},      {"abc", 0, 2, "a\nb\n", 3}, {"abc", 1, 2, "a\nb\n", 3},
      {"abc", 3, 5, "c", 3},        {"abc", 4, 1, "", 3},       {"abc", 1, 0, "", 3},
      {"crlf", 1, 1, "one\r\n", 2}, {"empty", 1, 10, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.offset) + "+" +
                 std::to_string(c.limit));
    const auto read = disk.read_text(dir / c.file, c.offset, c.limit);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->window, c.window);
    EXPECT_EQ(read->lines, c.lines);
  }
  put(dir / "two", "x\ny\n");
  // The last newline ends the second line and does not begin a third.
  EXPECT_EQ(disk.read_text(dir / "two", 1, 1)->lines, 2u);
}

TEST(Local, read_text_gives_whole_texts_up_to_51200_bytes_and_their_digest) {
  const fs::path dir = test_support::scratch_folder("local-whole");
  put(dir / "abc", "abc");
  put(dir / "at", std::string(51200, 'x'));
  put(dir / "above", std::string(51201, 'x'));
  const auto abc = disk.read_text(dir / "abc", 1, 1);
  // The digest covers the whole file and not the window, in lowercase hex. A fixed value tests the
  // hash itself, while the comparison with sha256_hex below shows just that the two agree.
  EXPECT_EQ(abc->digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(abc->whole, "abc");
  // The bound is inclusive: 51200 bytes still come back whole, and one more byte leaves `whole`
  // empty.
  EXPECT_EQ(disk.read_text(dir / "at", 1, 1)->whole->size(), 51200u);
  const auto above = disk.read_text(dir / "above", 1, 1);
  EXPECT_FALSE(above->whole.has_value());
  // The digest still covers all 51201 bytes although the text is not returned whole.
  EXPECT_EQ(above->digest, sha256_hex(std::string(51201, 'x')));
}

TEST(Local, read_text_refuses_files_above_16_mib_and_text_that_is_not_utf8) {
  const fs::path dir = test_support::scratch_folder("local-cap");
  // 17 x 1024 x 1024 is 17825792. The next two sizes lie one byte above 16 MiB and exactly on it.
  sized(dir / "17m", 17825792);
  sized(dir / "16m1", 16777217);
  sized(dir / "16m", 16777216);
  // In UTF-8 the byte E9 opens a sequence of several bytes, which a newline cannot continue.
  put(dir / "latin1", "caf\xE9\n");
  EXPECT_EQ(disk.read_text(dir / "17m", 1, 1).error(),
            (IoError{IoErrorKind::file_too_large, "17 MB; the tools open files up to 16 MB"}));
  // One byte over the limit is still told as 16 MB: the size in the text is not rounded up.
  EXPECT_EQ(disk.read_text(dir / "16m1", 1, 1).error(),
            (IoError{IoErrorKind::file_too_large, "16 MB; the tools open files up to 16 MB"}));
  // Exactly 16 MiB is accepted. Zero bytes are valid UTF-8, and without a newline they make one
  // line.
  EXPECT_EQ(disk.read_text(dir / "16m", 1, 1)->lines, 1u);
  EXPECT_EQ(disk.read_text(dir / "latin1", 1, 1).error(),
            (IoError{IoErrorKind::invalid_data, "stream did not contain valid UTF-8"}));
}

TEST(Local, write_makes_folders_keeps_mode_bits_and_refuses_read_only_files_and_folders) {
  const fs::path dir = test_support::scratch_folder("local-write");
  ASSERT_TRUE(disk.write(dir / "new" / "deeper" / "f.txt", "one").has_value());
  EXPECT_EQ(content_of(dir / "new" / "deeper" / "f.txt"), "one");
  // What the write makes is its owner's alone.
  EXPECT_EQ(fs::status(dir / "new").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir / "new" / "deeper").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir / "new" / "deeper" / "f.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  put(dir / "plain", "x");
  // A plain file stands where the folder should be, and the answer is not_found, in line with
  // stat, which calls such a path missing.
  EXPECT_EQ(disk.write(dir / "plain" / "f.txt", "x").error().kind, IoErrorKind::not_found);

  put(dir / ".hidden", "old");
  // Mode 0740 differs from the 0600 of a new file. Since a write goes through a temporary file,
  // the old mode survives just if it is carried over.
  fs::permissions(dir / ".hidden", fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::owner_exec);
  ASSERT_TRUE(disk.write(dir / ".hidden", "new").has_value());
  EXPECT_EQ(content_of(dir / ".hidden"), "new");
  EXPECT_EQ(fs::status(dir / ".hidden").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::owner_exec);

  put(dir / "ro.txt", "keep");
  fs::permissions(dir / "ro.txt", fs::perms::owner_read);
  // Renaming a new file over an old one needs write permission on the folder and not on the file,
  // so the system alone would not stop this. The refusal has to come from a look at the file's own
  // mode.
  EXPECT_EQ(disk.write(dir / "ro.txt", "lost").error(),
            (IoError{IoErrorKind::permission_denied,
                     "the file is read-only; leave it unchanged or ask the user"}));
  EXPECT_EQ(content_of(dir / "ro.txt"), "keep");
  EXPECT_EQ(disk.write(dir / "new", "x").error(),
            (IoError{IoErrorKind::invalid_input, "not a regular file"}));
  // A path that ends in `..` names a folder and no file to write.
  EXPECT_EQ(disk.write(dir / "new" / "..", "x").error().kind, IoErrorKind::invalid_input);
  // Covers the refused writes as well as those that worked.
  EXPECT_TRUE(temporary_files(dir).empty());
}

TEST(Local, a_failed_write_leaves_the_target_as_it_was_and_no_temporary_file) {
  const fs::path dir = test_support::scratch_folder("local-failed-write");
  put(dir / "f.txt", "before");
  // The file-size limit makes the write of the temporary file fail half way.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Starts from the saved limits so that just the soft one changes; a process without privileges
  // may raise that again as long as the hard one stays.
  rlimit small = saved;
  small.rlim_cur = 10;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto written = disk.write(dir / "f.txt", std::string(100, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The old limit is back before the first check, because a failed ASSERT leaves the test at once
  // and the small limit would then hold for whatever runs next.
  ASSERT_FALSE(written.has_value());
  // The system's EFBIG shares its kind with the refusal of files above 16 MiB.
  EXPECT_EQ(written.error().kind, IoErrorKind::file_too_large);
  EXPECT_EQ(content_of(dir / "f.txt"), "before");
  EXPECT_TRUE(temporary_files(dir).empty());
}

TEST(Local, temporary_names_carry_the_process_and_the_counter) {
  // A dot, the name, another dot, then process and counter joined by a dash, then `.tmp`.
  EXPECT_EQ(temporary_name("notes.md", 512, 7), ".notes.md.512-7.tmp");
  // FF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literals are split because a
  // `b` right after a hex escape would be read as part of it.
  EXPECT_EQ(temporary_name("a\xFF"
                           "b",
                           1, 0),
            ".a\xEF\xBF\xBD"
            "b.1-0.tmp");
}

TEST(Local, write_through_a_dangling_link_creates_what_it_points_to) {
  const fs::path dir = test_support::scratch_folder("local-links");
  fs::create_directories(dir);
  // The target is relative to the link's own folder, and `sub` does not exist yet, so the write
  // has to follow the link and then make the folder.
  fs::create_symlink("sub/target.txt", dir / "link");
  ASSERT_TRUE(disk.write(dir / "link", "via link").has_value());
  EXPECT_EQ(content_of(dir / "sub" / "target.txt"), "via link");
  // The new file takes the place of the link's target and not of the link.
  EXPECT_TRUE(fs::is_symlink(dir / "link"));

  // A chain the system will not follow to its end (or a loop) is the system's error, and
  // nothing is written.
  for (int i = 0; i < 41; ++i)
    fs::create_symlink("l" + std::to_string(i + 1), dir / ("l" + std::to_string(i)));
  fs::create_symlink("loop_b", dir / "loop_a");
  fs::create_symlink("loop_a", dir / "loop_b");
  // Linux follows at most 40 links in one lookup. l0 to l40 are 41 links, so the walk from l0 ends
  // in ELOOP before it finds that l41 is missing, just as the loop does.
  for (const char* start : {"l0", "loop_a"}) {
    const auto written = disk.write(dir / start, "far");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, ELOOP);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "l40"));
  EXPECT_FALSE(fs::exists(dir / "l41"));
}

TEST(Local, write_if_unchanged_writes_only_over_the_content_it_was_given_the_digest_of) {
  const fs::path dir = test_support::scratch_folder("local-unchanged");
  put(dir / "f.txt", "first\n");
  const std::string digest = disk.read_text(dir / "f.txt", 1, 1)->digest;

  // Digests are compared exactly, so the same one in capitals counts as a conflict. The answer
  // then carries the present content and its size, here 6 bytes.
  std::string upper = digest;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(disk.write_if_unchanged(dir / "f.txt", "x", upper).value(),
            (WriteCheck{WriteCheck::Conflict{"first\n", 6}}));
  // The first digest still fits, because the refused write changed nothing.
  EXPECT_TRUE(disk.write_if_unchanged(dir / "f.txt", "second\n", digest)->written());
  EXPECT_EQ(content_of(dir / "f.txt"), "second\n");
  // Another writer was here since: the digest no longer fits.
  EXPECT_EQ(disk.write_if_unchanged(dir / "f.txt", "third\n", digest).value(),
            (WriteCheck{WriteCheck::Conflict{"second\n", 7}}));
  EXPECT_EQ(content_of(dir / "f.txt"), "second\n");
  // With no file there is no content to show in a conflict, so the answer is an error.
  EXPECT_EQ(disk.write_if_unchanged(dir / "nothing", "x", digest).error().kind,
            IoErrorKind::not_found);
}

TEST(Local, replace_answers_with_the_earlier_content_or_its_read_error) {
  const fs::path dir = test_support::scratch_folder("local-replace");
  put(dir / "f.txt", "earlier content");
  // The limit cuts the earlier content that is returned and not the new text: 7 of its 15 bytes
  // are `earlier`.
  EXPECT_EQ(disk.replace(dir / "f.txt", "later", 7).value(), (BoundedRead{"earlier", 15}));
  EXPECT_EQ(content_of(dir / "f.txt"), "later");
  // Two results are nested. The outer one tells whether the write worked, the inner one holds the
  // earlier content or the reason it could not be read. For a new file the outer succeeds and the
  // inner is not_found.
  const auto fresh = disk.replace(dir / "new.txt", "made", 100);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->error().kind, IoErrorKind::not_found);
  EXPECT_EQ(content_of(dir / "new.txt"), "made");
}

TEST(Local, remove_deletes_read_only_files_and_rename_makes_folders_and_crosses_volumes) {
  const fs::path dir = test_support::scratch_folder("local-move");
  put(dir / "ro.txt", "x");
  fs::permissions(dir / "ro.txt", fs::perms::owner_read);
  // Removing a name needs permission on the folder and not on the file, so the read-only mode does
  // not stop it, although write refuses such a file.
  ASSERT_TRUE(disk.remove(dir / "ro.txt").has_value());
  EXPECT_FALSE(fs::exists(dir / "ro.txt"));
  EXPECT_EQ(disk.remove(dir / "ro.txt").error().kind, IoErrorKind::not_found);

  put(dir / "a.txt", "moved");
  put(dir / "there" / "b.txt", "replaced");
  // An existing target is replaced.
  ASSERT_TRUE(disk.rename(dir / "a.txt", dir / "there" / "b.txt").has_value());
  EXPECT_EQ(content_of(dir / "there" / "b.txt"), "moved");
  ASSERT_TRUE(disk.rename(dir / "there" / "b.txt", dir / "new" / "c.txt").has_value());
  EXPECT_EQ(content_of(dir / "new" / "c.txt"), "moved");

  struct stat here {
  }, shm{};
  // Equal device numbers mean that /dev/shm is no second volume. The test is then skipped, with
  // the moves inside one volume already checked.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.c_str(), &here) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second volume to move to";
  // This folder lies outside the scratch folder, so the process id keeps test runs at the same
  // time apart, and it is removed by hand at the end.
  const fs::path away = fs::path("/dev/shm") / ("corvella-local-" + std::to_string(::getpid()));
  // The system's rename fails with EXDEV between volumes, so the content has to be copied and the
  // source removed. The next two checks look at both ends.
  ASSERT_TRUE(disk.rename(dir / "new" / "c.txt", away / "d.txt").has_value());
  EXPECT_EQ(content_of(away / "d.txt"), "moved");
  EXPECT_FALSE(fs::exists(dir / "new" / "c.txt"));
  fs::remove_all(away);
}

TEST(Local, glob_refuses_a_pattern_it_cannot_compile) {
  const fs::path dir = test_support::scratch_folder("local-glob");
  put(dir / "a.md", "x");
  // A bad pattern fails the whole call; an empty list would look like a pattern that matched
  // nothing.
  EXPECT_EQ(disk.glob(dir, std::string("[a"), Listing::visible).error(),
            (IoError{IoErrorKind::invalid_input,
                     "bad glob: error parsing glob '[a': unclosed character class; missing ']'"}));
  // Matches come back joined to the folder that was searched, not as bare names.
  EXPECT_EQ(disk.glob(dir, std::string("*.md"), Listing::visible).value(),
            std::vector<fs::path>{dir / "a.md"});
}

// The standard output of a started command, until it ends.
std::string output_of(RunningCommand& command) {
  std::string text;
  // The deadline keeps a command that does not end from hanging the tests. What was read by then
  // is returned, and the comparison in the caller fails.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    auto chunk = command.output().try_recv();
    if (chunk) {
      text += chunk->text;
      continue;
    }
    // Closed means that no more output will come. Another error means nothing has arrived yet, so
    // the loop sleeps briefly and asks again.
    if (chunk.error() == ecs::RecvError::Closed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return text;
}

TEST(Local, run_command_runs_in_the_folder_given_in_place_of_the_one_the_description_names) {
  // Canonical, because the path is compared with what `pwd` prints and a link in the temporary
  // path could make the two differ.
  const fs::path here = fs::canonical(fs::temp_directory_path());
  const fs::path named = test_support::scratch_folder("local-run");
  fs::create_directories(named);
  CommandSpec spec;
  spec.work_dir = fs::canonical(named);
  // Set in the description, so the second line of output shows that the rest of it still applies
  // when its folder is overridden.
  spec.env_set = {{"CORVELLA_RUN_TEST", "set"}};
  struct Case {
    std::optional<fs::path> folder;
    fs::path expected;
  };
  // The first row gives a folder that wins over spec.work_dir; the second gives none and falls
  // back to it.
  for (const Case& c : {Case{here, here}, Case{std::nullopt, fs::canonical(named)}}) {
    SCOPED_TRACE(c.expected.string());
    auto command = disk.run_command(spec, c.folder, "/bin/sh",
                                    {"-c", "pwd; echo \"$CORVELLA_RUN_TEST\""}, RunSettings{});
    ASSERT_TRUE(command.has_value()) << command.error().message();
    EXPECT_EQ(output_of(*command), c.expected.string() + "\nset\n");
    EXPECT_TRUE(command->wait().has_value());
  }
  // A program that cannot be started is an error of run_command itself and not something to be
  // learned later from wait.
  EXPECT_FALSE(
      disk.run_command(spec, std::nullopt, "/nonexistent/program", {}, RunSettings{}).has_value());
}

}  // namespace
}  // namespace gantry_tools::workspace
