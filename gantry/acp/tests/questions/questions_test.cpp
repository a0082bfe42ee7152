// Questions to the editor: the whole road from a started `Ask` to its decided `Decision` over an
// in-memory editor (the requests and the reading of answers are in question_requests_test.cpp).
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/session/questions/questions.h"
#include "gantry/ecs/turn/stream.h"
#include "gantry/harness/pick/pick.h"
#include "rpc/transport.h"
#include "connection_ends.h"
#include "questions_support.h"
#include "strict_json_support.h"

namespace gantry_acp::session::questions {
namespace {

namespace message = gantry_core::completion::message;
namespace stage = gantry_ecs::stage;
using gantry_harness::ask::Ask;
using gantry_harness::ask::Choice;
using gantry_harness::pick::Picker;
using gantry_harness::pick::PickItem;
using question_support::ask_of;
using acp_test_support::parse;

// ---- the road through the world ----

// The editor's side of the session's connection: it records what the session sends and lets the
// test answer the requests.
class Editor {
 public:
  struct Asked {
    std::string method;
    json::Value params;
    std::shared_ptr<rpc::Responder> responder;
  };

  Editor() {
    auto started = async::Runtime::start({"test-editor", 1});
    if (!started) throw std::runtime_error(started.error());
    runtime = *started;
    auto [ours, theirs] = rpc::memory_pair();
    const asio::any_io_executor executor(runtime->executor());
    session_side = rpc::Connection::start(executor, std::move(ours), rpc::Handlers{},
                                          protocol::connection_options());
    rpc::Handlers handlers;
    handlers.on_request = [this](const std::string& method, json::Value params,
                                 rpc::Responder responder) {
      std::lock_guard lock(mutex_);
      asked_.push_back(
          {method, std::move(params), std::make_shared<rpc::Responder>(std::move(responder))});
    };
    handlers.on_notification = [this](const std::string& method, json::Value params) {
      std::lock_guard lock(mutex_);
      told_.push_back({method, std::move(params), nullptr});
    };
    editor_side = rpc::Connection::start(executor, std::move(theirs), std::move(handlers));
  }
  ~Editor() { test_support::close_connections({&session_side, &editor_side}); }

  Asked next_request() { return next(asked_); }
  Asked next_notification() { return next(told_); }
  bool quiet() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mutex_);
    return asked_.empty() && told_.empty();
  }

  async::RuntimeHandle runtime;
  std::shared_ptr<rpc::Connection> session_side;
  std::shared_ptr<rpc::Connection> editor_side;

 private:
  Asked next(std::deque<Asked>& from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (!from.empty()) {
          Asked front = std::move(from.front());
          from.pop_front();
          return front;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("nothing came");
  }

  std::mutex mutex_;
  std::deque<Asked> asked_;
  std::deque<Asked> told_;
};

struct QuestionsWorld {
  explicit QuestionsWorld(bool forms) {
    app.add_plugins(gantry_harness::pick::PickPlugin{});
    world().add_message<gantry_ecs::turn::StreamDelta>();
    Session state;
    state.session_id = "1-2";
    state.connection = editor.session_side;
    state.runtime = editor.runtime;
    if (forms) {
      state.client_capabilities.elicitation.emplace();
      state.client_capabilities.elicitation->form = json::Value::object();
    }
    world().insert_resource(std::move(state));
    world().insert_resource(output::Read{});
    world().spawn(ECS_OBSERVER(gantry_acp::session::output::started));
    world().spawn(ECS_OBSERVER(gantry_acp::session::questions::picker));
    world().spawn(ECS_OBSERVER(gantry_acp::session::questions::forgotten));
    agent = world()
                .spawn(gantry_ecs::agent::Agent{}, gantry_ecs::agent::AgentId{"A"},
                       gantry_ecs::agent::Conversation{})
                .id();
  }

  ecs::World& world() { return app.world(); }
  Session& session() { return *world().get_resource_mut<Session>(); }

  ecs::Entity ask(Ask question, std::optional<ecs::Entity> held = std::nullopt) {
    auto spawned = world().spawn(std::move(question), stage::Decision{});
    if (held) spawned.insert(stage::HoldOf{*held});
    return spawned.id();
  }
  void start(ecs::Entity entity) { world().entity(entity).insert(stage::Started::now()); }

