// Slash commands: typed lines taken over at the gate, lines run by name with their reasons for
// giving a line back, and registration.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness_app.h"
#include "trace/subscriber.h"

namespace gantry_harness::testing {
namespace {

using Kind = msg::AuthorKind::Kind;

// This resource is never inserted, so a command that asks for it can't get its parameters and
// fails before its body runs.
struct Missing {
  static constexpr std::string_view type_path = "test::Missing";
};

// Captures the log of the calling thread while alive: "LEVEL target: message" lines.
struct LogCapture : trace::Layer {
  std::vector<std::string> lines;
  void on_event(const trace::Event& event) override {
    const trace::FieldValue* message = event.field("message");
    // An event without a message field still gives a line, with nothing after the colon.
    lines.push_back(std::string(trace::level_text(event.level)) + " " + std::string(event.target) +
                    ": " + (message ? trace::render(*message) : ""));
  }
};

using CommandsTest = HarnessApp;

TEST_F(CommandsTest, OnlyTheUsersOwnUnmarkedSlashLineIsTakenOverAsACommand) {
  struct Case {
    std::string name;
    std::vector<MessagePart> parts;
    Kind author = Kind::user;
    bool literal = false;
    std::optional<std::string> args;  // none: not a command
  };
  // The first text part decides: an attachment ahead of it is skipped, but "hello" ahead of
  // "/probe x" makes the message ordinary. White space around the line and between name and
  // arguments is dropped, so "/probe  gpt-5 " gives "gpt-5", and the no-break space counts as
  // white space.
  const std::vector<Case> cases = {
      {"name and reference", {text("/probe  gpt-5 ")}, Kind::user, false, "gpt-5"},
      {"white space before the slash", {text(" \t\u00a0/probe")}, Kind::user, false, ""},
      {"attachment, then the line", {attachment(), text("/probe x")}, Kind::user, false, "x"},
      {"slash only in a later part", {text("hello"), text("/probe x")}, Kind::user, false, {}},
      {"marked literal", {text("/probe x")}, Kind::user, true, {}},
      {"from an agent", {text("/probe x")}, Kind::agent, false, {}},
      {"from a plugin", {text("/probe x")}, Kind::plugin, false, {}},
  };
  start();
  std::vector<std::pair<ecs::Entity, ecs::Entity>> sent;  // agent, message
  for (const Case& c : cases) {
    // One agent per case lets the runs be sorted out by agent after all the messages have gone
    // through the same frames.
    const ecs::Entity agent = spawn_agent();
    sent.emplace_back(agent,
                      send(agent, c.parts, DeliveryMode::Queue, author_of(c.author), c.literal));
  }
  frames(4);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto [agent, message] = sent[i];
    std::vector<Ran> ran;
    std::ranges::copy_if(recorded->ran, std::back_inserter(ran),
                         [&](const Ran& r) { return r.agent == agent; });
    if (cases[i].args) {
      EXPECT_EQ(ran, (std::vector<Ran>{{agent, "probe", *cases[i].args, DeliveryMode::Queue}}));
      EXPECT_EQ(ended(message), (Ended{"command", "gantry-harness"}));
      EXPECT_TRUE(user_texts(agent).empty());
    } else {
      EXPECT_TRUE(ran.empty());
      EXPECT_FALSE(user_texts(agent).empty());
      ASSERT_TRUE(ended(message));
      // An empty name means that the message did settle but nobody is recorded as having decided
      // it, unlike a command, which the harness decides.
      EXPECT_EQ(ended(message)->decided_by, "");
    }
  }
  EXPECT_TRUE(recorded->recalled.empty());
}

// Agent a is spawned first but its message is sent second, so the expected order shows that runs
// follow the messages and not the agents. Each run also keeps its message's delivery mode.
TEST_F(CommandsTest, TwoTypedCommandsInOnePassRunInEffectOrderEachForItsAgent) {
  start();
  const ecs::Entity a = spawn_agent();
  const ecs::Entity b = spawn_agent();
  send(b, {text("/probe first")}, DeliveryMode::Steer);
  send(a, {text("/probe second")}, DeliveryMode::Inform);
  frames(3);
  EXPECT_EQ(recorded->ran, (std::vector<Ran>{{b, "probe", "first", DeliveryMode::Steer},
                                             {a, "probe", "second", DeliveryMode::Inform}}));
}

TEST_F(CommandsTest, ALineRunByNameGivesItBackWithItsReasonsWhenUnknownOrFailed) {
  using gantry_ecs::agent::write_notice;
  // This agent only serves as the target of a notice that isn't about the agent running the
  // command.
  const ecs::Entity other = world().spawn(gantry_ecs::agent::Agent{}).id();
  // An error addressed to the running agent and one addressed to nobody both count as refusals,
  // and their texts are joined with a space in the order written.
  commands::add_slash_command(
      app, "refuse", "",
      [](ecs::In<commands::CommandArgs> args, ecs::MessageWriter<Notice> notices) {
        notices.write(Notice{"First problem.", args->agent, NoticeLevel::Error});
        notices.write(Notice{"Second problem.", std::nullopt, NoticeLevel::Error});
      });
  // Neither notice refuses the line: the error concerns another agent, and the one for the running
  // agent is only a warning.
  commands::add_slash_command(
      app, "mixed", "",
      [other](ecs::In<commands::CommandArgs> args, ecs::MessageWriter<Notice> notices) {
        notices.write(Notice{"Elsewhere.", other, NoticeLevel::Error});
        notices.write(Notice{"Careful.", args->agent, NoticeLevel::Warn});
      });
  commands::add_slash_command(app, "broken", "",
                              [](ecs::In<commands::CommandArgs>, ecs::Res<Missing>) {});
  start();
  const ecs::Entity agent = spawn_agent();
  struct Case {
    std::string line;
    std::optional<std::string> args;  // the probe's arguments when it runs
    std::string reason;               // of the `Recalled`; empty: none
  };
  // Lines are given without the slash. The name ends at the first white space, Unicode spaces
  // included, and the arguments are trimmed at both ends only, so "a  b" keeps its inner spaces.
  // Names are case-sensitive, and a blank line counts as a command with an empty name.
  const std::vector<Case> cases = {
      {"probe\tref  ", "ref", ""},
      {"\u3000probe\u00a0a  b\u2003", "a  b", ""},
      {"probe", "", ""},
      {"", {}, "Unknown command /."},
      {" \t ", {}, "Unknown command /."},
      {"Probe x", {}, "Unknown command /Probe."},
      {"refuse now", {}, "First problem. Second problem."},
      {"mixed", {}, ""},
  };
  std::vector<inbox::Recalled> expected;
  std::vector<Ran> ran;
  for (const Case& c : cases) {
    world().trigger(commands::RunCommand{agent, c.line, DeliveryMode::Inform});
    if (c.args) ran.push_back(Ran{agent, "probe", *c.args, DeliveryMode::Inform});
    // The text handed back is the line as given, untrimmed, with a slash in front, so the user
    // loses nothing of what was typed.
    if (!c.reason.empty()) expected.push_back(inbox::Recalled{agent, "/" + c.line, c.reason});
  }
  // Triggered last so that its Recalled comes last too. Its reason contains wording from the
  // parameter check and is therefore matched by a fragment, apart from the exact comparisons.
  world().trigger(commands::RunCommand{agent, "broken", DeliveryMode::Steer});
  // Recalled and Notice are messages gathered by a system in Last, so one frame has to run before
  // they can be read.
  frames(1);

  EXPECT_EQ(recorded->ran, ran);
  // This must stop the test on a mismatch, since the lines below use end() - 1 and back(), which
  // need at least one element.
  ASSERT_EQ(recorded->recalled.size(), expected.size() + 1);
  EXPECT_EQ(std::vector(recorded->recalled.begin(), recorded->recalled.end() - 1), expected);
  EXPECT_EQ(recorded->recalled.back().text, "/broken");
  EXPECT_NE(recorded->recalled.back().reason.find("failed parameter validation"), std::string::npos)
      << recorded->recalled.back().reason;
  // The refusals became reasons; the other notices are shown as usual.
  std::vector<std::string> notices;
  for (const Notice& notice : recorded->notices)
    notices.push_back(notice.text);
  EXPECT_EQ(notices, (std::vector<std::string>{"Elsewhere.", "Careful."}));
}

TEST_F(CommandsTest, TheFirstRegistrationOfANameWinsUntilItIsDisabled) {
  auto log = std::make_shared<LogCapture>();
  // The capture has to be active before the repeated registration, because the warning is logged
  // during that call.
  trace::ScopedSubscriber scope(std::make_shared<trace::Subscriber>(
      trace::Level::info, std::vector<std::shared_ptr<trace::Layer>>{log}));
  // Counts runs of the replacement handlers. Both share it, so 0 shows that the refused one never
  // ran and 1 that the later one ran once.
  auto second = std::make_shared<int>(0);
  EXPECT_FALSE(commands::add_slash_command(
      app, "probe", "again", [second](ecs::In<commands::CommandArgs>) { ++*second; }));
  EXPECT_EQ(log->lines, (std::vector<std::string>{
                            "WARN gantry_harness::commands: command not registered: /probe exists; "
                            "insert `Disabled` on it to replace it"}));
  start();
  const ecs::Entity agent = spawn_agent();
  world().trigger(commands::RunCommand{agent, "probe one", DeliveryMode::Steer});
  EXPECT_EQ(recorded->ran.size(), 1u);
  EXPECT_EQ(*second, 0);

  const std::optional<ecs::Entity> first = commands::find_slash_command(world(), "/probe");
  ASSERT_TRUE(first);
  // The lookup takes the name with its slash and, like running a line, respects case.
  EXPECT_FALSE(commands::find_slash_command(world(), "/PROBE"));
  // Disabling frees the name without removing the command. Until another is registered, "probe
  // two" finds nothing and is given back as unknown.
  world().entity(*first).insert(ecs::Disabled{});
  world().trigger(commands::RunCommand{agent, "probe two", DeliveryMode::Steer});
  // Registration also works after start(), and the new command serves the very next line.
  EXPECT_TRUE(commands::add_slash_command(app, "probe", "replaced",
                                          [second](ecs::In<commands::CommandArgs>) { ++*second; }));
  world().trigger(commands::RunCommand{agent, "probe three", DeliveryMode::Steer});
  frames(1);
  // The recorded run is still the one from "probe one", so the disabled command received neither
  // of the later lines.
  EXPECT_EQ(recorded->ran.size(), 1u);
  EXPECT_EQ(*second, 1);
  EXPECT_EQ(recorded->recalled,
            (std::vector<inbox::Recalled>{{agent, "/probe two", "Unknown command /probe."}}));
}

}  // namespace
}  // namespace gantry_harness::testing
