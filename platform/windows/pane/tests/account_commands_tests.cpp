// The account, Microsoft 365 and update commands, with the accounts subsystem played by the test.
#include "pane/account_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <desktop/desktop.h>
#include <desktop/shell.h>
#include <desktop/win32.h>

#include "agent/account/account.h"
#include "agent/account/service.h"
#include "system/credentials.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using namespace pane_ui::command;

// Each test gets its own LOCALAPPDATA folder, a simulated desktop, a credential store in memory
// and a fresh account state. The test puts its own functions into operations_, run() passes them
// to run_account_command, and the outcome is read back through calls_, opened() and log_lines().
class AccountCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("corvella-account-commands-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left behind under the same name would add its old log lines to what log_lines()
    // returns.
    fs::remove_all(root_);
    ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    // The desktop goes in before the first window call, and TearDown takes it out only after
    // DestroyWindow.
    desktop::install(&desktop_);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = u"AccountCommandsTest";
    RegisterClassExW(&window_class);
    window_ = CreateWindowExW(0, u"AccountCommandsTest", u"", WS_VISIBLE, 0, 0, 400, 800, nullptr,
                              nullptr, nullptr, nullptr);
    // The shell requests and the downloads mark outlive a fixture, so both are reset here.
    // Otherwise opened() would list the addresses of earlier tests, and a fetch would no longer
    // count as the first of its run.
    desktop::shell_requests().clear();
    reset_downloads_cleared_for_tests();
    corvella_system::set_process_credential_store(corvella_system::make_memory_store());
    agent::account::reset_account_state_for_tests();
  }
  void TearDown() override {
    agent::account::reset_account_state_for_tests();
    corvella_system::set_process_credential_store(nullptr);
    DestroyWindow(window_);
    desktop::install(nullptr);
    ::unsetenv("LOCALAPPDATA");
    fs::remove_all(root_);
  }
  // Keeps what follows the first "] " of each line, so the tests compare bare messages. Without a
  // log file the first getline fails and the list is empty, which is how a test sees that nothing
  // was logged.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "local" / "Corvella" / "addin.log");
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line.substr(line.find("] ") + 2));
    }
    return lines;
  }
  bool run(pane_ui::PaneCommand command) {
    return run_account_command(state_, window_, command, operations_);
  }
  // Copies the request's file character by character into a narrow string, which keeps the plain
  // ASCII addresses used here intact.
  std::vector<std::string> opened() const {
    std::vector<std::string> addresses;
    for (const auto& request : desktop::shell_requests()) {
      addresses.emplace_back(request.file.begin(), request.file.end());
    }
    return addresses;
  }

  fs::path root_;
  desktop::SimDesktop desktop_;
  HWND window_ = nullptr;
  pane_ui::PaneState state_;
  // The functions start out unset, and a test fills in those its command is to reach.
  AccountOperations operations_;
  std::vector<std::string> calls_;
};

TEST_F(AccountCommandsTest, sign_out_without_an_account_starts_nothing_and_still_forgets) {
  std::vector<std::string> threads;
  // The real sign_out runs here with a thread starter that notes the name and drops the work, so
  // nothing runs in the background.
  operations_.service_sign_out = [&] {
    return agent::account::sign_out([&](std::string name, std::function<void()>) {
      threads.push_back(std::move(name));
      return true;
    });
  };
  // The lock lives only to the end of this statement, which leaves the account state free for the
  // command on the next line.
  const auto generation = agent::account::lock_account_state()->generation;
  run(ServiceSignOut{});
  EXPECT_TRUE(threads.empty());
  // Forgetting raised the generation, so no sign-in under way can bring the account back.
  EXPECT_EQ(agent::account::lock_account_state()->generation, generation + 1);

  ASSERT_TRUE(agent::account::save_account({"Ada", "ada@example.com", "t0ken"}));
  // The saved account outlasts this reset: the sign-out below still finds one and asks for its
  // thread.
  agent::account::reset_account_state_for_tests();
  run(ServiceSignOut{});
  EXPECT_EQ(threads, std::vector<std::string>{"corvella-account-sign-out"});
  // The thread's work was never run, so the account is forgotten without waiting for it.
  EXPECT_EQ(agent::account::load_account(), std::nullopt);
}

TEST_F(AccountCommandsTest, a_sign_out_that_cannot_forget_says_so_on_the_notice_line) {
  operations_.service_sign_out = []() -> std::expected<void, std::string> {
    return std::unexpected(std::string("the credential store couldn't be reached"));
  };
  run(ServiceSignOut{});
  // The error text becomes the notice unchanged, and the log carries it behind "notice: ".
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"notice: the credential store couldn't be reached"});
}

TEST_F(AccountCommandsTest, a_service_that_cannot_carry_a_login_opens_no_browser) {
  ::setenv("CORVELLA_SERVICE_URL", "http://service.example", 1);
  // The real operations are used here, so the plain http address set above meets the account
  // code's own refusal.
  operations_ = account_operations();
  run(ServiceSignIn{});
  ::unsetenv("CORVELLA_SERVICE_URL");
  EXPECT_TRUE(opened().empty());
  // The refusal shows up as a notice in the account state.
  EXPECT_FALSE(agent::account::lock_account_state()->notice.empty());
}

