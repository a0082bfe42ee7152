// The python tool's run with the real interpreter (the Python the build made) in the real
// sandbox: the job record, both run paths, the limits and what a failure leaves behind.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/tools/runner.h"
#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "agent/tools/sandbox/slide_read_back.h"
#include "chart/copied_cells.h"
#include "sandbox/sandbox.h"
#include "system/process_temp.h"

namespace corvella::sandbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path sample_deck = fs::path(CORVELLA_SOURCE_DIR) / "hostsim/app/decks/sample.pptx";
constexpr std::string_view title_and_content = "ppt/slideLayouts/slideLayout2.xml";

std::string job_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The job folders in the process's private temporary folder.
std::size_t job_folders() {
  auto temp = corvella_system::process_temp_folder();
  if (!temp) return 0;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(*temp)) {
    if (entry.path().filename().string().starts_with("build-")) ++count;
  }
  return count;
}

class PythonRun : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_python(CORVELLA_BUILD_PYTHON);
    set_run_limits(RunLimits{});
    scratch_ = fs::path(::testing::TempDir()) / ("python-run-" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override {
    close_waiting_runner_slot();
    set_run_limits(RunLimits{});
    fs::remove_all(scratch_);
  }

  // A runner prepared in the slot, ready for a run with its own workspace.
  void prepare_waiting_runner() {
    open_waiting_runner_slot();
    runner_thread();
    ASSERT_TRUE(wait_for_runner_start(60s));
    ASSERT_TRUE(waiting_runner_state().holding);
  }

  fs::path scratch_;
};

TEST_F(PythonRun, a_new_slide_comes_back_alone_in_the_job_folder) {
  const std::size_t before = job_folders();
  auto run = run_python_code(
      sample_deck, RunTarget{"layout", title_and_content},
      "from pptx.util import Pt\nslide.shapes.add_textbox(Pt(10), Pt(10), Pt(200), Pt(40))"
      ".text = 'Hello'\nprint(len(prs.slides))\n",
      ChatWorkspace{scratch_ / "chat"}, std::nullopt, std::nullopt);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->printed, "3\n");  // the code sees the whole deck and its new slide
  EXPECT_EQ(run->result["changed"], true);
  EXPECT_FALSE(run->waiting_runner);
  EXPECT_TRUE(fs::is_regular_file(run->job_folder / "slide.pptx"));
  EXPECT_EQ(job_folders(), before + 1);

  const json::Value job = *json::parse(job_text(run->job_folder / "job.json"));
  EXPECT_EQ(job["layout"], title_and_content);
  EXPECT_EQ(job["deck"], (run->job_folder / "deck.pptx").string());
  EXPECT_EQ(job["workspace"], (scratch_ / "chat").string());
  EXPECT_EQ(job["roles"]["ctrTitle"], "title");
  EXPECT_EQ(job["colors"]["background 2"], 4);
  EXPECT_FALSE(job.contains("styles") || job.contains("styles_stamp") || job.contains("outlines"));
  // The chat's workspace was prepared for the code.
  EXPECT_TRUE(fs::is_regular_file(scratch_ / "chat" / "corvella.py"));
  fs::remove_all(run->job_folder);
}

TEST_F(PythonRun, a_run_without_a_deck_prints_into_the_chat_workspace) {
  auto run =
      python_run_thread_main("open('made.txt', 'w').write('x')\nprint('é')\n", scratch_ / "chat");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->printed, "é\n");
  EXPECT_EQ(job_text(scratch_ / "chat" / "made.txt"), "x");
  fs::remove_all(run->job_folder);
}

TEST_F(PythonRun, styles_and_their_stamp_go_into_the_job_together) {
  templates::Styles styles;
  styles.radius = 6;
  styles.roles[templates::LookRole::primary] = "Accent 2";
  auto run =
      run_python_code(std::nullopt, std::nullopt, "print(1)", NoWorkspace{}, styles, std::nullopt);
  ASSERT_TRUE(run) << run.error();
  const json::Value job = *json::parse(job_text(run->job_folder / "job.json"));
  EXPECT_EQ(job["styles"], templates::styles_json(styles));
  EXPECT_EQ(job["styles_stamp"], templates::design_style_json(styles));
  EXPECT_FALSE(job.contains("workspace"));
  fs::remove_all(run->job_folder);
}

TEST_F(PythonRun, failures_are_told_and_leave_no_job_folder) {
  struct Case {
    std::string code;
    std::string starts;
  };
  const std::vector<Case> cases = {
      {"raise ValueError('no')", "line 1: ValueError: no"},
      // A crash before result.json: the exit code and the start of the error output.
      {"import os, sys\nsys.stderr.write('boom ' * 2000)\nos._exit(3)",
       "the slide code runner failed (exit code 3): boom boom"},
      // A result.json past 16 MiB is no result, even one that says ok: it holds what the code
      // printed.
      {"import os, json\njson.dump({'ok': True, 'printed': 'x' * (17 << 20)}, "
       "open('result.json', 'w'))\nos._exit(4)",
       "the code printed more than 16 MiB"},
      // Printing past it stops the code, whatever it catches; 1 GiB is no memory error.
      {"print('x' * (17 << 20))", "the code printed more than 16 MiB"},
      {"print('x' * (1 << 30))", "the code printed more than 16 MiB"},
      {"for n in range(20):\n    try: print('é' * (1 << 19))\n    except BaseException: pass\n",
       "the code printed more than 16 MiB"},
      // What the code leaves in place of the runner's files is named.
      {"import os\nos.symlink('/etc/passwd', 'result.json')\nos._exit(0)",
       "the slide code runner failed (exit code 0): result.json is a symbolic link"},
      {"import os\nos.remove('errors.txt')\nos.symlink('/etc/passwd', 'errors.txt')\nos._exit(5)",
       "the slide code runner failed (exit code 5): errors.txt is a symbolic link"},
      {"print(prs.slides)", "line 1: AttributeError"},
      // Printed text no UTF-8 can hold is named, not a crash of the runner.
      {"print('a\\uD800')",
       "the code's output holds a lone surrogate (U+D800), which is no text; print text only"},
  };
  const std::size_t before = job_folders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto run = run_python_code(std::nullopt, std::nullopt, c.code, NoWorkspace{}, std::nullopt,
                               std::nullopt);
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().starts_with(c.starts)) << run.error();
    EXPECT_LE(run.error().size(), 8192u);
    EXPECT_EQ(job_folders(), before);
  }
}

TEST_F(PythonRun, a_result_that_fits_is_read_even_after_the_runner_crashed) {
  auto run = run_python_code(std::nullopt, std::nullopt,
                             "import os, json\njson.dump({'ok': True, 'printed': 'kept'}, "
                             "open('result.json', 'w'))\nos._exit(4)",
                             NoWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->printed, "kept");
  fs::remove_all(run->job_folder);
}

