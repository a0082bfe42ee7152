/*
 * Sends request lines through decode_request, handle_request and reply_line inside the test's own
 * process, on real files, and compares the JSON text that comes back. The fixture makes a
 * workspace `ws` and a sibling `other` that stands for everything outside it, and removes both
 * after each test. Its `answer` runs one request line to its reply and swaps the folders' real
 * paths for fixed words, so that expected replies can be literals. Tests that need the outcome
 * before it becomes a reply, or its timing alone, call handle_request directly. The last ones add
 * a thread that renames folders during the requests, and paths too long for the system.
 */
#include "fs/operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fs/paths.h"
#include "scratch_folder.h"

namespace {

namespace stdfs = std::filesystem;

// Makes missing parent folders and replaces what the file held. The stream is a temporary that
// closes at the end of its statement, so the bytes are in the file before the caller's next step.
void put(const stdfs::path& path, std::string_view text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened gives an empty string, the same as an empty file, so a comparison
// with "" doesn't prove that the file exists.
std::string slurp_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replies carry resolved paths. If the temporary folder is itself reached through a link, an
    // unresolved base would not be found in them and `answer` would leave real paths in its text.
    base_ = stdfs::canonical(stdfs::temp_directory_path()) /
            ("corvella-fs-ops-" + std::to_string(getpid()));
    stdfs::remove_all(base_);
    scratch_ = test_support::scratch_folder("fs-ops");
    stdfs::create_directories(base_ / "ws");
    stdfs::create_directories(base_ / "other");
    // Kept without a trailing slash: `ws` adds the slash itself, and the listing test cuts
    // root_.size() + 1 characters to get relative names.
    root_ = fs::normalize_path((base_ / "ws").string());
  }
  void TearDown() override { stdfs::remove_all(base_); }

  // The reply line of one request line, with the workspace in its texts written "WS".
  std::string answer(std::string_view line) {
    // A line that can't be decoded becomes an invalid_input failure and takes the same way out
    // through reply_line as a failed operation.
    auto request = fs::decode_request(line);
    std::string reply = request ? fs::reply_line(fs::handle_request(root_, *request))
                                : fs::reply_line(std::unexpected(
                                      fs::Failure{fs::Kind::invalid_input, request.error()}));
    // The root goes first because its text begins with the base's: BASE done first would turn a
    // workspace path into "BASE/ws/a" instead of "WS/a". Neither replacement contains the text
    // searched for, so both loops end.
    for (std::size_t at; (at = reply.find(root_)) != std::string::npos;)
      reply.replace(at, root_.size(), "WS");
    for (std::size_t at; (at = reply.find(base_.string())) != std::string::npos;)
      reply.replace(at, base_.string().size(), "BASE");
    return reply;
  }
  std::string ws(std::string_view rest) const { return root_ + "/" + std::string(rest); }

  stdfs::path base_;
  stdfs::path scratch_;
  std::string root_;
};

TEST_F(FileOperations, paths_outside_the_workspace_or_through_links_are_refused) {
  stdfs::create_directories(base_ / "ws/sub");
  put(base_ / "ws/sub/in.txt", "in");
  stdfs::create_directory_symlink("/etc", base_ / "ws/etc-link");
  // The destination is inside the workspace but doesn't exist. The link is refused all the same,
  // and the message names the link, whereas for etc-link it names the resolved /etc/passwd.
  stdfs::create_symlink(base_ / "ws/nowhere", base_ / "ws/dangling");
  stdfs::create_symlink("in.txt", base_ / "ws/sub/inner-link");
  struct Case {
    std::string path;
    std::string reply;
  };
  const std::string outside = R"(","kind")";
  // "aW4=" is base64 for the two bytes "in". A path whose folders don't exist yet is still inside
  // the workspace, so it gives not_found rather than a refusal.
  const Case cases[] = {
      {ws("sub/../../other/f.txt"),
       R"({"error":{"kind":"permission_denied","message":"BASE/other/f.txt is outside the workspace"}})"},
      {"/etc/passwd",
       R"({"error":{"kind":"permission_denied","message":"/etc/passwd is outside the workspace"}})"},
      {ws("etc-link/passwd"),
       R"({"error":{"kind":"permission_denied","message":"/etc/passwd is outside the workspace"}})"},
      {ws("dangling"),
       R"({"error":{"kind":"permission_denied","message":"WS/dangling is outside the workspace"}})"},
      {ws("sub/inner-link"), R"({"ok":{"bytes":"aW4=","size":2}})"},
      {ws("sub/./in.txt"), R"({"ok":{"bytes":"aW4=","size":2}})"},
      {ws("sub//in.txt"), R"({"ok":{"bytes":"aW4=","size":2}})"},
      {ws("new/dir/f.txt"),
       R"j({"error":{"kind":"not_found","message":"No such file or directory (os error 2)"}})j"},
  };
  (void)outside;
  for (const Case& c : cases)
    EXPECT_EQ(answer(R"({"op":"read","limit":100,"path":)" + ("\"" + c.path + "\"}")), c.reply)
        << c.path;
  // The link into the workspace itself resolves: realpath follows it to its destination, and
  // only then is each name below the root checked.
  EXPECT_EQ(fs::normalize_path(ws("sub/inner-link")), ws("sub/in.txt"));
  EXPECT_EQ(fs::normalize_path(""), "");
  // Neither `a` nor `b` exists here, so the dots have to be folded in the text: "a/.." drops out
  // and "b/./c" becomes "b/c".
  EXPECT_EQ(fs::normalize_path(ws("a/../b/./c")), ws("b/c"));
  EXPECT_EQ(fs::normalize_path("/no-such-top/x/../y"), "/no-such-top/y");
  // The workspace root itself counts as inside, also when written with a trailing slash.
  EXPECT_TRUE(fs::resolve_in_workspace(root_, root_ + "/").has_value());
}

