// The words an agent that names its messages writes for an answer after that answer's end, on
// every road they may come by: through the ACP client's state, the chat session and chats.db.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/reset.h"
#include "agent/harness/transport/acp/acp_client.h"
#include "session_fixture.h"

namespace corvella::agent::testing {
namespace {

namespace acp = harness::transport::acp;
using harness::HarnessEvent;

// The agent's side: the ACP client's state between its turns, its chunks named "msg_<turn>", and
// the chat's turns stored in chats.db as the harness loop stores them.
class LateChunksTest : public ChatSessionTest {
 protected:
  LateChunksTest() {
    spec_.display_name = "OpenCode";
    spec_.kind = 5;  // OpenCode's
    start();
  }

  // A chat of its own: the session's harness channels anew, its chat's row in chats.db.
  void start() {
    start_harness();
    state_ = acp::AcpLoopState{};
    state_.spec = &spec_;
    chat_ = session.chat_id;
    ASSERT_TRUE(upsert_chat(*session.store, {.id = chat_, .title = "t"}, 1));
  }

  static json::Value chunk(int turn, const std::string& text) {
    json::Value params = json::Value::object();
    params["sessionId"] = "s1";
    json::Value update = json::Value::object();
    update["sessionUpdate"] = "agent_message_chunk";
    update["messageId"] = "msg_" + std::to_string(turn);
    json::Value content = json::Value::object();
    content["type"] = "text";
    content["text"] = text;
    update["content"] = std::move(content);
    params["update"] = std::move(update);
    return params;
  }

  // Message "T<turn>" sent and its turn begun, its first words shown.
  void begin(int turn, const std::string& words) {
    session.next_turn = TurnRecord{ShownTurn{"T" + std::to_string(turn), {}, {}, false}, {}, {}};
    ++session.running_turns;
    running_ = acp::TurnProgress{};
    send(HarnessEvent::TurnStarted{});
    acp::apply_session_update(state_, loop().context, *running_, chunk(turn, words));
    take();
  }

  // The running turn's prompt answered (or stopped).
  void end(bool answered = true) {
    acp::end_prompt_turn(state_, loop().context, *running_);
    if (answered) {
      state_.ended_answer = running_->answer;
      send(HarnessEvent::Done{});
    } else {
      send(HarnessEvent::Stopped{});
    }
    running_.reset();
    take();
  }

  void turn(int number, const std::string& words, bool answered = true) {
    begin(number, words);
    end(answered);
  }

  // A chunk of turn `turn`'s message, while a turn runs or between turns.
  void late(int turn, const std::string& text) {
    if (running_) {
      acp::apply_session_update(state_, loop().context, *running_, chunk(turn, text));
    } else {
      acp::apply_late_update(state_, loop().context, chunk(turn, text));
    }
    take();
  }

  // New chat pressed right as the chat went idle, the agent still writing: `then` runs its
  // chunks, which come while the harness goes.
  void leave(const std::function<void()>& then) {
    send(HarnessEvent::AnswerRest{true});
    take();
    then();
    send(HarnessEvent::AnswerRest{false});
    reset_chat_session(session);
    store_requests();
    take();
  }

  // What a pump hands the pane; the harness's requests stored in chats.db.
  void take() {
    for (ChatUpdate& update : pump()) {
      if (auto* words = std::get_if<ChatUpdate::LateWords>(&update.value))
        shown_.push_back(words->text + "@" + std::to_string(words->turns_after));
    }
    store_requests();
  }

  void store_requests() {
    for (harness::HarnessRequest& request : requests()) {
      if (auto* append = std::get_if<harness::HarnessRequest::Append>(&request.value)) {
        ASSERT_TRUE(append_turn(*session.store, chat_, append->turn));
      } else if (auto* amend = std::get_if<harness::HarnessRequest::Amend>(&request.value)) {
        ASSERT_TRUE(replace_last_turn(*session.store, chat_, amend->turn, amend->from_end));
      }
    }
  }

  // Chat `id`'s turns as chats.db holds them: "message: words".
  std::vector<std::string> stored(const std::string& id) {
    std::vector<std::string> turns;
    auto read = read_chat_turns(*session.store, id);
    EXPECT_TRUE(read) << (read ? "" : read.error());
    if (!read) return turns;
    for (const ShownTurn& turn : *read) {
      std::string text = turn.message.value_or("(none)") + ":";
      for (const Shown& item : turn.answer) {
        if (const auto* words = std::get_if<Shown::Words>(&item.value)) text += " " + words->text;
        if (std::holds_alternative<Shown::Stopped>(item.value)) text += " (stopped)";
      }
      turns.push_back(std::move(text));
    }
    return turns;
  }

