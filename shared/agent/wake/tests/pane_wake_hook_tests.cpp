/*
 * Installs, calls and removes the hook on one thread, then calls it from four at once; each test
 * ends with the slot empty, because its hook refers to the test's own locals.
 */
#include "agent/wake/pane_wake_hook.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvella::agent {
namespace {

TEST(PaneWakeHook, calls_the_installed_hook_and_nothing_once_removed) {
  wake_pane_now();  // no hook yet: nothing to call
  int calls = 0;
  set_pane_wake_hook([&calls] { ++calls; });
  wake_pane_now();
  wake_pane_now();
  EXPECT_EQ(calls, 2);
  set_pane_wake_hook({});
  wake_pane_now();
  EXPECT_EQ(calls, 2);
}

TEST(PaneWakeHook, calls_from_many_threads_never_overlap) {
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;
  std::atomic<int> calls = 0;
  set_pane_wake_hook([&] {
    // fetch_add returns the count before adding, so anything but 0 means another call was still
    // inside.
    if (inside.fetch_add(1) != 0) overlapped = true;
    ++calls;
    inside.fetch_sub(1);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i)
        wake_pane_now();
    });
  }
  for (auto& thread : threads)
    thread.join();
  set_pane_wake_hook({});
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(calls, 4000);
}

}  // namespace
}  // namespace corvella::agent
