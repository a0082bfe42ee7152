// A message sent right after an answer, while the agent still writes that answer's rest (the
// message held behind it, its prompt not yet written), then New chat, the program's close or
// another chat from the drawer: the answer is stored whole under its own message, the held
// message once under its own turn, and no late word lands in another row. The harness loop is
// played by a thread of the test as the ACP loop answers: a stop of the held turn ends it before
// its prompt, a settle brings the rest from what the agent stored.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/reset.h"
#include "session_fixture.h"

namespace corvella::agent::testing {
namespace {

using harness::HarnessEvent;
using harness::HarnessRequest;

// How the agent brings the rest of answer 1, as the releases do.
struct Timing {
  std::string name;
  std::string message;      // the chunks' message id (1.14 names them), or none
  std::string before_stop;  // late words that came while the message was held, before the road
  std::string at_settle;    // what the settle brings from the stored text
  bool held = true;         // the rest still coming when message 2 was sent (1.19.5: not)
};

struct Road {
  std::string name;
  std::function<void(ChatSession&)> press;
};

void PrintTo(const Timing& timing, std::ostream* out) {
  *out << timing.name;
}
void PrintTo(const Road& road, std::ostream* out) {
  *out << road.name;
}

class HeldMessage : public ChatSessionTest {
 protected:
  HeldMessage() {
    start_harness();
    chat_ = session.chat_id;
    store_ = session.store;
    EXPECT_TRUE(upsert_chat(*store_, {.id = chat_, .title = "t"}, 1));
  }

  ~HeldMessage() override { stop_loop(); }

