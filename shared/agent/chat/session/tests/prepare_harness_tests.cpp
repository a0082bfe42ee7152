#include "agent/chat/session/prepare_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/chat/chat_list.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/session/harness_sources.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/send.h"
#include "agent/chat/session/turn_runner.h"
#include "agent/harness/loop.h"
#include "agent/tools/catalog.h"
#include "agent/tools/reference_docs.h"
#include "session_fixture.h"

namespace {

namespace harness = corvella::agent::harness;
using corvella::agent::chat_system_prompt;
using corvella::agent::ChatNotice;
using corvella::agent::ChatSession;
using corvella::agent::ChatStore;
using corvella::agent::prepare_chat_harness;
using corvella::agent::ReferenceDoc;

// A harness that records its starts and keeps the loop's side of each session it made.
class RecordingHarness final : public harness::Harness {
 public:
  explicit RecordingHarness(std::uint8_t kind) : kind_(kind) {}

  std::uint8_t kind() const override { return kind_; }
  harness::AgentCheckCache* check_cache() const override { return nullptr; }
  std::string_view harness_id() const override { return "test.recording"; }
  std::vector<harness::ModelEntry> models() const override { return {}; }
  std::string status_text() const override { return {}; }
  void refresh() const override {}
  bool take_changed() const override { return false; }
  std::expected<void, harness::NotReady> ready(const harness::AgentChoice&) const override {
    if (not_ready) return std::unexpected(*not_ready);
    return {};
  }
  std::expected<harness::HarnessSession, std::string> start(
      harness::AgentChoice choice, std::string system_prompt,
      std::vector<corvella::agent::AgentToolSpec> tools, harness::ChatContext chat) const override {
    if (start_error) return std::unexpected(*start_error);
    prompts.push_back(std::move(system_prompt));
    tool_counts.push_back(tools.size());
    choices.push_back(choice);
    contexts.push_back(chat);
    auto channels = harness::open_session_channels(choice, kind_, std::move(chat), "test");
    loops.push_back(std::make_shared<harness::LoopChannels>(std::move(channels.loop)));
    return std::move(channels.session);
  }
  std::optional<std::string_view> notice_name() const override { return std::nullopt; }
  bool owns_text(std::string_view) const override { return false; }

  std::optional<harness::NotReady> not_ready;
  std::optional<std::string> start_error;
  mutable std::vector<std::string> prompts;
  mutable std::vector<std::size_t> tool_counts;
  mutable std::vector<harness::AgentChoice> choices;
  mutable std::vector<harness::ChatContext> contexts;
  mutable std::vector<std::shared_ptr<harness::LoopChannels>> loops;

 private:
  std::uint8_t kind_;
};

class PrepareHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    session.chat_id = "0123456789abc01";
    session.chats_folder = "/chats";
    session.store = *corvella::agent::open_chat_store_in_memory();
    install();
  }
  void TearDown() override { corvella::agent::set_chat_harness_sources({}); }

  void install() {
    corvella::agent::set_chat_harness_sources({
        .sign_in_token = [this] { return token; },
        .choices = [this] { return choice; },
        .developer = [this] { return developer; },
        .harness_of = [this](std::uint8_t kind) -> const harness::Harness& {
          return kind == 3 ? codex : own;
        },
        .saved_harness = [this](ChatStore&, std::string_view) { return saved; },
    });
  }

  ChatSession session;
  std::optional<std::string> token = "token-1";
  harness::AgentChoice choice;
  bool developer = false;
  RecordingHarness own{0};
  RecordingHarness codex{3};
  const harness::Harness* saved = nullptr;
};

TEST_F(PrepareHarness, SameSignInKeepsOneSession) {
  ASSERT_TRUE(prepare_chat_harness(session));
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 1u);
  EXPECT_EQ(session.harness_in_use, "token-1");
  EXPECT_EQ(session.harness_kind, 0);
  ASSERT_EQ(own.contexts.size(), 1u);
  EXPECT_EQ(own.contexts[0].chat_id, "0123456789abc01");
  EXPECT_EQ(own.contexts[0].folder, "/chats/0123456789abc01");
  EXPECT_EQ(own.contexts[0].store, session.store);
  EXPECT_EQ(own.tool_counts[0], 17u);
}

