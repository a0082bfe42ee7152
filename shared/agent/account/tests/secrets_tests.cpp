// Split texts over a memory store, and the account's stored and read forms.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agent/account/account.h"
#include "agent/account/secrets.h"
#include "system/credentials.h"

namespace corvella::agent::account {
namespace {

using corvella_system::CredentialError;
using corvella_system::CredentialResult;

// A memory store whose n-th write (counting from 1) fails, for the failed saves.
class FailingStore final : public corvella_system::CredentialStore {
 public:
  explicit FailingStore(std::shared_ptr<corvella_system::CredentialStore> inner)
      : inner_(std::move(inner)) {}
  CredentialResult<std::string> read(const std::string& target) override {
    return inner_->read(target);
  }
  CredentialResult<void> write(const std::string& target, std::string_view text) override {
    if (fail_from_ && ++writes_ == fail_from_)
      return std::unexpected(CredentialError{CredentialError::Kind::failed, "disk full"});
    return inner_->write(target, text);
  }
  CredentialResult<void> remove(const std::string& target) override {
    return inner_->remove(target);
  }
  void fail_writes_from(int n) {
    fail_from_ = n;
    writes_ = 0;
  }

 private:
  std::shared_ptr<corvella_system::CredentialStore> inner_;
  int fail_from_ = 0;
  int writes_ = 0;
};

class SplitTexts : public ::testing::Test {
 protected:
  void SetUp() override { corvella_system::set_process_credential_store(store); }
  void TearDown() override { corvella_system::set_process_credential_store(nullptr); }

  std::optional<std::string> raw(const std::string& name) {
    auto text = memory->read(name + ".Corvella");
    if (!text) return std::nullopt;
    return *text;
  }
  void put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(memory->write(name + ".Corvella", text));
  }

  std::shared_ptr<corvella_system::CredentialStore> memory = corvella_system::make_memory_store();
  std::shared_ptr<FailingStore> store = std::make_shared<FailingStore>(memory);
};

TEST_F(SplitTexts, a_text_of_2500_characters_is_three_pieces_and_the_count_3) {
  const std::string text = std::string(1000, 'a') + std::string(1000, 'b') + std::string(500, 'c');
  ASSERT_TRUE(write_secret("corvella-account", text));
  EXPECT_EQ(raw("corvella-account"), "3");
  EXPECT_EQ(raw("corvella-account.0"), std::string(1000, 'a'));
  EXPECT_EQ(raw("corvella-account.1"), std::string(1000, 'b'));
  EXPECT_EQ(raw("corvella-account.2"), std::string(500, 'c'));
  EXPECT_EQ(read_secret("corvella-account"), text);
}

TEST_F(SplitTexts, pieces_count_characters_not_bytes) {
  // 1000 two-byte characters fit one piece; the 1001st starts the next.
  std::string text;
  for (int i = 0; i < 1001; ++i)
    text += "\xC3\xA9";
  ASSERT_TRUE(write_secret("n", text));
  EXPECT_EQ(raw("n"), "2");
  EXPECT_EQ(raw("n.1"), "\xC3\xA9");
  EXPECT_EQ(read_secret("n"), text);
  ASSERT_TRUE(write_secret("n", std::string(1000, 'x')));
  EXPECT_EQ(raw("n"), "1");
  ASSERT_TRUE(write_secret("n", ""));
  EXPECT_EQ(raw("n"), "0");
  EXPECT_EQ(read_secret("n"), "");
}

TEST_F(SplitTexts, counts_read_as_the_store_wrote_them_or_not_at_all) {
  struct Case {
    const char* count;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"2", "onetwo"},
      {"+2", "onetwo"},
      {"-2", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {R"({"name":"Ada","email":"ada@example.com","token":"t"})", std::nullopt},
  };
  put("n.0", "one");
  put("n.1", "two");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    put("n", c.count);
    EXPECT_EQ(read_secret("n"), c.read);
  }
  put("n", "3");
  EXPECT_EQ(read_secret("n"), std::nullopt) << "a missing piece";
}

TEST_F(SplitTexts, a_shorter_text_over_a_longer_leaves_no_stale_piece) {
  ASSERT_TRUE(write_secret("n", std::string(2500, 'a')));
  ASSERT_TRUE(write_secret("n", "short"));
  EXPECT_EQ(raw("n"), "1");
  EXPECT_EQ(raw("n.1"), std::nullopt);
  EXPECT_EQ(raw("n.2"), std::nullopt);
  EXPECT_EQ(read_secret("n"), "short");
}

