#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/icons.h"
#include "pane_ui/markdown.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"

namespace pane_ui {
namespace {

using corvella::agent::ChatUpdate;
using corvella::agent::Shown;
using corvella::agent::ShownTurn;
using corvella::agent::ToolLine;
using namespace std::chrono_literals;

class RecordingSender final : public PaneCommandSender {
 public:
  void send(PaneCommand command) override { sent.push_back(std::move(command)); }
  std::vector<PaneCommand> sent;
};

ChatUpdate words(std::string text) {
  return {ChatUpdate::Words{std::move(text)}};
}
ChatUpdate reasoning(std::string text) {
  return {ChatUpdate::Reasoning{std::move(text)}};
}
ChatUpdate tool(std::uint32_t id, std::string title) {
  ToolLine line;
  line.id = id;
  line.title = std::move(title);
  return {ChatUpdate::Tool{line}};
}
const ChatUpdate started{ChatUpdate::TurnStarted{}};
const ChatUpdate ended{ChatUpdate::TurnEnded{}};
const ChatUpdate stop{ChatUpdate::Stopped{}};

// A task pane window with its composer, picker and chat view bound, on a clock the test moves.
class ChatViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_pane_platform();
    state.surface.window =
        std::shared_ptr<UiWindow>(UiWindow::create(QStringLiteral("TaskPaneWindow")));
    ASSERT_TRUE(state.surface.window);
    ComposerModels models = bind_composer(*state.surface.window, sender);
    state.attachments = models.attachments;
    state.composer = models.composer;
    state.model_picker =
        bind_model_picker(state.surface.window->globals(), state.surface.window->root(), sender);
    bind_chat_view(state, sender);
    chat().now = [this] { return clock; };
  }

  ChatView& chat() { return pane_chat(state); }
  TaskPaneRoot& root() { return *qobject_cast<TaskPaneRoot*>(state.surface.window->root()); }
  void run(std::vector<ChatUpdate> updates) {
    ChatViewInput input;
    input.updates = std::move(updates);
    chat_view_model(input, state);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const ChatMessageRow& row : chat().messages().rows())
      out.push_back(chat_row_text(row));
    return out;
  }
  const ChatMessageRow& row(int i) { return chat().messages().rows().at(i); }

  PaneState state;
  std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
  std::chrono::steady_clock::time_point clock{};
};

TEST_F(ChatViewTest, a_turn_with_nothing_in_it_leaves_no_row) {
  run({started});
  EXPECT_TRUE(root().answer_running());
  EXPECT_EQ(root().first_streaming_row(), 0);
  run({ended});
  EXPECT_EQ(chat().messages().rowCount(), 0);
  EXPECT_FALSE(root().answer_running());
  EXPECT_EQ(root().first_streaming_row(), -1);
}

TEST_F(ChatViewTest, blank_words_wait_and_the_placeholder_becomes_the_answer) {
  run({started, words("   "), words("hi")});
  ASSERT_EQ(chat().messages().rowCount(), 1);
  EXPECT_FALSE(row(0).thinking);
  EXPECT_EQ(row(0).text, "hi");
  ASSERT_EQ(row(0).parts.size(), 1);
  EXPECT_EQ(row(0).parts[0].text, "hi");
  EXPECT_EQ(chat().stream_state, StreamState::answering);
}

// A model call tried again takes back what it streamed: the answer's row shows only the words
// of the call that answered, and a row left empty waits for them as the turn's first row does.
TEST_F(ChatViewTest, withdrawn_words_leave_the_row_as_the_retried_call_finds_it) {
  const auto withdrawn = [](std::size_t words, std::size_t reasoning) {
    return ChatUpdate{ChatUpdate::Withdrawn{words, reasoning}};
  };
  run({started, words("PART-ONE "), withdrawn(9, 0)});
  ASSERT_EQ(chat().messages().rowCount(), 1);
  EXPECT_TRUE(row(0).thinking);
  EXPECT_EQ(chat().stream_state, StreamState::placeholder);
  run({words("WHOLE ANSWER"), ended});
  ASSERT_EQ(chat().messages().rowCount(), 1);
  EXPECT_EQ(row(0).text, "WHOLE ANSWER");

  rebuild_chat_messages(chat(), {}, {});
  // Words kept from an earlier call stay; a character split at the end goes with its bytes.
  run({started, words("Kept. "), words("PART \xC3"), withdrawn(6, 0), words("again"), ended});
  ASSERT_EQ(chat().messages().rowCount(), 1);
  EXPECT_EQ(row(0).text, "Kept. again");
}

// The reasoning of a call tried again goes with its words: no "Thought for" row is left showing
// a thought the answer never came from.
TEST_F(ChatViewTest, withdrawn_reasoning_leaves_no_thought_of_the_dropped_call) {
  run({started, reasoning("A dropped thought."), words("Dropped words")});
  ASSERT_EQ(chat().messages().rowCount(), 2);
  run({ChatUpdate{ChatUpdate::Withdrawn{13, 18}}});
  ASSERT_EQ(chat().messages().rowCount(), 1);
  EXPECT_TRUE(row(0).thinking);
  EXPECT_EQ(row(0).text, "Thinking");
  EXPECT_EQ(row(0).detail, "");
  EXPECT_EQ(chat().stream_state, StreamState::placeholder);
  EXPECT_EQ(root().first_streaming_row(), 0);
  run({reasoning("Kept thought."), words("Answer."), ended});
  ASSERT_EQ(chat().messages().rowCount(), 2);
  EXPECT_EQ(row(0).detail, "Kept thought.");
  EXPECT_EQ(row(1).text, "Answer.");
}

