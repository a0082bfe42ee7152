// The file helper's client against the real helper in the real sandbox, and against small
// stand-ins (bash scripts run in the sandbox in its place) that answer what a test needs.
#include "fs/client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/sandbox.h"
#include "scratch_folder.h"
#include "system/process.h"
#include "system/process_temp.h"
#include "system/sandbox.h"

namespace corvella::fs_client {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

void put(const stdfs::path& path, std::string_view text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string file_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileHelperClient : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = stdfs::canonical(stdfs::temp_directory_path()) /
            ("corvella-fs-client-" + std::to_string(getpid()));
    stdfs::remove_all(base_);
    stdfs::create_directories(base_ / "ws");
    stdfs::create_directories(base_ / "other");
    connection_.root = base_ / "ws";
    record_helper_program_path(stdfs::path(CORVELLA_FS_PROGRAM));
  }
  void TearDown() override {
    connection_.helper.reset();
    record_helper_program_path(std::nullopt);
    stdfs::remove_all(base_);
  }

  // A stand-in helper: a bash script in place of corvella_fs, run in the sandbox the same way.
  void use_stand_in(std::string_view body) {
    const stdfs::path script = base_ / "stand-in.sh";
    put(script, "#!/usr/bin/bash\n" + std::string(body) + "\n");
    ::chmod(script.c_str(), 0700);
    record_helper_program_path(script);
  }
  // A stand-in that answers each request line with the next line of `answers`, and records the
  // requests in the workspace's "requests.txt".
  void answer_with(const std::vector<std::string>& answers) {
    std::string text;
    for (const auto& answer : answers)
      text += answer + "\n";
    put(base_ / "ws" / "answers.txt", text);
    use_stand_in(
        "exec 3< \"$1/answers.txt\"; while read -r line; do printf '%s\\n' \"$line\" >> "
        "\"$1/requests.txt\"; read -r answer <&3 || exit 0; printf '%s\\n' \"$answer\"; done");
  }
  stdfs::path ws(std::string_view rest) const { return base_ / "ws" / rest; }
  // bwrap in the sandbox's place as a stand-in named `name` that fails its first `failures`
  // starts with `said` on its errors, then is the real one: the starts are counted, a line each,
  // in the file it answers.
  stdfs::path refuse_bwrap(const std::string& name, int failures, const std::string& said) {
    const stdfs::path stand_in = base_ / ("bwrap-" + name);
    const stdfs::path count = base_ / ("starts-" + name);
    put(stand_in, "#!/bin/sh\necho x >> '" + count.string() + "'\nif [ \"$(wc -l < '" +
                      count.string() + "')\" -le " + std::to_string(failures) +
                      " ]; then\n  echo '" + said + "' >&2\n  exit 1\nfi\nexec " +
                      std::string(corvella_system::bwrap_program) + " \"$@\"\n");
    ::chmod(stand_in.c_str(), 0700);
    sandbox::set_container_bwrap_for_tests(stand_in);
    return count;
  }

  stdfs::path base_;
  HelperConnection connection_;
};

// Temporary files that helpers killed 40 folders deep left (past the depth the start-up clean-up
// walks), under the names a helper in its own process-id namespace gives its first writes, never
// fail a later helper's write of the same file.
TEST_F(FileHelperClient, a_leftover_temporary_file_deep_down_never_fails_a_later_write) {
  stdfs::path deep = ws("deep");
  for (int level = 0; level < 40; ++level)
    deep /= "d";
  for (int pid = 1; pid <= 4; ++pid)
    for (int count = 0; count <= 1; ++count)
      put(deep / (".a.txt." + std::to_string(pid) + "-" + std::to_string(count) + ".tmp"), "left");
  for (const std::string_view text : {"first", "second"}) {
    ASSERT_TRUE(fs_write(connection_, deep / "a.txt", text)) << text;
    EXPECT_EQ(file_text(deep / "a.txt"), text);
    connection_.helper.reset();
  }
}

