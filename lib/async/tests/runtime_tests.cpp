/*
 * Checks how a thread finds its runtime: a worker, or a thread inside an Enter scope, gets the one
 * it belongs to, and a plain thread gets a fallback shared by the whole process. Names and numbers
 * of workers are read back from /proc, which ties these checks to Linux.
 */
#include "async/runtime.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <asio/post.hpp>

namespace {

// Counts this process's threads whose name is exactly the given one, or returns -1 when the
// directory cannot be opened. Linux keeps only 15 characters of a thread name, so a longer one
// would never match.
int threads_named(const std::string& name) {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (auto* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) ++count;
  }
  closedir(dir);
  return count;
}

// Runs f on a worker and blocks until its result is back. The handler refers to this call's
// locals, so the call must not return early; made from a runtime's only worker, it would wait for
// itself.
template <class F>
auto on_runtime(const async::RuntimeHandle& runtime, F f) {
  std::promise<decltype(f())> result;
  asio::post(runtime->executor(), [&] { result.set_value(f()); });
  return result.get_future().get();
}

// Declared first: the fallback runtime is a process-wide fact, and later tests start it.
TEST(Runtime, a_thread_inside_a_runtime_uses_it_and_starts_no_fallback) {
  auto runtime = async::Runtime::start({"test-inside", 1});
  ASSERT_TRUE(runtime);
  auto chosen = on_runtime(*runtime, [] { return async::current_or_fallback_runtime(); });
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->get(), runtime->get());
  EXPECT_FALSE(async::fallback_runtime_attempted());

  async::Runtime::Enter enter(*runtime);
  EXPECT_EQ(async::current_or_fallback_runtime()->get(), runtime->get());
  EXPECT_FALSE(async::fallback_runtime_attempted());
}

TEST(Runtime, workers_carry_the_name_and_know_their_runtime) {
  auto runtime = async::Runtime::start({"test-named", 2});
  ASSERT_TRUE(runtime);
  EXPECT_EQ(threads_named("test-named"), 2);
  EXPECT_EQ(on_runtime(*runtime, [] { return async::current_runtime(); }).get(), runtime->get());
  EXPECT_EQ(async::current_runtime(), nullptr);
  {
    async::Runtime::Enter enter(*runtime);
    EXPECT_EQ(async::current_runtime().get(), runtime->get());
  }
  EXPECT_EQ(async::current_runtime(), nullptr);
}

TEST(Runtime, the_last_handle_dropped_on_a_worker_does_not_deadlock) {
  auto runtime = async::Runtime::start({"test-self-drop", 1});
  ASSERT_TRUE(runtime);
  std::promise<void> dropped;
  std::promise<void> posted;
  auto handle = std::move(*runtime);
  // Taken before the handle is moved into the handler, because post() still needs an executor when
  // the test no longer has a handle.
  auto executor = handle->executor();
  asio::post(executor,
             [&dropped, posted = posted.get_future(), last = std::move(handle)]() mutable {
               // Until post() has returned the poster still uses the runtime's context.
               posted.wait();
               // This runs on the runtime's only worker, so a teardown that simply joined its
               // workers here would wait for itself.
               last.reset();
               dropped.set_value();
             });
  posted.set_value();
  // The handler above holds the only handle; once it has run the runtime winds itself down.
  dropped.get_future().get();
}

TEST(Runtime, plain_threads_share_one_fallback_runtime_named_gantry_http) {
  async::RuntimeHandle first, second;
  std::thread([&] { first = *async::current_or_fallback_runtime(); }).join();
  std::thread([&] { second = *async::current_or_fallback_runtime(); }).join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(async::fallback_runtime_attempted());
  EXPECT_EQ(threads_named("gantry-http"), 1);
  EXPECT_EQ(on_runtime(first, [] { return async::current_runtime(); }), first);
}

}  // namespace
