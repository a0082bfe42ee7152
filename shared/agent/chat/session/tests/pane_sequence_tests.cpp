// Generated sequences of the pane's inputs (send, stop, New chat, a chat from the drawer, a
// switch to another program, a model picked in settings, the close), each after a random wait (the person's 0-3 s scaled to
// 0-30 ms), against an agent that answers as the OpenCode stand-in's releases do: its answers'
// last chunks after the prompt's result (named or not), a message held behind that rest until it
// has come, a stop before the prompt or in the answer, and the settle that brings the rest only
// when the agent is ready (here: once the pane's input has come back). The invariants: every
// answer stored equals, letter for letter, what the agent sent for that message (a stopped one
// what it had sent before the stop, at most), each message is stored once in its chat, and no
// input waits for the agent (the pane's frames keep coming).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/harness_sources.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/send.h"
#include "desktop/desktop.h"
#include "seeded_runs.h"
#include "session_fixture.h"

namespace corvella::agent::testing {
namespace {

using harness::HarnessEvent;
using harness::HarnessRequest;
using Clock = std::chrono::steady_clock;

// What the agent sent for each message (by its text "Zq<n>"), and whether it ended answered.
struct SentAnswers {
  std::mutex lock;
  std::map<std::string, std::string> text;
  std::map<std::string, bool> answered;
  // The agent answers a settle only while this is open (the pane's input has come back).
  std::atomic<bool> settle_open = false;
  // While no settle is answered, a piece of the rest comes at a 1 in `rest_pace` chance each
  // millisecond.
  std::uint64_t rest_pace = 12;
};

// The agent's side of one harness session, on a thread of its own: the loop's order of requests,
// stops by turn number, and the release timing drawn for the sequence.
class StandInAgent {
 public:
  StandInAgent(harness::LoopChannels loop, std::shared_ptr<ChatStore> store, std::string chat_id,
               std::uint64_t seed, bool named, SentAnswers& sent)
      : loop_(std::move(loop)),
        store_(std::move(store)),
        chat_id_(std::move(chat_id)),
        random_(seed),
        named_(named),
        sent_(sent) {
    thread_ = std::thread([this] { run(); });
  }
  ~StandInAgent() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void event(HarnessEvent::Value value) {
    loop_.context.events.send(HarnessEvent{std::move(value)});
  }

  // Stops that came, by turn number (0: whatever runs).
  bool stopped(std::uint64_t turn) {
    while (auto stop = loop_.stop.try_receive())
      stops_.push_back(stop->turn);
    for (const std::uint64_t number : stops_)
      if (number == turn || number == 0) return true;
    return false;
  }

  // One late piece of the last answer's rest, when one is due.
  void give_rest_piece() {
    if (rest_.empty()) return;
    event(HarnessEvent::LateWords{rest_.front(), named_ ? message_ : std::string()});
    rest_.erase(rest_.begin());
    if (rest_.empty()) event(HarnessEvent::AnswerRest{false});
  }

  void store_request(HarnessRequest& request) {
    if (auto* append = std::get_if<HarnessRequest::Append>(&request.value)) {
      EXPECT_TRUE(append_turn(*store_, chat_id_, append->turn));
    } else if (auto* amend = std::get_if<HarnessRequest::Amend>(&request.value)) {
      EXPECT_TRUE(replace_last_turn(*store_, chat_id_, amend->turn, amend->from_end));
    }
  }

