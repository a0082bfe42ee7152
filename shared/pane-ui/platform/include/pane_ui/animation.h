// The interface's time: a toolkit animation driver advanced from the desktop clock (tests move
// the clock, nothing waits for real time), the `AnimationClock` singleton whose `ms` markup reads
// for animations of its own (reading it keeps the window animating), and `PaneTimer`, the
// markup's timer: its deadline is what the window's frame timer waits for, where the toolkit's
// own Timer would ride the animation driver and hold a window at the 10 ms pace.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAnimationDriver>
#include <QObject>

#include <cstdint>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace pane_ui {

// The toolkit's animation driver on this thread, reading the desktop clock.
class DesktopAnimationDriver final : public QAnimationDriver {
 public:
  DesktopAnimationDriver();
  // Advances running animations to the desktop clock's time.
  void advance_to_now();
  qint64 elapsed() const override;

 private:
  std::int64_t started_at_ = 0;
};

class AnimationClock : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // Milliseconds of the toolkit's time; notifies once per frame while some binding reads it.
  Q_PROPERTY(double ms READ ms NOTIFY msChanged)

 public:
  explicit AnimationClock(QObject* parent = nullptr);
  ~AnimationClock() override;
  // Reading the clock is what watching it means: a binding that depends on it reads it again
  // each time it moves.
  double ms() const {
    read_ = true;
    return ms_;
  }
  // Whether something read the clock since it last moved (then frames keep coming).
  bool watched() const { return read_; }
  void set_ms(double ms);

 signals:
  void msChanged();

 private:
  double ms_ = 0;
  mutable bool read_ = false;
};

class PaneTimer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int interval READ interval WRITE set_interval NOTIFY intervalChanged)
  Q_PROPERTY(bool running READ running WRITE set_running NOTIFY runningChanged)
  Q_PROPERTY(bool repeat READ repeat WRITE set_repeat NOTIFY repeatChanged)

 public:
  explicit PaneTimer(QObject* parent = nullptr);
  ~PaneTimer() override;

  int interval() const { return interval_; }
  void set_interval(int ms);
  bool running() const { return running_; }
  void set_running(bool running);
  bool repeat() const { return repeat_; }
  void set_repeat(bool repeat);
  // The desktop time when the timer fires next; none when stopped.
  std::optional<std::int64_t> deadline() const;

  Q_INVOKABLE void start() { set_running(true); }
  Q_INVOKABLE void stop() { set_running(false); }
  // Starts the interval again from now.
  Q_INVOKABLE void restart();

  // The earliest deadline of the thread's running timers.
  static std::optional<std::int64_t> next_deadline();
  // Fires every timer of this thread that is due at `now_ms`, each at most once per call.
  static void fire_due(std::int64_t now_ms);

 signals:
  void intervalChanged();
  void runningChanged();
  void repeatChanged();
  void triggered();

 private:
  int interval_ = 1000;
  bool running_ = false;
  bool repeat_ = false;
  std::int64_t deadline_ = 0;
};

namespace detail {
// Moves every animation clock of this thread to `ms`; answers whether one is watched.
bool tick_animation_clocks(double ms);
bool animation_clocks_watched();
}  // namespace detail

}  // namespace pane_ui
