/*
 * Checks how work done outside the frames brings its result to an entity, which carries the work
 * as a `Running` component. A `Wake` asks the loop for a frame and marks a delivery; the systems
 * of that frame take the result in, and `run_settle_frames` asks for a few frames more. The
 * opposite direction is covered as well: despawning, replacing or cancelling reaches back to the
 * work, which learns that its result is no longer wanted. Results may be published on another
 * thread, so tests wait with `update_until` or `eventually` wherever the moment is open.
 */
#include "gantry/ecs/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "task_harness.h"

namespace gantry_ecs::tasks {
namespace {

using testing::eventually;
using testing::Gate;
using testing::gate_future;
using testing::TaskApp;

// Its presence on an entity shows that an update was applied, and its value shows which task the
// update came from.
struct Answer {
  int value = 0;
};

// Filled by observers, so a test can compare the order of events within a frame and not just the
// state at its end.
struct Journal {
  std::vector<std::string> entries;
};

// A stream over fixed values that may stop short of its end until opened.
class ListStream final : public ValueStream<int> {
 public:
  explicit ListStream(std::vector<int> values) : values_(std::move(values)) {}
  // A value or the end is there on every call, so the waker goes unused. After the last value each
  // further call reports the end again.
  NextValue<int> poll_next(const Waker&) override {
    if (next_ == values_.size()) return NextValue<int>::ended();
    return NextValue<int>::of(values_[next_++]);
  }

