/*
 * A second thread samples the watched thread's processor time twice a second and, once it has
 * stood still for the limit, sends that thread a signal. The handler records the raw frames on the
 * watched thread itself and posts a semaphore; the watching thread waits for the post, then turns
 * the addresses into names and prints them. Symbol lookup and formatting thus stay out of the
 * handler. The options must be parsed before the start, which reads them once.
 */
#include "watchdog.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>

#ifdef HOSTSIM_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

namespace hostsim_app {
namespace {

int watch_seconds = 30;
int block_ms = 0;

// What the signal handler fills on the watched thread: its frames, then a post of the semaphore.
constexpr int max_frames = 64;
// Written by the handler, read by the watching thread after the semaphore's post.
std::array<void*, max_frames> frames{};
std::atomic<int> frame_count{0};
sem_t frames_taken;
int stack_signal = 0;

// Runs in the middle of whatever the watched thread was doing, so errno is put back for the
// interrupted code.
void take_stack(int) {
  const int saved = errno;
  frame_count.store(backtrace(frames.data(), max_frames));
  sem_post(&frames_taken);
  errno = saved;
}

// A name that can't be demangled, such as a plain C function's, is kept as it is. The demangler's
// buffer comes from malloc, hence the free, which accepts null. A 200-character result becomes 157
// characters and three dots.
std::string demangled(const char* name) {
  if (name == nullptr) return "?";
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && plain != nullptr ? plain : name;
  std::free(plain);
  // A long template name says little more after its first 160 characters.
  if (out.size() > 160) out = out.substr(0, 157) + "...";
  return out;
}

#ifdef HOSTSIM_HAVE_LIBBACKTRACE
backtrace_state* symbols = nullptr;

struct Frame {
  std::string* out;
  int index;
  std::uintptr_t pc;
  // Set once a line was printed for this address; while it is false the caller falls back to
  // dladdr.
  bool told = false;
};

// Called for each function at an address, which can be several where calls were inlined; they
// share one index. Returning 0 asks for the next one.
int tell_frame(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto* frame = static_cast<Frame*>(data);
  if (function == nullptr && frame->told) return 0;
  std::string where;
  if (file != nullptr) {
    const std::string_view path(file);
    const std::size_t slash = path.rfind('/');
    where = fmt::format(" ({}:{})", slash == std::string_view::npos ? path : path.substr(slash + 1),
                        line);
  }
  *frame->out +=
      fmt::format("  #{} {:#x} {}{}\n", frame->index, frame->pc, demangled(function), where);
  frame->told = true;
  return 0;
}
// Errors are dropped here because a failed lookup leaves the frame untold and the fallback
// describes it.
void symbol_error(void*, const char*, int) {}
#endif

std::string describe_frames(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const auto pc = reinterpret_cast<std::uintptr_t>(frames[static_cast<std::size_t>(i)]);
    // Frame 0 is the handler itself, 1 the signal's trampoline.
    if (i < 2) continue;
#ifdef HOSTSIM_HAVE_LIBBACKTRACE
    Frame frame{&out, i - 2, pc};
    // A return address points past its call and may already belong to the next line, so 0x1005 is
    // looked up as 0x1004; the printed address stays 0x1005.
    if (symbols != nullptr) backtrace_pcinfo(symbols, pc - 1, tell_frame, symbol_error, &frame);
    if (frame.told) continue;
#endif
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(pc), &info) != 0 && info.dli_fname != nullptr) {
      // The offset is counted from the module's load address: 0x5010 in a module loaded at 0x5000
      // gives +0x10.
      out += fmt::format("  #{} {:#x} {} ({}+{:#x})\n", i - 2, pc, demangled(info.dli_sname),
                         info.dli_fname, pc - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    } else {
      out += fmt::format("  #{} {:#x} ?\n", i - 2, pc);
    }
  }
  return out;
}

std::chrono::nanoseconds cpu_time(clockid_t clock) {
  timespec at{};
  clock_gettime(clock, &at);
  return std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
}

