// The turn runner against the loop's ends of a harness session: event sequences to chat view
// updates and stored turns, tool calls, compaction, failures and the check after a turn.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "agent/chat/session/reset.h"
#include "agent/chat/session/turn_runner.h"
#include "agent/chat/tool_call_step.h"
#include "agent/chat/tool_lines.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "fs/client.h"
#include "json/json.h"
#include "session_fixture.h"

namespace corvella::agent::testing {
namespace {

using harness::HarnessEvent;
using namespace std::chrono_literals;

// A stored turn's items in one line: thinking(text,s) words(text) tool(id,state) stopped
// error(text) limit(text).
std::string describe(const ShownTurn& turn) {
  // Items are printed in the order the answer holds them, so one string comparison checks kinds,
  // contents and order together. A turn without items gives an empty string, which the table below
  // uses for a turn that ended with nothing in it.
  std::string out;
  for (const Shown& item : turn.answer) {
    if (!out.empty()) out += ' ';
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, Shown::Thinking>) {
            out += fmt::format("thinking({},{})", value.text, value.seconds);
          } else if constexpr (std::is_same_v<T, Shown::Words>) {
            out += fmt::format("words({})", value.text);
          } else if constexpr (std::is_same_v<T, ToolLine>) {
            // The state's number is the index into the names, so the names have to stand in the
            // order of the enum; out of step, they would print a wrong state without any error
            // here.
            out += fmt::format("tool({},{})", value.id,
                               tool_line_state_names[static_cast<std::size_t>(value.state)]);
          } else if constexpr (std::is_same_v<T, Shown::Stopped>) {
            out += "stopped";
          } else if constexpr (std::is_same_v<T, Shown::Error>) {
            out += fmt::format("error({})", value.text);
          } else {
            // Takes whatever alternative is not named above, so a new kind of item with a text
            // would be printed as a limit until it gets a branch of its own.
            out += fmt::format("limit({})", value.text);
          }
        },
        item.value);
  }
  return out;
}

// The tool name and arguments are fixed, because the test of the failed title rebuilds the same
// call from "web_search" and {"query": "slides"} and compares titles. Change them in both places
// or that test fails.
HarnessEvent::ToolLine stream_line(ToolLineState state, std::string id, std::string output = "") {
  return HarnessEvent::ToolLine{state, std::move(output), std::move(id),
                                json::Value{{"query", "slides"}}, "web_search"};
}

// The events the table sends (those that can be copied).
using CaseEvent = std::variant<HarnessEvent::TurnStarted, HarnessEvent::Thinking,
                               HarnessEvent::Words, HarnessEvent::Withdrawn, HarnessEvent::ToolLine,
                               HarnessEvent::Done, HarnessEvent::Stopped, HarnessEvent::Failed,
                               HarnessEvent::Notice, HarnessEvent::LateWords>;

// An event after a pause of the clock.
struct Step {
  // Events that own something move-only, such as a ToolCall with its reply sender, can't be in
  // this variant: the steps are written as initializer lists, which copy. Tests that need such an
  // event call send() directly.
  CaseEvent event;
  std::chrono::milliseconds after{0};
};

// An empty `stored` has a meaning of its own: the steps leave the turn open, so nothing may be
// stored until the test itself sends the end.
struct TurnCase {
  std::string name;
  std::vector<Step> steps;
  std::string stored;
};

class TurnRunnerTest : public ChatSessionTest {
 protected:
  TurnRunnerTest() { start_harness(); }

  // Sends each step's event and pumps after each, as the pane's wake-ups would.
  std::vector<ChatUpdate> run(const std::vector<Step>& steps) {
    // Pumping after each event puts each one in a batch of its own, so the runner has to carry its
    // state from one pump to the next. Tests that want several events in one batch send them all
    // first and then pump once.
    std::vector<ChatUpdate> all;
    for (const Step& step : steps) {
      // The clock moves before the event is sent, so `after` is the wait that leads up to the
      // event. The steps at 400, 600 and 1600 ms put the first words 2600 ms after the turn's
      // start.
      now += step.after;
      // The lambda returns HarnessEvent::Value for each alternative, since std::visit needs one
      // common return type. The event is copied out, so the step can stay const.
      send(std::visit([](const auto& event) { return HarnessEvent::Value(event); }, step.event));
      for (ChatUpdate& update : pump())
        all.push_back(std::move(update));
    }
    return all;
  }
};

