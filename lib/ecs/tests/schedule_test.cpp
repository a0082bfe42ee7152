// Schedules: order from sets, chains and before/after; run conditions; build errors; running by
// label; error reporting; run hooks and listings.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ecs {
namespace {

using test::Journal;

// Checks how a World orders and runs systems, mostly by building a schedule under this label and
// comparing a journal of names with the expected order. Systems made by step() append their name
// to a shared Journal resource, and run() clears that journal, runs the schedule and hands back
// what was written. Stage and Enter values serve as set labels, so tests can order groups of
// systems against one another. Tests about errors, conditions and hooks instead watch captured log
// lines, counters or vectors that their closures hold by reference, which must outlive the runs.
struct Pass {
  static constexpr std::string_view type_path = "test::Pass";
};
enum class Stage : unsigned char { Arrive, Review, Commit };
// These strings show up in build errors and in Enter's text, so changing one changes the messages
// the tests expect.
std::string_view label_name(Stage stage) {
  switch (stage) {
    case Stage::Arrive:
      return "Arrive";
    case Stage::Review:
      return "Review";
    case Stage::Commit:
      return "Commit";
  }
  // Reached only for a value outside the three enumerators, since each case returns.
  return "?";
}
// A separate label type wrapping a Stage: Enter{Review} and Review are two different sets although
// they hold the same value.
struct Enter {
  Stage stage;
};
std::string label_name(const Enter& enter) {
  return fmt::format("Enter({})", label_name(enter.stage));
}

// Used both as a component and as a resource. As a resource, count differing from quiet means
// something moved since the last settling; both start at 0, so a fresh one reads as settled.
struct Moved {
  int count = 0;
  int quiet = 0;
};

// A system that appends its name to the Journal.
SystemConfigs step(const char* name) {
  // The closure keeps the bare pointer and reads it at run time, so name must outlive the system;
  // string literals do.
  return system([name](ResMut<Journal> journal) { journal->entries.push_back(name); }, name);
}

std::vector<std::string> run(World& world, const Label& label) {
  // Without the clear, a second run in one test would also return the names from the first.
  world.resource_mut<Journal>()->entries.clear();
  // This holds even when single systems fail, because their errors go to the error handler and not
  // into this result.
  EXPECT_TRUE(world.run_schedule(label));
  return world.resource<Journal>().entries;
}

// The journal is created up front because step() systems take it as a required resource. pass()
// looks the schedule up afresh on each call, creating it the first time.
struct EcsSchedules : ::testing::Test {
  EcsSchedules() { world.init_resource<Journal>(); }
  Schedule& pass() { return world.schedules().entry(Pass{}); }
  World world;
};

// A system passes over the parameters that keep the default check, apply and defer; those that
// have their own are called.
TEST(EcsSystemParams, only_the_steps_a_parameter_declares_are_called) {
  // The checks on param_ops happen at compile time, so a wrong answer stops the build before any
  // test runs.
  static_assert(!detail::param_ops<Commands>.validates);
  static_assert(detail::param_ops<Commands>.applies && detail::param_ops<Commands>.defers);
  static_assert(detail::param_ops<Res<Moved>>.validates);
  static_assert(!detail::param_ops<Res<Moved>>.applies && !detail::param_ops<Res<Moved>>.defers);
  static_assert(!detail::param_ops<Query<const Moved&>>.validates);
  static_assert(!detail::param_ops<World&>.applies);
  // Run: the queued insert is applied, and a missing resource still keeps the system from running.
  World world;
  const Entity e = world.spawn().id();
  // The insert is only queued while the system runs. Reading count as 3 right after run_system
  // shows the queue was applied before that call returned.
  const auto inserting =
      world.register_system([e](Commands commands) { commands.entity(e).insert(Moved{3}); });
  EXPECT_TRUE(world.run_system(inserting));
  EXPECT_EQ(world.get<Moved>(e)->count, 3);
  // The Moved inserted above is a component on e, not a resource, so validation of Res<Moved>
  // still fails.
  const auto needs = world.register_system([](Res<Moved>, Commands) {});
  EXPECT_EQ(world.run_system(needs).error().kind, RunSystemError::Kind::InvalidParams);
}

TEST_F(EcsSchedules, labels_compare_by_type_and_value_and_print_their_names) {
  EXPECT_EQ(Label(Stage::Review), Label(Stage::Review));
  EXPECT_FALSE(Label(Stage::Review) == Label(Stage::Commit));
  EXPECT_FALSE(Label(Enter{Stage::Review}) == Label(Stage::Review));
  EXPECT_EQ(Label(Enter{Stage::Commit}).text(), "Enter(Commit)");
  EXPECT_EQ(Label(Pass{}).text(), "Pass");
}

TEST_F(EcsSchedules, sets_chains_and_before_after_fix_the_order_stable_by_insertion) {
  pass().configure_sets(
      chain(Enter{Stage::Arrive}, Stage::Arrive, Enter{Stage::Review}, Stage::Review));
  // Added first yet expected second to last, so set order has to win over insertion order.
  pass().add_systems(step("review").in_set(Stage::Review));
  pass().add_systems(step("unordered 1"));
  pass().add_systems(chain(step("arrive 1"), step("arrive 2")).in_set(Stage::Arrive));
  pass().add_systems(step("enter review").in_set(Enter{Stage::Review}));
  pass().add_systems(step("save").after(Stage::Arrive).before(Enter{Stage::Review}));
  pass().add_systems(step("unordered 2"));
  // Among systems whose predecessors are done, the earliest added goes first. After "arrive 2"
  // both "save" and "unordered 2" are free, and "save" was added earlier; it then frees "enter
  // review", which was added before "unordered 2" too, and so does "review" after it.
  EXPECT_EQ(run(world, Pass{}),
            (std::vector<std::string>{"unordered 1", "arrive 1", "arrive 2", "save", "enter review",
                                      "review", "unordered 2"}));
}

TEST_F(EcsSchedules, ordering_stays_transitive_through_empty_sets_and_nested_sets) {
  // Arrive holds nothing; Review's phases nest inside it.
  pass().configure_sets(chain(Stage::Arrive, Stage::Review, Stage::Commit));
  pass().configure_sets(chain(Enter{Stage::Arrive}, Enter{Stage::Commit}).in_set(Stage::Review));
  // The systems are added in exactly the reverse of the expected order, so insertion order cannot
  // produce the result by chance.
  pass().add_systems(step("commit").in_set(Stage::Commit));
  pass().add_systems(step("late phase").in_set(Enter{Stage::Commit}));
  pass().add_systems(step("early phase").in_set(Enter{Stage::Arrive}));
  // Its only constraint is against the empty Arrive, so it precedes Review's phases just because
  // the order carries on through that set.
  pass().add_systems(step("first").before(Stage::Arrive));
  EXPECT_EQ(run(world, Pass{}),
            (std::vector<std::string>{"first", "early phase", "late phase", "commit"}));
}

TEST_F(EcsSchedules, set_conditions_are_evaluated_once_lazily_and_per_set_copy) {
  world.init_resource<Moved>();
  int evaluations = 0;
  // The counter is captured by reference, so the copies given to the two sets add to the same
  // number.
  Condition moved(
      [&evaluations](Res<Moved> moved) {
        ++evaluations;
        return moved->count != moved->quiet;
      },
      "moved_since_quiet");
  pass().configure_sets(chain(Stage::Arrive, Stage::Review, Stage::Commit));
  // Adds conditions to sets that are already chained; their order stays in force. Each set gets
  // its own copy, so the result for Review is not reused for Commit.
  pass().configure_sets(each_run_if(moved, Stage::Review, Stage::Commit));
  // The move raises count to 1 while quiet is 0. Had the conditions been evaluated at the start of
  // the run, they would have compared 0 with 0 and skipped both sets.
  pass().add_systems(chain(step("arrive"), system([](ResMut<Moved> m) { ++m->count; }, "move"))
                         .in_set(Stage::Arrive));
  pass().add_systems(chain(step("review 1"), step("review 2")).in_set(Stage::Review));
  pass().add_systems(step("commit").in_set(Stage::Commit));

  // The move made in Arrive counts for the conditions evaluated later in the same run.
  EXPECT_EQ(run(world, Pass{}),
            (std::vector<std::string>{"arrive", "review 1", "review 2", "commit"}));
  EXPECT_EQ(evaluations, 2);  // once per set, not once per system

  // Settling the move before Review's condition is looked at makes both conditioned sets skip.
  pass().add_systems(system([](ResMut<Moved> m) { m->quiet = m->count; }, "settle")
                         .after(Stage::Arrive)
                         .before(Stage::Review));
  EXPECT_EQ(run(world, Pass{}), std::vector<std::string>{"arrive"});
  // Two more evaluations: count and quiet are both 2 by then, so each set's condition is asked
  // once and answers false.
  EXPECT_EQ(evaluations, 4);
}

TEST_F(EcsSchedules, system_conditions_and_combinators) {
  world.init_resource<Moved>();
  pass().add_systems(step("never").run_if(Condition([] { return false; }, "no")));
  pass().add_systems(step("either").run_if(Condition([] { return false; }, "no") ||
                                           Condition([] { return true; }, "yes")));
  pass().add_systems(step("not").run_if(!Condition([] { return false; }, "no")));
  // Journal exists as a resource but the pointer type Journal* does not, so the negated half is
  // true.
  pass().add_systems(
      step("exists").run_if(resource_exists<Moved>() && !resource_exists<Journal*>()));
  // One condition on the group keeps both g1 and g2 out of the journal.
  pass().add_systems(group(step("g1"), step("g2")).run_if(Condition([] { return false; }, "no")));
  EXPECT_EQ(run(world, Pass{}), (std::vector<std::string>{"either", "not", "exists"}));
}

TEST_F(EcsSchedules, build_errors_name_the_cycle_or_the_unknown_set) {
  test::LogCapture log;
  // Systems a and b each sit in one set and must precede the other set, so the loop passes through
  // set membership as well as through the before() edges.
  pass().add_systems(step("a").in_set(Stage::Arrive).before(Stage::Review));
  pass().add_systems(step("b").in_set(Stage::Review).before(Stage::Arrive));
  const Result cyclic = world.run_schedule(Pass{});
  ASSERT_FALSE(cyclic);
  EXPECT_EQ(cyclic.error().message,
            "schedule `Pass` has a cycle: `Review` -> `b` -> `Arrive` -> `a` -> `Review`");
  EXPECT_EQ(log.lines.size(), 1u);
  // The second attempt still fails, but adds no log line.
  EXPECT_FALSE(world.run_schedule(Pass{}));
  EXPECT_EQ(log.lines.size(), 1u);  // reported once

  // A fresh world is needed because Pass in the first one keeps its cycle.
  World other;
  other.init_resource<Journal>();
  // Being empty is not enough for this error: an empty set that was configured can be ordered
  // against, as the transitive ordering test does with Arrive.
  other.schedules().entry(Pass{}).add_systems(step("a").after(Stage::Commit));
  const Result unknown = other.run_schedule(Pass{});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "schedule `Pass` orders against the set `Commit`, which was never configured and "
            "holds nothing");
}

