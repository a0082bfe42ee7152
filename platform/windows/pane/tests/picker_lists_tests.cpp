// The picker's model lists as the pane reads them from the accounts: OpenRouter's from the
// "models.json" cache the refresh writes, a harness not looked for yet as its status line alone.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "agent/account/harnesses.h"
#include "agent/account/models.h"
#include "agent/account/snapshot.h"
#include "pane/account_snapshot.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/model_picker.hpp"

namespace corvella::windows {
namespace {

namespace account = agent::account;

class DroppedCommands final : public pane_ui::PaneCommandSender {
 public:
  void send(pane_ui::PaneCommand) override {}
};

class PickerLists : public ::testing::Test {
 protected:
  void SetUp() override {
    account::reset_harnesses_for_tests();
    account::reset_models_cache_for_tests();
    account::set_snapshot_sources({});
    folder_ = std::filesystem::temp_directory_path() /
              ("picker_lists_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    // The roaming data folder (APPDATA/Corvella) is where the harnesses read the cache.
    const char* appdata = std::getenv("APPDATA");
    if (appdata != nullptr) appdata_ = appdata;
    ::setenv("APPDATA", folder_.c_str(), 1);
    folder_ /= "Corvella";
    std::filesystem::create_directories(folder_);
    block_.initialise();
    picker_ = pane_ui::bind_model_picker(block_, nullptr, std::make_shared<DroppedCommands>());
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_.parent_path());
    if (appdata_) {
      ::setenv("APPDATA", appdata_->c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
    account::reset_harnesses_for_tests();
    account::reset_models_cache_for_tests();
  }
  // The snapshot of the folder handed to the picker as the chat view hands it over.
  void read_accounts() {
    const pane_ui::AccountSnapshot read = pane_account_snapshot(account::refresh_accounts(folder_));
    std::vector<pane_ui::HarnessKind> kinds;
    for (const pane_ui::PickerHarness& harness : read.harnesses)
      kinds.push_back(harness.kind);
    pane_ui::apply_picker_snapshot(*picker_, {kinds, read.harnesses, read.favourites, read.models,
                                              read.key_store_name, read.signing_in, read.harness});
  }
  pane_ui::ModelPickerState& state() { return *block_.model_picker_state(); }
  // Opens the picker on the tab of `kind`.
  void show_tab(pane_ui::HarnessKind kind) {
    state().open_picker();
    const auto& kinds = picker_->tab_kinds;
    const auto found = std::find(kinds.begin(), kinds.end(), kind);
    ASSERT_NE(found, kinds.end());
    state().select_agent(static_cast<int>(found - kinds.begin()) + 1);
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const pane_ui::ModelListItem& row : picker_->model_rows->rows())
      out.push_back(row.title.toStdString());
    return out;
  }

  std::filesystem::path folder_;
  std::optional<std::string> appdata_;
  pane_ui::SharedGlobals block_;
  pane_ui::SharedModelPicker picker_;
};

TEST_F(PickerLists, openrouter_lists_the_cached_models_with_their_efforts) {
  std::ofstream(folder_ / "models.json")
      << R"([{"harness":"openrouter","id":"acme/model-x","name":"Model X","maker":"Acme",)"
         R"("note":"","window":200000,"price":3,"images":true,"efforts":["low","high"]},)"
         R"({"harness":"openrouter","id":"zeta/small","name":"Zeta Small","maker":"Zeta",)"
         R"("note":"","window":32000,"price":0,"images":false,"efforts":[]}])";
  read_accounts();
  show_tab(pane_ui::harness::openrouter);
  const std::vector<std::string> shown = titles();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Model X"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Zeta Small"), shown.end());
  const std::optional<pane_ui::ModelEntry> entry =
      pane_ui::find_model_entry(*picker_, pane_ui::harness::openrouter, "acme/model-x");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->efforts, (std::vector<std::string>{"low", "high"}));
  EXPECT_EQ(state().tab_title(), QStringLiteral("OpenRouter"));
}

TEST_F(PickerLists, a_harness_not_looked_for_yet_shows_its_status_and_no_rows) {
  read_accounts();
  show_tab(pane_ui::harness::codex);
  EXPECT_TRUE(titles().empty());
  EXPECT_EQ(state().tab_status_text(), QStringLiteral("Looking for Codex on this computer…"));
  // The status is told once, in the tab's status line; the empty list says only that it is.
  EXPECT_EQ(state().list_empty_text(), QStringLiteral("No models."));
}

}  // namespace
}  // namespace corvella::windows