TEST_F(FileOperations, stat_read_and_canonical_answer_their_values) {
  put(base_ / "ws/ten.txt", "0123456789");
  stdfs::create_directories(base_ / "ws/folder");
  put(base_ / "ws/ro.txt", "r");
  chmod((base_ / "ws/ro.txt").c_str(), 0444);
  // The second entry is the modification time. Setting it to the epoch gives the stat case a known
  // "modified":0.
  const timespec times[2] = {{0, 0}, {0, 0}};
  utimensat(AT_FDCWD, (base_ / "ws/ten.txt").c_str(), times, 0);
  // Opening a pipe that has no writer blocks by default, so a read that didn't turn it away would
  // hang the test instead of failing it.
  mkfifo((base_ / "ws/pipe").c_str(), 0600);
  struct Case {
    std::string line;
    std::string reply;
  };
  // Requests come as an object or as an array with the operation first. A read's size is the whole
  // file's, whatever the limit: limit 4 gives "0123" (MDEyMw==) with size 10, and the largest
  // 64-bit limit gives just the ten bytes there are. Canonical, unlike stat and read, answers for
  // a path outside the workspace.
  const Case cases[] = {
      {R"({"op":"stat","path":")" + ws("ten.txt") + "\"}",
       R"({"ok":{"file":{"size":10,"read_only":false,"modified":0}}})"},
      {R"({"op":"stat","path":")" + ws("ro.txt") + "\"}",
       R"({"ok":{"file":{"size":1,"read_only":true,"modified":)"},
      {R"({"op":"stat","path":")" + ws("folder") + "\"}", R"({"ok":"dir"})"},
      {R"({"op":"stat","path":")" + ws("pipe") + "\"}", R"({"ok":"other"})"},
      {R"({"op":"stat","path":")" + ws("none") + "\"}", R"({"ok":"missing"})"},
      {R"({"op":"stat","path":")" + base_.string() + "/other/none\"}",
       R"({"error":{"kind":"permission_denied","message":"BASE/other/none is outside the workspace"}})"},
      {R"(["read",")" + ws("ten.txt") + "\",4]", R"({"ok":{"bytes":"MDEyMw==","size":10}})"},
      {R"(["read",")" + ws("ten.txt") + "\",0]", R"({"ok":{"bytes":"","size":10}})"},
      {R"(["read",")" + ws("ten.txt") + "\",18446744073709551615]",
       R"({"ok":{"bytes":"MDEyMzQ1Njc4OQ==","size":10}})"},
      {R"(["read",")" + ws("folder") + "\",4]",
       R"({"error":{"kind":"invalid_input","message":"not a regular file"}})"},
      {R"(["read",")" + ws("pipe") + "\",4]",
       R"({"error":{"kind":"invalid_input","message":"not a regular file"}})"},
      {R"(["read",")" + ws("a\\u0000b") + "\",4]",
       R"({"error":{"kind":"invalid_input","message":"file name contained an unexpected NUL byte"}})"},
      {R"(["canonical",")" + ws("folder/../x/./y") + "\"]", R"({"ok":"WS/x/y"})"},
      {R"(["canonical","/etc/../etc/hostname"])", R"({"ok":"/etc/hostname"})"},
  };
  // Compared by prefix, since ro.txt's modification time isn't known in advance and its expected
  // reply stops just before the number.
  for (const Case& c : cases)
    EXPECT_TRUE(answer(c.line).starts_with(c.reply)) << c.line << "\n" << answer(c.line);
}