TEST_F(EcsSchedules, schedules_run_by_label_and_are_taken_out_while_running) {
  struct Inner {};
  world.schedules().entry(Inner{}).add_systems(step("inner"));
  std::vector<std::string> nested_errors;
  pass().add_systems(system(
      [&](World& w) {
        EXPECT_TRUE(w.run_schedule(Inner{}));
        // Pass is out of the world's schedules during its own run, so the nested call finds no
        // such label and returns an error instead of recursing. It is back once the outer run
        // ends.
        const Result again = w.run_schedule(Pass{});
        nested_errors.push_back(again ? "ran" : again.error().message);
      },
      "driver"));
  EXPECT_EQ(run(world, Pass{}), std::vector<std::string>{"inner"});
  EXPECT_EQ(nested_errors,
            std::vector<std::string>{"The schedule with the label Pass was not found."});
  EXPECT_TRUE(world.schedules().contains(Pass{}));
}

TEST_F(EcsSchedules, systems_added_to_a_running_schedule_are_not_lost_silently) {
  test::LogCapture log;
  // With Pass taken out, entry() inside the system yields a different schedule from the running
  // one. What is added there is discarded when the running one returns, and the log line reports
  // that.
  pass().add_systems(
      system([](World& w) { w.schedules().entry(Pass{}).add_systems(step("late")); }, "adder"));
  run(world, Pass{});
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "ERROR systems added to schedule `Pass` while it was running were "
                           "dropped"});
}

