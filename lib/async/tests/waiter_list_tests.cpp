#include "async/waiter_list.h"

#include <gtest/gtest.h>

#include "runtime_support.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

#include "async/task.h"

namespace {

using namespace std::chrono_literals;

using async::test_support::ended_as;
using async::test_support::make_runtime;

// A moment that comes once, as the users of the list keep theirs.
struct Gate {
  std::mutex mutex;
  bool open = false;
  async::WaiterList waiters{mutex};

  void open_now() {
    async::WaiterList::Taken woken;
    {
      std::lock_guard lock(mutex);
      open = true;
      woken = waiters.take_all();
    }
    woken.finish();
  }

  std::size_t waiting() {
    std::lock_guard lock(mutex);
    return waiters.size();
  }
};

// Waits at the gate and says how the wait ended.
asio::awaitable<std::string> wait_at(std::shared_ptr<Gate> gate) {
  try {
    auto op = gate->waiters.wait(gate, [g = gate.get()] { return g->open; });
    co_await std::move(op);
    co_return "came";
  } catch (const std::system_error& e) {
    co_return e.code() == asio::error::operation_aborted ? "aborted" : e.what();
  }
}

// A weak wait at the gate; the coroutine lets go of the gate before it awaits.
asio::awaitable<std::string> wait_weakly_at(std::shared_ptr<Gate> gate) {
  auto op = gate->waiters.wait_weakly(gate, [g = gate.get()] { return g->open; });
  gate.reset();
  co_await std::move(op);
  co_return "came";
}

// Blocks until `count` coroutines wait at the gate.
void until_waiting(Gate& gate, std::size_t count) {
  while (gate.waiting() < count)
    std::this_thread::sleep_for(1ms);
}

TEST(WaiterList, a_wait_ends_when_the_moment_comes_before_or_after_it_starts) {
  auto runtime = make_runtime("test-waiters");
  for (const bool open_first : {true, false}) {
    auto gate = std::make_shared<Gate>();
    if (open_first) gate->open_now();
    auto task = async::spawn(runtime, wait_at(gate));
    if (!open_first) {
      until_waiting(*gate, 1);
      std::thread([gate] { gate->open_now(); }).join();
    }
    EXPECT_EQ(ended_as(task), "came") << open_first;
    EXPECT_EQ(gate->waiting(), 0u);
  }
}

TEST(WaiterList, a_cancelled_wait_leaves_the_list_and_ends_aborted) {
  auto runtime = make_runtime("test-waiters");
  auto gate = std::make_shared<Gate>();
  auto stays = async::spawn(runtime, wait_at(gate));
  auto cancelled = async::spawn(runtime, wait_at(gate));
  until_waiting(*gate, 2);
  cancelled.cancel();
  EXPECT_EQ(ended_as(cancelled), "aborted");
  EXPECT_EQ(gate->waiting(), 1u) << "the other waiter still waits";
  gate->open_now();
  EXPECT_EQ(ended_as(stays), "came");
}

TEST(WaiterList, every_waiter_resumes_once_when_the_moment_comes_from_another_thread) {
  auto runtime = make_runtime("test-waiters");
  auto gate = std::make_shared<Gate>();
  std::vector<async::Task<std::string>> tasks;
  for (int i = 0; i < 64; ++i)
    tasks.push_back(async::spawn(runtime, wait_at(gate)));
  until_waiting(*gate, tasks.size());
  std::thread([gate] { gate->open_now(); }).join();
  for (auto& task : tasks)
    EXPECT_EQ(ended_as(task), "came");
}

TEST(WaiterList, a_weak_wait_lets_its_owner_go_and_a_gone_owner_counts_as_come) {
  auto runtime = make_runtime("test-waiters");
  auto gate = std::make_shared<Gate>();
  std::weak_ptr<Gate> weak = gate;
  auto waiting = async::spawn(runtime, wait_weakly_at(gate));
  until_waiting(*gate, 1);
  gate.reset();
  EXPECT_TRUE(weak.expired()) << "the waiting coroutine must not hold the owner";

  auto gone = async::spawn(runtime, wait_weakly_at(std::make_shared<Gate>()));
  EXPECT_EQ(ended_as(gone), "came");
}

TEST(WaiterList, a_moment_racing_a_cancel_from_another_thread_ends_each_wait_once) {
  auto runtime = make_runtime("test-waiters");
  for (int round = 0; round < 200; ++round) {
    auto gate = std::make_shared<Gate>();
    auto task = async::spawn(runtime, wait_at(gate));
    until_waiting(*gate, 1);
    std::thread opener([gate] { gate->open_now(); });
    task.cancel();
    opener.join();
    const auto outcome = ended_as(task);
    EXPECT_TRUE(outcome == "came" || outcome == "aborted" || outcome == "cancelled") << outcome;
    ASSERT_EQ(gate->waiting(), 0u);
  }
}

// A flag raised again and again, each raise waking the waiter of the moment.
struct Flag {
  std::mutex mutex;
  bool raised = false;
  async::WaiterList waiters{mutex};
};

asio::awaitable<void> wait_often(std::shared_ptr<Flag> flag, int times) {
  for (int i = 0; i < times; ++i) {
    auto op = flag->waiters.wait(flag, [f = flag.get()] { return f->raised; });
    co_await std::move(op);
    std::lock_guard lock(flag->mutex);
    flag->raised = false;
  }
}

// The waiter is finished on another thread the moment it is in the list, and the coroutine
// resumes on another worker of the pool and waits again at once: its slot must be in place
// before it could be seen, or the old and the new wait set the one slot together.
TEST(WaiterList, a_waiter_finished_as_soon_as_seen_leaves_the_resumed_coroutine_its_slot) {
  auto runtime = async::Runtime::start({"test-waiters", 4});
  ASSERT_TRUE(runtime) << runtime.error();
  auto flag = std::make_shared<Flag>();
  std::atomic<bool> done = false;
  std::thread raiser([&] {
    while (!done) {
      async::WaiterList::Taken woken;
      {
        std::lock_guard lock(flag->mutex);
        if (flag->waiters.size() == 0) continue;
        flag->raised = true;
        woken = flag->waiters.take_all();
      }
      woken.finish();
    }
  });
  asio::cancellation_signal signal;
  std::promise<void> ended;
  asio::co_spawn((*runtime)->executor(), wait_often(flag, 2000),
                 asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr error) {
                   if (error) {
                     ended.set_exception(error);
                   } else {
                     ended.set_value();
                   }
                 }));
  auto waited = ended.get_future();
  EXPECT_NO_THROW(waited.get());
  done = true;
  raiser.join();
}

}  // namespace