  // The next answer item the question tasks queued, applied as the request loop would.
  request::Answer take_answer() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto item = session().request_queue.receiver.try_recv()) {
        auto* answer = std::get_if<request::Answer>(&*item);
        if (!answer) throw std::runtime_error("not an answer");
        request::Answer taken = *answer;
        apply_answer(world(), taken);
        return taken;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("no answer came");
  }
  bool no_answer() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !session().request_queue.receiver.try_recv();
  }

  std::optional<json::Value> decided(ecs::Entity entity) {
    const auto* decision = world().get<stage::Decision>(entity);
    if (!decision || !decision->outcome) return std::nullopt;
    if (const json::Value* data = decision->outcome->data()) return *data;
    return json::Value("failure");
  }

  Editor editor;
  ecs::App app;
  ecs::Entity agent;
};

TEST(QuestionsRoad, two_forms_pending_at_once_each_decide_their_own_question) {
  QuestionsWorld w(true);
  const ecs::Entity first = w.ask(ask_of({"a", "b"}, false));
  const ecs::Entity second = w.ask(ask_of({}, true));
  w.start(first);
  w.start(second);
  EXPECT_EQ(w.session().question_tasks.size(), 2u);

  Editor::Asked one = w.editor.next_request();
  Editor::Asked two = w.editor.next_request();
  EXPECT_EQ(one.method, "elicitation/create");
  EXPECT_EQ(two.params["requestedSchema"]["required"], parse(R"(["text"])"));
  two.responder->respond(parse(R"({"action":"accept","content":{"text":"hello"}})"));
  EXPECT_EQ(w.take_answer().entity, second);
  one.responder->respond(parse(R"({"action":"accept","content":{"choice":"b"}})"));
  EXPECT_EQ(w.take_answer().entity, first);

  EXPECT_EQ(w.decided(first), parse(R"({"choices":["b"]})"));
  EXPECT_EQ(w.decided(second), parse(R"({"text":"hello"})"));
  EXPECT_EQ(w.world().get<stage::Decision>(first)->decided_by, std::nullopt);
}

TEST(QuestionsRoad, a_declined_form_closes_the_question) {
  QuestionsWorld w(true);
  const ecs::Entity question = w.ask(ask_of({"a"}, false));
  w.start(question);
  w.editor.next_request().responder->respond(parse(R"({"action":"decline"})"));
  EXPECT_EQ(w.take_answer().choices, std::nullopt);
  EXPECT_EQ(w.decided(question), json::Value("failure"));
}

TEST(QuestionsRoad, without_forms_a_question_is_answered_at_once_by_the_session) {
  QuestionsWorld w(false);
  const ecs::Entity question = w.ask(ask_of({"a"}, true));
  w.start(question);
  EXPECT_EQ(w.decided(question), parse(R"({"text":"The client cannot show this question. Go on )"
                                       R"(without an answer: make reasonable assumptions and say )"
                                       R"(what you assumed."})"));
  EXPECT_EQ(w.world().get<stage::Decision>(question)->decided_by, "gantry-acp");
  EXPECT_TRUE(w.session().question_tasks.empty());
  EXPECT_TRUE(w.editor.quiet());
}

TEST(QuestionsRoad, a_removed_question_withdraws_its_request_and_gets_no_answer) {
  QuestionsWorld w(true);
  const ecs::Entity question = w.ask(ask_of({"a"}, false));
  w.start(question);
  Editor::Asked asked = w.editor.next_request();
  w.world().entity(question).remove<Ask>();
  EXPECT_TRUE(w.session().question_tasks.empty());
  Editor::Asked withdrawn = w.editor.next_notification();
  EXPECT_EQ(withdrawn.method, "$/cancel_request");
  EXPECT_EQ(withdrawn.params["requestId"], asked.responder->id());
  asked.responder->respond(parse(R"({"action":"accept","content":{"choice":"a"}})"));
  EXPECT_TRUE(w.no_answer());
}

