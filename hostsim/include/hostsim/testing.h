// gtest glue for the journal's checks: EXPECT_TRUE(hostsim::holds(check)) prints the
// explanation when a check fails. Header-only, for tests.
#pragma once

#include <gtest/gtest.h>

#include "hostsim/journal.h"

namespace hostsim {

inline ::testing::AssertionResult holds(const Check& check) {
  if (check.ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << check.explanation;
}

}  // namespace hostsim