TEST_F(EcsSchedules, errors_reach_the_handler_with_kind_and_name) {
  // The reference points into a vector owned by the installed handler, so the handler must stay
  // installed while errors is read.
  auto& errors = test::capture_errors(world);
  pass().add_systems(
      system([]() -> Result { return fail("returned"); }, "gantry_ecs::stage::admit"));
  pass().add_systems(
      system([] { throw std::runtime_error("thrown"); }, "gantry_ecs::stage::settle"));
  // Moved is never made a resource in this test; this system and the condition below depend on
  // that to fail validation.
  pass().add_systems(system([](Res<Moved>) {}, "needs_moved"));
  pass().add_systems(step("runs").run_if(Condition([](Res<Moved>) { return true; }, "moved")));
  run(world, Pass{});
  // Four entries from one run show that a returned error, an exception or a failed validation does
  // not stop the systems after it. The last is filed under the condition's name, not the system's.
  EXPECT_EQ(
      errors,
      (std::vector<std::string>{
          "system gantry_ecs::stage::admit: returned", "system gantry_ecs::stage::settle: thrown",
          "system needs_moved: Parameter `Res<ecs::(anonymous namespace)::Moved>` failed "
          "validation: Resource does not exist",
          "run condition moved: Parameter `Res<ecs::(anonymous namespace)::Moved>` "
          "failed validation: Resource does not exist"}));
  EXPECT_EQ(ErrorContext(ErrorKind::RunCondition, "moved", "runs", true).text(),
            "Run condition `moved` failed for set containing system `runs`");
}