// A notice taken back (the chat it said can't be saved was saved) leaves the chat; another
// notice of other text stays.
TEST_F(ChatViewTest, a_notice_taken_back_leaves_the_chat) {
  const std::string unsaved = "This chat can't be saved: database is locked";
  run({ChatUpdate{ChatUpdate::Notice{"Something else."}}, ChatUpdate{ChatUpdate::Notice{unsaved}},
       started, words("Hi."), ended});
  ASSERT_EQ(chat().messages().rowCount(), 3);
  run({ChatUpdate{ChatUpdate::Notice{unsaved, true}}});
  EXPECT_EQ(lines().size(), 2u);
  ASSERT_EQ(chat().messages().rowCount(), 2);
  EXPECT_EQ(row(0).text, "Something else.");
  EXPECT_EQ(row(1).text, "Hi.");
}

// A retry's wait is told as a passing notice (the information card), a storage failure as an
// error; the passing one goes when taken back like any other.
TEST_F(ChatViewTest, a_passing_notice_takes_the_information_look) {
  const std::string waiting = "The model's answer didn't come through. Retrying in 2s (1/4).";
  run({started, ChatUpdate{ChatUpdate::Notice{waiting, false, true}},
       ChatUpdate{ChatUpdate::Notice{"This chat can't be saved: database is locked"}}});
  ASSERT_EQ(chat().messages().rowCount(), 3);
  EXPECT_TRUE(row(1).notice);
  EXPECT_EQ(row(1).icon, 1);
  EXPECT_EQ(row(2).icon, 0);
  run({ChatUpdate{ChatUpdate::Notice{waiting, true}}});
  ASSERT_EQ(chat().messages().rowCount(), 2);
  EXPECT_EQ(row(1).icon, 0);
}

TEST_F(ChatViewTest, reasoning_then_words_finish_the_thinking_row) {
  struct Case {
    std::chrono::milliseconds thought;
    const char* text;
  };
  for (const Case& c : {Case{0ms, "Thought for 1s"}, Case{1400ms, "Thought for 1s"},
                        Case{2500ms, "Thought for 3s"}, Case{61'200ms, "Thought for 61s"}}) {
    SCOPED_TRACE(c.text);
    rebuild_chat_messages(chat(), {}, {});
    run({started, reasoning("  plan"), reasoning(" more")});
    clock += c.thought;
    run({words("done")});
    ASSERT_EQ(chat().messages().rowCount(), 2);
    EXPECT_TRUE(row(0).thinking);
    EXPECT_EQ(row(0).state, 1);
    EXPECT_EQ(row(0).text.toStdString(), c.text);
    EXPECT_EQ(row(0).detail, "plan more");
    EXPECT_EQ(row(1).text, "done");
  }
}

TEST_F(ChatViewTest, reasoning_with_no_turn_is_dropped_and_after_words_opens_a_row) {
  run({reasoning("lost")});
  EXPECT_EQ(chat().messages().rowCount(), 0);
  run({started, words("a "), reasoning("   "), reasoning("think")});
  ASSERT_EQ(chat().messages().rowCount(), 2);
  EXPECT_EQ(row(0).text, "a");  // the answer's trailing blank goes when it ends
  EXPECT_TRUE(row(1).thinking);
  EXPECT_EQ(row(1).detail, "think");
}

TEST_F(ChatViewTest, a_tool_line_updated_in_place_keeps_its_expanded_flag) {
  run({started, tool(7, "Reading slide 1")});
  ASSERT_EQ(chat().messages().rowCount(), 1);  // it took the placeholder's place
  toggle_line(&chat().messages(), 0);
  ToolLine done;
  done.id = 7;
  done.title = "Read slide 1";
  done.state = corvella::agent::ToolLineState::Done;
  run({ChatUpdate{ChatUpdate::Tool{done}}, tool(8, "Next")});
  ASSERT_EQ(chat().messages().rowCount(), 2);
  EXPECT_EQ(row(0).text, "Read slide 1");
  EXPECT_EQ(row(0).state, 1);
  EXPECT_TRUE(row(0).expanded);
  EXPECT_EQ(row(0).tool_id, 7);
  EXPECT_FALSE(row(1).expanded);
}

TEST_F(ChatViewTest, stopped_ends_the_answer_in_one_row_without_its_trailing_blanks) {
  run({started, words("Half done  "), stop});
  ASSERT_EQ(chat().messages().rowCount(), 1);
  EXPECT_EQ(row(0).text.toStdString(), "Half done\n\nStopped.");
  ASSERT_EQ(row(0).parts.size(), 2);
  EXPECT_EQ(row(0).parts[1].text, "Stopped.");
  EXPECT_FALSE(root().answer_running());

  run({started, stop});  // on the placeholder
  ASSERT_EQ(chat().messages().rowCount(), 2);
  EXPECT_EQ(row(1).text, "Stopped.");
  EXPECT_FALSE(row(1).thinking);
}

// Words of the answer that ended last, come after its end: they lengthen that answer, never the
// next one, and leave the chat as busy as it was, before the next turn and while it runs.
TEST_F(ChatViewTest, late_words_lengthen_the_answer_that_ended_last) {
  const auto late = [](std::string text) { return ChatUpdate{ChatUpdate::LateWords{text}}; };
  ShownTurn first;
  first.message = "one";
  rebuild_chat_messages(chat(), {first}, {});
  run({started, words("Answer "), ended});
  run({late("one.")});
  EXPECT_EQ(lines(), (std::vector<std::string>{"> one", "Answer one."}));
  EXPECT_FALSE(root().answer_running());

  // The next message's turn runs: a late piece still goes to the answer above it.
  ShownTurn answered = first;
  answered.answer.push_back(Shown{Shown::Words{"Answer one"}});
  ShownTurn second;
  second.message = "two";
  rebuild_chat_messages(chat(), {answered, second}, {});
  run({started, words("Two ")});
  run({late(" more.")});
  EXPECT_TRUE(root().answer_running());
  run({words("done."), ended});
  EXPECT_EQ(lines(), (std::vector<std::string>{"> one", "Answer one more.", "> two", "Two done."}));

  // The next message sent (the chat busy with it), its turn not started yet: a late piece goes
  // above the message too.
  rebuild_chat_messages(chat(), {answered, second}, {});
  chat().set_busy(true);
  run({late(" more")});
  run({started, late(" again."), words("Two."), ended});
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"> one", "Answer one more again.", "> two", "Two."}));

  // An answer that showed no words: the late ones stand in a row of their own under its message.
  ShownTurn third;
  third.message = "three";
  rebuild_chat_messages(chat(), {third}, {});
  run({started, ended, late("Late.")});
  EXPECT_EQ(lines(), (std::vector<std::string>{"> three", "Late."}));
  EXPECT_FALSE(root().answer_running());

  // A message stopped before its prompt was written, then the next one running: the late
  // pieces still go to the answer above both.
  const auto late_after = [](std::string text, std::uint32_t turns) {
    return ChatUpdate{ChatUpdate::LateWords{std::move(text), turns}};
  };
  ShownTurn fourth;
  fourth.message = "four";
  rebuild_chat_messages(chat(), {answered, fourth}, {});
  run({started, ChatUpdate{ChatUpdate::Stopped{true}}});
  run({late_after(" more", 1)});
  EXPECT_FALSE(root().answer_running());
  EXPECT_EQ(lines(), (std::vector<std::string>{"> one", "Answer one more", "> four", "Stopped."}));
  ShownTurn lengthened = first;
  lengthened.answer.push_back(Shown{Shown::Words{"Answer one more"}});
  fourth.answer.push_back(Shown{Shown::Stopped{}});
  ShownTurn fifth;
  fifth.message = "five";
  rebuild_chat_messages(chat(), {lengthened, fourth, fifth}, {});
  run({started, words("Five "), late_after(" again.", 2), words("done."), ended});
  EXPECT_EQ(lines(), (std::vector<std::string>{"> one", "Answer one more again.", "> four",
                                               "Stopped.", "> five", "Five done."}));
}