// Each case is one whole turn from TurnStarted to its end, checked through what is stored and not
// through the updates. All cases share one session, so whatever a case changes must be set again
// or used up before the next.
TEST_F(TurnRunnerTest, event_sequences_become_the_stored_turns_items) {
  // The figures in Withdrawn are lengths of words and then of reasoning: "PART-" and "ONE " are 5
  // + 4 = 9, and "\n\nPART" with "hmm" is 6 and 3. In the last case "Look. " stands before the
  // tool line and stays, while the new words become an item after that line. Seconds are whole:
  // 2600 ms is stored as 3, and 100 ms as 1.
  const std::vector<TurnCase> cases = {
      {"thinking grows one item and closes with its seconds from the turn's start",
       {{HarnessEvent::TurnStarted{}},
        {HarnessEvent::Thinking{"Looking"}, 400ms},
        {HarnessEvent::Thinking{" closer"}, 600ms},
        {HarnessEvent::Words{"Slide 1 is a title."}, 1600ms},
        {HarnessEvent::Done{}}},
       "thinking(Looking closer,3) words(Slide 1 is a title.)"},
      {"a short thought counts one second",
       {{HarnessEvent::TurnStarted{}},
        {HarnessEvent::Thinking{"x"}},
        {HarnessEvent::Words{"y"}, 100ms},
        {HarnessEvent::Done{}}},
       "thinking(x,1) words(y)"},
      {"blank words at the start add nothing; trailing white space is trimmed",
       {{HarnessEvent::TurnStarted{}},
        {HarnessEvent::Words{" \n "}},
        {HarnessEvent::Thinking{"  "}},
        {HarnessEvent::Words{"Hello "}},
        {HarnessEvent::Words{"there \n"}},
        {HarnessEvent::Done{}}},
       "words(Hello there)"},
      {"a stream line goes from running to done under one number",
       {{HarnessEvent::TurnStarted{}},
        {stream_line(ToolLineState::Running, "c1")},
        {stream_line(ToolLineState::Done, "c1", "found")},
        {HarnessEvent::Done{}}},
       "tool(1,Done)"},
      {"a done line with an unknown call id is a new finished line",
       {{HarnessEvent::TurnStarted{}},
        {stream_line(ToolLineState::Running, "c1")},
        {stream_line(ToolLineState::Failed, "zz", "no such page")},
        {HarnessEvent::Done{}}},
       "tool(1,Failed) tool(2,Failed)"},
      {"a failure keeps its title and, on the next line, its reason",
       {{HarnessEvent::TurnStarted{}},
        {HarnessEvent::Words{"Working"}},
        {HarnessEvent::Failed{"Codex stopped unexpectedly.\n  exit 3  ", false, false}}},
       "words(Working) error(Codex stopped unexpectedly.\nexit 3)"},
      {"a stream line still running when the agent is gone ends failed",
       {{HarnessEvent::TurnStarted{}},
        {stream_line(ToolLineState::Running, "c1")},
        {HarnessEvent::Failed{"Codex stopped unexpectedly.", false, false}}},
       "tool(1,Failed) error(Codex stopped unexpectedly.)"},
      {"so does one the agent left running at the turn's end",
       {{HarnessEvent::TurnStarted{}},
        {stream_line(ToolLineState::Running, "c2")},
        {HarnessEvent::Done{}}},
       "tool(1,Failed)"},
      {"the steps limit is a limit item",
       {{HarnessEvent::TurnStarted{}}, {HarnessEvent::Failed{"steps", true, true}}},
       "limit(Corvella reached its limit of steps for this message. Click Continue to carry on, "
       "or start a new chat.)"},
      {"a stop ends the turn with a stopped item",
       {{HarnessEvent::TurnStarted{}}, {HarnessEvent::Words{"Half"}}, {HarnessEvent::Stopped{}}},
       "words(Half) stopped"},
      {"events of one pump merge as one batch", {{HarnessEvent::TurnStarted{}}}, ""},
      {"the words of a model call tried again are withdrawn",
       {{HarnessEvent::TurnStarted{}},
        {HarnessEvent::Words{"PART-"}},
        {HarnessEvent::Words{"ONE "}},
        {HarnessEvent::Withdrawn{9, 0}},
        {HarnessEvent::Words{"WHOLE ANSWER"}},
        {HarnessEvent::Done{}}},
       "words(WHOLE ANSWER)"},
      {"after a tool line only the retried call's reasoning and words go",
       {{HarnessEvent::TurnStarted{}},
        {HarnessEvent::Words{"Look. "}},
        {stream_line(ToolLineState::Running, "c1")},
        {stream_line(ToolLineState::Done, "c1", "found")},
        {HarnessEvent::Thinking{"hmm"}},
        {HarnessEvent::Words{"\n\nPART"}},
        {HarnessEvent::Withdrawn{6, 3}},
        {HarnessEvent::Words{"All"}},
        {HarnessEvent::Done{}}},
       "words(Look.) tool(1,Done) words(All)"},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for a sent message: the runner takes the record when the turn starts, and the
    // count of running turns must be 1 for the end of the turn to bring it back to 0.
    session.next_turn = TurnRecord{ShownTurn{"Hi", {}, {}, false}, {}, {}};
    session.running_turns = 1;
    run(c.steps);
    // With only TurnStarted sent, the turn is still open and must not be stored. Done then ends
    // it, so the checks below hold for this case as well: one stored turn, whose empty answer is
    // described as "".
    if (c.stored.empty()) {
      EXPECT_TRUE(appended().empty());
      send(HarnessEvent::Done{});
      (void)pump();
    }
    // Taking the stored turns also uses them up; otherwise the second case would already find two
    // here and the size check would fail.
    const std::vector<ShownTurn> turns = appended();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(describe(turns[0]), c.stored);
    EXPECT_EQ(turns[0].message, "Hi");
    EXPECT_EQ(session.running_turns, 0u);
    // Line numbers run on across the turns of a session, so without this the next case with a tool
    // line would get a higher id than the tool(1,...) it expects.
    session.tool_line_counter = 0;
  }
}

