// Questions to the editor: the whole road from a started `Ask` to its decided `Decision` over an
// in-memory editor, for forms, a declined form, no forms and a removed question (approvals, late
// answers and pickers are in questions_approval_test.cpp, the requests and the reading of answers
// in question_requests_test.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/acp/session/questions/questions.h"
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

TEST(QuestionsRoad, two_forms_pending_at_once_each_decide_their_own_question) {
  // Both requests are open at the same time, and the second is answered first. If answers were
  // matched by the order of arrival, the text "hello" would land on the first question, so each
  // response has to lead back to its own entity.
  QuestionsWorld w(true);
  const ecs::Entity first = w.ask(ask_of({"a", "b"}, false));
  const ecs::Entity second = w.ask(ask_of({}, true));
  w.start(first);
  w.start(second);
  EXPECT_EQ(w.session().question_tasks.size(), 2u);

  Editor::Asked one = w.editor.next_request();
  Editor::Asked two = w.editor.next_request();
  EXPECT_EQ(one.method, "elicitation/create");
  // A form requiring `text` can only come from the second question, which confirms that requests
  // leave in the order the questions were started.
  EXPECT_EQ(two.params["requestedSchema"]["required"], parse(R"(["text"])"));
  two.responder->respond(parse(R"({"action":"accept","content":{"text":"hello"}})"));
  EXPECT_EQ(w.take_answer().entity, second);
  one.responder->respond(parse(R"({"action":"accept","content":{"choice":"b"}})"));
  EXPECT_EQ(w.take_answer().entity, first);

  EXPECT_EQ(w.decided(first), parse(R"({"choices":["b"]})"));
  EXPECT_EQ(w.decided(second), parse(R"({"text":"hello"})"));
  // An answer from the user leaves this empty, whereas a decision the session makes on its own is
  // signed "gantry-acp".
  EXPECT_EQ(w.world().get<stage::Decision>(first)->decided_by, std::nullopt);
}

TEST(QuestionsRoad, a_declined_form_closes_the_question) {
  QuestionsWorld w(true);
  const ecs::Entity question = w.ask(ask_of({"a"}, false));
  w.start(question);
  w.editor.next_request().responder->respond(parse(R"({"action":"decline"})"));
  // Declining yields an answer without choices, and applying it decides the question as a failure,
  // so the question does not stay pending.
  EXPECT_EQ(w.take_answer().choices, std::nullopt);
  EXPECT_EQ(w.decided(question), json::Value("failure"));
}

TEST(QuestionsRoad, without_forms_a_question_is_answered_at_once_by_the_session) {
  QuestionsWorld w(false);
  const ecs::Entity question = w.ask(ask_of({"a"}, true));
  w.start(question);
  // Starting the question decides it in place. No response is awaited, no task is kept and nothing
  // is sent to the editor.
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
  // The request is taken before the question is removed, so it has surely reached the editor and
  // its id is known for the comparison below.
  Editor::Asked asked = w.editor.next_request();
  // Removing the `Ask` component is enough: the entity itself stays, but the task is dropped at
  // once and the editor is told to cancel the request.
  w.world().entity(question).remove<Ask>();
  EXPECT_TRUE(w.session().question_tasks.empty());
  Editor::Asked withdrawn = w.editor.next_notification();
  EXPECT_EQ(withdrawn.method, "$/cancel_request");
  EXPECT_EQ(withdrawn.params["requestId"], asked.responder->id());
  // The editor may answer before it has seen the cancellation. Such a response is valid in itself
  // but must no longer produce an answer.
  asked.responder->respond(parse(R"({"action":"accept","content":{"choice":"a"}})"));
  EXPECT_TRUE(w.no_answer());
}

}  // namespace
}  // namespace gantry_acp::session::questions
