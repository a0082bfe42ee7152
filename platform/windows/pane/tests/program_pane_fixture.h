// The pane window of program_pane.h as a test's fixture: opened before each test (in folders
// named by the test) and closed after it.
#pragma once

#include <gtest/gtest.h>

#include "program_pane.h"

namespace corvella::windows {

class ProgramPaneTest : public ::testing::Test, protected ProgramPane {
 protected:
  void SetUp() override {
    ASSERT_EQ(open_pane(::testing::UnitTest::GetInstance()->current_test_info()->name()), "");
  }
  void TearDown() override { close_pane(); }
};

}  // namespace corvella::windows