// Words the agent writes for the answer that ended last, on every road between that answer and
// them: they lengthen that answer where it is shown (past the turns begun after it) and where it
// is stored (past the turns stored after it), also across a message stopped before its prompt
// was written, and go nowhere once a later turn reached the agent.
TEST_F(TurnRunnerTest, late_words_lengthen_the_answer_that_ended_last_on_every_road) {
  struct LateCase {
    std::string name;
    std::vector<Step> between;           // after the first answer's end, before the late words
    std::optional<std::string> amended;  // the stored turn lengthened; none: dropped
    // The two counts differ because a turn is counted in `turns_after` once it has begun, but in
    // `from_end` only once it is stored. With one message stopped before its prompt and another
    // still running, one turn is stored and two have begun after the answer, hence 1 and 2.
    std::uint32_t from_end = 0;
    std::uint32_t turns_after = 0;
  };
  const HarnessEvent::LateWords late{"says Sales."};
  // The case with two late pieces shows that lengthening adds up: "says " goes on first, then
  // "says Sales.", and the second amendment carries both. In the last case the newer answer has
  // become the one that ended last, so both counts are back at 0.
  const std::vector<LateCase> cases = {
      {"at idle", {}, "words(Slide 1 says Sales.)", 0, 0},
      {"while the next turn runs",
       {{HarnessEvent::TurnStarted{}}},
       "words(Slide 1 says Sales.)",
       0,
       1},
      {"after a message stopped before its prompt",
       {{HarnessEvent::TurnStarted{}}, {HarnessEvent::Stopped{true}}},
       "words(Slide 1 says Sales.)",
       1,
       1},
      {"while the message after a stopped one runs",
       {{HarnessEvent::TurnStarted{}},
        {HarnessEvent::Stopped{true}},
        {HarnessEvent::TurnStarted{}},
        {HarnessEvent::LateWords{"says "}}},
       "words(Slide 1 says says Sales.)",
       1,
       2},
      {"after a turn stopped once it reached the agent",
       {{HarnessEvent::TurnStarted{}}, {HarnessEvent::Stopped{}}},
       std::nullopt},
      {"after a failed turn",
       {{HarnessEvent::TurnStarted{}}, {HarnessEvent::Failed{"gone", false, false}}},
       std::nullopt},
      {"after the next answer, which takes them",
       {{HarnessEvent::TurnStarted{}}, {HarnessEvent::Words{"Two "}}, {HarnessEvent::Done{}}},
       "words(Two says Sales.)",
       0,
       0},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the answer that the case before left open to late words, so none
    // can pass on its predecessor's state.
    session.ended_turn.reset();
    session.next_turn = TurnRecord{ShownTurn{"Hi", {}, {}, false}, {}, {}};
    session.running_turns = 1;
    // The space at the end of "Slide 1 " matters. A stored turn has its trailing white space
    // trimmed, yet the amended text reads "Slide 1 says Sales.", so the runner has to lengthen the
    // untrimmed words and not the stored ones.
    run({{HarnessEvent::TurnStarted{}}, {HarnessEvent::Words{"Slide 1 "}}, {HarnessEvent::Done{}}});
    run(c.between);
    (void)requests();
    // The requests made so far, such as those that store the first answer, were taken out just
    // above, so `sent` holds only what the late words caused.
    const std::vector<ChatUpdate> updates = run({{late}});
    std::vector<harness::HarnessRequest> sent = requests();
    // Dropped words must leave no trace on either side: no request to the store and no LateWords
    // for the view. Other kinds of update are let through here.
    if (!c.amended) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(std::ranges::none_of(updates, [](const ChatUpdate& update) {
        return std::holds_alternative<ChatUpdate::LateWords>(update.value);
      }));
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    const auto* amend = std::get_if<harness::HarnessRequest::Amend>(&sent[0].value);
    ASSERT_NE(amend, nullptr);
    // The store gets the whole lengthened turn, to replace the one at `from_end`, while the view
    // gets just the new words and the place to add them.
    EXPECT_EQ(describe(amend->turn), *c.amended);
    EXPECT_EQ(amend->from_end, c.from_end);
    ASSERT_EQ(updates.size(), 1u);
    const auto* shown = std::get_if<ChatUpdate::LateWords>(&updates[0].value);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(*shown, (ChatUpdate::LateWords{"says Sales.", c.turns_after}));
  }
}

