// Tool calls in the order of their reply: a call waits while an earlier conflicting call is
// unsettled, goes on once it settles, and a retried call stands for the one it replaced.
#include <gtest/gtest.h>

#include "tool_calls_fixture.h"
#include "turn_test_support.h"

namespace gantry_ecs::tools {
namespace {

using namespace call_tests;

struct ReplyOrder : ToolCalls {
  // Stands for the id of the model call's effect. A call belongs to the pending reply when its
  // effect's parent equals the turn's pending reply, so both sides must carry this same value.
  static constexpr std::uint64_t reply = 77;

  ecs::Entity agent = spawn_agent();
  ecs::Entity turn = start_turn(agent);

  ReplyOrder() { world().insert(turn, agent::Turn{0, reply}); }

  // The table rows fill these fields by position, so `{reads_anything, false, true, true}` means
  // unsettled, started and waiting. A field put in the middle would shift the meaning of rows that
  // may still compile.
  struct Spec {
    std::optional<Touches> footprint;
    bool settled = false;
    bool started = false;
    bool waiting = false;
    std::string id = {};
  };

  // Without an id of its own a call is named by its position, `c0`, `c1` and so on. Calls of one
  // reply that share an id are treated as one, so `n` must differ between calls meant to be
  // distinct.
  ecs::Entity reply_call(const Spec& spec, std::size_t n) {
    ToolRequest request{std::get<msg::ToolCall>(
        TurnWorld::tool_call(spec.id.empty() ? "c" + std::to_string(n) : spec.id, "t"))};
    stage::Effect effect;
    effect.parent = reply;
    auto entity = world().spawn(std::move(request), std::move(effect), agent::CallOf{turn},
                                stage::ForAgent{agent}, stage::Admitted{});
    if (spec.footprint) entity.insert(Footprint{*spec.footprint});
    if (spec.settled) entity.insert(stage::Settled{});
    if (spec.started) entity.insert(stage::Started{});
    if (spec.waiting) entity.insert(stage::Waiting{});
    return entity.id();
  }

