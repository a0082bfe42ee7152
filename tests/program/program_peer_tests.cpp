// The agent process assembled as the program assembles it, over a home, a chat folder and a
// session of its own, with `CORVELLA_GATEWAY_URL` at the loopback mock provider: a message to
// the first agent streams its reply over the gateway's Responses wire and ends the turn; a second
// run of the same session has the conversation back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvella/main/entry.h"
#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/stream.h"
#include "gantry/harness/host/cli.h"
#include "mock_driver_support.h"

namespace {

namespace fs = std::filesystem;
namespace agent = gantry_ecs::agent;
namespace message = gantry_core::completion::message;
using gantry_core::testing::MockProvider;
using json::Value;

// Builds a script of one exchange: the events of a complete reply, from created to completed,
// whose text comes in a single delta. Both arguments are spliced into JSON as they are, so they
// must hold nothing that needs escaping, such as a quote or a backslash.
Value reply_script(const char* id, const char* text) {
  // The message item's id is repeated in the events that belong to it: "resp_1" gives
  // "msg_resp_1".
  const std::string item = std::string("msg_") + id;
  const std::vector<std::string> payloads = {
      R"({"type":"response.created","response":{"id":")" + std::string(id) +
          R"(","status":"in_progress","output":[]}})",
      R"({"type":"response.output_item.added","output_index":0,"item":{"id":")" + item +
          R"(","type":"message","role":"assistant","content":[]}})",
      R"({"type":"response.content_part.added","item_id":")" + item +
          R"(","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}})",
      R"({"type":"response.output_text.delta","item_id":")" + item +
          R"(","output_index":0,"content_index":0,"delta":")" + text + R"("})",
      R"({"type":"response.output_item.done","output_index":0,"item":{"id":")" + item +
          R"(","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":")" +
          text + R"(","annotations":[]}]}})",
      R"({"type":"response.completed","response":{"id":")" + std::string(id) +
          R"(","status":"completed","usage":{"input_tokens":12,"output_tokens":3}}})",
  };
  Value events = Value::array();
  for (const auto& payload : payloads)
    events.push_back(Value::parse(payload));
  Value exchange = Value::object();
  exchange["route"] = "/v1/responses";
  exchange["events"] = std::move(events);
  return Value::array({exchange});
}