TEST_F(PrepareHarness, NobodySignedInTwiceCountsAsTheSame) {
  token.reset();
  ASSERT_TRUE(prepare_chat_harness(session));
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 1u);
  EXPECT_EQ(session.harness_in_use, std::nullopt);
}

TEST_F(PrepareHarness, NewTokenRestartsOnlyWhenNoTurnRuns) {
  ASSERT_TRUE(prepare_chat_harness(session));
  token = "token-2";
  session.running_turns = 1;
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 1u) << "a running turn keeps the old session";
  EXPECT_EQ(session.harness_in_use, "token-1");

  session.running_turns = 0;
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 2u);
  EXPECT_EQ(session.harness_in_use, "token-2");
  // The old session's channels were closed when it was dropped, so its loop ends.
  EXPECT_TRUE(own.loops[0]->requests.finished());
  EXPECT_FALSE(own.loops[1]->requests.finished());
}

// A session whose agent runs on what is no longer so (the gateway's old key) is started anew by
// the next message, once no turn runs; the new one is kept while it is current.
TEST_F(PrepareHarness, OutdatedSessionStartsAnewOnceNoTurnRuns) {
  ASSERT_TRUE(prepare_chat_harness(session));
  bool outdated = true;
  session.harness->outdated = [&outdated] { return outdated; };
  session.running_turns = 1;
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 1u) << "a running turn keeps the old session";
  session.running_turns = 0;
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 2u);
  EXPECT_TRUE(own.loops[0]->requests.finished());
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 2u);
}

TEST_F(PrepareHarness, RestartFlagStartsAnewAndIsCleared) {
  ASSERT_TRUE(prepare_chat_harness(session));
  session.restart_harness = true;
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 2u);
  EXPECT_FALSE(session.restart_harness);
}

TEST_F(PrepareHarness, SavedCodexChatNeedsTheDeveloperSetting) {
  saved = &codex;
  const auto refused = prepare_chat_harness(session);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (ChatNotice{"This chat ran on Codex, which needs the developer setting. Start a new "
                        "chat to go on.",
                        ChatNotice::Kind::plain}));
  EXPECT_FALSE(session.harness);
  EXPECT_TRUE(codex.prompts.empty());
  EXPECT_TRUE(own.prompts.empty());

  developer = true;
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(codex.prompts.size(), 1u);
  EXPECT_EQ(codex.choices[0].harness, 3);
  EXPECT_EQ(session.harness_kind, 3);
}

TEST_F(PrepareHarness, ChatWhoseOnlyStoredSessionIsCodexsIsRefused) {
  // The harness of the saved chat is read from the store's sessions.
  corvella::agent::set_chat_harness_sources({
      .sign_in_token = [this] { return token; },
      .choices = [this] { return choice; },
      .developer = [this] { return developer; },
      .harness_of = [this](std::uint8_t kind) -> const harness::Harness& {
        return kind == 3 ? codex : own;
      },
  });
  ASSERT_TRUE(
      corvella::agent::upsert_chat(*session.store, {.id = session.chat_id, .title = "t"}, 1));
  ASSERT_TRUE(corvella::agent::save_harness_session(*session.store, session.chat_id,
                                                    "corvella.codex", "thread-1",
                                                    [](std::string error) { FAIL() << error; }));
  const auto refused = prepare_chat_harness(session);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("This chat ran on Codex, "), std::string::npos);
  EXPECT_TRUE(own.prompts.empty());
}

TEST_F(PrepareHarness, DeveloperSettingOffRunsTheOwnAgentWhateverWasChosen) {
  choice.harness = 3;
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 1u);
  EXPECT_EQ(own.choices[0].harness, 0);
}

TEST_F(PrepareHarness, KnownKindWinsOverTheSavedOne) {
  developer = true;
  saved = &codex;
  session.harness_kind = 0;
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_EQ(own.prompts.size(), 1u);
  EXPECT_TRUE(codex.prompts.empty());
}

