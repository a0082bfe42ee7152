// A chat session on a private data folder, with the loop's ends of its harness channels held by
// the test: events go in as the loop would send them, requests come out as the loop would read
// them, and the add-in log is read back.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "agent/chat/session/folders.h"
#include "agent/chat/session/turn_runner.h"
#include "agent/harness/harness.h"
#include "agent/harness/loop.h"
#include "deck_host/deck_host.h"

namespace corvella::agent::testing {

using windows::DeckResult;

// A deck with a settable identity that records the tag set on it; the other slots answer
// nothing of interest.
class ChatDeck final : public windows::DeckHost {
 public:
  std::optional<windows::DeckIdentity> identity =
      windows::DeckIdentity{"/decks/Plan.pptx", "Plan.pptx", ""};
  mutable std::vector<std::string> tags_set;
  DeckResult<void> tag_result = {};

  std::optional<windows::DeckIdentity> deck_identity() const override { return identity; }
  DeckResult<void> tag_new_chat_deck(std::string_view tag) const override {
    tags_set.emplace_back(tag);
    return tag_result;
  }
  std::optional<templates::SharedTemplateIndex> current_deck_template() const override {
    return std::nullopt;
  }
  windows::Styles template_look_roles(std::uint64_t) const override { return {}; }
  DeckResult<windows::SlideFacts> read_slide_facts(std::int32_t slide_id) const override {
    windows::SlideFacts facts;
    facts.slide_id = slide_id;
    facts.number = 1;
    facts.slide_count = 1;
    return facts;
  }
  DeckResult<std::int32_t> current_slide_index() const override { return 1; }
  DeckResult<std::vector<std::uint8_t>> slide_picture(std::int32_t, std::int32_t) const override {
    return std::unexpected(std::string("no picture"));
  }
  DeckResult<std::vector<windows::ShapeDescription>> describe_selection() const override {
    return std::vector<windows::ShapeDescription>{};
  }
  DeckResult<std::vector<std::string>> replace_slide_shapes(
      const std::vector<windows::ShapeEdit>&) const override {
    return std::vector<std::string>{};
  }
  DeckResult<windows::ShapeDescription> insert_new_shapes(std::int32_t,
                                                          const windows::NewShape&) const override {
    return windows::ShapeDescription{};
  }
  DeckResult<windows::ToolRunResult> select_on_slide(std::int32_t, const std::vector<std::int32_t>&,
                                                     std::string_view) const override {
    return windows::ToolRunResult{};
  }
  DeckResult<std::vector<windows::CheckFinding>> slide_template_findings(
      std::int32_t) const override {
    return std::vector<windows::CheckFinding>{};
  }
  DeckResult<windows::DeckCopy> save_deck_copy() const override { return windows::DeckCopy{}; }
  DeckResult<std::int32_t> insert_slide_from_file(std::string_view, std::string_view,
                                                  std::int32_t) const override {
    return 0;
  }
  DeckResult<std::int32_t> slide_at_index(std::int32_t number) const override {
    return 255 + number;
  }
  DeckResult<std::int32_t> slide_index(std::int32_t slide_id) const override {
    return slide_id - 255;
  }
  DeckResult<std::int32_t> replace_slide_from_file(std::string_view, std::string_view,
                                                   std::int32_t) const override {
    return 0;
  }
  void deck_log(std::string_view) const override {}
};

class ChatSessionTest : public ::testing::Test {
 protected:
  // The test's folder is made in the temporary folder TMPDIR names (/tmp when it names none); a
  // folder that can't be made (a full disk) fails the test with the reason, before it runs.
  ChatSessionTest() {
    const char* temporary = std::getenv("TMPDIR");
    const std::string parent =
        temporary != nullptr && *temporary != '\0' ? std::string(temporary) : std::string("/tmp");
    std::string pattern = parent + "/chat-session-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      folder_problem_ = "the test's folder couldn't be made in " + parent + ": " +
                        std::error_code(error, std::generic_category()).message();
      return;
    }
    root_ = pattern;
    ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
    open_chat_store(session, product_folders());
  }
  ~ChatSessionTest() override {
    // The store first: at its end it keeps what chats.db didn't take beside it (chats-held.db),
    // which would otherwise be written into the folder after it is removed.
    session.store.reset();
    session.held_store.reset();
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  void SetUp() override {
    if (folder_problem_) GTEST_FAIL() << *folder_problem_;
  }
  // Why the test's folder couldn't be made, when it couldn't.
  const std::optional<std::string>& folder_problem() const { return folder_problem_; }

  // Gives the session a harness session whose loop ends the test holds.
  void start_harness() {
    harness::SessionChannels channels = harness::open_session_channels(
        harness::AgentChoice{}, 0, harness::ChatContext{}, "corvella.gantry-agent");
    session.harness = std::move(channels.session);
    loop_.emplace(std::move(channels.loop));
  }

  void send(harness::HarnessEvent::Value event) {
    ASSERT_TRUE(loop_);
    loop_->context.events.send(harness::HarnessEvent{std::move(event)});
  }

  std::vector<ChatUpdate> pump() {
    return pump_chat_session(session, PumpContext{&deck, facts, now});
  }

  // The requests the loop would read now.
  std::vector<harness::HarnessRequest> requests() {
    std::vector<harness::HarnessRequest> taken;
    if (!loop_) return taken;
    while (auto request = loop_->requests.try_receive())
      taken.push_back(std::move(*request));
    return taken;
  }

  std::vector<ShownTurn> appended() {
    std::vector<ShownTurn> turns;
    for (harness::HarnessRequest& request : requests()) {
      if (auto* append = std::get_if<harness::HarnessRequest::Append>(&request.value)) {
        turns.push_back(std::move(append->turn));
      }
    }
    return turns;
  }

  std::vector<std::string> log_lines() const {
    std::ifstream in(root_ / "local" / "Corvella" / "addin.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      const std::size_t text = line.find("] ");
      lines.push_back(text == std::string::npos ? line : line.substr(text + 2));
    }
    return lines;
  }

  bool logged(std::string_view text) const {
    for (const std::string& line : log_lines()) {
      if (line == text) return true;
    }
    return false;
  }

  const std::filesystem::path& root() const { return root_; }
  harness::LoopChannels& loop() { return *loop_; }

  ChatDeck deck;
  DeckFacts facts;
  SteadyTime now = std::chrono::steady_clock::now();
  ChatSession session;

 private:
  std::filesystem::path root_;
  std::optional<std::string> folder_problem_;
  std::optional<harness::LoopChannels> loop_;
};

}  // namespace corvella::agent::testing