  // The loop's part: the chat's requests stored as the loop stores them, a stop of the held turn
  // answered as the ACP turn answers it (before its prompt while the rest is held, else after the
  // words it had), a settle with the rest and its end.
  // `held`: a turn runs, whose step holds the requests sent after it; `amend_delay`: how long the
  // loop takes to store an amend (a loaded machine's).
  void run_loop(const Timing& timing, bool held = true,
                std::chrono::milliseconds amend_delay = std::chrono::milliseconds(0)) {
    loop_thread_ = std::thread([this, timing, held, amend_delay] {
      harness::LoopChannels& channels = loop();
      // As the loop does: the requests sent after the held turn's wait for its step to end.
      bool ended_two = !held;
      for (;;) {
        bool busy = false;
        while (auto stop = channels.stop.try_receive()) {
          busy = true;
          // The held turn's own stop, or the close's stop of whatever runs.
          if ((stop->turn != 2 && stop->turn != 0) || ended_two) continue;
          ended_two = true;
          channels.ended_turns->store(2);
          if (timing.held) {
            channels.context.events.send(HarnessEvent{HarnessEvent::Stopped{true}});
          } else {
            channels.context.events.send(HarnessEvent{HarnessEvent::Stopped{false}});
          }
        }
        while (ended_two) {
          std::optional<HarnessRequest> request = channels.requests.try_receive();
          if (!request) break;
          busy = true;
          if (auto* append = std::get_if<HarnessRequest::Append>(&request->value)) {
            EXPECT_TRUE(append_turn(*store_, chat_, append->turn));
          } else if (auto* amend = std::get_if<HarnessRequest::Amend>(&request->value)) {
            std::this_thread::sleep_for(amend_delay);
            EXPECT_TRUE(replace_last_turn(*store_, chat_, amend->turn, amend->from_end));
          } else if (std::holds_alternative<HarnessRequest::Settle>(request->value)) {
            if (!timing.at_settle.empty()) {
              channels.context.events.send(
                  HarnessEvent{HarnessEvent::LateWords{timing.at_settle, timing.message}});
            }
            channels.context.events.send(HarnessEvent{HarnessEvent::AnswerRest{false}});
          }
        }
        if (channels.requests.finished() || done_) break;
        if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  // The pane's pumps, which take each chat let go a step on, until none finishes any longer.
  void pump_until_finished() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!session.finishing_chats.empty() && std::chrono::steady_clock::now() < limit) {
      shown_ = pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(session.finishing_chats.empty()) << "a chat let go never finished";
  }

  void stop_loop() {
    if (!loop_thread_.joinable()) return;
    // The loop ends once the chat let its harness go and every request is handled.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!loop().requests.finished() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done_ = true;
    loop_thread_.join();
  }

  // Chat `id`'s turns as chats.db holds them: "message: words (stopped)".
  std::vector<std::string> stored(const std::string& id) {
    std::vector<std::string> turns;
    auto read = read_chat_turns(*store_, id);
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

  // Answer 1 ended, its words "Answer 1 " stored; its rest may still come.
  void answer_one(const Timing& timing) {
    session.next_turn = TurnRecord{ShownTurn{"T1", {}, {}, false}, {}, {}};
    session.running_turns = 1;
    send(HarnessEvent::TurnStarted{});
    send(HarnessEvent::Words{"Answer 1 ", timing.message});
    loop().ended_turns->store(1);
    send(HarnessEvent::Done{});
    if (timing.held) send(HarnessEvent::AnswerRest{true});
    (void)pump();
    for (HarnessRequest& request : requests()) {
      if (auto* append = std::get_if<HarnessRequest::Append>(&request.value)) {
        ASSERT_TRUE(append_turn(*store_, chat_, append->turn));
      }
    }
  }

  std::string chat_;
  std::shared_ptr<ChatStore> store_;
  std::vector<ChatUpdate> shown_;  // the last pump's updates
  std::thread loop_thread_;
  std::atomic<bool> done_ = false;
};

const std::vector<Timing>& timings() {
  static const std::vector<Timing> all = {
      // 1.1.53 and 1.2.27 write the prompt's result before the answer's last chunks, naming no
      // message: some come while the next message is held, the rest from the stored text.
      {"1_1_53", "", "and so ", "on, whole.", true},
      {"1_2_27", "", "", "and so on, whole.", true},
      // 1.14.34 names its messages and writes their rest seconds after the result.
      {"1_14_34", "msg_1", "and ", "so on, whole.", true},
      // 1.19.5 writes the answer whole before its result: the next message's prompt is written.
      {"1_19_5", "", "", "", false},
  };
  return all;
}

const std::vector<Road>& roads() {
  static const std::vector<Road> all = {
      {"new_chat",
       [](ChatSession& session) {
         stop_chat_turn(session);
         reset_chat_session(session);
       }},
      {"close", [](ChatSession& session) { end_chat_session(session); }},
      {"another_chat", [](ChatSession& session) { enter_chat(session, "0000000000000ab", 0, 0); }},
  };
  return all;
}

class HeldMessageRows : public HeldMessage,
                        public ::testing::WithParamInterface<std::tuple<Timing, Road, bool>> {};

TEST_P(HeldMessageRows, the_answer_is_whole_and_the_held_message_stored_once_under_its_own_turn) {
  const auto& [timing, road, begun] = GetParam();
  answer_one(timing);
  // Message 2 sent at once: held behind the rest (or, on 1.19.5, its prompt written).
  session.next_turn = TurnRecord{ShownTurn{"T2", {}, {}, false}, {}, {}};
  ++session.running_turns;
  send(HarnessEvent::TurnStarted{});
  if (!timing.before_stop.empty())
    send(HarnessEvent::LateWords{timing.before_stop, timing.message});
  if (!timing.held) send(HarnessEvent::Words{"Answer 2 so far "});
  if (begun) (void)pump();
  run_loop(timing);
  road.press(session);
  // The press returns with the chat let go still finishing: the pane's pumps finish it.
  pump_until_finished();
  stop_loop();

  const std::string whole = timing.held ? "T1: Answer 1 and so on, whole." : "T1: Answer 1";
  // On 1.19.5 the words it had are kept when the pane had shown them.
  const std::string second =
      !timing.held && begun ? "T2: Answer 2 so far (stopped)" : "T2: (stopped)";
  EXPECT_EQ(stored(chat_), (std::vector<std::string>{whole, second}));
  if (road.name != "close") {
    EXPECT_NE(session.chat_id, chat_);
    EXPECT_FALSE(session.harness);
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, HeldMessageRows,
                         ::testing::Combine(::testing::ValuesIn(timings()),
                                            ::testing::ValuesIn(roads()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Timing, Road, bool>>& info) {
                           return std::get<0>(info.param).name + "_" +
                                  std::get<1>(info.param).name +
                                  (std::get<2>(info.param) ? "_begun" : "_not_begun");
                         });

// New chat at idle while the rest still comes, then at once the first chat back from the drawer
// (read on the store's writer thread, as the pane reads it), the loop slow to store the answer's
// last amend: the chat read is the chat stored, its answer whole.
TEST_F(HeldMessage, a_chat_read_right_after_it_was_let_go_is_the_chat_stored) {
  for (const Timing& timing : {timings()[1], timings()[2]}) {
    SCOPED_TRACE(timing.name);
    answer_one(timing);
    if (!timing.before_stop.empty()) {
      send(HarnessEvent::LateWords{timing.before_stop, timing.message});
      (void)pump();
    }
    run_loop(timing, false, std::chrono::milliseconds(300));
    stop_chat_turn(session);
    reset_chat_session(session);
    std::promise<std::vector<std::string>> shown;
    store_->post_write([&](ChatStore&) { shown.set_value(stored(chat_)); });
    // The pane pumps on meanwhile.
    std::future<std::vector<std::string>> read = shown.get_future();
    while (read.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      (void)pump();
    EXPECT_EQ(read.get(), (std::vector<std::string>{"T1: Answer 1 and so on, whole."}));
    stop_loop();
    // The next chat of the row: a session and harness of its own.
    start_harness();
    chat_ = session.chat_id;
    EXPECT_TRUE(upsert_chat(*store_, {.id = chat_, .title = "t"}, 1));
    done_ = false;
  }
}

// A message sent while its agent's program still starts (the loop's step has not begun the
// turn: OpenCode took seconds to answer `initialize`), then New chat: the harness is let go
// without waiting for the program's start, which the loop ends only once the press has returned,
// and the message is stored once under its own turn, stopped before its prompt.
TEST_F(HeldMessage, new_chat_while_the_agent_program_starts_lets_the_harness_go_at_once) {
  session.next_turn = TurnRecord{ShownTurn{"T1", {}, {}, false}, {}, {}};
  session.running_turns = 1;
  std::atomic<bool> starting = false;
  std::atomic<bool> released = false;
  std::atomic<bool> start_ran_out = false;
  loop_thread_ = std::thread([&] {
    harness::LoopChannels& channels = loop();
    // The program's start, until the test lets it end (bounded, so that a press that waited
    // for it fails the row instead of hanging).
    starting = true;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!released && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    start_ran_out = !released;
    // The stop ends the turn before its prompt; the chat's requests are stored as the loop
    // stores them.
    if (channels.stop.try_receive()) {
      channels.ended_turns->store(1);
      channels.context.events.send(HarnessEvent{HarnessEvent::Stopped{true}});
    }
    while (!channels.requests.finished() && !done_) {
      std::optional<HarnessRequest> request = channels.requests.try_receive();
      if (!request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (auto* append = std::get_if<HarnessRequest::Append>(&request->value)) {
        EXPECT_TRUE(append_turn(*store_, chat_, append->turn));
      }
    }
  });
  // Waited for: the loop in the program's start.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!starting && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(starting);
  stop_chat_turn(session);
  reset_chat_session(session);
  // The press returned while the program still started.
  EXPECT_FALSE(start_ran_out);
  EXPECT_FALSE(session.harness);
  EXPECT_NE(session.chat_id, chat_);
  released = true;
  pump_until_finished();
  stop_loop();
  EXPECT_EQ(stored(chat_), (std::vector<std::string>{"T1: (stopped)"}));
}

}  // namespace
}  // namespace corvella::agent::testing
