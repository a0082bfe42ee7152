/*
 * Checks that guarded entry points turn an exception into a report and, where a value is returned,
 * into the given fault value. The hook is process-wide, so each test puts null back before it
 * ends.
 */
#include "base/fault.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvella::windows {
namespace {

std::vector<std::string> reported;

void record(std::string_view location, std::string_view message) {
  reported.push_back(std::string(location) + ": " + std::string(message));
}

TEST(GuardEntry, a_fault_is_reported_and_answered_with_the_fault_value) {
  reported.clear();
  set_fault_hook(record);
  int answer = guard_entry("Addin::Invoke", -1, []() -> int { throw std::runtime_error("boom"); });
  int ok = guard_entry("Addin::Invoke", -1, [] { return 0; });
  // An int is not a std::exception and carries no text, hence "unknown fault" below.
  guard_entry_void("warm-up", [] { throw 5; });
  set_fault_hook(nullptr);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(reported, (std::vector<std::string>{"Addin::Invoke: boom", "warm-up: unknown fault"}));
}

TEST(GuardEntry, a_hook_that_faults_does_not_escape) {
  set_fault_hook([](std::string_view, std::string_view) { throw std::runtime_error("hook"); });
  // Two faults meet here: the body throws, then the hook throws while reporting it, and the caller
  // still gets 1.
  EXPECT_EQ(guard_entry("x", 1, []() -> int { throw std::runtime_error("inner"); }), 1);
  set_fault_hook(nullptr);
}

}  // namespace
}  // namespace corvella::windows
