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
#include "gantry/ecs/turn/stream.h"
#include "gantry/harness/host/cli.h"
#include "mock_driver_support.h"

namespace {

namespace fs = std::filesystem;
namespace agent = gantry_ecs::agent;
namespace message = gantry_core::completion::message;
using gantry_core::testing::MockProvider;
using json::Value;

Value reply_script(const char* id, const char* text) {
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

class ScopedVariables {
 public:
  void set(const char* name, std::optional<std::string> value) {
    const char* before = std::getenv(name);
    saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedVariables() {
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
  std::shared_ptr<std::string> streamed = std::make_shared<std::string>();

  ProgramRun() {
    gantry_harness::host::cli::Invoked invoked;
    invoked.model = "corvella/m1";
    app.world().insert_resource(std::move(invoked));
    corvella_gantry::entry::assemble(app);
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
    app.finish();
    app.cleanup();
  }
  ~ProgramRun() {
    app.world().write_message(ecs::AppExit{0});
    app.update();
  }
  ecs::World& world() { return app.world(); }

  template <class F>
  bool frames_until(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      app.update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::optional<ecs::Entity> first_agent() {
    const ecs::QueryState<ecs::Entity, ecs::With<agent::Agent>> agents(world());
    for (const ecs::Entity entity : agents.query(world()))
      return entity;
    return std::nullopt;
  }

  // "role: text" per message of the agent's conversation.
  std::vector<std::string> transcript(ecs::Entity of) {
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

TEST(ProgramPeer, a_message_streams_its_reply_over_the_gateway_and_the_next_run_resumes_it) {
  MockProvider mock(reply_script("resp_1", "Hello from the gateway."));
  const fs::path root =
      fs::temp_directory_path() / ("corvella_program_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "chat");
  const fs::path before = fs::current_path();
  fs::current_path(root / "chat");
  ScopedVariables env;
  env.set("GANTRY_HOME", (root / "home").string());
  env.set("GANTRY_SESSION", "1700000001-7");
  env.set("GANTRY_RUN", std::nullopt);
  env.set("GANTRY_DESCRIBE", std::nullopt);
  env.set("GANTRY_START", std::nullopt);
  env.set("GANTRY_SECRET_GATEWAY_KEY", "gw-key");
  env.set("CORVELLA_PROVIDER", std::nullopt);
  env.set("CORVELLA_GATEWAY_URL", mock.base_url() + "/");
  env.set("CORVELLA_MODELS", R"([{"id":"m1","name":"Gateway model"}])");
  env.set("NO_PROXY", "127.0.0.1");
  env.set("HTTP_PROXY", std::nullopt);
  env.set("http_proxy", std::nullopt);

  const std::vector<std::string> expected = {"user: Say hello.",
                                             "assistant: Hello from the gateway."};
  {
    ProgramRun run;
    std::optional<ecs::Entity> first;
    ASSERT_TRUE(run.frames_until([&] {
      first = run.first_agent();
      return first && run.world().has<gantry_ecs::model::Connection>(*first);
    })) << "the first agent never connected to corvella/m1";
    run.world().trigger(gantry_ecs::inbox::Deliver{
        *first, gantry_ecs::inbox::Incoming::of_text("Say hello.",
                                                     gantry_ecs::inbox::DeliveryMode::Steer)});
    ASSERT_TRUE(run.frames_until([&] {
      return run.transcript(*first).size() == 2 && !run.world().has<agent::ActiveTurn>(*first);
    }));
    EXPECT_EQ(run.transcript(*first), expected);
    EXPECT_EQ(*run.streamed, "Hello from the gateway.");
  }
  const auto requests = mock.log();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].at("path"), "/v1/responses");
  const Value& headers = requests[0].at("headers");
  EXPECT_EQ(headers.value("authorization", ""), "Bearer gw-key");
  EXPECT_TRUE(headers.contains("x-bf-eh-x-session-id"));

  {
    ProgramRun again;
    std::optional<ecs::Entity> first;
    ASSERT_TRUE(again.frames_until([&] {
      first = again.first_agent();
      return first && again.transcript(*first).size() == 2;
    })) << "the conversation did not come back";
    EXPECT_EQ(again.transcript(*first), expected);
  }
  fs::current_path(before);
  fs::remove_all(root);
}

}  // namespace
