// Shared pieces of the task and dispatch tests: a future the test opens by hand, and an app whose
// frames take task results in.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ecs/ecs.h"
#include "gantry/ecs/tasks.h"

namespace gantry_ecs::testing {

// A value the test sets from outside; a future over it stays pending until then.
template <class T>
struct Gate {
  std::mutex mutex;
  std::optional<T> value;
  gantry_core::serve::Waker waker;
  std::atomic<bool> dropped{false};

  void open(T v) {
    gantry_core::serve::Waker wake;
    {
      std::lock_guard lock(mutex);
      value = std::move(v);
      wake = waker;
    }
    if (wake) wake();
  }
};

template <class T>
class GateFuture final : public gantry_core::serve::Future<T> {
 public:
  explicit GateFuture(std::shared_ptr<Gate<T>> gate) : gate_(std::move(gate)) {}
  ~GateFuture() override { gate_->dropped = true; }
  std::optional<T> poll(const gantry_core::serve::Waker& wake) override {
    std::lock_guard lock(gate_->mutex);
    if (gate_->value) return std::exchange(gate_->value, std::nullopt);
    gate_->waker = wake;
    return std::nullopt;
  }

 private:
  std::shared_ptr<Gate<T>> gate_;
};

template <class T>
gantry_core::serve::BoxFuture<T> gate_future(std::shared_ptr<Gate<T>> gate) {
  return std::make_unique<GateFuture<T>>(std::move(gate));
}

// An app that takes task results in each frame: `poll_tasks` and `arrive` in Update,
// `run_settle_frames` in Last, with a Wake that counts its frame requests.
struct TaskApp {
  ecs::App app;
  std::shared_ptr<std::atomic<int>> requests = std::make_shared<std::atomic<int>>(0);
  tasks::Wake wake{[requests = requests] { ++*requests; }};

  TaskApp() {
    app.insert_resource(wake);
    app.add_systems(ecs::Update{}, ecs::system(&tasks::poll_tasks, "gantry_ecs::tasks::poll_tasks"),
                    ecs::system(&tasks::arrive, "gantry_ecs::tasks::arrive"));
    app.add_systems(ecs::Last{},
                    ecs::system(&tasks::run_settle_frames, "gantry_ecs::tasks::run_settle_frames"));
  }
  ecs::World& world() { return app.world(); }

  // Runs frames until `done` holds (checked after each frame), for at most twenty seconds: what
  // the frames wait for runs on a pool thread, which a loaded machine can keep off for seconds.
  bool update_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      app.update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
};

// Waits (outside frames) until `done` holds, for at most twenty seconds (the pool thread that
// makes it hold may be kept off for seconds on a loaded machine).
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

}  // namespace gantry_ecs::testing
