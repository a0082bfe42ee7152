/*
 * Checks the DPI awareness calls: the context handles, switching a thread's context and the DPI
 * each context sees. The context belongs to the thread, so tests that switch it do so in threads
 * of their own and join them before finishing, which leaves the test runner's thread as it was.
 * The system DPI belongs to the desk and has to be put back by hand.
 */
#include <gtest/gtest.h>

#include <thread>

#include "desktop/desktop.h"

namespace {

TEST(Dpi, contexts_are_the_documented_pseudo_handles) {
  struct Case {
    DPI_AWARENESS_CONTEXT context;
    INT_PTR value;
    DPI_AWARENESS awareness;
  };
  // Different contexts can share an awareness: both per-monitor ones give the same value, and the
  // GDI-scaled one counts as unaware.
  const Case cases[] = {
      {DPI_AWARENESS_CONTEXT_UNAWARE, -1, DPI_AWARENESS_UNAWARE},
      {DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, -2, DPI_AWARENESS_SYSTEM_AWARE},
      {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, -3, DPI_AWARENESS_PER_MONITOR_AWARE},
      {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, -4, DPI_AWARENESS_PER_MONITOR_AWARE},
      {DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED, -5, DPI_AWARENESS_UNAWARE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reinterpret_cast<INT_PTR>(c.context), c.value);
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(c.context), c.awareness);
    EXPECT_TRUE(IsValidDpiAwarenessContext(c.context));
  }
  EXPECT_FALSE(IsValidDpiAwarenessContext(nullptr));
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(nullptr), DPI_AWARENESS_INVALID);
}

TEST(Dpi, set_answers_the_previous_context_and_restores) {
  std::thread([] {
    EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
    auto previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    EXPECT_EQ(previous, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
    // A nested switch and its restore.
    auto inner = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
    EXPECT_EQ(inner, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The switches are undone innermost first, each with the context its own call answered.
    SetThreadDpiAwarenessContext(inner);
    SetThreadDpiAwarenessContext(previous);
    EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
    // An invalid context fails and changes nothing.
    EXPECT_EQ(SetThreadDpiAwarenessContext(reinterpret_cast<DPI_AWARENESS_CONTEXT>(INT_PTR{7})),
              nullptr);
    EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
  }).join();
}

TEST(Dpi, awareness_is_per_thread) {
  DPI_AWARENESS_CONTEXT seen = nullptr;
  std::thread([&] {
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Started from a thread that is already per-monitor aware, the inner one still begins system
    // aware: the context is not inherited.
    std::thread([&] { seen = GetThreadDpiAwarenessContext(); }).join();
  }).join();
  EXPECT_EQ(seen, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
}

TEST(Dpi, system_dpi_depends_on_the_calling_context) {
  auto& desk = desktop::sim();
  desk.set_system_dpi(144);
  std::thread([] {
    EXPECT_EQ(GetDpiForSystem(), 144u);
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
    EXPECT_EQ(GetDpiForSystem(), 96u);
    EXPECT_EQ(GetDpiFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE), 144u);
    // Per-monitor contexts have no single DPI, hence 0.
    EXPECT_EQ(GetDpiFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2), 0u);
  }).join();
  // Left at 144, the value would stay with the desk after this test.
  desk.set_system_dpi(96);
}

}  // namespace