TEST_F(AccountCommandsTest, sign_ins_open_only_what_their_starters_hand_over) {
  // The Microsoft starter found no listener: it sets the status and opens nothing.
  operations_.microsoft_sign_in = [&](const OpenAddress&) { calls_.push_back("ms sign-in"); };
  operations_.refresh_accounts = [&] { calls_.push_back("refresh"); };
  operations_.service_sign_in = [&](const OpenAddress& open) {
    calls_.push_back("sign-in");
    open("https://service.example/desktop/sign-in?port=1&state=s&challenge=c");
  };
  run(MicrosoftSignIn{});
  EXPECT_TRUE(opened().empty());
  run(ServiceSignIn{});
  // The refresh after "ms sign-in" comes from the command itself, even though no browser was
  // opened. The service sign-in asks for none.
  EXPECT_EQ(calls_, (std::vector<std::string>{"ms sign-in", "refresh", "sign-in"}));
  EXPECT_EQ(opened(), std::vector<std::string>{
                          "https://service.example/desktop/sign-in?port=1&state=s&challenge=c"});
  // Only the Microsoft sign-in writes a log line.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"microsoft: signing in, in the browser"});
}

TEST_F(AccountCommandsTest, microsoft_sign_out_resets_the_index_then_signs_out_and_refreshes) {
  operations_.reset_drive_cache = [&](const fs::path& folder) {
    calls_.push_back("reset " + folder.string());
  };
  // The sign-out fails on purpose: the refresh must still follow it, and its error must reach the
  // notice line.
  operations_.microsoft_sign_out = [&]() -> std::expected<void, std::string> {
    calls_.push_back("sign out");
    return std::unexpected(std::string("the credential store couldn't be reached"));
  };
  operations_.refresh_accounts = [&] { calls_.push_back("refresh"); };
  run(MicrosoftSignOut{});
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "reset " + (root_ / "local" / "Corvella" / "microsoft").string(),
                        "sign out", "refresh"}));
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"microsoft: signing out",
                                      "notice: the credential store couldn't be reached"}));
}

TEST_F(AccountCommandsTest, the_first_fetch_of_a_run_empties_the_downloads_folder) {
  const fs::path downloads = root_ / "local" / "Corvella" / "microsoft" / "downloads";
  fs::create_directories(downloads);
  std::ofstream(downloads / "old.pptx") << "x";
  std::vector<fs::path> fetched_into;
  // The fetch creates the folder itself, so the test holds whether the emptying removes the folder
  // or just the files in it.
  operations_.fetch_file = [&](pane_ui::DriveFile file, fs::path folder) {
    calls_.push_back(file.name);
    fetched_into.push_back(folder);
    fs::create_directories(folder);
    std::ofstream(folder / file.name) << "y";
  };
  run(FetchMicrosoftFile{{"1", "Plan.pptx", 2048, ""}});
  EXPECT_FALSE(fs::exists(downloads / "old.pptx"));
  run(FetchMicrosoftFile{{"2", "Budget.xlsx", 10, ""}});
  // Plan.pptx came with the first fetch. Had the second one emptied the folder again, it would be
  // gone.
  EXPECT_TRUE(fs::exists(downloads / "Plan.pptx"));
  EXPECT_EQ(fetched_into, (std::vector<fs::path>{downloads, downloads}));
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"microsoft: downloading Plan.pptx (2048 bytes)",
                                      "microsoft: downloading Budget.xlsx (10 bytes)"}));
}

TEST_F(AccountCommandsTest, without_localappdata_nothing_is_removed_or_fetched) {
  ::unsetenv("LOCALAPPDATA");
  EXPECT_TRUE(microsoft_cache_folder().empty());
  ::setenv("LOCALAPPDATA", "relative", 1);
  // A relative path would be resolved against the process's current folder, and the first fetch
  // would then empty a downloads folder there. It counts as no folder, just like an unset
  // variable.
  EXPECT_TRUE(microsoft_cache_folder().empty());
  operations_.fetch_file = [&](pane_ui::DriveFile, fs::path) { calls_.push_back("fetch"); };
  run(FetchMicrosoftFile{{"1", "Plan.pptx", 1, ""}});
  // A fetch function is set, so empty calls show that the command stopped before reaching it.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(AccountCommandsTest, searches_carry_the_query_the_folder_and_the_sequence) {
  // The sequence number comes through unchanged: the query "budget 2026" with 7 ends in " 7"
  // below.
  operations_.search_files = [&](std::string query, fs::path folder, std::uint64_t sequence) {
    calls_.push_back(query + " " + folder.string() + " " + std::to_string(sequence));
  };
  run(SearchMicrosoftFiles{"budget 2026", 7});
  EXPECT_EQ(calls_,
            std::vector<std::string>{"budget 2026 " +
                                     (root_ / "local" / "Corvella" / "microsoft").string() + " 7"});
}

TEST_F(AccountCommandsTest, download_update_opens_the_release_or_does_nothing) {
  run(DownloadUpdate{});  // no pending update slot
  // Now the function is set but has no update to offer, which must end the same way as an unset
  // one.
  operations_.pending_update = [] { return std::optional<PendingUpdate>(); };
  run(DownloadUpdate{});
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(log_lines().empty());

  // The version goes into the log line and the address to the shell.
  operations_.pending_update = [] {
    return std::optional<PendingUpdate>(PendingUpdate{"0.3.0", "https://example.com/c.msi"});
  };
  run(DownloadUpdate{});
  EXPECT_EQ(opened(), std::vector<std::string>{"https://example.com/c.msi"});
  EXPECT_EQ(log_lines(), std::vector<std::string>{"update: downloading 0.3.0"});
}

TEST_F(AccountCommandsTest, other_commands_are_left_to_the_pane_subsystems) {
  EXPECT_FALSE(run(ListChats{}));
  // True means the command belongs here, not that it did something: no pending update function is
  // set, so nothing is opened.
  EXPECT_TRUE(run(DownloadUpdate{}));
}

}  // namespace
}  // namespace corvella::windows
