// Helpers shared by the box geometry tests.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "core/geometry.h"

namespace corvella::core::test_support {

// The boxes of a result that is expected to hold them; none (and a failure) when it is a notice.
inline std::vector<ShapeBox> ok(BoxesOrNotice result) {
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return result.value_or(std::vector<ShapeBox>{});
}

}  // namespace corvella::core::test_support