  void turn(const std::string& text, std::uint64_t number) {
    std::smatch found;
    const std::string message =
        std::regex_search(text, found, std::regex("Zq[0-9]+")) ? found.str() : std::string("?");
    event(HarnessEvent::TurnStarted{});
    // Held behind the rest of the answer before: a stop ends it before its prompt.
    while (!rest_.empty()) {
      if (stopped(number)) {
        loop_.ended_turns->store(number);
        event(HarnessEvent::Stopped{true});
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + random_() % 12));
      give_rest_piece();
    }
    message_ = message;
    const int words = 3 + static_cast<int>(random_() % 10);
    const int late = static_cast<int>(random_() % 5);
    std::vector<std::string> pieces = {"Answer " + message + " "};
    for (int i = 1; i <= words; ++i)
      pieces.push_back("w" + std::to_string(i) + " ");
    std::string said;
    const std::size_t before_result = pieces.size() - static_cast<std::size_t>(late);
    for (std::size_t i = 0; i < before_result; ++i) {
      if (stopped(number)) {
        record(message, said, false);
        loop_.ended_turns->store(number);
        event(HarnessEvent::Stopped{false});
        return;
      }
      event(HarnessEvent::Words{pieces[i], named_ ? message : std::string()});
      said += pieces[i];
      std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 2));
    }
    for (std::size_t i = before_result; i < pieces.size(); ++i) {
      rest_.push_back(pieces[i]);
      said += pieces[i];
    }
    record(message, said, true);
    // As the ACP turn tells it: the rest to come before the turn's end.
    if (!rest_.empty()) event(HarnessEvent::AnswerRest{true});
    loop_.ended_turns->store(number);
    event(HarnessEvent::Done{});
  }

  void record(const std::string& message, const std::string& said, bool answered) {
    const std::lock_guard hold(sent_.lock);
    sent_.text[message] = said;
    sent_.answered[message] = answered;
  }

  // As the loop's thread ends: its events end with it, after all it was handed is stored.
  void run() {
    serve();
    [[maybe_unused]] auto ended = std::move(loop_.context.events);
  }

  void serve() {
    std::uint64_t turns = 0;
    bool settling = false;
    for (;;) {
      if (settling && sent_.settle_open) {
        // The rest shown whole from what the agent stored.
        while (!rest_.empty())
          give_rest_piece();
        settling = false;
      }
      std::optional<HarnessRequest> request = loop_.requests.try_receive();
      if (!request) {
        if (loop_.requests.finished() && !settling) break;
        if (loop_.requests.finished() && settling) {
          // The chat went without it: the agent's stored rest is no one's now.
          settling = false;
          continue;
        }
        // The rest comes slowly, as 1.14 writes it seconds later (scaled).
        if (!rest_.empty() && random_() % sent_.rest_pace == 0) give_rest_piece();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (auto* asked = std::get_if<HarnessRequest::Turn>(&request->value)) {
        turn(asked->text, ++turns);
      } else if (std::holds_alternative<HarnessRequest::Settle>(request->value)) {
        settling = !rest_.empty();
        if (!settling) event(HarnessEvent::AnswerRest{false});
      } else {
        store_request(*request);
      }
    }
  }

  harness::LoopChannels loop_;
  std::shared_ptr<ChatStore> store_;
  std::string chat_id_;
  std::mt19937_64 random_;
  bool named_;
  SentAnswers& sent_;
  std::vector<std::uint64_t> stops_;
  std::vector<std::string> rest_;
  std::string message_;
  std::thread thread_;
};

// A harness of the OpenCode kind whose sessions are stand-in agents.
class StandInHarness final : public harness::Harness {
 public:
  StandInHarness(SentAnswers& sent, std::shared_ptr<ChatStore> store)
      : sent_(sent), store_(std::move(store)) {}
  std::uint8_t kind() const override { return 5; }
  harness::AgentCheckCache* check_cache() const override { return nullptr; }
  std::string_view harness_id() const override { return "corvella.opencode"; }
  std::vector<harness::ModelEntry> models() const override { return {}; }
  std::string status_text() const override { return {}; }
  void refresh() const override {}
  bool take_changed() const override { return false; }
  std::expected<void, harness::NotReady> ready(const harness::AgentChoice&) const override {
    return {};
  }
  std::expected<harness::HarnessSession, std::string> start(
      harness::AgentChoice choice, std::string, std::vector<AgentToolSpec>,
      harness::ChatContext chat) const override {
    const std::string chat_id = chat.chat_id;
    auto channels = harness::open_session_channels(choice, 5, std::move(chat), "corvella.opencode");
    agents.push_back(std::make_unique<StandInAgent>(std::move(channels.loop), store_, chat_id,
                                                    random(), named, sent_));
    return std::move(channels.session);
  }
  std::optional<std::string_view> notice_name() const override { return std::nullopt; }
  bool owns_text(std::string_view) const override { return false; }

  bool named = false;
  mutable std::mt19937_64 random;
  mutable std::vector<std::unique_ptr<StandInAgent>> agents;

 private:
  SentAnswers& sent_;
  std::shared_ptr<ChatStore> store_;
};