TEST_F(PythonRun, the_code_cannot_write_a_file_past_the_size_limit) {
  set_run_limits(RunLimits{60s, 1 << 20});
  auto run =
      run_python_code(std::nullopt, std::nullopt, "open('big.bin', 'wb').write(b'x' * (2 << 20))",
                      NoWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().find("File too large"), std::string::npos) << run.error();
}

TEST_F(PythonRun, a_run_that_writes_past_its_folder_quota_is_stopped_on_both_paths) {
  // Three files, each within the file size limit, together past the quota.
  set_run_limits(RunLimits{60s, 8 << 20, 12 << 20});
  const std::string code =
      "for name in ('a', 'b', 'c'):\n"
      "    open(name + '.bin', 'wb').write(b'x' * (6 << 20))\n";
  const std::size_t before = job_folders();
  auto alone =
      run_python_code(std::nullopt, std::nullopt, code, NoWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error(), "the code wrote more than 12 MiB");
  EXPECT_EQ(job_folders(), before);

  prepare_waiting_runner();
  auto waiting =
      run_python_code(std::nullopt, std::nullopt, code, OwnWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error(), "the code wrote more than 12 MiB");
  close_waiting_runner_slot();
  ASSERT_TRUE(wait_for_runner_start(60s));
  close_waiting_runner_slot();
  EXPECT_EQ(job_folders(), before);

  // Files whose names are gone while the code holds them open take the disk all the same.
  const std::string unlinked =
      "import os, time\nheld = []\n"
      "for name in ('a', 'b', 'c'):\n"
      "    f = open(name + '.bin', 'wb')\n"
      "    os.remove(name + '.bin')\n"
      "    f.write(b'x' * (6 << 20))\n"
      "    f.flush()\n"
      "    held.append(f)\n"
      "time.sleep(2)\n";
  for (const WorkspaceChoice& workspace :
       {WorkspaceChoice{NoWorkspace{}}, WorkspaceChoice{OwnWorkspace{}}}) {
    if (std::holds_alternative<OwnWorkspace>(workspace)) prepare_waiting_runner();
    auto held = run_python_code(std::nullopt, std::nullopt, unlinked, workspace, std::nullopt,
                                std::nullopt);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), "the code wrote more than 12 MiB");
    close_waiting_runner_slot();
  }
  EXPECT_EQ(job_folders(), before);

  // The next run works.
  auto next = run_python_code(std::nullopt, std::nullopt, "print('fine')", NoWorkspace{},
                              std::nullopt, std::nullopt);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->printed, "fine\n");
  fs::remove_all(next->job_folder);
}

// What ordinary code calls passes the filter: 47 snippets of threading, multiprocessing.dummy,
// executors, asyncio, sqlite3, zipfile, lxml, the pptx package and the standard library's files,
// pipes, sockets, mappings and locks answer through the python tool as the same interpreter
// answers them outside the sandbox.
TEST_F(PythonRun, ordinary_code_answers_as_it_does_outside_the_sandbox) {
  const fs::path corpus =
      fs::path(CORVELLA_SOURCE_DIR) / "shared/agent/tools/sandbox/tests/ordinary_code.py";
  const std::string code = job_text(corpus);
  ASSERT_FALSE(code.empty());
  const fs::path outside = scratch_ / "outside";
  fs::create_directories(outside);
  const std::string command = "cd '" + outside.string() + "' && '" +
                              std::string(CORVELLA_BUILD_PYTHON) + "' -I '" + corpus.string() + "'";
  std::string expected;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      expected.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0);
  }
  ASSERT_NE(expected.find("47 snippets\n"), std::string::npos) << expected;
  ASSERT_EQ(expected.find("raised"), std::string::npos) << expected;
  auto run =
      run_python_code(std::nullopt, std::nullopt, code, NoWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->printed, expected);
  fs::remove_all(run->job_folder);
}

TEST_F(PythonRun, the_quota_bounds_a_chats_folder_across_its_runs) {
  // Three calls in one chat, each writing 14 MiB into the chat's folder (two files within the
  // file size limit): the first fits the 24 MiB quota, the second is stopped when the folder
  // holds more, and the third finds it full before it starts.
  set_run_limits(RunLimits{60s, 8 << 20, 24 << 20});
  const fs::path chat = scratch_ / "chat";
  fs::create_directories(chat);
  auto call = [&](int n) {
    const std::string code =
        "for part in ('a', 'b'):\n"
        "    open('call" +
        std::to_string(n) +
        "' + part + '.bin', 'wb').write(b'x' * (7 << 20))\n"
        "print('wrote')\n";
    return run_python_code(std::nullopt, std::nullopt, code, ChatWorkspace{chat, nullptr},
                           std::nullopt, std::nullopt);
  };
  auto first = call(1);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->printed, "wrote\n");
  fs::remove_all(first->job_folder);
  auto second = call(2);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "the code wrote more than 24 MiB");
  auto third = call(3);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(),
            "the chat's folder holds more than 24 MiB, all the code may fill it with; remove "
            "files from it first");
  EXPECT_FALSE(fs::exists(chat / "call3a.bin"));
  // Once files go, the chat's code runs again.
  fs::remove(chat / "call2a.bin");
  fs::remove(chat / "call2b.bin");
  auto fourth = run_python_code(std::nullopt, std::nullopt, "print('fine')",
                                ChatWorkspace{chat, nullptr}, std::nullopt, std::nullopt);
  ASSERT_TRUE(fourth) << fourth.error();
  fs::remove_all(fourth->job_folder);
}

// A program killed a moment ago may still create a file in its folder after the removal listed
// it: the folder goes all the same once the writer has stopped, and a folder that was never there
// counts as gone.
TEST_F(PythonRun, a_job_folder_that_a_dying_writer_still_fills_is_removed_all_the_same) {
  const fs::path folder = scratch_ / "build-writer";
  fs::create_directories(folder / "workspace");
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    const auto until = std::chrono::steady_clock::now() + 300ms;
    for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
      std::ofstream(folder / ("part" + std::to_string(n % 64) + ".bin")) << "x";
      std::ofstream(folder / "workspace" / ("w" + std::to_string(n % 64))) << "x";
    }
    writing = false;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(remove_job_folder(folder));
  writer.join();
  EXPECT_FALSE(writing);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(remove_job_folder(scratch_ / "never-made"));
}

// A job folder whose code closed folders inside it (mode 0, or read and search only) is removed
// whole by a user other than root, who may not enter them as they are.
TEST_F(PythonRun, a_job_folder_with_folders_the_code_closed_is_removed_whole_by_any_user) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can become another user here";
  const fs::path folder = fs::path("/tmp") / ("corvella-closed-job-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
    std::error_code error;
    fs::create_directories(folder / "a" / "b" / "c", error);
    fs::create_directories(folder / "d", error);
    std::ofstream(folder / "a" / "b" / "c" / "f") << std::string(1 << 20, 'x');
    std::ofstream(folder / "d" / "f") << "x";
    if (error || ::chmod((folder / "a" / "b" / "c").c_str(), 0) != 0 ||
        ::chmod((folder / "a" / "b").c_str(), 0) != 0 || ::chmod((folder / "a").c_str(), 0) != 0 ||
        ::chmod((folder / "d").c_str(), 0500) != 0)
      ::_exit(2);
    ::_exit(remove_job_folder(folder, 200ms) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(folder));
  fs::remove_all(folder);
}

