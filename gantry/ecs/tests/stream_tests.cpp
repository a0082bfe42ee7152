// Streaming a running model call's feed into its partial text, timing, turn and messages.
#include "gantry/ecs/turn/stream.h"

#include <gtest/gtest.h>

#include "stage_fixture.h"
#include "turn_test_support.h"

namespace gantry_ecs::turn {
namespace {

namespace serve = gantry_core::serve;
using Clock = std::chrono::system_clock;

Clock::time_point at(int second) {
  return Clock::time_point(std::chrono::seconds(second));
}

serve::StreamItem piece(serve::BlockKind kind, std::string text) {
  return serve::StreamItem{serve::StreamItem::BlockDelta{0, kind, std::move(text)}};
}
serve::StreamItem answer(std::string text) {
  return piece(serve::BlockKind::text, std::move(text));
}
serve::StreamItem thought(std::string text) {
  return piece(serve::BlockKind::reasoning, std::move(text));
}

struct Streaming : testing::TurnWorld {
  ecs::Entity agent = spawn_agent();
  ecs::Entity turn = start_turn(agent);
  std::map<ecs::Entity, ecs::Sender<effects::FeedItem>> senders;
  std::uint64_t read = 0;

  // Gives the call a feed, as starting a model call does.
  void feed(ecs::Entity call) {
    auto [sender, receiver] = ecs::channel<effects::FeedItem>();
    world().insert(call, Feed{std::move(receiver), std::make_shared<std::atomic<bool>>(false)});
    senders.emplace(call, std::move(sender));
  }
  void send(ecs::Entity call, std::optional<serve::StreamItem> item, int second) {
    senders.at(call).send(effects::FeedItem{std::move(item), at(second)});
  }
  std::vector<StreamDelta> deltas() {
    std::vector<StreamDelta> out;
    const auto* messages = world().get_resource<ecs::Messages<StreamDelta>>();
    for (std::uint64_t s = std::max(read, messages->oldest_sequence());
         s < messages->next_sequence(); ++s) {
      if (const auto* delta = messages->at(s)) out.push_back(*delta);
    }
    read = messages->next_sequence();
    return out;
  }
  StreamTiming timing(ecs::Entity call) { return *world().get<StreamTiming>(call); }
};

TEST_F(Streaming, pieces_grow_the_partial_text_and_go_out_in_order) {
  const ecs::Entity call = spawn_call(turn, agent);
  feed(call);
  send(call, std::nullopt, 1);
  send(call, answer("Hel"), 2);
  send(call, thought("think"), 3);
  run(&stream_partials);

  EXPECT_EQ(*world().get<agent::Partial>(call), (agent::Partial{"Hel", "think"}));
  EXPECT_EQ(timing(call), (StreamTiming{at(1), at(3), 3}));
  EXPECT_EQ(world().get<FirstStreamed>(turn)->at, at(2));
  const auto first = deltas();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].element, answer("Hel"));
  EXPECT_EQ(first[1].element, thought("think"));
  for (const StreamDelta& delta : first) {
    EXPECT_EQ(delta.call, call);
    EXPECT_EQ(delta.agent, agent);
  }

  // A later run goes on where the first stopped; the turn's first moment stays.
  send(call, answer("lo"), 4);
  send(call, std::nullopt, 5);
  run(&stream_partials);
  EXPECT_EQ(world().get<agent::Partial>(call)->text, "Hello");
  EXPECT_EQ(timing(call), (StreamTiming{at(1), at(5), 5}));
  EXPECT_EQ(world().get<FirstStreamed>(turn)->at, at(2));
  EXPECT_EQ(deltas().size(), 1u);

  // A retry of the turn streams into its own call, not into the turn's first moment.
  const ecs::Entity retry = spawn_call(turn, agent);
  feed(retry);
  send(retry, answer("again"), 9);
  run(&stream_partials);
  EXPECT_EQ(world().get<FirstStreamed>(turn)->at, at(2));
  EXPECT_EQ(world().get<agent::Partial>(retry)->text, "again");
}