// A tool call asks for the workspace's canonical path (whose failure is never told), then runs
// its operation: with bwrap refused its namespace once, the first call fails without the
// sandbox's hint and the next works; refused twice, only the second call's failure has it.
TEST_F(FileHelperClient, the_sandbox_hint_comes_only_with_a_tool_call_that_failed_again) {
  const std::string said = "bwrap: Creating new namespace failed: Resource temporarily unavailable";
  const std::string first = "making the sandbox's container: " + said;
  struct Case {
    int failures;
    std::vector<std::string> answers;  // per tool call: "ok", or the failure
  };
  const Case cases[] = {
      {1, {first, "ok", "ok"}},
      {2, {first, first + std::string(sandbox::container_refused_hint), "ok"}},
  };
  put(ws("a.txt"), "here");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    connection_.helper.reset();
    refuse_bwrap(std::to_string(c.failures), c.failures, said);
    std::vector<std::string> answers;
    for (std::size_t call = 0; call < c.answers.size(); ++call) {
      (void)fs_canonical(connection_, ws(""));
      auto found = fs_stat(connection_, ws("a.txt"));
      answers.push_back(found ? std::string("ok") : found.error().message);
    }
    EXPECT_EQ(answers, c.answers);
  }
  sandbox::set_container_bwrap_for_tests(std::string(corvella_system::bwrap_program));
}

// A tool call that asks for canonical paths three times, then reads and writes, is one trial of
// the helper's start, whatever the order: with bwrap refused its namespace once, the first call
// fails without the sandbox's hint and the next works; refused twice, only the second call's
// failures have it. bwrap is tried once per failed call, and once for the call that starts it.
TEST_F(FileHelperClient, one_tool_call_of_many_requests_is_one_trial_of_the_start) {
  const std::string said = "bwrap: Creating new namespace failed: Resource temporarily unavailable";
  const std::string first = "making the sandbox's container: " + said;
  const std::string again = first + std::string(sandbox::container_refused_hint);
  struct Case {
    int failures;
    std::vector<std::vector<std::string>> answers;  // per tool call: its telling requests'
  };
  const Case cases[] = {
      {1, {{first, first}, {"ok", "ok"}, {"ok", "ok"}}},
      {2, {{first, first}, {again, again}, {"ok", "ok"}}},
  };
  put(ws("a.txt"), "here");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    connection_.helper.reset();
    const stdfs::path count = refuse_bwrap("many-" + std::to_string(c.failures), c.failures, said);
    std::vector<std::vector<std::string>> answers;
    for (std::size_t call = 0; call < c.answers.size(); ++call) {
      fs_begin_tool_call(connection_);
      (void)fs_canonical(connection_, ws(""));
      (void)fs_canonical(connection_, ws("a.txt"));
      auto found = fs_stat(connection_, ws("a.txt"));
      (void)fs_canonical(connection_, ws("b.txt"));
      auto wrote = fs_write(connection_, ws("b.txt"), "there");
      answers.push_back({found ? std::string("ok") : found.error().message,
                         wrote ? std::string("ok") : wrote.error().message});
    }
    EXPECT_EQ(answers, c.answers);
    std::string trials;
    for (int trial = 0; trial <= c.failures; ++trial)
      trials += "x\n";
    EXPECT_EQ(file_text(count), trials) << "one trial per tool call";
  }
  sandbox::set_container_bwrap_for_tests(std::string(corvella_system::bwrap_program));
}

