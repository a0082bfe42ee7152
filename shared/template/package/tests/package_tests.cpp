#include <gtest/gtest.h>

#include "template/package.h"

namespace {

using namespace corvella::templates;

TEST(PackageXml, placeholder) {
  auto root = read_package_xml("<p:a r:id=\"x\"/>");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->name, "a");
}

}  // namespace