// The thread is declared last so that it is destroyed first: its destructor requests the stop and
// joins while the mutex and the condition still exist.
struct Watch {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::jthread thread;
};
Watch& the_watch() {
  static Watch watch;
  return watch;
}

}  // namespace

void add_watchdog_option(CLI::App& cli) {
  cli.add_option("--watchdog", watch_seconds,
                 "SECONDS: print the program's thread's stack to stderr when it made no progress "
                 "for that long (default 30; 0: no watchdog)")
      ->check(CLI::Range(0, 3600));
  cli.add_option("--block", block_ms,
                 "MS: hold the program's thread at start for MS ms without any progress, as a "
                 "call that hangs would (for the watchdog's test)")
      ->check(CLI::Range(0, 600000));
}

// Has to be called on the thread to be watched, since pthread_self picks it.
void start_watchdog() {
  if (watch_seconds > 0) {
    sem_init(&frames_taken, 0, 0);
    // The first backtrace loads the unwinder; the handler's must not.
    std::array<void*, 4> warm{};
    backtrace(warm.data(), static_cast<int>(warm.size()));
#ifdef HOSTSIM_HAVE_LIBBACKTRACE
    symbols = backtrace_create_state(nullptr, 1, symbol_error, nullptr);
#endif
    stack_signal = SIGRTMIN + 5;
    struct sigaction action {};
    action.sa_handler = take_stack;
    // Lets interrupted system calls that can be restarted carry on, so a report disturbs the
    // stalled wait as little as possible.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(stack_signal, &action, nullptr);
    const pthread_t watched = pthread_self();
    clockid_t clock{};
    if (pthread_getcpuclockid(watched, &clock) == 0) {
      Watch& watch = the_watch();
      const std::chrono::seconds limit(watch_seconds);
      watch.thread = std::jthread([&watch, watched, clock, limit](std::stop_token stop) {
        auto last_cpu = cpu_time(clock);
        auto last_progress = std::chrono::steady_clock::now();
        bool reported = false;
        std::unique_lock lock(watch.mutex);
        // The predicate is always false, so the wait ends after 500 ms or at once on a stop
        // request, and the body runs either way.
        while (!watch.woken.wait_for(lock, stop, std::chrono::milliseconds(500),
                                     [] { return false; })) {
          if (stop.stop_requested()) return;
          const auto now = std::chrono::steady_clock::now();
          // A thread that moves on uses some processor time, if only to look at its queue.
          if (const auto cpu = cpu_time(clock); cpu - last_cpu > std::chrono::microseconds(20)) {
            last_cpu = cpu;
            last_progress = now;
            reported = false;
            continue;
          }
          // One report a stall: with a limit of 30 s and the last progress at 100 s, it comes at
          // the first check from 130 s on.
          if (reported || now - last_progress < limit) continue;
          reported = true;
          if (pthread_kill(watched, stack_signal) != 0) continue;
          timespec until{};
          // sem_timedwait takes an absolute time on the realtime clock, so retries after EINTR
          // keep the same two-second deadline.
          clock_gettime(CLOCK_REALTIME, &until);
          until.tv_sec += 2;
          int taken = -1;
          while ((taken = sem_timedwait(&frames_taken, &until)) != 0 && errno == EINTR) {
          }
          std::string text = fmt::format(
              "hostsim: watchdog: the program's thread made no progress for {} s; it waits in:\n",
              std::chrono::duration_cast<std::chrono::seconds>(now - last_progress).count());
          text += taken == 0 ? describe_frames(frame_count.load()) : "  (its stack didn't come)\n";
          std::fputs(text.c_str(), stderr);
          std::fflush(stderr);
          // The handler itself used processor time on the watched thread; without a new baseline
          // that would pass for progress and the same stall would be reported again.
          last_cpu = cpu_time(clock);
        }
      });
    }
  }
  // Comes after the watch has started, and sleeping uses no processor time, so a hold longer than
  // the limit counts as a stall.
  if (block_ms > 0) {
    std::printf("hostsim: holding the program's thread for %d ms\n", block_ms);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(block_ms));
  }
}

}  // namespace hostsim_app