TEST_F(FileOperations, write_replaces_atomically_keeps_mode_and_refuses_what_it_must) {
  const auto write = [&](const std::string& path, std::string_view bytes) {
    return answer(R"({"op":"write","path":")" + path + R"(","bytes":")" + std::string(bytes) +
                  "\"}");
  };
  EXPECT_EQ(write(ws("new/deeper/n.txt"), "aGk="), R"({"ok":null})");
  EXPECT_EQ(slurp_file(base_ / "ws/new/deeper/n.txt"), "hi");
  struct stat entry {};
  stat((base_ / "ws/new/deeper/n.txt").c_str(), &entry);
  // What a write creates is for the owner alone: 0600 for the file and 0700 for the folders made
  // on the way to it.
  EXPECT_EQ(entry.st_mode & 0777, 0600u);
  stat((base_ / "ws/new").c_str(), &entry);
  EXPECT_EQ(entry.st_mode & 0777, 0700u);

  put(base_ / "ws/script.sh", "old");
  chmod((base_ / "ws/script.sh").c_str(), 0750);
  // Empty base64 is a valid write that empties the file. The mode 0750 it had must survive, not
  // fall back to the 0600 of a new file.
  EXPECT_EQ(write(ws("script.sh"), ""), R"({"ok":null})");
  EXPECT_EQ(slurp_file(base_ / "ws/script.sh"), "");
  stat((base_ / "ws/script.sh").c_str(), &entry);
  EXPECT_EQ(entry.st_mode & 07777, 0750u);

  // Putting a new file in place by rename needs permission on the folder, not on the old file, so
  // mode 0444 alone wouldn't stop such a write. Both the refusal and the unchanged text are
  // checked.
  put(base_ / "ws/ro.txt", "keep");
  chmod((base_ / "ws/ro.txt").c_str(), 0444);
  EXPECT_EQ(
      write(ws("ro.txt"), "aGk="),
      R"({"error":{"kind":"permission_denied","message":"the file is read-only; leave it unchanged or ask the user"}})");
  EXPECT_EQ(slurp_file(base_ / "ws/ro.txt"), "keep");
  // Bytes are checked before the path, so the base64 text is what a bad pair reports.
  EXPECT_EQ(write("/etc/passwd", "Zh=="),
            R"({"error":{"kind":"invalid_input","message":"Invalid last symbol 104, offset 1."}})");
  EXPECT_EQ(write(ws("new"), "aGk="),
            R"({"error":{"kind":"invalid_input","message":"not a regular file"}})");
  EXPECT_EQ(write(root_, "aGk="),
            R"({"error":{"kind":"invalid_input","message":"not a regular file"}})");
  EXPECT_EQ(write(ws("script.sh/x"), "aGk="),
            R"j({"error":{"kind":"not_a_directory","message":"Not a directory (os error 20)"}})j");
  // No temporary file is left anywhere.
  for (const auto& entry_path : stdfs::recursive_directory_iterator(base_ / "ws"))
    EXPECT_FALSE(entry_path.path().filename().string().ends_with(".tmp")) << entry_path.path();

  // The read-only mode that stopped the write doesn't stop a remove. The second remove of the same
  // name reports not_found instead of passing as done.
  EXPECT_EQ(answer(R"(["remove",")" + ws("ro.txt") + "\"]"), R"({"ok":null})");
  EXPECT_FALSE(stdfs::exists(base_ / "ws/ro.txt"));
  EXPECT_EQ(
      answer(R"(["remove",")" + ws("ro.txt") + "\"]"),
      R"j({"error":{"kind":"not_found","message":"No such file or directory (os error 2)"}})j");
  EXPECT_EQ(answer(R"(["remove",")" + ws("new") + "\"]"),
            R"j({"error":{"kind":"is_a_directory","message":"Is a directory (os error 21)"}})j");

  put(base_ / "ws/a.txt", "A");
  put(base_ / "ws/b.txt", "B");
  // An existing destination is replaced without an error, and the next rename makes its missing
  // parent folders. The last one shows that the destination is checked against the workspace as
  // well as the source.
  EXPECT_EQ(answer(R"(["rename",")" + ws("a.txt") + "\",\"" + ws("b.txt") + "\"]"),
            R"({"ok":null})");
  EXPECT_EQ(slurp_file(base_ / "ws/b.txt"), "A");
  EXPECT_EQ(answer(R"(["rename",")" + ws("b.txt") + "\",\"" + ws("moved/here/b.txt") + "\"]"),
            R"({"ok":null})");
  EXPECT_EQ(slurp_file(base_ / "ws/moved/here/b.txt"), "A");
  EXPECT_EQ(
      answer(R"(["rename",")" + ws("moved/here/b.txt") + "\",\"" + base_.string() + "/other/b\"]"),
      R"({"error":{"kind":"permission_denied","message":"BASE/other/b is outside the workspace"}})");
}

