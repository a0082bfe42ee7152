// What the tests of agent children share: a runtime of their own to start children on, small
// shell programs written into a scratch folder, and waiting for something with a limit.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "async/task.h"
#include "scratch_folder.h"
#include "system/process.h"

namespace cli_test {

// A shell program `name` in `folder` with `body` after its first line.
inline std::filesystem::path write_program(const std::filesystem::path& folder,
                                           const std::string& name, const std::string& body) {
  std::filesystem::create_directories(folder);
  const auto path = folder / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True once `done` holds, false when `limit` passes first.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether a live process is a zombie: ended, waiting for its parent to reap it.
inline bool is_zombie(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// True once the group's leader, a child of the test's, has been reaped and every other process
// of its group has ended. What the leader started is reaped by the system's first process, which
// may take its time, so those are only required to have ended.
inline bool group_gone(pid_t group) {
  return eventually([&] {
    if (::kill(group, 0) == 0 || errno != ESRCH) return false;
    for (pid_t pid : corvella_system::processes_in_group(group)) {
      if (!is_zombie(pid)) return false;
    }
    return true;
  });
}

class ChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = async::Runtime::start({"cli-tests", 1});
    ASSERT_TRUE(started) << started.error();
    runtime_ = std::move(*started);
  }

  // Runs the coroutine on the runtime (where children are started) and gives its result.
  template <class T>
  T run(asio::awaitable<T> op) {
    auto result = async::spawn(runtime_, std::move(op)).wait();
    if (!result) throw std::runtime_error("the test's coroutine failed: " + result.error().what);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
  }

  std::filesystem::path folder(const std::string& name) {
    return test_support::scratch_folder("cli-" + name);
  }

  async::RuntimeHandle runtime_;
};

}  // namespace cli_test
