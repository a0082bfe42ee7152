/*
 * Sends real signals to its own process and follows them through the installed handler into a
 * callback that records which thread it ran on. The callback and the test share only the variables
 * at file level, and the test polls the atomic counter, for up to five seconds a signal, before it
 * reads the rest.
 */
#include "system/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

std::atomic<int> deliveries{0};
std::atomic<bool> off_the_sending_thread{true};
std::string thread_name;
pthread_t sender;

void count_delivery() {
  char name[32] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  thread_name = name;
  if (::pthread_equal(::pthread_self(), sender)) off_the_sending_thread = false;
  // Counted last: thread_name is a plain string, and the test reads it only after it has seen this
  // atomic increment, which makes the write above visible.
  ++deliveries;
}

bool wait_for(int count) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (deliveries < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Each of the three signals reaches the callback once, on the signal thread; a second handler
// is refused and the first keeps working.
TEST(ConsoleSignals, EachSignalReachesTheCallbackOnItsOwnThread) {
  sender = ::pthread_self();
  ASSERT_TRUE(corvella_system::install_console_signal_handler(&count_delivery).has_value());
  int expected = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    ASSERT_TRUE(wait_for(++expected)) << ::strsignal(signal);
  }
  EXPECT_TRUE(off_the_sending_thread);
  EXPECT_EQ(thread_name, "gantry-signals");

  const auto second = corvella_system::install_console_signal_handler([] {});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "a console signal handler is already installed in this process");
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  EXPECT_TRUE(wait_for(++expected));
}

}  // namespace