TEST_F(PrepareHarness, HarnessRefusalsComeBackAsNotices) {
  own.not_ready = harness::NotReady{"Sign in to Corvella to use its models.", true};
  EXPECT_EQ(prepare_chat_harness(session).error(),
            (ChatNotice{"Sign in to Corvella to use its models.", ChatNotice::Kind::sign_in}));
  own.not_ready = harness::NotReady{"Add a key.", false};
  EXPECT_EQ(prepare_chat_harness(session).error(),
            (ChatNotice{"Add a key.", ChatNotice::Kind::not_ready}));
  own.not_ready.reset();
  own.start_error = "agent thread: no threads";
  EXPECT_EQ(prepare_chat_harness(session).error(),
            (ChatNotice{"agent thread: no threads", ChatNotice::Kind::plain}));
  EXPECT_FALSE(session.harness);
  EXPECT_EQ(session.harness_in_use, std::nullopt);
}

// A message the agent refused to start for (another window holds the chat) is stored in its chat
// with the refusal the pane shows beside it; a message that waits for a sign-in or a key is not
// stored (nothing was asked of an agent).
TEST_F(PrepareHarness, a_message_the_agent_refused_to_start_for_is_stored_with_the_refusal) {
  const std::string refusal =
      "OpenCode has this chat open in another window: close it there, or try again.";
  struct Case {
    const char* name;
    bool refused_start;
    std::size_t stored;
  };
  for (const Case& c : {Case{"refused to start", true, 1}, Case{"not ready", false, 0}}) {
    SCOPED_TRACE(c.name);
    session.chat_id = c.refused_start ? "0123456789abc02" : "0123456789abc03";
    own.start_error.reset();
    own.not_ready.reset();
    if (c.refused_start) {
      own.start_error = refusal;
    } else {
      own.not_ready = harness::NotReady{"Add a key.", false};
    }
    corvella::agent::testing::ChatDeck deck;
    auto sent = corvella::agent::start_chat_turn(session, "Turn two", {}, {}, deck);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text, c.refused_start ? refusal : "Add a key.");
    ASSERT_TRUE(session.store->settle(std::chrono::seconds(30)));
    auto turns = corvella::agent::read_chat_turns(*session.store, session.chat_id);
    ASSERT_EQ(turns.value_or(std::vector<corvella::agent::ShownTurn>{}).size(), c.stored);
    auto listed = corvella::agent::list_chats(*session.store, "");
    ASSERT_TRUE(listed);
    EXPECT_EQ(
        std::ranges::count_if(*listed, [&](const auto& row) { return row.id == session.chat_id; }),
        static_cast<std::ptrdiff_t>(c.stored));
    if (c.stored == 0) continue;
    EXPECT_EQ((*turns)[0].message, "Turn two");
    EXPECT_EQ((*turns)[0].answer, std::vector<corvella::agent::Shown>{corvella::agent::Shown{
                                      corvella::agent::Shown::Error{refusal}}});
  }
}

TEST_F(PrepareHarness, WebSearchSwitchIsToldAtStart) {
  choice.web_search = true;
  session.message_context.web_search_told.reset();
  ASSERT_TRUE(prepare_chat_harness(session));
  EXPECT_TRUE(session.message_context.web_search);
  EXPECT_EQ(session.message_context.web_search_told, true);
}

TEST_F(PrepareHarness, WithoutChatsDatabaseRunsOnTablesInMemory) {
  session.store.reset();
  ASSERT_TRUE(prepare_chat_harness(session));
  ASSERT_EQ(own.contexts.size(), 1u);
  const auto& store = own.contexts[0].store;
  ASSERT_TRUE(store);
  EXPECT_FALSE(session.store) << "the fallback is the harness's, not the chat's";
  // The chat tables are there: the loop can store the session id and turns.
  EXPECT_TRUE(corvella::agent::upsert_chat(*store, {.id = session.chat_id, .title = "t"}, 1));
  EXPECT_TRUE(corvella::agent::save_harness_session(*store, session.chat_id, "h", "s",
                                                    [](std::string error) { FAIL() << error; }));
  EXPECT_EQ(corvella::agent::stored_harness_session(*store, session.chat_id, "h"), "s");
}