TEST(QuestionsRoad, an_approval_asks_permission_for_the_held_call_even_without_forms) {
  QuestionsWorld w(false);
  message::AssistantMessage reply;
  reply.content.push_back(message::ToolCall{
      message::CallId::provider("c1"),
      message::ToolFunction{"shell", parse(R"({"command":"ls"})"), std::nullopt}, std::nullopt});
  gantry_core::conversation::Conversation conversation;
  conversation.messages.push_back(
      std::make_shared<const message::Message>(message::Message::assistant(std::move(reply))));
  gantry_core::conversation::Meta meta;
  meta.id = 4;
  conversation.meta.push_back(meta);
  conversation.next_id = 5;
  w.world().entity(w.agent).insert(gantry_ecs::agent::Conversation{std::move(conversation)});

  const ecs::Entity call =
      w.world()
          .spawn(gantry_ecs::tools::ToolRequest{message::ToolCall{
                     message::CallId::provider("c1"),
                     message::ToolFunction{"shell", parse(R"({"command":"ls"})"), std::nullopt},
                     std::nullopt}},
                 stage::ForAgent{w.agent},
                 gantry_basics::approval::NeedsApproval{{{"k", "runs a command"}}})
          .id();
  const ecs::Entity question = w.ask(ask_of({"allow", "deny"}, false), call);
  w.start(question);
  EXPECT_EQ(w.session().tool_call_ids.at(call), "A/m4/0");

  Editor::Asked asked = w.editor.next_request();
  EXPECT_EQ(asked.method, "session/request_permission");
  EXPECT_EQ(asked.params["toolCall"]["title"], "ls");
  EXPECT_EQ(asked.params["toolCall"]["kind"], "execute");
  asked.responder->respond(parse(R"({"outcome":{"outcome":"selected","optionId":"allow"}})"));
  EXPECT_EQ(w.take_answer().choices, std::vector<std::string>{"allow"});
  EXPECT_EQ(w.decided(question), parse(R"({"choices":["allow"]})"));

  // The call starting now is reported in progress, and nothing else.
  w.start(call);
  Editor::Asked update = w.editor.next_notification();
  EXPECT_EQ(update.params, parse(R"({"sessionId":"1-2","update":{"sessionUpdate":"tool_call_update",)"
                                 R"("toolCallId":"A/m4/0","status":"in_progress"}})"));
  const ecs::Entity unknown = w.world().spawn(gantry_ecs::tools::ToolRequest{}).id();
  w.start(unknown);
  EXPECT_TRUE(w.editor.quiet());
}

TEST(QuestionsRoad, an_answer_changes_nothing_once_its_question_is_settled_or_decided) {
  QuestionsWorld w(true);
  const ecs::Entity settled = w.ask(ask_of({"a"}, false));
  w.world().entity(settled).insert(stage::Settled{});
  apply_answer(w.world(), request::Answer{settled, std::vector<std::string>{"a"}, std::nullopt});
  EXPECT_EQ(w.decided(settled), std::nullopt);

  const ecs::Entity decided = w.ask(ask_of({"a"}, false));
  w.world().get_mut<stage::Decision>(decided)->decide(stage::Outcome::text("before"), "x");
  apply_answer(w.world(), request::Answer{decided, std::vector<std::string>{"a"}, std::nullopt});
  EXPECT_EQ(w.decided(decided), json::Value("before"));

  const ecs::Entity gone = w.ask(ask_of({"a"}, false));
  w.world().entity(gone).despawn();
  apply_answer(w.world(), request::Answer{gone, std::nullopt, std::nullopt});
}

TEST(QuestionsRoad, a_picker_is_shown_as_text_and_closed) {
  QuestionsWorld w(false);
  w.session().client_capabilities.session.emplace();
  w.session().client_capabilities.session->notices = json::Value::object();
  Picker picker;
  picker.title = "Model";
  const ecs::Entity entity = w.world().spawn(std::move(picker)).id();
  EXPECT_FALSE(w.world().contains(entity));
  Editor::Asked notice = w.editor.next_notification();
  EXPECT_EQ(notice.params["update"]["sessionUpdate"], "notice");
  EXPECT_EQ(notice.params["update"]["severity"], "warning");
}

}  // namespace
}  // namespace gantry_acp::session::questions
