// Two exchanges with one agent in the assembled agent world, saved as they happen: a message to
// the idle agent starts a turn whose first model call fails, is retried after the wait the
// provider asked for, and streams its reply; then a message to the busy agent, sent while a tool
// runs, is answered in the same turn. The agent's log in the store holds both exchanges.
#include <gtest/gtest.h>

#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/turn/stream.h"
#include "plugin_test_support.h"
#include "task_harness.h"

namespace gantry_ecs {
namespace {

using namespace testing;

// A tool whose every call waits until the test opens its gate.
class Held final : public serve::EffectHandler {
 public:
  std::shared_ptr<Gate<serve::ServedOutcome>> gate = std::make_shared<Gate<serve::ServedOutcome>>();
  std::atomic<int> calls{0};

  serve::HandlerDefinition describe() const override { return {}; }
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest,
                                              serve::CallContext) const override {
    ++const_cast<Held*>(this)->calls;
    return gate_future(gate);
  }
  std::optional<serve::Touches> footprint(const serve::ServedRequest&) const override {
    return serve::Touches::reads(serve::Reach::anything());
  }
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override { return {}; }
};

// The model: a failure that asks for a one-second wait, a reply, a tool call, a closing reply.
std::shared_ptr<Scripted> model_of_two_exchanges() {
  auto next = std::make_shared<std::atomic<int>>(0);
  return std::make_shared<Scripted>(
      [next](const serve::ServedRequest&) {
        switch (next->fetch_add(1)) {
          case 0: {
            serve::ServeFailure failure;
            failure.kind = serve::FailureKind::provider;
            failure.message = "overloaded, try again in 1s";
            failure.retryable = true;
            return serve::ServedOutcome{std::move(failure)};
          }
          case 1:
            return completion_answer(reply_of({text_part("Reply one.")}));
          case 2:
            return completion_answer(reply_of({call_part("c1", "slow", {{"path", "a"}})}));
          default:
            return completion_answer(reply_of({text_part("Reply to both.")}));
        }
      },
      "model");
}

// The texts of the user and assistant messages, in order ("call slow" for a tool call).
std::vector<std::string> texts(ecs::World& world, ecs::Entity agent) {
  std::vector<std::string> out;
  for (const auto& message : world.get<agent::Conversation>(agent)->messages) {
    if (const auto* assistant = std::get_if<msg::AssistantMessage>(&message->value)) {
      for (const auto& part : assistant->content) {
        if (const auto* text = std::get_if<msg::Text>(&part)) out.push_back(text->text);
        if (const auto* call = std::get_if<msg::ToolCall>(&part))
          out.push_back("call " + call->function.name);
      }
      continue;
    }
    if (const auto* user = std::get_if<msg::Message::User>(&message->value)) {
      for (const auto& part : user->content) {
        if (const auto* text = std::get_if<msg::Text>(&part)) out.push_back(text->text);
        if (std::holds_alternative<msg::ToolResult>(part)) out.push_back("result");
      }
    }
  }
  return out;
}

TEST(TurnInboxEndToEnd, two_exchanges_stream_retry_take_a_message_in_and_are_saved) {
  AgentApp app;
  ecs::World& world = app.world();
  auto store = std::make_shared<gantry_memory::InMemoryStore>();
  session_log::install_session_store(world, store, {});
  world.resource<session_log::SessionLog>().switch_on();
  // The program's session-log plugin writes the logs at the end of every frame.
  app.app.add_systems(ecs::Last{},
                      ECS_SYSTEM(gantry_ecs::session_log::write_logs).in_set(WriteLogs{}));

  auto streamed = std::make_shared<std::string>();
  app.app.add_systems(ecs::Last{},
                      ecs::system(
                          [streamed](ecs::MessageReader<turn::StreamDelta> deltas) {
                            for (const turn::StreamDelta& delta : deltas.read()) {
                              const auto* piece =
                                  std::get_if<serve::StreamItem::BlockDelta>(&delta.element.value);
                              if (piece && piece->kind == serve::BlockKind::text)
                                *streamed += piece->text;
                            }
                          },
                          "test::collect_stream"));

  auto model = model_of_two_exchanges();
  auto slow = std::make_shared<Held>();
  tools::register_tool(
      world,
      tools::ToolDefinition{"slow",
                            "Takes its time.",
                            {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}},
                            {}},
      tools::ToolHandler::of(slow, "tool:slow"), std::nullopt,
      tools::Touches::reads(tools::Reach::anything()));
  const ecs::Entity agent = app.spawn_agent(connection_to(model));
  const auto idle = [&] { return !world.has<agent::ActiveTurn>(agent); };
  const auto send = [&](std::string text) {
    world.trigger(inbox::Deliver{
        agent, inbox::Incoming::of_text(std::move(text), inbox::DeliveryMode::Steer)});
  };

  // The idle agent takes the message with a new turn; the failed call waits its second.
  send("First question");
  ASSERT_TRUE(app.frames_until([&] { return idle() && model->requests().size() == 2; }));
  EXPECT_EQ(*streamed, "Reply one.");
  bool told = false;
  for (const agent::Notice& notice : app.notices()) {
    told = told || notice.text ==
                       "The model call failed: overloaded, try again in 1s. "
                       "Retrying in 1s (1/4).";
  }
  EXPECT_TRUE(told);

  // A second turn calls the tool; while it runs, a message reaches the busy agent.
  send("Second question");
  ASSERT_TRUE(app.frames_until([&] { return slow->calls.load() == 1; }));
  const ecs::Entity turn = world.get<agent::ActiveTurn>(agent)->turn;
  send("And a third");
  app.frames_until([] { return false; }, 3);
  EXPECT_FALSE(idle());
  slow->gate->open(tool_answer("slow answer"));
  ASSERT_TRUE(app.frames_until([&] { return idle() && !world.contains(turn); }));
  EXPECT_EQ(model->requests().size(), 4u);

  const std::vector<std::string> expected = {"First question", "Reply one.", "Second question",
                                             "call slow",      "result",     "And a third",
                                             "Reply to both."};
  EXPECT_EQ(texts(world, agent), expected);

  // Both exchanges are in the agent's log, in the order they happened.
  const auto logs = store->list_logs();
  ASSERT_TRUE(logs.has_value());
  ASSERT_EQ(logs->size(), 1u);
  const auto log = store->read_log(logs->front());
  ASSERT_TRUE(log.has_value());
  std::size_t at = 0;
  for (const std::string& text : expected) {
    if (text == "result" || text == "call slow") continue;
    const std::size_t found = log->find(text, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found;
  }
}

}  // namespace
}  // namespace gantry_ecs
