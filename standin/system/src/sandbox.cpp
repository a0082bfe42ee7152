#include "system/sandbox.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <pthread.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvella_system {

namespace {

namespace stdfs = std::filesystem;

std::string error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The top-level links of a merged /usr (/lib -> usr/lib ...) are made again inside; a real
// folder in their place is bound read-only.
void add_root_entry(std::vector<std::string>& words, const char* path) {
  struct stat entry {};
  if (::lstat(path, &entry) != 0) return;
  if (S_ISLNK(entry.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path, target.data(), target.size());
    if (length <= 0) return;
    target.resize(static_cast<std::size_t>(length));
    words.insert(words.end(), {"--symlink", target, path});
  } else if (S_ISDIR(entry.st_mode)) {
    words.insert(words.end(), {"--ro-bind", path, path});
  }
}

void add_binds(std::vector<std::string>& words, std::string_view option,
               const std::vector<stdfs::path>& paths) {
  for (const stdfs::path& path : paths)
    words.insert(words.end(), {std::string(option), path.string(), path.string()});
}

// The one thread that starts every sandbox: bwrap's --die-with-parent watches the thread that
// started it, and this thread never ends. Its state is never freed, so it outlives every static.
class SandboxStarter {
 public:
  static SandboxStarter& instance() {
    static SandboxStarter* starter = new SandboxStarter();
    return *starter;
  }

  template <class Work>
  auto run(Work work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back([&task] { task(); });
    }
    ready_.notify_one();
    return result.get();
  }

 private:
  SandboxStarter() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    ::pthread_setname_np(::pthread_self(), "corvella-sandbox");
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

std::expected<SandboxProcess, std::string> start_bwrap(const SandboxSpawn& run) {
  auto filter = process_refusing_filter(run.shared_mappings);
  if (!filter) return std::unexpected(filter.error());
  SpawnRequest request;
  request.program = run.bwrap.string();
  request.args = sandbox_arguments(run, 3);
  if (run.file_size_limit || run.address_space_limit || run.open_files_limit) {
    // prlimit sets the limits on itself and then becomes bwrap: the process (and its group) is
    // the same, and every process of the sandbox inherits the limits.
    std::vector<std::string> words;
    if (run.file_size_limit) words.push_back("--fsize=" + std::to_string(*run.file_size_limit));
    if (run.address_space_limit)
      words.push_back("--as=" + std::to_string(*run.address_space_limit));
    if (run.open_files_limit) words.push_back("--nofile=" + std::to_string(*run.open_files_limit));
    words.insert(words.end(), {"--", run.bwrap.string()});
    words.insert(words.end(), request.args.begin(), request.args.end());
    request.program = std::string(prlimit_program);
    request.args = std::move(words);
  }
  request.streams.input = run.input;
  request.streams.output = run.output;
  request.streams.error = run.error;
  request.streams.fd3 = filter->get();
  request.streams.fd4 = run.start_gate;
  request.own_group = true;
  auto pid = spawn_process(request);
  if (!pid) return std::unexpected(pid.error().message());
  SandboxProcess process;
  process.pid = *pid;
  process.pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
  if (!process.pidfd) {
    const int error = errno;
    (void)kill_group(*pid);
    (void)wait_child(*pid);
    return std::unexpected(error_text(error));
  }
  return process;
}

}  // namespace

std::vector<std::string> sandbox_environment(const stdfs::path& work_dir) {
  return {"TEMP=" + work_dir.string(), "TMP=" + work_dir.string(), "PATH=/usr/bin", "LANG=C.UTF-8"};
}

std::vector<std::string> sandbox_arguments(const SandboxSpawn& run, int filter_fd) {
  // A user namespace of its own in every case, in which no further one can be made.
  std::vector<std::string> words = {"--unshare-all",
                                    "--unshare-user",
                                    "--disable-userns",
                                    "--die-with-parent",
                                    "--new-session",
                                    "--cap-drop",
                                    "ALL",
                                    "--ro-bind",
                                    "/usr",
                                    "/usr"};
  for (const char* path : {"/lib", "/lib64", "/bin"})
    add_root_entry(words, path);
  words.insert(words.end(), {"--proc", "/proc", "--dev", "/dev"});
  // The RAM-backed folders before the binds, so that a granted path below /tmp is bound over
  // its tmpfs rather than hidden by it.
  const std::string ram_size = std::to_string(run.ram_folder_bytes);
  for (std::string_view folder : sandbox_ram_folders)
    words.insert(words.end(), {"--size", ram_size, "--tmpfs", std::string(folder)});
  add_binds(words, "--ro-bind", run.read_only);
  add_binds(words, "--bind", run.writable);
  add_binds(words, "--ro-bind", run.read_only_over);
  // The root's and /dev's own tmpfs take no writes (each remount leaves the mounts below it).
  words.insert(words.end(), {"--remount-ro", "/dev", "--remount-ro", "/"});
  words.push_back("--clearenv");
  for (const std::string& entry : sandbox_environment(run.work_dir)) {
    const std::size_t equals = entry.find('=');
    words.insert(words.end(), {"--setenv", entry.substr(0, equals), entry.substr(equals + 1)});
  }
  if (run.start_gate) words.insert(words.end(), {"--block-fd", "4"});
  words.insert(words.end(), {"--chdir", run.work_dir.string(), "--seccomp",
                             std::to_string(filter_fd), "--", run.program.string()});
  words.insert(words.end(), run.args.begin(), run.args.end());
  return words;
}

