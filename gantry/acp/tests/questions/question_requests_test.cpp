// Questions to the editor: the requests, the reading of answers and pickers (the whole road from
// a started `Ask` to its decided `Decision` is in questions_test.cpp).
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
#include "connection_ends.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/session/questions/questions.h"
#include "gantry/ecs/turn/stream.h"
#include "gantry/harness/pick/pick.h"
#include "questions_support.h"
#include "rpc/transport.h"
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

// No world stands behind this entity. The functions that read answers just carry it through to the
// result.
const ecs::Entity some_entity{7, 1};

// ---- requests ----

TEST(QuestionRequests, an_elicitation_form_follows_the_question) {
  struct Case {
    Ask ask;
    std::string expected;  // the request as encoded
  };
  // With neither choices nor free text the form has no fields, which leaves `properties` empty and
  // `required` out. The body follows the title after a blank line.
  Ask with_body = ask_of({}, false);
  with_body.body = "More.";
  Ask initial = ask_of({}, true);
  initial.initial = "x";
  // A single choice is a string with `oneOf`, and a multiple choice is an array whose items use
  // `anyOf`. A field is required when it is the one way to answer. With choices and free text
  // together either will do, so `required` is left out.
  const std::vector<Case> cases = {
      {ask_of({"a", "b"}, false),
       R"({"mode":"form","sessionId":"1-2","requestedSchema":{"type":"object","properties":{"choice":)"
       R"({"type":"string","oneOf":[{"const":"a","title":"label a"},{"const":"b","title":"label b"}]}},)"
       R"("required":["choice"]},"message":"Which?"})"},
      {ask_of({"a", "b"}, false, true),
       R"({"mode":"form","sessionId":"1-2","requestedSchema":{"type":"object","properties":{"choice":)"
       R"({"type":"array","items":{"anyOf":[{"const":"a","title":"label a"},{"const":"b","title":"label b"}]}}},)"
       R"("required":["choice"]},"message":"Which?"})"},
      {initial,
       R"({"mode":"form","sessionId":"1-2","requestedSchema":{"type":"object","properties":{"text":)"
       R"({"type":"string","default":"x"}},"required":["text"]},"message":"Which?"})"},
      {ask_of({"a"}, true),
       R"({"mode":"form","sessionId":"1-2","requestedSchema":{"type":"object","properties":{"choice":)"
       R"({"type":"string","oneOf":[{"const":"a","title":"label a"}]},"text":{"type":"string"}}},)"
       R"("message":"Which?"})"},
      {with_body,
       R"({"mode":"form","sessionId":"1-2","requestedSchema":{"type":"object","properties":{}},)"
       R"("message":"Which?\n\nMore."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(protocol::encode(elicitation_request("1-2", c.ask)), parse(c.expected));
  }
}

TEST(QuestionRequests, a_permission_request_shows_the_held_call) {
  // The provider's id "c1" does not reach the editor: the request carries the id passed in,
  // "A/m3/0", by which the editor knows the call.
  gantry_ecs::tools::ToolRequest request{message::ToolCall{
      message::CallId::provider("c1"),
      message::ToolFunction{"read", parse(R"({"path":"notes/a.txt"})"), std::nullopt},
      std::nullopt}};
  gantry_basics::approval::NeedsApproval approval{{{"x", "reads a file"}, {"y", "outside"}}};
  const json::Value asked =
      protocol::encode(permission_request("1-2", "A/m3/0", request, &approval, "/work/project"));
  // The title and `rawInput` keep the path as the call gave it, while the location is joined to
  // the working directory: "/work/project" and "notes/a.txt" give "/work/project/notes/a.txt". The
  // reasons for approval become one text with a line for each, and their keys "x" and "y" are not
  // shown.
  EXPECT_EQ(asked,
            parse(R"({"sessionId":"1-2","toolCall":{"toolCallId":"A/m3/0","kind":"read",)"
                  R"("status":"pending","title":"read notes/a.txt","content":[{"type":"content",)"
                  R"("content":{"type":"text","text":"reads a file\noutside"}}],)"
                  R"("locations":[{"path":"/work/project/notes/a.txt"}],)"
                  R"("rawInput":{"path":"notes/a.txt"}},"options":[)"
                  R"({"optionId":"allow","name":"Allow","kind":"allow_once"},)"
                  R"({"optionId":"deny","name":"Deny","kind":"reject_once"}]})"));
  const json::Value bare =
      protocol::encode(permission_request("1-2", "A/m3/0", request, nullptr, "/work/project"));
  // Without an approval there are no reasons to show, and the member is absent instead of being an
  // empty list.
  EXPECT_FALSE(bare["toolCall"].contains("content"));
}

// ---- answers ----

TEST(QuestionAnswers, an_elicitation_answer_is_checked_against_the_question) {
  using Choices = std::optional<std::vector<std::string>>;
  // Two kinds of emptiness must be kept apart in `choices`: no value means the question was closed
  // without an answer, while an empty list is an answer with nothing picked, as when only text was
  // typed.
  struct Case {
    Ask ask;
    std::string response;  // "error" for an error response
    Choices choices;
    std::optional<std::string> text;
  };
  const Ask single = ask_of({"a", "b"}, false);
  const Ask multiple = ask_of({"a", "b"}, false, true);
  const Ask typed = ask_of({}, true);
  const Ask both = ask_of({"a", "b"}, true);
  const Choices closed = std::nullopt;
  // An answer counts as a whole or not at all: `["a","z"]` with the text "t" gives neither choices
  // nor text, because "z" was not offered. The JSON type must fit too, so a single choice sent as
  // an array, a number in the list and a number as text each close the question. Declining,
  // cancelling, accepting without content, an unrelated object and an error response end the same
  // way.
  const std::vector<Case> cases = {
      {single, R"({"action":"accept","content":{"choice":"b"}})",
       Choices(std::vector<std::string>{"b"}), std::nullopt},
      {single, R"({"action":"accept","content":{"choice":"c"}})", closed, std::nullopt},
      {single, R"({"action":"accept","content":{"choice":["a"]}})", closed, std::nullopt},
      {single, R"({"action":"accept","content":{"text":"hello"}})", closed, std::nullopt},
      {multiple, R"({"action":"accept","content":{"choice":["a","b"]}})",
       Choices(std::vector<std::string>{"a", "b"}), std::nullopt},
      {multiple, R"({"action":"accept","content":{"choice":[]}})",
       Choices(std::vector<std::string>{}), std::nullopt},
      {multiple, R"({"action":"accept","content":{"choice":["a","z"],"text":"t"}})", closed,
       std::nullopt},
      {multiple, R"({"action":"accept","content":{"choice":[1]}})", closed, std::nullopt},
      {typed, R"({"action":"accept","content":{"text":"hello"}})",
       Choices(std::vector<std::string>{}), "hello"},
      {typed, R"({"action":"accept","content":{"text":5}})", closed, std::nullopt},
      {both, R"({"action":"accept","content":{"text":"mine"}})",
       Choices(std::vector<std::string>{}), "mine"},
      {both, R"({"action":"accept","content":{"choice":"a","text":"why"}})",
       Choices(std::vector<std::string>{"a"}), "why"},
      {single, R"({"action":"decline"})", closed, std::nullopt},
      {single, R"({"action":"cancel"})", closed, std::nullopt},
      {single, R"({"action":"accept"})", closed, std::nullopt},
      {single, R"({"outcome":"selected"})", closed, std::nullopt},
      {single, "error", closed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    // The marker "error" is not JSON, so it has to be picked out before parsing. It stands for a
    // request that the editor answered with an error.
    rpc::Result<json::Value> response =
        c.response == "error"
            ? rpc::Result<json::Value>(std::unexpected(rpc::Error{-32603, "x", {}}))
            : rpc::Result<json::Value>(parse(c.response));
    const request::Answer answer = choice_answer(some_entity, c.ask, response);
    // The entity comes back even when the question is closed, since whoever applies the answer
    // must still find the question to decide it.
    EXPECT_EQ(answer.entity, some_entity);
    EXPECT_EQ(answer.choices, c.choices);
    EXPECT_EQ(answer.text, c.text);
  }
}

TEST(QuestionAnswers, a_permission_is_allowed_only_by_the_allow_option) {
  // Anything but a selected option with the exact id "allow" denies the call. "Allow" fails on its
  // capital letter, and a bare string as the outcome fails on its shape even though it reads
  // "allow". A cancelled dialog and an error response deny as well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"outcome":{"outcome":"selected","optionId":"allow"}})", "allow"},
      {R"({"outcome":{"outcome":"selected","optionId":"deny"}})", "deny"},
      {R"({"outcome":{"outcome":"selected","optionId":"Allow"}})", "deny"},
      {R"({"outcome":{"outcome":"cancelled"}})", "deny"},
      {R"({"outcome":"allow"})", "deny"},
      {"error", "deny"},
  };
  for (const auto& [response, expected] : cases) {
    SCOPED_TRACE(response);
    rpc::Result<json::Value> result =
        response == "error" ? rpc::Result<json::Value>(std::unexpected(rpc::Error{-32000, "x", {}}))
                            : rpc::Result<json::Value>(parse(response));
    const request::Answer answer = permission_answer(some_entity, result);
    // Unlike a form's answer, a failed permission request does not leave the choices without a
    // value: it yields the explicit choice "deny", so the held call gets a decision.
    EXPECT_EQ(answer.choices, std::vector<std::string>{expected});
    EXPECT_EQ(answer.text, std::nullopt);
  }
}

// ---- pickers ----

TEST(QuestionPickers, the_text_lists_at_most_ten_commands) {
  // The items are numbered from zero and their commands have no slash, which the shown text adds:
  // "model 0" is listed as "/model 0".
  const auto picker_with = [](std::size_t count, bool secret = false) {
    Picker picker;
    picker.title = "Model";
    picker.secret = secret;
    for (std::size_t i = 0; i < count; ++i)
      picker.items.push_back(PickItem{"l", "model " + std::to_string(i), {}, {}, false});
    return picker;
  };
  const std::string ten =
      "/model 0, /model 1, /model 2, /model 3, /model 4, /model 5, /model 6, /model 7, /model 8, "
      "/model 9";
  EXPECT_EQ(picker_text(picker_with(10)),
            "Model: this client cannot show a list to pick from; type one of: " + ten);
  // Eleven items are one past the limit: the text lists 0 to 9 and ends in an ellipsis in place of
  // "/model 10".
  EXPECT_EQ(
      picker_text(picker_with(11)),
      "Model: this client cannot show a list to pick from; type one of: " + ten + ", \xE2\x80\xA6");
  // With no items there is no command to suggest, so the text sends the user to a terminal.
  EXPECT_EQ(picker_text(picker_with(0)),
            "Model: this client cannot show this question; answer it in gantry in a terminal.");
  // Secrecy takes precedence over the list. The picker has three commands, yet none is offered,
  // because typing the secret here would show it on the screen.
  EXPECT_EQ(picker_text(picker_with(3, true)),
            "Model: this client would show it as you type. Type it in `gantry` in a terminal, with "
            "this agent's GANTRY_HOME, then open a new session here: this one does not read what "
            "is saved meanwhile.");
}

}  // namespace
}  // namespace gantry_acp::session::questions