// A model call's retry shows its notice while it waits; the notice is taken back once the retry
// streams, and the stored turn holds no notice.
TEST_F(TurnRunnerTest, a_retrys_notice_shows_while_it_waits_and_is_taken_back) {
  const std::string notice = "The model call failed: cut. Retrying in 2s (1/4).";
  session.next_turn = TurnRecord{ShownTurn{"Hi", {}, {}, false}, {}, {}};
  session.running_turns = 1;
  // Withdrawn takes back the 4 characters of "PART" before the notice comes. The second Notice,
  // with the same text and its flag set, is the one that takes the notice back, and it comes
  // before the retry's first words.
  const std::vector<ChatUpdate> updates = run({{HarnessEvent::TurnStarted{}},
                                               {HarnessEvent::Words{"PART"}},
                                               {HarnessEvent::Withdrawn{4, 0}},
                                               {HarnessEvent::Notice{notice}},
                                               {HarnessEvent::Notice{notice, true}},
                                               {HarnessEvent::Words{"All"}},
                                               {HarnessEvent::Done{}}});
  std::vector<ChatUpdate::Notice> notices;
  for (const ChatUpdate& update : updates)
    if (const auto* shown = std::get_if<ChatUpdate::Notice>(&update.value))
      notices.push_back(*shown);
  EXPECT_EQ(notices, (std::vector<ChatUpdate::Notice>{{notice, false}, {notice, true}}));
  const std::vector<ShownTurn> turns = appended();
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(describe(turns[0]), "words(All)");
}

// A turn that ends (or stops) while a line runs stores the line failed under its failed title.
TEST_F(TurnRunnerTest, a_line_left_running_by_the_turns_end_is_stored_under_its_failed_title) {
  for (const CaseEvent& end :
       {CaseEvent{HarnessEvent::Done{}}, CaseEvent{HarnessEvent::Stopped{}}}) {
    session.next_turn = TurnRecord{ShownTurn{"Hi", {}, {}, false}, {}, {}};
    session.running_turns = 1;
    // The empty braces after `end` give a pause of zero. The line gets no Done or Failed event of
    // its own, so its final state can only come from the end of the turn.
    run({{HarnessEvent::TurnStarted{}}, {stream_line(ToolLineState::Running, "c1")}, {end, {}}});
    const std::vector<ShownTurn> turns = appended();
    ASSERT_EQ(turns.size(), 1u);
    const ToolLine& line = std::get<ToolLine>(turns[0].answer.at(0).value);
    EXPECT_EQ(line.state, ToolLineState::Failed);
    // Built from the same name and arguments as stream_line, and with number 1, since this is the
    // first line after the counter was set back. The title is computed and not written out, so a
    // change of wording doesn't break the test.
    const ChatToolCall call =
        new_chat_tool_call(1, "web_search", json::Value{{"query", "slides"}}, std::nullopt);
    EXPECT_EQ(line.title, tool_activity_line(call, std::nullopt).failed);
    // Shows that the check above means something: if the running and failed titles were equal, a
    // line stored with its old running title would pass it.
    EXPECT_NE(line.title, tool_activity_line(call, std::nullopt).running);
    session.tool_line_counter = 0;
  }
}

