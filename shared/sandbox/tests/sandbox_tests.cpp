// The sandbox against bubblewrap itself: what code inside can and cannot reach, the timeout,
// and that nothing of a run outlives its kill or its release.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "sandbox/memory.h"
#include "sandbox/memory_group.h"
#include "sandbox/sandbox.h"
#include "sandbox/work_folder.h"
#include "system/process_temp.h"
#include "system/sandbox.h"

namespace corvella::sandbox {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

std::string file_text(const stdfs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A job running bash with `script` in a fresh run folder, its output in that folder.
SandboxJob bash_job(const std::string& name, const std::string& script) {
  auto folder = sandbox_folder(name);
  EXPECT_TRUE(folder) << folder.error();
  SandboxJob job;
  job.program = "/usr/bin/bash";
  job.args = {"-c", script};
  job.work_dir = folder.value_or("/nonexistent");
  job.stdout_file = job.work_dir / "output.txt";
  job.stderr_file = job.work_dir / "errors.txt";
  job.timeout = 20s;
  return job;
}

std::string run_bash(const std::string& name, const std::string& script) {
  const SandboxJob job = bash_job(name, script);
  auto outcome = sandbox_run(job);
  EXPECT_TRUE(outcome) << outcome.error();
  return file_text(job.stdout_file);
}

// Every process below `pid`, from /proc's child lists.
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found;
  std::vector<pid_t> queue = {pid};
  while (!queue.empty()) {
    const pid_t next = queue.back();
    queue.pop_back();
    std::error_code error;
    for (const auto& task :
         stdfs::directory_iterator("/proc/" + std::to_string(next) + "/task", error)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child; children >> child;) {
        found.push_back(child);
        queue.push_back(child);
      }
    }
  }
  return found;
}

// Whether a process is gone (or left only as a zombie nobody waits for yet).
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// The live processes whose command line holds `marker`.
std::vector<pid_t> processes_running(const std::string& marker) {
  std::vector<pid_t> found;
  for (const auto& entry : stdfs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = file_text(entry.path() / "cmdline");
    if (line.find(marker) != std::string::npos && !process_gone(std::stoi(name)))
      found.push_back(std::stoi(name));
  }
  return found;
}

bool all_gone(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool gone = true;
    for (pid_t pid : pids)
      gone = gone && process_gone(pid);
    if (gone) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(Sandbox, the_container_trial_run_succeeds_here) {
  auto ready = sandbox_container();
  EXPECT_TRUE(ready) << ready.error();
}

TEST(Sandbox, code_inside_cannot_reach_the_network) {
  // A server of this process on the loopback: outside, it takes connections.
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string said = run_bash(
      "net-test", "exec 3<>/dev/tcp/127.0.0.1/" + port + " && echo connected || echo refused");
  EXPECT_EQ(said, "refused\n");
  ::close(server);
}

TEST(Sandbox, code_inside_cannot_start_a_process_but_runs_its_own_code) {
  // bash forks for a command that is not its last; the filter refuses the fork, and bash gives
  // up. Its own builtins ran before.
  const SandboxJob job = bash_job("fork-test", "echo own code; /usr/bin/echo started; echo after");
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_NE(std::get<Exited>(*outcome).code, 0u);
  EXPECT_EQ(file_text(job.stdout_file), "own code\n");
  EXPECT_NE(file_text(job.stderr_file).find("fork: Function not implemented"), std::string::npos)
      << file_text(job.stderr_file);
}

TEST(Sandbox, code_inside_sees_no_home_no_parent_variable_and_temp_is_its_work_folder) {
  ::setenv("CORVELLA_TEST_SECRET", "sk-do-not-leak", 1);
  const SandboxJob job =
      bash_job("env-test",
               "for p in /root /home /etc/passwd " +
                   std::string(std::getenv("HOME") ? std::getenv("HOME") : "/root") +
                   "; do test -e $p && echo sees $p; done; echo \"secret=$CORVELLA_TEST_SECRET\"; "
                   "echo \"TEMP=$TEMP\"; echo \"TMP=$TMP\"; echo \"PWD=$PWD\"; compgen -e");
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(std::get<Exited>(*outcome).code, 0u);
  const std::string real = canonical_path(job.work_dir).value().string();
  const std::string said = file_text(job.stdout_file);
  EXPECT_EQ(said.find("sees"), std::string::npos) << said;
  EXPECT_NE(said.find("secret=\n"), std::string::npos) << said;
  EXPECT_NE(said.find("TEMP=" + real + "\nTMP=" + real + "\n"), std::string::npos) << said;
  // The variables are the fixed set (and those bash sets itself).
  EXPECT_NE(said.find("PWD=" + real + "\n"), std::string::npos) << said;
  // The variables are the fixed set and those bash sets itself.
  const std::string names =
      said.substr(said.rfind("PWD=")).substr(said.substr(said.rfind("PWD=")).find('\n') + 1);
  std::vector<std::string> seen;
  std::istringstream words(names);
  for (std::string word; words >> word;)
    seen.push_back(word);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"LANG", "MALLOC_ARENA_MAX", "PATH", "PWD", "SHLVL",
                                            "TEMP", "TMP"}))
      << said;
  ::unsetenv("CORVELLA_TEST_SECRET");
}

TEST(Sandbox, granted_paths_keep_their_absolute_paths_and_read_only_ones_stay_read_only) {
  auto workspace = sandbox_folder("grant-workspace");
  ASSERT_TRUE(workspace) << workspace.error();
  stdfs::create_directories(*workspace / "skills");
  std::ofstream(*workspace / "skills" / "a.md") << "owned\n";
  const std::string root = workspace->string();
  SandboxJob job =
      bash_job("grant-test", "echo mine > " + root + "/notes.txt && echo wrote; echo x > " + root +
                                 "/skills/a.md || echo refused; read -r l < " + root +
                                 "/skills/a.md; echo $l");
  job.write_paths = {*workspace};
  job.readonly_paths = {*workspace / "skills"};
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(file_text(job.stdout_file), "wrote\nrefused\nowned\n");
  EXPECT_EQ(file_text(*workspace / "notes.txt"), "mine\n");
}

TEST(Sandbox, only_the_granted_paths_and_two_bounded_ram_folders_take_writes) {
  const std::string said =
      run_bash("ram-folders-test",
               "for p in /a /dev/a /usr/a /tmp/a /dev/shm/a /dev/null; do "
               "echo x 2>/dev/null > $p && echo wrote $p || echo refused $p; done");
  EXPECT_EQ(said,
            "refused /a\nrefused /dev/a\nrefused /usr/a\nwrote /tmp/a\nwrote /dev/shm/a\n"
            "wrote /dev/null\n");

  // A run's RAM-backed folders are as large as its memory bound; filling one up to it is over
  // the bound, though the program ends by itself when the folder is full.
  SandboxJob job =
      bash_job("ram-bound-test", "exec /usr/bin/head -c 100000000 /dev/zero > /dev/shm/zeros");
  job.memory_limit = 32u << 20;
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{OverMemory{}});
  // A run with a memory bound holds a bounded number of files open.
  job = bash_job("ram-files-test", "ulimit -Sn; ulimit -Hn");
  job.memory_limit = 32u << 20;
  outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(file_text(job.stdout_file), "1024\n1024\n");
  // Within it, the run is what its program made of it.
  job = bash_job("ram-within-test", "exec /usr/bin/head -c 1000000 /dev/zero > /dev/shm/zeros");
  job.memory_limit = 32u << 20;
  outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{Exited{0}});
}

TEST(Sandbox, code_inside_can_make_no_namespace_mount_shared_memory_segment_or_memfd) {
  // Python's ctypes calls the system directly; each refusal is EPERM.
  auto folder = sandbox_folder("namespace-test");
  ASSERT_TRUE(folder) << folder.error();
  SandboxJob job;
  job.program = "/usr/bin/python3";
  job.args = {"-I", "-c",
              "import ctypes, os\n"
              "libc = ctypes.CDLL(None, use_errno=True)\n"
              "def said(what, rc):\n"
              "    print(what, 'ok' if rc >= 0 else os.strerror(ctypes.get_errno()))\n"
              "said('user+mount', libc.unshare(0x10000000 | 0x00020000))\n"
              "said('mount', libc.unshare(0x00020000))\n"
              "said('network', libc.unshare(0x40000000))\n"
              "said('setns', libc.setns(os.open('/proc/self/ns/mnt', os.O_RDONLY), 0))\n"
              "said('tmpfs', libc.mount(b'none', b'/tmp', b'tmpfs', 0, None))\n"
              "said('shmget', libc.shmget(0, 1 << 20, 0o1600))\n"
              "said('memfd', libc.memfd_create(b'm', 0))\n"};
  job.work_dir = *folder;
  job.stdout_file = *folder / "output.txt";
  job.stderr_file = *folder / "errors.txt";
  job.timeout = 20s;
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{Exited{0}}) << file_text(job.stderr_file);
  EXPECT_EQ(file_text(job.stdout_file),
            "user+mount Operation not permitted\nmount Operation not permitted\n"
            "network Operation not permitted\nsetns Operation not permitted\n"
            "tmpfs Operation not permitted\nshmget Operation not permitted\n"
            // No memfd either.
            "memfd Operation not permitted\n");
}

// The kB of one line of /proc/meminfo ("Shmem", "Slab"), in bytes.
std::uint64_t host_memory(std::string_view field) {
  std::ifstream info("/proc/meminfo");
  for (std::string line; std::getline(info, line);) {
    if (!line.starts_with(std::string(field) + ":")) continue;
    std::istringstream words(line.substr(field.size() + 1));
    std::uint64_t kilobytes = 0;
    words >> kilobytes;
    return kilobytes << 10;
  }
  return 0;
}

