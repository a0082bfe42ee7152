/*
 * Pins down the sharing rules of `BorrowCell` through its state: the number of readers, -1 for a
 * writer, 0 when free. The inner blocks end the borrows, so the checks after them see the release.
 */
#include "base/borrow.h"

#include <string>

#include <gtest/gtest.h>

namespace corvella::windows {
namespace {

TEST(BorrowCell, readers_share_and_a_writer_excludes_everyone) {
  BorrowCell<std::string> cell(std::string("state"));
  {
    auto first = cell.read();
    auto second = cell.try_read();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(cell.borrow_state(), 2);
    // The first star opens the optional, the second reads through the borrow.
    EXPECT_EQ(**second, "state");
    EXPECT_FALSE(cell.try_write().has_value());
    // The same refusal comes as an empty optional from `try_write` and as an exception from
    // `write`.
    EXPECT_THROW(cell.write(), BorrowConflict);
  }
  EXPECT_EQ(cell.borrow_state(), 0);
  {
    auto writer = cell.write();
    EXPECT_EQ(cell.borrow_state(), -1);
    *writer = "changed";
    EXPECT_FALSE(cell.try_read().has_value());
    EXPECT_FALSE(cell.try_write().has_value());
    EXPECT_THROW(cell.read(), BorrowConflict);
    auto busy = cell.read_or_busy();
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error(), "Still busy, try again.");
    EXPECT_EQ(cell.write_or_busy().error(), "Still busy, try again.");
  }
  EXPECT_EQ(cell.borrow_state(), 0);
  EXPECT_EQ(*cell.read(), "changed");
}

TEST(BorrowCell, a_moved_borrow_releases_once) {
  BorrowCell<int> cell(7);
  {
    auto writer = cell.write();
    auto moved = std::move(writer);
    *moved = 8;
  }
  // Both `writer` and `moved` are destroyed by now; a second release by the moved-from one would
  // leave a state other than 0.
  EXPECT_EQ(cell.borrow_state(), 0);
  EXPECT_EQ(*cell.read(), 8);
}

}  // namespace
}  // namespace corvella::windows