// The update already waiting in the session has to come before those made from new events, or the
// view would show the new turn first and then the stop. Four events are sent but one is a Log,
// which goes to the log and gives no update: 1 waiting + 3 new = 4.
TEST_F(TurnRunnerTest, updates_name_the_chat_views_kinds_and_a_stop_leaves_its_updates_first) {
  EXPECT_TRUE(pump().empty());
  session.pending_updates.push_back(ChatUpdate{ChatUpdate::Stopped{}});
  send(HarnessEvent::TurnStarted{});
  send(HarnessEvent::Thinking{"hm"});
  send(HarnessEvent::Words{"ok"});
  send(HarnessEvent::Log{"agent said hello"});
  const std::vector<ChatUpdate> updates = pump();
  ASSERT_EQ(updates.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<ChatUpdate::Stopped>(updates[0].value));
  EXPECT_TRUE(std::holds_alternative<ChatUpdate::TurnStarted>(updates[1].value));
  EXPECT_EQ(std::get<ChatUpdate::Reasoning>(updates[2].value).text, "hm");
  EXPECT_EQ(std::get<ChatUpdate::Words>(updates[3].value).text, "ok");
  EXPECT_TRUE(session.pending_updates.empty());
  EXPECT_TRUE(logged("chat: agent said hello"));
}

TEST_F(TurnRunnerTest, failures_take_their_titles_and_actions) {
  struct Case {
    std::string text;
    bool limit;
    std::string title;
    std::string detail;
    std::uint8_t action;
  };
  // The first line normally becomes the title, and the rest, trimmed, the detail. A bare HTTP
  // error gets a general title instead and keeps its whole text as the detail. At the limit the
  // text is ignored: "whatever" appears in neither field.
  const std::vector<Case> cases = {
      {"Codex stopped unexpectedly.\n  exit status 3 \n", false, "Codex stopped unexpectedly.",
       "exit status 3", 0},
      {"OpenRouter says no.", false, "OpenRouter says no.", "", 0},
      {"HTTP 500 from upstream\nbody", false, "The model's provider returned an error.",
       "HTTP 500 from upstream\nbody", 0},
      {"Sign in to Corvella to use its models.", false, "Sign in to Corvella to use its models.",
       "", 2},
      // A fault on this computer says what failed, not the provider.
      {"The slide tools couldn't be offered to the agent.\nthe tools' pipe: File name too long",
       false, "The slide tools couldn't be offered to the agent.",
       "the tools' pipe: File name too long", 0},
      {"whatever", true,
       "Corvella reached its limit of steps for this message. Click Continue to carry on, or "
       "start a new chat.",
       "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ChatUpdate::Failed failed = failure_update(c.text, c.limit, false);
    EXPECT_EQ(failed.text, c.title);
    EXPECT_EQ(failed.detail, c.detail);
    EXPECT_EQ(failed.action, c.action);
    EXPECT_EQ(failed.special, c.limit);
  }
}

// Both failures have the same text, so the third member of Failed alone makes the difference. When
// the turn's work is not kept, context_sent must be cleared; when it is kept, context_delivered
// must be set.
TEST_F(TurnRunnerTest, a_failure_is_logged_and_clears_the_context_unless_kept) {
  session.deck_context = DeckContext{"ctx", std::nullopt, true, false};
  send(HarnessEvent::Failed{"boom", false, false});
  (void)pump();
  EXPECT_TRUE(logged("chat failed: boom"));
  EXPECT_FALSE(session.deck_context->context_sent);
  // Set afresh, because the first failure has already changed the context and the second half
  // would otherwise start from its result.
  session.deck_context = DeckContext{"ctx", std::nullopt, true, false};
  send(HarnessEvent::Failed{"boom", false, true});
  (void)pump();
  EXPECT_TRUE(logged("chat failed: boom (what it did is kept)"));
  EXPECT_TRUE(session.deck_context->context_delivered);
}

// A result without a text means that the compression worked, and a text says why it didn't.
TEST_F(TurnRunnerTest, compaction_ends_with_its_texts_and_stores_the_summary_marker) {
  struct Case {
    std::optional<std::string> text;
    bool stop;
    std::optional<std::string> shown;
  };
  // A stop changes the wording only when the compression failed: the first case has a stop
  // requested but succeeded, so it shows no text. "Nothing to compress yet." is passed on as it
  // is, while another reason gets a sentence in front, or is replaced if a stop was requested.
  const std::vector<Case> cases = {
      {std::nullopt, true, std::nullopt},
      {"Nothing to compress yet.", false, "Nothing to compress yet."},
      {"the agent refused", false, "The conversation couldn't be compressed: the agent refused"},
      {"the agent refused", true, "Stopped: the conversation is as it was."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    session.compressing = true;
    session.running_turns = 1;
    session.stop_requested = c.stop;
    send(HarnessEvent::CompactStarted{});
    send(HarnessEvent::Summarized{!c.text});
    send(HarnessEvent::CompactResult{c.text});
    const std::vector<ChatUpdate> updates = pump();
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ChatUpdate::CompactionStarted>(updates[0].value));
    EXPECT_EQ(std::get<ChatUpdate::CompactionFinished>(updates[1].value).ok, !c.text);
    // The update comes in the successful case too, then with no text, so the count of three
    // updates holds for each case.
    EXPECT_EQ(std::get<ChatUpdate::Limit>(updates[2].value).text, c.shown);
    // The flags and the count are cleared whatever the outcome. A stop request left standing would
    // make the next tool call be refused as stopped.
    EXPECT_FALSE(session.compressing);
    EXPECT_FALSE(session.stop_requested);
    EXPECT_EQ(session.running_turns, 0u);
    const std::vector<ShownTurn> stored = appended();
    // A compression that happened leaves one stored marker turn without a message.
    ASSERT_EQ(stored.size(), c.text ? 0u : 1u);
    if (!stored.empty()) {
      EXPECT_TRUE(stored[0].summarized && !stored[0].message);
    }
  }
}

// An unknown tool is enough to follow the whole path, since a call that fails still gets its
// running line, its finished line, its reply and its log entry. Both lines carry id 1, which lets
// the view replace the first by the second.
TEST_F(TurnRunnerTest, a_tool_call_runs_here_and_is_answered_logged_and_numbered) {
  send(HarnessEvent::TurnStarted{});
  auto [reply, answer] = async::oneshot<ToolReply>();
  send(HarnessEvent::ToolCall{"no_such_tool", json::Value{{"slide", 1}}, std::move(reply)});
  const std::vector<ChatUpdate> updates = pump();
  ASSERT_EQ(updates.size(), 3u);
  const ToolLine& running = std::get<ChatUpdate::Tool>(updates[1].value).line;
  const ToolLine& done = std::get<ChatUpdate::Tool>(updates[2].value).line;
  EXPECT_EQ(running.id, 1u);
  EXPECT_EQ(running.state, ToolLineState::Running);
  EXPECT_EQ(done.id, 1u);
  EXPECT_EQ(done.state, ToolLineState::Failed);
  std::optional<ToolReply> got = answer.try_receive();
  // The first test asks whether a reply came at all, the second whether it is an error. An
  // unanswered call would leave the agent waiting for its tool.
  ASSERT_TRUE(got && !*got);
  EXPECT_TRUE(logged("chat tool no_such_tool {\"slide\":1}: " + got->error()));

  // Once a stop is requested, a call is answered without being run. It gets no line and uses up no
  // number, so the counter stays at 1.
  session.stop_requested = true;
  auto [second, second_answer] = async::oneshot<ToolReply>();
  send(HarnessEvent::ToolCall{"get_slide", json::Value::object(), std::move(second)});
  EXPECT_TRUE(pump().empty());
  got = second_answer.try_receive();
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error(), "stopped by the user");
  EXPECT_EQ(session.tool_line_counter, 1u);
}