// Runs the job while watching how far the host's `field` of /proc/meminfo grows above where it
// stood before; the outcome and the highest growth seen.
std::pair<std::expected<SandboxOutcome, std::string>, std::int64_t> run_watching_host(
    const SandboxJob& job, std::string_view field) {
  const auto before = static_cast<std::int64_t>(host_memory(field));
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> most{0};
  std::thread watch([&] {
    while (!done.load()) {
      const auto now = static_cast<std::int64_t>(host_memory(field)) - before;
      if (now > most.load()) most.store(now);
      std::this_thread::sleep_for(5ms);
    }
  });
  auto outcome = sandbox_run(job);
  done.store(true);
  watch.join();
  return {std::move(outcome), most.load()};
}

SandboxJob python_job(const std::string& name, const std::string& code) {
  SandboxJob job = bash_job(name, "");
  job.program = "/usr/bin/python3";
  job.args = {"-I", "-c", code};
  return job;
}

// A shared anonymous mapping written in pieces, each given back with MADV_DONTNEED (its pages
// leave the resident count and stay in memory), and then the run's /tmp filled: the run never
// holds much more than its bound, whichever way this machine bounds it (the kernel counts the
// mapping, or the mapping is refused as memory past the bound).
TEST(SandboxMemoryBound, a_shared_mapping_given_back_with_dontneed_stays_under_the_bound) {
  constexpr std::uint64_t bound = 512u << 20;
  SandboxJob job = python_job("shared-mapping-test",
                              "import mmap, time\n"
                              "try:\n"
                              "    m = mmap.mmap(-1, 448 << 20)\n"
                              "    for at in range(0, len(m), 1 << 20):\n"
                              "        m[at:at + (1 << 20)] = b'x' * (1 << 20)\n"
                              "        m.madvise(mmap.MADV_DONTNEED, at, 1 << 20)\n"
                              "    print('mapped', flush=True)\n"
                              "except OSError as error:\n"
                              "    print('refused', error.errno, flush=True)\n"
                              "with open('/tmp/fill', 'wb') as f:\n"
                              "    for _ in range(472):\n"
                              "        f.write(b'y' * (1 << 20))\n"
                              "time.sleep(1)\n");
  job.memory_limit = bound;
  job.timeout = 60s;
  auto [outcome, grew] = run_watching_host(job, "Shmem");
  ASSERT_TRUE(outcome) << outcome.error();
  const std::string said = file_text(job.stdout_file);
  if (memory_group_parent()) {
    EXPECT_EQ(*outcome, SandboxOutcome{OverMemory{}}) << said;
  } else {
    // Refused as an allocation past the bound is (ENOMEM); the folder alone stays within it.
    EXPECT_EQ(said, "refused 12\n");
    EXPECT_EQ(*outcome, SandboxOutcome{Exited{0}});
  }
  EXPECT_LT(grew, static_cast<std::int64_t>(bound + (256u << 20))) << said;
}

// The same through a shared mapping of /dev/zero (shared anonymous memory the filter can't tell
// from a file's mapping): its whole size counts, so that the run is stopped at its bound.
TEST(SandboxMemoryBound, a_shared_mapping_of_dev_zero_given_back_with_dontneed_is_stopped) {
  constexpr std::uint64_t bound = 512u << 20;
  SandboxJob job = python_job("shared-zero-test",
                              "import mmap, os, time\n"
                              "fd = os.open('/dev/zero', os.O_RDWR)\n"
                              "m = mmap.mmap(fd, 448 << 20, flags=mmap.MAP_SHARED)\n"
                              "for at in range(0, len(m), 1 << 20):\n"
                              "    m[at:at + (1 << 20)] = b'x' * (1 << 20)\n"
                              "    m.madvise(mmap.MADV_DONTNEED, at, 1 << 20)\n"
                              "print('mapped', flush=True)\n"
                              "with open('/tmp/fill', 'wb') as f:\n"
                              "    for _ in range(472):\n"
                              "        f.write(b'y' * (1 << 20))\n"
                              "time.sleep(20)\n");
  job.memory_limit = bound;
  job.timeout = 60s;
  auto [outcome, grew] = run_watching_host(job, "Shmem");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{OverMemory{}}) << file_text(job.stderr_file);
  EXPECT_LT(grew, static_cast<std::int64_t>(bound + (256u << 20)));
}

// Empty files of long names take no block of the RAM-backed folders but about a KiB of the
// kernel's memory each: a flood of them is stopped at the run's bound.
TEST(SandboxMemoryBound, a_flood_of_empty_files_is_stopped_at_the_bound) {
  constexpr std::uint64_t bound = 256u << 20;
  SandboxJob job = python_job("empty-files-test",
                              "import os, time\n"
                              "for n in range(400000):\n"
                              "    for folder in ('/tmp', '/dev/shm'):\n"
                              "        open('%s/%0200d' % (folder, n), 'w').close()\n"
                              "print('made', flush=True)\n"
                              "time.sleep(20)\n");
  job.memory_limit = bound;
  job.timeout = 60s;
  auto [outcome, grew] = run_watching_host(job, "Slab");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{OverMemory{}}) << file_text(job.stdout_file);
  EXPECT_LT(grew, static_cast<std::int64_t>(bound + (256u << 20)));
}

// Python that makes a "comb" in its work folder: a chain of folders `depth` deep with two empty
// folders beside each link (a tree whose walk used to cost the square of its depth).
std::string comb_code(int depth) {
  return "import os, time\n"
         "top = os.open('.', os.O_RDONLY)\n"
         "for n in range(" +
         std::to_string(depth) +
         "):\n"
         "    os.mkdir('a'); os.mkdir('b'); os.mkdir('c'); os.chdir('c')\n"
         "os.fchdir(top)\n";
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// While a deep tree is walked for the quota, the run's memory and time are looked at on time:
// memory held past the bound is stopped within a second or so of the fill that passes it (the
// walk used to hold the look up for tens of seconds), and a spin ends at its timeout. The time is
// taken as the fill begins: with the interpreter's own memory the bound is passed before the
// fill ends, and a quick look stops it there.
TEST(SandboxMemoryBound, a_deep_comb_holds_up_neither_the_memory_bound_nor_the_timeout) {
  constexpr std::uint64_t bound = 256u << 20;
  SandboxJob job = python_job("comb-memory-test",
                              comb_code(10000) +
                                  "with open('passed', 'w') as f: f.write(repr(time.monotonic()))\n"
                                  "with open('/tmp/fill', 'wb') as f:\n"
                                  "    for _ in range(250): f.write(b'y' * (1 << 20))\n"
                                  "while True: pass\n");
  job.memory_limit = bound;
  job.folder_quota = 1u << 30;
  job.timeout = 120s;
  auto outcome = sandbox_run(job);
  const double returned = monotonic_seconds();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{OverMemory{}}) << file_text(job.stderr_file);
  const std::string passed = file_text(job.work_dir / "passed");
  ASSERT_FALSE(passed.empty()) << "the code never began the fill";
  EXPECT_LT(returned - std::stod(passed), 2.0);

  job = python_job("comb-time-test", comb_code(10000) + "while True: pass\n");
  job.memory_limit = bound;
  job.folder_quota = 1u << 30;
  job.timeout = 5s;
  const double started = monotonic_seconds();
  outcome = sandbox_run(job);
  const double took = monotonic_seconds() - started;
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{TimedOut{}}) << file_text(job.stderr_file);
  EXPECT_GT(took, 4.0);
  EXPECT_LT(took, 6.0);
}

// The walk of a deep tree costs what the tree holds: a comb 10,000 deep is measured whole, each
// of its folders opened at most twice (it used to open the chain again from the top for each
// level it came back to).
TEST(FolderUsage, a_comb_ten_thousand_deep_is_measured_whole_in_a_walk) {
  SandboxJob job = python_job("comb-walk-test", comb_code(10000) + "open('a/f', 'w').write('x')\n");
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_EQ(*outcome, SandboxOutcome{Exited{0}}) << file_text(job.stderr_file);
  const auto started = std::chrono::steady_clock::now();
  const FolderUsage usage = measure_folders({job.work_dir});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(usage.unmeasured);
  // du and find walk a tree of any depth themselves; the top folder's own blocks are not below it.
  auto said = [](const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
      ::pclose(pipe);
    }
    return text;
  };
  const std::string top = job.work_dir.string();
  EXPECT_EQ(std::stoull(said("find '" + top + "' -mindepth 1 -type d | wc -l")), 30000u);
  EXPECT_LE(usage.opened, 2u * 30000u);
  struct stat top_info {};
  ASSERT_EQ(::stat(top.c_str(), &top_info), 0);
  // An empty file (the run's output files) takes no block but counts as an entry.
  EXPECT_EQ(usage.bytes,
            std::stoull(said("du -sxB1 '" + top + "'")) -
                static_cast<std::uint64_t>(top_info.st_blocks) * 512u +
                folder_entry_bytes *
                    std::stoull(said("find '" + top + "' -mindepth 1 -type f -empty | wc -l")));
  // Reported, not a bound: the walk used to take minutes here.
  RecordProperty("walk_ms", static_cast<int>(took / 1ms));
}