// Messages sent one after another before the first of them began its turn (the second held for
// the answer before, stopped, the third sent before the stop's end came): each turn stands under
// its own message, and the answer before's late words above them all.
TEST_F(ChatViewTest, messages_sent_before_their_turns_began_each_take_their_own_turn) {
  const auto late = [](std::string text, std::uint32_t turns) {
    return ChatUpdate{ChatUpdate::LateWords{std::move(text), turns}};
  };
  ComposerModel& composer = *state.composer;
  composer.text = "one";
  ASSERT_TRUE(send_message(state));
  run({started, words("Answer one "), ended});
  composer.text = "two";
  ASSERT_TRUE(send_message(state));
  composer.text = "three";
  ASSERT_TRUE(send_message(state));
  run({late("says ", 0), started, late("more", 1), ChatUpdate{ChatUpdate::Stopped{true}}});
  EXPECT_EQ(lines(), (std::vector<std::string>{"> one", "Answer one says more", "> two", "Stopped.",
                                               "> three"}));
  EXPECT_TRUE(chat().busy()) << "the chat reads idle while the third message waits for its turn";
  run({started, late(".", 2), words("Three."), ended});
  EXPECT_EQ(lines(), (std::vector<std::string>{"> one", "Answer one says more.", "> two",
                                               "Stopped.", "> three", "Three."}));
  EXPECT_FALSE(root().answer_running());

  // Again, the next message's turn coming at once: it goes under its message, not the first's.
  composer.text = "four";
  ASSERT_TRUE(send_message(state));
  run({started, words("Four."), ended});
  EXPECT_EQ(lines().back(), "Four.");
  EXPECT_EQ(lines()[lines().size() - 2], "> four");

  // A failure while a message waits leaves the chat idle (the agent may be gone with it); the
  // waiting message's turn, if it comes, is busy again.
  composer.text = "five";
  ASSERT_TRUE(send_message(state));
  run({started});
  composer.text = "six";
  ASSERT_TRUE(send_message(state));
  run({ChatUpdate{ChatUpdate::Failed{"The agent stopped", "", 0, false}}});
  EXPECT_FALSE(chat().busy());
  run({started, words("Six."), ended});
  EXPECT_EQ(lines().back(), "Six.");
  EXPECT_FALSE(chat().busy());
}

TEST_F(ChatViewTest, compaction_started_after_the_users_message_goes_above_it) {
  ShownTurn turn;
  turn.message = "  hello  ";
  rebuild_chat_messages(chat(), {turn}, {});
  run({ChatUpdate{ChatUpdate::CompactionStarted{}}});
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"[divider] Summarizing earlier messages\u2026", "> hello"}));
  run({ChatUpdate{ChatUpdate::CompactionFinished{true}}});
  EXPECT_EQ(lines()[0], "[divider] Earlier messages summarized");
  run({ChatUpdate{ChatUpdate::CompactionStarted{}},
       ChatUpdate{ChatUpdate::CompactionFinished{false}}});
  EXPECT_EQ(chat().messages().rowCount(), 2);
}

TEST_F(ChatViewTest, a_limit_and_a_failure_end_the_turn) {
  run({started, ChatUpdate{ChatUpdate::Limit{std::nullopt}}});
  EXPECT_EQ(chat().messages().rowCount(), 1);  // no text: no notice
  EXPECT_FALSE(root().answer_running());
  EXPECT_EQ(root().first_streaming_row(), -1);
  run({ChatUpdate{ChatUpdate::Failed{"Rate limited (429)", "Try again in a minute.", 0, false}}});
  // The placeholder became the notice.
  EXPECT_EQ(lines(), (std::vector<std::string>{"[notice] [Retry] Rate limited (429)"}));
  EXPECT_EQ(row(0).detail, "Try again in a minute.");
  EXPECT_EQ(row(0).icon, 0);
  run({ChatUpdate{ChatUpdate::Failed{"Odd", "", 9, false}}});
  EXPECT_EQ(lines().back(), "[notice] Odd");
}

