// Task pools, handles, cancellation and channels.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ecs/task.h"

namespace ecs {
namespace {

using namespace std::chrono_literals;

// Polls until the task leaves Running (bounded, so a broken pool fails instead of hanging).
template <class R>
typename Task<R>::State settle(const Task<R>& task) {
  for (int i = 0; i < 10000 && task.poll() == Task<R>::State::Running; ++i)
    std::this_thread::sleep_for(1ms);
  return task.poll();
}

TEST(EcsTasks, poll_without_blocking_take_once_then_closed) {
  TaskPool pool(2, "test");
  std::promise<void> release;
  auto task = pool.spawn([gate = release.get_future().share()] {
    gate.wait();
    return 42;
  });
  EXPECT_EQ(task.poll(), Task<int>::State::Running);
  release.set_value();
  ASSERT_EQ(settle(task), Task<int>::State::Finished);
  EXPECT_EQ(task.poll(), Task<int>::State::Finished);  // finished until taken
  EXPECT_EQ(task.take(), 42);
  EXPECT_EQ(task.poll(), Task<int>::State::Closed);
  try {
    task.take();
    ADD_FAILURE() << "took a result twice";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Task polled after completion");
  }
}

TEST(EcsTasks, a_failure_of_the_work_is_carried_to_the_taker) {
  TaskPool pool(1, "test");
  auto task =
      pool.spawn([](std::stop_token) -> int { throw std::runtime_error("panicked: boom"); });
  ASSERT_EQ(settle(task), Task<int>::State::Finished);
  EXPECT_THROW(
      {
        try {
          task.take();
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "panicked: boom");
          throw;
        }
      },
      std::runtime_error);
}

TEST(EcsTasks, dropping_a_handle_stops_running_work_and_drops_queued_work) {
  TaskPool pool(1, "test");
  std::atomic<bool> saw_stop = false;
  std::atomic<bool> started = false;
  std::atomic<bool> queued_ran = false;
  {
    auto running = pool.spawn([&](std::stop_token stop) {
      started = true;
      while (!stop.stop_requested())
        std::this_thread::sleep_for(1ms);
      saw_stop = true;
    });
    while (!started)
      std::this_thread::sleep_for(1ms);
    auto queued = pool.spawn([&] { queued_ran = true; });  // the only thread is busy
  }                                                        // both handles dropped
  auto marker = pool.spawn([] { return true; });
  ASSERT_EQ(settle(marker), Task<bool>::State::Finished);
  EXPECT_TRUE(saw_stop);
  EXPECT_FALSE(queued_ran);
}

TEST(EcsTasks, cancellation_completes_once_the_work_has_stopped) {
  TaskPool pool(1, "test");
  std::promise<void> release;
  std::atomic<bool> started = false;
  auto task = pool.spawn([&, gate = release.get_future().share()](std::stop_token) {
    started = true;
    gate.wait();  // ignores the stop request until released
  });
  while (!started)
    std::this_thread::sleep_for(1ms);
  Cancellation cancellation = std::move(task).cancel();
  EXPECT_FALSE(cancellation.poll());
  release.set_value();
  EXPECT_TRUE(cancellation.wait_for(10s));
  EXPECT_TRUE(cancellation.poll());

  auto failed = pool.spawn([]() -> int { throw std::runtime_error("earlier failure"); });
  ASSERT_EQ(settle(failed), Task<int>::State::Finished);
  Cancellation after_failure = std::move(failed).cancel();
  EXPECT_THROW(after_failure.poll(), std::runtime_error);
  EXPECT_TRUE(after_failure.poll());
}

TEST(EcsTasks, a_task_completed_from_outside_needs_no_pool_thread) {
  auto [task, completer] = completable_task<std::string>();
  EXPECT_EQ(task.poll(), Task<std::string>::State::Running);
  std::thread outside([completer = std::move(completer)]() mutable {
    EXPECT_TRUE(completer.complete("answer"));
    EXPECT_FALSE(completer.complete("twice"));
  });
  outside.join();
  ASSERT_EQ(task.poll(), Task<std::string>::State::Finished);
  EXPECT_EQ(task.take(), "answer");

  auto [failing, failer] = completable_task<int>();
  failer.fail(std::make_exception_ptr(std::runtime_error("panicked: no message")));
  EXPECT_THROW(failing.take(), std::runtime_error);

  auto [abandoned, dropped] = completable_task<void>();
  { auto gone = std::move(dropped); }
  ASSERT_EQ(abandoned.poll(), Task<void>::State::Finished);
  EXPECT_THROW(abandoned.take(), std::runtime_error);
}

TEST(EcsTasks, cancelling_or_dropping_an_outside_task_stops_its_work) {
  {
    auto [task, completer] = completable_task<int>();
    std::atomic<int> stops = 0;
    completer.on_stop([&] { ++stops; });
    Cancellation cancellation = std::move(task).cancel();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(completer.stop_requested());
    EXPECT_FALSE(cancellation.poll());  // the outside work has not stopped yet
    completer.complete(5);              // dropped: nobody takes it
    EXPECT_TRUE(cancellation.poll());
    completer.on_stop([&] { ++stops; });  // a finished completer calls nothing back
    EXPECT_EQ(stops, 1);
  }
  {
    auto [task, completer] = completable_task<int>();
    std::atomic<bool> stopped = false;
    completer.on_stop([&] { stopped = true; });
    { auto drop = std::move(task); }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(completer.stop_token().stop_requested());
  }
  {
    // Registered after the stop: runs at once.
    auto [task, completer] = completable_task<int>();
    { auto drop = std::move(task); }
    bool ran = false;
    completer.on_stop([&] { ran = true; });
    EXPECT_TRUE(ran);
  }
}

// A job may own the object that keeps its own handle (a driver holding its task). Dropping such a
// job, or its finished result, releases that handle and closes the task a second time, and a
// pool that goes away with such jobs queued must still come down.
TEST(EcsTasks, work_that_owns_its_own_handle_is_dropped_without_deadlock) {
  struct Holder {
    Task<void> task;
  };
  std::promise<void> ended;
  auto done = ended.get_future();
  std::thread teardown([&] {
    {
      Task<void> busy;  // outlives the pool, so only the pool's going away stops it
      TaskPool pool(1, "test");
      // Keeps the one thread busy until the pool asks it to stop, so the next jobs stay queued.
      busy = pool.spawn([](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait(lock, stop, [] { return false; });
      });
      for (int i = 0; i < 3; ++i) {
        auto holder = std::make_shared<Holder>();
        holder->task = pool.spawn([holder](std::stop_token) {});
      }
    }
    ended.set_value();
  });
  const bool finished = done.wait_for(10s) == std::future_status::ready;
  if (!finished) {
    teardown.detach();
    FAIL() << "the pool deadlocked closing work that owns its own handle";
  }
  teardown.join();
}

// A thread that ran out of jobs looks for the next one for a while before it sleeps, and a job
// queued meanwhile is left to it instead of waking a sleeping thread. A burst of jobs that must
// all run at once (each waits for the others) still gets every thread, whether the threads all
// slept or one of them was still looking, and a job queued at any moment around the end of
// that look still runs.
TEST(EcsTaskPools, every_queued_job_gets_a_thread_while_threads_linger_or_sleep) {
  constexpr int threads = 4;
  struct Case {
    const char* name;
    std::chrono::microseconds rest;  // after the last job ended, before the burst
    bool one_job_first;              // one thread has just finished a job
  };
  const Case cases[] = {
      {"every thread asleep", 20ms, false},
      {"one thread still looking", 0us, true},
      {"one thread near the end of its look", 150us, true},
  };
  TaskPool pool(threads, "test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::this_thread::sleep_for(20ms);
    if (c.one_job_first) {
      // Watched without sleeping, so that the burst comes while its thread still looks.
      auto first = pool.spawn([] { return true; });
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (first.poll() == Task<bool>::State::Running && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      ASSERT_EQ(first.poll(), Task<bool>::State::Finished);
      const auto rest_until = std::chrono::steady_clock::now() + c.rest;
      while (std::chrono::steady_clock::now() < rest_until)
        std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(c.rest);
    }
    std::atomic<int> arrived = 0;
    std::vector<Task<bool>> burst;
    for (int i = 0; i < threads; ++i) {
      burst.push_back(pool.spawn([&arrived] {
        ++arrived;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (arrived.load() < threads && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        return arrived.load() == threads;
      }));
    }
    for (auto& task : burst) {
      ASSERT_EQ(settle(task), Task<bool>::State::Finished);
      EXPECT_TRUE(task.take()) << "a job of the burst waited for a thread that slept";
    }
  }
  // Single jobs queued at every moment from the end of the last one to well after its thread
  // has gone to sleep.
  for (int delay = 0; delay <= 400; delay += 10) {
    SCOPED_TRACE(delay);
    auto job = pool.spawn([] { return true; });
    ASSERT_EQ(settle(job), Task<bool>::State::Finished);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    auto next = pool.spawn([] { return true; });
    ASSERT_EQ(settle(next), Task<bool>::State::Finished);
  }
}

TEST(EcsTaskPools, sizes_come_from_shares_of_the_threads_with_limits) {
  TaskPoolOptions framework;
  TaskPoolOptions product;  // the I/O and async compute minimum raised to two
  product.io.min_threads = 2;
  product.async_compute.min_threads = 2;
  struct Case {
    const TaskPoolOptions* options;
    std::size_t available;
    std::size_t io, async_compute, compute;
  };
  const Case cases[] = {
      {&framework, 1, 1, 1, 1},   {&framework, 4, 1, 1, 2}, {&framework, 8, 2, 2, 4},
      {&framework, 32, 4, 4, 24}, {&product, 1, 2, 2, 1},   {&product, 4, 2, 2, 1},
      {&product, 12, 3, 3, 6},    {&product, 64, 4, 4, 56},
  };
  for (const Case& c : cases) {
    const TaskPoolOptions::Counts counts = c.options->counts(c.available);
    EXPECT_EQ(counts.io, c.io) << c.available;
    EXPECT_EQ(counts.async_compute, c.async_compute) << c.available;
    EXPECT_EQ(counts.compute, c.compute) << c.available;
  }
}

TEST(EcsTaskPools, options_set_after_a_pool_was_asked_for_still_apply) {
  TaskPool& io = io_task_pool();  // before any options: the defaults
  TaskPoolOptions options;
  options.io = {3, 3, 0.25};
  init_task_pools(options);
  EXPECT_EQ(io.thread_count(), 3u);
  EXPECT_EQ(&io_task_pool(), &io);
  options.io = {1, 1, 0.25};
  init_task_pools(options);
  EXPECT_EQ(io.thread_count(), 1u);
  auto task = io.spawn([] { return 1; });
  ASSERT_EQ(settle(task), Task<int>::State::Finished);
  init_task_pools({});
}

TEST(EcsChannels, receive_never_waits_and_tells_empty_from_closed) {
  auto [sender, receiver] = channel<int>();
  EXPECT_EQ(receiver.try_recv().error(), RecvError::Empty);
  {
    Sender<int> second = sender;
    std::thread producer([second]() mutable { second.send(2); });
    producer.join();
  }
  EXPECT_TRUE(sender.send(3));
  EXPECT_EQ(receiver.try_recv().value(), 2);
  { auto drop = std::move(sender); }
  EXPECT_EQ(receiver.try_recv().value(), 3);  // what was sent is still delivered
  EXPECT_EQ(receiver.try_recv().error(), RecvError::Closed);

  auto [orphan_sender, gone] = channel<std::string>();
  { auto drop = std::move(gone); }
  EXPECT_FALSE(orphan_sender.send("dropped"));
  EXPECT_TRUE(orphan_sender.is_closed());
}

}  // namespace
}  // namespace ecs
