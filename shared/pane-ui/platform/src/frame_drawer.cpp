// The thread a window's frames are drawn on. The raster engine splits each large fill and glyph
// blit into pieces for the toolkit's global thread pool and waits for them, unless it already
// runs on one of that pool's threads; on a busy machine those waits made single frames take
// twice their processor time. So while windows exist, each window thread keeps one task of the
// global pool that draws its frames: there the engine draws everything inline, and a frame
// waits for no other thread in the middle of it.
//
// The window thread has nothing to do while its frame is drawn, which takes from a tenth of a
// millisecond to a few. Sleeping until then cost about as much again: being woken takes the
// scheduler's time, and the woken thread often goes on on another core, whose caches hold none
// of the scene it works on next. So it watches for the end of the frame for up to
// `watch_for_end` and sleeps only past that. The drawer does the same after a frame: typing
// asks for the next one a tenth of a millisecond after the last, and a drawer that had gone to
// sleep made each such frame wait for its waking as well.
#include "frame_drawer.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
#endif

namespace pane_ui::detail {
namespace {

constexpr auto watch_for_end = std::chrono::milliseconds(2);

// On a single processor the watching thread would hold up the one drawing.
std::chrono::steady_clock::duration watch_time() {
  static const bool alone = std::thread::hardware_concurrency() == 1;
  return alone ? std::chrono::steady_clock::duration::zero() : watch_for_end;
}

// A short wait that keeps the thread on its core.
void pause_briefly() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
  for (int i = 0; i < 32; ++i)
    _mm_pause();
#else
  std::this_thread::yield();
#endif
}

class Drawer {
 public:
  ~Drawer() { stop(); }

  void hold() {
    std::unique_lock lock(mutex_);
    if (holders_++ > 0) return;
    stopping_ = false;
    running_ = true;
    QThreadPool::globalInstance()->start([this] { serve(); });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      if (holders_ == 0 || --holders_ > 0) return;
    }
    stop();
  }
  void draw(const std::function<void()>& job) {
    std::unique_lock lock(mutex_);
    if (!running_) {
      lock.unlock();
      job();
      return;
    }
    job_ = &job;
    done_ = false;
    posted_.store(true, std::memory_order_release);
    wake_.notify_all();
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + watch_time();
    while (!done_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
      pause_briefly();
    lock.lock();
    finished_.wait(lock, [this] { return done_.load(std::memory_order_relaxed); });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (job_ == nullptr && !stopping_) {
        // The next frame is watched for before the thread sleeps.
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + watch_time();
        while (!posted_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
          pause_briefly();
        lock.lock();
      }
      wake_.wait(lock, [this] { return job_ != nullptr || stopping_; });
      if (job_ != nullptr) {
        const std::function<void()>* job = std::exchange(job_, nullptr);
        posted_.store(false, std::memory_order_relaxed);
        lock.unlock();
        (*job)();
        lock.lock();
        done_.store(true, std::memory_order_release);
        finished_.notify_all();
        continue;
      }
      running_ = false;
      finished_.notify_all();
      return;
    }
  }
  void stop() {
    std::unique_lock lock(mutex_);
    if (!running_) return;
    stopping_ = true;
    posted_.store(true, std::memory_order_release);
    wake_.notify_all();
    finished_.wait(lock, [this] { return !running_; });
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void()>* job_ = nullptr;
  // Set under the mutex; read without it while the window thread watches for the end.
  std::atomic<bool> done_ = false;
  // Set with a job (or the stop) under the mutex; read without it while the drawer watches for
  // the next.
  std::atomic<bool> posted_ = false;
  bool stopping_ = false;
  bool running_ = false;
  int holders_ = 0;
};

Drawer& drawer() {
  thread_local Drawer one;
  return one;
}

}  // namespace

FrameDrawerHold::FrameDrawerHold() {
  drawer().hold();
}
FrameDrawerHold::~FrameDrawerHold() {
  drawer().release();
}

void draw_frame(const std::function<void()>& job) {
  drawer().draw(job);
}

}  // namespace pane_ui::detail