// A stored error holds its title and, after a line feed, the reason the pane showed; a notice
// beside a turn (the chat's storage) leaves the chat as busy as it was.
TEST_F(ChatViewTest, a_reopened_failure_shows_its_title_and_reason_and_a_notice_keeps_busy) {
  ShownTurn turn;
  turn.message = "hello";
  turn.answer.push_back(
      Shown{Shown::Error{"Corvella's agent stopped unexpectedly.\nYour session ended."}});
  rebuild_chat_messages(chat(), {turn}, {});
  EXPECT_EQ(lines().back(), "[notice] Corvella's agent stopped unexpectedly.");
  EXPECT_EQ(row(1).detail, "Your session ended.");
  run({started, ChatUpdate{ChatUpdate::Notice{"This chat can't be saved: database is locked"}}});
  EXPECT_EQ(lines().back(), "[notice] This chat can't be saved: database is locked");
  EXPECT_TRUE(root().answer_running());
}

TEST_F(ChatViewTest, retry_on_a_429_notice_queues_the_retry_and_clears_the_buttons) {
  run({started, words("partial"),
       ChatUpdate{ChatUpdate::Failed{"Too many requests (429)", "", 0, false}}});
  ASSERT_EQ(chat().messages().rowCount(), 2);
  EXPECT_EQ(row(1).state, notice_retry);
  root().notice_action(0);  // the answer has no action
  EXPECT_TRUE(sender->sent.empty());
  root().notice_action(1);
  ASSERT_EQ(sender->sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::RetryMessage>(sender->sent[0]));
  EXPECT_EQ(row(1).state, notice_no_action);
  EXPECT_TRUE(root().answer_running());
  root().notice_action(1);  // taken once
  EXPECT_EQ(sender->sent.size(), 1u);
}

TEST_F(ChatViewTest, sign_in_and_continue_notices) {
  run({started, ChatUpdate{ChatUpdate::Failed{"Sign in to continue", "", 2, true}}});
  EXPECT_EQ(lines(), (std::vector<std::string>{"[notice] [Sign in] Sign in to continue"}));
  EXPECT_EQ(row(0).icon, 1);
  root().notice_action(0);
  ASSERT_EQ(sender->sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::ServiceSignIn>(sender->sent[0]));
  EXPECT_EQ(row(0).state, notice_sign_in);  // the button stays

  run({started, ChatUpdate{ChatUpdate::Failed{"Step limit reached", "", 1, true}}});
  root().notice_action(1);
  ASSERT_EQ(sender->sent.size(), 2u);
  EXPECT_EQ(std::get<command::SendMessage>(sender->sent[1]).text, "Continue");
  EXPECT_EQ(lines().back(), "> Continue");
  EXPECT_EQ(row(0).state, notice_no_action);
}

TEST_F(ChatViewTest, a_character_split_between_pieces_arrives_whole) {
  run({started, words("caf\xC3"), words("\xA9 \xE2\x82"), words("\xAC")});
  EXPECT_EQ(row(0).text.toStdString(), "caf\xC3\xA9 \xE2\x82\xAC");
}

// The streaming answer's text is lengthened piece by piece, not converted whole on each poll: it
// must stay the whole text converted at once, whatever bytes the pieces hold, and follow a row
// whose text was set otherwise between two pieces.
TEST_F(ChatViewTest, a_streamed_answer_is_its_whole_text_converted_at_once) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    // Set as the row's text (through a new row) before the last piece, when not empty.
    std::string set_before_last;
  };
  const std::vector<Case> cases = {
      {"plain pieces", {"One", " two", " **three**\n\n- four"}, ""},
      {"characters split across pieces",
       {"caf\xC3", "\xA9 \xE2\x82", "\xAC", " \xF0\x9F", "\x98\x80"},
       ""},
      {"stray continuation bytes",
       {"a\x80", "\x80\x80",
        "\x80"
        "b",
        "\xBF c"},
       ""},
      {"a lead byte that never completes", {"a\xE2", "b", "\xF0\x9F", "c d"}, ""},
      {"overlong and invalid leads", {"x\xC0\x80", "\xE0\x80", "\xAFy", "\xFF\xFEz"}, ""},
      {"a replacement character as text", {"a", "\xEF\xBF\xBD", "b"}, ""},
      {"the row set between two pieces", {"first", " second", " third"}, "other text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rebuild_chat_messages(chat(), {}, {});
    run({started});
    std::string whole;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (i + 1 == c.pieces.size() && !c.set_before_last.empty()) {
        chat().messages().set_row(0, words_row(false, c.set_before_last));
        whole = c.set_before_last;
      }
      run({words(c.pieces[i])});
      whole += c.pieces[i];
    }
    ASSERT_EQ(chat().messages().rowCount(), 1);
    const ChatMessageRow expected = words_row(false, whole);
    EXPECT_EQ(row(0).text, expected.text);
    EXPECT_EQ(row(0).parts, expected.parts);
  }
}

// A piece walks only the parts after those it left (for the code block or rule that makes the
// answer take the widest width, and for its groups): at every piece the row still tells whether
// its whole text holds such a part, and its groups still hold its parts, whether that part
// stands among those left, at the end where the next piece takes it back, or nowhere, and when
// far groups merge.
TEST_F(ChatViewTest, a_streamed_answers_rich_part_and_groups_follow_every_piece) {
  const auto paragraphs = [](int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i)
      text += "Paragraph " + std::to_string(i) + " of the answer.\n\n";
    return text;
  };
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  std::vector<Case> cases = {
      {"a rule at the end taken back",
       {paragraphs(0, 40), "---", "x and more words\n\n", paragraphs(40, 30), "***", "\n\nEnd"}},
      {"a code block among the parts left",
       {"```\ncode\n```\n\n", paragraphs(0, 40), paragraphs(40, 40), "Last words"}},
      {"a code fence left open, then closed",
       {paragraphs(0, 30), "```text\nslide", " 1\n", "```\n\n", paragraphs(30, 30)}},
      {"no rich part", {paragraphs(0, 20), paragraphs(20, 20), "Last"}},
  };
  Case merging{"far groups merging", {}};
  for (int i = 0; i < 14; ++i)
    merging.pieces.push_back(paragraphs(i * 100, 100));
  merging.pieces.push_back("```\nlate\n```\n\n");
  merging.pieces.push_back(paragraphs(1400, 100));
  cases.push_back(merging);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rebuild_chat_messages(chat(), {}, {});
    // The first piece opens the row; the others stream into it.
    run({started, words("Intro\n\n")});
    std::string whole = "Intro\n\n";
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      SCOPED_TRACE(i);
      run({words(c.pieces[i])});
      whole += c.pieces[i];
      // Made apart from the answer's conversion, which a row made here would start afresh.
      const std::vector<pane_ui::MessagePart> blocks = pane_ui::markdown_blocks(whole);
      const QList<pane_ui::MessagePart> expected(blocks.begin(), blocks.end());
      ASSERT_TRUE(row(0).parts == expected);
      const bool rich = std::any_of(blocks.begin(), blocks.end(), [](const auto& part) {
        return part.kind == int(pane_ui::PartKind::code) ||
               part.kind == int(pane_ui::PartKind::rule);
      });
      EXPECT_EQ(row(0).has_rich_part, rich);
      if (row(0).parts.size() <= pane_ui::streamed_group_parts) continue;
      QList<pane_ui::MessagePart> grouped;
      for (const pane_ui::PartGroup& group : row(0).grouped.groups)
        grouped.append(group.parts);
      EXPECT_TRUE(grouped == expected);
    }
  }
}

