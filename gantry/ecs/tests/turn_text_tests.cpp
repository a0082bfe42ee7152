// The texts the turn module makes for calls that did not finish and replies that fail a turn.
#include <gtest/gtest.h>

#include "gantry/ecs/turn/texts.h"

namespace gantry_ecs::turn {
namespace {

namespace msg = gantry_core::completion::message;

// The reason is trimmed of outer spaces and trailing dots before one full stop is added, so "  the
// user stopped the turn... " ends in a single dot. The first flag picks "Not run" or "Stopped".
// The second matters once the call has started: true warns of partial work, false says it only
// read.
TEST(TurnTexts, not_finished_by_start_and_footprint) {
  EXPECT_EQ(not_finished("  the user stopped the turn... ", false, true),
            "Not run: the user stopped the turn.");
  EXPECT_EQ(
      not_finished("the turn failed: boom.", true, true),
      "Stopped: the turn failed: boom. It may have partly run; check before running it again.");
  EXPECT_EQ(not_finished("r", true, false),
            "Stopped: r. It only read; run it again if you still need it.");
}

TEST(TurnTexts, output_limit_quotes_at_most_200_characters) {
  const std::string prefix =
      "Not run: your reply reached the output limit before `write`'s arguments ended. Send less in "
      "one call: split the work into smaller calls, such as writing part of a file and adding the "
      "rest with edits. The arguments began: ";
  // Exactly 200 characters are quoted whole with no marker. One more keeps the first 200 and
  // reports the remaining 1.
  const std::string exact(200, 'a');
  EXPECT_EQ(output_limit_feedback("write", exact), prefix + exact);
  EXPECT_EQ(output_limit_feedback("write", exact + "b"), prefix + exact + "… (1 more characters)");
  // Characters, not bytes.
  std::string wide;
  // "é" takes two bytes in UTF-8, so 201 of them are 402 bytes. The quote must keep 200
  // characters, which are 400 bytes; a limit counted in bytes would stop after 100.
  for (int i = 0; i < 201; ++i)
    wide += "é";
  EXPECT_EQ(output_limit_feedback("write", wide).substr(prefix.size()),
            wide.substr(0, 400) + "… (1 more characters)");
}

TEST(TurnTexts, turn_failed_feedback_by_the_first_rule_that_applies) {
  using K = FinishClass::Kind;
  const msg::AssistantContent call = msg::ToolCall{
      msg::CallId::provider("c"), msg::ToolFunction{"read", json::Value::object(), {}}, {}};
  // Of these items only this text counts as an answer. The cases below treat blank text and
  // reasoning alone as no answer.
  const msg::AssistantContent answer = msg::Text{"hi", {}, {}};
  const msg::AssistantContent blank = msg::Text{"  ", {}, {}};
  const msg::AssistantContent thought = msg::Reasoning{"thinking", false, {}};
  // An expected value of nullopt means that the reply calls for no feedback.
  struct Case {
    std::vector<msg::AssistantContent> items;
    FinishClass finish;
    std::optional<FinishReason> reason;
    std::optional<std::string> expected;
  };
  // The order of the rules shows where two could apply. A failed finish with a tool call reports
  // the call even though there is an answer, while the same finish with an answer alone reports
  // nothing. Without an answer, Length wins over the provider's "500", which its text leaves out;
  // with Stop the provider's "gone" is reported. An answer cut off at Length with no failure gives
  // nothing.
  const Case cases[] = {
      {{answer, call},
       {K::failed, "cut"},
       {},
       "the turn failed, so none of its tool calls ran: cut"},
      {{answer}, {K::provider_failed, "500"}, {}, "the provider failed the turn: 500"},
      {{answer}, {K::failed, "x"}, {}, std::nullopt},
      {{thought},
       {K::provider_failed, "500"},
       FinishReason::Length,
       "the model produced no answer and stopped with finish_reason=Length; the turn ran out of "
       "output budget before producing one — raise max_tokens for this request"},
      {{blank},
       {},
       FinishReason::ContentFilter,
       "the model produced no answer and stopped with finish_reason=ContentFilter; the provider "
       "filtered the response — the content, not the budget, is what it objected to"},
      {{},
       {K::provider_failed, "gone"},
       FinishReason::Stop,
       "the provider failed the turn without an answer: gone"},
      {{}, {}, FinishReason::Stop, std::nullopt},
      {{answer}, {}, FinishReason::Length, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(turn_failed_feedback(c.items, c.finish, c.reason), c.expected);
  }
}

}  // namespace
}  // namespace gantry_ecs::turn