TEST_F(SplitTexts, a_failed_write_keeps_the_earlier_text_whole) {
  const std::string earlier = std::string(1000, 'a') + "b";
  ASSERT_TRUE(write_secret("n", earlier));
  struct Case {
    int fail_from;  // the write that fails: a piece, or the count
    std::string text;
  };
  for (const Case& c : {Case{1, "x"}, Case{2, "x"}, Case{3, std::string(2500, 'z')}}) {
    SCOPED_TRACE(c.fail_from);
    store->fail_writes_from(c.fail_from);
    auto wrote = write_secret("n", c.text);
    store->fail_writes_from(0);
    ASSERT_FALSE(wrote);
    EXPECT_EQ(wrote.error(), "saving to Windows Credential Manager: disk full");
    EXPECT_EQ(read_secret("n"), earlier);
    EXPECT_EQ(raw("n.2"), std::nullopt);
  }
  // With nothing stored before, a failed write leaves nothing.
  store->fail_writes_from(2);
  EXPECT_FALSE(write_secret("fresh", std::string(1500, 'f')));
  store->fail_writes_from(0);
  EXPECT_EQ(raw("fresh.0"), std::nullopt);
  EXPECT_EQ(read_secret("fresh"), std::nullopt);
}

TEST_F(SplitTexts, deleting_removes_every_piece_and_a_missing_name_is_no_failure) {
  ASSERT_TRUE(write_secret("n", std::string(2500, 'a')));
  ASSERT_TRUE(delete_secret("n"));
  EXPECT_EQ(raw("n"), std::nullopt);
  EXPECT_EQ(raw("n.0"), std::nullopt);
  EXPECT_EQ(raw("n.2"), std::nullopt);
  EXPECT_TRUE(delete_secret("never-stored"));
}

TEST(AccountForms, the_stored_form_is_compact_in_order_and_the_read_form_is_lenient) {
  const Account ada{"Ada \"L\"", "ada@example.com", "tok"};
  EXPECT_EQ(account_json(ada), R"({"name":"Ada \"L\"","email":"ada@example.com","token":"tok"})");
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {R"( {"token":"tok","email":"ada@example.com","name":"Ada \"L\"","extra":[1]} )", true},
      {R"(["Ada \"L\"","ada@example.com","tok"])", true},
      {R"({"name":"Ada","email":"ada@example.com"})", false},
      {R"({"name":"Ada","name":"B","email":"e","token":"t"})", false},
      {R"({"name":"Ada","email":"e","token":"t"} x)", false},
      {R"({"name":1,"email":"e","token":"t"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_account_json(c.text);
    EXPECT_EQ(read.has_value(), c.reads);
    if (read && c.reads) {
      EXPECT_EQ(*read, ada);
    }
  }
}

class AccountStore : public SplitTexts {
 protected:
  void SetUp() override {
    SplitTexts::SetUp();
    reset_account_state_for_tests();
  }
  void TearDown() override {
    reset_account_state_for_tests();
    SplitTexts::TearDown();
  }
};

TEST_F(AccountStore, the_store_is_read_once_per_process) {
  EXPECT_EQ(load_account(), std::nullopt);
  ASSERT_TRUE(write_secret("corvella-account", account_json({"Ada", "a@e", "t"})));
  EXPECT_EQ(load_account(), std::nullopt) << "not read again";
}

TEST_F(AccountStore, forgetting_raises_the_generation_and_ends_a_sign_in) {
  ASSERT_TRUE(save_account({"Ada", "a@e", "t"}));
  EXPECT_EQ(load_account(), (Account{"Ada", "a@e", "t"}));
  {
    auto state = lock_account_state();
    state->signing_in = true;
    state->notice = "Finish signing in in your browser\u2026";
  }
  const bool stale_before = take_account_snapshot_stale();
  (void)stale_before;
  ASSERT_TRUE(forget_account());
  auto state = lock_account_state();
  EXPECT_EQ(state->generation, 1u);
  EXPECT_FALSE(state->signing_in);
  EXPECT_TRUE(state->notice.empty());
  EXPECT_EQ(std::get<std::optional<Account>>(state->account), std::nullopt);
  state.unlock();
  EXPECT_EQ(raw("corvella-account"), std::nullopt);
  EXPECT_TRUE(take_account_snapshot_stale());
  EXPECT_FALSE(take_account_snapshot_stale());
}

}  // namespace
}  // namespace corvella::agent::account