// What a run's sequences draw: the person's gaps between inputs (0-3 s, scaled to 0-30 ms or
// real), and whether the settings' inputs are among them (a model picked for the same program,
// another program chosen), each input's hold of the pane's thread then judged against the
// pane's next frame (100 ms).
struct Inputs {
  int longest_gap_ms = 30;
  bool settings = false;
  // The agent's pace of the rest's pieces (`SentAnswers::rest_pace`): 12, or slower, so that a
  // wait for the rest on the pane's thread outlasts its next frame.
  std::uint64_t rest_pace = 12;
};
constexpr auto frame_bound = std::chrono::milliseconds(100);

// The calling thread's hold since it was made: its clock time less what the thread waited
// meanwhile for a processor other programs held (a loaded machine's share, not the pane's).
struct HoldClock {
  Clock::time_point began = Clock::now();
  std::chrono::nanoseconds waited = desktop::run_queue_wait();
  std::chrono::nanoseconds held() const {
    return (Clock::now() - began) - (desktop::run_queue_wait() - waited);
  }
};

class PaneSequences : public ChatSessionTest {
 protected:
  void run_sequences(std::uint64_t seed, int runs, Inputs inputs = {});
  int held_presses = 0;  // roads pressed while a message was held behind the rest
  std::chrono::nanoseconds longest_frame{0};  // the longest pump while the person waited