TEST(ChatSystemPrompt, BaseTextThenReferenceThenSkills) {
  const std::string prompt = chat_system_prompt();
  EXPECT_TRUE(prompt.starts_with(
      "You are Corvella's assistant inside Microsoft PowerPoint. You help the user with their "
      "slides.\nPositions and sizes are in points, measured from the slide's top-left corner.\n\n"
      "## Looking and changing slides\n\n"));
  // The base text's own line breaks are kept.
  EXPECT_NE(prompt.find("The\nuser may change the deck between messages. A\nslide's id stays"),
            std::string::npos);
  EXPECT_NE(prompt.find("Avoid tables (they are shown as plain columns) and images.\n\n"
                        "## Reference\n\nPlaceholder roles: title, subtitle, text (text only), "
                        "content (text, a table, a chart or a picture), picture, chart, table, "
                        "smartart, media.\n\nSkills: before working with one of these, read "
                        "skills/<name>/SKILL.md and follow it.\n- pptx: Reading another"),
            std::string::npos);
  std::string names;
  for (std::size_t at = prompt.find("\n- pptx: "); at != std::string::npos;
       at = prompt.find("\n- ", at + 1)) {
    names += prompt.substr(at + 3, prompt.find(':', at) - at - 3) + " ";
  }
  EXPECT_EQ(names, "pptx xlsx docx pdf design ");
  EXPECT_TRUE(prompt.ends_with("- design: " +
                               std::string(corvella::agent::reference_docs().back().description)));
  EXPECT_EQ(prompt.find("  \n"), std::string::npos);
}

TEST(ChatSystemPrompt, WithoutDocumentsEndsWithTheSkillsSentence) {
  EXPECT_TRUE(chat_system_prompt(std::vector<ReferenceDoc>{})
                  .ends_with("images.\n\n## Reference\n\nPlaceholder roles: title, subtitle, text "
                             "(text only), content (text, a table, a chart or a picture), picture, "
                             "chart, table, smartart, media.\n\nSkills: before working with one of "
                             "these, read skills/<name>/SKILL.md and follow it."));
}

}  // namespace

// Every road that lets the chat's harness go right as the chat went idle (another sign-in or a
// sign-out, a session gone out of date, settings that start it anew, a model picked in settings,
// a new chat, another chat opened: every caller of `release_chat_harness`) takes the rest the
// agent still writes for the last answer without waiting for it on the pane's thread (each held
// it 1-10 s): the harness is told to settle it, the late words lengthen that answer where it is
// stored, and the pane gets them at its next pump.
TEST_F(PrepareHarness, every_road_that_lets_the_harness_go_takes_the_last_answers_rest_first) {
  namespace agent = corvella::agent;
  struct Road {
    std::string name;
    std::function<void()> let_go;
  };
  const std::vector<Road> roads = {
      {"another sign-in",
       [this] {
         token = "token-2";
         ASSERT_TRUE(prepare_chat_harness(session));
       }},
      {"a sign-out",
       [this] {
         token.reset();
         ASSERT_TRUE(prepare_chat_harness(session));
       }},
      {"a session out of date",
       [this] {
         session.harness->outdated = [] { return true; };
         ASSERT_TRUE(prepare_chat_harness(session));
       }},
      {"settings that start it anew",
       [this] {
         session.restart_harness = true;
         ASSERT_TRUE(prepare_chat_harness(session));
       }},
      {"a new chat", [this] { agent::reset_chat_session(session); }},
      {"another chat opened", [this] { agent::enter_chat(session, "0123456789abc02", 1, 0); }},
      {"a model picked in settings", [this] { agent::renew_chat_harness(session); }},
      {"the harness let go", [this] { agent::release_chat_harness(session); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    token = "token-1";
    own.loops.clear();
    session.harness.reset();
    ASSERT_TRUE(prepare_chat_harness(session));
    ASSERT_EQ(own.loops.size(), 1u);
    const std::shared_ptr<harness::LoopChannels> loop = own.loops.front();
    agent::TurnRecord answered;
    answered.turn.message = "Hi";
    answered.turn.answer.push_back(agent::Shown{agent::Shown::Words{"Slide 1 "}});
    session.ended_turn = answered;
    session.answer_rest_coming = true;
    session.pending_updates.clear();
    // No road waits on the pane's thread for the rest, which the agent writes only later: the
    // chat let go finishes beside the pane's chat, its step taken at the pane's next pump.
    const auto began = std::chrono::steady_clock::now();
    road.let_go();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100))
        << "the pane's thread waited for the agent";
    ASSERT_FALSE(session.finishing_chats.empty());
    // What the agent writes once told to settle: the rest, then that the answer is settled.
    loop->context.events.send(
        harness::HarnessEvent{harness::HarnessEvent::LateWords{"says Sales."}});
    loop->context.events.send(harness::HarnessEvent{harness::HarnessEvent::AnswerRest{false}});
    std::vector<agent::ChatUpdate> shown = corvella::agent::pump_chat_session(session);
    bool settled = false;
    std::optional<std::string> amended;
    while (auto request = loop->requests.try_receive()) {
      if (std::holds_alternative<harness::HarnessRequest::Settle>(request->value)) settled = true;
      if (auto* amend = std::get_if<harness::HarnessRequest::Amend>(&request->value)) {
        amended.emplace();
        for (const agent::Shown& item : amend->turn.answer)
          if (const auto* words = std::get_if<agent::Shown::Words>(&item.value))
            *amended += words->text;
      }
    }
    EXPECT_TRUE(settled);
    EXPECT_EQ(amended, "Slide 1 says Sales.");
    // A road that stays on the chat shows the late words at the pane's next pump.
    if (road.name != "a new chat" && road.name != "another chat opened") {
      EXPECT_TRUE(std::ranges::any_of(shown, [](const agent::ChatUpdate& update) {
        return std::holds_alternative<agent::ChatUpdate::LateWords>(update.value);
      }));
    }
    // Once the loop let go has ended (all it was handed stored), the chat let go is gone.
    own.loops.clear();
    { [[maybe_unused]] auto gone = std::move(loop->context.events); }
    (void)corvella::agent::pump_chat_session(session);
    EXPECT_TRUE(session.finishing_chats.empty());
  }
}