TEST_F(PythonRun, a_run_that_allocates_past_its_memory_bound_is_stopped_with_its_text) {
  const std::size_t before = job_folders();
  auto run = run_python_code(std::nullopt, std::nullopt, "hoard = bytearray(4 << 30)",
                             NoWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "the code used more than 2048 MiB of memory");
  EXPECT_EQ(job_folders(), before);
  auto next = run_python_code(std::nullopt, std::nullopt, "print(len(bytearray(64 << 20)))",
                              NoWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->printed, "67108864\n");
  fs::remove_all(next->job_folder);
}

// The host's shared memory (tmpfs, shm and memfd pages), in bytes.
std::uint64_t host_shared_memory() {
  std::ifstream info("/proc/meminfo");
  for (std::string line; std::getline(info, line);) {
    if (line.starts_with("Shmem:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Whether the host's shared memory is back below `bound` within 5 s (the kernel frees an ended
// sandbox's mounts a moment after its last process).
bool shared_memory_falls_below(std::uint64_t bound) {
  for (int i = 0; i < 500; ++i) {
    if (host_shared_memory() < bound) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(PythonRun, memory_written_to_ram_backed_folders_or_memfds_counts_against_the_bound) {
  // Each case writes 4 GiB in 64 MiB pieces (8 x 512 MiB memfds, each within the file size
  // limit) and is stopped at the 2 GiB bound long before; one case at a time, on both runner
  // paths. What a run held is gone with it: a run stopped at the bound holds well over 1 GiB of
  // shared memory, so the host's figure coming back to within a quarter of that tells it went,
  // while other programs' shared memory (the host's figure counts every tmpfs and memfd of the
  // machine) may come and go meanwhile.
  constexpr std::uint64_t margin = 256u << 20;
  const std::string piece = "piece = b'x' * (64 << 20)\n";
  // 2240 MiB in five memfds no descriptor of the code's holds: each mapped (a page of it is
  // enough to keep it; mapped through libc, as Python's mmap keeps a descriptor of its own), or
  // sent into a socket's queue, and closed.
  const std::string held_memfds =
      piece +
      "import os, ctypes, mmap, socket\nqueue = socket.socketpair()\nmaps = []\n"
      "libc = ctypes.CDLL(None)\nlibc.mmap.restype = ctypes.c_void_p\n"
      "libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, "
      "ctypes.c_int, ctypes.c_long]\n"
      "for n in range(5):\n"
      "    fd = os.memfd_create('m%d' % n)\n"
      "    for k in range(7): os.write(fd, piece)\n";
  const std::string memory = "the code used more than 2048 MiB of memory";
  // A memfd is refused at once, as the call it is (the sandbox gives none), not as memory.
  const std::string memfd_refused =
      ": PermissionError: [Errno 1] os.memfd_create is refused in the sandbox; keep the bytes in "
      "memory or in a file under /tmp";
  struct Case {
    const char* what;
    std::string code;
    std::uint64_t margin;
    std::string told;  // how the error ends
  };
  const Case cases[] = {
      {"/dev/shm",
       piece + "for n in range(64):\n"
               "    with open('/dev/shm/f%d' % (n // 8), 'ab') as f: f.write(piece)\n",
       margin, memory},
      {"/tmp",
       piece + "for n in range(64):\n"
               "    with open('/tmp/f%d' % (n // 8), 'ab') as f: f.write(piece)\n",
       margin, memory},
      {"memfds",
       piece + "import os\nfds = [os.memfd_create('m%d' % n) for n in range(8)]\n"
               "for n in range(64): os.write(fds[n // 8], piece)\n",
       margin, memfd_refused},
      {"a full /dev/shm, errors caught",
       piece + "try:\n"
               "    for n in range(64):\n"
               "        with open('/dev/shm/f%d' % (n // 8), 'ab') as f: f.write(piece)\n"
               "except OSError as error: print(error)\n",
       margin, memory},
      // None of these is held past the run: the host's figure is back within 64 MiB.
      {"memfds mapped, then closed",
       held_memfds +
           "    maps.append(libc.mmap(None, 4096, mmap.PROT_READ, mmap.MAP_SHARED, fd, 0))\n"
           "    os.close(fd)\n",
       64u << 20, memfd_refused},
      {"memfds sent over a socket, then closed",
       held_memfds + "    socket.send_fds(queue[0], [b'x'], [fd])\n    os.close(fd)\n", 64u << 20,
       memfd_refused},
  };
  for (const Case& c : cases) {
    const std::size_t before = job_folders();
    const std::uint64_t shared_before = host_shared_memory();
    auto run = run_python_code(std::nullopt, std::nullopt, c.code, NoWorkspace{}, std::nullopt,
                               std::nullopt);
    ASSERT_FALSE(run) << c.what << ": " << run->printed;
    EXPECT_TRUE(run.error().ends_with(c.told)) << c.what << ": " << run.error();
    EXPECT_EQ(job_folders(), before) << c.what;
    EXPECT_TRUE(shared_memory_falls_below(shared_before + c.margin)) << c.what;
  }
  // The waiting runner's run is counted the same way.
  prepare_waiting_runner();
  const std::uint64_t shared_before = host_shared_memory();
  auto waited = run_python_code(std::nullopt, std::nullopt, cases[0].code, OwnWorkspace{},
                                std::nullopt, std::nullopt);
  close_waiting_runner_slot();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "the code used more than 2048 MiB of memory");
  EXPECT_TRUE(shared_memory_falls_below(shared_before + margin));
}

// A chat's code that writes a shared anonymous mapping in pieces, giving each back with
// MADV_DONTNEED (its pages leave the resident count and stay in memory), and then fills /tmp
// nearly to the bound, is told it used too much memory, and what it held is gone with it; the
// chat's next call runs.
TEST_F(PythonRun, a_chats_shared_mapping_given_back_with_dontneed_is_told_as_memory) {
  set_run_limits(RunLimits{60s, RunLimits{}.file_bytes, RunLimits{}.folder_bytes, 512u << 20});
  const fs::path chat = scratch_ / "chat";
  fs::create_directories(chat);
  const std::string code =
      "import mmap\n"
      "m = mmap.mmap(-1, 256 << 20)\n"
      "for at in range(0, len(m), 1 << 20):\n"
      "    m[at:at + (1 << 20)] = b'x' * (1 << 20)\n"
      "    m.madvise(mmap.MADV_DONTNEED, at, 1 << 20)\n"
      "with open('/tmp/fill', 'wb') as f:\n"
      "    for _ in range(352): f.write(b'y' * (1 << 20))\n"
      "print('held')\n";
  const std::uint64_t shared_before = host_shared_memory();
  auto run = python_run_thread_main(code, chat, nullptr);
  ASSERT_FALSE(run) << run->printed;
  EXPECT_EQ(run.error(), "the code used more than 512 MiB of memory");
  EXPECT_TRUE(shared_memory_falls_below(shared_before + (64u << 20)));
  auto next = python_run_thread_main("print('fine')", chat, nullptr);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->printed, "fine\n");
  fs::remove_all(next->job_folder);
}

// A chat whose code left a "comb" in its folder (a chain of folders 4,000 deep with two empty
// folders beside each link) still gets its next call at once: the folder's walks cost what it
// holds, not the square of its depth.
TEST_F(PythonRun, a_chats_call_after_a_deep_comb_starts_at_once) {
  const fs::path chat = scratch_ / "chat";
  fs::create_directories(chat);
  const std::string comb =
      "import os\n"
      "for n in range(4000):\n"
      "    os.mkdir('a'); os.mkdir('b'); os.mkdir('c'); os.chdir('c')\n"
      "print('made')\n";
  auto made = python_run_thread_main(comb, chat, nullptr);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->printed, "made\n");
  fs::remove_all(made->job_folder);
  for (int call = 0; call < 2; ++call) {
    const auto started = std::chrono::steady_clock::now();
    auto next = python_run_thread_main("print(1)", chat, nullptr);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->printed, "1\n");
    EXPECT_LT(took, 10s) << "call " << call;
    fs::remove_all(next->job_folder);
  }
}

TEST_F(PythonRun, runs_that_end_oddly_are_told_in_words_without_the_hosts_paths) {
  // The code takes every descriptor it may have and keeps them.
  const std::string fill =
      "import os\ntry:\n    while True: os.open('f', os.O_RDONLY | os.O_CREAT)\n"
      "except OSError: pass\n";
  struct Case {
    const char* what;
    std::string code;
    bool slide;           // on a new slide of the sample deck
    std::string outcome;  // the error, or for a run that works what it printed
    bool works;
  };
  const Case cases[] = {
      {"an exit before the result", "print('a')\nimport os\nos._exit(0)", false,
       "the slide code runner failed (exit code 0): it ended before it wrote a result, and left "
       "no error output",
       false},
      {"every descriptor left open", fill + "print('done')", false, "done\n", true},
      {"every descriptor left open on a slide", fill, true,
       "the code held all the 1024 files a run may have open; close the files it opens", false},
      // 3 MiB printed, 18 MiB as JSON escapes.
      {"control characters printed", "print('\\x01' * (3 << 20), end='')", false,
       std::string(3u << 20, '\x01'), true},
  };
  const fs::path temp = *corvella_system::process_temp_folder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = c.slide ? run_python_code(sample_deck, RunTarget{"layout", title_and_content},
                                         c.code, NoWorkspace{}, std::nullopt, std::nullopt)
                       : run_python_code(std::nullopt, std::nullopt, c.code, NoWorkspace{},
                                         std::nullopt, std::nullopt);
    ASSERT_EQ(run.has_value(), c.works) << (run ? run->printed : run.error()).substr(0, 2000);
    const std::string& told = run ? run->printed : run.error();
    EXPECT_TRUE(told == c.outcome) << told.substr(0, 2000);
    EXPECT_EQ(told.find(temp.string()), std::string::npos);
    if (run) fs::remove_all(run->job_folder);
  }
}

// What the sandbox refuses is told as what it is, one run after another in the same process:
// a process started (the system's answer is a bare ENOSYS; os.system's a bare 32512), a thread
// whose stack no longer fits in the run's address space (the threads' stacks, not the bound of
// 512 tasks it never reached), a call of the x32 ABI (once a kill with no word), another program
// run in the code's place (once an end with no result), a device made by mknod; FIFOs and files
// made by mknod work.
TEST_F(PythonRun, each_refusal_names_what_the_sandbox_refused_and_fifos_work) {
  const std::string no_processes =
      "the sandbox starts no processes (subprocess, os.fork and multiprocessing among them); the "
      "code must do its work in its own process";
  const std::string libc =
      "import ctypes, os\nlibc = ctypes.CDLL(None, use_errno=True)\nALL = 0x100 | 0x200 | 0x400 "
      "| 0x800 | 0x10000\n";
  auto raised = [](const char* call) {
    return "    raise OSError(ctypes.get_errno(), '" + std::string(call) + "')\n";
  };
  const std::string file_and_pipe =
      "import os\n"
      "r, w = os.pipe()\n"
      "with open('data', 'wb') as f: f.write(b'd' * 4096)\n"
      "source = os.open('data', os.O_RDONLY)\n";
  const std::string use_threads = "start the code's threads with threading.Thread instead";
  const std::string thread_flags =
      "a thread of threading's gives CLONE_VM, CLONE_SIGHAND, CLONE_FILES, CLONE_FS and "
      "CLONE_THREAD, and besides only CLONE_SYSVSEM, CLONE_SETTLS, CLONE_PARENT_SETTID and "
      "CLONE_CHILD_CLEARTID";
  const std::string sendfile_text =
      "the sandbox refused the call sendfile (a file's pages sent to another descriptor, which a "
      "pipe or a socket would hold out of the run's count); read the file and write its bytes "
      "instead, as shutil.copyfileobj does";
  const std::string spliced =
      "pages spliced through a pipe, which the pipe would hold out of the run's count";
  const std::string pipe_size_text =
      "the sandbox refused the call fcntl (F_SETPIPE_SZ past 64 KiB: a pipe's buffer larger than "
      "its default, which would hold more than the run's count credits a pipe); read from the "
      "pipe as it is written, or keep the bytes in a file";
  struct Case {
    const char* what;
    std::string code;
    std::string outcome;  // the error, or for a run that works what it printed
    bool works;
  };
  const Case cases[] = {
      {"subprocess", "import subprocess\nsubprocess.run(['true'])\n", "line 2: " + no_processes,
       false},
      {"a FIFO between two threads",
       "import os, threading\n"
       "os.mkfifo('pipe')\n"
       "def write():\n"
       "    with open('pipe', 'w') as f: f.write('through')\n"
       "writer = threading.Thread(target=write)\n"
       "writer.start()\n"
       "with open('pipe') as f: print(f.read())\n"
       "writer.join()\n",
       "through\n", true},
      {"os.fork", "import os\nos.fork()\n", "line 2: " + no_processes, false},
      {"multiprocessing", "import multiprocessing\nmultiprocessing.Process(target=print).start()\n",
       "line 2: " + no_processes, false},
      {"a pool of processes", "import multiprocessing\nmultiprocessing.Pool(2)\n",
       "line 2: " + no_processes, false},
      {"threads on the default stacks",
       "import threading\n"
       "stop = threading.Event()\n"
       "for n in range(600):\n"
       "    threading.Thread(target=stop.wait, daemon=True).start()\n",
       "line 4: the code's ", false},
      {"a call of the x32 ABI",
       "import ctypes\n"
       "libc = ctypes.CDLL(None, use_errno=True)\n"
       "if libc.syscall(0x40000000 + 39) < 0:\n"
       "    raise OSError(ctypes.get_errno(), 'getpid')\n",
       "line 4: the sandbox refused the call 39 of the x32 ABI (0x40000000 + 39: the sandbox takes "
       "the 64-bit calls only); the code must do without it",
       false},
      {"os.system", "import os\nprint(os.system('true'))\n", "line 2: " + no_processes, false},
      {"os.execv", "import os\nos.execv('/usr/bin/true', ['true'])\n",
       "line 2: the sandbox runs no other program in the code's place (os.execv, os.execve and "
       "their kin); the code must do its work in its own process",
       false},
      {"the process still runs its code after those", "import os\nprint(os.getpid() > 0)\n",
       "True\n", true},
      {"a file made by mknod", "import os\nos.mknod('plain')\nprint(os.path.isfile('plain'))\n",
       "True\n", true},
      {"a device made by mknod", "import os\nos.mknod('null', 0o20600, os.makedev(1, 3))\n",
       "line 2: the sandbox refused the call mknod (device files); the code must do without it",
       false},
      {"a FIFO again", "import os\nos.mkfifo('again')\nprint(os.path.exists('again'))\n", "True\n",
       true},
      // The calls refused by their arguments, each told by what it asked (the call's number in
      // a ctypes number as well as written whole) and what to do instead.
      {"a clone of a table of its own through syscall, its number in a c_long",
       libc +
           "if libc.syscall(ctypes.c_long(56), ctypes.c_long(0x100 | 0x800 | 0x10000), 0, 0, "
           "0, 0) < 0:\n" +
           raised("clone"),
       "line 5: the sandbox refused the call clone (a thread with a descriptor table or a folder "
       "of its own: a thread shares its process's memory, signal handlers, descriptors and folder "
       "(CLONE_VM, CLONE_SIGHAND, CLONE_FILES and CLONE_FS with CLONE_THREAD), as "
       "threading.Thread's threads do); " +
           use_threads,
       false},
      {"a clone with every thread flag and CLONE_PIDFD, its pidfd's place given",
       libc +
           "pidfd = ctypes.c_int(-1)\n"
           "if libc.syscall(56, ctypes.c_long(ALL | 0x1000), 0, ctypes.byref(pidfd), 0, 0) < 0:\n" +
           raised("clone"),
       "line 6: the sandbox refused the call clone with CLONE_PIDFD (" + thread_flags + "); " +
           use_threads,
       false},
      {"the C library's clone with every thread flag, CLONE_VFORK and CLONE_PARENT",
       libc +
           "body = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(lambda a: 0)\n"
           "stack = ctypes.create_string_buffer(1 << 16)\n"
           "top = (ctypes.addressof(stack) + (1 << 16) - 64) & ~15\n"
           "if libc.clone(body, ctypes.c_void_p(top), ALL | 0x4000 | 0x8000 | 0x40000, None) < "
           "0:\n" +
           raised("clone"),
       "line 8: the sandbox refused the call clone with CLONE_VFORK and CLONE_PARENT (" +
           thread_flags + "); " + use_threads,
       false},
      {"sendfile into a pipe", file_and_pipe + "os.sendfile(w, source, 0, 4096)\n",
       "line 5: " + sendfile_text, false},
      {"sendfile into a socket through the C library",
       libc + file_and_pipe +
           "import socket\n"
           "a, b = socket.socketpair()\n"
           "if libc.sendfile(a.fileno(), source, None, 4096) < 0:\n" +
           raised("sendfile"),
       "line 11: " + sendfile_text, false},
      {"os.splice from a file into a pipe", file_and_pipe + "os.splice(source, w, 4096)\n",
       "line 5: the sandbox refused the call splice (" + spliced +
           "); read the bytes and write "
           "them instead",
       false},
      {"tee between two pipes through the C library",
       libc +
           "r, w = os.pipe()\nr2, w2 = os.pipe()\nos.write(w, b'x')\n"
           "if libc.tee(r, w2, 4096, 0) < 0:\n" +
           raised("tee"),
       "line 8: the sandbox refused the call tee (" + spliced +
           "); read the bytes and write them "
           "to each instead",
       false},
      {"a pipe sized past its default",
       "import fcntl, os\nr, w = os.pipe()\nfcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 1 << 20)\n",
       "line 3: " + pipe_size_text, false},
      {"a pipe sized past its default through syscall",
       libc + "r, w = os.pipe()\nif libc.syscall(72, w, 1031, ctypes.c_long(1 << 20)) < 0:\n" +
           raised("fcntl"),
       "line 6: " + pipe_size_text, false},
      {"a pipe sized at its default",
       "import fcntl, os\nr, w = os.pipe()\nprint(fcntl.fcntl(w, "
       "fcntl.F_SETPIPE_SZ, 4096) >= 4096)\n",
       "True\n", true},
      {"close_range unsharing the table",
       libc + "if libc.syscall(436, 900, 950, ctypes.c_long(2)) < 0:\n" + raised("close_range"),
       "line 5: the sandbox refused the call close_range (CLOSE_RANGE_UNSHARE: a descriptor table "
       "of the thread's own); os.closerange closes descriptors in the table the code's threads "
       "share",
       false},
      {"unshare of the table", libc + "if libc.unshare(0x400) < 0:\n" + raised("unshare"),
       "line 5: the sandbox refused the call unshare (namespaces, or a descriptor table or folder "
       "of the thread's own: the code's threads share its process's descriptors and folder, as "
       "threading.Thread's threads do); " +
           use_threads,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = run_python_code(std::nullopt, std::nullopt, c.code, NoWorkspace{}, std::nullopt,
                               std::nullopt);
    ASSERT_EQ(run.has_value(), c.works) << (run ? run->printed : run.error()).substr(0, 2000);
    if (c.outcome.ends_with("the code's ")) {
      // The threads' text: how many, the bound, each one's stack, and what to do.
      const std::string said = run.error();
      EXPECT_TRUE(said.starts_with(c.outcome)) << said;
      for (const char* part : {" threads took the 2048 MiB of memory a run may use: each reserves "
                               "its stack (8192 KiB here)",
                               "start fewer threads", "threading.stack_size()"})
        EXPECT_NE(said.find(part), std::string::npos) << said;
    } else {
      EXPECT_EQ(run ? run->printed : run.error(), c.outcome);
    }
    if (run) fs::remove_all(run->job_folder);
  }
}

TEST_F(PythonRun, a_chat_whose_code_left_a_deep_or_closed_tree_can_clean_it_up) {
  const fs::path chat = scratch_ / "chat";
  fs::create_directories(chat);
  auto call = [&](std::string code) {
    return run_python_code(std::nullopt, std::nullopt, std::move(code),
                           ChatWorkspace{chat, nullptr}, std::nullopt, std::nullopt);
  };
  // 300 folders deep, and a folder of mode 0 holding a file (closed to its owner unless root).
  auto made = call(
      "import os\nos.makedirs('/'.join(['d'] * 300))\n"
      "os.makedirs('closed/inner')\nopen('closed/inner/f.txt', 'w').write('x' * 4096)\n"
      "os.chmod('closed', 0)\nprint('made')\n");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->printed, "made\n");
  fs::remove_all(made->job_folder);
  // Counted as what it holds: a few MiB at most, far within the quota.
  const FolderUsage usage = measure_folders({chat});
  EXPECT_FALSE(usage.unmeasured) << *usage.unmeasured;
  EXPECT_LT(usage.bytes, 16u << 20);
  // The next call of the chat runs, and removes both.
  auto cleaned = call(
      "import os, shutil\nos.chmod('closed', 0o700)\nshutil.rmtree('closed')\n"
      "shutil.rmtree('d')\nprint(sorted(n for n in os.listdir() if n in ('d', 'closed')))\n");
  ASSERT_TRUE(cleaned) << cleaned.error();
  EXPECT_EQ(cleaned->printed, "[]\n");
  fs::remove_all(cleaned->job_folder);
  auto next = call("print('fine')");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->printed, "fine\n");
  fs::remove_all(next->job_folder);
}

