// The desktop clock as the toolkit's time: the animation driver, the animation clock singleton
// and the markup's timers.
#include "pane_ui/animation.h"

#include <algorithm>
#include <vector>

#include "pane_ui/pane_platform.h"

namespace pane_ui {

namespace {

// The thread's timers and clocks; the toolkit lives on one UI thread, but each thread that
// makes windows keeps its own set.
thread_local std::vector<PaneTimer*> timers;
thread_local std::vector<AnimationClock*> clocks;

template <typename T>
void forget(std::vector<T*>& list, T* item) {
  std::erase(list, item);
}

}  // namespace

DesktopAnimationDriver::DesktopAnimationDriver() {
  // The toolkit measures an animation from the driver's start, so the clock reads from there.
  QObject::connect(this, &QAnimationDriver::started, this,
                   [this] { started_at_ = toolkit_now_ms(); });
}

void DesktopAnimationDriver::advance_to_now() {
  if (isRunning()) advance();
}

qint64 DesktopAnimationDriver::elapsed() const {
  return isRunning() ? toolkit_now_ms() - started_at_ : 0;
}

AnimationClock::AnimationClock(QObject* parent) : QObject(parent), ms_(toolkit_now_ms()) {
  clocks.push_back(this);
}

AnimationClock::~AnimationClock() {
  forget(clocks, this);
}

void AnimationClock::set_ms(double ms) {
  if (ms == ms_) return;
  ms_ = ms;
  read_ = false;
  emit msChanged();
}

bool detail::tick_animation_clocks(double ms) {
  // A change handler may make or drop a clock (a Loader): walk a copy and skip the dropped.
  const std::vector<AnimationClock*> now = clocks;
  for (AnimationClock* clock : now) {
    if (std::ranges::find(clocks, clock) != clocks.end()) clock->set_ms(ms);
  }
  return animation_clocks_watched();
}

bool detail::animation_clocks_watched() {
  return std::ranges::any_of(clocks, [](const AnimationClock* c) { return c->watched(); });
}

PaneTimer::PaneTimer(QObject* parent) : QObject(parent) {
  timers.push_back(this);
}

PaneTimer::~PaneTimer() {
  forget(timers, this);
}

void PaneTimer::set_interval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  // A running timer counts the new interval from now, as the toolkit's own timer does.
  if (running_) deadline_ = toolkit_now_ms() + std::max(interval_, 0);
  emit intervalChanged();
}

void PaneTimer::set_running(bool running) {
  if (running == running_) return;
  running_ = running;
  if (running_) deadline_ = toolkit_now_ms() + std::max(interval_, 0);
  emit runningChanged();
}

void PaneTimer::set_repeat(bool repeat) {
  if (repeat == repeat_) return;
  repeat_ = repeat;
  emit repeatChanged();
}

void PaneTimer::restart() {
  deadline_ = toolkit_now_ms() + std::max(interval_, 0);
  if (running_) return;
  running_ = true;
  emit runningChanged();
}

std::optional<std::int64_t> PaneTimer::deadline() const {
  if (!running_) return std::nullopt;
  return deadline_;
}

std::optional<std::int64_t> PaneTimer::next_deadline() {
  std::optional<std::int64_t> next;
  for (const PaneTimer* timer : timers) {
    if (auto d = timer->deadline(); d && (!next || *d < *next)) next = d;
  }
  return next;
}

void PaneTimer::fire_due(std::int64_t now_ms) {
  // Handlers start, stop, make and destroy timers: decide who is due first, then check each one
  // is still alive and due before firing it.
  std::vector<PaneTimer*> due;
  for (PaneTimer* timer : timers) {
    if (timer->running_ && timer->deadline_ <= now_ms) due.push_back(timer);
  }
  for (PaneTimer* timer : due) {
    if (std::ranges::find(timers, timer) == timers.end()) continue;
    if (!timer->running_ || timer->deadline_ > now_ms) continue;
    if (timer->repeat_) {
      const std::int64_t step = std::max(timer->interval_, 1);
      timer->deadline_ += step;
      // A late repeating timer fires once, then keeps its rhythm from now.
      if (timer->deadline_ <= now_ms) timer->deadline_ = now_ms + step;
    } else {
      timer->running_ = false;
      emit timer->runningChanged();
    }
    emit timer->triggered();
  }
}

}  // namespace pane_ui
