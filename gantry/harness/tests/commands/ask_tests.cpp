// Questions: the request a question carries, answers typed by the user, and picks on questions.
#include <gtest/gtest.h>

#include "harness_app.h"

namespace gantry_harness::testing {
namespace {

using ask::Ask;
using ask::Choice;
using pick::Chosen;
using pick::Pick;

using AskTest = HarnessApp;

// The request's name and payload text.
std::pair<std::string, std::string> request_of(ecs::World& world, ecs::Entity question) {
  // Both an entity without a request and a request of another kind give a pair of empty strings,
  // so a comparison with "ask" fails cleanly instead of reading through null.
  const auto* request = world.get<stage::EffectRequest>(question);
  if (!request) return {};
  const auto* custom =
      std::get_if<gantry_core::serve::ServedRequest::Custom>(&request->request.value);
  if (!custom) return {};
  // A missing kind becomes an empty string. The payload is compared as dumped text, which makes
  // the order of its keys part of what the test checks.
  return {custom->kind ? *custom->kind : "", custom->payload.dump()};
}

TEST_F(AskTest, AddingAQuestionMakesItAnAskEffectWithItsJsonForm) {
  // Shows which fields are written even when unset: title, body, choices and free_text. The others
  // are left out until they are set.
  Ask minimal{.title = "Go on?"};
  // Choice "a" leaves out checked and more, while "b" writes both, with checked ahead of more
  // despite their order here.
  Ask example{.title = "Which?",
              .choices = {{.id = "a", .label = "A"},
                          {.id = "b", .label = "B", .more = "about b", .checked = true}}};
  Ask full{.title = "T",
           .body = "B",
           .initial = "start",
           .free_text = true,
           .multiline = true,
           .inline_ = true,
           .multiple = true};
  const std::vector<std::pair<Ask, std::string>> cases = {
      {minimal, R"({"title":"Go on?","body":"","choices":[],"free_text":false})"},
      {example, R"({"title":"Which?","body":"","choices":[{"id":"a","label":"A"},)"
                R"({"id":"b","label":"B","checked":true,"more":"about b"}],"free_text":false})"},
      {full, R"({"title":"T","body":"B","choices":[],"free_text":true,"initial":"start",)"
             R"("multiline":true,"inline":true,"multiple":true})"},
  };
  start();
  const ecs::Entity agent = spawn_agent();
  for (const auto& [question, json] : cases) {
    const ecs::Entity entity = world().spawn(question, stage::ForAgent{agent}).id();
    // No frame has run since the spawn, so the effect marker and the request must be in place as
    // soon as the Ask is added.
    EXPECT_TRUE(world().has<stage::Effect>(entity));
    EXPECT_EQ(request_of(world(), entity), (std::pair<std::string, std::string>{"ask", json}));
    // A later change of the question keeps its first request.
    world().entity(entity).insert(Ask{.title = "changed"});
    EXPECT_EQ(request_of(world(), entity).second, json);
  }
}

// Each case has its own agent and so its own question and message. That lets all of them pass
// through the same frames without one message answering another case's question.
TEST_F(AskTest, TheUsersTypedTextAnswersTheFirstOpenQuestionThatTakesIt) {
  struct Case {
    std::string name;
    Ask question;
    // When false, the question belongs to a second agent, and text sent to the first one must not
    // answer it.
    bool same_agent = true;
    std::vector<MessagePart> parts;
    bool literal = false;
    std::optional<std::string> answer;  // the question's outcome; none: it stays open
  };
  const Ask free{.title = "Name?", .free_text = true};
  // The two slash cases differ by the literal flag: "/probe" runs as a command and leaves the
  // question open, while "/probe x" marked literal becomes the answer with its slash. A message
  // holding only an attachment still answers, with empty text.
  const std::vector<Case> cases = {
      {"one word", free, true, {text("Ada")}, false, R"({"text":"Ada"})"},
      {"a command", free, true, {text("/probe")}, false, {}},
      {"a literal slash line", free, true, {text("/probe x")}, true, R"({"text":"/probe x"})"},
      {"inline question",
       {.title = "Name?", .free_text = true, .inline_ = true},
       true,
       {text("Ada")},
       false,
       {}},
      {"no typed answers", {.title = "Name?"}, true, {text("Ada")}, false, {}},
      {"another agent's question", free, false, {text("Ada")}, false, {}},
      {"only an attachment", free, true, {attachment()}, false, R"({"text":""})"},
  };
  start();
  struct Sent {
    ecs::Entity agent, question, message;
  };
  std::vector<Sent> sent;
  for (const Case& c : cases) {
    const ecs::Entity agent = spawn_agent();
    const ecs::Entity asked = c.same_agent ? agent : spawn_agent();
    const ecs::Entity question = world().spawn(c.question, stage::ForAgent{asked}).id();
    sent.push_back({agent, question, send(agent, c.parts, DeliveryMode::Queue, {}, c.literal)});
  }
  frames(4);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Sent& s = sent[i];
    if (cases[i].answer) {
      // The question is credited to the person who typed, but the message that carried the answer
      // is settled by the harness itself.
      EXPECT_EQ(ended(s.question), (Ended{*cases[i].answer, "person"}));
      EXPECT_EQ(ended(s.message), (Ended{"answer", "gantry-harness"}));
      // Text used as an answer must not also appear in the agent's conversation.
      EXPECT_TRUE(user_texts(s.agent).empty());
      // The entity is despawned by now, yet ended() above still finds its result because the
      // recorder copied it when the outcome was inserted.
      EXPECT_FALSE(world().contains(s.question));  // settled and gone
    } else {
      EXPECT_FALSE(ended(s.question));
      EXPECT_TRUE(world().has<Ask>(s.question));
      // The message went on: to the command, or to the agent.
      if (cases[i].name == "a command") {
        EXPECT_EQ(ended(s.message), (Ended{"command", "gantry-harness"}));
      } else {
        EXPECT_FALSE(user_texts(s.agent).empty());
      }
    }
  }
  // Across all cases one run is expected, so neither the literal line nor an answer may have
  // started the command too.
  EXPECT_EQ(recorded->ran.size(), 1u);  // the command of "a command"
}

TEST_F(AskTest, TwoOpenQuestionsAreAnsweredInEffectOrderAndAClosedOneTakesNoText) {
  start();
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity closed =
      world().spawn(Ask{.title = "0", .free_text = true}, stage::ForAgent{agent}).id();
  const ecs::Entity first =
      world().spawn(Ask{.title = "1", .free_text = true}, stage::ForAgent{agent}).id();
  const ecs::Entity second =
      world().spawn(Ask{.title = "2", .free_text = true}, stage::ForAgent{agent}).id();
  // A person's pick with no choice closes the question. This happens before any text is sent, so
  // "one" has to skip the oldest question and go to the next.
  world().trigger(Pick::person(closed, std::nullopt));
  send(agent, {text("one")});
  // These frames let "one" settle the first question before "two" is sent, so each text meets a
  // different oldest open question.
  frames(2);
  send(agent, {text("two")});
  frames(3);
  EXPECT_EQ(ended(closed), (Ended{"failed: The user closed the question.", "person"}));
  EXPECT_EQ(ended(first), (Ended{R"({"text":"one"})", "person"}));
  EXPECT_EQ(ended(second), (Ended{R"({"text":"two"})", "person"}));
}

TEST_F(AskTest, APickDecidesAnOpenQuestionOnlyWhenItFits) {
  struct Case {
    std::string name;
    bool multiple = false;
    // The numbers are positions in the question's choices, counted from 0. No value at all means
    // closing the question, which differs from a Chosen that is empty.
    std::optional<Chosen> chosen;
    pick::PickedBy by;
    std::optional<Ended> decided;  // none: the question stays open
  };
  // Positions {2, 0, 2} come out as a and c, sorted and without the repeat. With three choices the
  // valid positions are 0 to 2, so {0, 3} is refused as a whole and position 0 isn't kept. An
  // empty Chosen decides nothing, but a note without a choice is enough.
  const std::vector<Case> cases = {
      {"closed", false, std::nullopt, {}, Ended{"failed: The user closed the question.", "person"}},
      {"a choice with a note",
       false,
       Chosen{{1}, "note"},
       {},
       Ended{R"({"choices":["b"],"text":"note"})", "person"}},
      {"text only", false, Chosen{{}, "just this"}, {}, Ended{R"({"text":"just this"})", "person"}},
      {"several, in position order",
       true,
       Chosen{{2, 0, 2}, {}},
       {},
       Ended{R"({"choices":["a","c"]})", "person"}},
      {"by a plugin", false, Chosen{{0}, {}}, pick::PickedBy::of_plugin("helper"),
       Ended{R"({"choices":["a"]})", "helper"}},
      {"two where one is taken", false, Chosen{{0, 1}, {}}, {}, {}},
      {"out of range", true, Chosen{{0, 3}, {}}, {}, {}},
      {"nothing at all", false, Chosen{}, {}, {}},
  };
  start();
  const ecs::Entity agent = spawn_agent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh question for each case keeps an earlier decision, or a question left open, from
    // affecting the next one.
    const ecs::Entity question = world()
                                     .spawn(Ask{.title = "Pick",
                                                .choices = {{.id = "a"}, {.id = "b"}, {.id = "c"}},
                                                .free_text = true,
                                                .multiple = c.multiple},
                                            stage::ForAgent{agent})
                                     .id();
    world().trigger(Pick{question, c.chosen, c.by});
    // The decision is read straight after the trigger, without a frame, so a pick has to take
    // effect immediately.
    const auto& decision = *world().get<stage::Decision>(question);
    if (!c.decided) {
      EXPECT_FALSE(decision.is_decided());
      continue;
    }
    ASSERT_TRUE(decision.is_decided());
    // An absent decided_by stands for the user, the same reading the recorder in the fixture uses.
    EXPECT_EQ((Ended{summary(*decision.outcome), decision.decided_by.value_or("person")}),
              *c.decided);
    // The first decision stays.
    world().trigger(Pick::person(question, std::nullopt));
    // Closing an already decided question must not replace its outcome with the failure text.
    EXPECT_EQ(summary(*world().get<stage::Decision>(question)->outcome), c.decided->outcome);
    // Deciding doesn't despawn the question by itself. No frame has run here, unlike in the typed
    // answer test, where the entity is gone afterwards.
    EXPECT_TRUE(world().contains(question));
  }
  // Picks aimed at questions are used up by them and raise no Picked event.
  EXPECT_TRUE(recorded->picked.empty());
}

}  // namespace
}  // namespace gantry_harness::testing