TEST_F(PythonRun, the_font_files_the_job_lists_are_readable_inside_the_sandbox) {
  // A profile's fonts folder with one face and a link to another kept elsewhere.
  const fs::path local = scratch_ / "local";
  const fs::path fonts = local / "Microsoft" / "Windows" / "Fonts";
  fs::create_directories(fonts);
  fs::create_directories(scratch_ / "kept");
  fs::copy_file("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
                fonts / "Carlito-Regular.ttf");
  fs::copy_file("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf",
                scratch_ / "kept" / "Caladea-Regular.ttf");
  fs::create_symlink(scratch_ / "kept" / "Caladea-Regular.ttf", fonts / "Caladea-Regular.ttf");
  const char* before = std::getenv("LOCALAPPDATA");
  const std::string saved = before ? before : "";
  ::setenv("LOCALAPPDATA", local.c_str(), 1);
  auto run =
      run_python_code(std::nullopt, std::nullopt,
                      "import corvella\n"
                      "for family in ('carlito', 'caladea'):\n"
                      "    path = corvella._fonts[family][0][0]\n"
                      "    print(family, open(path, 'rb').read(4) == b'\\x00\\x01\\x00\\x00')\n",
                      NoWorkspace{}, std::nullopt, std::nullopt);
  if (before)
    ::setenv("LOCALAPPDATA", saved.c_str(), 1);
  else
    ::unsetenv("LOCALAPPDATA");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->printed, "carlito True\ncaladea True\n");
  fs::remove_all(run->job_folder);
}