TEST_F(FileHelperClient, the_real_helper_works_on_the_workspace_in_the_sandbox) {
  ASSERT_TRUE(fs_write(connection_, ws("notes/a.txt"), "hello"));
  EXPECT_EQ(file_text(ws("notes/a.txt")), "hello");
  auto stat = fs_stat(connection_, ws("notes/a.txt"));
  ASSERT_TRUE(stat) << stat.error().message;
  const auto& file = std::get<FsFile>(*stat);
  EXPECT_EQ(file.size, 5u);
  EXPECT_TRUE(file.modified.has_value());
  EXPECT_FALSE(file.read_only);
  EXPECT_EQ(fs_stat(connection_, ws("notes")).value(), FsStat{FsDir{}});
  EXPECT_EQ(fs_stat(connection_, ws("none")).value(), FsStat{FsMissing{}});
  EXPECT_EQ(fs_read(connection_, ws("notes/a.txt"), 3).value(), (FsBytes{"hel", 5}));
  ASSERT_TRUE(fs_rename(connection_, ws("notes/a.txt"), ws("b.txt")));
  EXPECT_EQ(fs_files(connection_, ws(""), std::nullopt, Listing::visible).value(),
            std::vector<stdfs::path>{ws("b.txt")});
  EXPECT_EQ(fs_canonical(connection_, ws("notes/../b.txt")), ws("b.txt"));
  ASSERT_TRUE(fs_remove(connection_, ws("b.txt")));
  EXPECT_FALSE(stdfs::exists(ws("b.txt")));
  // One helper served every call.
  ASSERT_TRUE(connection_.helper);
}

TEST_F(FileHelperClient, paths_outside_the_workspace_are_refused_inside_the_sandbox) {
  put(base_ / "other" / "secret.txt", "secret");
  stdfs::create_symlink("/etc", ws("etc-link"));
  stdfs::create_symlink(base_ / "other" / "gone", ws("dangling"));
  const std::vector<stdfs::path> refused = {ws("../other/secret.txt"), "/etc/passwd",
                                            ws("etc-link/passwd"), ws("dangling")};
  for (const auto& path : refused) {
    auto read = fs_read(connection_, path, 100);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().kind, FsErrorKind::permission_denied) << path;
    EXPECT_NE(read.error().message.find("is outside the workspace"), std::string::npos)
        << read.error().message;
  }
  // And a write through the dangling link made nothing outside.
  EXPECT_FALSE(fs_write(connection_, ws("dangling"), "x"));
  EXPECT_FALSE(stdfs::exists(base_ / "other" / "gone"));
}