// A batch holds whatever arrived since the last poll: taken at once, it must leave the rows the
// pieces leave when taken one by one, whatever they open, split or end.
TEST_F(ChatViewTest, a_batch_leaves_the_rows_its_updates_leave_one_by_one) {
  struct Case {
    const char* name;
    std::vector<ChatUpdate> batch;
  };
  const std::vector<Case> cases = {
      {"pieces into a streaming answer",
       {started, words("One"), words(" two"), words(" **three**")}},
      {"blank pieces before the answer",
       {started, words(" "), words("\n"), words("a"), words("b")}},
      {"a character split across pieces", {started, words("x"), words("caf\xC3"), words("\xA9")}},
      {"pieces around a tool line",
       {started, words("a"), words("b"), tool(1, "Read"), words("c"), words("d"), ended}},
      {"pieces after reasoning", {started, reasoning("hm"), words("a"), words("b"), stop}},
      {"pieces without a turn", {words("a"), words("b")}},
      {"a paragraph split at its end", {started, words("# A\n\nb"), words("\n\n"), words("- c")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rebuild_chat_messages(chat(), {}, {});
    run(c.batch);
    ChatView one_by_one;
    one_by_one.now = [this] { return clock; };
    for (const ChatUpdate& update : c.batch)
      apply_chat_update(one_by_one, update);
    EXPECT_EQ(chat().messages().rows(), one_by_one.messages().rows());
    EXPECT_EQ(chat().stream_state, one_by_one.stream_state);
    EXPECT_EQ(chat().stream_row, one_by_one.stream_row);
    EXPECT_EQ(chat().busy(), one_by_one.busy());
    EXPECT_EQ(chat().words_carry, one_by_one.words_carry);
  }
}

// Each row set for an answer makes its blocks again and wakes every binding on the row: the
// pieces of one batch are one change, while the answer streams and for its rest after its end
// (an agent may write hundreds of late pieces a word each, which came in one poll).
TEST_F(ChatViewTest, the_pieces_of_one_batch_change_the_answers_row_once) {
  const auto late = [](std::string text) { return ChatUpdate{ChatUpdate::LateWords{text}}; };
  struct Case {
    const char* what;
    std::vector<ChatUpdate> before;
    std::function<ChatUpdate(std::string)> piece;
  };
  const Case cases[] = {
      {"streamed in its turn", {started, words("The")}, words},
      {"after the turn's end", {started, words("The"), ended}, late},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rebuild_chat_messages(chat(), {}, {});
    run(c.before);
    QSignalSpy changed(&chat().messages(), &QAbstractItemModel::dataChanged);
    std::vector<ChatUpdate> batch;
    for (int i = 0; i < 16; ++i)
      batch.push_back(c.piece(" piece"));
    run(batch);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(chat().messages().rows().size(), 1u);
    EXPECT_EQ(row(0).text.size(), 3 + 16 * 6);
  }
}

TEST_F(ChatViewTest, updates_for_rows_that_are_gone_change_nothing) {
  run({started, words("a")});
  rebuild_chat_messages(chat(), {}, {});
  chat().stream_state = StreamState::answering;  // as if the rebuild had left it
  chat().stream_row = 5;
  run({words("b"), stop});
  EXPECT_EQ(lines(), (std::vector<std::string>{"Stopped."}));
}

TEST_F(ChatViewTest, commands_and_messages_from_the_composer) {
  ComposerModel& composer = *state.composer;
  composer.text = "/new chat please";  // "new" with more text is a message
  EXPECT_TRUE(send_message(state));
  ASSERT_EQ(sender->sent.size(), 1u);
  EXPECT_EQ(std::get<command::SendMessage>(sender->sent[0]).text, "/new chat please");
  EXPECT_EQ(lines(), (std::vector<std::string>{"> /new chat please"}));
  EXPECT_TRUE(root().answer_running());
  EXPECT_TRUE(composer.text.empty());

  composer.text = "/compact keep the numbers";  // busy: nothing happens
  EXPECT_FALSE(send_message(state));
  EXPECT_EQ(composer.text, "/compact keep the numbers");
  EXPECT_EQ(sender->sent.size(), 1u);

  run({started, ended});
  EXPECT_TRUE(send_message(state));
  ASSERT_EQ(sender->sent.size(), 2u);
  EXPECT_EQ(std::get<command::CompressChat>(sender->sent[1]).instructions, "keep the numbers");
  EXPECT_TRUE(root().answer_running());

  composer.text = " /new ";
  EXPECT_TRUE(send_message(state));
  EXPECT_TRUE(std::holds_alternative<command::NewChat>(sender->sent.back()));

  composer.text = "   ";  // nothing to send
  EXPECT_FALSE(send_message(state));
}

TEST_F(ChatViewTest, chips_become_references_and_a_failed_download_stops_the_send) {
  ComposerModel& composer = *state.composer;
  DriveFile file;
  file.id = "f1";
  file.name = "Plan.docx";
  composer.text = "see \xC2\xA0\xC2\xA0 and \xC2\xA0";
  composer.chips = {InlineChip{FileChip{file, FetchDownloading{}}, 4, 2},
                    InlineChip{SkillChip{"deck"}, 13, 1}};
  EXPECT_FALSE(send_message(state));  // waits for the download
  EXPECT_TRUE(composer.send_when_ready);

  ChatViewInput fetched;
  fetched.results.push_back(DriveFetch{"f1", DriveFetch::Copy{"/tmp/Plan.docx"}});
  chat_view_model(fetched, state);  // ready: the waiting send runs
  ASSERT_EQ(sender->sent.size(), 1u);
  const auto& sent = std::get<command::SendMessage>(sender->sent[0]);
  EXPECT_EQ(sent.text, "see @Plan.docx and /deck");
  ASSERT_EQ(sent.drive_files.size(), 1u);
  EXPECT_EQ(sent.drive_files[0].path, "/tmp/Plan.docx");

  composer.text = "\xC2\xA0";
  composer.chips = {InlineChip{FileChip{file, FetchFailed{"offline"}}, 0, 1}};
  EXPECT_FALSE(send_message(state));
  EXPECT_EQ(lines().back(),
            "[notice] Plan.docx couldn't be downloaded, so the message can't go with it: take it "
            "out, or pick it again. (offline)");
  EXPECT_EQ(composer.chips.size(), 1u);  // kept
}

TEST_F(ChatViewTest, a_rebuilt_chat_keeps_a_stopped_answer_in_one_row) {
  ShownTurn turn;
  turn.message = "Make a chart";
  turn.answer = {Shown{Shown::Thinking{"hmm", 0}}, Shown{Shown::Words{"Here **it** is"}},
                 Shown{Shown::Stopped{}}};
  ShownTurn second;
  second.summarized = true;
  second.message = "again";
  second.answer = {Shown{ToolLine{3, corvella::agent::ToolIcon::Edit,
                                  corvella::agent::ToolLineState::Failed, "Edit", "in", "out"}},
                   Shown{Shown::Stopped{}}, Shown{Shown::Error{"Broken"}},
                   Shown{Shown::Limit{"Limit reached"}}};
  run({started, words("x")});
  rebuild_chat_messages(chat(), {turn, second}, {});
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "> Make a chart", "[thinking] Thought for 1s", "Here **it** is\n\nStopped.",
                "[divider] Earlier messages summarized", "> again", "[tool] Edit", "Stopped.",
                "[notice] Broken", "[notice] Limit reached"}));
  ASSERT_EQ(row(2).parts.size(), 2);  // its blocks show the note too
  EXPECT_EQ(row(2).parts[1].text, "Stopped.");
  EXPECT_EQ(row(5).input, "in");
  EXPECT_EQ(row(5).detail, "out");
  EXPECT_EQ(row(5).state, 2);
  EXPECT_EQ(row(8).icon, 1);
  EXPECT_FALSE(root().answer_running());
  EXPECT_EQ(chat().stream_state, StreamState::none);
}