TEST_F(PythonRun, a_code_that_never_ends_is_stopped_at_the_time_limit) {
  set_run_limits(RunLimits{2s, RunLimits{}.file_bytes});
  const std::size_t before = job_folders();
  auto alone = run_python_code(std::nullopt, std::nullopt, "while True: pass", NoWorkspace{},
                               std::nullopt, std::nullopt);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error(), agent::timed_out_text(2s));

  prepare_waiting_runner();
  auto waiting = run_python_code(std::nullopt, std::nullopt, "while True: pass", OwnWorkspace{},
                                 std::nullopt, std::nullopt);
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error(), agent::timed_out_text(2s));
  close_waiting_runner_slot();
  ASSERT_TRUE(wait_for_runner_start(60s));
  close_waiting_runner_slot();
  EXPECT_EQ(job_folders(), before);
}

TEST_F(PythonRun, a_run_with_its_own_workspace_takes_the_waiting_runner_and_has_another_started) {
  EXPECT_FALSE(waiting_runner_state().open);
  runner_thread();  // the slot is closed: nothing starts
  EXPECT_EQ(waiting_runner_state(),
            (WaitingRunnerState{false, false, false, waiting_runner_state().generation}));

  prepare_waiting_runner();
  const WaitingRunnerState ready = waiting_runner_state();
  auto first =
      run_python_code(sample_deck, RunTarget{"layout", title_and_content}, "print(len(prs.slides))",
                      OwnWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->waiting_runner);
  EXPECT_EQ(first->printed, "3\n");
  EXPECT_TRUE(fs::is_regular_file(first->job_folder / "slide.pptx"));
  // The next runner is under way or ready; a second run waits for it and never gets the first.
  const WaitingRunnerState after = waiting_runner_state();
  EXPECT_TRUE(after.starting || (after.holding && after.generation > ready.generation));
  auto second = run_python_code(std::nullopt, std::nullopt, "print('again')", OwnWorkspace{},
                                std::nullopt, std::nullopt);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->waiting_runner);
  EXPECT_NE(second->job_folder, first->job_folder);
  EXPECT_GT(waiting_runner_state().generation, ready.generation);

  // Closed, the slot drops its runner and a run starts one of its own.
  ASSERT_TRUE(wait_for_runner_start(60s));
  close_waiting_runner_slot();
  EXPECT_FALSE(waiting_runner_state().holding);
  auto alone = run_python_code(std::nullopt, std::nullopt, "print('alone')", OwnWorkspace{},
                               std::nullopt, std::nullopt);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_FALSE(alone->waiting_runner);
  EXPECT_EQ(alone->printed, "alone\n");
  for (const auto* run : {&*first, &*second, &*alone})
    fs::remove_all(run->job_folder);
}

