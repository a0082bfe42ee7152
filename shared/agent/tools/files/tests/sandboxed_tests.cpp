// `Sandboxed` slot by slot, on a real workspace through the real helper in the sandbox.
#include "agent/tools/files/sandboxed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fs/client.h"
#include "gantry/tools/workspace/local.h"

namespace corvella::agent {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using gantry_tools::workspace::FileStat;
using gantry_tools::workspace::Listing;

class SandboxedFs : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = stdfs::canonical(stdfs::temp_directory_path()) /
            ("corvella-sandboxed-" + std::to_string(::getpid()));
    stdfs::remove_all(base_);
    stdfs::create_directories(base_ / "ws" / "sub");
    fs_client::record_helper_program_path(stdfs::path(CORVELLA_FS_PROGRAM));
    fs_ = std::make_shared<Sandboxed>(base_ / "ws", std::vector<stdfs::path>{});
  }
  void TearDown() override {
    fs_.reset();
    stdfs::remove_all(base_);
  }
  void put(std::string_view name, std::string_view text) {
    std::ofstream(base_ / "ws" / name, std::ios::binary) << text;
  }
  stdfs::path ws(std::string_view name) const { return base_ / "ws" / name; }

  stdfs::path base_;
  std::shared_ptr<Sandboxed> fs_;
};

TEST_F(SandboxedFs, the_local_slots_answer_without_the_helper) {
  std::string debug;
  fs_->debug_text(debug);
  EXPECT_EQ(debug, "Sandboxed { root: \"" + base_.string() + "/ws\" }");
  EXPECT_FALSE(fs_->on_other_host());
  EXPECT_EQ(fs_->resolve("/w", "~/notes.md"), stdfs::path("/w/~/notes.md"));
  auto command = fs_->run_command({}, std::nullopt, "ls", {}, {});
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().message(), "commands can't be run in the workspace");
  EXPECT_FALSE(fs_->connection().helper);
}

TEST_F(SandboxedFs, reads_of_several_files_leave_out_large_files_folders_and_failures) {
  put("small.txt", "abc");
  put("large.txt", std::string(100, 'x'));
  auto entries = fs_->read_files(
      {ws("small.txt"), ws("large.txt"), ws("sub"), ws("none"), stdfs::path("/etc/hostname")}, 10);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], std::optional<std::string>("abc"));
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_FALSE(entries[i]) << i;
}

TEST_F(SandboxedFs, text_reads_replace_and_write_if_unchanged) {
  put("a.txt", "one\ntwo\nthree\n");
  auto text = fs_->read_text(ws("a.txt"), 2, 1);
  ASSERT_TRUE(text) << text.error().text;
  EXPECT_EQ(text->window, "two\n");
  EXPECT_EQ(text->lines, 3u);
  put("bad.txt", "\xff\xfe");
  EXPECT_EQ(fs_->read_text(ws("bad.txt"), 1, 5).error().text, "stream did not contain valid UTF-8");

  auto earlier = fs_->replace(ws("a.txt"), "new\n", 3);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->value().bytes, "one");
  EXPECT_EQ(earlier->value().size, 14u);
  auto fresh = fs_->replace(ws("fresh.txt"), "x", 3);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->error().kind, IoErrorKind::not_found);

  const std::string digest = gantry_tools::workspace::sha256_hex("new\n");
  std::string upper = digest;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto conflict = fs_->write_if_unchanged(ws("a.txt"), "changed\n", upper);
  ASSERT_TRUE(conflict);
  ASSERT_FALSE(conflict->written());
  EXPECT_EQ(conflict->conflict->current, "new\n");
  auto written = fs_->write_if_unchanged(ws("a.txt"), "changed\n", digest);
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->written());
  EXPECT_EQ(fs_->read_bounded(ws("a.txt"), 100).value().bytes, "changed\n");
}

TEST_F(SandboxedFs, errors_of_the_helper_keep_their_kinds) {
  EXPECT_EQ(fs_->read_bounded(ws("none"), 10).error().kind, IoErrorKind::not_found);
  EXPECT_EQ(fs_->read_bounded(stdfs::path("/etc/passwd"), 10).error().kind,
            IoErrorKind::permission_denied);
  auto bad_glob = fs_->glob(base_ / "ws", std::string("[a"), Listing::visible);
  ASSERT_FALSE(bad_glob);
  EXPECT_TRUE(bad_glob.error().text.starts_with("bad glob: ")) << bad_glob.error().text;
  EXPECT_EQ(bad_glob.error().kind, IoErrorKind::invalid_input);
  EXPECT_EQ(fs_->stat(ws("sub")).value().kind, FileStat::Kind::folder);
  EXPECT_EQ(fs_->canonical(ws("sub/../sub")), ws("sub"));
}

TEST_F(SandboxedFs, the_polling_watch_reports_changed_files_of_its_folder_only) {
  put("a.txt", "a");
  std::ofstream(ws("sub/deep.txt")) << "d";
  auto watch = fs_->watch(base_ / "ws", false, Listing::visible);
  ASSERT_TRUE(watch) << watch.error().text;
  put("a.txt", "changed, longer");
  std::ofstream(ws("sub/deep.txt")) << "changed too";
  put("b.txt", "new");
  std::vector<stdfs::path> seen;
  const auto deadline = std::chrono::steady_clock::now() + 6s;
  while (seen.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    if (auto batch = watch->changes.try_receive())
      seen.insert(seen.end(), batch->begin(), batch->end());
    else
      std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(seen, (std::vector<stdfs::path>{ws("a.txt"), ws("b.txt")}));
}

}  // namespace
}  // namespace corvella::agent
