// Questions to the editor over an in-memory editor: an approval asked for a held call even
// without forms, an answer that changes nothing once its question is settled or decided, and a
// picker shown as text and closed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/acp/session/questions/questions.h"
#include "gantry/harness/pick/pick.h"
#include "questions_support.h"
#include "questions_world.h"
#include "strict_json_support.h"

namespace gantry_acp::session::questions {
namespace {

namespace message = gantry_core::completion::message;
namespace stage = gantry_ecs::stage;
using acp_test_support::parse;
using gantry_harness::ask::Ask;
using gantry_harness::ask::Choice;
using gantry_harness::pick::Picker;
using gantry_harness::pick::PickItem;
using question_support::ask_of;
using question_support::Editor;
using question_support::QuestionsWorld;

// The client has no forms, but the question is tied to a held call, so it goes out as a permission
// request instead of being answered by the session itself.
TEST(QuestionsRoad, an_approval_asks_permission_for_the_held_call_even_without_forms) {
  QuestionsWorld w(false);
  // The held call "c1" is set up twice with the same content: here inside the assistant's reply in
  // the conversation, and below as a `ToolRequest` entity awaiting approval.
  message::AssistantMessage reply;
  reply.content.push_back(message::ToolCall{
      message::CallId::provider("c1"),
      message::ToolFunction{"shell", parse(R"({"command":"ls"})"), std::nullopt}, std::nullopt});
  gantry_core::conversation::Conversation conversation;
  conversation.messages.push_back(
      std::make_shared<const message::Message>(message::Message::assistant(std::move(reply))));
  gantry_core::conversation::Meta meta;
  // The message id shows up in the call's id for the editor: 4 gives the "m4" in "A/m4/0". The
  // list of metadata has one entry for the one message, and `next_id` is one past the id in use.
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
  // The second argument links the question to the call it holds back. The choices carry the ids
  // "allow" and "deny", the same ids the permission options use.
  const ecs::Entity question = w.ask(ask_of({"allow", "deny"}, false), call);
  w.start(question);
  EXPECT_EQ(w.session().tool_call_ids.at(call), "A/m4/0");

  Editor::Asked asked = w.editor.next_request();
  EXPECT_EQ(asked.method, "session/request_permission");
  EXPECT_EQ(asked.params["toolCall"]["title"], "ls");
  EXPECT_EQ(asked.params["toolCall"]["kind"], "execute");
  asked.responder->respond(parse(R"({"outcome":{"outcome":"selected","optionId":"allow"}})"));
  // The response arrives over the connection, so the test first takes the answer and then reads
  // the decision.
  EXPECT_EQ(w.take_answer().choices, std::vector<std::string>{"allow"});
  EXPECT_EQ(w.decided(question), parse(R"({"choices":["allow"]})"));

  // The call starting now is reported in progress, and nothing else.
  w.start(call);
  Editor::Asked update = w.editor.next_notification();
  EXPECT_EQ(update.params,
            parse(R"({"sessionId":"1-2","update":{"sessionUpdate":"tool_call_update",)"
                  R"("toolCallId":"A/m4/0","status":"in_progress"}})"));
  // This call belongs to no agent and was never given an id for the editor, so starting it must
  // send nothing.
  const ecs::Entity unknown = w.world().spawn(gantry_ecs::tools::ToolRequest{}).id();
  w.start(unknown);
  EXPECT_TRUE(w.editor.quiet());
}

TEST(QuestionsRoad, an_answer_changes_nothing_once_its_question_is_settled_or_decided) {
  QuestionsWorld w(true);
  const ecs::Entity settled = w.ask(ask_of({"a"}, false));
  // Once the question is settled, the late answer is dropped and the decision stays open instead
  // of becoming "a".
  w.world().entity(settled).insert(stage::Settled{});
  apply_answer(w.world(), request::Answer{settled, std::vector<std::string>{"a"}, std::nullopt});
  EXPECT_EQ(w.decided(settled), std::nullopt);

  const ecs::Entity decided = w.ask(ask_of({"a"}, false));
  // The first decision stands: "before" is still there after an answer that picks "a".
  w.world().get_mut<stage::Decision>(decided)->decide(stage::Outcome::text("before"), "x");
  apply_answer(w.world(), request::Answer{decided, std::vector<std::string>{"a"}, std::nullopt});
  EXPECT_EQ(w.decided(decided), json::Value("before"));

  const ecs::Entity gone = w.ask(ask_of({"a"}, false));
  w.world().entity(gone).despawn();
  // The entity no longer exists, so there is nothing to compare. The call just has to return
  // without failing.
  apply_answer(w.world(), request::Answer{gone, std::nullopt, std::nullopt});
}

TEST(QuestionsRoad, a_picker_is_shown_as_text_and_closed) {
  QuestionsWorld w(false);
  // An empty object is enough to declare notices. They are set before the picker is spawned
  // because the spawn itself brings about the reaction.
  w.session().client_capabilities.session.emplace();
  w.session().client_capabilities.session->notices = json::Value::object();
  Picker picker;
  picker.title = "Model";
  const ecs::Entity entity = w.world().spawn(std::move(picker)).id();
  // The picker is already gone when the spawn returns, with no update of the app in between.
  EXPECT_FALSE(w.world().contains(entity));
  Editor::Asked notice = w.editor.next_notification();
  EXPECT_EQ(notice.params["update"]["sessionUpdate"], "notice");
  EXPECT_EQ(notice.params["update"]["severity"], "warning");
}

}  // namespace
}  // namespace gantry_acp::session::questions