// Files written, opened, unlinked and sent into a socket's queue before their descriptors are
// closed would hold their disk where no walk and no look at the run's descriptors finds it: the
// sending is refused, and files the code keeps open instead count against the quota.
TEST(SandboxQuota, unlinked_files_can_not_be_parked_in_a_sockets_queue) {
  SandboxJob job = python_job("socket-held-test",
                              "import ctypes, os, socket\n"
                              "libc = ctypes.CDLL(None, use_errno=True)\n"
                              "rc = libc.syscall(425, 8, ctypes.create_string_buffer(120))\n"
                              "print('io_uring', os.strerror(ctypes.get_errno()) if rc < 0 "
                              "else 'ok', flush=True)\n"
                              "queue = socket.socketpair()\n"
                              "kept = []\n"
                              "for n in range(4):\n"
                              "    with open('f%d' % n, 'wb') as f: f.write(b'x' * (28 << 20))\n"
                              "    fd = os.open('f%d' % n, os.O_RDONLY)\n"
                              "    os.unlink('f%d' % n)\n"
                              "    try:\n"
                              "        socket.send_fds(queue[0], [b'x'], [fd])\n"
                              "        os.close(fd)\n"
                              "        print('sent', flush=True)\n"
                              "    except OSError as error:\n"
                              "        kept.append(fd)\n"
                              "        print('refused', error.errno, flush=True)\n"
                              "import time; time.sleep(20)\n");
  job.folder_quota = 64u << 20;
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{OverQuota{}}) << file_text(job.stderr_file);
  const std::string said = file_text(job.stdout_file);
  EXPECT_TRUE(said.starts_with("io_uring Operation not permitted\nrefused 1\nrefused 1\n")) << said;
  EXPECT_EQ(said.find("sent"), std::string::npos) << said;
}

// This thread without the privilege /proc's map_files takes (CAP_SYS_ADMIN and
// CAP_CHECKPOINT_RESTORE out of its effective set), as a user other than root is, until dropped.
class WithoutMapFiles {
 public:
  WithoutMapFiles() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header_, before_) != 0) return;
    __user_cap_data_struct after[2] = {before_[0], before_[1]};
    for (const int cap : {CAP_SYS_ADMIN, CAP_CHECKPOINT_RESTORE})
      after[cap / 32].effective &= ~(1u << (cap % 32));
    dropped_ = ::syscall(SYS_capset, &header_, after) == 0;
  }
  WithoutMapFiles(const WithoutMapFiles&) = delete;
  WithoutMapFiles& operator=(const WithoutMapFiles&) = delete;
  ~WithoutMapFiles() {
    if (dropped_) (void)::syscall(SYS_capset, &header_, before_);
  }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct before_[2]{};
  bool dropped_ = false;
};

// Removed files the code keeps behind a mapped page, where this process may not look at what
// it maps: their file system's own count stands for them, as far as what the run wrote goes. A
// small one is let be (the run ends as it would have), also while another program writes 160 MiB
// on the same file system; six of 28 MiB pass a 64 MiB quota and stop the run, counted, not
// refused as unmeasured (by 104 MiB: what other programs remove from the same file system
// meanwhile is let off the count), and so do six taken by posix_fallocate; then a small one again.
TEST(SandboxQuota, removed_files_behind_mapped_pages_are_counted_by_their_file_system) {
  // Only the mapping holds each file: its descriptor is closed (Python's mmap would keep one).
  const std::string mapped =
      "import ctypes, os, time\n"
      "libc = ctypes.CDLL(None, use_errno=True)\n"
      "libc.mmap.restype = ctypes.c_void_p\n"
      "libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, "
      "ctypes.c_int, ctypes.c_long]\n"
      "def keep(name, fd):\n"
      "    if libc.mmap(None, 4096, 1, 1, fd, 0) in (None, ctypes.c_void_p(-1).value):\n"
      "        raise OSError(ctypes.get_errno(), 'mmap')\n"
      "    os.unlink(name); os.close(fd)\n"
      "def hold(name, size):\n"
      "    with open(name, 'wb') as f: f.write(b'x' * size)\n"
      "    keep(name, os.open(name, os.O_RDONLY))\n";
  const std::string small = mapped + "hold('small', 8192)\ntime.sleep(1.5)\nprint('ok')\n";
  struct Case {
    std::string name;
    std::string code;
    SandboxOutcome outcome;
    bool others_write = false;
  };
  const std::vector<Case> cases = {
      {"a small one", small, Exited{0}},
      {"a small one while another program writes", small, Exited{0}, true},
      {"six large ones",
       mapped + "for n in range(6): hold('large%d' % n, 28 << 20)\ntime.sleep(20)\n", OverQuota{}},
      {"six taken by posix_fallocate",
       mapped + "for n in range(6):\n"
                "    fd = os.open('given%d' % n, os.O_RDWR | os.O_CREAT, 0o600)\n"
                "    os.posix_fallocate(fd, 0, 28 << 20)\n"
                "    keep('given%d' % n, fd)\n"
                "time.sleep(20)\n",
       OverQuota{}},
      {"a small one again", small, Exited{0}},
  };
  auto temp = corvella_system::process_temp_folder();
  ASSERT_TRUE(temp);
  WithoutMapFiles without;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    SandboxJob job = python_job("mapped-removed-test", row.code);
    job.folder_quota = 64u << 20;
    // Another program of the machine writing on the same file system while the run holds its
    // mapping: 160 MiB from the run's start, kept until the run's end.
    const stdfs::path others = *temp / "others-write";
    std::jthread writer;
    if (row.others_write) {
      writer = std::jthread([others](std::stop_token stop) {
        std::ofstream out(others, std::ios::binary);
        const std::string block(1 << 20, 'o');
        for (int n = 0; n < 160 && !stop.stop_requested(); ++n) {
          out.write(block.data(), static_cast<std::streamsize>(block.size()));
          out.flush();
          std::this_thread::sleep_for(5ms);
        }
      });
    }
    const auto started = std::chrono::steady_clock::now();
    auto outcome = sandbox_run(job);
    if (writer.joinable()) {
      writer.request_stop();
      writer.join();
      EXPECT_GE(stdfs::file_size(others), 100u << 20) << "the other program wrote too little";
      stdfs::remove(others);
    }
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, row.outcome) << file_text(job.stderr_file);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    if (std::holds_alternative<Exited>(row.outcome)) {
      EXPECT_EQ(file_text(job.stdout_file), "ok\n");
    }
  }
}

// A file the code removes while it holds it open is counted once: by the walk while it has its
// name, then by the look at what the run holds removed, never by both (a walk made before the
// removal beside a look made after it would count it twice and stop a run within its quota).
TEST(SandboxQuota, a_file_removed_while_held_open_counts_once) {
  const std::string code =
      "import os, time\n"
      "for n in range(30):\n"
      "    with open('held', 'wb') as f:\n"
      "        for _ in range(40): f.write(b'x' * (1 << 20))\n"
      "    fd = os.open('held', os.O_RDONLY)\n"
      "    os.unlink('held')\n"
      "    time.sleep(0.1)\n"
      "    os.close(fd)\n"
      "print('ok')\n";
  SandboxJob job = python_job("removed-held-test", code);
  job.folder_quota = 64u << 20;
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{Exited{0}}) << file_text(job.stderr_file);
  EXPECT_EQ(file_text(job.stdout_file), "ok\n");
  EXPECT_TRUE(remove_tree(job.work_dir));
}

// This process's own group in the cgroup v1 hierarchy of `controller`, from /proc/self/cgroup.
std::optional<std::string> own_legacy_group(const std::string& controller) {
  std::ifstream own("/proc/self/cgroup");
  for (std::string line; std::getline(own, line);) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    std::stringstream names(line.substr(first + 1, second - first - 1));
    for (std::string name; std::getline(names, name, ',');)
      if (name == controller) return line.substr(second + 1);
  }
  return std::nullopt;
}

// The road this machine gets, as the sandbox's README tells it, and where its groups are made:
// below the groups this process runs in, never elsewhere in the hierarchy, and gone with the
// run. "none" in the environment, or no controller this process may make groups of, is the
// counted road.
TEST(SandboxMemoryBound, the_memory_group_road_is_taken_only_where_a_group_can_be_made) {
  const GroupParents parents = group_parents();
  const std::string road(group_road_text(parents));
  std::cout << "the sandbox's road here: " << road << "\n";
  RecordProperty("road", road);
  const std::string unified = file_text("/sys/fs/cgroup/cgroup.controllers");
  const auto memory_v1 = own_legacy_group("memory");
  if (unified.find("memory") == std::string::npos && memory_v1 && ::geteuid() == 0 &&
      stdfs::exists("/sys/fs/cgroup/memory/cgroup.procs")) {
    // The CI host's road: cgroup v1 controllers, the groups made below this process's own.
    EXPECT_EQ(road, "cgroup v1");
    EXPECT_EQ(parents.memory,
              (stdfs::path("/sys/fs/cgroup/memory") / stdfs::path(*memory_v1).relative_path())
                  .lexically_normal());
    if (auto pids = own_legacy_group("pids")) {
      EXPECT_EQ(parents.pids,
                (stdfs::path("/sys/fs/cgroup/pids") / stdfs::path(*pids).relative_path())
                    .lexically_normal());
    }
  }
  if (parents.memory) {
    std::optional<stdfs::path> made_at;
    {
      auto group = MemoryGroup::make(parents, 64u << 20);
      ASSERT_TRUE(group) << group.error();
      made_at = group->path();
      EXPECT_EQ(made_at->parent_path(), *parents.memory);
      EXPECT_TRUE(stdfs::exists(*made_at));
      EXPECT_EQ(group->bounds_tasks(), parents.pids.has_value());
      if (parents.road == GroupRoad::legacy) {
        EXPECT_EQ(file_text(*made_at / "memory.limit_in_bytes"), std::to_string(64u << 20) + "\n");
        if (parents.pids) {
          EXPECT_EQ(file_text(*parents.pids / made_at->filename() / "pids.max"), "512\n");
        }
      }
    }
    EXPECT_FALSE(stdfs::exists(*made_at));
    if (parents.pids) {
      EXPECT_FALSE(stdfs::exists(*parents.pids / made_at->filename()));
    }
  }
  auto folder = sandbox_folder("memory-group-test");
  ASSERT_TRUE(folder) << folder.error();
  // A folder that is no cgroup gives no group, and leaves nothing in it.
  EXPECT_FALSE(MemoryGroup::make(*folder, 1u << 20));
  EXPECT_TRUE(stdfs::is_empty(*folder));
  // A run whose group can't be made keeps the counted road: its shared mappings are refused.
  const std::optional<stdfs::path> found = memory_group_parent();
  set_memory_group_parent_for_tests(*folder);
  SandboxJob job = python_job("memory-group-run",
                              "import mmap\n"
                              "try:\n"
                              "    mmap.mmap(-1, 1 << 20)\n"
                              "    print('mapped')\n"
                              "except OSError as error:\n"
                              "    print('refused', error.errno)\n");
  job.memory_limit = 256u << 20;
  auto outcome = sandbox_run(job);
  set_memory_group_parent_for_tests(found);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{Exited{0}}) << file_text(job.stderr_file);
  EXPECT_EQ(file_text(job.stdout_file), "refused 12\n");
  EXPECT_TRUE(stdfs::is_empty(*folder));
  EXPECT_TRUE(remove_tree(*folder));
}

