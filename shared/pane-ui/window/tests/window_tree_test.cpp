// The task pane window's spine: its conditional sub-trees and their order, the pages and the
// strips of the column.
#include <QSignalSpy>

#include "window_fixture.h"

namespace window_test {
namespace {

class WindowTree : public WindowFixture {};

TEST_F(WindowTree, opens_on_the_chat_page_with_its_status) {
  open();
  EXPECT_EQ(pane().current_page(), 1);
  EXPECT_EQ(pane().status_text(), QStringLiteral("No shapes selected"));
}

}  // namespace
}  // namespace window_test
