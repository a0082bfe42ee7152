// The end of a prompt: the stop reason of each way a turn ends, no answer while work is open,
// the closes that waited answered after the prompt, a cancel declining the prompt's waiting
// messages and stopping the turn, and usage reported only when the cost moves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "gantry/acp/session/settle.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/memory/store.h"
#include "trace/subscriber.h"
#include "turns_world.h"

namespace gantry_acp::session {
namespace {

namespace msg = gantry_core::completion::message;
using gantry_ecs::agent::TurnOutcome;
using protocol::StopReason;
using testing::TurnsWorld;

// Runs the session's systems by hand, one frame at a time, on a TurnsWorld, and reads the answers
// from its router. The systems meet in the Session: `running_prompt` holds the responder and the
// outcome, `cancelled` changes both the answer and the wait, and `deferred_closes` are answered
// after the prompt. With no work open, settle needs two runs to answer, the first only noting that
// the work is over. In the frames that write the log, the order is the log write, the notices,
// then settle, so a failed write is told before the answer.
TurnOutcome replied(msg::StopReason::Kind kind) {
  msg::AssistantMessage reply;
  reply.stop = msg::StopReason{kind, ""};
  return TurnOutcome::replied(msg::Message::assistant(std::move(reply)));
}

TEST(PromptAnswer, follows_the_table_of_stop_reasons) {
  struct Case {
    bool cancelled;
    std::optional<TurnOutcome> outcome;
    // Either a stop reason, which becomes a result, or a text, which becomes an error.
    PromptAnswer expected;
  };
  // A cancel wins over any outcome, even a failure. With no cancel, a stop without a reason still
  // counts as cancelled. The step limit is known only by its exact text: the last row differs from
  // the one before by a final full stop and falls back to end_turn. A missing outcome, or a reply
  // that is not an assistant's message, ends as end_turn too.
  const std::vector<Case> cases = {
      {true, replied(msg::StopReason::Kind::length), StopReason::cancelled},
      {true, TurnOutcome::failed("boom"), StopReason::cancelled},
      {false, std::nullopt, StopReason::end_turn},
      {false, replied(msg::StopReason::Kind::length), StopReason::max_tokens},
      {false, replied(msg::StopReason::Kind::stop), StopReason::end_turn},
      {false, TurnOutcome::replied(msg::Message::user({})), StopReason::end_turn},
      {false, TurnOutcome::failed("the provider said no"), std::string("the provider said no")},
      {false, TurnOutcome::stopped(), StopReason::cancelled},
      {false, TurnOutcome::stopped("reached the most steps a turn may take"),
       StopReason::max_turn_requests},
      {false, TurnOutcome::stopped("reached the most steps a turn may take."),
       StopReason::end_turn},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(prompt_answer(cases[i].cancelled, cases[i].outcome), cases[i].expected) << i;
  }
}

TEST(OpenWork, counts_turns_messages_and_effects_that_are_not_done) {
  using gantry_ecs::stage::Effect;
  using gantry_ecs::stage::Outcome;
  using gantry_ecs::stage::Started;
  struct Case {
    std::string name;
    // Gets the world's agent, as a turn is tied to its agent through TurnOf.
    std::function<void(ecs::World&, ecs::Entity)> spawn;
    bool open;
  };
  // An effect is open before it starts and again once its outcome is in, but not while it runs.
  // Restored turns and effects, settled messages and the request to exit never count, so they
  // can't hold back an answer.
  const std::vector<Case> cases = {
      {"nothing", [](ecs::World&, ecs::Entity) {}, false},
      {"a turn", [](ecs::World& w, ecs::Entity a) { w.spawn(gantry_ecs::agent::TurnOf{a}); }, true},
      {"a restored turn",
       [](ecs::World& w, ecs::Entity a) {
         w.spawn(gantry_ecs::agent::TurnOf{a}, gantry_ecs::restore::Restored{});
       },
       false},
      {"a message", [](ecs::World& w, ecs::Entity) { w.spawn(gantry_ecs::inbox::Incoming{}); },
       true},
      {"a settled message",
       [](ecs::World& w, ecs::Entity) {
         w.spawn(gantry_ecs::inbox::Incoming{}, gantry_ecs::stage::Settled{});
       },
       false},
      {"an effect to start", [](ecs::World& w, ecs::Entity) { w.spawn(Effect{}); }, true},
      {"a running effect", [](ecs::World& w, ecs::Entity) { w.spawn(Effect{}, Started{}); }, false},
      {"an answered effect",
       [](ecs::World& w, ecs::Entity) { w.spawn(Effect{}, Started{}, Outcome::text("x")); }, true},
      {"the exit",
       [](ecs::World& w, ecs::Entity) {
         w.spawn(Effect{}, gantry_harness::host::exit::ExitRequest{});
       },
       false},
      {"a restored effect",
       [](ecs::World& w, ecs::Entity) { w.spawn(Effect{}, gantry_ecs::restore::Restored{}); },
       false},
  };
  for (const Case& c : cases) {
    // A new world for each row, so that one row's entities don't count as open work in the next.
    TurnsWorld w;
    c.spawn(w.world, w.agent);
    EXPECT_EQ(w.world.run_system_cached([](OpenWork work) { return open_work(work); }), c.open)
        << c.name;
  }
}

TEST(Settle, answers_once_no_work_is_open_and_then_the_closes_that_waited) {
  TurnsWorld w;
  // The outcome is already there, so the turn entity spawned below is all that holds the answer
  // back.
  w.session().running_prompt.emplace(
      RunningPrompt{{}, w.router.responder(4), TurnOutcome::stopped()});
  w.session().deferred_closes.push_back(w.router.responder(5));
  w.session().deferred_closes.push_back(w.router.responder(6));
  const ecs::Entity turn = w.world.spawn(gantry_ecs::agent::TurnOf{w.agent}).id();

  w.world.run_system_cached(settle);
  EXPECT_TRUE(w.router.quiet());
  EXPECT_TRUE(w.session().running_prompt);

  // The work is over: the answer waits for the next frame, after this one's last write.
  w.world.despawn(turn);
  w.world.run_system_cached(settle);
  EXPECT_TRUE(w.router.quiet());
  // The second run in a row without open work is the one that answers.
  w.world.run_system_cached(settle);
  w.world.flush();
  const json::Value answer = w.router.next();
  EXPECT_EQ(answer["id"], 4);
  // The turn was stopped with no reason given, which the table above maps to "cancelled".
  EXPECT_EQ(answer["result"], json::parse(R"({"stopReason":"cancelled"})").value());
  // The closes follow in the order they were queued, 5 and then 6, each with an empty object as
  // its result.
  EXPECT_EQ(w.router.next()["id"], 5);
  const json::Value second = w.router.next();
  EXPECT_EQ(second["id"], 6);
  EXPECT_EQ(second["result"], json::Value::object());
  EXPECT_FALSE(w.session().running_prompt);
  EXPECT_TRUE(w.session().deferred_closes.empty());
  // One exit for the two closes. The next test, which has no close waiting, expects none.
  EXPECT_EQ(*w.exits, 1);
}

TEST(Settle, answers_a_failed_turn_with_its_text_as_an_internal_error) {
  TurnsWorld w;
  w.session().running_prompt.emplace(
      RunningPrompt{{}, w.router.responder(4), TurnOutcome::failed("the model went away")});
  w.world.run_system_cached(settle);
  EXPECT_TRUE(w.router.quiet());
  w.world.run_system_cached(settle);
  w.world.flush();
  // -32603 is JSON-RPC's code for an internal error; the failure's own text is the message.
  EXPECT_EQ(testing::error_of(w.router.next()),
            testing::error_value(-32603, "the model went away"));
  EXPECT_EQ(*w.exits, 0);
}

// The warnings the code under test logs, on the test's thread.
class Warnings final : public trace::Layer {
 public:
  // Keeps warnings only, each flattened to one line of "name=value; " pairs. The semicolon after
  // every value lets a test match a value up to its end, as with "open=1 effect waiting to start;"
  // below.
  void on_event(const trace::Event& event) override {
    if (event.level != trace::Level::warn) return;
    std::string line;
    for (const trace::Field& field : event.fields) {
      line += std::string(field.name) + "=" + trace::render(field.value) + "; ";
    }
    lines.push_back(std::move(line));
  }
  // Read straight by the test, which keeps its own shared pointer to the layer after handing it to
  // the subscriber.
  std::vector<std::string> lines;
};

// Every prompt ends: once no turn runs, work left open after a failed turn or after the editor's
// cancel holds the answer only `open_work_limit`; work left open beside an answered turn, or
// beside a turn still running, holds it as long as it lasts.
TEST(Settle, a_failed_or_cancelled_prompt_waits_for_work_left_open_only_so_long) {
  using gantry_ecs::stage::Effect;
  struct Case {
    std::string name;
    std::optional<TurnOutcome> outcome;
    bool cancelled;
    bool turn_runs;
    std::string answer;  // "" when it keeps waiting
  };
  // The limit applies when the prompt failed or was cancelled and no turn runs. Rows with an empty
  // answer miss one of the two: a turn still runs, the turn was answered, or there is no outcome
  // and no cancel. Where a failure and a cancel meet, the cancel decides the answer.
  const std::vector<Case> cases = {
      {"failed", TurnOutcome::failed("status 401"), false, false,
       R"({"code":-32603,"message":"status 401"})"},
      {"cancelled", std::nullopt, true, false, R"({"stopReason":"cancelled"})"},
      {"cancelled, a turn still running", std::nullopt, true, true, ""},
      {"failed, then cancelled", TurnOutcome::failed("status 401"), true, false,
       R"({"stopReason":"cancelled"})"},
      {"answered", replied(msg::StopReason::Kind::stop), false, false, ""},
      {"failed, another turn still running", TurnOutcome::failed("status 401"), false, true, ""},
      {"no outcome yet", std::nullopt, false, false, ""},
  };
  for (const Case& c : cases) {
    // Each row runs on both sides of the limit, since a row that gets an answer past it must still
    // be waiting within it.
    for (const bool past_limit : {false, true}) {
      const std::string label = c.name + (past_limit ? ", past the limit" : ", within it");
      TurnsWorld w;
      auto warnings = std::make_shared<Warnings>();
      // The subscriber is in force only for this pass, so each pass counts its own warnings from
      // zero.
      trace::ScopedSubscriber scope(std::make_shared<trace::Subscriber>(
          trace::Level::info, std::vector<std::shared_ptr<trace::Layer>>{warnings}));
      // Zero makes the deadline pass at once, and an hour can't run out during the test, so
      // neither side needs to sleep.
      w.session().open_work_limit =
          past_limit ? std::chrono::milliseconds(0) : std::chrono::hours(1);
      w.session().running_prompt.emplace(RunningPrompt{{}, w.router.responder(4), c.outcome});
      w.session().cancelled = c.cancelled;
      // No system run here starts effects, so this one stays open to the end of the pass, through
      // the second prompt too.
      w.world.spawn(Effect{});  // an effect that never starts
      if (c.turn_runs) w.world.spawn(gantry_ecs::agent::TurnOf{w.agent});
      // More frames than an answer needs, so a prompt that is still waiting afterwards is held by
      // a rule and not by the one-frame delay.
      for (int frame = 0; frame < 3; ++frame) {
        w.world.run_system_cached(settle);
        w.world.flush();
      }
      // While it waits, the prompt keeps its place and nothing is logged: the warning belongs to
      // giving up, not to waiting.
      if (c.answer.empty() || !past_limit) {
        EXPECT_TRUE(w.router.quiet()) << label;
        EXPECT_TRUE(w.session().running_prompt) << label;
        EXPECT_TRUE(warnings->lines.empty()) << label;
        continue;
      }
      const json::Value answer = w.router.next();
      EXPECT_EQ(answer["id"], 4) << label;
      const json::Value expected = json::parse(c.answer).value();
      // A failure is answered under "error" and a cancel under "result"; the expected text fits
      // whichever is present.
      EXPECT_EQ(answer.contains("error") ? answer["error"] : answer["result"], expected) << label;
      EXPECT_FALSE(w.session().running_prompt) << label;
      // Cleared with the answer. A deadline left behind would already have passed when the next
      // prompt came, and would cut its wait short.
      EXPECT_FALSE(w.session().open_work_deadline) << label;
      // Settle ran three times but warns once for the prompt.
      ASSERT_EQ(warnings->lines.size(), 1U) << label;
      const std::string& line = warnings->lines.front();
      EXPECT_NE(line.find(open_work_text), std::string::npos) << line;
      EXPECT_NE(line.find("open=1 effect waiting to start;"), std::string::npos) << line;
      EXPECT_TRUE(w.router.quiet()) << label;

      // The wait is not left tripped: the next prompt, with the same work still open, waits its
      // own time and is answered once in its turn.
      w.session().open_work_limit = std::chrono::hours(1);
      // The same outcome again, with a new responder id, so a late second answer to prompt 4 can't
      // be taken for this one's.
      w.session().running_prompt.emplace(RunningPrompt{{}, w.router.responder(5), c.outcome});
      w.world.run_system_cached(settle);
      w.world.flush();
      EXPECT_TRUE(w.router.quiet()) << label << ": the next prompt";
      w.session().open_work_limit = std::chrono::milliseconds(0);
      // The run above set a deadline an hour away. Lowering the limit doesn't move a deadline
      // already set, so it is dropped here and the next run takes a new one from the zero limit.
      w.session().open_work_deadline.reset();
      for (int frame = 0; frame < 3; ++frame) {
        w.world.run_system_cached(settle);
        w.world.flush();
      }
      EXPECT_EQ(w.router.next()["id"], 5) << label << ": the next prompt";
      EXPECT_TRUE(w.router.quiet()) << label << ": the next prompt";
      // One warning for each of the two prompts.
      EXPECT_EQ(warnings->lines.size(), 2U) << label << ": the next prompt";
    }
  }
}

// A disk whose appends fail, as a full one does.
class FullDisk final : public gantry_memory::Disk {
 public:
  // Only appending is replaced; the other operations are the base class's. The store can thus be
  // set up as usual, and the first failure comes when the log is written.
  gantry_memory::StoreResult<void> append(const std::filesystem::path&, std::string_view) override {
    return std::unexpected(
        gantry_memory::StoreError::io(gantry_memory::IoKind::other, "no space left on device"));
  }
};

// The session log of the world on a store in a folder of its own whose disk is full (removed
// with the value).
struct FullDiskLog {
  // The process id in the folder's name keeps test processes that run at the same time apart.
  explicit FullDiskLog(TurnsWorld& w, const std::string& name)
      : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    // An earlier process with the same id may have left its folder behind.
    std::filesystem::remove_all(folder);
    auto store = std::make_shared<gantry_memory::LocalStore>(folder, std::make_shared<FullDisk>());
    gantry_ecs::session_log::install_session_store(w.world, store, {});
    // The log is switched on only once the store is in place.
    w.world.resource<gantry_ecs::session_log::SessionLog>().switch_on();
  }
  ~FullDiskLog() { std::filesystem::remove_all(folder); }
  const std::filesystem::path folder;
};

// The last frame of a turn whose log cannot be written: the notice goes out before the answer.
TEST(Settle, a_turn_whose_log_write_fails_tells_of_it_before_its_answer) {
  TurnsWorld w;
  FullDiskLog disk(w, "corvella-acp-settle");
  const auto& log = w.world.resource<gantry_ecs::session_log::SessionLog>();
  // Gives the log something to write. The failure comes later, when write_while_prompted takes it
  // to the disk.
  log.save_state("a", "gantry_ecs::test::Kept", json::Value(1), true);
  // No turn runs and no work is open, so settle could answer in the second frame; the notice has
  // to be out by then.
  w.session().running_prompt.emplace(RunningPrompt{{}, w.router.responder(4), std::nullopt});

  // The notices run between the write and settle, so the failure of a frame's write is sent before
  // settle can answer in that frame.
  for (int frame = 0; frame < 2; ++frame) {
    w.world.run_system_cached(write_while_prompted);
    w.world.run_system_cached(output::notices);
    w.world.run_system_cached(settle);
  }
  w.world.flush();
  const json::Value notice = w.router.next();
  EXPECT_EQ(notice["method"], "session/update");
  // Only the fixed start of the notice is looked for, anywhere in the written message, as the rest
  // depends on the log's path and the error.
  EXPECT_NE(json::write(notice).find("The session is no longer saved: writing the log "),
            std::string::npos)
      << json::write(notice);
  EXPECT_EQ(w.router.next()["id"], 4);
}

// The turn's end changes a saved value (its usage), which the last schedule of that frame saves
// and writes after the frame's settle: its failure, too, is told before the answer.
TEST(Settle, a_value_saved_after_the_turns_last_frame_tells_its_failure_before_the_answer) {
  TurnsWorld w;
  FullDiskLog disk(w, "corvella-acp-settle-late");
  const auto& log = w.world.resource<gantry_ecs::session_log::SessionLog>();
  w.session().running_prompt.emplace(RunningPrompt{{}, w.router.responder(4), std::nullopt});

  auto update = [&] {
    w.world.run_system_cached(write_while_prompted);
    w.world.run_system_cached(output::notices);
    w.world.run_system_cached(settle);
  };
  // The log has nothing to write yet. Settle finds no open work and puts the answer off to the
  // next frame.
  update();
  // The frame's last schedule: the saved value, then the log's write.
  log.save_state("a", "gantry_ecs::test::Usage", json::Value(3), true);
  // This write fails after the frame's notices and settle have run, so only the next update can
  // tell of it.
  w.world.run_system_cached(gantry_ecs::session_log::write_logs);
  // The notices come before settle here, so the failure goes out ahead of answer 4. Had settle
  // answered in the first update, the notice would have come after it.
  update();
  w.world.flush();
  const json::Value notice = w.router.next();
  EXPECT_NE(json::write(notice).find("The session is no longer saved: writing the log "),
            std::string::npos)
      << json::write(notice);
  EXPECT_EQ(w.router.next()["id"], 4);
  EXPECT_FALSE(w.session().running_prompt);
}

TEST(StopCancelled, declines_the_waiting_messages_and_stops_the_turn) {
  using gantry_ecs::stage::Decision;
  TurnsWorld w;
  w.session().running_prompt.emplace(RunningPrompt{{}, w.router.responder(4), std::nullopt});
  // Both messages carry Prompted and differ only in their Decision: this one is still undecided.
  const ecs::Entity waiting =
      w.world.spawn(gantry_ecs::inbox::Incoming{}, Prompted{}, Decision{}).id();
  Decision taken;
  // Decided before the cancel, by someone else: the cancel must leave it alone.
  taken.decide(gantry_ecs::stage::Outcome::text("delivered"), "someone");
  const ecs::Entity decided = w.world.spawn(gantry_ecs::inbox::Incoming{}, Prompted{}, taken).id();

  w.world.run_system_cached(stop_cancelled);  // not cancelled: nothing
  w.world.flush();
  EXPECT_FALSE(w.world.get<Decision>(waiting)->is_decided());

  // The flag alone makes the difference: the same system did nothing to this world a moment ago.
  w.session().cancelled = true;
  w.world.run_system_cached(stop_cancelled);
  w.world.flush();
  const Decision* declined = w.world.get<Decision>(waiting);
  // Declining means deciding the message with the text "cancelled" under the session's own name,
  // so it no longer waits to be delivered.
  EXPECT_EQ(declined->outcome, gantry_ecs::stage::Outcome::text("cancelled"));
  EXPECT_EQ(declined->decided_by, "gantry-acp");
  EXPECT_EQ(w.world.get<Decision>(decided)->decided_by, "someone");
  // Exactly one stop, for the session's agent. The run before the cancel added none.
  EXPECT_EQ(*w.stops, std::vector<ecs::Entity>{w.agent});
}

TEST(Usage, reports_the_cost_only_when_it_moves) {
  TurnsWorld w;
  gantry_basics::telemetry::usage::SessionUsage usage;
  usage.usage.total.cost = 0.10;
  w.world.insert_resource(usage);

  // `reported_cost` is still unset; the opening sets it with its own first usage update, and until
  // then this system stays silent even though the cost is not zero.
  w.world.run_system_cached(session::usage);  // not opened yet: no cost reported
  EXPECT_TRUE(w.router.quiet());

  // Equal to the total, as after an opening that reported 0.10, so there is nothing new to tell.
  w.session().reported_cost = 0.10;
  w.world.run_system_cached(session::usage);
  EXPECT_TRUE(w.router.quiet());

  w.world.get_resource_mut<gantry_basics::telemetry::usage::SessionUsage>()->usage.total.cost =
      0.12;
  w.world.run_system_cached(session::usage);
  const json::Value update = w.router.next()["params"]["update"];
  EXPECT_EQ(update["sessionUpdate"], "usage_update");
  EXPECT_EQ(update["cost"], json::parse(R"({"amount":0.12,"currency":"USD"})").value());
  // The cost just sent becomes the new mark, which is why the run below, with the total still at
  // 0.12, sends nothing.
  EXPECT_EQ(w.session().reported_cost, 0.12);
  w.world.run_system_cached(session::usage);
  EXPECT_TRUE(w.router.quiet());
}

}  // namespace
}  // namespace gantry_acp::session