// What a socket's queue may hold is bounded where the kernel charges no group by what the filter
// lets the code do: no buffer sized (however the option's word is widened), no connection and
// no datagram to a name, so that each queue holds only what its one peer sends on the default
// buffer. Where a group is charged, all of it is the kernel's to count. FIFOs, regular files and
// socket files are made by mknod on both roads; a device on neither.
// A road a run is taken on (its memory group's parent: none for the counted road) and what the
// code prints there.
struct Road {
  const char* name;
  std::optional<stdfs::path> parent;
  const std::string& expected;
};

// Runs `code` under a memory bound of 256 MiB on each road in turn: it ends with 0 and prints
// what the road expects.
void expect_on_roads(const std::string& name, const std::string& code,
                     const std::vector<Road>& roads) {
  const std::optional<stdfs::path> found = memory_group_parent();
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    set_memory_group_parent_for_tests(road.parent);
    SandboxJob job = python_job(name, code);
    job.memory_limit = 256u << 20;
    auto outcome = sandbox_run(job);
    set_memory_group_parent_for_tests(found);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, SandboxOutcome{Exited{0}}) << file_text(job.stderr_file);
    EXPECT_EQ(file_text(job.stdout_file), road.expected);
    EXPECT_TRUE(remove_tree(job.work_dir));
  }
}

// A quota the kernel holds: the work folder and a write path are each a tmpfs of the run's own,
// so that a write past them fails with ENOSPC at once however late a walk comes (the code is
// told, and nothing was stopped: what it wrote stays within the quota), and what the run wrote
// is read back into the folders outside. Their pages are given to the run's memory group on top
// of its memory bound: a run writing more than its memory bound into its folders is no run past
// its memory. On each road in turn; the output files sit outside the folders, so that the walk
// counts what the code wrote only.
TEST(SandboxQuota, a_kernel_held_quota_refuses_a_write_past_it_at_once_and_is_read_back) {
  struct Case {
    const char* name;
    std::string code;
    std::uint64_t quota;
    std::string printed;
    std::uint64_t work_file;  // the bytes of the work folder's "big" read back
    std::uint64_t chat_file;  // the bytes of the write path's "kept" read back
  };
  const std::string fill =
      "import errno, os, sys\n"
      "def fill(path, mibs):\n"
      "    try:\n"
      "        with open(path, 'wb') as f:\n"
      "            for _ in range(mibs): f.write(b'x' * (1 << 20))\n"
      "        return 'wrote'\n"
      "    except OSError as error:\n"
      "        return errno.errorcode[error.errno]\n";
  const Case cases[] = {
      {"past the quota", fill + "print(fill('big', 64), flush=True)\n", 8u << 20, "ENOSPC\n",
       8u << 20, 0},
      {"past it in the write path", fill + "print(fill(sys.argv[1] + '/kept', 64), flush=True)\n",
       8u << 20, "ENOSPC\n", 0, 8u << 20},
      {"more than the memory bound, within the quota",
       fill + "print(fill('big', 144), fill(sys.argv[1] + '/kept', 1), flush=True)\n", 160u << 20,
       "wrote wrote\n", 144u << 20, 1u << 20},
  };
  const std::optional<stdfs::path> found = memory_group_parent();
  for (const auto& [road, parent] :
       {std::pair<const char*, std::optional<stdfs::path>>{"this machine's road", found},
        {"the counted road", std::nullopt}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(road) + ": " + c.name);
      auto outputs = sandbox_folder("kernel-quota-outputs");
      auto chat = sandbox_folder("kernel-quota-chat");
      ASSERT_TRUE(outputs && chat);
      SandboxJob job = python_job("kernel-quota", c.code);
      job.args.push_back(chat->string());
      job.write_paths = {*chat};
      job.stdout_file = *outputs / "output.txt";
      job.stderr_file = *outputs / "errors.txt";
      job.memory_limit = 128u << 20;
      job.folder_quota = c.quota;
      job.kernel_quota = true;
      set_memory_group_parent_for_tests(parent);
      auto outcome = sandbox_run(job);
      set_memory_group_parent_for_tests(found);
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(*outcome, SandboxOutcome{Exited{0}}) << file_text(job.stderr_file);
      EXPECT_EQ(file_text(job.stdout_file), c.printed);
      std::error_code error;
      EXPECT_EQ(stdfs::file_size(job.work_dir / "big", error), c.work_file ? c.work_file : -1);
      EXPECT_EQ(stdfs::file_size(*chat / "kept", error), c.chat_file ? c.chat_file : -1);
      EXPECT_TRUE(remove_tree(job.work_dir));
      EXPECT_TRUE(remove_tree(*chat));
      EXPECT_TRUE(remove_tree(*outputs));
    }
  }
}

TEST(SandboxMemoryBound, sockets_are_sized_connected_and_addressed_only_where_the_kernel_charges) {
  const std::string code =
      "import ctypes, os, socket\n"
      "libc = ctypes.CDLL(None, use_errno=True)\n"
      "libc.syscall.restype = ctypes.c_long\n"
      "def said(what, rc):\n"
      "    print(what, 'ok' if rc >= 0 else os.strerror(ctypes.get_errno()))\n"
      "def tried(what, call):\n"
      "    try:\n"
      "        call()\n"
      "        print(what, 'ok')\n"
      "    except OSError as error:\n"
      "        print(what, error.strerror)\n"
      "a, b = socket.socketpair(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
      "value = ctypes.c_int(1 << 20)\n"
      "def option(level, name):\n"
      "    return libc.syscall(54, ctypes.c_long(a.fileno()), ctypes.c_long(level),\n"
      "                        ctypes.c_long(name), ctypes.byref(value), ctypes.c_long(4))\n"
      "said('SO_SNDBUF', option(1, 7))\n"
      "said('SO_RCVBUF', option(1, 8))\n"
      "said('SO_SNDBUF in a wider word', option(1, (1 << 32) | 7))\n"
      "said('SO_SNDBUF at a wider level', option((1 << 32) | 1, 7))\n"
      "said('SO_PASSCRED', option(1, 16))\n"
      "said('SO_PEEK_OFF', option(1, 42))\n"
      "tried('send to the peer', lambda: a.send(b'x'))\n"
      "named = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
      "named.bind('\\0corvella-named-%d' % os.getpid())\n"
      "tried('sendto a name', lambda: a.sendto(b'x', named.getsockname()))\n"
      "listener = socket.socket(socket.AF_UNIX)\n"
      "listener.bind('\\0corvella-listener-%d' % os.getpid())\n"
      "listener.listen(4)\n"
      "tried('connect', lambda: socket.socket(socket.AF_UNIX).connect(listener.getsockname()))\n"
      "tried('mkfifo', lambda: os.mkfifo('fifo'))\n"
      "tried('mknod of a file', lambda: os.mknod('plain'))\n"
      "tried('mknod of a device', lambda: os.mknod('null', 0o20600, os.makedev(1, 3)))\n";
  const std::string charged =
      "SO_SNDBUF ok\nSO_RCVBUF ok\nSO_SNDBUF in a wider word ok\nSO_SNDBUF at a wider level ok\n"
      "SO_PASSCRED ok\nSO_PEEK_OFF ok\nsend to the peer ok\nsendto a name ok\nconnect ok\n"
      "mkfifo ok\nmknod of a file ok\nmknod of a device Operation not permitted\n";
  const std::string refused = "Operation not permitted";
  const std::string counted =
      "SO_SNDBUF " + refused + "\nSO_RCVBUF " + refused + "\nSO_SNDBUF in a wider word " + refused +
      "\nSO_SNDBUF at a wider level " + refused +
      "\nSO_PASSCRED ok\nSO_PEEK_OFF ok\nsend to the peer ok\nsendto a name " + refused +
      "\nconnect " + refused +
      "\nmkfifo ok\nmknod of a file ok\nmknod of a device Operation not permitted\n";
  const std::optional<stdfs::path> found = memory_group_parent();
  std::vector<Road> roads = {{"counted", std::nullopt, counted}};
  if (found) roads.push_back({"group", found, charged});
  // The counted road again after the group's: each run's filter is its own road's.
  roads.push_back({"counted again", std::nullopt, counted});
  expect_on_roads("socket-bounds", code, roads);
}