 private:
  std::vector<int> values_;
  std::size_t next_ = 0;
};

// The update handed to a task: it runs with the entity at hand when a frame takes the value in.
auto record_answer = [](ecs::EntityWorldMut& entity, int value) { entity.insert(Answer{value}); };

TEST(Tasks, one_shot_removes_running_before_its_update_is_applied) {
  TaskApp t;
  t.app.init_resource<Journal>();
  // Looks at the entity at the very moment `Running` goes. Finding no `Answer` yet proves the
  // order, so code reacting to the answer no longer sees the task as running.
  t.app.add_observer([](ecs::On<ecs::Remove, Running> on, ecs::Query<const Answer&> answers,
                        ecs::ResMut<Journal> journal) {
    journal->entries.push_back(answers.get(on.entity()) ? "removed with an answer"
                                                        : "removed before the answer");
  });
  const ecs::Entity e = t.world().spawn().id();
  t.world().insert(e, spawn_task<int>(t.wake, gantry_core::serve::ready_future(7), record_answer));

  ASSERT_TRUE(t.update_until([&] { return t.world().get<Answer>(e) != nullptr; }));
  EXPECT_EQ(t.world().get<Answer>(e)->value, 7);
  EXPECT_FALSE(t.world().has<Running>(e));
  EXPECT_EQ(t.world().resource<Journal>().entries,
            std::vector<std::string>{"removed before the answer"});
  // One trace of the wake-up has to remain: the flag is still set, or a frame has been asked for.
  // Which of the two depends on how far the settling has come.
  EXPECT_TRUE(t.wake.pending->load() || *t.requests > 0);
}

TEST(Tasks, stream_values_arrive_as_done_in_order_and_running_goes_after_the_last) {
  TaskApp t;
  t.app.init_resource<Journal>();
  // Each `Done` replaces the one before it, so the values have to be noted as they are inserted;
  // afterwards only 3 could be read.
  t.app.add_observer([](ecs::On<ecs::Insert, Done<int>> on, ecs::Query<const Done<int>&> done,
                        ecs::Query<const Running&> running, ecs::ResMut<Journal> journal) {
    journal->entries.push_back(std::to_string(done.get(on.entity())->value) +
                               (running.get(on.entity()) ? " running" : " after"));
  });
  t.app.add_observer([](ecs::On<ecs::Remove, Running>, ecs::ResMut<Journal> journal) {
    journal->entries.push_back("removed");
  });
  const ecs::Entity e = t.world().spawn().id();
  t.world().insert(e,
                   spawn_stream<int>(t.wake, std::make_unique<ListStream>(std::vector{1, 2, 3})));

  ASSERT_TRUE(t.update_until([&] { return !t.world().has<Running>(e); }));
  // The last value still arrives while the stream counts as running, and the removal follows it.
  // Code that treats a missing `Running` as the end therefore misses no value.
  EXPECT_EQ(t.world().resource<Journal>().entries,
            (std::vector<std::string>{"1 running", "2 running", "3 running", "removed"}));
}

TEST(Tasks, stream_fed_from_outside_delivers_over_several_frames) {
  TaskApp t;
  const ecs::Entity e = t.world().spawn().id();
  // The two halves part here: `running` goes onto the entity, while the feeder stays with the code
  // that produces the values.
  auto [running, feeder] = feed_from_outside<int>(t.wake);
  t.world().insert(e, std::move(running));

  ASSERT_TRUE(feeder.send(1));
  // A single frame is enough, since the value was sent on this thread before the frame began.
  t.app.update();
  EXPECT_EQ(t.world().get<Done<int>>(e)->value, 1);
  EXPECT_TRUE(t.world().has<Running>(e));

  ASSERT_TRUE(feeder.send(2));
  // Finishing closes the stream to new values but keeps what was sent: 2 is still delivered below,
  // and 3 is refused with false.
  feeder.finish();
  EXPECT_FALSE(feeder.send(3));
  // One frame takes the last value and also notices the end, so `Running` is gone right after it.
  t.app.update();
  EXPECT_EQ(t.world().get<Done<int>>(e)->value, 2);
  EXPECT_FALSE(t.world().has<Running>(e));
}

TEST(Tasks, task_completed_from_outside_delivers_or_learns_it_was_dropped) {
  {
    SCOPED_TRACE("completed");
    TaskApp t;
    const ecs::Entity e = t.world().spawn().id();
    auto [running, completion] = complete_from_outside<int>(t.wake, record_answer);
    t.world().insert(e, std::move(running));
    // Completes the task on another thread. The join means that the work is over before the first
    // frame looks for the result.
    std::thread work([completion = std::move(completion)]() mutable { completion.complete(5); });
    work.join();
    ASSERT_TRUE(t.update_until([&] { return t.world().get<Answer>(e) != nullptr; }));
    EXPECT_EQ(t.world().get<Answer>(e)->value, 5);
    EXPECT_FALSE(t.world().has<Running>(e));
  }
  {
    SCOPED_TRACE("entity despawned first");
    TaskApp t;
    const ecs::Entity e = t.world().spawn().id();
    auto [running, completion] = complete_from_outside<int>(t.wake, record_answer);
    t.world().insert(e, std::move(running));
    bool told = false;
    // `told` is a plain variable checked right after the despawn, so the callback has to run
    // during the despawn itself and not in some later frame.
    completion.on_stop([&] { told = true; });
    t.world().despawn(e);
    EXPECT_TRUE(told);
    EXPECT_TRUE(completion.stop_token().stop_requested());
    // Work that finishes too late learns from the false return that nobody takes its result.
    EXPECT_FALSE(completion.complete(5));
  }
}

// Whether a task's result is published: its once-task has finished.
bool published(const Running& running) {
  // `std::get` throws for a `Running` that holds a stream, so this serves one-shot tasks only.
  return std::get<Running::Once>(running.value).task.poll() ==
         ecs::Task<EntityUpdate>::State::Finished;
}

// A task's wake-ups, each noting whether the task's result was already published when it came.
// The wake-up may come from a worker thread.
struct WatchedWakes {
  // Guards `seen`, which wake-ups may extend from a worker thread while the test reads it.
  std::mutex mutex;
  std::vector<bool> seen;
  // Set after the task exists, because making the task already needs the wake. A wake-up that
  // comes while this is null is noted as false.
  std::atomic<const Running*> watched = nullptr;
  // Captures `this`, so the object has to stay where it is and outlive any task that may still
  // wake through it. The tests declare it before the task for that reason.
  Wake wake{[this] {
    std::lock_guard lock(mutex);
    const Running* running = watched.load();
    seen.push_back(running && published(*running));
  }};