std::expected<UniqueFd, std::string> process_refusing_filter(bool shared_mappings) {
  scmp_filter_ctx context = ::seccomp_init(SCMP_ACT_ALLOW);
  if (context == nullptr) return std::unexpected(std::string("seccomp_init failed"));
  const auto refused = SCMP_ACT_ERRNO(ENOSYS);
  int rc = ::seccomp_rule_add(context, refused, SCMP_SYS(fork), 0);
  if (rc == 0) rc = ::seccomp_rule_add(context, refused, SCMP_SYS(vfork), 0);
  if (rc == 0) rc = ::seccomp_rule_add(context, refused, SCMP_SYS(clone3), 0);
  if (rc == 0) {
    rc = ::seccomp_rule_add(context, refused, SCMP_SYS(clone), 1,
                            SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
  }
  // No namespace is made or joined (bwrap's --disable-userns stops new user namespaces, and
  // with them every other kind), and no System V shared memory segment, which would outlive
  // its mapping unseen by the run's memory count.
  const auto forbidden = SCMP_ACT_ERRNO(EPERM);
  for (const int call : {SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(shmget)}) {
    if (rc == 0) rc = ::seccomp_rule_add(context, forbidden, call, 0);
  }
  // No descriptor is sent over a socket (SCM_RIGHTS): a file held in a socket's queue after its
  // names and descriptors are gone keeps its disk, which no look from outside finds. io_uring
  // could send one (and do any other call) past the filter, so it is refused too.
  for (const int call : {SCMP_SYS(sendmsg), SCMP_SYS(sendmmsg), SCMP_SYS(io_uring_setup)}) {
    if (rc == 0) rc = ::seccomp_rule_add(context, forbidden, call, 0);
  }
  // No memfd either: its pages live as long as anything refers to it, a mapping of a page of it
  // or a descriptor sent into a socket's queue and closed, where no look from outside finds
  // them. The code has no need of one; the call is refused as not permitted, not as memory the
  // code did not use.
  if (rc == 0) rc = ::seccomp_rule_add(context, forbidden, SCMP_SYS(memfd_create), 0);
  // A shared anonymous mapping is shmem that MADV_DONTNEED takes out of the resident count
  // while its pages stay: where the kernel counts no memory for the run, it is refused as
  // memory past the bound (private mappings, and shared mappings of files, are counted).
  if (rc == 0 && !shared_mappings) {
    constexpr scmp_datum_t shared_anonymous = MAP_SHARED | MAP_ANONYMOUS;
    rc = ::seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOMEM), SCMP_SYS(mmap), 1,
                            SCMP_A3(SCMP_CMP_MASKED_EQ, shared_anonymous, shared_anonymous));
  }
  UniqueFd memory;
  if (rc == 0) {
    UniqueFd made(::memfd_create("corvella-seccomp", MFD_CLOEXEC));
    // Above the three standard streams and 3 itself, so that giving it to the child as
    // descriptor 3 is a real dup2.
    if (made) memory = UniqueFd(::fcntl(made.get(), F_DUPFD_CLOEXEC, 4));
    if (!memory) rc = -errno;
  }
  if (rc == 0) rc = ::seccomp_export_bpf(context, memory.get());
  ::seccomp_release(context);
  if (rc != 0) return std::unexpected("making the process filter: " + error_text(-rc));
  if (::lseek(memory.get(), 0, SEEK_SET) != 0) return std::unexpected(error_text(errno));
  return memory;
}

std::expected<SandboxProcess, std::string> spawn_in_sandbox(const SandboxSpawn& run) {
  return SandboxStarter::instance().run([&run] { return start_bwrap(run); });
}

}  // namespace corvella_system