TEST_F(TurnRunnerTest, a_file_tool_call_runs_on_a_thread_of_its_own_through_the_helper) {
  fs_client::record_helper_program_path(std::filesystem::path(CORVELLA_FS_PROGRAM));
  session.tools.workspace = root() / "chats" / "3" / "workspace";
  send(HarnessEvent::TurnStarted{});
  auto [reply, answer] = async::oneshot<ToolReply>();
  send(HarnessEvent::ToolCall{"write", json::Value{{"path", "a.md"}, {"content", "hi"}},
                              std::move(reply)});
  std::vector<ChatUpdate> updates = pump();
  // The turn and the running line; the call runs meanwhile (a bwrap start takes milliseconds).
  ASSERT_GE(updates.size(), 2u);
  // The helper may finish before this pump ends, and then the third update is already here and no
  // job is pending. The job is therefore checked only when two updates came.
  if (updates.size() == 2) {
    EXPECT_EQ(session.pending_jobs.size(), 1u);
  }
  // This waits on the real clock, not the fixture's `now`, because a real thread is at work. The
  // limit keeps a hung helper from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (updates.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (ChatUpdate& update : pump())
      updates.push_back(std::move(update));
  }
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(std::get<ChatUpdate::Tool>(updates[2].value).line.state, ToolLineState::Done);
  std::optional<ToolReply> got = answer.try_receive();
  ASSERT_TRUE(got && *got) << (got && !*got ? got->error() : "");
  EXPECT_TRUE(std::filesystem::exists(*session.tools.workspace / "a.md"));
  session.tools.file_tools.reset();
}

