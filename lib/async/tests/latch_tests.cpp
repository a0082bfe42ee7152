#include "async/latch.h"

#include <gtest/gtest.h>

#include "runtime_support.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>

#include "async/task.h"

namespace {

using namespace std::chrono_literals;

using async::Latch;
using async::test_support::ended_as;
using async::test_support::make_runtime;

// The order in which waiters resumed, by the number each was given.
struct Resumed {
  std::mutex mutex;
  std::vector<int> order;

  void add(int index) {
    std::lock_guard lock(mutex);
    order.push_back(index);
  }
  std::vector<int> taken() {
    std::lock_guard lock(mutex);
    return order;
  }
};

// Waits on the latch and says how the wait ended; a wait that came finds the flag set.
asio::awaitable<std::string> wait_on(Latch latch, int index, std::shared_ptr<Resumed> resumed) {
  try {
    co_await latch.wait();
  } catch (const std::system_error& e) {
    co_return e.code() == asio::error::operation_aborted ? "aborted" : e.what();
  }
  resumed->add(index);
  co_return latch.is_set() ? "came" : "came unset";
}

struct Case {
  const char* name;
  int waiters;
  bool set_first;      // set before any wait starts
  int sets;            // how often `set` is called
  bool set_elsewhere;  // from a thread of its own rather than the test's
  int dropped;         // the waiter cancelled before the set; -1 for none
};

TEST(Latch, every_waiter_resumes_once_in_the_order_it_began_to_wait) {
  const Case cases[] = {
      {"wait before set", 3, false, 1, false, -1},
      {"wait after set", 3, true, 1, false, -1},
      {"set twice", 3, false, 2, false, -1},
      {"set twice before the waits", 2, true, 2, false, -1},
      {"set from another thread while many wait", 64, false, 1, true, -1},
      {"a waiter dropped before the set", 4, false, 1, false, 1},
  };
  // One runtime thread: the waits begin in the order they are spawned.
  auto runtime = make_runtime("test-latch");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Latch latch;
    auto resumed = std::make_shared<Resumed>();
    std::vector<bool> set_answers;
    auto set = [&] {
      for (int i = 0; i < c.sets; ++i)
        set_answers.push_back(latch.set());
    };
    if (c.set_first) set();
    std::vector<async::Task<std::string>> tasks;
    for (int i = 0; i < c.waiters; ++i)
      tasks.push_back(async::spawn(runtime, wait_on(latch, i, resumed)));
    if (!c.set_first) {
      std::this_thread::sleep_for(20ms);
      for (const auto& task : tasks)
        EXPECT_FALSE(task.ready()) << "a wait ended before the set";
      if (c.dropped >= 0) {
        tasks[c.dropped].cancel();
        const auto dropped = ended_as(tasks[c.dropped]);
        EXPECT_TRUE(dropped == "aborted" || dropped == "cancelled") << dropped;
      }
      if (c.set_elsewhere) {
        std::thread(set).join();
      } else {
        set();
      }
    }
    std::vector<int> expected_order;
    for (int i = 0; i < c.waiters; ++i) {
      if (i == c.dropped) continue;
      EXPECT_EQ(ended_as(tasks[i]), "came") << i;
      expected_order.push_back(i);
    }
    EXPECT_EQ(resumed->taken(), expected_order);
    ASSERT_EQ(set_answers.size(), static_cast<std::size_t>(c.sets));
    for (std::size_t i = 0; i < set_answers.size(); ++i)
      EXPECT_EQ(set_answers[i], i == 0) << "only the first set sets the flag";
    EXPECT_TRUE(latch.is_set());
  }
}

// Sets racing waits that begin at the same time, from several threads: no wait is lost between
// its look at the flag and its place in the list, and exactly one set wins.
TEST(Latch, sets_racing_waits_on_other_threads_lose_no_waiter) {
  auto runtime = async::Runtime::start({"test-latch", 4});
  ASSERT_TRUE(runtime) << runtime.error();
  for (int round = 0; round < 100; ++round) {
    Latch latch;
    auto resumed = std::make_shared<Resumed>();
    std::vector<async::Task<std::string>> tasks;
    for (int i = 0; i < 8; ++i)
      tasks.push_back(async::spawn(*runtime, wait_on(latch, i, resumed)));
    std::atomic<int> won = 0;
    std::vector<std::thread> setters;
    for (int i = 0; i < 4; ++i)
      setters.emplace_back([&] { won += latch.set() ? 1 : 0; });
    for (auto& setter : setters)
      setter.join();
    EXPECT_EQ(won, 1);
    for (auto& task : tasks)
      ASSERT_EQ(ended_as(task), "came");
    EXPECT_EQ(resumed->taken().size(), tasks.size());
  }
}

TEST(Latch, copies_share_the_flag_and_dropping_one_sets_nothing) {
  Latch latch;
  { Latch copy = latch; }
  EXPECT_FALSE(latch.is_set());
  Latch copy = latch;
  copy.set();
  EXPECT_TRUE(latch.is_set());
  EXPECT_FALSE(Latch().is_set()) << "a new latch is a flag of its own";
}

// A coroutine that waits weakly, with a token whose end shows the coroutine is gone.
asio::awaitable<void> wait_weakly_on(Latch latch, [[maybe_unused]] std::shared_ptr<int> token,
                                     std::shared_ptr<std::atomic<bool>> came) {
  auto op = latch.wait_weakly();
  latch = Latch();
  co_await std::move(op);
  *came = true;
}

// A weak waiter must not keep its latch alive: a latch that is never set would otherwise hold
// its waiter, and the waiter the latch, for good.
TEST(Latch, a_weak_wait_lets_the_latch_go_and_its_waiter_with_it) {
  auto runtime = make_runtime("test-latch");
  auto came = std::make_shared<std::atomic<bool>>(false);
  {
    auto latch = std::make_unique<Latch>();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> alive = token;
    asio::co_spawn(runtime->executor(), wait_weakly_on(*latch, std::move(token), came),
                   asio::detached);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(alive.expired()) << "the waiter waits while the latch lives";
    latch.reset();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!alive.expired() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(alive.expired()) << "the waiter went with the latch";
    EXPECT_FALSE(*came);
  }

  // A weak wait on a latch that is set ends like any other.
  Latch set;
  set.set();
  auto gone = async::spawn(runtime, [](Latch latch) -> asio::awaitable<std::string> {
    auto op = latch.wait_weakly();
    co_await std::move(op);
    co_return "came";
  }(set));
  EXPECT_EQ(ended_as(gone), "came");
}

}  // namespace
