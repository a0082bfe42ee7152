// The task driver on the I/O pool, cancellation, and the systems that take results into the world.
#include "gantry/ecs/tasks.h"

#include <fmt/format.h>

#include <string>

#include "gantry/core/completion/served.h"

namespace gantry_ecs::tasks {

namespace detail {

void Driver::schedule() {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    switch (state_) {
      case State::idle:
        state_ = State::scheduled;
        number = ++jobs_;
        break;
      case State::running:
        state_ = State::notified;
        return;
      case State::scheduled:
      case State::notified:
      case State::done:
        return;
    }
  }
  // Queued outside the lock: the pool thread that takes the job locks it at once, and would
  // otherwise wait for this thread to let go. The job holds the driver until it has run; the
  // handle kept here keeps it queued. A later job can only have been asked for once this one
  // ran its step to idle, so its handle is the one to keep, and this one's may go.
  ecs::Task<void> job = ecs::io_task_pool().spawn([self = shared_from_this()] { self->run(); });
  std::lock_guard lock(mutex_);
  if (number == jobs_) std::swap(job_, job);
}

void Driver::run() {
  // Pending work is kept alive by the wakers it holds: a step whose work dropped every waker can
  // never make progress, and its driver goes (failing the task through its dropped completer).
  const Waker waker = [self = shared_from_this()] { self->schedule(); };
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::scheduled) return;
    state_ = State::running;
  }
  for (;;) {
    const bool done = step_(waker);
    std::unique_lock lock(mutex_);
    if (done) {
      state_ = State::done;
      Step finished = std::move(step_);
      lock.unlock();  // what the step held is dropped outside the lock
      return;
    }
    if (state_ == State::notified) {
      state_ = State::running;
      continue;
    }
    state_ = State::idle;
    return;
  }
}

}  // namespace detail

Running::Cancelling Running::cancel() && {
  if (auto* once = std::get_if<Once>(&value)) {
    return Cancelling(std::move(once->task).cancel(), std::nullopt);
  }
  auto& stream = std::get<Stream>(value);
  return Cancelling(std::move(stream.pump).cancel(), std::move(stream.updates));
}

bool Running::Cancelling::poll() {
  if (!cancellation_.poll()) return false;
  updates_.reset();
  return true;
}

bool Running::Cancelling::wait_for(ecs::Duration timeout) {
  if (!cancellation_.wait_for(timeout)) return false;
  return poll();
}

namespace {

std::string failure_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "no message";
  }
}

constexpr std::string_view closed_text = "the task was closed before its result was taken";

// A task that failed, or whose handle was found closed: `Running` goes, the failure goes once to
// the world's error handler, and an effect gets a failure outcome so that it settles.
void queue_failure(ecs::Commands& commands, ecs::Entity entity, std::string_view system,
                   std::string text, bool effect) {
  commands.entity(entity).remove<Running>();
  commands.queue([entity, system, text, effect](ecs::World& world) {
    world.report_error(ecs::Error{fmt::format("the task of {} failed: {}", entity, text)},
                       ecs::ErrorContext(ecs::ErrorKind::System, std::string(system)));
    if (!effect || !world.contains(entity)) return;
    world.insert(entity, stage::Outcome{gantry_core::serve::ReadyOutcome::failure(
                             gantry_core::serve::panic_failure(text))});
  });
}

void queue_update(ecs::Commands& commands, ecs::Entity entity, EntityUpdate update) {
  commands.entity(entity).queue(
      [update = std::move(update)](ecs::EntityWorldMut& target) mutable { update(target); });
}

void take_once(Running::Once& once, ecs::Entity entity, ecs::Commands& commands,
               std::string_view system, bool effect) {
  switch (once.task.poll()) {
    case ecs::Task<EntityUpdate>::State::Running:
      return;
    case ecs::Task<EntityUpdate>::State::Closed:
      queue_failure(commands, entity, system, std::string(closed_text), effect);
      return;
    case ecs::Task<EntityUpdate>::State::Finished:
      break;
  }
  EntityUpdate update;
  try {
    update = once.task.take();
  } catch (...) {
    queue_failure(commands, entity, system, failure_text(std::current_exception()), effect);
    return;
  }
  // Removal first: its observers see the entity before the update changes it.
  commands.entity(entity).remove<Running>();
  queue_update(commands, entity, std::move(update));
}

void take_stream(Running::Stream& stream, ecs::Entity entity, ecs::Commands& commands,
                 std::string_view system, bool effect) {
  // The pump sends every value before it finishes, so polling it first and draining second
  // queues each value it sent before the removal of `Running`.
  const auto state = stream.pump.poll();
  std::optional<std::string> failure;
  if (state == ecs::Task<void>::State::Finished) {
    try {
      stream.pump.take();
    } catch (...) {
      failure = failure_text(std::current_exception());
    }
  } else if (state == ecs::Task<void>::State::Closed) {
    failure = std::string(closed_text);
  }
  while (auto update = stream.updates.try_recv()) {
    queue_update(commands, entity, std::move(*update));
  }
  if (failure) {
    queue_failure(commands, entity, system, std::move(*failure), effect);
    return;
  }
  if (state == ecs::Task<void>::State::Finished) commands.entity(entity).remove<Running>();
}

template <class Tasks>
void take_in(Tasks& tasks, ecs::Commands& commands, std::string_view system, bool effect) {
  for (auto [entity, running] : tasks) {
    Running& held = running.bypass_change_detection();
    if (auto* once = std::get_if<Running::Once>(&held.value)) {
      take_once(*once, entity, commands, system, effect);
    } else {
      take_stream(std::get<Running::Stream>(held.value), entity, commands, system, effect);
    }
  }
}

}  // namespace

void poll_tasks(ecs::Query<ecs::Entity, ecs::Mut<Running>, ecs::Without<stage::Effect>> tasks,
                ecs::Commands commands) {
  take_in(tasks, commands, "gantry_ecs::tasks::poll_tasks", false);
}

void arrive(ecs::Query<ecs::Entity, ecs::Mut<Running>, ecs::With<stage::Effect>> tasks,
            ecs::Commands commands) {
  take_in(tasks, commands, "gantry_ecs::tasks::arrive", true);
}

void run_settle_frames(ecs::Res<Wake> wake, ecs::Local<std::uint32_t> settle_frames_left) {
  if (wake->pending->exchange(false)) {
    *settle_frames_left = 3;
    (*wake->request_frame)();
    return;
  }
  if (*settle_frames_left == 0) return;
  --*settle_frames_left;
  (*wake->request_frame)();
}

}  // namespace gantry_ecs::tasks
