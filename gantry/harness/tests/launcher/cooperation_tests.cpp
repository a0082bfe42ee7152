// A launched run against a real launcher process that holds the run folder's `lock`: `ready`
// after the first frame, and the end with status 130 once the launcher dies.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host_fixture.h"

namespace gantry_harness::testing {
namespace {

// The launcher's part: a child process holding an exclusive lock on `lock` until it is killed.
// Between fork and its end the child makes only system calls.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& lock) {
    const std::string path = lock.string();
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      for (;;)
        ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    locked_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() { kill(); }

  bool locked() const { return locked_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

bool wait_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(LauncherCooperation, a_launched_run_is_ready_and_ends_with_its_launcher) {
  TempFolder run;
  LockHolder launcher_process(run.path() / "lock");
  ASSERT_TRUE(launcher_process.locked());
  ScopedEnv env{{"GANTRY_RUN", run.path().string()}, {"GANTRY_DESCRIBE", std::nullopt}};
  HostApp host(true);
  host.start();
  EXPECT_EQ(host.run(3), std::nullopt);  // the launcher lives: the run goes on
  EXPECT_EQ(read_file(run.path() / "ready"), "");
  EXPECT_EQ(read_file(run.path() / "groups"), "");

  const int wakes_before = host.wakes->load();
  launcher_process.kill();
  const launcher::LauncherGone gone = *host.world().get_resource<launcher::LauncherGone>();
  ASSERT_TRUE(wait_until([&] { return gone.is_gone(); }));
  // The watcher woke the sleeping frame loop, and the next frame ends the run.
  ASSERT_TRUE(wait_until([&] { return host.wakes->load() > wakes_before; }));
  EXPECT_EQ(host.run(1), 130);
  EXPECT_TRUE(host.world().get_resource<exit::ExitReason>()->is_signal());
}

TEST(LauncherCooperation, a_missing_lock_file_means_the_launcher_is_gone) {
  TempFolder run;
  ScopedEnv env{{"GANTRY_RUN", run.path().string()}, {"GANTRY_DESCRIBE", std::nullopt}};
  HostApp host(true);
  const launcher::LauncherGone gone = *host.world().get_resource<launcher::LauncherGone>();
  ASSERT_TRUE(wait_until([&] { return gone.is_gone(); }));
  host.start();
  // Gone before the waker was lent: the first frame acts on it, and writes `ready` all the same.
  EXPECT_EQ(host.run(2), 130);
  EXPECT_EQ(read_file(run.path() / "ready"), "");
  EXPECT_FALSE(std::filesystem::exists(run.path() / "lock"));
}

}  // namespace
}  // namespace gantry_harness::testing