  std::vector<bool> waiting(const std::vector<ecs::Entity>& calls) {
    std::vector<bool> out;
    for (const ecs::Entity call : calls)
      out.push_back(world().has<stage::Waiting>(call));
    return out;
  }
};

TEST_F(ReplyOrder, a_call_waits_while_an_earlier_conflicting_call_is_unsettled) {
  const Touches x = reads({R"(C:\x)"});
  struct Case {
    std::string name;
    std::vector<Spec> calls;
    std::vector<bool> waiting;
  };
  // Two path footprints conflict when they overlap and one of them writes: `C:\w` contains
  // `C:\w\a.txt`, so that reader waits, while the reader of `C:\x` goes on. A call with no
  // footprint waits even behind a mere reader and holds back the next one. `independent()` passes
  // a reader but not a writer. A started call keeps the waiting mark it has, whichever it is, yet
  // still holds later calls back.
  const std::vector<Case> cases = {
      {"reader below a writer",
       {{writes({R"(C:\w\a.txt)"})}, {reads({R"(C:\w)"})}, {x}},
       {false, true, false}},
      {"readers of anything", {{reads_anything}, {reads_anything}}, {false, false}},
      {"no footprint waits and holds back",
       {{x}, {std::nullopt}, {reads({R"(C:\y)"})}},
       {false, true, true}},
      {"independent after a writer",
       {{writes({R"(C:\x)"})}, {Touches::independent()}},
       {false, true}},
      {"independent after a reader", {{reads_anything}, {Touches::independent()}}, {false, false}},
      {"settled earlier call", {{writes_anything, true}, {reads_anything}}, {false, false}},
      {"a waiting call is released", {{x}, {reads_anything, false, false, true}}, {false, false}},
      {"a started call keeps not waiting",
       {{writes_anything}, {reads_anything, false, true}},
       {false, false}},
      {"a started call keeps waiting",
       {{reads_anything}, {reads_anything, false, true, true}},
       {false, true}},
      {"a started call holds later ones back",
       {{writes_anything, false, true}, {reads_anything}},
       {false, true}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<ecs::Entity> calls;
    for (std::size_t i = 0; i < test.calls.size(); ++i)
      calls.push_back(reply_call(test.calls[i], i));
    run(&turn::wait_in_order);
    EXPECT_EQ(waiting(calls), test.waiting);
    // The rows share one turn and reuse the ids `c0`, `c1` and so on, so calls left over would
    // hold back or stand in for those of the next row.
    for (const ecs::Entity call : calls)
      world().despawn(call);
  }
}

TEST_F(ReplyOrder, a_waiting_call_goes_on_once_the_earlier_one_settles) {
  const ecs::Entity writer = reply_call({writes({R"(C:\w\a.txt)"})}, 0);
  const ecs::Entity reader = reply_call({reads({R"(C:\w)"})}, 1);
  run(&turn::wait_in_order);
  EXPECT_EQ(waiting({writer, reader}), (std::vector<bool>{false, true}));
  // The settled mark alone releases the reader, no outcome is needed; the waiting mark changes
  // only at the next run of the system.
  world().insert(writer, stage::Settled{});
  run(&turn::wait_in_order);
  EXPECT_EQ(waiting({writer, reader}), (std::vector<bool>{false, false}));
}

TEST_F(ReplyOrder, a_retried_call_is_represented_by_its_successor_once) {
  const ecs::Entity first = reply_call({writes_anything, false, false, false, "a"}, 0);
  const ecs::Entity retried = reply_call({writes_anything, false, false, false, "b"}, 1);
  const ecs::Entity successor = reply_call({reads_anything, false, false, false, "b"}, 2);
  world().insert(retried, stage::SupersededBy{successor});
  const ecs::Entity last = reply_call({reads_anything, false, false, false, "c"}, 3);

  const agent::Calls listed = *world().get<agent::Calls>(turn);
  std::vector<ecs::Entity> collected;
  std::vector<ecs::Entity> reused;
  run([&](turn::ReplyCall lookup) {
    std::vector<turn::ReplyCallRow> fresh;
    turn::pending_reply_rows(reply, listed, lookup, fresh);
    // Column 12 of the row is the call's entity; the index follows the order of columns in
    // `ReplyCallRow` and moves with it.
    for (const turn::ReplyCallRow& row : fresh)
      collected.push_back(std::get<12>(row));
    // Rows into a vector that holds rows already replace them.
    std::vector<turn::ReplyCallRow> rows;
    turn::pending_reply_rows(reply, listed, lookup, rows);
    turn::pending_reply_rows(reply, listed, lookup, rows);
    for (const turn::ReplyCallRow& row : rows)
      reused.push_back(std::get<12>(row));
  });
  EXPECT_EQ(collected, (std::vector<ecs::Entity>{first, successor, last}));
  EXPECT_EQ(reused, collected);
  // `retried` writes anything and comes after an unsettled writer, so it would wait if it were
  // examined; it stays unmarked because only its successor stands for it. The successor and `last`
  // wait behind `first`.
  run(&turn::wait_in_order);
  EXPECT_EQ(waiting({first, retried, successor, last}),
            (std::vector<bool>{false, false, true, true}));
}

TEST_F(ReplyOrder, a_long_reply_keeps_one_row_per_call_id_wherever_the_repeat_falls) {
  // 40 distinct ids, then repeats of an early id and of one past the 32nd.
  std::vector<ecs::Entity> calls;
  for (std::size_t i = 0; i < 40; ++i)
    calls.push_back(reply_call({reads_anything}, i));
  // Neither repeat is linked by `SupersededBy`: the earlier entity with the id keeps the row, so
  // 43 calls give 41 rows, `c0` to `c39` and `d`.
  reply_call({reads_anything, false, false, false, "c3"}, 40);
  reply_call({reads_anything, false, false, false, "c35"}, 41);
  const ecs::Entity fresh = reply_call({reads_anything, false, false, false, "d"}, 42);
  calls.push_back(fresh);

  const agent::Calls listed = *world().get<agent::Calls>(turn);
  std::vector<ecs::Entity> collected;
  run([&](turn::ReplyCall lookup) {
    std::vector<turn::ReplyCallRow> rows;
    turn::pending_reply_rows(reply, listed, lookup, rows);
    for (const turn::ReplyCallRow& row : rows)
      collected.push_back(std::get<12>(row));
  });
  EXPECT_EQ(collected, calls);
}

TEST_F(ReplyOrder, a_turn_without_a_pending_reply_is_left_alone) {
  world().insert(turn, agent::Turn{0, std::nullopt});
  const ecs::Entity a = reply_call({writes_anything}, 0);
  // With a reply pending, `c` would wait behind `a`. Here it gets no mark, and the mark `b` was
  // spawned with is not removed either.
  const ecs::Entity b = reply_call({writes_anything, false, false, true}, 1);
  const ecs::Entity c = reply_call({writes_anything}, 2);
  run(&turn::wait_in_order);
  EXPECT_EQ(waiting({a, b, c}), (std::vector<bool>{false, true, false}));
}
}  // namespace
}  // namespace gantry_ecs::tools
