// Frame-loop wake latency: from `Wake` on another thread to the start of the next frame, beside
// a bare condition-variable hand-off between the same two threads in the same run.
//
// Each round: the frame starts (its first system notes the time and, when a wake was sent, its
// latency); inside that frame the main thread then blocks on a plain condition variable that
// the other thread signals 8 ms later (the bare hand-off, timed the same way); the frame ends
// and the loop sleeps. The other thread sends the wake 16.2 ms after the frame's start, past
// the loop's 16 ms floor between frame starts, so that only the wake path is timed. Both waits
// last about 8 ms, so the waiting thread's processor has idled about as deeply before either
// wake-up. A round takes about 16.3 ms; 10,000 rounds take close to three minutes.
//
// Counters (microseconds): loop_p50_us, loop_p99_us, handoff_p50_us, handoff_p99_us, and the
// ratios loop/hand-off at p50 and p99.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ecs/ecs.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/runner/runner.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto wake_after_frame_start = 16200us;
constexpr auto handoff_delay = 8ms;

double percentile_us(std::vector<Clock::duration> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return std::chrono::duration<double, std::micro>(samples[index]).count();
}

// The state the two threads share. The times are nanoseconds on the steady clock; zero: none.
struct Rounds {
  std::size_t wanted = 0;
  std::vector<Clock::duration> loop_latency;
  std::vector<Clock::duration> handoff_latency;

  std::atomic<std::int64_t> frame_start{0};
  std::atomic<std::int64_t> wake_sent{0};
  std::atomic<bool> done{false};

  std::mutex mutex;
  std::condition_variable to_waker;
  std::condition_variable to_loop;
  bool frame_ready = false;  // the loop is in a frame and waits for the hand-off
  bool go = false;
  Clock::time_point go_sent;
};

std::int64_t ticks(Clock::time_point time) {
  return time.time_since_epoch().count();
}

// The first system of every frame.
void frame_started(Rounds& rounds, ecs::World& world) {
  const Clock::time_point start = Clock::now();
  if (const std::int64_t sent = rounds.wake_sent.exchange(0); sent != 0) {
    rounds.loop_latency.push_back(start - Clock::time_point(Clock::duration(sent)));
  }
  rounds.frame_start = ticks(start);
  if (rounds.loop_latency.size() >= rounds.wanted) {
    rounds.done = true;
    {
      const std::lock_guard lock(rounds.mutex);
      rounds.frame_ready = true;
    }
    rounds.to_waker.notify_one();
    world.write_message(ecs::AppExit::success());
    return;
  }
  std::unique_lock lock(rounds.mutex);
  rounds.frame_ready = true;
  rounds.to_waker.notify_one();
  rounds.to_loop.wait(lock, [&] { return rounds.go; });
  const Clock::time_point woken = Clock::now();
  rounds.go = false;
  rounds.handoff_latency.push_back(woken - rounds.go_sent);
}

void waker(Rounds& rounds, gantry_ecs::tasks::Wake wake) {
  for (;;) {
    {
      std::unique_lock lock(rounds.mutex);
      rounds.to_waker.wait(lock, [&] { return rounds.frame_ready; });
      rounds.frame_ready = false;
    }
    if (rounds.done) return;
    std::this_thread::sleep_for(handoff_delay);
    {
      const std::lock_guard lock(rounds.mutex);
      rounds.go = true;
      rounds.go_sent = Clock::now();
    }
    rounds.to_loop.notify_one();

    const Clock::time_point start{Clock::duration(rounds.frame_start.load())};
    std::this_thread::sleep_until(start + wake_after_frame_start);
    rounds.wake_sent = ticks(Clock::now());
    wake.wake();
  }
}

void BM_FrameLoopWakeLatency(benchmark::State& state) {
  for (auto _ : state) {
    Rounds rounds;
    rounds.wanted = static_cast<std::size_t>(state.range(0));
    rounds.loop_latency.reserve(rounds.wanted);
    rounds.handoff_latency.reserve(rounds.wanted);

    ecs::App app;
    app.add_plugins(ecs::TimePlugin{}, gantry_harness::runner::RunnerPlugin{});
    app.add_systems(ecs::First{},
                    ecs::system([&](ecs::World& world) { frame_started(rounds, world); },
                                "harness_wake_bench::frame_started")
                        .before(ecs::FrameSet::Time));
    std::thread other(waker, std::ref(rounds), app.world().resource<gantry_ecs::tasks::Wake>());
    const int code = app.run();
    other.join();
    if (code != 0) state.SkipWithError("the frame loop failed");

    const double loop_p50 = percentile_us(rounds.loop_latency, 0.50);
    const double loop_p99 = percentile_us(rounds.loop_latency, 0.99);
    const double handoff_p50 = percentile_us(rounds.handoff_latency, 0.50);
    const double handoff_p99 = percentile_us(rounds.handoff_latency, 0.99);
    state.counters["loop_p50_us"] = loop_p50;
    state.counters["loop_p99_us"] = loop_p99;
    state.counters["handoff_p50_us"] = handoff_p50;
    state.counters["handoff_p99_us"] = handoff_p99;
    state.counters["ratio_p50"] = loop_p50 / handoff_p50;
    state.counters["ratio_p99"] = loop_p99 / handoff_p99;
    state.counters["wakes"] = static_cast<double>(rounds.loop_latency.size());
  }
}

}  // namespace

BENCHMARK(BM_FrameLoopWakeLatency)
    ->Arg(10'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
