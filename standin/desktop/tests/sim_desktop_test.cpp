#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop.h"

namespace {

struct Seen {
  std::vector<UINT> messages;
};

// The processor time the calling thread has used.
std::chrono::nanoseconds thread_processor_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Records each message; WM_USER + 1 holds the thread 30 ms and sends WM_USER + 2, which holds it
// 30 ms more; WM_USER + 3 computes until it has used 40 ms of processor time.
LRESULT CALLBACK record_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 1 || msg == WM_USER + 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  if (msg == WM_USER + 3) {
    const auto began = thread_processor_time();
    while (thread_processor_time() - began < std::chrono::milliseconds(40)) {
    }
  }
  if (msg == WM_USER + 1) SendMessageW(hwnd, WM_USER + 2, 0, 0);
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* seen = reinterpret_cast<Seen*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (seen) seen->messages.push_back(msg);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class SimDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = record_proc;
    wc.lpszClassName = u"CorvellaTestWindow";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override { desktop::install(nullptr); }

  HWND make_window(Seen& seen) {
    return CreateWindowExW(0, u"CorvellaTestWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           nullptr, &seen);
  }

  desktop::SimDesktop desk;
};

TEST_F(SimDesktopTest, windows_get_create_and_destroy_messages) {
  Seen seen;
  HWND hwnd = make_window(seen);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(seen.messages, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(seen.messages.back(), WM_NCDESTROY);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageW(hwnd, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(desk.window_count(), 0u);
}

// As the system does: a class is registered only from a description that gives its own size.
TEST_F(SimDesktopTest, a_class_description_without_its_size_is_refused) {
  for (UINT size : {0u, UINT(sizeof(WNDCLASSEXW) - 4), UINT(sizeof(WNDCLASSEXW) + 4)}) {
    WNDCLASSEXW wc{};
    wc.cbSize = size;
    wc.lpfnWndProc = record_proc;
    wc.lpszClassName = u"CorvellaUnsizedClass";
    SetLastError(0);
    EXPECT_EQ(RegisterClassExW(&wc), 0) << size;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << size;
  }
  EXPECT_EQ(CreateWindowExW(0, u"CorvellaUnsizedClass", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            nullptr, nullptr),
            nullptr);
}

TEST_F(SimDesktopTest, posts_from_any_thread_are_delivered_by_the_owner_pump) {
  Seen seen;
  HWND hwnd = make_window(seen);
  seen.messages.clear();
  std::thread([&] {
    EXPECT_TRUE(PostMessageW(hwnd, WM_APP + 1, 0, 0));
    EXPECT_TRUE(PostMessageW(hwnd, WM_APP + 2, 0, 0));
  }).join();
  EXPECT_EQ(desk.queued_messages(), 2u);
  EXPECT_TRUE(seen.messages.empty());
  EXPECT_EQ(desk.pump(), 2);
  EXPECT_EQ(seen.messages, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
  DestroyWindow(hwnd);
}

TEST_F(SimDesktopTest, timers_fire_on_the_manual_clock) {
  Seen seen;
  HWND hwnd = make_window(seen);
  seen.messages.clear();
  EXPECT_EQ(SetTimer(hwnd, 7, 16, nullptr), 1u);
  EXPECT_EQ(desk.advance(15), 0);
  EXPECT_EQ(desk.advance(1), 1);
  EXPECT_EQ(seen.messages, (std::vector<UINT>{WM_TIMER}));
  // A late pump delivers one WM_TIMER, not one per missed period.
  EXPECT_EQ(desk.advance(100), 1);
  EXPECT_TRUE(KillTimer(hwnd, 7));
  EXPECT_EQ(desk.advance(100), 0);
  DestroyWindow(hwnd);
}

TEST_F(SimDesktopTest, quit_and_failing_posts) {
  PostQuitMessage(3);
  EXPECT_EQ(desk.pump(), 0);
  MSG msg{};
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 3u);
  desk.set_posts_fail(true);
  EXPECT_FALSE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
  desk.set_posts_fail(false);
  EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP);
}

TEST_F(SimDesktopTest, send_runs_the_procedure_on_the_owner_thread_only) {
  Seen seen;
  HWND hwnd = make_window(seen);
  seen.messages.clear();
  SendMessageW(hwnd, WM_USER, 0, 0);
  EXPECT_EQ(seen.messages, (std::vector<UINT>{WM_USER}));
  std::thread([&] { EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 0); }).join();
  EXPECT_EQ(seen.messages.size(), 1u);
  DestroyWindow(hwnd);
}

// A message computing while three other threads share its processor: its hold is its own 40 ms
// (and what the desktop does around it), not the clock time the other threads took from it, as a
// loaded machine takes it.
TEST_F(SimDesktopTest, the_longest_handling_leaves_out_the_time_other_threads_held_the_processor) {
  Seen seen;
  HWND hwnd = make_window(seen);
  desk.pump();
  (void)desk.take_longest_handling();
  cpu_set_t before;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  std::atomic<int> spinning{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> others;
  for (int i = 0; i < 3; ++i)
    others.emplace_back([&] {
      pthread_setaffinity_np(pthread_self(), sizeof one, &one);
      ++spinning;
      while (!stop) {
      }
    });
  // Waited for: each of the three has run on the processor.
  while (spinning < 3)
    std::this_thread::yield();
  const auto began = std::chrono::steady_clock::now();
  SendMessageW(hwnd, WM_USER + 3, 0, 0);
  const auto took = std::chrono::steady_clock::now() - began;
  stop = true;
  for (auto& other : others)
    other.join();
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof before, &before), 0);
  const auto longest = desk.take_longest_handling();
  // Its own 40 ms, as the scheduler counts them (its account and the thread's clock part by a
  // little).
  EXPECT_GE(longest, std::chrono::milliseconds(30));
  // The message had about a quarter of the processor: its clock time is about four times its own.
  EXPECT_LT(longest, took / 2) << "held " << longest.count() << " ns of " << took.count()
                               << " ns of clock time";
  DestroyWindow(hwnd);
}

TEST_F(SimDesktopTest, the_longest_handling_counts_a_message_sent_inside_another_in_it) {
  Seen seen;
  HWND hwnd = make_window(seen);
  desk.pump();
  (void)desk.take_longest_handling();
  PostMessageW(hwnd, WM_USER, 0, 0);
  PostMessageW(hwnd, WM_USER + 1, 0, 0);
  const auto began = std::chrono::steady_clock::now();
  desk.pump();
  const auto pumped = std::chrono::steady_clock::now() - began;
  const auto longest = desk.take_longest_handling();
  // The two sleeps in one handling, within the pump that ran it.
  EXPECT_GE(longest, std::chrono::milliseconds(60));
  EXPECT_LE(longest, pumped);
  EXPECT_EQ(desk.take_longest_handling(), std::chrono::nanoseconds{0});
  // A sent message is timed as well; another thread's figure is its own.
  SendMessageW(hwnd, WM_USER + 2, 0, 0);
  std::thread([&] { EXPECT_EQ(desk.take_longest_handling(), std::chrono::nanoseconds{0}); }).join();
  EXPECT_GE(desk.take_longest_handling(), std::chrono::milliseconds(30));
  DestroyWindow(hwnd);
}

}  // namespace
