// Ending turns: a stopped turn answers its unsettled calls and starts no new one, and a failed
// turn takes its request back, tells the user and keeps only the answer's call results.
#include <gtest/gtest.h>

#include "turn_commit_support.h"

namespace gantry_ecs::testing {
namespace {

// The three tool calls are put in three different states before the stop, because the text each
// one is answered with depends on how far it had got.
TEST_F(Commit, stopped_turn_answers_its_unsettled_calls_and_ends_without_a_new_call) {
  const Running r = running_turn(*this);
  // Committing this reply gives the turn one tool request per call, which the next lines move on
  // by hand instead of running any tool.
  settle(r.call, stage::Outcome::completion(reply(
                     {tool_call("c1", "read"), tool_call("c2", "write"), tool_call("c3", "list")},
                     msg::StopReason::Kind::tool_use)));
  commit();
  const auto calls = calls_with<tools::ToolRequest>(r.turn);
  for (const ecs::Entity call : calls)
    world().insert(call, stage::Admitted{});
  // Started with a footprint that only reads: stopping it can be reported as harmless to repeat.
  world().insert(
      calls[0], stage::Started{},
      tools::Footprint{gantry_core::serve::Touches::reads(gantry_core::serve::Reach::anything())});
  // Started with no footprint, so nothing shows that it only read, and the answer has to warn that
  // it may have partly run.
  world().insert(calls[1], stage::Started{});
  // The third call is admitted but never started. The hold pointing at it must be gone after the
  // stop, or it would outlive the call it was holding back.
  const ecs::Entity hold = world().spawn(stage::HoldOf{calls[2]}).id();
  world().insert(r.turn, agent::TurnOutcome::stopped());
  commit();
  // Reads the message out of a call's error disposition. std::get throws on any other alternative,
  // so a call answered with a success fails the test here too.
  auto text_of = [&](ecs::Entity call) {
    const auto& disposition =
        std::get<ServedAnswer::ToolCall>(world().get<stage::Outcome>(call)->as_answer()->value)
            .disposition;
    return std::get<msg::ToolDisposition::Error>(disposition.value).error.message;
  };
  EXPECT_EQ(text_of(calls[0]),
            "Stopped: the user stopped the turn. It only read; run it again if you still need it.");
  EXPECT_EQ(
      text_of(calls[1]),
      "Stopped: the user stopped the turn. It may have partly run; check before running it again.");
  EXPECT_EQ(text_of(calls[2]), "Not run: the user stopped the turn.");
  EXPECT_FALSE(world().contains(hold));

  // Once all three calls are marked settled, the next commit joins their answers into one user
  // message with three parts. The count of model calls stays at one, so the stopped turn did not
  // ask the model again.
  for (const ecs::Entity call : calls)
    world().insert(call, stage::Settled{});
  commit();
  EXPECT_EQ(calls_with<turn::TurnCall>(r.turn).size(), 1u);
  EXPECT_EQ(std::get<msg::Message::User>(last_message(r.agent).value).content.size(), 3u);
  run(&turn::end_turns);
  run(&turn::end_turns);
  EXPECT_FALSE(world().has<agent::ActiveTurn>(r.agent));
}

TEST_F(Commit, failed_turn_takes_the_request_back_and_tells_the_user) {
  struct Case {
    std::vector<std::string> typed;  // the user's request after the last answer; empty: none
    std::string reason;
    std::vector<std::string> notices;
    std::vector<std::string> recalled;
  };
  const std::string file = "<file path=\"a.txt\">\nbody</file>";
  // The expected first notice is the reason with its first letter in upper case and one closing
  // full stop: "why?" gives "Why.", "ßad!" gives "SSad." and an empty reason gives just ".". Two
  // typed parts come back joined by a blank line. The file block is taken out but not handed back
  // as text, so a second notice says so. With nothing typed, the second notice asks for a message
  // instead.
  const Case cases[] = {
      {{"fix it"}, "the provider is down.", {"The provider is down."}, {"fix it"}},
      {{"one", "two"}, "why?", {"Why."}, {"one\n\ntwo"}},
      {{file}, "", {".", std::string(turn::taken_out_text)}, {}},
      {{}, "ßad!", {"SSad.", std::string(turn::send_to_go_on_text)}, {}},
  };
  for (const auto& c : cases) {
    // All cases share one world, so notices left from the case before would break both the full
    // comparison and the check of the front notice.
    world().get_resource_mut<ecs::Messages<agent::Notice>>()->clear();
    const ecs::Entity agent = spawn_agent();
    say(agent, "earlier");
    std::vector<gantry_core::conversation::Entry> answer(1);
    answer[0].message = std::make_shared<const msg::Message>(
        msg::Message::assistant(msg::AssistantMessage{{text("earlier answer")}, {}, {}}));
    gantry_core::conversation::add_stop_note(conversation(agent), std::move(answer));
    if (!c.typed.empty()) {
      // Each typed string becomes its own text part of a single user message, so taking back the
      // request removes one message however many parts it has.
      std::vector<msg::UserContent> parts;
      for (const auto& t : c.typed)
        parts.emplace_back(msg::Text{t, {}, {}});
      std::vector<gantry_core::conversation::Entry> request(1);
      request[0].message =
          std::make_shared<const msg::Message>(msg::Message::user(std::move(parts)));
      gantry_core::conversation::add_stop_note(conversation(agent), std::move(request));
    }
    const ecs::Entity turn = start_turn(agent);
    world().insert(turn, agent::TurnOutcome::failed(c.reason));
    run(&turn::end_turns);

    std::vector<std::string> texts;
    for (const auto& n : notices())
      texts.push_back(n.text);
    EXPECT_EQ(texts, c.notices) << c.reason;
    EXPECT_EQ(notices().front().level, agent::NoticeLevel::Error);
    // "earlier" and its answer remain in every case: a typed request makes three messages and is
    // removed, while the last case has only these two from the start.
    EXPECT_EQ(conversation(agent).messages.size(), 2u) << c.reason;
    const auto* unanswered = world().get<inbox::Unanswered>(agent);
    // A missing component counts as an empty list, so the cases that recall nothing pass whether
    // or not it was added.
    EXPECT_EQ(unanswered ? unanswered->texts : std::vector<std::string>{}, c.recalled);
    EXPECT_FALSE(world().has<agent::ActiveTurn>(agent));
  }
}

// The failure notice of a turn whose model call failed tells a front to drop what that call
// streamed, as a retry's notice does; a turn that failed after its reply came in does not.
TEST_F(Commit, a_turn_failed_by_its_model_call_tells_the_front_to_drop_what_it_streamed) {
  for (const bool call_failed : {true, false}) {
    SCOPED_TRACE(call_failed);
    world().get_resource_mut<ecs::Messages<agent::Notice>>()->clear();
    const Running r = running_turn(*this);
    if (call_failed) {
      settle(r.call, stage::Outcome::failure(0, "the stream was cut"));
    } else {
      // The turn is already marked failed when its reply settles, so the failure does not come
      // from the model call.
      world().insert(r.turn, agent::TurnOutcome::failed("the answer was refused"));
      settle(r.call, stage::Outcome::completion(reply({text("Hi.")}, msg::StopReason::Kind::stop)));
    }
    commit();
    run(&turn::end_turns);
    run(&turn::end_turns);
    ASSERT_FALSE(world().has<agent::ActiveTurn>(r.agent));
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices().front().level, agent::NoticeLevel::Error);
    EXPECT_EQ(notices().front().drops_streamed, call_failed) << notices().front().text;
  }
}

TEST_F(Commit, failed_turn_keeps_the_answers_call_results_and_drops_what_came_after) {
  const ecs::Entity agent = spawn_agent();
  say(agent, "go");
  auto push = [&](msg::Message message) {
    std::vector<gantry_core::conversation::Entry> entries(1);
    entries[0].message = std::make_shared<const msg::Message>(std::move(message));
    gantry_core::conversation::add_stop_note(conversation(agent), std::move(entries));
  };
  push(msg::Message::assistant(
      msg::AssistantMessage{{tool_call("c1", "read"), tool_call("c2", "list")},
                            {},
                            msg::StopReason{msg::StopReason::Kind::tool_use, {}}}));
  auto result = [](std::string id) {
    return msg::UserContent(msg::ToolResult{
        msg::CallId::provider(std::move(id)), "read", {msg::Text{"r", {}, {}}}, false});
  };
  push(msg::Message::user({result("c1"), result("c2"), msg::Text{"and then this", {}, {}}}));
  // Taken before the errored reply is added, while the last entry is still the user message with
  // the results.
  const std::uint64_t request_id = conversation(agent).meta.back().id;
  // A reply that errored after it: no answer, dropped.
  push(msg::Message::assistant(
      msg::AssistantMessage{{text("half")}, {}, msg::StopReason::error("cut")}));

  const ecs::Entity turn = start_turn(agent);
  world().insert(turn, agent::TurnOutcome::failed("cut"));
  run(&turn::end_turns);

  const auto& history = conversation(agent);
  // Four messages went in: "go", the tool calls, the results with the trailing text, and the
  // errored reply. Only the last is dropped whole.
  ASSERT_EQ(history.messages.size(), 3u);
  // The same id shows that the user message was trimmed under its own entry. Of its three parts
  // the two results stay, since the tool calls before them need their answers, and the text goes
  // back to the user.
  EXPECT_EQ(history.meta.back().id, request_id);
  const auto& kept = std::get<msg::Message::User>(history.messages.back()->value).content;
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<msg::ToolResult>(kept[1]));
  EXPECT_EQ(world().get<inbox::Unanswered>(agent)->texts,
            std::vector<std::string>{"and then this"});
  // The conversation still ends in a user message: the request is marked kept.
  EXPECT_EQ(history.halted, gantry_core::conversation::Halt::kept);
}

}  // namespace
}  // namespace gantry_ecs::testing