  // Returns a copy made under the lock, so the caller can examine it while further wake-ups
  // arrive.
  std::vector<bool> seen_so_far() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

// A worker may be preempted between its first wake-up and publishing its result, long enough for
// every frame that wake-up set off to run; the loop must still hear of the result afterwards.
TEST(Tasks, the_last_wake_up_comes_after_the_result_is_published) {
  {
    SCOPED_TRACE("completed from outside");
    WatchedWakes wakes;
    auto [running, completion] = complete_from_outside<int>(wakes.wake, record_answer);
    // Points at the local variable, so `running` must not be moved from here on.
    wakes.watched = &running;
    ASSERT_TRUE(completion.complete(5));
    ASSERT_FALSE(wakes.seen_so_far().empty());
    // Only the last entry matters here. A wake-up after publishing is what keeps the loop from
    // missing the result.
    EXPECT_TRUE(wakes.seen_so_far().back());
  }
  {
    SCOPED_TRACE("spawned work");
    WatchedWakes wakes;
    auto gate = std::make_shared<Gate<int>>();
    // The closed gate holds the work back until `watched` is set, so the wake-up for the result
    // finds a task to look at.
    Running running = spawn_task<int>(wakes.wake, gate_future(gate), record_answer);
    wakes.watched = &running;
    gate->open(3);
    ASSERT_TRUE(eventually([&] { return published(running); }));
    // Publishing and waking are separate steps on the worker. The first wait may end between them,
    // so the wake-up needs a wait of its own.
    ASSERT_TRUE(eventually([&] {
      const std::vector<bool> seen = wakes.seen_so_far();
      return !seen.empty() && seen.back();
    }));
  }
}

// A frame woken before the result is there finds nothing and costs the loop a frame: no wake-up
// of a delivery comes before its result is published, whichever way the task ends.
TEST(Tasks, no_wake_up_comes_before_the_result_is_published) {
  // A failure is a result too and has to be published before its wake-up, just like a value.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed" : "completed");
    WatchedWakes wakes;
    auto [running, completion] = complete_from_outside<int>(wakes.wake, record_answer);
    wakes.watched = &running;
    if (fails) {
      ASSERT_TRUE(completion.fail(std::make_exception_ptr(std::runtime_error("no"))));
    } else {
      ASSERT_TRUE(completion.complete(5));
    }
    // A single true means exactly one wake-up, with the result already there when it came.
    EXPECT_EQ(wakes.seen_so_far(), std::vector<bool>{true});
  }
  {
    SCOPED_TRACE("spawned work");
    WatchedWakes wakes;
    auto gate = std::make_shared<Gate<int>>();
    Running running = spawn_task<int>(wakes.wake, gate_future(gate), record_answer);
    wakes.watched = &running;
    // Opened only now, with the watching in place; opening earlier could let the wake-up be noted
    // as false.
    gate->open(3);
    ASSERT_TRUE(eventually([&] { return !wakes.seen_so_far().empty(); }));
    EXPECT_EQ(wakes.seen_so_far(), std::vector<bool>{true});
  }
}

TEST(Tasks, despawn_or_replacement_cancels_without_delivering) {
  for (const bool despawn : {true, false}) {
    SCOPED_TRACE(despawn ? "despawn" : "replacement");
    TaskApp t;
    auto gate = std::make_shared<Gate<int>>();
    const ecs::Entity e = t.world().spawn().id();
    t.world().insert(e, spawn_task<int>(t.wake, gate_future(gate), record_answer));
    // The gate is still closed, so this frame finds the task unfinished and leaves it in place.
    t.app.update();
    if (despawn) {
      t.world().despawn(e);
    } else {
      // A new `Running` on the same entity pushes out the first one, which cancels its work. The
      // replacement brings 2, the gated task would have brought 1.
      t.world().insert(e,
                       spawn_task<int>(t.wake, gantry_core::serve::ready_future(2), record_answer));
    }
    // The stopped task drops its work without being woken by it.
    ASSERT_TRUE(eventually([&] { return gate->dropped.load(); }));
    // The future is gone by now, so the 1 has no taker. The frames that follow give a stray
    // delivery the chance to show itself.
    gate->open(1);
    for (int frame = 0; frame < 5; ++frame)
      t.app.update();
    if (despawn) {
      EXPECT_FALSE(t.world().contains(e));
    } else {
      ASSERT_TRUE(t.update_until([&] { return t.world().get<Answer>(e) != nullptr; }));
      // 2 and not 1: the answer comes from the replacement.
      EXPECT_EQ(t.world().get<Answer>(e)->value, 2);
    }
  }
}

TEST(Tasks, despawned_stream_drops_its_queued_values) {
  TaskApp t;
  const ecs::Entity e = t.world().spawn().id();
  auto [running, feeder] = feed_from_outside<int>(t.wake);
  t.world().insert(e, std::move(running));
  // Accepted into the queue, but no frame runs before the despawn, so the value has no entity left
  // to reach.
  ASSERT_TRUE(feeder.send(1));
  t.world().despawn(e);
  EXPECT_FALSE(feeder.send(2));
  EXPECT_TRUE(feeder.stop_token().stop_requested());
}

TEST(Tasks, settle_frames_count_down_from_each_noticed_delivery) {
  struct Case {
    const char* name;
    std::vector<bool> deliveries;  // before each frame: does a task deliver?
    std::vector<int> requests;     // frames requested after each frame
  };
  // A noticed delivery asks for a frame and leaves three to go, and each frame after that uses up
  // one: 1, 1, 1, 1, 0. In the last row the delivery before the fourth frame finds one left and
  // sets the count back to three, which makes seven requests in a row before the 0.
  const std::vector<Case> cases = {
      {"one delivery asks for four frames", {true, false, false, false, false}, {1, 1, 1, 1, 0}},
      {"nothing delivered asks for nothing", {false, false}, {0, 0}},
      {"a delivery while one is left resets to three",
       {true, false, false, true, false, false, false, false},
       {1, 1, 1, 1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ecs::World world;
    int requests = 0;
    Wake wake([&] { ++requests; });
    world.insert_resource(wake);
    auto settle = ecs::system(&run_settle_frames, "gantry_ecs::tasks::run_settle_frames");
    world.schedules().entry(ecs::Last{}).add_systems(ecs::SystemConfigs(std::move(settle)));
    std::vector<int> seen;
    for (bool delivers : c.deliveries) {
      // Sets the flag directly, because calling `wake` would ask for a frame itself and blur the
      // counts.
      if (delivers) wake.pending->store(true);
      requests = 0;
      world.run_schedule(ecs::Last{});
      seen.push_back(requests);
    }
    EXPECT_EQ(seen, c.requests);
    // The frame that notices a delivery has to clear the flag. Left set, it would count as a new
    // delivery in each frame and the loop would not come to rest.
    EXPECT_FALSE(wake.pending->load());
  }
}

TEST(Tasks, two_deliveries_in_one_frame_count_once) {
  ecs::World world;
  int requests = 0;
  Wake wake([&] { ++requests; });
  world.insert_resource(wake);
  world.schedules()
      .entry(ecs::Last{})
      .add_systems(ecs::SystemConfigs(
          ecs::system(&run_settle_frames, "gantry_ecs::tasks::run_settle_frames")));
  wake.wake();
  wake.wake();
  EXPECT_EQ(requests, 2);  // each wake asks for its own frame
  for (int frame = 0; frame < 6; ++frame)
    world.run_schedule(ecs::Last{});
  // Both wakes set the same flag, so settling starts once: two requests from the wakes and four
  // from settling, not eight. Six frames are enough to run the count out.
  EXPECT_EQ(requests, 2 + 4);
}

TEST(Tasks, cancel_completes_for_finished_and_running_tasks) {
  {
    SCOPED_TRACE("finished");
    Wake wake;
    bool applied = false;
    Running running = spawn_task<int>(wake, gantry_core::serve::ready_future(1),
                                      [&](ecs::EntityWorldMut&, int) { applied = true; });
    auto& task = std::get<Running::Once>(running.value).task;
    // Waits for the result to be published, so that the cancel meets a task that is finished but
    // not taken in.
    ASSERT_TRUE(
        eventually([&] { return task.poll() == ecs::Task<EntityUpdate>::State::Finished; }));
    // `cancel` uses up the `Running` and returns a handle that tells when the work has ended. For
    // a finished task that is at once.
    Running::Cancelling cancelling = std::move(running).cancel();
    EXPECT_TRUE(cancelling.poll());
    // The untaken result is thrown away with its update, so cancelling does not run the callback.
    EXPECT_FALSE(applied);
  }
  {
    SCOPED_TRACE("running");
    Wake wake;
    auto gate = std::make_shared<Gate<int>>();
    Running running = spawn_task<int>(wake, gate_future(gate), record_answer);
    // A waker in the gate proves that the work was polled and is now pending. Without this wait
    // the cancel might meet a task that has not begun.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(gate->mutex);
      return static_cast<bool>(gate->waker);
    }));
    Running::Cancelling cancelling = std::move(running).cancel();
    // The worker has to let go of the future first, so this end is waited for with a limit rather
    // than polled once.
    EXPECT_TRUE(cancelling.wait_for(std::chrono::seconds(20)));
    EXPECT_TRUE(gate->dropped.load());
  }
  {
    SCOPED_TRACE("stream");
    Wake wake;
    auto [running, feeder] = feed_from_outside<int>(wake);
    feeder.send(1);
    Running::Cancelling cancelling = std::move(running).cancel();
    // The stop request reaches the feeder as soon as the stream is cancelled. Once the feeder has
    // finished too, the cancel is complete, whatever was still queued.
    EXPECT_TRUE(feeder.stop_token().stop_requested());
    feeder.finish();
    EXPECT_TRUE(cancelling.poll());
  }
}

// A task that fails is taken in as a failure: `Running` goes, the error handler hears of it once,
// and an effect settles with "panicked: {}".
TEST(Tasks, failed_or_closed_task_is_removed_and_settles_its_effect) {
  // `system` is the name under which the error is expected to be reported, and `start` makes the
  // task with the wake of that row's app.
  struct Case {
    const char* name;
    bool effect;
    std::function<Running(const Wake&)> start;
    std::string outcome;  // empty: no outcome expected
    std::string system;
  };
  // Makes a starter whose work throws the given value when it is polled. The parameter is generic
  // so that a plain 42 can be thrown as well as an exception.
  auto throwing = [](auto thrown) {
    return [thrown](const Wake& wake) {
      return spawn_task<int>(wake,
                             gantry_core::serve::poll_fn<int>(
                                 [thrown](const Waker&) -> std::optional<int> { throw thrown; }),
                             record_answer);
    };
  };
  // Who reports depends on the entity: `arrive` for effects, `poll_tasks` for a plain one. A
  // thrown value that is no exception has no text to pass on, hence "no message".
  const std::vector<Case> cases = {
      {"effect whose work throws", true, throwing(std::runtime_error("boom")), "panicked: boom",
       "gantry_ecs::tasks::arrive"},
      {"effect whose work throws no exception type", true, throwing(42), "panicked: no message",
       "gantry_ecs::tasks::arrive"},
      {"plain entity whose work throws", false, throwing(std::runtime_error("boom")), "",
       "gantry_ecs::tasks::poll_tasks"},
      {"effect whose handle is closed", true,
       [](const Wake&) { return Running(Running::Once{ecs::Task<EntityUpdate>()}); },
       "panicked: the task was closed before its result was taken", "gantry_ecs::tasks::arrive"},
      {"stream whose pump failed", true,
       [](const Wake&) {
         // The pump has failed before the stream is even built and no value was queued, so the
         // failure is all there is to take in.
         auto [pump, completer] = ecs::completable_task<void>();
         auto [sender, receiver] = ecs::channel<EntityUpdate>();
         completer.fail(std::make_exception_ptr(std::runtime_error("lost")));
         return Running(Running::Stream{std::move(pump), std::move(receiver)});
       },
       "panicked: lost", "gantry_ecs::tasks::arrive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskApp t;
    std::vector<std::string> errors;
    // Keeps the system's name with the text, so the checks below can tell where the error was
    // reported.
    t.app.set_error_handler([&](const ecs::Error& error, const ecs::ErrorContext& context) {
      errors.push_back(context.name + ": " + error.text());
    });
    const ecs::Entity e = t.world().spawn().id();
    if (c.effect) t.world().insert(e, stage::Effect{});
    t.world().insert(e, c.start(t.wake));
    ASSERT_TRUE(t.update_until([&] { return !t.world().has<Running>(e); }));
    // A failure reported again in a later frame would show up here as a second error.
    for (int frame = 0; frame < 3; ++frame)
      t.app.update();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with(c.system + ": the task of ")) << errors[0];
    const auto* outcome = t.world().get<stage::Outcome>(e);
    // Without an `Effect` there is nothing to settle: the error handler hears of the failure, and
    // no outcome may appear on the entity.
    if (c.outcome.empty()) {
      EXPECT_EQ(outcome, nullptr);
      continue;
    }
    ASSERT_NE(outcome, nullptr);
    const auto* failure = outcome->outcome.as_failure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message, c.outcome);
    // The kind is the same for a throw, a closed handle and a failed pump; only the message tells
    // them apart.
    EXPECT_EQ(failure->kind, gantry_core::serve::FailureKind::internal);
  }
}

}  // namespace
}  // namespace gantry_ecs::tasks