TEST_F(EcsSchedules, the_default_handler_warns_and_can_be_swapped_and_restored) {
  test::LogCapture log;
  pass().add_systems(
      system([]() -> Result { return fail("no model"); }, "gantry_ecs::model::connect"));
  run(world, Pass{});
  EXPECT_EQ(log.lines,
            std::vector<std::string>{
                "WARN Encountered an error in system `gantry_ecs::model::connect`: no model"});
  EXPECT_EQ(world.fallback_error_handler(), nullptr);
  // The system still fails under this handler, but the line count stays at 1.
  world.set_fallback_error_handler(ignore);
  run(world, Pass{});
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(world.take_fallback_error_handler().has_value());
  run(world, Pass{});
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(EcsSchedules, run_hooks_and_listing_name_schedule_and_system) {
  pass().add_systems(step("one"));
  pass().add_systems(step("two"));
  std::vector<std::string> seen;
  // The hooks stay in the world and write to the local vector, so no schedule may run in this
  // world after seen is gone.
  world.system_run_hooks().begin = [&](const Label& schedule, const System& system) {
    seen.push_back("begin " + schedule.text() + " " + system.name());
  };
  world.system_run_hooks().end = [&](const Label&, const System& system) {
    seen.push_back("end " + system.name());
  };
  run(world, Pass{});
  EXPECT_EQ(seen,
            (std::vector<std::string>{"begin Pass one", "end one", "begin Pass two", "end two"}));
  const auto listing = world.schedules().listing();
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[1].schedule, "Pass");
  EXPECT_EQ(listing[1].system, "two");
  EXPECT_NE(listing[0].key, listing[1].key);
}

// A user-defined parameter bundle: the parameters it needs, and what it offers on top.
class Stopper {
 public:
  using Params = ParamList<Query<Entity, With<Moved>>, Commands, Local<int>>;
  // The arguments match Params in type and order; keep the two in step when adding a part.
  Stopper(Query<Entity, With<Moved>> movers, Commands commands, Local<int> stops)
      : movers_(movers), commands_(commands), stops_(stops) {}

  // Removals are queued through the commands, so the entities keep Moved while the loop walks the
  // query. The counter rises once per call, even when nothing matched.
  void stop_all() {
    for (Entity e : movers_)
      commands_.entity(e).remove<Moved>();
    ++*stops_;
  }
  int stops() const { return *stops_; }

 private:
  Query<Entity, With<Moved>> movers_;
  Commands commands_;
  Local<int> stops_;
};

TEST_F(EcsSchedules, parameter_bundles_fetch_their_parts_and_apply_their_commands) {
  const Entity a = world.spawn(Moved{}).id();
  const Entity b = world.spawn(Moved{}).id();
  std::vector<int> stops;
  pass().add_systems(system(
      [&](Stopper stopper) {
        stopper.stop_all();
        stops.push_back(stopper.stops());
      },
      "stop_everything"));
  run(world, Pass{});
  // No entity has Moved any more, yet the count reaches 2 because the Local keeps its value
  // between runs of the same system.
  run(world, Pass{});
  EXPECT_FALSE(world.has<Moved>(a) || world.has<Moved>(b));
  EXPECT_EQ(stops, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace ecs
