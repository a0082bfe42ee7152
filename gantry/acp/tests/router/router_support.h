// What the router's tests share: a scratch folder, a runtime to run coroutines on, and an editor
// at the other end of an in-memory connection that records what the router sends it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "async/task.h"
#include "connection_ends.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/router/links.h"
#include "gantry/acp/router/state.h"
#include "rpc/rpc.h"
#include "rpc/transport.h"

namespace gantry_acp::router::testing {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "acp-router-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline async::RuntimeHandle test_runtime() {
  static async::RuntimeHandle runtime = *async::Runtime::start({"acp-router-test", 2});
  return runtime;
}

template <class T>
T run(asio::awaitable<T> op) {
  auto task = async::spawn<T>(test_runtime(), std::move(op));
  auto result = task.wait();
  EXPECT_TRUE(result.has_value());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Waits up to `limit` for `ready` to hold.
template <class Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ready();
}

// Whether an exclusive lock on `path` could be taken now by a new open of the file.
inline bool lock_is_free(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return taken;
}

// The editor's end of an in-memory connection; records notifications and answers requests with
// `answer` (or leaves them unanswered when it is empty).
struct FakeEditor {
  std::mutex mutex;
  std::vector<std::pair<std::string, json::Value>> notifications;
  std::vector<std::pair<json::Value, json::Value>> requests;  // id, params
  std::vector<rpc::Responder> waiting;
  std::shared_ptr<rpc::Connection> connection;  // the editor's side
  Editor router;                                // the router's side

  FakeEditor() {
    auto [ours, theirs] = rpc::memory_pair();
    auto executor = asio::any_io_executor(test_runtime()->executor());
    rpc::Handlers handlers;
    handlers.on_notification = [this](const std::string& method, json::Value params) {
      std::lock_guard lock(mutex);
      notifications.emplace_back(method, std::move(params));
    };
    handlers.on_request = [this](const std::string&, json::Value params, rpc::Responder responder) {
      std::lock_guard lock(mutex);
      requests.emplace_back(responder.id(), std::move(params));
      waiting.push_back(std::move(responder));
    };
    connection = rpc::Connection::start(executor, std::move(theirs), std::move(handlers),
                                        protocol::connection_options());
    router.connection = rpc::Connection::start(
        executor, std::move(ours), {},
        protocol::connection_options([n = std::make_shared<std::atomic<int>>(0)] {
          return json::Value("editor-id-" + std::to_string(++*n));
        }));
    router.tasks = std::make_shared<TaskSet>(executor);
    router.links = std::make_shared<ForwardLinks>();
  }
  ~FakeEditor() { test_support::close_connections({&connection, &router.connection}); }

  std::size_t notification_count() {
    std::lock_guard lock(mutex);
    return notifications.size();
  }
  std::size_t request_count() {
    std::lock_guard lock(mutex);
    return requests.size();
  }
};

}  // namespace gantry_acp::router::testing