TEST_F(FileOperations, files_lists_by_mode_and_glob_inside_the_workspace) {
  put(base_ / "ws/README.md", "");
  put(base_ / "ws/docs/guide.md", "");
  put(base_ / "ws/docs/deep/more.md", "");
  put(base_ / "ws/.env", "");
  put(base_ / "ws/.vscode/settings.json", "");
  put(base_ / "ws/target/out.md", "");
  put(base_ / "ws/Target/kept.md", "");
  put(base_ / "ws/.git/HEAD", "");
  put(base_ / "ws/.gitignore", "ignored.md\n");
  put(base_ / "ws/ignored.md", "");
  stdfs::create_directory_symlink(base_ / "other", base_ / "ws/out-link");
  put(base_ / "other/outside.md", "");
  // `glob` is raw JSON, so callers pass null or a string with its own quotes. A failure comes back
  // as a single "error ..." entry, which lets the same comparison cover it.
  const auto list = [&](std::string_view glob, std::string_view listing) {
    auto request =
        fs::decode_request(R"({"op":"files","root":")" + root_ + R"(","glob":)" +
                           std::string(glob) + R"(,"listing":")" + std::string(listing) + "\"}");
    EXPECT_TRUE(request.has_value());
    auto outcome = fs::handle_request(root_, *request);
    std::vector<std::string> names;
    if (!outcome) {
      names.push_back("error " + outcome.error().message);
      return names;
    }
    auto parsed = nlohmann::json::parse(*outcome);
    for (const auto& item : parsed)
      names.push_back(item.get<std::string>().substr(root_.size() + 1));
    // Sorted by bytes so the order of the walk doesn't matter: names starting with a dot come
    // first, then capitals, then small letters.
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::string>;
  // "x" is no known mode and lists like the visible one: no dot names, nothing from `target`
  // (though `Target` stays) and nothing that .gitignore names.
  EXPECT_EQ(list("null", "x"),
            (Names{"README.md", "Target/kept.md", "docs/deep/more.md", "docs/guide.md"}));
  EXPECT_EQ(list("null", "hidden"),
            (Names{".env", ".gitignore", ".vscode/settings.json", "README.md", "Target/kept.md",
                   "docs/deep/more.md", "docs/guide.md", "target/out.md"}));
  // Ten files were put in the workspace. Following out-link would add outside.md and make eleven.
  EXPECT_EQ(list("null", "all").size(), 10u);
  // A glob with a slash is matched from the root and `*` stops at a slash, so docs/deep/more.md is
  // left out; "*.md" matches at any depth. Mode names are case-sensitive: "ALL" still leaves out
  // target/out.md. The glob does bring back ignored.md despite .gitignore.
  EXPECT_EQ(list("\"docs/*.md\"", "x"), (Names{"docs/guide.md"}));
  EXPECT_EQ(list("\"*.md\"", "ALL"), (Names{"README.md", "Target/kept.md", "docs/deep/more.md",
                                            "docs/guide.md", "ignored.md"}));
  // A blank glob counts as none, giving the same four names as null.
  EXPECT_EQ(list("\"  \"", "x").size(), 4u);
  EXPECT_EQ(
      list("\"[a\"", "x"),
      (Names{"error bad glob: error parsing glob '[a': unclosed character class; missing ']'"}));
  auto missing = fs::decode_request(R"(["files",")" + ws("none") + R"(",null,""])");
  EXPECT_EQ(*fs::handle_request(root_, *missing), "[]");
}

}  // namespace

