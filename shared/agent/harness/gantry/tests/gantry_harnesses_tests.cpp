// The two harnesses' tables: efforts, notices, the session's system text, the OpenRouter
// harness's readiness and the cells a new session starts with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/account/harnesses.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "agent/jobs/gateway.h"
#include "system/file_lock.h"

namespace corvella::agent::harness::gantry {
namespace {

using Texts = std::vector<std::string>;

// A chats folder of the test's own, removed after: an OpenCode session holds its chat in the
// folder beside the chat's.
class ScratchChats {
 public:
  explicit ScratchChats(std::string_view name)
      : root_(std::filesystem::temp_directory_path() /
              (std::string(name) + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(root_ / "chats");
  }
  ScratchChats(const ScratchChats&) = delete;
  ScratchChats& operator=(const ScratchChats&) = delete;
  ~ScratchChats() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ChatContext chat(const std::string& id) const {
    return ChatContext{id, (root_ / "chats" / id).string(), nullptr};
  }
  std::filesystem::path chats() const { return root_ / "chats"; }

 private:
  std::filesystem::path root_;
};

TEST(GantryHarnesses, efforts_come_in_the_fixed_order_without_unknown_ids) {
  struct Case {
    Texts given;
    Texts offered;
  };
  const Case cases[] = {
      {{"high", "low", "turbo", "low"}, {"low", "high"}},
      {{"xhigh", "minimal", "medium"}, {"minimal", "medium", "xhigh"}},
      {{"max"}, {"max"}},
      {{"none"}, {}},
      {{"High", "LOW"}, {}},
      {{}, {}},
      {{"max", "xhigh", "high", "medium", "low", "minimal"},
       {"minimal", "low", "medium", "high", "xhigh", "max"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    EXPECT_EQ(normalize_efforts(c.given), c.offered);
  }
}

TEST(GantryHarnesses, each_harness_owns_its_notices_by_exact_prefix) {
  struct Case {
    const char* text;
    bool corvella;
    bool openrouter;
  };
  const Case cases[] = {
      {"Corvella's agent stopped unexpectedly.", true, false},
      {" Corvella's agent stopped unexpectedly.", false, false},
      {"Corvella's agent", true, false},
      {"Corvella's agen", false, false},
      {"Sign in to Corvella to use its models.", true, false},
      {"Corvella's gateway says the request took too long.\nstatus 408", true, false},
      {"Corvella's models are busy right now (rate limit). Try again in a moment.", true, false},
      // The service's own record and session: their notices name the service, not a provider.
      {"Our server couldn't give Corvella's models 500 (Internal Server Error).", true, false},
      {"Our server couldn't be reached: refused", true, false},
      {"Your Corvella session ended: sign in again.", true, false},
      {"Corvella's models are still loading. Send your message again in a moment.", true, false},
      {"The model's host is down, or answered with something Corvella couldn't read.", true, false},
      {"You've used this month's AI credits, and any extra usage you allowed. Upgrade your plan "
       "or allow extra usage in your account (the person button above), or wait until the 1st.",
       true, false},
      {"OpenRouter says the model's provider is busy right now (rate limit).", false, true},
      {"openrouter says the model's provider is busy right now (rate limit).", false, false},
      {"Claude Code stopped.", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(corvella_owns_notice(c.text), c.corvella);
    EXPECT_EQ(openrouter_owns_notice(c.text), c.openrouter);
    EXPECT_EQ(corvella_harness().owns_text(c.text), c.corvella);
    EXPECT_EQ(openrouter_harness().owns_text(c.text), c.openrouter);
  }
}

// Every failure of the service's record is the service's own notice, never a provider's.
TEST(GantryHarnesses, every_record_failure_is_the_services_own_notice) {
  const std::string_view texts[] = {
      jobs::gateway_unreachable_text,
      jobs::gateway_unreadable_text,
      jobs::gateway_session_ended_text,
      "Our server couldn't give Corvella's models 503 (Service Unavailable).",
      "Our server couldn't give Corvella's models 599 (<unknown status code>).",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(corvella_harness().owns_text(text));
    EXPECT_FALSE(openrouter_harness().owns_text(text));
  }
}

TEST(GantryHarnesses, the_tool_name_note_follows_one_blank_line) {
  EXPECT_EQ(session_system_text("Be brief. \n\n \t\n", "Note."), "Be brief.\n\nNote.");
  EXPECT_EQ(session_system_text("Be brief.", "Note."), "Be brief.\n\nNote.");
  EXPECT_EQ(session_system_text("  ", "Note."), "\n\nNote.");
}

TEST(GantryHarnesses, the_two_harnesses_say_who_they_are) {
  EXPECT_EQ(corvella_harness().kind(), 0);
  EXPECT_EQ(openrouter_harness().kind(), 1);
  EXPECT_EQ(corvella_harness().harness_id(), "corvella.gantry-agent");
  EXPECT_EQ(openrouter_harness().harness_id(), "corvella.gantry-agent.openrouter");
  EXPECT_EQ(corvella_harness().check_cache(), nullptr);
  EXPECT_EQ(openrouter_harness().check_cache(), nullptr);
  EXPECT_EQ(corvella_harness().notice_name(), std::nullopt);
  EXPECT_EQ(openrouter_harness().notice_name(), "OpenRouter");
}

TEST(GantryHarnesses, a_key_of_spaces_is_no_openrouter_key) {
  AgentChoice choice;
  for (const char* key : {"", "   ", "\t\n"}) {
    choice.openrouter_api_key = key;
    EXPECT_EQ(openrouter_harness().ready(choice),
              std::unexpected(NotReady{
                  "Add your OpenRouter API key to start: click the model under the message box.",
                  false}));
  }
  choice.openrouter_api_key = " sk-or ";
  EXPECT_TRUE(openrouter_harness().ready(choice));
}

TEST(GantryHarnesses, a_session_starts_with_the_harness_settings_or_the_defaults) {
  AgentChoice settings;
  settings.harnesses[1].compact_at = 50000;
  settings.harnesses[1].max_steps = 40;
  settings.web_search = true;
  const ScratchChats scratch("gantry-settings");
  auto configured =
      start_acp_harness(openrouter_profile(), settings, "Hi", {}, scratch.chat("chat-1"));
  ASSERT_TRUE(configured) << configured.error();
  EXPECT_EQ(configured->compact_at->load(), 50000u);
  EXPECT_EQ(configured->max_steps->load(), 40u);
  EXPECT_EQ(configured->web_search->load(), 1u);

  // No entry for the corvella harness: threshold 0, step limit 16. Two sessions at once run
  // side by side.
  auto first = start_acp_harness(corvella_profile(), settings, "Hi", {}, scratch.chat("chat-2"));
  auto second = start_acp_harness(corvella_profile(), settings, "Hi", {}, scratch.chat("chat-3"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->compact_at->load(), 0u);
  EXPECT_EQ(first->max_steps->load(), 16u);
  EXPECT_NE(first->max_steps, second->max_steps);
}

TEST(GantryHarnesses, installed_they_are_the_harness_tables_kinds_0_and_1) {
  install_gantry_harnesses({});
  EXPECT_EQ(&account::harness_of(0), &corvella_harness());
  EXPECT_EQ(&account::harness_of(1), &openrouter_harness());
  EXPECT_EQ(account::all_harnesses()[1], &openrouter_harness());
  EXPECT_EQ(account::harness_of(2).kind(), 2);
  // OpenCode shares the ACP start with its own description; its program is looked for with the
  // first turn.
  const ScratchChats scratch("gantry-installed");
  auto opencode = account::harness_of(5).start({}, "x", {}, scratch.chat("c"));
  EXPECT_TRUE(opencode.has_value());
  EXPECT_TRUE(std::filesystem::exists(scratch.chats() / "agent-locks" / "c"))
      << "the chat is held beside its folder";
  opencode = std::unexpected(std::string());
  account::reset_harnesses_for_tests();
  EXPECT_NE(&account::harness_of(0), &corvella_harness());
}

// The same OpenCode chat in two windows (two copies of the program on one profile): the second
// window's agent is refused while the first's holds the chat (each pane showed the other's
// answers under its own messages, and chats.db held one message twice); the sessions of one
// window share the hold (a chat let go finishes beside its next agent); the first window's end
// lets the second go on. The other window's hold is a lock of its own on the same file, as the
// other program takes it (a lock of another open file, refused by the kernel).
TEST(GantryHarnesses, an_opencode_chat_open_in_another_window_is_refused_until_it_closes) {
  const ScratchChats scratch("chat-agent");
  const std::filesystem::path chats = scratch.chats();
  std::filesystem::create_directories(chats / "0123456789abc01");
  const ChatContext chat = scratch.chat("0123456789abc01");
  {
    auto first = hold_chat_agent(chat, "OpenCode");
    ASSERT_TRUE(first) << first.error();
    auto again = hold_chat_agent(chat, "OpenCode");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(first->get(), again->get()) << "one hold for the sessions of one window";
  }
  auto other = corvella_system::lock_file(chats / "agent-locks" / "0123456789abc01",
                                          corvella_system::LockMode::exclusive,
                                          corvella_system::LockWait::try_once);
  ASSERT_TRUE(other) << "the first window's hold went with its last session";
  auto second = hold_chat_agent(chat, "OpenCode");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            "OpenCode has this chat open in another window: close it there, or try again.");
  other->release();
  auto after = hold_chat_agent(chat, "OpenCode");
  EXPECT_TRUE(after) << "the other window closed";
  EXPECT_EQ(
      std::filesystem::status(chats / "agent-locks").permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_all);
  auto nowhere = hold_chat_agent(ChatContext{}, "OpenCode");
  ASSERT_TRUE(nowhere);
  EXPECT_FALSE(*nowhere) << "a chat without a folder holds nothing";
  after->reset();
}

}  // namespace
}  // namespace corvella::agent::harness::gantry