TEST_F(Streaming, calls_without_partial_agent_or_turn_still_stream) {
  // A side call: no `TurnCall`, no `Partial`, no `ForAgent`, but a `CallOf` all the same.
  const ecs::Entity side = world().spawn(SideCall{agent}, agent::CallOf{turn}).id();
  feed(side);
  send(side, answer("x"), 1);
  send(side, thought("y"), 2);
  run(&stream_partials);
  const auto out = deltas();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].agent, std::nullopt);
  EXPECT_FALSE(world().has<agent::Partial>(side));
  EXPECT_EQ(timing(side), (StreamTiming{at(1), at(2), 2}));
  EXPECT_FALSE(world().has<FirstStreamed>(turn));

  // Entries without an element are counted and nothing else.
  const ecs::Entity quiet = spawn_call(turn, agent);
  feed(quiet);
  send(quiet, std::nullopt, 3);
  send(quiet, std::nullopt, 4);
  run(&stream_partials);
  EXPECT_EQ(timing(quiet), (StreamTiming{at(3), at(4), 2}));
  EXPECT_TRUE(deltas().empty());
  EXPECT_FALSE(world().has<FirstStreamed>(turn));
}

// The answer's pieces come with the reply's own text, which the partial text views: it shows
// exactly what was handed on, while the reply reads on, and after the reply takes its text.
TEST_F(Streaming, the_partial_text_views_the_replys_text_as_far_as_it_was_handed_on) {
  const ecs::Entity call = spawn_call(turn, agent);
  feed(call);
  gantry_core::completion::ItemText reply;
  auto shared_piece = [&](std::string text) {
    const std::size_t end = reply.append(text);
    return serve::StreamItem{serve::StreamItem::BlockDelta{
        0, serve::BlockKind::text, std::move(text), {reply.shared(), end}}};
  };
  const auto changed = [&] { return world().get_ref<agent::Partial>(call).ticks().changed; };
  run(&stream_partials);
  const ecs::Tick before = changed();
  send(call, shared_piece("Hel"), 1);
  send(call, shared_piece("lo"), 2);
  reply.append(" world");  // read by the reply, not handed on yet
  run(&stream_partials);
  EXPECT_EQ(world().get<agent::Partial>(call)->text, "Hello");
  EXPECT_NE(changed(), before);
  EXPECT_EQ(deltas().size(), 2u);

  EXPECT_EQ(reply.take(), "Hello world");  // as closing the item does
  EXPECT_EQ(world().get<agent::Partial>(call)->text, "Hello");
}

TEST_F(Streaming, only_text_pieces_mark_the_partial_text_changed) {
  const ecs::Entity call = spawn_call(turn, agent);
  feed(call);
  const auto changed = [&] { return world().get_ref<agent::Partial>(call).ticks().changed; };
  const ecs::Tick before = changed();
  send(call, piece(serve::BlockKind::tool_call, R"({"a":)"), 1);
  send(call, serve::StreamItem{serve::StreamItem::Raw{json::Value::object()}}, 2);
  run(&stream_partials);
  EXPECT_EQ(changed(), before);
  EXPECT_EQ(deltas().size(), 2u);
  send(call, answer(""), 3);
  run(&stream_partials);
  EXPECT_NE(changed(), before);
}

TEST_F(Streaming, a_turn_gone_before_the_commands_apply_is_no_error) {
  testing::CapturedLog log;
  const ecs::Entity call = spawn_call(turn, agent);
  feed(call);
  send(call, answer("late"), 1);
  senders.erase(call);  // the task has gone; what it sent is still read
  run([this](StreamingCalls calls, ecs::MessageWriter<StreamDelta> out, ecs::Commands commands) {
    commands.entity(turn).despawn();  // takes its calls along before the inserts run
    stream_partials(std::move(calls), std::move(out), std::move(commands));
  });
  EXPECT_FALSE(world().contains(call));
  EXPECT_EQ(deltas().size(), 1u);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

}  // namespace
}  // namespace gantry_ecs::turn