TEST_F(FileHelperClient, the_listing_modes_inside_the_sandbox_read_the_ignore_files) {
  for (const char* name : {".git/config", ".hidden/x.txt", ".env", "a.txt", "b.log", "src/c.txt"})
    put(ws(name), "x");
  put(ws(".gitignore"), "*.log\n");
  auto listed = [&](Listing listing) {
    auto files = fs_files(connection_, ws(""), std::nullopt, listing).value();
    std::vector<std::string> names;
    for (const auto& file : files)
      names.push_back(file.lexically_relative(ws("")).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(listed(Listing::visible), (std::vector<std::string>{"a.txt", "src/c.txt"}));
  EXPECT_EQ(
      listed(Listing::hidden),
      (std::vector<std::string>{".env", ".gitignore", ".hidden/x.txt", "a.txt", "src/c.txt"}));
  EXPECT_EQ(listed(Listing::all),
            (std::vector<std::string>{".env", ".git/config", ".gitignore", ".hidden/x.txt", "a.txt",
                                      "b.log", "src/c.txt"}));
}

TEST_F(FileHelperClient, write_keeps_the_mode_bits_and_leaves_no_temporary_file) {
  put(ws("tool.sh"), "old");
  ::chmod(ws("tool.sh").c_str(), 0750);
  ASSERT_TRUE(fs_write(connection_, ws("tool.sh"), "new"));
  struct stat entry {};
  ASSERT_EQ(::stat(ws("tool.sh").c_str(), &entry), 0);
  EXPECT_EQ(entry.st_mode & 07777, 0750u);
  std::vector<std::string> names;
  for (const auto& item : stdfs::directory_iterator(ws("")))
    names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tool.sh"});
}

TEST_F(FileHelperClient, owned_paths_are_read_only_to_the_helper) {
  put(ws("skills/guide.md"), "owned");
  connection_.owned_paths = {ws("skills")};
  auto wrote = fs_write(connection_, ws("skills/guide.md"), "mine");
  ASSERT_FALSE(wrote);
  EXPECT_EQ(file_text(ws("skills/guide.md")), "owned");
  EXPECT_EQ(fs_read(connection_, ws("skills/guide.md"), 100).value().bytes, "owned");
  EXPECT_TRUE(fs_write(connection_, ws("mine.md"), "mine"));
}

TEST_F(FileHelperClient, a_helper_found_through_a_link_beside_the_addin_starts) {
  stdfs::create_symlink(CORVELLA_FS_PROGRAM, base_ / "corvella_fs");
  record_helper_program_path(base_ / "corvella_fs");
  EXPECT_EQ(fs_stat(connection_, ws("")).value(), FsStat{FsDir{}});
}

TEST_F(FileHelperClient, a_reply_line_longer_than_64_mib_releases_the_helper) {
  use_stand_in("read -r line; exec /usr/bin/head -c 70000000 /dev/zero");
  auto stat = fs_stat(connection_, ws("a"));
  ASSERT_FALSE(stat);
  EXPECT_EQ(stat.error(),
            (FsError{FsErrorKind::invalid_data, "the file helper's answer is longer than 64 MiB"}));
  EXPECT_FALSE(connection_.helper);
}

TEST_F(FileHelperClient, a_dead_helper_is_restarted_without_an_error_in_a_new_run_folder) {
  const std::uint32_t first = next_helper_run() + 1;
  ASSERT_TRUE(fs_write(connection_, ws("a.txt"), "a"));
  auto temp = corvella_system::process_temp_folder();
  ASSERT_TRUE(temp);
  const std::string prefix = "fs-" + std::to_string(getpid()) + "-";
  EXPECT_TRUE(stdfs::is_directory(*temp / (prefix + std::to_string(first))));
  // The helper ends between two calls: its input has no reader left once everything in the
  // sandbox is gone.
  (void)corvella_system::kill_group(connection_.helper->child.group());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    pollfd input{connection_.helper->child.input(), POLLOUT, 0};
    if ((::poll(&input, 1, 10) > 0 && (input.revents & POLLERR)) ||
        std::chrono::steady_clock::now() > deadline)
      break;
    std::this_thread::sleep_for(5ms);
  }
  auto read = fs_read(connection_, ws("a.txt"), 10);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->bytes, "a");
  EXPECT_TRUE(stdfs::is_directory(*temp / (prefix + std::to_string(first + 1))));
  // The ended helper's run folder went with it, and the running one goes when it ends.
  EXPECT_FALSE(stdfs::exists(*temp / (prefix + std::to_string(first))));
  connection_.helper.reset();
  EXPECT_FALSE(stdfs::exists(*temp / (prefix + std::to_string(first + 1))));
}

TEST_F(FileHelperClient, a_helper_outlives_the_thread_whose_call_started_it) {
  // bwrap's --die-with-parent watches the thread that started it: a helper started by a thread
  // that ended right after must still answer the next call without a restart.
  std::thread([&] { ASSERT_TRUE(fs_write(connection_, ws("a.txt"), "a")); }).join();
  ASSERT_TRUE(connection_.helper);
  const pid_t helper = connection_.helper->child.group();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fs_read(connection_, ws("a.txt"), 10).value().bytes, "a");
  ASSERT_TRUE(connection_.helper);
  EXPECT_EQ(connection_.helper->child.group(), helper);
}