// A long answer that was stopped opens as other long saved answers do: its end first, the rest
// in the view's steps, not converted whole in the open.
TEST_F(ChatViewTest, a_long_stopped_answer_opens_at_its_end) {
  std::string text;
  for (int i = 0; text.size() < long_answer_bytes + 4096; ++i)
    text += "Paragraph " + std::to_string(i) + " of the answer.\n\n";
  ShownTurn turn;
  turn.answer = {Shown{Shown::Words{text}}, Shown{Shown::Stopped{}}};
  rebuild_chat_messages(chat(), {turn}, {});
  const ChatMessageRow held = chat().messages().peek(0).value<ChatMessageRow>();
  EXPECT_TRUE(held.parts_pending || held.parts_partial);
  EXPECT_NE(held.markdown.held, nullptr);  // the text taken over, not copied
  const ChatMessageRow read = chat().messages().get(0).value<ChatMessageRow>();
  EXPECT_TRUE(read.parts_partial);
  ASSERT_FALSE(read.parts.isEmpty());
  EXPECT_EQ(read.parts.back().text, "Stopped.");
}

TEST_F(ChatViewTest, a_stop_after_a_notice_keeps_the_notice_a_notice) {
  ShownTurn turn;
  turn.answer = {Shown{Shown::Error{"Broken"}}, Shown{Shown::Stopped{}}};
  rebuild_chat_messages(chat(), {turn}, {});
  ASSERT_EQ(chat().messages().rowCount(), 1);
  EXPECT_TRUE(row(0).notice);
  EXPECT_TRUE(row(0).parts.isEmpty());
  EXPECT_EQ(row(0).text.toStdString(), "Broken\n\nStopped.");
}

// A failed answer's Retry stopped while it waits: its turn sends no message again, and the chat
// opens again as it was shown, the stop in a row of its own below the failure's notice.
TEST_F(ChatViewTest, a_retry_stopped_in_its_wait_reopens_with_its_own_stopped_row) {
  run({started, ChatUpdate{ChatUpdate::Failed{"The model didn't answer", "cut", 0, false}}, started,
       ChatUpdate{ChatUpdate::Stopped{}}});
  const std::vector<std::string> live = lines();
  EXPECT_EQ(live,
            (std::vector<std::string>{"[notice] [Retry] The model didn't answer", "Stopped."}));
  ShownTurn failed;
  failed.message = "Make a chart";
  failed.answer = {Shown{Shown::Error{"The model didn't answer\ncut"}}};
  ShownTurn retried;
  retried.answer = {Shown{Shown::Stopped{}}};
  rebuild_chat_messages(chat(), {failed, retried}, {});
  const std::vector<std::string> rebuilt = lines();
  EXPECT_EQ(rebuilt, (std::vector<std::string>{"> Make a chart", "[notice] The model didn't answer",
                                               "Stopped."}));
  EXPECT_EQ(row(1).detail, "cut");
  // As live: the stop below the notice (the stored one offers no Retry of its own).
  EXPECT_EQ(rebuilt.size() - 1, live.size());
}