  // The pane's pumps for `ms` milliseconds, a frame each millisecond.
  void frames_for(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
      const HoldClock frame;
      (void)pump();
      longest_frame = std::max(longest_frame, frame.held());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < until);
  }

  // Chat `id`'s stored turns: message, words and whether it is stored as stopped.
  struct Stored {
    std::string message;
    std::string words;
    bool stopped = false;
  };
  std::vector<Stored> stored(ChatStore& store, const std::string& id) {
    std::vector<Stored> turns;
    auto read = read_chat_turns(store, id);
    EXPECT_TRUE(read) << (read ? "" : read.error());
    if (!read) return turns;
    for (const ShownTurn& turn : *read) {
      Stored one{turn.message.value_or(""), "", false};
      for (const Shown& item : turn.answer) {
        if (const auto* said = std::get_if<Shown::Words>(&item.value)) one.words += said->text;
        if (std::holds_alternative<Shown::Stopped>(item.value)) one.stopped = true;
      }
      turns.push_back(std::move(one));
    }
    return turns;
  }
};

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// `runs` sequences drawn from `seed`.
void PaneSequences::run_sequences(std::uint64_t seed, int runs, Inputs inputs) {
  std::mt19937_64 random(seed);
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("sequence " + std::to_string(run) + " of seed " + std::to_string(seed));
    SentAnswers sent;
    sent.rest_pace = inputs.rest_pace;
    std::shared_ptr<ChatStore> store = session.store;
    StandInHarness agent(sent, store);
    agent.named = random() % 2 == 0;
    agent.random.seed(random());
    set_chat_harness_sources({
        .sign_in_token = [] { return std::optional<std::string>("token"); },
        .choices =
            [] {
              harness::AgentChoice choice;
              choice.harness = 5;
              return choice;
            },
        .developer = [] { return true; },
        .harness_of = [&agent](std::uint8_t) -> const harness::Harness& { return agent; },
        .saved_harness = [&agent](ChatStore&, std::string_view) { return &agent; },
    });
    // The chats of the sequence, by id: the messages sent in each, in order.
    std::map<std::string, std::vector<std::string>> chats;
    int messages = 0;
    std::chrono::nanoseconds longest{0};
    // Each input's hold of the pane's thread, the longest and which input it was.
    std::chrono::nanoseconds longest_hold{0};
    std::string longest_input;
    longest_frame = {};
    std::vector<std::string> done;
    const int actions = 3 + static_cast<int>(random() % 8);
    for (int step = 0; step < actions; ++step) {
      frames_for(
          static_cast<int>(random() % static_cast<std::uint64_t>(inputs.longest_gap_ms + 1)));
      int pick = static_cast<int>(random() % 100);
      sent.settle_open = false;
      const auto start = Clock::now();
      const HoldClock input_hold;
      const auto held = [&](std::string input) {
        const auto hold = input_hold.held();
        done.push_back(input);
        if (hold > longest_hold) {
          longest_hold = hold;
          longest_input = std::move(input);
        }
      };
      if (inputs.settings) {
        // A tenth of the inputs a model picked for the same program, a tenth another program.
        const int setting = static_cast<int>(random() % 10);
        if (setting == 0) {
          renew_chat_harness(session);
          held("a model picked");
          sent.settle_open = true;
          continue;
        }
        if (setting == 1) {
          stop_chat_turn(session);
          reset_chat_session(session);
          held("another program chosen");
          sent.settle_open = true;
          continue;
        }
      }
      if (pick < 45) {
        const std::string message = "Zq" + std::to_string(++messages);
        auto sent_turn = start_chat_turn(session, message, {}, {}, deck);
        ASSERT_TRUE(sent_turn) << sent_turn.error().text;
        chats[session.chat_id].push_back(message);
        held("send " + message);
      } else if (pick < 60) {
        stop_chat_turn(session);
        held("stop");
      } else if (pick < 72 || (pick < 84 && chats.size() < 2)) {
        // New chat, or another program chosen (a new conversation).
        if (session.answer_rest_coming && session.running_turns != 0) ++held_presses;
        stop_chat_turn(session);
        reset_chat_session(session);
        held("New chat");
      } else if (pick < 84) {
        // A chat from the drawer: read on the store's writer thread, once the turns on their way
        // to it have come, while the pane goes on.
        auto other = chats.begin();
        std::advance(other, static_cast<long>(random() % chats.size()));
        const std::string id = other->first;
        std::promise<std::size_t> read;
        post_chat_read(*store, id, false, chat_store_waits().read_wait,
                       [&](std::expected<std::vector<ShownTurn>, std::string>& turns, bool) {
                         read.set_value(turns ? turns->size() : 0);
                       });
        std::future<std::size_t> count = read.get_future();
        while (count.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
          (void)pump();
        longest = std::max(longest, Clock::now() - start);
        const std::size_t turns = count.get();
        // The read went on off the pane's thread: the hold is the chat's entering.
        const HoldClock entered;
        enter_chat(session, id, turns, 0);
        const auto hold = entered.held();
        done.push_back("the drawer's " + id);
        if (hold > longest_hold) {
          longest_hold = hold;
          longest_input = done.back();
        }
      } else {
        break;  // the close
      }
      longest = std::max(longest, Clock::now() - start);
      sent.settle_open = true;
    }
    // The pane's input never waited for the agent's rest (which it held back meanwhile).
    EXPECT_LT(longest, std::chrono::seconds(5)) << "an input waited for the agent";
    if (inputs.settings) {
      EXPECT_LT(longest_hold, frame_bound)
          << "\"" << longest_input << "\" held the pane's thread past its next frame; inputs: "
          << fmt::format("{}", fmt::join(done, ", "));
      EXPECT_LT(longest_frame, frame_bound) << "a frame of the pane took longer";
    }
    sent.settle_open = true;
    end_chat_session(session);
    // Every agent ends once its chat let it go and its requests are handled.
    agent.agents.clear();
    for (const auto& [id, sent_messages] : chats) {
      const auto turns = stored(*store, id);
      std::vector<std::string> stored_messages;
      for (const Stored& turn : turns) {
        stored_messages.push_back(turn.message);
        const std::lock_guard hold(sent.lock);
        const auto said = sent.text.find(turn.message);
        const std::string agent_said = said == sent.text.end() ? "" : trimmed(said->second);
        // An answer stored as answered is the whole of what the agent sent for it; one the user's
        // press stopped (a stop, or New chat, another chat or the close during it) is what came
        // of it before, never another message's words.
        if (!turn.stopped) {
          EXPECT_EQ(turn.words, agent_said)
              << turn.message << " in chat " << id
              << "; inputs: " << fmt::format("{}", fmt::join(done, ", "));
          EXPECT_TRUE(said != sent.text.end() && sent.answered[turn.message]) << turn.message;
        } else {
          EXPECT_TRUE(agent_said.starts_with(turn.words))
              << turn.message << " in chat " << id << ": " << turn.words;
        }
      }
      EXPECT_EQ(stored_messages, sent_messages) << "chat " << id;
    }
    // The next sequence in a fresh session of its own store.
    session.store.reset();
    session = ChatSession{};
    open_chat_store(session, product_folders());
    if (::testing::Test::HasFailure()) break;
  }
  set_chat_harness_sources({});
}