namespace {

// Swaps two names back and forth with RENAME_EXCHANGE until dropped.
class NameSwapper {
 public:
  NameSwapper(stdfs::path one, stdfs::path other)
      : thread_([this, one = std::move(one), other = std::move(other)] {
          while (!stop_.load()) {
            // The exchange is a single step, so neither name is ever missing in between. Failed
            // attempts aren't counted.
            if (syscall(SYS_renameat2, AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(),
                        RENAME_EXCHANGE) == 0)
              swaps_.fetch_add(1);
          }
        }) {}
  ~NameSwapper() {
    // The flag must be set before the join, or the loop would never end and the join would wait
    // forever.
    stop_.store(true);
    thread_.join();
  }
  std::uint64_t swaps() const { return swaps_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> swaps_{0};
  // Must stay the last member: members are initialised in the order declared, and the thread uses
  // the two atomics as soon as it starts.
  std::thread thread_;
};

TEST_F(FileOperations, a_folder_swapped_with_a_link_outside_never_lets_a_write_or_read_out) {
  put(ws("sub/known.txt"), "inside");
  put(base_ / "other" / "known.txt", "the user's secret");
  stdfs::create_directory_symlink(base_ / "other", ws("swap"));
  std::uint64_t swaps = 0;
  {
    NameSwapper swapper(ws("sub"), ws("swap"));
    for (int i = 0; i < 300; ++i) {
      // The reply is ignored because a write may succeed or be refused, depending on where the
      // swap stands. What counts is that nothing lands outside.
      answer(R"({"op":"write","path":")" + ws("sub/f" + std::to_string(i)) +
             R"(","bytes":"eA=="})");
      const std::string read = answer(R"(["read",")" + ws("sub/known.txt") + R"(",100])");
      // "dGhl" encodes "the", the first three bytes of the outside file; "inside" encodes to
      // aW5zaWRl and can't match.
      EXPECT_EQ(read.find("dGhl"), std::string::npos) << read;  // "the user's secret"
    }
    swaps = swapper.swaps();
  }
  // Without a single successful swap the loop above would have tested nothing.
  EXPECT_GT(swaps, 0u);
  // The swapper has been joined by now. `other` itself was never renamed, so it must hold just
  // known.txt; a written file or a leftover temporary one would raise the count.
  std::size_t outside = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(base_ / "other"))
    ++outside;
  EXPECT_EQ(outside, 1u);
}

TEST_F(FileOperations, a_path_of_40000_names_is_refused_at_once_and_a_255_byte_name_written) {
  // Each "/a" adds two bytes, so the path grows by 80,000, far past Linux's limit of 4096 for one
  // path.
  std::string path = root_;
  for (int i = 0; i < 40000; ++i)
    path += "/a";
  // The refusal itself, timed apart from reading the request line.
  const fs::Request stat_request{fs::Request::Stat{path}};
  const fs::Request canonical_request{fs::Request::Canonical{path}};
  const auto started = std::chrono::steady_clock::now();
  const fs::Outcome stat_refused = fs::handle_request(root_, stat_request);
  const fs::Outcome canonical_refused = fs::handle_request(root_, canonical_request);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(10));
  EXPECT_FALSE(stat_refused.has_value());
  EXPECT_FALSE(canonical_refused.has_value());
  const std::string stat = answer(R"({"op":"stat","path":")" + path + R"("})");
  const std::string canonical = answer(R"({"op":"canonical","path":")" + path + R"("})");
  const std::string too_long =
      R"x({"error":{"kind":"other","message":"File name too long (os error 36)"}})x";
  EXPECT_EQ(stat, too_long);
  EXPECT_EQ(canonical, too_long);
  // One byte over the 255 that Linux file systems commonly allow for a name.
  EXPECT_EQ(answer(R"({"op":"stat","path":")" + ws(std::string(256, 'n')) + R"("})"), too_long);
  // At 255 bytes there is no room to add anything to the name, so a temporary file named by
  // extending the target's would fail here.
  for (std::size_t length : {241u, 255u}) {
    const std::string name(length, 'n');
    EXPECT_EQ(answer(R"({"op":"write","path":")" + ws(name) + R"(","bytes":"eA=="})"),
              R"({"ok":null})");
    EXPECT_EQ(slurp_file(stdfs::path(ws(name))), "x");
  }
}

}  // namespace
