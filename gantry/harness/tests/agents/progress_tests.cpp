// Tool progress: the tail rule, the progress line, the stop text, and following a call's output
// pass by pass until it has an outcome.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "ecs/ecs.h"
#include "gantry/core/completion/served.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/harness/progress/progress.h"

namespace gantry_harness::testing {
namespace {

namespace msg = gantry_core::completion::message;
namespace stage = gantry_ecs::stage;
using progress::CallOutput;
using progress::ToolProgress;

std::string lines(std::size_t count, std::string_view line) {
  std::string out;
  for (std::size_t n = 0; n < count; ++n)
    out += fmt::format("{}\n", line);
  return out;
}

// The model output of a stop outcome: its one text part.
std::string stop_output(const stage::Outcome& outcome) {
  const auto* answer = outcome.as_answer();
  EXPECT_NE(answer, nullptr);
  if (!answer) return {};
  const auto& tool = std::get<gantry_core::serve::ServedAnswer::ToolCall>(answer->value);
  const auto& error = std::get<msg::ToolDisposition::Error>(tool.disposition.value).error;
  EXPECT_EQ(error.message, "stopped before it finished");
  EXPECT_EQ(error.kind, msg::ToolErrorKind::other);
  EXPECT_EQ(error.model_output.size(), 1u);
  return std::get<msg::Text>(error.model_output.at(0)).text;
}

TEST(ToolProgressText, tail_starts_at_a_line_within_the_byte_and_line_limits) {
  const std::string short_lines = lines(3000, "ab");  // 9,000 bytes
  const std::string wide = lines(3, std::string(30'000, 'x'));
  struct Case {
    std::string text;
    std::size_t tail_size;
    std::uint64_t cut;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"one\ntwo\n", 8, 0},
      {short_lines, 2000 * 3, 1000},
      {wide, 30'001, 2},                      // two lines are too much: the last alone
      {std::string(120'000, 'x'), 0, 1},      // one line beyond the limit: nothing fits
      {std::string(51'200, 'x'), 51'200, 0},  // exactly the byte limit
      {"a\n" + std::string(51'200, 'y'), 51'200, 1},
  };
  for (const Case& c : cases) {
    const progress::Tail tail = progress::output_tail(c.text);
    EXPECT_EQ(tail.text.size(), c.tail_size) << c.text.size();
    EXPECT_EQ(tail.cut, c.cut) << c.text.size();
    EXPECT_TRUE(std::string_view(c.text).ends_with(tail.text));
  }
}

TEST(ToolProgressText, progress_is_the_last_non_blank_line_without_trailing_space) {
  struct Case {
    std::string_view output;
    std::string_view line;
  };
  const Case cases[] = {
      {"building\nstep 2 of 9\n\n  \n", "step 2 of 9"},
      {"no newline at all \t", "no newline at all"},
      {"first\n  indented  ", "  indented"},
      {"crlf one\r\ncrlf two\r\n", "crlf two"},
      {" \n\t\n\r\n", ""},
      {"", ""},
      {"done\n\xc2\xa0\xe3\x80\x80\n", "done"},      // no-break and ideographic spaces
      {"caf\xc3\xa9\xe2\x80\x83\n", "caf\xc3\xa9"},  // an em space after a letter
      {"bytes \xff\n", "bytes \xff"},                // a stray byte is no space
  };
  for (const Case& c : cases)
    EXPECT_EQ(progress::progress_line(c.output), c.line) << c.output;
}

TEST(ToolProgressText, stop_text_notes_the_cut_lines_and_that_the_call_stopped) {
  struct Case {
    std::string output;
    std::uint64_t cut_before;
    std::string text;
  };
  const Case cases[] = {
      {"abcd", 0, "abcd\n[stopped before it finished]"},
      {"abcd\n", 0, "abcd\n[stopped before it finished]"},
      {"", 0, "[stopped before it finished]"},
      {"", 1, "[1 earlier lines cut]\n[stopped before it finished]"},
      {"x\n", 4, "[4 earlier lines cut]\nx\n[stopped before it finished]"},
      {lines(3000, "ab"), 0,
       "[1000 earlier lines cut]\n" + lines(2000, "ab") + "[stopped before it finished]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progress::stop_text(c.output, c.cut_before), c.text);
}

// An app that follows call output once per update, as the agent loop's Arrive stage does.
struct FollowApp {
  ecs::App app;
  FollowApp() {
    app.add_systems(ecs::Update{}, ECS_SYSTEM(gantry_harness::progress::follow_call_output));
    app.finish();
    app.cleanup();
  }
  ecs::World& world() { return app.world(); }
  std::pair<ecs::Entity, ecs::Sender<std::string>> call() {
    auto [sender, receiver] = ecs::channel<std::string>();
    const ecs::Entity entity = world().spawn(CallOutput{std::move(receiver)}).id();
    return {entity, std::move(sender)};
  }
};

TEST(ToolProgressFollow, updates_progress_and_stop_outcome_only_in_passes_with_output) {
  FollowApp follow;
  auto [call, sender] = follow.call();
  follow.app.update();
  EXPECT_FALSE(follow.world().has<ToolProgress>(call));  // no output yet: nothing set
  EXPECT_FALSE(follow.world().has<stage::IfStopped>(call));

  sender.send("12 of 40 fi");
  sender.send("les\n");
  follow.app.update();
  EXPECT_EQ(follow.world().get<ToolProgress>(call)->text, "12 of 40 files");
  EXPECT_EQ(stop_output(follow.world().get<stage::IfStopped>(call)->outcome),
            "12 of 40 files\n[stopped before it finished]");

  // A pass without output leaves what was set, even after someone else changed it.
  follow.world().insert(call, ToolProgress{"set by the tool"});
  follow.app.update();
  EXPECT_EQ(follow.world().get<ToolProgress>(call)->text, "set by the tool");

  // An empty chunk counts as output; white space gives an empty line that is still set.
  sender.send("   \n");
  follow.app.update();
  EXPECT_EQ(follow.world().get<ToolProgress>(call)->text, "12 of 40 files");
  follow.world().get_mut<CallOutput>(call)->text = " \n";
  sender.send("");
  follow.app.update();
  EXPECT_EQ(follow.world().get<ToolProgress>(call)->text, "");

  // Once the call has its outcome it is no longer followed.
  follow.world().insert(call, stage::Outcome::text("done"));
  sender.send("late\n");
  follow.app.update();
  EXPECT_EQ(follow.world().get<ToolProgress>(call)->text, "");
  EXPECT_EQ(follow.world().get<CallOutput>(call)->text, " \n");
}

TEST(ToolProgressFollow, cuts_the_buffer_once_it_passes_the_limit_in_the_same_pass) {
  struct Case {
    std::size_t bytes;
    std::size_t kept;
    std::uint64_t cut;
  };
  // Lines of 100 bytes each ("x" * 99 and a newline).
  const Case cases[] = {
      {102'400, 102'400, 0},
      {102'500, 51'200, 513},
  };
  for (const Case& c : cases) {
    FollowApp follow;
    auto [call, sender] = follow.call();
    const std::string line = std::string(99, 'x') + "\n";
    std::string output;
    while (output.size() + line.size() <= c.bytes)
      output += line;
    output += std::string(c.bytes - output.size(), 'y');
    sender.send(output);
    follow.app.update();
    const CallOutput* held = follow.world().get<CallOutput>(call);
    EXPECT_EQ(held->text.size(), c.kept) << c.bytes;
    EXPECT_EQ(held->cut_lines, c.cut) << c.bytes;
  }

  // One line beyond the limit leaves nothing but the count.
  FollowApp follow;
  auto [call, sender] = follow.call();
  sender.send(std::string(120'000, 'z'));
  follow.app.update();
  EXPECT_EQ(follow.world().get<CallOutput>(call)->text, "");
  EXPECT_EQ(follow.world().get<CallOutput>(call)->cut_lines, 1u);
  EXPECT_EQ(stop_output(follow.world().get<stage::IfStopped>(call)->outcome),
            "[1 earlier lines cut]\n[stopped before it finished]");
}

TEST(ToolProgressFollow, a_closed_channel_or_a_call_gone_before_the_insertion_fails_nothing) {
  FollowApp follow;
  auto [call, sender] = follow.call();
  sender.send("last words\n");
  { auto dropped = std::move(sender); }  // the producer is gone
  follow.app.update();
  EXPECT_EQ(follow.world().get<ToolProgress>(call)->text, "last words");
  follow.app.update();

  // Despawned by a system that runs after the follower in the same schedule: the queued
  // insertion finds no entity and is dropped.
  ecs::App app;
  app.add_systems(ecs::Update{},
                  ecs::chain(ECS_SYSTEM(gantry_harness::progress::follow_call_output),
                             ecs::system(
                                 [](ecs::World& world) {
                                   std::vector<ecs::Entity> calls;
                                   // Named: a query refers to its state, which must outlive the loop.
                                   ecs::QueryState<ecs::Entity, const CallOutput&> state(world);
                                   for (auto [entity, held] : state.query(world))
                                     calls.push_back(entity);
                                   for (ecs::Entity entity : calls)
                                     world.despawn(entity);
                                 },
                                 "test::despawn_calls")));
  app.finish();
  auto [other_sender, receiver] = ecs::channel<std::string>();
  app.world().spawn(CallOutput{std::move(receiver)});
  other_sender.send("x\n");
  app.update();
  EXPECT_EQ(app.world().entity_count(), 0u);
}

TEST(ToolProgressFollow, the_plugin_follows_calls_in_every_agent_loop_pass) {
  ecs::App app;
  app.add_plugins(gantry_ecs::AgentPlugin{}, progress::ProgressPlugin{});
  app.finish();
  app.cleanup();
  auto [sender, receiver] = ecs::channel<std::string>();
  // The loop runs in frames with an effect: the call is one.
  const ecs::Entity call = app.world().spawn(stage::Effect{}, CallOutput{std::move(receiver)}).id();
  sender.send("3 of 4\n");
  app.update();
  ASSERT_TRUE(app.world().has<ToolProgress>(call));
  EXPECT_EQ(app.world().get<ToolProgress>(call)->text, "3 of 4");
}

}  // namespace
}  // namespace gantry_harness::testing