TEST_F(ChatViewTest, the_summary_row_put_above_a_message_moves_the_turn_rows_with_it) {
  run({started, words("a"), stop});
  chat().messages().append(words_row(true, "next"));
  chat().stream_state = StreamState::answering;  // rows the stream still points at
  chat().stream_row = 1;
  chat().set_turn_row(1);
  run({ChatUpdate{ChatUpdate::CompactionStarted{}}});
  EXPECT_EQ(lines()[1], "[divider] Summarizing earlier messages\u2026");
  EXPECT_EQ(chat().stream_row, 2);
  EXPECT_EQ(root().first_streaming_row(), 2);
}

TEST_F(ChatViewTest, the_same_harness_kinds_leave_the_agent_choices_alone) {
  AccountSnapshot snapshot;
  for (HarnessKind kind : {0, 2, 1})
    snapshot.harnesses.push_back(PickerHarness{.kind = kind});
  snapshot.account_text = "Ada (ada@example.com)";
  fill_agent_choices(state, snapshot);
  ModelPickerState& picker = *state.surface.window->globals().model_picker_state();
  auto* choices = dynamic_cast<AgentChoices*>(picker.agent_choices());
  ASSERT_NE(choices, nullptr);
  ASSERT_EQ(choices->rowCount(), 3);
  EXPECT_EQ(choices->rows()[1].name, "Claude Code");
  EXPECT_FALSE(choices->rows()[1].icon.isNull());
  EXPECT_TRUE(choices->rows()[2].has_step_limit);
  SignInState& sign_in = *state.surface.window->globals().sign_in_state();
  EXPECT_EQ(sign_in.account_name(), "Ada (ada@example.com)");
  EXPECT_FALSE(sign_in.needs_sign_in());
  EXPECT_TRUE(sign_in.several_agents());

  picker.select_agent(2);  // Claude Code's tab
  const int tab = picker.selected_agent();
  int resets = 0;
  QObject::connect(choices, &QAbstractItemModel::modelReset, [&] { ++resets; });
  snapshot.account_text.clear();
  fill_agent_choices(state, snapshot);
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(picker.selected_agent(), tab);
  EXPECT_TRUE(sign_in.needs_sign_in());

  // New kinds keep the tab on its kind.
  snapshot.harnesses.insert(snapshot.harnesses.begin(), PickerHarness{.kind = 5});
  fill_agent_choices(state, snapshot);
  EXPECT_EQ(choices->rowCount(), 4);
  EXPECT_EQ(choices->rows()[0].name, "OpenCode");
}

TEST_F(ChatViewTest, refreshed_settings_show_their_message_in_the_picker) {
  std::vector<std::string> logged;
  set_pane_log([&](std::string_view line) { logged.emplace_back(line); });
  set_account_reader([] {
    AccountSnapshot snapshot;
    snapshot.harnesses = {PickerHarness{.kind = 0}, PickerHarness{.kind = 1}};
    return snapshot;
  });
  auto& picker = *static_cast<ModelPickerData*>(state.model_picker.get());
  picker.settings_open = true;
  refresh_chat_settings(state, std::string("The key was saved."));
  EXPECT_EQ(logged, (std::vector<std::string>{"chat settings: The key was saved."}));
  EXPECT_EQ(picker.notice, "The key was saved.");
  EXPECT_EQ(picker.tab_kinds, (std::vector<HarnessKind>{0, 1}));
  refresh_chat_settings(state, std::nullopt);
  EXPECT_TRUE(picker.notice.empty());
  EXPECT_FALSE(picker.settings_open);
  set_account_reader({});
  set_pane_log({});
}

// The rail tints the plain marks: Copilot's eyes and OpenCode's inner square stay apart from
// the rest of the mark under any tint.
TEST(AgentIconsTest, tinted_marks_keep_their_inner_parts) {
  pane_ui::install_pane_platform();
  ASSERT_TRUE(agent_choice(4).has_value());
  ASSERT_TRUE(agent_choice(5).has_value());
  const QImage copilot = icon_image(QStringLiteral("agent/4?tint=424242"), QSize(48, 48));
  ASSERT_FALSE(copilot.isNull());
  EXPECT_EQ(qAlpha(copilot.pixel(17, 23)), 0);    // an eye
  EXPECT_EQ(qAlpha(copilot.pixel(24, 34)), 255);  // the face under the eyes
  const QImage opencode = icon_image(QStringLiteral("agent/5?tint=424242"), QSize(32, 40));
  ASSERT_FALSE(opencode.isNull());
  const int inner = qAlpha(opencode.pixel(16, 20));
  EXPECT_GT(inner, 20);
  EXPECT_LT(inner, 120);
  EXPECT_EQ(qAlpha(opencode.pixel(4, 20)), 255);  // the frame
}

TEST(ChatMessagesTest, a_replaced_row_names_the_roles_of_the_fields_that_changed) {
  ChatMessages messages;
  messages.append(words_row(false, "a"));
  std::vector<QByteArray> named;
  QObject::connect(&messages, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                     for (int role : roles)
                       named.push_back(messages.roleNames().value(role));
                   });
  ChatMessageRow next = words_row(false, "```\ncode\n```");
  next.expanded = true;
  messages.set_row(0, next);
  EXPECT_EQ(named, (std::vector<QByteArray>{"parts", "text", "expanded", "has_rich_part"}));
  named.clear();
  next.files.push_back(AttachmentChip{});
  next.tool_id = 4;
  next.detail = "d";
  messages.set_row(0, next);
  EXPECT_EQ(named, (std::vector<QByteArray>{"files", "detail", "tool_id"}));
}

