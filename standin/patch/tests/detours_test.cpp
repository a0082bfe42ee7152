#include <gtest/gtest.h>

#include "patch/detours.h"

namespace {

DETOUR_API int real_add(int a, int b) {
  return a + b;
}
DETOUR_API int fake_original(int a, int b) {
  return a * b;
}

void* slot = nullptr;

DETOUR_API int doubling_detour(int a, int b) {
  return 2 * reinterpret_cast<int(DETOUR_API*)(int, int)>(slot)(a, b);
}

class DetoursTest : public ::testing::Test {
 protected:
  void SetUp() override { patch::reset(); }
  void TearDown() override { patch::reset(); }
};

LONG attach(void* target) {
  slot = target;
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  if (LONG failed = DetourAttach(&slot, reinterpret_cast<void*>(doubling_detour))) {
    DetourTransactionAbort();
    return failed;
  }
  return DetourTransactionCommit();
}

TEST_F(DetoursTest, a_committed_detour_runs_for_callers_and_reaches_the_original_in_its_slot) {
  void* target = reinterpret_cast<void*>(fake_original);
  ASSERT_EQ(attach(target), NO_ERROR);
  EXPECT_EQ(slot, target);  // nothing registered: the original stays in the slot
  EXPECT_EQ((patch::call_hooked<int, int, int>(target, 3, 4)), 24);
  EXPECT_EQ(patch::attached_count(), 1u);
}

TEST_F(DetoursTest, a_registered_target_gets_its_implementation_as_the_trampoline) {
  static const unsigned char image_bytes[16] = {0x48, 0x8b};  // code that is data here
  patch::register_hookable(image_bytes, reinterpret_cast<void*>(real_add));
  EXPECT_EQ((patch::call_hooked<int, int, int>(image_bytes, 3, 4)), 7);
  ASSERT_EQ(attach(const_cast<unsigned char*>(image_bytes)), NO_ERROR);
  EXPECT_EQ(slot, reinterpret_cast<void*>(real_add));
  EXPECT_EQ((patch::call_hooked<int, int, int>(image_bytes, 3, 4)), 14);
}

TEST_F(DetoursTest, failures_on_request_leave_the_target_unhooked) {
  void* target = reinterpret_cast<void*>(fake_original);
  patch::fail_next_attach(8);
  EXPECT_EQ(attach(target), 8);
  EXPECT_EQ(patch::detour_of(target), nullptr);
  patch::fail_next_commit(5);
  EXPECT_EQ(attach(target), 5);
  EXPECT_EQ(DetourTransactionAbort(), NO_ERROR);  // a failed commit leaves it open
  EXPECT_EQ(patch::detour_of(target), nullptr);
  EXPECT_EQ(attach(target), NO_ERROR);
  EXPECT_EQ(attach(target), ERROR_INVALID_BLOCK);  // the second attach on one target
}

TEST_F(DetoursTest, detaching_puts_the_target_back_in_the_slot) {
  void* target = reinterpret_cast<void*>(fake_original);
  ASSERT_EQ(attach(target), NO_ERROR);
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  ASSERT_EQ(DetourDetach(&slot, reinterpret_cast<void*>(doubling_detour)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(slot, target);
  EXPECT_EQ((patch::call_hooked<int, int, int>(target, 3, 4)), 12);
  DetourTransactionBegin();
  EXPECT_EQ(DetourDetach(&slot, reinterpret_cast<void*>(doubling_detour)), ERROR_INVALID_BLOCK);
  DetourTransactionAbort();
}

TEST_F(DetoursTest, calls_outside_a_transaction_are_refused) {
  void* target = reinterpret_cast<void*>(fake_original);
  slot = target;
  EXPECT_EQ(DetourAttach(&slot, reinterpret_cast<void*>(doubling_detour)), ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourTransactionBegin(), ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourTransactionAbort(), NO_ERROR);
}

}  // namespace