// The process exits while the runner's start is still under way: the exit waits for the start,
// which would otherwise read the temporary folder and the sandbox's tables as they are destroyed.
TEST_F(PythonRun, an_exit_while_the_waiting_runner_starts_ends_cleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each round exits a little later, so that some exit finds the start in each of its steps.
  for (int round = 0; round < 24; ++round) {
    EXPECT_EXIT(
        {
          // The child exits without TearDown: its scratch folder goes first.
          fs::remove_all(scratch_);
          open_waiting_runner_slot();
          runner_thread();
          std::this_thread::sleep_for(std::chrono::microseconds(500 * round));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << round;
  }
}

TEST_F(PythonRun, the_waiting_runner_has_imported_the_packages_before_its_job_comes) {
  // The code looks before it imports anything: a runner started for the job has not imported
  // the packages yet, the waiting one has them from its workspace.
  const std::string code =
      "import sys\n"
      "print(sorted(m for m in ('design', 'components', 'PIL.ImageFont') if m in sys.modules))\n"
      "print(sys.modules['design'].__file__ if 'design' in sys.modules else None)\n"
      "from components import kpis\n"
      "kpis([('4.2m', 'Revenue'), ('38%', 'Margin'), ('1,240', 'Customers'), ('96', 'NPS')])\n";
  auto alone = run_python_code(sample_deck, RunTarget{"layout", title_and_content}, code,
                               OwnWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_FALSE(alone->waiting_runner);
  EXPECT_EQ(alone->printed, "[]\nNone\n");

  prepare_waiting_runner();
  auto waiting = run_python_code(sample_deck, RunTarget{"layout", title_and_content}, code,
                                 OwnWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(waiting) << waiting.error();
  EXPECT_TRUE(waiting->waiting_runner);
  EXPECT_EQ(waiting->printed,
            "['PIL.ImageFont', 'components', 'design']\n" +
                fs::canonical(waiting->job_folder / "workspace/design/__init__.py").string() +
                "\n");
  // Both drew the component and remembered its call.
  for (const auto* run : {&*alone, &*waiting}) {
    EXPECT_EQ(run->result["changed"], true);
    fs::remove_all(run->job_folder);
  }
}

// The live processes whose command line holds `text` (a zombie's reads empty).
std::vector<pid_t> processes_naming(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = job_text(entry.path() / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Whether a process has ended: gone, or a zombie, which has closed its files (a dying
// process's command line reads empty before its files are closed).
bool has_ended(pid_t pid) {
  const std::string stat = job_text(fs::path("/proc") / std::to_string(pid) / "stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return true;
  const char state = stat[name_end + 2];
  return state == 'Z' || state == 'X';
}

TEST_F(PythonRun, a_waiting_runner_that_died_is_replaced_by_one_started_for_the_run) {
  prepare_waiting_runner();
  // The runner (the sandbox's processes and the interpreter in them) is killed while it waits,
  // as a crash or the system would end it; its standard input then has no reader left. The
  // interpreter is looked for until it runs, since the sandbox starts it a moment after the slot
  // holds the runner.
  auto temp = corvella_system::process_temp_folder();
  ASSERT_TRUE(temp);
  const std::string job_folders_start = fs::canonical(*temp).string() + "/build-";
  std::vector<pid_t> runner;
  for (int tries = 0; tries < 1200; ++tries) {
    runner.clear();
    bool interpreter = false;
    for (pid_t pid : processes_naming(job_folders_start)) {
      const std::string line = job_text(fs::path("/proc") / std::to_string(pid) / "cmdline");
      if (line.find("wait.json") == std::string::npos) continue;
      runner.push_back(pid);
      interpreter = interpreter || line.find("bwrap") == std::string::npos;
    }
    if (interpreter) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(runner.empty());
  for (pid_t pid : runner)
    ::kill(pid, SIGKILL);
  for (int tries = 0; tries < 1200; ++tries) {
    bool alive = false;
    for (pid_t pid : runner)
      alive = alive || !has_ended(pid);
    if (!alive) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(waiting_runner_state().holding);

  const std::size_t before = job_folders();
  auto run = run_python_code(sample_deck, RunTarget{"layout", title_and_content},
                             "from components import kpis\nkpis([('4.2m', 'Revenue'), "
                             "('38%', 'Margin')])\nprint(len(prs.slides))",
                             OwnWorkspace{}, std::nullopt, std::nullopt);
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->waiting_runner);
  EXPECT_EQ(run->printed, "3\n");
  EXPECT_TRUE(fs::is_regular_file(run->job_folder / "slide.pptx"));
  // The run used the dead runner's folder; the next runner is prepared in a folder of its own.
  ASSERT_TRUE(wait_for_runner_start(60s));
  EXPECT_TRUE(waiting_runner_state().holding);
  EXPECT_EQ(job_folders(), before + 1);
  fs::remove_all(run->job_folder);
}

TEST(IconNames, only_names_written_whole_between_quotes_are_candidates) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"add_icon('rocket-launch')", {"rocket-launch"}},
      {"add_icon(\"Rocket-Launch\")", {}},
      {"add_icon('rocket' + '-launch')", {"rocket", "-launch"}},
      {"x = 'a'", {}},
      {"'" + std::string(41, 'a') + "'", {}},
      {"'ab''ab'\"cd\"", {"ab", "cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quoted_icon_candidates(c.text), c.names);
  }
  const auto outlines = icon_outlines({"add_icon('rocket' + '-launch')"});
  ASSERT_TRUE(outlines);  // rocket is an icon of its own; -launch is none
  EXPECT_EQ((*outlines)["icons"].size(), 1u);
  EXPECT_EQ((*outlines)["icons"]["rocket"]["duotone"].size(), 2u);
  EXPECT_FALSE(icon_outlines({"add_icon('Rocket-Launch')"}));
}

TEST_F(PythonRun, the_workspace_walk_skips_the_owned_folders_links_and_what_is_past_its_limits) {
  const fs::path workspace = scratch_ / "walk";
  put_text(workspace / "design" / "mine.py", "'rocket-launch'");
  put_text(workspace / "corvella.py", "'rocket-launch'");
  put_text(workspace / "notes" / "design" / "deep.py", "'house'");
  put_text(workspace / "notes" / "readme.txt", "'gear'");
  put_text(scratch_ / "outside" / "secret.py", "'gear'");
  fs::create_directory_symlink(scratch_ / "outside", workspace / "linked");
  fs::create_symlink(scratch_ / "outside" / "secret.py", workspace / "linked.py");
  fs::create_directory_symlink(workspace, workspace / "notes" / "loop");
  EXPECT_EQ(workspace_module_texts(workspace), std::vector<std::string>{"'house'"});

  // A module of 3 MiB ends the walk before it.
  put_text(workspace / "big.py", "'rocket-launch'" + std::string(3 << 20, ' '));
  fs::remove_all(workspace / "notes");
  EXPECT_TRUE(workspace_module_texts(workspace).empty());

  // The walk counts the entries it sees and ends at the limit.
  const fs::path many = scratch_ / "many";
  for (int i = 0; i < 30; ++i)
    put_text(many / ("m" + std::to_string(i) + ".py"), "'gear'");
  EXPECT_EQ(workspace_module_texts(many, icon_walk_byte_limit, 10).size(), 10u);
  EXPECT_EQ(workspace_module_texts(many).size(), 30u);
  for (std::size_t i = 30; i <= icon_walk_entry_limit; ++i)
    std::ofstream(many / ("m" + std::to_string(i) + ".py")) << "'gear'";
  EXPECT_EQ(workspace_module_texts(many).size(), icon_walk_entry_limit);
}

// The sample deck with one tag part more, as a component keeps its call in one.
fs::path deck_with_tag(const fs::path& folder) {
  const fs::path deck = folder / "tagged.pptx";
  fs::copy_file(sample_deck, deck);
  int error = 0;
  zip_t* archive = zip_open(deck.c_str(), 0, &error);
  static const std::string tag =
      "<p:tagLst><p:tag name=\"CORVELLA.CALL\" val=\"{&quot;icon&quot;: &quot;rocket-launch"
      "&quot;}\"/></p:tagLst>";
  zip_source_t* source = zip_source_buffer(archive, tag.data(), tag.size(), 0);
  zip_file_add(archive, "ppt/tags/tag90.xml", source, ZIP_FL_ENC_UTF_8);
  zip_close(archive);
  return deck;
}

TEST_F(PythonRun, a_code_that_redraws_sends_the_icons_of_the_deck_tags) {
  const fs::path deck = deck_with_tag(scratch_);
  bool decoded = false;
  for (const std::string& text : deck_tag_texts(deck))
    decoded = decoded || text.find("{\"icon\": \"rocket-launch\"}") != std::string::npos;
  EXPECT_TRUE(decoded);
  for (bool redraw : {true, false}) {
    SCOPED_TRACE(redraw);
    auto run =
        run_python_code(deck, RunTarget{"read", 1}, redraw ? "# redraw\nprint(1)" : "print(1)",
                        NoWorkspace{}, std::nullopt, std::nullopt);
    ASSERT_TRUE(run) << run.error();
    const json::Value job = *json::parse(job_text(run->job_folder / "job.json"));
    EXPECT_EQ(job.contains("outlines"), redraw);
    if (redraw) {
      EXPECT_TRUE(job["outlines"]["icons"].contains("rocket-launch"));
    }
    fs::remove_all(run->job_folder);
  }
  // Without a deck there are no tag parts to search.
  auto run = run_python_code(std::nullopt, std::nullopt, "# redraw", NoWorkspace{}, std::nullopt,
                             std::nullopt);
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(json::parse(job_text(run->job_folder / "job.json"))->contains("outlines"));
  fs::remove_all(run->job_folder);
}

TEST(RunResult, reads_an_object_within_the_result_file_limit) {
  EXPECT_EQ(read_run_result(R"({"ok": true, "printed": "3"})"),
            (json::Value{{"ok", true}, {"printed", "3"}}));
  EXPECT_FALSE(read_run_result("[1]"));
  EXPECT_FALSE(read_run_result("{"));
  const std::string padded = "{\"ok\": true}" + std::string(result_file_limit - 12, ' ');
  EXPECT_TRUE(read_run_result(padded));
  EXPECT_FALSE(read_run_result(padded + " "));
}

TEST(ClipChars, cuts_at_characters_and_marks_the_cut) {
  EXPECT_EQ(clip_chars("héllo", 2), "hé…");
  EXPECT_EQ(clip_chars("héllo", 5), "héllo");
}

}  // namespace
}  // namespace corvella::sandbox

namespace corvella::sandbox {
namespace {

// The workbook embedded in a slide package (its first ".xlsx" part).
std::string first_embedded_workbook(const fs::path& slide) {
  const std::string bytes = job_text(slide);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) return {};
  std::string out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const std::string name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name.starts_with("ppt/embeddings/") || !name.ends_with(".xlsx")) continue;
    if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
      char chunk[4096];
      for (zip_int64_t n; (n = zip_fread(file, chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<std::size_t>(n));
      zip_fclose(file);
    }
    break;
  }
  zip_discard(archive);
  return out;
}

// The slide code's road, whole: a chart whose workbook holds a cell of the user's at A6 (put there
// by the code as the user's spreadsheet program would), its data replaced in the sandbox, the
// change written into that workbook by the gate on the slide's read-back: in place when it fits
// (the user's cell kept), refused naming the cell when the new rows reach it.
TEST_F(PythonRun, replace_data_writes_the_charts_own_workbook_through_the_gate) {
  const std::string setup =
      "import io, zipfile\n"
      "from pptx.chart.data import CategoryChartData\n"
      "from pptx.enum.chart import XL_CHART_TYPE\n"
      "from pptx.util import Inches\n"
      "def table(n):\n"
      "    d = CategoryChartData()\n"
      "    d.categories = ['Q%d' % (k + 1) for k in range(n)]\n"
      "    d.add_series('North', [10 * (k + 1) for k in range(n)])\n"
      "    d.add_series('South', [k + 1 for k in range(n)])\n"
      "    return d\n"
      "chart = slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, Inches(1), Inches(1),\n"
      "                               Inches(4), Inches(3), table(3)).chart\n"
      "book = [r.target_part for r in chart.part.rels\n"
      "        if r.target_part is not None and r.target_part.partname.endswith('.xlsx')][0]\n"
      "source = zipfile.ZipFile(io.BytesIO(book.blob))\n"
      "out = io.BytesIO()\n"
      "with zipfile.ZipFile(out, 'w') as z:\n"
      "    for name in source.namelist():\n"
      "        data = source.read(name)\n"
      "        if name == 'xl/worksheets/sheet1.xml':\n"
      "            data = data.replace(b'</sheetData>', b'<row r=\"6\"><c r=\"A6\" "
      "t=\"inlineStr\">'\n"
      "                                b'<is><t>Total</t></is></c></row></sheetData>')\n"
      "        z.writestr(name, data)\n"
      "book.blob = out.getvalue()\n";
  for (const auto& [categories, refused] :
       std::vector<std::pair<int, std::string>>{{4, ""}, {5, "A6"}}) {
    SCOPED_TRACE(categories);
    auto run =
        run_python_code(sample_deck, RunTarget{"layout", title_and_content},
                        setup + "chart.replace_data(table(" + std::to_string(categories) + "))\n",
                        NoWorkspace{}, std::nullopt, std::nullopt);
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(fs::is_regular_file(run->job_folder / "chart_workbooks.json"));
    auto slide = read_back_slide(run->job_folder);
    if (!refused.empty()) {
      ASSERT_FALSE(slide);
      EXPECT_NE(slide.error().find("(" + refused + " on sheet \"Sheet1\")"), std::string::npos)
          << slide.error();
      fs::remove_all(run->job_folder);
      continue;
    }
    ASSERT_TRUE(slide) << slide.error();
    auto grid = chart::read_workbook_grid(first_embedded_workbook(slide->path()));
    ASSERT_TRUE(grid) << grid.error();
    const auto at = [&](std::size_t r, std::size_t c) {
      return r < grid->size() && c < (*grid)[r].size() ? (*grid)[r][c] : chart::CellValue();
    };
    EXPECT_EQ(at(4, 0), chart::CellValue(std::string("Q4")));
    EXPECT_EQ(at(4, 1), chart::CellValue(40.0));
    EXPECT_EQ(at(5, 0), chart::CellValue(std::string("Total")));
    fs::remove_all(run->job_folder);
  }
}

}  // namespace
}  // namespace corvella::sandbox
