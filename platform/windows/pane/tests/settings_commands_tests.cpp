// The pane's settings commands through the drain: what they write into settings.json and the
// credential store, the lines they log (never the key), the chat session they renew, start anew
// or switch live, and the typed token counts and step limits they take or refuse.
#include "pane/settings_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <system/credentials.h>

#include "agent/account/settings.h"
#include "agent/chat/tool_state.h"
#include "agent/harness/loop.h"
#include "base/addin_log.h"
#include "pane/pane_commands.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/pane_wnd_proc.hpp"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using namespace pane_ui::command;
using Count = std::optional<std::uint32_t>;

// Each test gets its own folders, an in-memory credential store and its own command queue. A test
// queues commands, drains them in one call, then reads what they left behind: the settings file,
// the store, the log and the chat session. The environment, the store, the log sink, the
// operations and the session belong to the process, so whatever SetUp replaces there TearDown has
// to put back.
class SettingsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("corvella-settings-commands-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Settings or log lines left by an earlier run under the same process id and test name would
    // otherwise be read as this run's.
    fs::remove_all(root_);
    ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
    store_ = corvella_system::make_memory_store();
    corvella_system::set_process_credential_store(store_);
    pane_ui::set_pane_log([](std::string_view line) { write_addin_log(line); });
    // The real settings folder and credential entry; the model lists' refresh only counted.
    SettingsOperations operations = settings_operations();
    // The lambda holds the fixture's `this` inside process-wide operations, so TearDown must reset
    // them before the fixture is destroyed.
    operations.refresh_model_lists = [this](const fs::path& folder) {
      refreshed_in_.push_back(folder);
    };
    set_settings_operations(operations);
    fresh_session();
  }
  void TearDown() override {
    fresh_session();
    reset_settings_operations();
    pane_ui::set_pane_log(nullptr);
    corvella_system::set_process_credential_store(nullptr);
    // These values live outside the fixture and would carry over into the next test.
    pane_ui::pane_thread_values() = {};
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("APPDATA");
    fs::remove_all(root_);
  }
  // The borrow ends with the function. That matters because a drain made while the session is
  // still held is refused, as a_session_in_use_refuses_and_changes_nothing shows; the tests keep
  // their own borrows in short blocks for the same reason.
  static void fresh_session() {
    auto session = agent::borrow_chat_state();
    ASSERT_TRUE(session);
    session->state() = agent::ChatSession{};
    session->state().opened = true;
  }
  fs::path folder() const { return root_ / "roaming" / "Corvella"; }
  // Goes through load_settings at each call, so a check sees what a command wrote to the folder
  // rather than a value the test kept.
  agent::account::Saved saved() const { return agent::account::load_settings(folder()); }
  // Queues every command before the single handling call, so a test with several commands also
  // shows that one call empties the queue in order. The vector is taken by value because its
  // commands are moved out, which leaves the caller's table intact.
  void drain(std::vector<pane_ui::PaneCommand> commands) {
    for (pane_ui::PaneCommand& command : commands)
      state_.queue->push(std::move(command));
    handle_pane_command(state_, nullptr);
  }
  // The messages without their prefix: each line is cut after its first "] ", so a later "] "
  // inside a message survives. It relies on every line having that prefix. A log that was never
  // written gives an empty list, which is what the cases expecting silence compare with.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "local" / "Corvella" / "addin.log");
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }
  // Keeps the prefixes that log_lines cuts off, so a search for the key covers every byte written.
  std::string whole_log() const {
    std::ifstream in(root_ / "local" / "Corvella" / "addin.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A missing entry and one that can't be read both come back as nullopt.
  std::optional<std::string> stored_key() const {
    auto entry = corvella_system::open_entry("openrouter");
    if (!entry) return std::nullopt;
    auto text = entry->read();
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }

  fs::path root_;
  std::shared_ptr<corvella_system::CredentialStore> store_;
  // One entry per refresh asked for, in order, so its length is also the count of calls.
  std::vector<fs::path> refreshed_in_;
  pane_ui::PaneState state_;
};

TEST(SettingsTexts, compaction_thresholds_are_read_in_their_short_and_long_forms) {
  // `read` has three outcomes: a number, an empty Count for a field left blank (which clears the
  // setting), or the error text shown to the user.
  struct Case {
    const char* text;
    std::uint8_t harness;
    std::expected<Count, std::string> read;
  };
  const auto refused = [](std::string text) { return std::unexpected(std::move(text)); };
  const std::string claude = "Claude Code compresses at 100K to 1M tokens.";
  const std::string own_minimum =
      "Compress at 20K tokens or more (the newest 20K are always kept).";
  // The lower bound depends on the harness: 2 takes 100,000 to 1,000,000, so 99999 and 1.5m both
  // fail, while the others shown start at 20,000 and accept 1.5M. "0.0205m" is 0.0205 x 1,000,000
  // = 20,500, just above that minimum. "tokens" alone holds no number and counts as blank, not as
  // an error. 4294967295 is the largest value 32 bits hold; one more is refused instead of
  // wrapping to 0.
  for (const Case& c : {
           Case{"200k tokens", 0, Count(200'000)},
           Case{"200,000", 0, Count(200'000)},
           Case{"200_000", 1, Count(200'000)},
           Case{" 200 K ", 3, Count(200'000)},
           Case{"300K", 1, Count(300'000)},
           Case{"1.5M", 0, Count(1'500'000)},
           Case{"2e5", 0, Count(200'000)},
           Case{"+20k", 4, Count(20'000)},
           Case{"0.0205m", 0, Count(20'500)},
           Case{"  ", 0, Count()},
           Case{"tokens", 2, Count()},
           Case{"1M", 2, Count(1'000'000)},
           Case{"1.5m", 2, refused(claude)},
           Case{"99999", 2, refused(claude)},
           Case{"10k", 0, refused(own_minimum)},
           Case{"10k", 1, refused(own_minimum)},
           Case{"10k", 3, refused("Compress at 20K tokens or more.")},
           Case{"letters", 0,
                refused("\"letters\" isn't a number of tokens: write it as 200K "
                        "or 1M.")},
           Case{" Inf ", 0, refused("\"Inf\" isn't a number of tokens: write it as 200K or 1M.")},
           Case{"-30k", 0, refused("\"-30k\" isn't a number of tokens: write it as 200K or 1M.")},
           Case{"4294967296", 0,
                refused("\"4294967296\" isn't a number of tokens: write it as 200K or 1M.")},
           Case{"4294967295", 0, Count(4'294'967'295u)},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_compaction_threshold(c.text, c.harness), c.read);
  }
}

TEST(SettingsTexts, step_limits_are_whole_numbers_from_1_to_500) {
  const std::string refused = "Write a number of steps from 1 to 500.";
  struct Case {
    const char* text;
    std::expected<Count, std::string> read;
  };
  // One leading plus is allowed, a second is not. The last text is too large for 32 bits and must
  // get the same refusal as 501, not a wrapped number that might fall in range.
  for (const Case& c :
       {Case{"+12", Count(12)}, Case{" 40 ", Count(40)}, Case{"500", Count(500)}, Case{"", Count()},
        Case{"0", std::unexpected(refused)}, Case{"501", std::unexpected(refused)},
        Case{"-3", std::unexpected(refused)}, Case{"+", std::unexpected(refused)},
        Case{"++2", std::unexpected(refused)}, Case{"12a", std::unexpected(refused)},
        Case{"99999999999", std::unexpected(refused)}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_step_limit(c.text), c.read);
  }
}

TEST_F(SettingsCommandsTest, each_command_writes_its_setting_and_logs_its_line) {
  // `check` gets the settings loaded after the drain. `log` is the exact list of lines, so an
  // empty one demands that the commands logged nothing.
  struct Case {
    const char* name;
    std::vector<pane_ui::PaneCommand> commands;
    std::function<void(const agent::account::Saved&)> check;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"compaction threshold",
       {SetCompactAt{"300K", 1}},
       [](const auto& s) { EXPECT_EQ(s.choices.at(1).compact_at, Count(300'000)); },
       {}},
      {"a refused threshold stores nothing",
       {SetCompactAt{"10k", 0}},
       [](const auto& s) { EXPECT_TRUE(s.choices.empty()); },
       {"chat settings: Compress at 20K tokens or more (the newest 20K are always kept)."}},
      {"a cleared threshold",
       {SetCompactAt{"200K", 2}, SetCompactAt{"", 2}},
       [](const auto& s) { EXPECT_EQ(s.choices.at(2).compact_at, Count()); },
       {}},
      {"step limit",
       {SetStepLimit{"+12", 0}},
       [](const auto& s) { EXPECT_EQ(s.choices.at(0).max_steps, Count(12)); },
       {}},
      {"no steps for Codex",
       {SetStepLimit{"5", 3}},
       [](const auto& s) { EXPECT_TRUE(s.choices.empty()); },
       {"chat settings: Codex has no limit of steps to set."}},
      {"a favourite starred twice is listed once, at the end",
       {SetFavorite{"z-ai/glm-4.6", true, 1}, SetFavorite{"gpt-5", true, 3},
        SetFavorite{"z-ai/glm-4.6", true, 1}},
       [](const auto& s) {
         // Starring again moves an entry to the end: glm, gpt-5, then glm once more leaves gpt-5,
         // glm. The stored name carries its harness as a prefix, "openrouter:" for 1 and "codex:"
         // for 3.
         EXPECT_EQ(s.favorites,
                   (std::vector<std::string>{"codex:gpt-5", "openrouter:z-ai/glm-4.6"}));
       },
       {}},
      {"a favourite unstarred",
       {SetFavorite{"gpt-5", true, 3}, SetFavorite{"gpt-5", false, 3}},
       [](const auto& s) { EXPECT_TRUE(s.favorites.empty()); },
       {}},
      {"OpenRouter's default model is kept as the default",
       {ChooseModel{" deepseek/deepseek-v4.1-flash-1017 ", "", 1}},
       [](const auto& s) {
         // The id is trimmed before it is compared with the default, and a match is stored as an
         // empty model, though the log still names the model chosen.
         EXPECT_EQ(s.harness, std::optional<std::uint8_t>(1));
         EXPECT_EQ(s.choices.at(1).model, "");
       },
       {"chat: chose deepseek/deepseek-v4.1-flash-1017 on OpenRouter, effort its own"}},
      {"the own agent is stored as no harness",
       {ChooseModel{"", "high", 0}},
       [](const auto& s) {
         // Only the harness number is left out for 0; its effort is still kept under choices 0.
         EXPECT_EQ(s.harness, std::nullopt);
         EXPECT_EQ(s.choices.at(0).reasoning_effort, "high");
       },
       {"chat: chose its default model on Corvella, effort high"}},
      {"web search off, then on again",
       {SetWebSearch{false}},
       [](const auto& s) { EXPECT_EQ(s.web, std::optional<bool>(false)); },
       {"chat: web search off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes settings and log together, so each case starts with neither and can compare whole
    // lists.
    fs::remove_all(root_);
    drain(c.commands);
    c.check(saved());
    EXPECT_EQ(log_lines(), c.log);
  }
  // The last case left web search stored as false in this folder, so an empty value here proves
  // that switching on erases it.
  drain({SetWebSearch{true}});
  EXPECT_EQ(saved().web, std::nullopt) << "on is stored as no value";
  drain({RefreshModels{}});
  // Exactly one entry, so none of the commands before RefreshModels asked for a refresh either.
  EXPECT_EQ(refreshed_in_, (std::vector<fs::path>{folder()}));
}

TEST_F(SettingsCommandsTest, the_key_goes_into_the_store_trimmed_and_into_no_log) {
  const std::string key = "sk-or-v1-made-up-0123456789";
  drain({SaveOpenRouterKey{"  " + key + "\n"}});
  EXPECT_EQ(stored_key(), key);
  // Looks for a piece from the middle of the key, so a shortened key in the log would be caught
  // too.
  EXPECT_EQ(whole_log().find("made-up"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder() / "settings.json")) << "the key is in no file of ours";

  drain({SaveOpenRouterKey{"   "}});
  // This is the whole log, so the successful save before it wrote no line.
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"chat settings: Paste your OpenRouter key first."}));
  EXPECT_EQ(stored_key(), key);

  drain({RemoveOpenRouterKey{}, RemoveOpenRouterKey{}});
  EXPECT_EQ(stored_key(), std::nullopt);
  EXPECT_EQ(log_lines().size(), 1u) << "no entry counts as removed";
}

TEST_F(SettingsCommandsTest, a_store_that_fails_names_itself) {
  // Starts from the operations in force, which keeps the fixture's counted refresh and replaces
  // only the two key operations.
  SettingsOperations operations = settings_operations();
  operations.store_key = [](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected(std::string("locked"));
  };
  operations.delete_key = []() -> std::expected<void, std::string> {
    return std::unexpected(std::string("gone away"));
  };
  set_settings_operations(operations);
  drain({SaveOpenRouterKey{"sk-or-x"}, RemoveOpenRouterKey{}});
  // The failed save doesn't stop the drain: the removal queued behind it still runs and reports
  // its own error.
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{
                "chat settings: saving the key in Windows Credential Manager: locked",
                "chat settings: removing the key from Windows Credential Manager: gone away"}));
}

TEST_F(SettingsCommandsTest, a_session_in_use_refuses_and_changes_nothing) {
  {
    // Held across the drain on the same thread, so a borrow that waited would never return; the
    // commands have to be turned away at once.
    auto held = agent::borrow_chat_state();
    ASSERT_TRUE(held);
    drain({SaveOpenRouterKey{"sk-or-x"}, ChooseModel{"gpt-5", "", 3}, SetStepLimit{"4", 0}});
  }
  EXPECT_EQ(stored_key(), std::nullopt);
  // Each command must get the session before it writes anything, or a refused one would leave half
  // its change in the settings or the store.
  EXPECT_EQ(saved(), agent::account::Saved{});
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"chat settings: Still busy, try again.",
                                                   "chat settings: Still busy, try again.",
                                                   "chat settings: Still busy, try again."}));
}

TEST_F(SettingsCommandsTest, another_harness_starts_a_new_conversation_the_same_one_renews) {
  {
    auto session = agent::borrow_chat_state();
    session->state().harness_kind = 2;
    session->state().chat_id = "0123456789abc01";
    session->state().running_turns = 1;
  }
  // Same harness as the session's, with a turn running: the chat keeps its id and is only marked
  // for a restart.
  drain({ChooseModel{"claude-haiku", "", 2}});
  {
    auto session = agent::borrow_chat_state();
    EXPECT_EQ(session->state().chat_id, "0123456789abc01");
    EXPECT_TRUE(session->state().restart_harness) << "renewed once the running turn ends";
    session->state().running_turns = 0;
  }
  // Harness 3 differs from the session's 2 and no turn is running now, so the chat gets a new id.
  drain({ChooseModel{"gpt-5", "", 3}});
  auto session = agent::borrow_chat_state();
  EXPECT_NE(session->state().chat_id, "0123456789abc01");
  EXPECT_EQ(log_lines().back(), "chat: new conversation");
}

TEST_F(SettingsCommandsTest, the_own_agent_follows_its_switches_at_once) {
  {
    auto session = agent::borrow_chat_state();
    auto channels = agent::harness::open_session_channels({}, 0, {}, "corvella.gantry-agent");
    session->state().harness = std::move(channels.session);
    session->state().harness_kind = 0;
  }
  // Copies the live session's three switches into plain values and lets the session go on return,
  // so the next drain can borrow it.
  const auto cells = [] {
    auto session = agent::borrow_chat_state();
    const agent::harness::HarnessSession& live = *session->state().harness;
    return std::tuple(live.web_search->load(), live.compact_at->load(), live.max_steps->load());
  };
  drain({SetCompactAt{"50K", 0}, SetStepLimit{"30", 0}, SetWebSearch{true}});
  EXPECT_EQ(cells(), std::tuple(std::uint8_t(1), 50'000u, 30u));
  drain({SetCompactAt{"", 0}, SetStepLimit{"", 0}, SetWebSearch{false}});
  // Blank texts put the switches back to their unset values: 0 for no threshold and 16 for the
  // steps.
  EXPECT_EQ(cells(), std::tuple(std::uint8_t(0), 0u, 16u));
  // Another harness's setting leaves the running agent alone.
  drain({SetCompactAt{"90K", 1}, SetStepLimit{"7", 2}});
  EXPECT_EQ(cells(), std::tuple(std::uint8_t(0), 0u, 16u));
  auto session = agent::borrow_chat_state();
  EXPECT_TRUE(session->state().harness) << "switched live, not restarted";
}

TEST_F(SettingsCommandsTest, a_saved_key_renews_an_open_router_or_unknown_chat_only) {
  {
    auto session = agent::borrow_chat_state();
    session->state().harness =
        agent::harness::open_session_channels({}, 2, {}, "claude-code").session;
    session->state().harness_kind = 2;
  }
  drain({SaveOpenRouterKey{"sk-or-a"}});
  {
    auto session = agent::borrow_chat_state();
    EXPECT_TRUE(session->state().harness) << "Claude Code keeps its session";
    // The same live session is relabelled as harness 1, so the kind alone decides whether the
    // second key drops it.
    session->state().harness_kind = 1;
  }
  drain({SaveOpenRouterKey{"sk-or-b"}});
  auto session = agent::borrow_chat_state();
  EXPECT_FALSE(session->state().harness) << "the next message starts with the new key";
}

}  // namespace
}  // namespace corvella::windows
