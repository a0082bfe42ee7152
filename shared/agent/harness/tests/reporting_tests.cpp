/*
 * Checks how agent output becomes what a chat shows: failure text, paragraph breaks, harness names
 * and delivered events. The first three tests compare returned strings, while the last two send
 * through a real channel and close its receiver to make a send fail. They read counters and flags
 * straight after each call, so the wake-up and the summary mark must happen before the call
 * returns.
 */
#include "agent/harness/reporting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/wake/pane_wake_hook.h"

namespace corvella::agent::harness {
namespace {

// The sign-in words are tried before the usage words, but only when a sign-in message is given.
// "Unauthorized: quota exceeded" fits both lists, so it gives "Sign in." with that message and
// falls through to "Usage." without it.
TEST(ClassifyAgentFailure, picks_the_message_by_the_first_list_that_matches) {
  struct Case {
    std::string agent_text;
    std::optional<std::string_view> sign_in;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {"HTTP 401 from the gateway", "Sign in.", "Sign in."},
      {"HTTP 401 from the gateway", std::nullopt, "Other."},
      {"error 429", "Sign in.", "Usage."},
      {"error 429", std::nullopt, "Usage."},
      {"Unauthorized: quota exceeded", "Sign in.", "Sign in."},
      {"Unauthorized: quota exceeded", std::nullopt, "Usage."},
      {"You are NOT LOGGED IN", "Sign in.", "Sign in."},
      {"Rate_Limit reached", "Sign in.", "Usage."},
      {"server overloaded", std::nullopt, "Usage."},
      {"code 5290", std::nullopt, "Usage."},  // matched inside longer words too
      {"OAuthError", "Sign in.", "Sign in."},
      {"ÉCHEC: Authentication requise", "Sign in.", "Sign in."},
      {"the model is missing", "Sign in.", "Other."},
      {"", "Sign in.", "Other."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent_text);
    // Empty agent text still gets the line break, so the last case expects "Other.\n".
    EXPECT_EQ(classify_agent_failure(c.agent_text, c.sign_in, "Usage.", "Other."),
              c.chosen + "\n" + c.agent_text)
        << "the agent's text follows unchanged, not lowered";
  }
}

TEST(AppendParagraph, starts_a_paragraph_only_for_text_after_a_tool) {
  AnswerFlags flags;
  EXPECT_EQ(append_paragraph(flags, "a"), "a");
  EXPECT_EQ(append_paragraph(flags, "b"), "b");
  EXPECT_EQ(flags, (AnswerFlags{true, false, true}));

  // Plays a tool that ran between two pieces of text. The next append must use the flag up, or
  // every later piece would open a new paragraph.
  flags.tool_since_text = true;
  EXPECT_EQ(append_paragraph(flags, "c"), "\n\nc");
  EXPECT_FALSE(flags.tool_since_text);

  AnswerFlags tool_first;
  tool_first.tool_since_text = true;
  // Output alone must not bring the break; earlier text in the turn is needed too.
  tool_first.has_output = true;
  EXPECT_EQ(append_paragraph(tool_first, "first words"), "first words")
      << "a turn that opens with a tool has no paragraph to end";
}

TEST(HarnessDisplayName, names_every_kind_and_any_other_byte_is_opencode) {
  const std::vector<std::pair<std::uint8_t, std::string_view>> cases = {
      {0, "Corvella"},       {1, "OpenRouter"}, {2, "Claude Code"}, {3, "Codex"},
      {4, "GitHub Copilot"}, {5, "OpenCode"},   {6, "OpenCode"},    {255, "OpenCode"}};
  // The kind is cast to int because a uint8_t would print as a character.
  for (auto [kind, name] : cases)
    EXPECT_EQ(harness_display_name(kind), name) << int(kind);
}

TEST(SendEvent, wakes_the_pane_after_a_send_and_not_after_a_refused_one) {
  auto [sender, receiver] = async::channel<HarnessEvent>();
  std::size_t queued_at_wake = 0;
  int wakes = 0;
  // The hook counts the queue at the moment it runs, which shows that the event was queued before
  // the wake-up.
  set_pane_wake_hook([&, &rx = receiver] {
    ++wakes;
    queued_at_wake = rx.size();
  });
  EXPECT_TRUE(send_event(sender, {HarnessEvent::Words{"hi"}}));
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(queued_at_wake, 1u) << "the pump the wake-up starts must find the event";
  receiver.close();
  EXPECT_FALSE(send_event(sender, {HarnessEvent::Words{"gone"}}));
  EXPECT_EQ(wakes, 1);
  // The hook refers to locals of this test, so it must be cleared before they go out of scope.
  set_pane_wake_hook({});
}

TEST(ForwardHarnessUpdate, only_a_summarized_event_sets_the_flag) {
  auto events = async::channel<HarnessEvent>();
  LoopContext context{events.sender, {}, "corvella.codex", nullptr, nullptr, nullptr, false};
  forward_harness_update(context, {HarnessEvent::CompactResult{}});
  EXPECT_FALSE(context.summarized);
  // The flag records that the event came, not the value it carries: false sets it as well.
  forward_harness_update(context, {HarnessEvent::Summarized{false}});
  EXPECT_TRUE(context.summarized);
  EXPECT_EQ(events.receiver.size(), 2u);

  // A failed send still marks the turn: the step did report its summary.
  events.receiver.close();
  // Cleared so that only the failed send below can set it again.
  context.summarized = false;
  EXPECT_FALSE(forward_harness_update(context, {HarnessEvent::Summarized{true}}));
  EXPECT_TRUE(context.summarized);
}

}  // namespace
}  // namespace corvella::agent::harness