TEST_F(FileHelperClient, a_helper_that_does_not_answer_is_released_after_the_reply_limit) {
  use_stand_in("read -r line; exec /usr/bin/sleep 60");
  connection_.reply_limit = 300ms;
  const auto started = std::chrono::steady_clock::now();
  auto stat = fs_stat(connection_, ws("a"));
  ASSERT_FALSE(stat);
  EXPECT_EQ(stat.error(),
            (FsError{FsErrorKind::other, "the file helper didn't answer within 30 seconds"}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_FALSE(connection_.helper);
  // The next call starts a new helper, which answers.
  record_helper_program_path(stdfs::path(CORVELLA_FS_PROGRAM));
  EXPECT_EQ(fs_stat(connection_, ws("a")).value(), FsStat{FsMissing{}});
}

TEST_F(FileHelperClient, a_helper_that_stops_or_cuts_its_line_short) {
  use_stand_in("read -r line; exit 0");
  auto stopped = fs_stat(connection_, ws("a"));
  EXPECT_EQ(stopped.error(), (FsError{FsErrorKind::broken_pipe, "the file helper stopped"}));
  EXPECT_FALSE(connection_.helper);

  // A line cut off by the end of output still counts as a line; the helper stays.
  use_stand_in("read -r line; printf '{\"ok\":'; exit 0");
  auto cut = fs_stat(connection_, ws("a"));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, FsErrorKind::invalid_data);
  EXPECT_TRUE(cut.error().message.starts_with("the file helper's answer: ")) << cut.error().message;
  EXPECT_TRUE(connection_.helper);
}

TEST_F(FileHelperClient, replies_are_read_by_the_table) {
  answer_with({
      R"({"error":{"kind":"not_found","message":"no such file"}})",
      R"({"error":{"kind":"other","message":"x"}})",
      R"({"error":{"kind":7}})",
      R"({"error":{}})",
      R"({"ok":{"file":{"size":5,"read_only":true}}})",
      R"({"ok":{"file":{"size":-3,"modified":0}}})",
      R"({"ok":{"file":1}})",
      R"({})",
      R"({"ok":"sideways"})",
      R"({})",
      R"({})",
      R"({"ok":{"bytes":"Zh==","size":1}})",
      R"({"ok":{"size":9}})",
      R"({"error":{"kind":"not_found","message":"no"}})",
      R"({"ok":["/w/a",3,"/w/b"]})",
      "not json",
      "\xff\xfe",
  });
  auto error = [&] { return fs_stat(connection_, "/w/a").error(); };
  EXPECT_EQ(error(), (FsError{FsErrorKind::not_found, "no such file"}));
  EXPECT_EQ(error(), (FsError{FsErrorKind::other, "x"}));
  EXPECT_EQ(error(), (FsError{FsErrorKind::other, "the file helper failed"}));
  EXPECT_EQ(error(), (FsError{FsErrorKind::other, "the file helper failed"}));
  EXPECT_EQ(fs_stat(connection_, "/w/a").value(), (FsStat{FsFile{5, std::nullopt, true}}));
  EXPECT_EQ(fs_stat(connection_, "/w/a").value(),
            (FsStat{FsFile{0, std::chrono::system_clock::time_point{}, false}}));
  EXPECT_EQ(fs_stat(connection_, "/w/a").value(), FsStat{FsFile{}});
  EXPECT_EQ(error(), (FsError{FsErrorKind::invalid_data, "the file helper said null"}));
  EXPECT_EQ(error(), (FsError{FsErrorKind::invalid_data, "the file helper said \"sideways\""}));
  EXPECT_EQ(fs_read(connection_, "/w/a", 10).value(), (FsBytes{"", std::nullopt}));
  EXPECT_EQ(fs_files(connection_, "/w", std::nullopt, Listing::all).value(),
            std::vector<stdfs::path>{});
  EXPECT_EQ(fs_read(connection_, "/w/a", 10).error(),
            (FsError{FsErrorKind::invalid_data, "Invalid last symbol 104, offset 1."}));
  EXPECT_EQ(fs_read(connection_, "/w/a", 10).value(), (FsBytes{"", 9}));
  // A failed canonical answer falls back to the local fold.
  EXPECT_EQ(fs_canonical(connection_, "/w/a/./b/../c"), stdfs::path("/w/a/c"));
  EXPECT_EQ(fs_files(connection_, "/w", "*.md", Listing::hidden).value(),
            (std::vector<stdfs::path>{"/w/a", "/w/b"}));
  auto not_json = fs_stat(connection_, "/w/a");
  EXPECT_EQ(not_json.error().kind, FsErrorKind::invalid_data);
  EXPECT_TRUE(not_json.error().message.starts_with("the file helper's answer: "));
  EXPECT_TRUE(connection_.helper);
  EXPECT_EQ(error(), (FsError{FsErrorKind::invalid_data, "stream did not contain valid UTF-8"}));
  EXPECT_FALSE(connection_.helper);
  // The requests exactly as sent.
  const std::string requests = file_text(ws("requests.txt"));
  EXPECT_NE(requests.find("{\"op\":\"read\",\"path\":\"/w/a\",\"limit\":10}\n"), std::string::npos);
  EXPECT_NE(requests.find("{\"op\":\"files\",\"root\":\"/w\",\"glob\":null,\"listing\":\"all\"}\n"),
            std::string::npos);
  EXPECT_NE(requests.find(
                "{\"op\":\"files\",\"root\":\"/w\",\"glob\":\"*.md\",\"listing\":\"hidden\"}\n"),
            std::string::npos);
  EXPECT_NE(requests.find("{\"op\":\"canonical\",\"path\":\"/w/a/./b/../c\"}\n"),
            std::string::npos);
}

TEST_F(FileHelperClient, writes_send_padded_base64_and_rename_names_both_paths) {
  answer_with({"{\"ok\":null}", "{\"ok\":null}", "{\"ok\":null}", "{\"ok\":null}"});
  ASSERT_TRUE(fs_write(connection_, "/w/1", "a"));
  ASSERT_TRUE(fs_write(connection_, "/w/2", "ab"));
  ASSERT_TRUE(fs_write(connection_, "/w/3", "abc"));
  ASSERT_TRUE(fs_rename(connection_, "/w/1", "/w/\"q\""));
  EXPECT_EQ(file_text(ws("requests.txt")),
            "{\"op\":\"write\",\"path\":\"/w/1\",\"bytes\":\"YQ==\"}\n"
            "{\"op\":\"write\",\"path\":\"/w/2\",\"bytes\":\"YWI=\"}\n"
            "{\"op\":\"write\",\"path\":\"/w/3\",\"bytes\":\"YWJj\"}\n"
            "{\"op\":\"rename\",\"from\":\"/w/1\",\"to\":\"/w/\\\"q\\\"\"}\n");
}

TEST_F(FileHelperClient, paths_that_are_not_utf8_and_a_missing_helper_fail_before_anything_runs) {
  EXPECT_EQ(fs_stat(connection_, "/w/\xff").error(),
            (FsError{FsErrorKind::other, "path contains invalid UTF-8 characters"}));
  EXPECT_FALSE(connection_.helper);
  record_helper_program_path(base_ / "no-such-helper");
  EXPECT_EQ(
      fs_stat(connection_, ws("a")).error(),
      (FsError{FsErrorKind::other, "Corvella's file helper is missing; reinstall Corvella."}));
  record_helper_program_path(base_ / "ws");  // a folder is no program either
  EXPECT_FALSE(helper_program_path());
}

TEST(FoldedPath, dots_are_folded_and_never_climb_above_the_root) {
  EXPECT_EQ(folded_path(""), stdfs::path());
  EXPECT_EQ(folded_path("/a/../../b"), stdfs::path("/b"));
  EXPECT_EQ(folded_path("a/./b/../c"), stdfs::current_path() / "a" / "c");
}

TEST_F(FileHelperClient, a_second_caller_waits_for_the_first_reply_and_gets_its_own) {
  put(ws("a.txt"), "a");
  put(ws("b.txt"), "bb");
  std::vector<std::thread> callers;
  std::vector<std::uint64_t> sizes(8);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    callers.emplace_back([&, i] {
      auto stat = fs_stat(connection_, ws(i % 2 ? "b.txt" : "a.txt"));
      sizes[i] = stat ? std::get<FsFile>(*stat).size : 0;
    });
  }
  for (auto& caller : callers)
    caller.join();
  for (std::size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(sizes[i], i % 2 ? 2u : 1u);
}

}  // namespace
}  // namespace corvella::fs_client
