// The account panel's column: which blocks exist for the account and notice texts, in their
// order, 8 apart inside 12 of padding, and the panel's height following them.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "window_fixture.h"

namespace window_test {
namespace {

class AccountColumn : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
    globals().sign_in_state()->set_account_menu_open(true);
    frame();
  }
  // The blocks that exist, top to bottom.
  std::vector<std::string> blocks() {
    QQuickItem* panel = instance("account_panel");
    std::vector<std::pair<double, std::string>> shown;
    for (const char* name :
         {"account_title", "sign_in_button", "account_line", "account_note", "sign_out_row"}) {
      QQuickItem* block = part(name, panel);
      if (block != nullptr && block->isVisible()) shown.emplace_back(rect(block).top(), name);
    }
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> names;
    for (const auto& [y, name] : shown)
      names.push_back(name);
    return names;
  }
};

TEST_F(AccountColumn, blocks_follow_the_account_and_notice_texts) {
  struct Case {
    const char* account;
    const char* notice;
    std::vector<std::string> blocks;
  };
  const Case cases[] = {
      {"", "", {"account_title", "sign_in_button"}},
      {"", "Your session ended.", {"account_title", "sign_in_button", "account_note"}},
      {"ada@example.com", "", {"account_title", "account_line", "sign_out_row"}},
      {"ada@example.com",
       "Renews on 1 March.",
       {"account_title", "account_line", "account_note", "sign_out_row"}},
      // A single space is a text.
      {" ", " ", {"account_title", "account_line", "account_note", "sign_out_row"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + "|" + c.notice);
    globals().sign_in_state()->set_account_name(QString::fromUtf8(c.account));
    globals().sign_in_state()->set_account_detail(QString::fromUtf8(c.notice));
    frame();
    EXPECT_EQ(blocks(), c.blocks);
    // 12 of padding, the blocks 8 apart: the panel is as high as they need.
    QQuickItem* panel = instance("account_panel");
    double bottom = rect(panel).top() + 12 - 8;
    for (const std::string& name : blocks()) {
      QQuickItem* block = part(name.c_str(), panel);
      EXPECT_EQ(rect(block).top(), bottom + 8) << name;
      bottom = rect(block).bottom();
    }
    EXPECT_EQ(rect(panel).bottom(), bottom + 12);
  }
}

}  // namespace
}  // namespace window_test