// A thread starts only as the C library starts one: sharing its process's memory, signal
// handlers, descriptor table and folder. A clone with CLONE_THREAD that leaves any of them out
// is refused (EPERM), a process (fork's flags, posix_spawn's CLONE_VFORK) and clone3 answer
// ENOSYS, and the threads of threading, a pool and asyncio's executor run.
TEST(Sandbox, a_thread_starts_only_with_its_process_s_memory_descriptors_and_folder) {
  const std::string code =
      "import asyncio, concurrent.futures, ctypes, os, threading\n"
      "libc = ctypes.CDLL(None, use_errno=True)\n"
      "libc.syscall.restype = ctypes.c_long\n"
      "VM, FS, FILES, SIGHAND, THREAD, VFORK = 0x100, 0x200, 0x400, 0x800, 0x10000, 0x4000\n"
      "def clone(what, flags):\n"
      "    rc = libc.syscall(56, ctypes.c_long(flags), ctypes.c_long(0), 0, 0, 0)\n"
      "    print(what, 'started' if rc >= 0 else os.strerror(ctypes.get_errno()))\n"
      "clone('own table', VM | SIGHAND | THREAD | FS)\n"
      "clone('own folder', VM | SIGHAND | THREAD | FILES)\n"
      "clone('own table and folder', VM | SIGHAND | THREAD)\n"
      "clone('own table, high bits', (1 << 40) | VM | SIGHAND | THREAD | FS)\n"
      "clone('a process', 17)\n"
      "clone('a process sharing all', VM | FS | FILES | SIGHAND | 17)\n"
      "clone('posix_spawn', VM | VFORK | 17)\n"
      "rc = libc.syscall(435, ctypes.c_void_p(0), ctypes.c_long(88))\n"
      "print('clone3', os.strerror(ctypes.get_errno()))\n"
      "got = []\n"
      "t = threading.Thread(target=lambda: got.append(1)); t.start(); t.join()\n"
      "with concurrent.futures.ThreadPoolExecutor(4) as pool:\n"
      "    got += pool.map(lambda n: n, range(8))\n"
      "async def main():\n"
      "    return await asyncio.get_running_loop().run_in_executor(None, lambda: 5)\n"
      "got.append(asyncio.run(main()))\n"
      "print('threads', sum(got))\n";
  const std::string refused = "Operation not permitted";
  const std::string none = "Function not implemented";
  const std::string expected = "own table " + refused + "\nown folder " + refused +
                               "\nown table and folder " + refused + "\nown table, high bits " +
                               refused + "\na process " + none + "\na process sharing all " + none +
                               "\nposix_spawn " + none + "\nclone3 " + none + "\nthreads 34\n";
  std::vector<Road> roads = {{"counted", std::nullopt, expected}};
  if (const std::optional<stdfs::path> found = memory_group_parent())
    roads.push_back({"group", found, expected});
  expect_on_roads("thread-flags", code, roads);
}

// What would hold more than the count credits, or make every look late, is refused by its
// arguments (EPERM), while what ordinary code calls passes: sendfile into a pipe or a socket
// (whose slots would pin the file's page-cache folios; shutil and socket.sendfile fall back to
// copies), a pipe sized past its default 64 KiB (on the size's low 32 bits, as the kernel reads
// it), close_range with CLOSE_RANGE_UNSHARE and unshare (a descriptor table of the thread's own),
// and a thread's clone with any flag past the C library's (CLONE_PIDFD, CLONE_VFORK, CLONE_PARENT).
TEST(Sandbox, calls_that_hold_what_no_count_sees_are_refused_by_their_arguments) {
  const std::string code =
      "import ctypes, fcntl, os, shutil, socket\n"
      "libc = ctypes.CDLL(None, use_errno=True)\n"
      "libc.syscall.restype = ctypes.c_long\n"
      "def said(what, rc):\n"
      "    print(what, 'ok' if rc >= 0 else os.strerror(ctypes.get_errno()))\n"
      "def tried(what, call):\n"
      "    try:\n"
      "        call()\n"
      "        print(what, 'ok')\n"
      "    except OSError as error:\n"
      "        print(what, error.strerror)\n"
      "ALL = 0x100 | 0x200 | 0x400 | 0x800 | 0x10000\n"
      "for what, extra in (('CLONE_PIDFD', 0x1000), ('CLONE_VFORK', 0x4000), ('CLONE_PARENT', "
      "0x8000)):\n"
      "    said('clone ' + what, libc.syscall(56, ctypes.c_long(ALL | extra), ctypes.c_long(0), 0, "
      "0, 0))\n"
      "with open('data', 'wb') as f: f.write(b'd' * (1 << 20))\n"
      "source = os.open('data', os.O_RDONLY)\n"
      "r, w = os.pipe()\n"
      "a, b = socket.socketpair()\n"
      "tried('sendfile into a pipe', lambda: os.sendfile(w, source, 0, 4096))\n"
      "tried('sendfile into a socket', lambda: os.sendfile(a.fileno(), source, 0, 4096))\n"
      "for what, size in (('64 KiB', 65536), ('4 KiB', 4096), ('4 KiB in a wider word', (1 << 32) "
      "| 4096),\n"
      "                   ('1 MiB', 1 << 20), ('1 MiB in a wider word', (1 << 32) | (1 << 20))):\n"
      "    said('a pipe of ' + what, libc.fcntl(w, 1031, ctypes.c_long(size)))\n"
      "said('close_range', libc.syscall(436, ctypes.c_long(900), ctypes.c_long(950), "
      "ctypes.c_long(0)))\n"
      "said('close_range unsharing', libc.syscall(436, ctypes.c_long(900), ctypes.c_long(950), "
      "ctypes.c_long(2)))\n"
      "said('unshare of the table', libc.syscall(272, ctypes.c_long(0x400)))\n"
      "tried('shutil.copyfile', lambda: shutil.copyfile('data', 'copy'))\n"
      "print('copied', os.path.getsize('copy'))\n"
      "with open('data', 'rb') as f:\n"
      "    tried('socket.sendfile', lambda: a.sendfile(f, 0, 4096))\n"
      "print('received', len(b.recv(8192)))\n";
  const std::string refused = "Operation not permitted";
  const std::string expected =
      "clone CLONE_PIDFD " + refused + "\nclone CLONE_VFORK " + refused + "\nclone CLONE_PARENT " +
      refused + "\nsendfile into a pipe " + refused + "\nsendfile into a socket " + refused +
      "\na pipe of 64 KiB ok\na pipe of 4 KiB ok\na pipe of 4 KiB in a wider word ok\na pipe of 1 "
      "MiB " +
      refused + "\na pipe of 1 MiB in a wider word " + refused +
      "\nclose_range ok\nclose_range unsharing " + refused + "\nunshare of the table " + refused +
      "\nshutil.copyfile ok\ncopied 1048576\nsocket.sendfile ok\nreceived 4096\n";
  std::vector<Road> roads = {{"counted", std::nullopt, expected}};
  if (const std::optional<stdfs::path> found = memory_group_parent())
    roads.push_back({"group", found, expected});
  expect_on_roads("narrowed-calls", code, roads);
}

// What a thread with a descriptor table of its own holds: its body (run on a stack of its own by
// the C library's clone without CLONE_FILES) takes `locks` one-byte locks on each of `fds`,
// then says so on `done` and waits.
struct OwnTableWork {
  const std::vector<int>* fds;
  int locks;
  int done;
};

void take_locks(const std::vector<int>& fds, int locks) {
  for (const int fd : fds) {
    for (int n = 0; n < locks; ++n) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 2 * n;
      lock.l_len = 1;
      // A raw call: a thread made so shares the C library's thread state with its maker.
      (void)::syscall(SYS_fcntl, fd, F_SETLK, &lock);
    }
  }
}

int own_table_thread(void* argument) {
  const auto* work = static_cast<const OwnTableWork*>(argument);
  take_locks(*work->fds, work->locks);
  const char byte = 1;
  (void)::syscall(SYS_write, work->done, &byte, 1);
  for (;;)
    (void)::syscall(SYS_pause);
}

