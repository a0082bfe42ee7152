/*
 * Checks how two scope types switch the calling thread's DPI awareness: DpiScope to per-monitor v2
 * while the add-in runs, HostDpiScope back to the program's own for a call out to it. The
 * outermost DpiScope records what it found, and HostDpiScope returns to that record. Each scope
 * restores the awareness it met when its block ends.
 */
#include "addin/dpi.h"

#include <gtest/gtest.h>

namespace corvella::windows {
namespace {

class DpiTest : public ::testing::Test {
 protected:
  // Awareness belongs to the thread and outlasts a test, so each one sets its starting point.
  void SetUp() override { SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE); }
};

TEST_F(DpiTest, nested_host_calls_restore_what_they_found_and_only_the_outermost_records) {
  {
    DpiScope outer;
    EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    EXPECT_EQ(recorded_host_dpi_awareness(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
    {
      // This scope finds per-monitor v2; recording that would mislead HostDpiScope below.
      DpiScope inner;
      EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
      EXPECT_EQ(recorded_host_dpi_awareness(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
      {
        HostDpiScope back_into_host;
        EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
      }
      EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    EXPECT_EQ(recorded_host_dpi_awareness(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
  }
  EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
  EXPECT_EQ(recorded_host_dpi_awareness(), nullptr);
}

TEST_F(DpiTest, a_host_call_outside_any_scope_changes_nothing) {
  {
    // Nothing is recorded here, so there is nothing to switch to.
    HostDpiScope back_into_host;
    EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
  }
  EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
}

TEST_F(DpiTest, an_unaware_host_gets_its_awareness_back) {
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
  {
    DpiScope call;
    EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
  EXPECT_EQ(GetThreadDpiAwarenessContext(), DPI_AWARENESS_CONTEXT_UNAWARE);
}

}  // namespace
}  // namespace corvella::windows
