/*
 * Checks the harnesses through harness_of and their kind numbers 0 to 5: fixed facets, status
 * lines, model lists, readiness, notices and starting. Most tests put something into process-wide
 * state, such as a check result, a models cache or a slot function, and then ask the harness what
 * it makes of it. The fixture resets that state around each test, and credentials live in a memory
 * store, so no test depends on another or on the machine's accounts. Tool checks run when a test
 * calls the kept work, not on a real thread.
 */
#include "agent/account/harnesses.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/account/account.h"
#include "system/credentials.h"

namespace corvella::agent::account {
namespace {

// Every test of this program reads and writes credentials in memory only.
class MemoryCredentials : public ::testing::Environment {
 public:
  // Runs once, before the first test. The account state is reset after the store is swapped, so
  // that accounts are looked up in the new store.
  void SetUp() override {
    corvella_system::set_process_credential_store(corvella_system::make_memory_store());
    reset_account_state_for_tests();
  }
};
// The variable exists for its initializer, which registers the environment before the tests run.
// GoogleTest takes ownership of the object and deletes it.
const auto* const memory_credentials = ::testing::AddGlobalTestEnvironment(new MemoryCredentials);

class Harnesses : public ::testing::Test {
 protected:
  // Reset before as well as after, so a test also starts clean if something outside this fixture
  // touched the state.
  void SetUp() override {
    reset_harnesses_for_tests();
    reset_models_cache_for_tests();
  }
  void TearDown() override {
    reset_harnesses_for_tests();
    reset_models_cache_for_tests();
  }
  // A thread start that keeps the work for the test to run.
  harness::detail::CheckThreadStarter keeping_starter() {
    // Returning true reports a started thread although nothing has run, so a check counts as
    // running until the test calls the work. The lambda holds `this` and must not outlive the
    // fixture.
    return [this](std::function<void()> work) {
      works_.push_back(std::move(work));
      return true;
    };
  }
  // In order of starting; the size tells how many checks were started.
  std::vector<std::function<void()>> works_;
};

// Kinds 0 and 1 have no check cache, while 2 to 5 each have one; kind 0 alone has no notice name.
TEST_F(Harnesses, each_kind_has_its_facets) {
  struct Case {
    std::uint8_t kind;
    std::string_view service_id;
    std::optional<std::string_view> notice_name;
    bool has_check;
  };
  const Case cases[] = {
      {0, "corvella.gantry-agent", std::nullopt, false},
      {1, "corvella.gantry-agent.openrouter", "OpenRouter", false},
      {2, "corvella.claude-code", "Claude", true},
      {3, "corvella.codex", "Codex", true},
      {4, "corvella.copilot", "GitHub Copilot", true},
      {5, "corvella.opencode", "OpenCode", true},
  };
  for (const auto& c : cases) {
    // Cast to int because a std::uint8_t would be printed as a character.
    SCOPED_TRACE(int(c.kind));
    const auto& harness = harness_of(c.kind);
    EXPECT_EQ(harness.kind(), c.kind);
    EXPECT_EQ(harness.harness_id(), c.service_id);
    EXPECT_EQ(harness.notice_name(), c.notice_name);
    EXPECT_EQ(harness.check_cache() != nullptr, c.has_check);
  }
  // The addresses are compared, so an unknown kind such as 9 must give the very same object as
  // kind 5.
  EXPECT_EQ(&harness_of(9), &harness_of(5));
}

// A failed check shows the first line of its error, without the CR before the line feed; an empty
// error gives an empty line. A found tool shows its own summary text.
TEST_F(Harnesses, status_lines_follow_the_check) {
  struct Case {
    const char* what;
    ToolCheck::Result stored;
    std::string status;
  };
  const ToolInfo found{
      "/usr/bin/codex", "0.9", {}, "Found Codex 0.9, signed in as ada@example.com."};
  const Case cases[] = {
      {"two lines ended by CR LF", std::unexpected(std::string("Codex isn't installed.\r\nGet it")),
       "Codex isn't installed."},
      {"one line", std::unexpected(std::string("Codex isn't signed in.")),
       "Codex isn't signed in."},
      {"empty", std::unexpected(std::string()), ""},
      {"found", found, "Found Codex 0.9, signed in as ada@example.com."},
  };
  auto& codex = harness_of(3);
  // These two must come before the loop, whose first round stores a result for kind 3 and so ends
  // the waiting text.
  EXPECT_EQ(codex.status_text(), "Looking for Codex on this computer\u2026");
  EXPECT_EQ(harness_of(4).status_text(), "Looking for GitHub Copilot on this computer\u2026");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::agent_check_set(tool_check(3), c.stored);
    EXPECT_EQ(codex.status_text(), c.status);
  }
}

TEST_F(Harnesses, model_lists_by_kind) {
  auto claude = harness_of(2).models();
  // ASSERT rather than EXPECT: a shorter list has to end the test here, before the index 4 below
  // reads past its end.
  ASSERT_EQ(claude.size(), 5u);
  EXPECT_EQ(claude[0].id, "");
  EXPECT_EQ(claude[0].name, "Default");
  EXPECT_EQ(claude[0].note, "Claude Code's own choice");
  EXPECT_EQ(claude[4].id, "haiku");
  EXPECT_EQ(claude[4].efforts, (std::vector<std::string>{"low", "medium", "high", "xhigh", "max"}));
  EXPECT_TRUE(claude[4].images);

  ModelInfo gpt;
  gpt.harness = 3;
  gpt.id = "gpt-5";
  gpt.name = "GPT-5";
  gpt.note = "Codex's default";
  gpt.images = true;
  gpt.efforts = {"low", "high"};
  // No result is stored for kind 3 yet, so its list is empty, unlike that of kind 2, which has
  // entries without a check.
  EXPECT_TRUE(harness_of(3).models().empty());
  // The picker gets the note, the image flag and the efforts the check found.
  harness::agent_check_set(
      tool_check(3),
      ToolInfo{
          "codex", "1", {{"gpt-5", "GPT-5", "Codex's default", true, {"low", "high"}}}, "Codex"});
  EXPECT_EQ(harness_of(3).models(), std::vector<ModelInfo>{gpt});
  // A later failure takes away the models found before; no stale list remains.
  harness::agent_check_set(tool_check(3), std::unexpected(std::string("gone")));
  EXPECT_TRUE(harness_of(3).models().empty());

  ModelInfo glm;
  glm.harness = 1;
  glm.id = "z-ai/glm-4.6";
  // Kind 1 has no check, so its models come from the shared cache instead.
  with_models_cache([&](ModelsCache& cache) { cache.models = std::vector<ModelInfo>{glm}; });
  EXPECT_EQ(harness_of(1).models(), std::vector<ModelInfo>{glm});
  EXPECT_EQ(harness_of(1).status_text(), "Models from many labs, with your own key.");
}

// Two results stored before anyone asks count as one change, and asking clears the mark. Kind 3
// stays unchanged, so the marks are kept per kind.
TEST_F(Harnesses, a_stored_result_is_reported_changed_once) {
  harness::agent_check_set(tool_check(4), ToolInfo{});
  harness::agent_check_set(tool_check(4), ToolInfo{});
  EXPECT_TRUE(harness_of(4).take_changed());
  EXPECT_FALSE(harness_of(4).take_changed());
  EXPECT_FALSE(harness_of(3).take_changed());
  // The call gives access to the flag itself; kind 1 reports it once and clears it.
  models_changed() = true;
  EXPECT_TRUE(harness_of(1).take_changed());
  EXPECT_FALSE(harness_of(1).take_changed());
}

// Follows one slot through its states: no probe, running, found, failed. The size of `works_`
// shows whether a refresh started anything.
TEST_F(Harnesses, a_check_reuses_a_found_result_and_probes_again_after_a_failure) {
  refresh_tool_check(3, keeping_starter());  // an empty slot
  EXPECT_TRUE(works_.empty());
  EXPECT_EQ(harness_of(3).status_text(), "Looking for Codex on this computer\u2026");

  int probes = 0;
  // Counts its calls, so the test can tell a reused result from a new probe.
  set_tool_check(3, [&]() -> ToolCheck::Result {
    ++probes;
    return ToolInfo{"codex", "1.0", {}, "Codex 1.0"};
  });
  refresh_tool_check(3, keeping_starter());
  ASSERT_EQ(works_.size(), 1u);
  refresh_tool_check(3, keeping_starter());  // one is running
  EXPECT_EQ(works_.size(), 1u);
  // Runs the kept work on the test's own thread: it calls the probe and stores the result, which
  // the status line then shows.
  works_[0]();
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(harness_of(3).status_text(), "Codex 1.0");
  refresh_tool_check(3, keeping_starter());  // found within 120 s
  EXPECT_EQ(works_.size(), 1u);

  // Overwrites the fresh result with a failure. The next refresh starts a second work at once, so
  // the 120 s apply to found results and not to failures.
  harness::agent_check_set(tool_check(3), std::unexpected(std::string("Codex isn't installed.")));
  refresh_tool_check(3, keeping_starter());
  ASSERT_EQ(works_.size(), 2u);
  works_[1]();
  EXPECT_EQ(probes, 2);
}

TEST_F(Harnesses, setup_problems) {
  HarnessSetup setup;
  // A key of nothing but blanks counts as no key.
  setup.openrouter_api_key = " \t";
  // Kind 0 lacks an account and kind 1 a key: the flag is true where signing in would help and
  // false where it would not.
  EXPECT_EQ(harness_of(0).ready(setup).error(),
            (harness::NotReady{"Sign in to corvella to use its models.", true}));
  EXPECT_EQ(
      harness_of(1).ready(setup).error(),
      (harness::NotReady{
          "Add your OpenRouter API key to start: click the model under the message box.", false}));
  // The tool kinds are ready without an account, a key or a stored check result.
  for (std::uint8_t kind = 2; kind <= 5; ++kind)
    EXPECT_TRUE(harness_of(kind).ready(setup));

  // The slot answers in place of the account store, so kind 0 is ready although no account has
  // been saved.
  set_harness_slots({.service_account_stored = [] { return true; }});
  setup.openrouter_api_key = "sk-or-1";
  EXPECT_TRUE(harness_of(0).ready(setup));

  // Without the slot the account store is asked.
  set_harness_slots({});
  ASSERT_TRUE(save_account(Account{"Ada", "ada@example.com", "t0ken"}));
  // After this reset the answer has to come from what save_account stored, not from state left in
  // memory.
  reset_account_state_for_tests();
  EXPECT_TRUE(harness_of(0).ready(setup));
  ASSERT_TRUE(forget_account());
  EXPECT_FALSE(harness_of(0).ready(setup));
  // Kind 1 depends on its key alone, so forgetting the account doesn't affect it.
  EXPECT_TRUE(harness_of(1).ready(setup));
}

// The cases fit a case-sensitive match on the start of the text: `Codex stopped.` belongs to kind
// 3, but the shorter `Code` and the lower-case `codex stopped.` do not. The same sentence can be
// foreign to kind 0 and own to kind 2.
TEST_F(Harnesses, own_notices_are_told_apart) {
  struct Case {
    std::uint8_t kind;
    std::string_view text;
    bool own;
  };
  const Case cases[] = {
      {0, "corvella's agent stopped unexpectedly.", true},
      {0, "corvella's models are busy right now (rate limit). Try again in a moment. (429)", true},
      {0, "Claude is busy, or your Claude usage limit is reached for now.", false},
      {2, "Claude is busy, or your Claude usage limit is reached for now.", true},
      {3, "Codex stopped.", true},
      {3, "Code", false},
      {3, "codex stopped.", false},
      {1, "OpenRouter says no.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(harness_of(c.kind).owns_text(c.text), c.own);
  }
}

TEST_F(Harnesses, the_own_agent_without_an_account_starts_nothing) {
  int acp_starts = 0;
  set_harness_slots({.start_acp_harness =
                         [&](HarnessStart) -> std::expected<harness::HarnessSession, std::string> {
    // The slot counts its calls and fails on purpose, so the error `started` proves that a start
    // got this far.
    ++acp_starts;
    return std::unexpected(std::string("started"));
  }});
  auto started = harness_of(0).start({}, "prompt", {}, {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Sign in to corvella to use its models.");
  // Kind 0 was refused before the slot was reached. Kind 1 does reach it, even though the setup
  // holds no key.
  EXPECT_EQ(acp_starts, 0);
  EXPECT_EQ(harness_of(1).start({}, "prompt", {}, {}).error(), "started");
  EXPECT_EQ(acp_starts, 1);
}

TEST_F(Harnesses, a_tool_chat_starts_its_loop_with_the_default_limits) {
  std::vector<std::string> started_for;
  set_harness_slots(
      {.make_tool_loop =
           [&](const HarnessStart& start) -> std::expected<ToolLoopParts, std::string> {
        started_for.push_back(start.service_id);
        // The parts do no work: the loop ends each turn at once and the other function reports
        // success, which is enough to start a session.
        return ToolLoopParts{
            [](harness::TurnRequest, harness::LoopContext&,
               async::Receiver<harness::StopTurn>&) -> asio::awaitable<harness::HarnessEvent> {
              co_return harness::HarnessEvent{harness::HarnessEvent::Done{}};
            },
            [](const harness::ChatContext&, ShownTurn) -> std::expected<void, std::string> {
              return {};
            }};
      }});
  HarnessSetup setup;
  setup.web_search = true;
  // Creates the entry for kind 3 with this one limit, so `max_steps` stays unset and the session
  // shows the default of 16.
  setup.harnesses[3].compact_at = 5000;
  auto session = harness_of(3).start(setup, "prompt", {}, {});
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(started_for, std::vector<std::string>{"corvella.codex"});
  EXPECT_EQ(session->max_steps->load(), 16u);
  EXPECT_EQ(session->compact_at->load(), 5000u);
  EXPECT_EQ(session->web_search->load(), 1u);

  auto claude = harness_of(2).start({}, "prompt", {}, {});
  ASSERT_TRUE(claude);
  // With no limit in the setup the session holds 0.
  EXPECT_EQ(claude->compact_at->load(), 0u);
}

}  // namespace
}  // namespace corvella::agent::account