// Sets environment variables and puts back what was there before when it is destroyed, including
// variables that were not set at all.
class ScopedVariables {
 public:
  void set(const char* name, std::optional<std::string> value) {
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned.
    const char* before = std::getenv(name);
    saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedVariables() {
    // Undoing backwards matters when a name is set twice: from 1 to 2 to 3 saves 1 and then 2, and
    // restoring 2 and then 1 ends at the first value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1)
                 : ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One run of the program, without its frame loop: the test steps the frames.
struct ProgramRun {
  ecs::App app;
  // Shared with the collecting system, whose closure holds its own reference, so neither depends
  // on how long the other lives.
  std::shared_ptr<std::string> streamed = std::make_shared<std::string>();

  ProgramRun() {
    gantry_harness::host::cli::Invoked invoked;
    // The part after the slash is the id that ProgramHome lists in CORVELLA_MODELS; the two must
    // change together.
    invoked.model = "corvella/m1";
    app.world().insert_resource(std::move(invoked));
    corvella_gantry::entry::assemble(app);
    // The collector runs in the Last schedule of every frame and appends the text deltas in the
    // order they are read. Deltas of other kinds are left out.
    app.add_systems(
        ecs::Last{},
        ecs::system(
            [streamed = streamed](ecs::MessageReader<gantry_ecs::turn::StreamDelta> deltas) {
              for (const auto& delta : deltas.read()) {
                const auto* piece =
                    std::get_if<gantry_core::serve::StreamItem::BlockDelta>(&delta.element.value);
                if (piece && piece->kind == gantry_core::serve::BlockKind::text) {
                  *streamed += piece->text;
                }
              }
            },
            "test::collect_stream"));
    // No run loop takes the app over here, so its setup is completed by hand; frames_until then
    // steps the frames.
    app.finish();
    app.cleanup();
  }
  ~ProgramRun() {
    // The exit message needs one more frame to be seen by the systems before the app is destroyed.
    app.world().write_message(ecs::AppExit{0});
    app.update();
  }
  ecs::World& world() { return app.world(); }

  template <class F>
  bool frames_until(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // At least one frame runs before the condition is first asked, and the short sleep leaves time
    // for the network between frames. The limit is checked only between frames, so a slow one can
    // overrun it. Running out of time returns false.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      app.update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::optional<ecs::Entity> first_agent() {
    // Takes the first entity the query yields, or nothing while no agent exists, so callers ask
    // again after each frame.
    const ecs::QueryState<ecs::Entity, ecs::With<agent::Agent>> agents(world());
    for (const ecs::Entity entity : agents.query(world()))
      return entity;
    return std::nullopt;
  }

  // "role: text" per message of the agent's conversation.
  std::vector<std::string> transcript(ecs::Entity of) {
    // An agent without a conversation gives an empty list. Each stored message gives one line,
    // even one of another kind, whose line is empty, so the size is the number of messages. Only
    // text parts are shown, each after a space: parts "a" and "b" of a reply read "assistant: a
    // b".
    std::vector<std::string> lines;
    const auto* conversation = world().get<agent::Conversation>(of);
    if (!conversation) return lines;
    for (const auto& stored : conversation->messages) {
      std::string line;
      if (const auto* reply = std::get_if<message::AssistantMessage>(&stored->value)) {
        line = "assistant:";
        for (const auto& part : reply->content) {
          if (const auto* text = std::get_if<message::Text>(&part)) line += " " + text->text;
        }
      } else if (const auto* user = std::get_if<message::Message::User>(&stored->value)) {
        line = "user:";
        for (const auto& part : user->content) {
          if (const auto* text = std::get_if<message::Text>(&part)) line += " " + text->text;
        }
      }
      lines.push_back(line);
    }
    return lines;
  }
};

// The program's home, chat folder and session under a fresh folder, its gateway at the mock; the
// folder and the variables go when it goes.
class ProgramHome {
 public:
  explicit ProgramHome(const MockProvider& mock)
      : root_(fs::temp_directory_path() / ("corvella_program_" + std::to_string(::getpid()))),
        before_(fs::current_path()) {
    // The folder's name depends only on the process id, which keeps parallel processes apart but
    // is the same for every test in this one. Anything left from before is therefore removed
    // first.
    fs::remove_all(root_);
    fs::create_directories(root_ / "chat");
    fs::current_path(root_ / "chat");
    // The variables must be in place before a ProgramRun is constructed, because its constructor
    // assembles the program. Those set to nothing are cleared so that the surrounding shell's
    // values do not reach the test.
    env_.set("GANTRY_HOME", (root_ / "home").string());
    // A fixed session is what lets a second ProgramRun under the same home find the first one's
    // conversation.
    env_.set("GANTRY_SESSION", "1700000001-7");
    env_.set("GANTRY_RUN", std::nullopt);
    env_.set("GANTRY_DESCRIBE", std::nullopt);
    env_.set("GANTRY_START", std::nullopt);
    // The first test expects this key back as the bearer token of the request.
    env_.set("GANTRY_SECRET_GATEWAY_KEY", "gw-key");
    env_.set("CORVELLA_PROVIDER", std::nullopt);
    env_.set("CORVELLA_GATEWAY_URL", mock.base_url() + "/");
    env_.set("CORVELLA_MODELS", R"([{"id":"m1","name":"Gateway model"}])");
    // The loopback address is exempted and the proxy variables are cleared in both spellings, so
    // that requests go straight to the mock.
    env_.set("NO_PROXY", "127.0.0.1");
    env_.set("HTTP_PROXY", std::nullopt);
    env_.set("http_proxy", std::nullopt);
  }
  ~ProgramHome() {
    // The working directory lies inside the folder about to be removed, so the process leaves it
    // first.
    fs::current_path(before_);
    fs::remove_all(root_);
  }

 private:
  fs::path root_;
  fs::path before_;
  // Members are destroyed after the destructor's body, so the variables are restored once the
  // folder is gone.
  ScopedVariables env_;
};

TEST(ProgramPeer, a_message_streams_its_reply_over_the_gateway_and_the_next_run_resumes_it) {
  // The mock is declared first and so outlives the home and the runs that talk to it.
  MockProvider mock(reply_script("resp_1", "Hello from the gateway."));
  const ProgramHome home(mock);

  const std::vector<std::string> expected = {"user: Say hello.",
                                             "assistant: Hello from the gateway."};
  {
    // The inner block ends this run, with its exit frame, before the requests are counted and the
    // second run starts.
    ProgramRun run;
    std::optional<ecs::Entity> first;
    ASSERT_TRUE(run.frames_until([&] {
      first = run.first_agent();
      return first && run.world().has<gantry_ecs::model::Connection>(*first);
    })) << "the first agent never connected to corvella/m1";
    run.world().trigger(gantry_ecs::inbox::Deliver{
        *first, gantry_ecs::inbox::Incoming::of_text("Say hello.",
                                                     gantry_ecs::inbox::DeliveryMode::Steer)});
    // Both conditions are needed: the reply may already be in the conversation while the turn is
    // still open.
    ASSERT_TRUE(run.frames_until([&] {
      return run.transcript(*first).size() == 2 && !run.world().has<agent::ActiveTurn>(*first);
    }));
    EXPECT_EQ(run.transcript(*first), expected);
    // The streamed pieces are checked apart from the stored message, since either could be right
    // without the other.
    EXPECT_EQ(*run.streamed, "Hello from the gateway.");
  }
  const auto requests = mock.log();
  // Exactly one request shows that the reply came at the first attempt, without a retry.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].at("path"), "/v1/responses");
  const Value& headers = requests[0].at("headers");
  EXPECT_EQ(headers.value("authorization", ""), "Bearer gw-key");
  EXPECT_TRUE(headers.contains("x-bf-eh-x-session-id"));

  {
    // Nothing is delivered in this run, so the two messages can only come from what the first run
    // stored.
    ProgramRun again;
    std::optional<ecs::Entity> first;
    ASSERT_TRUE(again.frames_until([&] {
      first = again.first_agent();
      return first && again.transcript(*first).size() == 2;
    })) << "the conversation did not come back";
    EXPECT_EQ(again.transcript(*first), expected);
  }
}

// A reply that streams a thought and some words, then loses its connection.
Value cut_reply_script() {
  // Two output items are opened, a reasoning summary at index 0 and a message at index 1. Neither
  // is marked done and no completed event follows, so the reply stays partial.
  const std::vector<std::string> payloads = {
      R"({"type":"response.created","response":{"id":"resp_cut","status":"in_progress","output":[]}})",
      R"({"type":"response.output_item.added","output_index":0,"item":{"id":"rs_cut","type":"reasoning","summary":[]}})",
      R"({"type":"response.reasoning_summary_part.added","item_id":"rs_cut","output_index":0,"summary_index":0,"part":{"type":"summary_text","text":""}})",
      R"({"type":"response.reasoning_summary_text.delta","item_id":"rs_cut","output_index":0,"summary_index":0,"delta":"A dropped thought."})",
      R"({"type":"response.output_item.added","output_index":1,"item":{"id":"msg_cut","type":"message","role":"assistant","content":[]}})",
      R"({"type":"response.content_part.added","item_id":"msg_cut","output_index":1,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}})",
      R"({"type":"response.output_text.delta","item_id":"msg_cut","output_index":1,"content_index":0,"delta":"Dropped words"})",
  };
  Value events = Value::array();
  for (const auto& payload : payloads)
    events.push_back(Value::parse(payload));
  Value exchange = Value::object();
  exchange["route"] = "/v1/responses";
  exchange["events"] = std::move(events);
  // The connection closes after the last of the seven events, so both the thought and the words
  // are sent before the cut.
  exchange["close_after"] = payloads.size();
  // This returns a bare exchange where reply_script returns an array of one, so the caller wraps
  // this one and takes element 0 of the other.
  return exchange;
}

// The stream cut, the stop pressed while the retry waits, then another message: the model's next
// request holds none of the dropped attempt, neither its words nor its thought.
TEST(ProgramPeer, a_stop_in_the_retry_wait_keeps_the_dropped_attempt_from_the_next_request) {
  // The exchanges stand in the order of the expected requests: the cut reply for the first
  // message, "Fine." for the one after the stop.
  Value script = Value::array({cut_reply_script()});
  script.push_back(reply_script("resp_2", "Fine.")[0]);
  MockProvider mock(script);
  const ProgramHome home(mock);
  {
    ProgramRun run;
    std::optional<ecs::Entity> first;
    ASSERT_TRUE(run.frames_until([&] {
      first = run.first_agent();
      return first && run.world().has<gantry_ecs::model::Connection>(*first);
    }));
    const auto deliver = [&](const char* text) {
      run.world().trigger(gantry_ecs::inbox::Deliver{
          *first,
          gantry_ecs::inbox::Incoming::of_text(text, gantry_ecs::inbox::DeliveryMode::Steer)});
    };
    deliver("Say hello.");
    const ecs::QueryState<ecs::Entity, ecs::With<gantry_ecs::turn::Backoff>> waits(run.world());
    // A Backoff component on some entity marks the wait before the retry. The condition is asked
    // between frames, so the wait is still standing when it returns.
    ASSERT_TRUE(run.frames_until([&] { return !waits.query(run.world()).is_empty(); }))
        << "the cut call was never held for its retry";
    // No frame runs between seeing the wait and this stop, so the retry has no frame in which to
    // start.
    run.world().trigger(agent::StopTurn{*first, std::nullopt});
    // The turn has to be gone before the next message, so that it does not reach an agent still
    // busy with the stopped one.
    ASSERT_TRUE(run.frames_until([&] { return !run.world().has<agent::ActiveTurn>(*first); }));
    deliver("Go on.");
    ASSERT_TRUE(run.frames_until([&] {
      const auto lines = run.transcript(*first);
      // The last line is compared rather than the number of messages, so the test does not depend
      // on what the stop itself adds to the conversation.
      return !lines.empty() && lines.back() == "assistant: Fine." &&
             !run.world().has<agent::ActiveTurn>(*first);
    }));
    for (const std::string& line : run.transcript(*first))
      EXPECT_EQ(line.find("Dropped"), std::string::npos) << line;
  }
  const auto requests = mock.log();
  // One request was cut and one followed the second message; a retry that went out in spite of the
  // stop would make a third.
  ASSERT_EQ(requests.size(), 2u);
  // The whole body is searched as text, so a leftover of the dropped attempt is found wherever in
  // the request it stands.
  const std::string next = json::write(requests[1].at("body"));
  // The request must hold the note about the stop and the new message; without these two checks an
  // empty body would pass the two below.
  EXPECT_NE(next.find("[The user stopped the request above"), std::string::npos) << next;
  EXPECT_NE(next.find("Go on."), std::string::npos) << next;
  EXPECT_EQ(next.find("Dropped words"), std::string::npos) << next;
  EXPECT_EQ(next.find("A dropped thought."), std::string::npos) << next;
}

}  // namespace
