// The waits of the async layer that go through a waiter list: a coroutine that joins a task
// still running, and one that waits for a stop signal another coroutine stops. Everything runs
// on one io_context driven by the benchmark's thread, so a round costs the same each time (for
// callgrind as much as for the wall clock). Each waiting coroutine has a cancellation slot, as a
// task's coroutine has, so its waits set their cancellation handler.
#include <benchmark/benchmark.h>

#include <array>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "async/stop_signal.h"
#include "async/task.h"

namespace {

asio::awaitable<int> answer_later() {
  auto executor = co_await asio::this_coro::executor;
  co_await asio::post(executor, asio::use_awaitable);
  co_return 42;
}

asio::awaitable<void> join_a_running_task(int& sum) {
  auto executor = co_await asio::this_coro::executor;
  auto task = async::spawn(executor, answer_later());
  auto joined = task.join();
  auto result = co_await std::move(joined);
  sum += result.value_or(0);
}

asio::awaitable<void> wait_for(async::StopSignal signal, int& woken) {
  co_await signal.wait();
  ++woken;
}

asio::awaitable<void> stop_later(async::StopSignal signal) {
  auto executor = co_await asio::this_coro::executor;
  co_await asio::post(executor, asio::use_awaitable);
  signal.stop();
}

void BM_JoinRunningTask(benchmark::State& state) {
  asio::io_context context;
  asio::cancellation_signal cancel;
  int sum = 0;
  for (auto _ : state) {
    asio::co_spawn(context, join_a_running_task(sum),
                   asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    context.run();
    context.restart();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_JoinRunningTask);

// Four coroutines wait for one signal that a fifth stops.
void BM_StopWakesWaiters(benchmark::State& state) {
  asio::io_context context;
  std::array<asio::cancellation_signal, 4> cancel;
  int woken = 0;
  for (auto _ : state) {
    async::StopSignal signal;
    for (auto& one : cancel)
      asio::co_spawn(context, wait_for(signal, woken),
                     asio::bind_cancellation_slot(one.slot(), asio::detached));
    asio::co_spawn(context, stop_later(signal), asio::detached);
    context.run();
    context.restart();
  }
  benchmark::DoNotOptimize(woken);
}
BENCHMARK(BM_StopWakesWaiters);

}  // namespace