  acp::AcpAgentSpec spec_;
  acp::AcpLoopState state_;
  std::optional<acp::TurnProgress> running_;
  std::string chat_;
  std::vector<std::string> shown_;  // each late piece the pane got, "text@turns after"
};

// Whatever order the agent's chunks come in, each message's words end under its own turn: in
// chats.db and where the pane shows them (past the turns begun after it).
TEST_F(LateChunksTest, every_word_of_a_named_message_goes_under_its_own_turn_on_every_road) {
  struct Road {
    std::string name;
    std::function<void()> steps;
    std::vector<std::string> stored;  // the first chat's turns in chats.db
    std::vector<std::string> shown;   // the late pieces the pane got
    // A stopped answer takes no more words: its message's chunk dropped with a log line.
    std::optional<int> dropped = std::nullopt;
  };
  const std::vector<Road> roads = {
      {"before the next prompt",
       [this] {
         turn(1, "Answer 1 ");
         late(1, "ends T1.");
         turn(2, "Answer 2.");
       },
       {"T1: Answer 1 ends T1.", "T2: Answer 2."},
       {"ends T1.@0"}},
      {"during the next answer",
       [this] {
         turn(1, "Answer 1 ");
         begin(2, "Answer 2.");
         late(1, "ends T1.");
         end();
       },
       {"T1: Answer 1 ends T1.", "T2: Answer 2."},
       {"ends T1.@1"}},
      {"after the next answer ended",
       [this] {
         turn(1, "Answer 1 ");
         turn(2, "Answer 2.");
         late(1, "ends T1.");
       },
       {"T1: Answer 1 ends T1.", "T2: Answer 2."},
       {"ends T1.@1"}},
      {"after two later answers, while a third runs",
       [this] {
         turn(1, "Answer 1 ");
         turn(2, "Answer 2.");
         turn(3, "Answer 3.");
         begin(4, "Answer 4 ");
         late(1, "ends T1.");
         late(4, "ends T4.");
         end();
       },
       {"T1: Answer 1 ends T1.", "T2: Answer 2.", "T3: Answer 3.", "T4: Answer 4 ends T4."},
       {"ends T1.@3"}},
      {"after a stopped answer and a later one",
       [this] {
         turn(1, "Answer 1 ");
         turn(2, "Answer 2 ", false);
         turn(3, "Answer 3.");
         late(1, "ends T1.");
         late(2, "never shown.");
       },
       {"T1: Answer 1 ends T1.", "T2: Answer 2 (stopped)", "T3: Answer 3."},
       {"ends T1.@2"},
       2},
      {"two earlier answers' rests, the older last",
       [this] {
         turn(1, "Answer 1 ");
         turn(2, "Answer 2 ");
         turn(3, "Answer 3 ");
         late(2, "ends T2.");
         late(3, "ends T3.");
         late(1, "ends ");
         late(1, "T1.");
       },
       {"T1: Answer 1 ends T1.", "T2: Answer 2 ends T2.", "T3: Answer 3 ends T3."},
       {"ends T2.@1", "ends T3.@0", "ends @2", "T1.@2"}},
      {"for a turn of a chat no longer shown",
       [this] {
         turn(1, "Answer 1 ");
         turn(2, "Answer 2 ");
         leave([this] {
           acp::apply_late_update(state_, loop().context, chunk(1, "ends T1."));
           acp::apply_late_update(state_, loop().context, chunk(2, "ends T2."));
         });
       },
       {"T1: Answer 1 ends T1.", "T2: Answer 2 ends T2."},
       {}},
  };
  std::size_t logged_before = 0;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    road.steps();
    EXPECT_EQ(stored(chat_), road.stored);
    EXPECT_EQ(shown_, road.shown);
    if (road.name == "for a turn of a chat no longer shown") {
      // The chat shown now is a new one: nothing of the first reached it.
      EXPECT_NE(session.chat_id, chat_);
      EXPECT_TRUE(stored(session.chat_id).empty());
      EXPECT_TRUE(pump().empty());
    }
    const std::vector<std::string> lines = log_lines();
    for (const int turn : {1, 2, 3, 4}) {
      const std::string line = fmt::format(
          "chat: OpenCode wrote a chunk of message msg_{} after a later answer had ended; it is "
          "dropped",
          turn);
      EXPECT_EQ(std::find(lines.begin() + static_cast<std::ptrdiff_t>(logged_before), lines.end(),
                          line) != lines.end(),
                road.dropped == turn)
          << line;
    }
    logged_before = lines.size();
    shown_.clear();
    reset_chat_session(session);
    store_requests();
    start();
  }
}

}  // namespace
}  // namespace corvella::agent::testing