TEST_F(TurnRunnerTest, a_stop_while_python_runs_answers_it_at_once_and_drops_its_late_outcome) {
  // The python thread is held back, so the stop comes while it runs.
  std::function<void()> held;
  // Reports a started thread without starting one, so the runner records a pending job whose body
  // runs when the test calls it. That fixes the order of stop and outcome with no waiting.
  set_tool_thread_starter([&](std::string_view name, std::function<void()> body) {
    EXPECT_EQ(name, "corvella-python");
    held = std::move(body);
    return std::expected<void, std::string>();
  });
  sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  session.tools.workspace = root() / "chats" / "4" / "workspace";
  session.running_turns = 1;
  send(HarnessEvent::TurnStarted{});
  auto [reply, answer] = async::oneshot<ToolReply>();
  send(HarnessEvent::ToolCall{"python", json::Value{{"code", "print(1)"}}, std::move(reply)});
  ASSERT_EQ(pump().size(), 2u);  // the turn and the running line
  ASSERT_EQ(session.pending_jobs.size(), 1u);
  // The starter captures the local `held` by reference, so it must not stay in place after this
  // test.
  set_tool_thread_starter(nullptr);

  stop_chat_turn(session);
  // The reply is there before any pump, so the stop itself answers the agent. The view's failed
  // line waits for the next pump.
  std::optional<ToolReply> got = answer.try_receive();
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error(), "stopped by the user");
  const std::vector<ChatUpdate> updates = pump();
  ASSERT_EQ(updates.size(), 1u);
  const ToolLine& line = std::get<ChatUpdate::Tool>(updates[0].value).line;
  EXPECT_EQ(line.state, ToolLineState::Failed);
  EXPECT_EQ(line.output, "stopped by the user");

  // The run still ends; its outcome has nobody to go to and changes nothing.
  held();
  // held() ran the body on this thread, so the run is already over here and the empty pump can't
  // be a matter of timing.
  EXPECT_TRUE(pump().empty());
  EXPECT_TRUE(session.pending_jobs.empty());
}

TEST_F(TurnRunnerTest, an_agent_gone_while_python_runs_fails_its_line_under_its_own_title) {
  std::function<void()> held;
  set_tool_thread_starter([&](std::string_view, std::function<void()> body) {
    held = std::move(body);
    return std::expected<void, std::string>();
  });
  sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  session.tools.workspace = root() / "chats" / "5" / "workspace";
  session.running_turns = 1;
  send(HarnessEvent::TurnStarted{});
  auto [reply, answer] = async::oneshot<ToolReply>();
  send(HarnessEvent::ToolCall{"python", json::Value{{"code", "print(1)"}}, std::move(reply)});
  ASSERT_EQ(pump().size(), 2u);
  set_tool_thread_starter(nullptr);

  // No stop was requested here: the agent's end alone has to close the pending job. The line's
  // update comes before the failure, so the view has no line still running when it shows the
  // error.
  send(HarnessEvent::Failed{"Corvella's agent stopped unexpectedly.", false, false});
  const std::vector<ChatUpdate> updates = pump();
  ASSERT_EQ(updates.size(), 2u);
  const ToolLine& line = std::get<ChatUpdate::Tool>(updates[0].value).line;
  EXPECT_EQ(line.state, ToolLineState::Failed);
  // The ellipsis belongs to the title of work still going on, so a failed line must not keep it.
  EXPECT_FALSE(line.title.ends_with("\u2026")) << line.title;
  EXPECT_TRUE(std::holds_alternative<ChatUpdate::Failed>(updates[1].value));
  EXPECT_TRUE(session.pending_jobs.empty());
  held();
  EXPECT_TRUE(pump().empty());
}

// Text items are added up, 3 + 2 = 5, and a picture is named without a size. For a failed call the
// error text takes the place of the counts.
TEST_F(TurnRunnerTest, the_tool_log_line_counts_text_bytes_and_a_picture) {
  const json::Value args{{"slide", 2}};
  EXPECT_EQ(
      tool_call_log_line("get_slide", args,
                         std::vector<ContentItem>{TextItem{"abc"}, TextItem{"de"}, ImageItem{}}),
      "chat tool get_slide {\"slide\":2}: 5 chars and a picture");
  EXPECT_EQ(tool_call_log_line("get_slide", args, std::unexpected(std::string("no slide 2"))),
            "chat tool get_slide {\"slide\":2}: no slide 2");
}