// A saved chat's answers are converted as they are read, not in its open: every way of reading
// a row (the view's get and data, a copy of one row, the list whole) hands out its blocks, and a
// glance at its text (peek) converts nothing.
TEST(ChatMessagesTest, a_saved_answer_is_converted_when_first_read) {
  const std::string text = "## Slide 1\n\nThe **title** fits.\n\n```\ncode\n```\n";
  const ChatMessageRow made = words_row(false, text);
  ChatMessages messages;
  messages.assign({pending_answer_row(text), pending_answer_row(text), pending_answer_row(text),
                   pending_answer_row("")});
  const auto held = [&](int i) { return messages.peek(i).value<ChatMessageRow>(); };
  EXPECT_TRUE(held(0).parts_pending);
  EXPECT_TRUE(held(0).parts.isEmpty());
  EXPECT_FALSE(held(3).parts_pending);  // nothing to convert
  const ChatMessageRow by_get = messages.get(0).value<ChatMessageRow>();
  EXPECT_EQ(by_get.parts, made.parts);
  EXPECT_TRUE(by_get.has_rich_part);
  EXPECT_FALSE(held(0).parts_pending);
  EXPECT_TRUE(held(1).parts_pending);
  const QVariant parts = messages.data(messages.index(1), messages.roleNames().key("parts"));
  EXPECT_EQ(parts.toList().size(), made.parts.size());
  EXPECT_EQ(messages.row(2)->parts, made.parts);
  // Replaced before it was read: the new record counts, and the list read whole has no row
  // left unconverted.
  messages.assign({pending_answer_row(text), words_row(false, "b"), pending_answer_row(text),
                   pending_answer_row(text)});
  for (const ChatMessageRow& row : messages.rows()) {
    EXPECT_FALSE(row.parts_pending);
    EXPECT_FALSE(row.parts.isEmpty());
  }
  EXPECT_EQ(messages.rows()[0].parts, made.parts);
  EXPECT_EQ(messages.rows()[1].text, "b");
}

// A saved chat opened over one of as many rows replaces the rows as they are held: an answer
// not read yet is not converted to be compared, and one replaced by the same saved answer is
// neither announced nor converted.
TEST(ChatMessagesTest, rows_replaced_by_as_many_are_compared_as_held) {
  const std::string text = "## Slide 1\n\nThe **title** fits.\n";
  ChatMessages messages;
  messages.assign({pending_answer_row(text), pending_answer_row("Other"), words_row(true, "q")});
  QSignalSpy changed(&messages, &QAbstractItemModel::dataChanged);
  messages.assign({pending_answer_row(text), pending_answer_row("New"), words_row(true, "q")});
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(messages.peek(i).value<ChatMessageRow>().parts_pending) << i;
  EXPECT_EQ(messages.peek(1).value<ChatMessageRow>().text, "New");
  // Still completed when read, and counted as such.
  EXPECT_EQ(messages.rows()[0].parts, words_row(false, text).parts);
  EXPECT_FALSE(messages.peek(1).value<ChatMessageRow>().parts_pending);
}

TEST(ChatRowTextTest, prefixes_by_kind) {
  ChatMessageRow user = words_row(true, "look");
  AttachmentChip chip;
  chip.stem = "Plan";
  chip.extension = ".pdf";
  user.files = {chip, chip};
  ChatMessageRow files_only = words_row(true, "");
  files_only.files = {chip};
  ToolLine line;
  line.title = "Edit";
  struct Case {
    ChatMessageRow row;
    const char* text;
  };
  const Case cases[] = {
      {user, "> look Attached: Plan.pdf, Plan.pdf"},
      {files_only, "> Attached: Plan.pdf"},
      {words_row(false, "**Hi**"), "**Hi**"},
      {thinking_row("r"), "[thinking] Thinking"},
      {tool_row(line), "[tool] Edit"},
      {compaction_row(0), "[divider] Summarizing earlier messages\u2026"},
      {notice_row("Oops", "", 0, 0), "[notice] Oops"},
      {notice_row("Oops", "", 1, 0), "[notice] [Retry] Oops"},
      {notice_row("Oops", "", 2, 0), "[notice] [Continue] Oops"},
      {notice_row("Oops", "", 3, 0), "[notice] [Sign in] Oops"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chat_row_text(c.row), c.text);
  EXPECT_EQ(tool_row(line).tool_id, 1);  // an id of 0 still names a tool row
}

TEST(CopyMessageTextTest, plain_text_of_messages) {
  struct Case {
    const char* markdown;
    bool from_user;
    const char* copied;
  };
  const Case cases[] = {
      {"Intro\n\n- one\n- two", false, "Intro\n\n\u2022 one\n\u2022 two"},
      {"- top\n\n  10. first\n      second", false, "\u2022 top\n    10. first\n        second"},
      {"- top\n\n  - inner\n\n  more\n  lines", false, "\u2022 top\n    \u25E6 inner\nmore\nlines"},
      {"One\n\n---\n\nTwo", false, "One\n\n---\n\nTwo"},
      {"1. a\n2. b", false, "1. a\n2. b"},
      {"**raw** `md`", true, "**raw** `md`"},
      {"# Head\n\nText with *em*", false, "Head\n\nText with em"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(copy_message_text(words_row(c.from_user, c.markdown)), c.copied);
  }
}

TEST(CopyMessageTextTest, copy_and_toggle_by_row_index) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  ChatMessages messages;
  messages.append(words_row(false, "**bold** caf\xC3\xA9"));
  copy_message(&messages, 0);
  EXPECT_EQ(clipboard_text(ClipboardKind::ordinary), u"bold caf\u00E9");
  copy_message(&messages, 1);  // no such row
  copy_message(nullptr, 0);
  EXPECT_EQ(clipboard_text(ClipboardKind::ordinary), u"bold caf\u00E9");
  desktop::install(nullptr);

  const ChatMessageRow before = messages.rows()[0];
  toggle_line(&messages, 0);
  EXPECT_TRUE(messages.rows()[0].expanded);
  toggle_line(&messages, 0);
  EXPECT_EQ(messages.rows()[0], before);
  toggle_line(&messages, -1);
  toggle_line(&messages, 3);
  EXPECT_EQ(messages.rows()[0], before);
}

}  // namespace
}  // namespace pane_ui
