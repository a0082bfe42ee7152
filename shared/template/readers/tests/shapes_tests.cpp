#include <gtest/gtest.h>

#include "template/readers.h"

namespace {
using namespace corvella::templates;
TEST(TemplateGuides, none) {
  EXPECT_TRUE(read_guides({}).empty());
}
}  // namespace