TEST_F(PaneSequences, every_answer_stored_is_what_the_agent_sent_and_every_message_is_stored_once) {
  run_sequences(test_support::run_seed("PaneSequences"), test_support::generated_cases(200));
  std::printf("PaneSequences: %d roads pressed while a message was held\n", held_presses);
}

// The same with the settings' inputs among them (a model picked for the same program while an
// answer's rest may still come, another program chosen), each input's hold of the pane's thread
// judged: a pick at idle after a long answer held it 1-10 s, a message sent after a pick made
// mid-answer 1-1.4 s.
TEST_F(PaneSequences, the_settings_inputs_never_hold_the_pane_past_its_next_frame) {
  run_sequences(test_support::run_seed("PaneSequences settings"),
                test_support::generated_cases(200), Inputs{30, true});
}

// A few with the person's real gaps of 0-3 s, in which the agent's rest comes as it comes.
TEST_F(PaneSequences, with_real_gaps_the_settings_inputs_never_hold_the_pane) {
  run_sequences(test_support::run_seed("PaneSequences real gaps"), test_support::generated_cases(3),
                Inputs{3000, true});
}

// A model picked mid-answer, then a message sent once the answer ended (its rest still coming):
// the send held the pane's thread for the harness let go (sequence 19 of the seed). Sequence 6:
// a pick at idle, a message, New chat while the first harness let go still finished: the
// message's turn went to be stored before that harness's late amend, which took its row. The
// rest comes slowly here (a piece in 60 ms), so that a wait for it on the pane's thread (the
// harness let go waited for) outlasts the pane's next frame: with the rest at its usual pace it
// ended within the frame, and the row passed with the wait put back.
TEST_F(PaneSequences, a_message_after_a_model_picked_mid_answer_never_holds_the_pane) {
  run_sequences(1396776512337135581ULL, 20, Inputs{30, true, 60});
}

// A model picked at idle right after three quick messages, the last answer's rest still coming,
// then another program: the loop let go must store the answer it was handed before the chat's
// later turns, and take the rest (sequence 7 of the seed; met while the test was written).
TEST_F(PaneSequences, a_model_picked_while_the_rest_comes_keeps_the_answer_whole) {
  run_sequences(4165973718017263183ULL, 8, Inputs{30, true});
}

// A model picked while the answer's rest came (the harness let go finishing beside the chat), a
// message sent, then New chat while that message still ran: its turn, stopped, went to be stored
// ahead of the first harness's late amend, which took its row (chats.db held the first message
// twice and lost the second; sequence 27 of the seed, met in a CI run).
TEST_F(PaneSequences,
       a_message_running_when_the_chat_is_left_waits_behind_the_harness_let_go_before) {
  run_sequences(8471922182572602670ULL, 28, Inputs{30, true});
}

// A model picked while the answer's rest came, then messages sent: each answer's late words,
// made while the turn it lengthens still waited behind the harness let go, went to be stored
// ahead of that turn and took the row stored last before it (chats.db held one message twice,
// its answer cut short, and lost another; sequence 10 of the seed, met in a CI run).
TEST_F(PaneSequences, a_late_amend_waits_behind_the_turns_held_for_the_harness_let_go) {
  run_sequences(16675997747666138766ULL, 11, Inputs{30, true});
}

// A message sent, the same chat picked from the drawer while its answer's rest still came (the
// harness let go as for another chat), then a message sent in it: the loop let go stored the
// late amend after the new message's turn, and took its row (chats.db held the first message
// twice, its answer cut short, and lost the second; sequence 14 of the seed, met in a CI run).
TEST_F(PaneSequences, a_chat_entered_again_while_its_rest_is_stored_keeps_its_next_message) {
  run_sequences(11681645915762748851ULL, 15);
}

// Seeds met while the test was written (a New chat, another chat or the close during a running
// answer, whose end the agent had sent but the pane had not taken: stored as stopped).
TEST_F(PaneSequences, seeds_met_before) {
  for (const std::uint64_t seed :
       {14752160881145148383ULL, 9284785103319217256ULL, 3105015521031783349ULL}) {
    SCOPED_TRACE(seed);
    run_sequences(seed, 50);
  }
}

}  // namespace
}  // namespace corvella::agent::testing