// A chat opened on the pane's thread (the add-in's OpenChat) while a harness let go in it still
// finishes its last answer: the read waits for that answer's end, which only the chat let go's
// steps on that same thread bring, so it takes them while it waits, and opens the chat once the
// answer has ended, without waiting out its bound.
TEST_F(PrepareHarness, a_chat_opened_while_its_harness_finishes_takes_its_steps_and_opens_it) {
  namespace agent = corvella::agent;
  const agent::ChatStoreWaits before = agent::chat_store_waits();
  agent::ChatStoreWaits unbounded = before;
  unbounded.read_wait = std::chrono::hours(1);
  agent::set_chat_store_waits(unbounded);
  const struct Restore {
    agent::ChatStoreWaits waits;
    ~Restore() { agent::set_chat_store_waits(waits); }
  } restore{before};
  const std::string chat = session.chat_id;
  ASSERT_TRUE(agent::upsert_chat(*session.store, {.id = chat, .title = "Hi"}, 1));
  agent::ShownTurn stored;
  stored.message = "Hi";
  stored.answer.push_back(agent::Shown{agent::Shown::Words{"Slide 1"}});
  ASSERT_TRUE(agent::append_turn(*session.store, chat, stored));
  token = "token-1";
  ASSERT_TRUE(prepare_chat_harness(session));
  ASSERT_EQ(own.loops.size(), 1u);
  const std::shared_ptr<harness::LoopChannels> loop = own.loops.front();
  session.ended_turn = agent::TurnRecord{.turn = stored};
  session.answer_rest_coming = true;
  agent::reset_chat_session(session);  // a new chat: the one let go finishes beside it
  ASSERT_FALSE(session.finishing_chats.empty());
  // The agent says the answer is settled; the chat let go takes it at its next step.
  loop->context.events.send(harness::HarnessEvent{harness::HarnessEvent::AnswerRest{false}});
  auto opened = agent::open_chat_in(session, chat);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->turns.size(), 1u);
  EXPECT_EQ(session.chat_id, chat);
  own.loops.clear();
  { [[maybe_unused]] auto gone = std::move(loop->context.events); }
  agent::finish_chats_let_go(session);
}
