#include <gtest/gtest.h>

#include "template/readers.h"

namespace {
using namespace corvella::templates;
TEST(TemplateTheme, empty_theme) {
  Theme theme = read_template_theme(*read_package_xml("<a:theme/>"));
  EXPECT_EQ(theme.colors.size(), 12u);
}
}  // namespace