TEST_F(TurnRunnerTest, a_background_job_that_vanishes_is_answered_and_a_ready_one_finishes) {
  auto [job_result, job_receiver] = async::oneshot<PythonOutcome>();
  auto [reply, answer] = async::oneshot<ToolReply>();
  // The job is put in by hand, so no thread or python is needed and the test holds the sending end
  // of the result itself.
  session.pending_jobs.push_back(PendingToolJob{
      new_chat_tool_call(4, "python", json::Value::object(), std::nullopt),
      PendingToolCall{std::move(job_receiver),
                      new_chat_tool_call(0, "python", json::Value::object(), std::nullopt),
                      std::nullopt, PythonRequest{}},
      std::move(reply)});
  EXPECT_TRUE(pump().empty());  // still running
  { auto gone = std::move(job_result); }
  // Moving the sender into a local of the inner block destroyed it without a value. The runner has
  // to tell this from a result that is merely not there yet, as in the pump before, or the call
  // would stay pending for good.
  const std::vector<ChatUpdate> updates = pump();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(std::get<ChatUpdate::Tool>(updates[0].value).line.state, ToolLineState::Failed);
  std::optional<ToolReply> got = answer.try_receive();
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error(), "the slide code runner stopped");
  EXPECT_TRUE(session.pending_jobs.empty());
}

CheckFinding finding_on(std::uint32_t slide, std::uint32_t shape, std::string message) {
  CheckFinding finding;
  finding.slide_id = slide;
  finding.shape_id = shape;
  finding.shape_name = fmt::format("Shape {}", shape);
  finding.message = std::move(message);
  return finding;
}

// Follows one turn with edits through the check to the feedback turn it causes, and then through
// the end of that turn.
TEST_F(TurnRunnerTest, the_check_after_a_turn_reports_changed_shapes_once_with_one_feedback_turn) {
  std::vector<std::int32_t> checked;
  facts = [&](std::int32_t slide) -> std::expected<std::vector<CheckFinding>, std::string> {
    checked.push_back(slide);
    if (slide == 2)
      return std::unexpected(std::string("this presentation couldn't be read for the check"));
    return std::vector<CheckFinding>{finding_on(5, 7, "Uses Arial."),
                                     finding_on(5, 9, "Not yours.")};
  };
  session.next_turn = TurnRecord{};
  session.running_turns = 1;
  send(HarnessEvent::TurnStarted{});
  (void)pump();
  // Slide 5 is touched twice and listed first, yet the slides are checked once each in ascending
  // order: 2, then 5. The failure on slide 2 doesn't keep slide 5 from being checked. Of its two
  // findings the one on shape 9 is dropped, as the turn never touched that shape, which leaves 1.
  session.tools.touched_shapes = {{5, 7}, {2, 3}, {5, 8}};
  send(HarnessEvent::Done{});
  (void)pump();
  EXPECT_EQ(checked, (std::vector<std::int32_t>{2, 5}));
  EXPECT_TRUE(logged(
      "chat: the check of slide 2 failed: this presentation couldn't be read for the check"));
  EXPECT_TRUE(logged("chat: checked the agent's edits, 1 findings"));
  EXPECT_EQ(session.feedback_pending, 1u);
  // The user's turn has ended, so this one is the feedback turn, already counted as running.
  EXPECT_EQ(session.running_turns, 1u);
  std::vector<std::string> turns_sent;
  std::size_t stored = 0;
  // Both kinds of request are gathered in one pass, because taking the requests empties the queue.
  for (harness::HarnessRequest& request : requests()) {
    if (auto* turn = std::get_if<harness::HarnessRequest::Turn>(&request.value)) {
      turns_sent.push_back(turn->text);
    }
    stored += std::holds_alternative<harness::HarnessRequest::Append>(request.value) ? 1 : 0;
  }
  EXPECT_EQ(stored, 1u);
  ASSERT_EQ(turns_sent.size(), 1u);
  EXPECT_EQ(turns_sent[0],
            "[From Corvella, not from the user: the template check found this in the shapes you "
            "changed: [{\"rule\":\"Font\",\"shape\":7,\"name\":\"Shape 7\",\"message\":\"Uses "
            "Arial.\",\"fixable\":false,\"ref\":\"s5:7\"}]. Fix what goes against the template, or "
            "tell the user in a sentence why it stays.]");

  // The feedback turn's own changes are not checked again.
  checked.clear();
  send(HarnessEvent::TurnStarted{});
  (void)pump();
  // The same shape that had a finding before is touched again. If this turn were checked too, a
  // finding that stays would bring one feedback turn after another without end.
  session.tools.touched_shapes = {{5, 7}};
  send(HarnessEvent::Done{});
  (void)pump();
  EXPECT_TRUE(checked.empty());
  EXPECT_EQ(session.feedback_pending, 0u);
  EXPECT_EQ(session.running_turns, 0u);
  // The feedback turn is stored too, without a message.
  const std::vector<ShownTurn> feedback = appended();
  ASSERT_EQ(feedback.size(), 1u);
  EXPECT_FALSE(feedback[0].message);
}

}  // namespace
}  // namespace corvella::agent::testing