// A child process (not sandboxed) whose thread made without CLONE_FILES holds files' locks, a
// removed file and a socket pair in its own copy of the table, its own process having closed
// them: the count reads every table its threads hold. Beside it, locks on pipes and sockets
// held in the process's own table count as a file's do (a lock shows at the descriptors of the
// open file it was taken through: a pipe's read end shows none of its write end's).
TEST(SandboxMemoryBound, every_threads_descriptor_table_and_every_descriptors_locks_are_counted) {
  const stdfs::path folder = *corvella_system::process_temp_folder() / "own-table";
  (void)remove_tree(folder);
  stdfs::create_directories(folder);
  struct Case {
    const char* name;
    bool own_thread;
    const char* object;  // "file", "pipe" or "socket"
    int objects;         // each with 1,000 locks
    bool past_bound;
  };
  const Case cases[] = {
      {"a thread's own table, files' locks", true, "file", 70, true},
      {"a thread's own table, files' locks under the bound", true, "file", 30, false},
      {"pipes' locks", false, "pipe", 70, true},
      {"pipes' locks under the bound, both their ends held", false, "pipe", 60, false},
      {"sockets' locks", false, "socket", 70, true},
  };
  constexpr int locks = 1000;
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      std::vector<int> fds;
      for (int n = 0; n < one.objects; ++n) {
        int ends[2] = {-1, -1};
        if (std::string_view(one.object) == "file") {
          ends[1] = ::open((folder / ("locked" + std::to_string(n))).c_str(),
                           O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        } else if (std::string_view(one.object) == "pipe") {
          if (::pipe(ends) != 0) ::_exit(2);
        } else if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
          ::_exit(2);
        }
        if (ends[1] < 0) ::_exit(2);
        fds.push_back(ends[1]);
      }
      // A removed file of 8 MiB and a socket pair, held too.
      const stdfs::path removed = folder / "removed";
      const int file = ::open(removed.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const std::string block(1 << 20, 'x');
      for (int n = 0; n < 8; ++n)
        if (::write(file, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
          ::_exit(3);
      (void)::fsync(file);
      int sockets[2];
      int done[2];
      if (file < 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0 || ::pipe(done) != 0)
        ::_exit(4);
      if (one.own_thread) {
        OwnTableWork work{&fds, locks, done[1]};
        static char stack[1 << 16];
        if (::clone(own_table_thread, stack + sizeof stack, CLONE_VM | CLONE_SIGHAND | CLONE_THREAD,
                    &work) < 0)
          ::_exit(6);
        char byte = 0;
        if (::read(done[0], &byte, 1) != 1) ::_exit(7);
        // Only the thread's copy of the table holds them now.
        for (const int fd : fds)
          ::close(fd);
        ::close(file);
        ::close(sockets[0]);
        ::close(sockets[1]);
        (void)::unlink(removed.c_str());
      } else {
        take_locks(fds, locks);
      }
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(9);
      for (;;)
        ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool made = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(made) << "the child made what it holds";
    SandboxMemory memory(64u << 20, true);
    const std::uint64_t bytes = memory.measure(::getpid());
    EXPECT_EQ(memory.past_lock_bound(), one.past_bound) << bytes;
    if (one.own_thread) {
      // The socket pair, the locks, and the removed file's blocks on its file system.
      EXPECT_GE(bytes, 2 * counted_socket_bytes() +
                           static_cast<std::uint64_t>(one.objects * locks) * posix_lock_bytes);
      const HeldFiles held = unlinked_files(::getpid(), {folder});
      EXPECT_GE(held.bytes, 8u << 20);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  (void)remove_tree(folder);
}

// The cgroup v1 group of `controller` that /proc names for a process (or one of this process's
// threads, "self/task/TID").
std::string legacy_group_of(const std::string& process, const std::string& controller) {
  std::ifstream named("/proc/" + process + "/cgroup");
  for (std::string line; std::getline(named, line);) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    std::stringstream names(line.substr(first + 1, second - first - 1));
    for (std::string name; std::getline(names, name, ',');)
      if (name == controller) return line.substr(second + 1);
  }
  return {};
}

// On cgroup v1 a run's bwrap is born in its groups (the thread that starts it enters them alone
// and comes back), so that nothing is moved while the run starts: the live child is in its
// run's memory and pids groups from its start, and no thread of this process is left in one,
// run after run.
TEST(SandboxMemoryBound, a_run_on_cgroup_v1_is_born_in_its_groups_and_its_starter_comes_back) {
  const GroupParents parents = group_parents();
  std::cout << "the sandbox's road here: " << group_road_text(parents) << "\n";
  if (parents.road != GroupRoad::legacy || !parents.memory) {
    std::cout << "not the cgroup v1 road: the run's processes move into their groups\n";
    return;
  }
  const std::string own_memory = legacy_group_of("self", "memory");
  const std::string own_pids = legacy_group_of("self", "pids");
  for (int run = 0; run < 3; ++run) {
    SandboxJob job = bash_job("born-test", "read -r line; echo \"got $line\"");
    job.memory_limit = 256u << 20;
    auto child = sandbox_spawn(job);
    ASSERT_TRUE(child) << child.error();
    const std::string bwrap = std::to_string(child->group());
    const std::string memory = legacy_group_of(bwrap, "memory");
    EXPECT_NE(memory.find("/corvella-run-" + std::to_string(::getpid()) + "-"), std::string::npos)
        << memory;
    if (parents.pids) {
      const std::string pids = legacy_group_of(bwrap, "pids");
      EXPECT_EQ(pids.substr(pids.rfind('/')), memory.substr(memory.rfind('/'))) << pids;
    }
    for (const auto& task : stdfs::directory_iterator("/proc/self/task")) {
      const std::string tid = "self/task/" + task.path().filename().string();
      EXPECT_EQ(legacy_group_of(tid, "memory"), own_memory) << tid;
      if (parents.pids) {
        EXPECT_EQ(legacy_group_of(tid, "pids"), own_pids) << tid;
      }
    }
    ASSERT_EQ(::write(child->input(), "one\n", 4), 4);
    std::string said;
    char buffer[64];
    while (said.find('\n') == std::string::npos) {
      const ssize_t got = ::read(child->output(), buffer, sizeof buffer);
      ASSERT_GT(got, 0);
      said.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(said, "got one\n");
  }
}

TEST(Sandbox, a_missing_granted_path_stops_the_run_before_it_starts) {
  SandboxJob job = bash_job("missing-test", "echo ran");
  job.read_paths = {"/nonexistent/corvella-path"};
  auto outcome = sandbox_run(job);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "/nonexistent/corvella-path: No such file or directory");
  EXPECT_EQ(file_text(job.stdout_file), "");
}

TEST(Sandbox, exit_codes_come_back_and_timeout_zero_times_out) {
  auto outcome = sandbox_run(bash_job("exit-test", "exit 7"));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{Exited{7}});

  SandboxJob job = bash_job("timeout-test", "exec /usr/bin/sleep 30");
  job.timeout = 0s;
  const auto started = std::chrono::steady_clock::now();
  outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{TimedOut{}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
}

TEST(Sandbox, no_process_of_a_run_survives_a_timeout_kill_or_a_release) {
  // A timed-out run.
  // The program inside leaves bwrap's group (--new-session): it must be gone all the same.
  // The sleeps' lengths carry this process's id, so that a test run beside this one (another
  // build's) has processes of other names.
  const std::string mark = std::to_string(::getpid());
  SandboxJob job = bash_job("kill-test", "exec /usr/bin/sleep 31." + mark);
  job.timeout = 300ms;
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, SandboxOutcome{TimedOut{}});
  EXPECT_TRUE(all_gone(processes_running("31." + mark + std::string(1, '\0')), 3s));

  // A released live child, with a process tree inside (bwrap's own and the program), found by
  // its command line and, where /proc lists children, by descent.
  SandboxJob live = bash_job("release-test", "exec /usr/bin/sleep 27." + mark);
  auto child = sandbox_spawn(live);
  ASSERT_TRUE(child) << child.error();
  std::vector<pid_t> inside;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    inside = processes_running("27." + mark + std::string(1, '\0'));
    if (!inside.empty()) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(inside.empty());
  for (pid_t pid : descendants(child->group()))
    inside.push_back(pid);
  inside.push_back(child->group());
  const auto released = std::chrono::steady_clock::now();
  child->release();
  EXPECT_LT(std::chrono::steady_clock::now() - released, 2500ms);
  EXPECT_TRUE(all_gone(inside, 3s));
}

// Every way a run is ended leaves none of its processes behind once the call has returned: a
// process of the run holds what it had open or mapped (a removed file's blocks, its memory) until
// its exit is through, and the next run, or its quota's count, begins right after. The program
// holds 1 GiB, so that its exit takes a while after bwrap's own.
TEST(Sandbox, every_way_a_run_ends_leaves_none_of_its_processes_once_the_call_returns) {
  const std::string mark = "ends." + std::to_string(::getpid());
  const std::string start =
      "import os, threading, time\n"
      "held = bytearray(1 << 30)\n"
      "for at in range(0, len(held), 4096): held[at] = 1\n"
      "print('ready', flush=True)\n"
      "while not os.path.exists('go'): time.sleep(0.01)\n";
  struct Row {
    std::string name;
    std::string then;
    std::function<void(SandboxJob&)> set;
    std::optional<SandboxOutcome> outcome;  // none: told as stopped
  };
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const std::vector<Row> rows = {
      {"timed out", "time.sleep(60)\n", [](SandboxJob& job) { job.timeout = 3s; }, TimedOut{}},
      {"stopped", "time.sleep(60)\n", [&](SandboxJob& job) { job.stop = stop; }, std::nullopt},
      {"over its quota",
       "with open('big', 'wb') as f:\n"
       "    for _ in range(64): f.write(b'q' * (1 << 20)); f.flush()\n"
       "time.sleep(60)\n",
       [](SandboxJob& job) { job.folder_quota = 16u << 20; }, OverQuota{}},
      {"over its memory",
       "try:\n"
       "    with open('/dev/shm/fill', 'wb') as f:\n"
       "        for _ in range(1024): f.write(b'm' * (1 << 20))\n"
       "except OSError: pass\n"
       "time.sleep(60)\n",
       [](SandboxJob& job) { job.memory_limit = 1536u << 20; }, OverMemory{}},
      {"past its tasks",
       "threading.stack_size(1 << 16)\n"
       "def wait(): time.sleep(60)\n"
       "for _ in range(2000):\n"
       "    try: threading.Thread(target=wait, daemon=True).start()\n"
       "    except RuntimeError: break\n"
       "time.sleep(60)\n",
       [](SandboxJob& job) { job.memory_limit = 2048u << 20; }, OverTasks{}},
      {"a live child released", "time.sleep(60)\n", [](SandboxJob&) {}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The mark ends the code, so that each process of the run carries it in its command line.
    SandboxJob job = python_job("ends-test", start + row.then + "# " + mark + "\n");
    job.timeout = 60s;
    stop->store(false);
    row.set(job);
    (void)stdfs::remove(job.work_dir / "go");
    const bool live = row.name == "a live child released";
    std::optional<SandboxedChild> child;
    std::jthread runner;
    std::optional<std::expected<SandboxOutcome, std::string>> outcome;
    if (live) {
      auto spawned = sandbox_spawn(job);
      ASSERT_TRUE(spawned) << spawned.error();
      child.emplace(std::move(*spawned));
    } else {
      runner = std::jthread([&] { outcome = sandbox_run(job); });
    }
    // Waited for: the program's "ready" (its memory held), then each process of the run, held
    // by a pidfd so that a number used again is never taken for it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto ready = [&] {
      if (live) {
        pollfd out{child->output(), POLLIN, 0};
        return ::poll(&out, 1, 0) == 1;
      }
      return file_text(job.stdout_file) == "ready\n";
    };
    while (!ready() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(ready()) << "the program never said it was ready: " << file_text(job.stderr_file);
    std::vector<corvella_system::UniqueFd> ends;
    for (pid_t pid : processes_running(mark))
      if (corvella_system::UniqueFd end(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); end)
        ends.push_back(std::move(end));
    ASSERT_GE(ends.size(), 2u) << "bwrap and the program, found by their command lines";
    std::ofstream(job.work_dir / "go") << "";
    stop->store(true);
    if (live) {
      child->release();
    } else {
      runner.join();
      ASSERT_TRUE(outcome);
      if (row.outcome) {
        ASSERT_TRUE(*outcome) << outcome->error();
        EXPECT_EQ(**outcome, *row.outcome) << file_text(job.stderr_file);
      } else {
        ASSERT_FALSE(*outcome);
        EXPECT_EQ(outcome->error(), stopped_run_text);
      }
    }
    std::size_t left = 0;
    for (const corvella_system::UniqueFd& end : ends) {
      pollfd gone{end.get(), POLLIN, 0};
      if (::poll(&gone, 1, 0) != 1) ++left;
    }
    EXPECT_EQ(left, 0u) << "processes of the run still there when the call returned";
  }
}

TEST(Sandbox, a_stop_ends_the_run_with_its_processes) {
  // With and without a folder quota (the two ways the run is waited for).
  const std::string mark = std::to_string(::getpid());
  for (const bool quota : {true, false}) {
    SandboxJob job = bash_job("stop-test", "exec /usr/bin/sleep 29." + mark);
    job.timeout = 60s;
    if (quota) job.folder_quota = 1 << 20;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    job.stop = stop;
    std::jthread presser([stop] {
      std::this_thread::sleep_for(300ms);
      stop->store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    auto outcome = sandbox_run(job);
    ASSERT_FALSE(outcome) << "quota " << quota;
    EXPECT_EQ(outcome.error(), stopped_run_text);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(all_gone(processes_running("29." + mark + std::string(1, '\0')), 3s));
  }
}

TEST(Sandbox, a_live_child_talks_over_its_pipes_and_sees_the_end_of_its_input) {
  SandboxJob job =
      bash_job("pipe-test", "while read -r line; do echo \"got $line\"; done; echo end");
  auto child = sandbox_spawn(job);
  ASSERT_TRUE(child) << child.error();
  ASSERT_EQ(::write(child->input(), "one\ntwo\n", 8), 8);
  std::string said;
  char buffer[256];
  while (said.find("got two\n") == std::string::npos) {
    const ssize_t got = ::read(child->output(), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    said.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(said, "got one\ngot two\n");
}

TEST(SandboxFolder, a_planted_link_is_replaced_and_never_followed) {
  auto parent = corvella_system::process_temp_folder();
  ASSERT_TRUE(parent);
  const stdfs::path outside = *parent / "outside-target";
  stdfs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  stdfs::create_directory_symlink(outside, *parent / "planted");
  auto folder = sandbox_folder("planted");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_FALSE(stdfs::is_symlink(*folder));
  EXPECT_TRUE(stdfs::is_empty(*folder));
  EXPECT_TRUE(stdfs::exists(outside / "keep.txt"));
  EXPECT_EQ(stdfs::status(*folder).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
}

// A file carried again into a run's folder while one of the run's processes reads it (a waiting
// runner still reading its own module when its job's files come in) is replaced whole: the
// reader keeps the whole file it opened, and a new open reads the new one. Written over in place,
// the reader met the new text (or a cut one, mid-copy: an IndentationError in the runner).
TEST(WorkFolderCopy, a_file_carried_in_again_is_replaced_whole_under_its_reader) {
  auto parent = corvella_system::process_temp_folder();
  ASSERT_TRUE(parent);
  const stdfs::path host = *parent / "carried-host";
  const stdfs::path view = *parent / "carried-view";
  stdfs::create_directories(host);
  stdfs::create_directories(view);
  const std::string first(300000, 'a');
  const std::string second(200000, 'b');
  std::ofstream(host / "module.py", std::ios::binary) << first;
  corvella_system::UniqueFd view_fd(::open(view.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(view_fd);
  const WorkFolder folder(std::move(view_fd), host, {}, {});
  ASSERT_TRUE(folder.copy_in());
  corvella_system::UniqueFd reader(::open((view / "module.py").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(reader);
  std::ofstream(host / "module.py", std::ios::binary | std::ios::trunc) << second;
  ASSERT_TRUE(folder.copy_in(false));
  std::string read(400000, '\0');
  const ssize_t got = ::pread(reader.get(), read.data(), read.size(), 0);
  ASSERT_GE(got, 0);
  read.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(read.size(), first.size());
  EXPECT_EQ(read.find('b'), std::string::npos) << "the open file was written over in place";
  std::ifstream now(view / "module.py", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(now), {}), second);
  // No part file is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(view))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"module.py"});
}

TEST(CanonicalPath, resolves_links_and_names_a_missing_path_in_its_error) {
  auto parent = corvella_system::process_temp_folder();
  ASSERT_TRUE(parent);
  stdfs::create_directories(*parent / "real");
  std::error_code ignored;
  stdfs::create_directory_symlink(*parent / "real", *parent / "link", ignored);
  EXPECT_EQ(canonical_path(*parent / "link").value(), canonical_path(*parent / "real").value());
  EXPECT_EQ(canonical_path("/nonexistent/x").error(), "/nonexistent/x: No such file or directory");
}

}  // namespace
}  // namespace corvella::sandbox

namespace corvella::sandbox {
namespace {

// A bwrap that fails its first `failures` starts as one refused its user namespace does, then is
// the real one; each python call after it is answered in turn.
TEST(SandboxContainer,
     a_failed_trial_is_tried_again_at_the_next_call_and_hinted_only_when_repeated) {
  const std::string said = "bwrap: Creating new namespace failed: Resource temporarily unavailable";
  const std::string first = "making the sandbox's container: " + said;
  struct Case {
    int failures;
    std::vector<std::string> answers;  // per python call: its output, or the failure
  };
  const Case cases[] = {
      {1, {first, "ran\n", "ran\n"}},
      {2, {first, first + std::string(container_refused_hint), "ran\n", "ran\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    auto folder = sandbox_folder("bwrap-stand-in");
    ASSERT_TRUE(folder) << folder.error();
    const stdfs::path stand_in = *folder / "bwrap";
    const stdfs::path count = *folder / "starts";
    std::ofstream(stand_in) << "#!/bin/sh\n"
                            << "echo x >> '" << count.string() << "'\n"
                            << "if [ \"$(wc -l < '" << count.string() << "')\" -le " << c.failures
                            << " ]; then\n"
                            << "  echo '" << said << "' >&2\n  exit 1\nfi\n"
                            << "exec /usr/bin/bwrap \"$@\"\n";
    stdfs::permissions(stand_in, stdfs::perms::owner_all);
    set_container_bwrap_for_tests(stand_in);
    std::vector<std::string> answers;
    for (std::size_t call = 0; call < c.answers.size(); ++call) {
      SandboxJob job = bash_job("python-call", "");
      job.program = "/usr/bin/python3";
      job.args = {"-c", "print('ran')"};
      auto outcome = sandbox_run(job);
      answers.push_back(outcome ? file_text(job.stdout_file) : outcome.error());
    }
    EXPECT_EQ(answers, c.answers);
    // Once bwrap works, the trial is not run again.
    EXPECT_EQ(file_text(count).size(), 2u * (c.failures + 1));
    set_container_bwrap_for_tests(std::string(corvella_system::bwrap_program));
  }
}

TEST(SandboxContainer, a_refused_container_names_bwrap_and_the_user_namespaces_to_check) {
  EXPECT_EQ(container_failure_text("bwrap: setting up uid map: Operation not permitted"),
            "making the sandbox's container: bwrap: setting up uid map: Operation not permitted" +
                std::string(container_refused_hint));
  EXPECT_EQ(container_failure_text("bwrap: Creating new namespace failed: No space left on device"),
            "making the sandbox's container: bwrap: Creating new namespace failed: No space left "
            "on device" +
                std::string(container_refused_hint));
  // bwrap that cannot be started, or a refusal of something else, is no namespace's.
  EXPECT_EQ(container_failure_text("Permission denied"),
            "making the sandbox's container: Permission denied");
  EXPECT_EQ(container_failure_text("bwrap: Can't mount proc on /newroot/proc: Permission denied"),
            "making the sandbox's container: bwrap: Can't mount proc on /newroot/proc: Permission "
            "denied");
  EXPECT_NE(std::string(container_refused_hint).find("bwrap"), std::string::npos);
  EXPECT_NE(std::string(container_refused_hint).find("user namespaces"), std::string::npos);
  EXPECT_EQ(container_failure_text("bwrap ended with status 1"),
            "making the sandbox's container: bwrap ended with status 1");
}

TEST(FolderUsage, counts_the_trees_blocks_without_following_links) {
  auto folder = sandbox_folder("usage-" + std::to_string(::getpid()));
  ASSERT_TRUE(folder) << folder.error();
  const auto empty = folder_usage({*folder});
  ASSERT_TRUE(empty);
  std::filesystem::create_directories(*folder / "a" / "b");
  std::ofstream(*folder / "a" / "b" / "big.bin") << std::string(1 << 20, 'x');
  std::filesystem::create_directory_symlink("/usr", *folder / "usr");
  const auto used = folder_usage({*folder});
  ASSERT_TRUE(used);
  EXPECT_GE(*used - *empty, std::uint64_t{1} << 20);
  EXPECT_LT(*used - *empty, std::uint64_t{2} << 20);  // the link's target is not counted
  std::filesystem::remove_all(*folder);
}

// Runs `body` in a child process as a user other than root (nobody, when this one is root) and
// gives its exit code; the child's failures are its exit codes.
int as_unprivileged_user(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 &&
        (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(FolderUsage, a_deep_tree_and_a_folder_its_owner_may_not_read_are_measured_whole) {
  auto made = sandbox_folder("usage-deep-" + std::to_string(::getpid()));
  ASSERT_TRUE(made) << made.error();
  const std::filesystem::path folder = *made;
  // The tree belongs to the user that measures it, as a chat's folder belongs to the add-in's.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::filesystem::path parent = folder.parent_path();
  struct stat parent_info {};
  ASSERT_EQ(::stat(parent.c_str(), &parent_info), 0);
  ASSERT_EQ(::chmod(parent.c_str(), 0711), 0);
  const int code = as_unprivileged_user([&] {
    const std::filesystem::path tree = folder / "tree";
    std::error_code error;
    // 300 folders deep, each beside a folder with a small file (so that the walk comes back to
    // folders it let go), and a folder of mode 0 that holds 1 MiB.
    std::filesystem::path deep = tree;
    for (int n = 0; n < 300; ++n) {
      deep /= "d";
      if (!std::filesystem::create_directories(deep.parent_path() / "e", error)) return 1;
      std::ofstream(deep.parent_path() / "e" / "f") << "x";
    }
    if (!std::filesystem::create_directories(deep, error)) return 1;
    if (!std::filesystem::create_directories(tree / "closed" / "inner", error)) return 2;
    std::ofstream(tree / "closed" / "inner" / "big.bin") << std::string(1 << 20, 'x');
    if (::chmod((tree / "closed").c_str(), 0) != 0) return 3;
    const FolderUsage usage = measure_folders({tree});
    if (usage.unmeasured) return 10;
    if (folder_usage({tree}) != usage.bytes) return 11;
    // Every block below the tree's top, as a walk that may read everything counts them.
    std::uint64_t blocks = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
      struct stat info {};
      if (::lstat(entry.path().c_str(), &info) != 0) return 12;
      blocks += static_cast<std::uint64_t>(info.st_blocks) * 512u;
    }
    if (usage.bytes != blocks || blocks < (1u << 20) + 300u) return 13;
    return 0;
  });
  ::chmod(parent.c_str(), parent_info.st_mode & 07777);
  EXPECT_EQ(code, 0);
  std::filesystem::remove_all(folder);
}

TEST(FolderUsage, a_folder_of_another_users_is_told_and_the_rest_is_measured) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user's";
  auto made = sandbox_folder("usage-other-" + std::to_string(::getpid()));
  ASSERT_TRUE(made) << made.error();
  const std::filesystem::path folder = *made;
  std::filesystem::create_directories(folder / "tree" / "theirs");
  std::ofstream(folder / "tree" / "mine.bin") << std::string(1 << 20, 'x');
  ASSERT_EQ(::chmod((folder / "tree" / "theirs").c_str(), 0), 0);
  ASSERT_EQ(::chown((folder / "tree").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((folder / "tree" / "mine.bin").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const std::filesystem::path parent = folder.parent_path();
  struct stat parent_info {};
  ASSERT_EQ(::stat(parent.c_str(), &parent_info), 0);
  ASSERT_EQ(::chmod(parent.c_str(), 0711), 0);
  const int code = as_unprivileged_user([&] {
    const FolderUsage usage = measure_folders({folder / "tree"});
    if (usage.unmeasured != "Permission denied") return 1;
    if (usage.bytes < (1u << 20)) return 2;
    if (folder_usage({folder / "tree"})) return 3;
    return 0;
  });
  ::chmod(parent.c_str(), parent_info.st_mode & 07777);
  EXPECT_EQ(code, 0);
  std::filesystem::remove_all(folder);
}

// As nobody, two runs in `folder`, which holds another user's folder of mode 0: the first is let
// run, the second is stopped past its quota; the exit code says which failed.
int runs_beside_an_unmeasurable_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "theirs");
  if (::chmod((folder / "theirs").c_str(), 0) != 0 || ::chown(folder.c_str(), 65534, 65534) != 0 ||
      ::chmod(folder.c_str(), 0700) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
      ::setresuid(65534, 65534, 65534) != 0)
    return 1;
  // Walked, and held by the kernel: the folder it can't read is left out of the run's tmpfs and
  // kept as it is outside.
  for (const bool kernel : {false, true}) {
    SandboxJob job;
    job.program = "/usr/bin/bash";
    job.work_dir = folder;
    job.stdout_file = folder / "output.txt";
    job.stderr_file = folder / "errors.txt";
    job.timeout = 20s;
    job.folder_quota = 1u << 20;
    job.kernel_quota = kernel;
    job.args = {"-c", "echo ran"};
    if (sandbox_run(job) != SandboxOutcome{Exited{0}}) return kernel ? 20 : 10;
    job.args = {"-c", "printf %3000000s x > big.bin; exec /usr/bin/sleep 5"};
    if (sandbox_run(job) != SandboxOutcome{OverQuota{}}) return kernel ? 21 : 11;
    struct stat theirs {};
    if (::lstat((folder / "theirs").c_str(), &theirs) != 0) return kernel ? 22 : 12;
    ::unlink((folder / "big.bin").c_str());
  }
  return 0;
}

// A run whose folders hold, when it starts, a part that can't be measured is let run, so that it
// may remove what it can; what can be measured is bounded all the same.
// Runs `body` on a folder named for the test in a process of its own (a death test started
// afresh, whose sandboxes are started by its own thread), expecting it to exit with 0; the folder
// goes afterwards.
void expect_in_own_process(const std::string& prefix,
                           int (*body)(const std::filesystem::path& folder)) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto folder_of = [&](pid_t test) {
    return std::filesystem::path("/tmp") / (prefix + std::to_string(test));
  };
  EXPECT_EXIT(std::exit(body(folder_of(::getppid()))), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(remove_tree(folder_of(::getpid())));
}

TEST(FolderUsage, a_run_that_starts_with_a_part_that_cant_be_measured_is_let_run) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user's";
  expect_in_own_process("corvella-unmeasured-", runs_beside_an_unmeasurable_folder);
}

// How a run ended, as words for a death test's own output.
std::string outcome_words(const std::expected<SandboxOutcome, std::string>& outcome) {
  if (!outcome) return "failed: " + outcome.error();
  return std::visit(
      [](const auto& ending) -> std::string {
        using Ending = std::decay_t<decltype(ending)>;
        if constexpr (std::is_same_v<Ending, Exited>) {
          return "exited with " + std::to_string(ending.code);
        } else if constexpr (std::is_same_v<Ending, OverQuota>) {
          return "over its quota" +
                 (ending.unmeasured ? ", unmeasured: " + *ending.unmeasured : std::string()) +
                 (ending.entries ? ", by entries" : "") + (ending.mapped_file ? ", mapped" : "");
        } else if constexpr (std::is_same_v<Ending, OverMemory>) {
          return "over its memory";
        } else if constexpr (std::is_same_v<Ending, OverTasks>) {
          return "over its tasks";
        } else {
          return "timed out";
        }
      },
      *outcome);
}

// As nobody, runs in folders of its own whose code leaves 6 MB behind folders of mode 0, once
// ending by itself within the quota and once stopped past it (12 MB more): each run's folder goes
// whole with its holder. The exit code says which step failed.
int runs_leaving_closed_folders(const std::filesystem::path& base) {
  std::filesystem::create_directories(base);
  if (::chown(base.c_str(), 65534, 65534) != 0 || ::chmod(base.c_str(), 0700) != 0 ||
      ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
    return 1;
  const std::string leave =
      "import os, time\n"
      "os.makedirs('a/b/c'); os.mkdir('d')\n"
      "for path in ('a/b/c/f', 'd/f'): open(path, 'wb').write(b'x' * 3000000)\n"
      "for path in ('a/b/c', 'a/b', 'a', 'd'): os.chmod(path, 0)\n";
  struct Case {
    std::string code;
    SandboxOutcome outcome;
  };
  const Case cases[] = {
      {leave, Exited{0}},
      {leave + "open('more.bin', 'wb').write(b'x' * 12000000)\ntime.sleep(20)\n", OverQuota{}},
  };
  int step = 10;
  for (const Case& c : cases) {
    const std::filesystem::path folder = base / std::to_string(step);
    if (::mkdir(folder.c_str(), 0700) != 0) return step;
    {
      OwnedFolder owned(folder);
      SandboxJob job;
      job.program = "/usr/bin/python3";
      job.args = {"-I", "-c", c.code};
      job.work_dir = folder;
      job.stdout_file = folder / "output.txt";
      job.stderr_file = folder / "errors.txt";
      job.timeout = 20s;
      job.folder_quota = 8u << 20;
      const auto outcome = sandbox_run(job);
      if (outcome != c.outcome) {
        std::fprintf(stderr, "run %d %s\n", step / 10, outcome_words(outcome).c_str());
        return step + 1;
      }
    }
    struct stat left {};
    if (::lstat(folder.c_str(), &left) == 0) return step + 2;
    step += 10;
  }
  return 0;
}

// What a run as a user other than root leaves behind folders it closed (mode 0) goes with its
// folder, on the path that ends by itself and on the stopped one.
TEST(SandboxFolder, a_run_leaving_closed_folders_leaves_nothing_behind) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can become another user here";
  expect_in_own_process("corvella-closed-", runs_leaving_closed_folders);
}

// A tree too deep for a walk that holds a descriptor for each level, with folders closed at many
// levels, is removed whole; a link inside is removed, never followed, and a path that was never
// there counts as gone.
TEST(SandboxFolder, remove_tree_takes_a_deep_tree_of_closed_folders_and_follows_no_link) {
  auto made = sandbox_folder("remove-tree-" + std::to_string(::getpid()));
  ASSERT_TRUE(made) << made.error();
  SandboxJob job = python_job("remove-tree-run", comb_code(3000) +
                                                     "for n in range(3000):\n"
                                                     "    os.chmod('a', 0); os.chdir('c')\n"
                                                     "open('f', 'w').write('x')\n");
  auto outcome = sandbox_run(job);
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_EQ(*outcome, SandboxOutcome{Exited{0}}) << file_text(job.stderr_file);
  std::ofstream(*made / "kept.txt") << "kept";
  ASSERT_EQ(::symlink(made->c_str(), (job.work_dir / "link").c_str()), 0);
  EXPECT_TRUE(remove_tree(job.work_dir));
  EXPECT_FALSE(stdfs::exists(job.work_dir));
  EXPECT_EQ(file_text(*made / "kept.txt"), "kept");
  EXPECT_TRUE(remove_tree(*made / "never-made"));
  EXPECT_TRUE(remove_tree(*made));
}

}  // namespace
}  // namespace corvella::sandbox
