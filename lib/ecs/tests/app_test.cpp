// App and plugins, the main schedule order, AppExit and time.
#include <gtest/gtest.h>

#include "test_support.h"

namespace ecs {
namespace {

using test::Journal;

// Creates the journal on the first call and keeps the existing one on later calls, so plugins can
// write to it in whatever order they are built.
void note(App& app, std::string text) {
  app.world().init_resource<Journal>();
  app.world().resource_mut<Journal>()->entries.push_back(std::move(text));
}

// Writes each of its lifecycle calls to the journal, so a test can compare the order across
// several plugins in one list.
class Recorder : public Plugin {
 public:
  explicit Recorder(std::string id = "recorder", bool unique = true)
      : id_(std::move(id)), unique_(unique) {}
  void build(App& app) override { note(app, "build " + id_); }
  void finish(App& app) override { note(app, "finish " + id_); }
  void cleanup(App& app) override { note(app, "cleanup " + id_); }
  // The name comes from the id and not from the type, so two recorders with the same id count as
  // the same plugin: a second "once" is refused with "test::once" in the text.
  std::string name() const override { return "test::" + id_; }
  bool is_unique() const override { return unique_; }

 private:
  std::string id_;
  bool unique_;
};

// Adds a plugin from inside its own build. It overrides neither cleanup() nor name(), so the
// journal gets no "cleanup outer" entry and the name is the default one.
class Outer : public Plugin {
 public:
  void build(App& app) override {
    note(app, "build outer");
    // The nested plugin is built before this call returns, which puts "build inner" ahead of
    // "build last". In the finish order it still comes after its parent.
    app.add_plugins(Recorder("inner"));
  }
  void finish(App& app) override { note(app, "finish outer"); }
};

class UpdatesWhileBuilding : public Plugin {
 public:
  void build(App& app) override { app.update(); }
};

TEST(EcsPlugins, build_at_once_then_finish_and_cleanup_in_the_order_added) {
  App app;
  app.add_plugins(Outer{}, Recorder("last"));
  EXPECT_TRUE(app.is_plugin_added("test::inner"));
  EXPECT_TRUE(app.is_plugin_added<Outer>());
  // Every build has returned by now, so the state is Ready before finish() is called.
  EXPECT_EQ(app.plugins_state(), PluginsState::Ready);
  app.finish();
  app.cleanup();
  EXPECT_EQ(app.plugins_state(), PluginsState::Cleaned);
  EXPECT_EQ(
      app.world().resource<Journal>().entries,
      (std::vector<std::string>{"build outer", "build inner", "build last", "finish outer",
                                "finish inner", "finish last", "cleanup inner", "cleanup last"}));
  // The default name is the qualified type name, so moving the class to another namespace changes
  // this text.
  EXPECT_EQ(Outer{}.name(), "ecs::(anonymous namespace)::Outer");
}

TEST(EcsPlugins, refusals_use_the_exact_texts) {
  App app;
  // The second "many" is accepted because is_unique() returns false for it, although the names are
  // equal.
  app.add_plugins(Recorder("once"), Recorder("many", false), Recorder("many", false));
  try {
    app.add_plugins(Recorder("once"));
    ADD_FAILURE() << "a unique plugin was added twice";
  } catch (const AppError& error) {
    EXPECT_STREQ(error.what(),
                 "Error adding plugin test::once: plugin was already added in application");
  }
  try {
    // The error is thrown inside build() and passes out through add_plugins() to the handler
    // below.
    app.add_plugins(UpdatesWhileBuilding{});
    ADD_FAILURE() << "update ran while a plugin was building";
  } catch (const AppError& error) {
    EXPECT_STREQ(error.what(), "App::update() was called while a plugin was building.");
  }
  // The same app goes on after two refused additions, and finish() must still work on it.
  app.finish();
  try {
    app.add_plugins(Recorder("late"));
    ADD_FAILURE() << "a plugin was added after finish";
  } catch (const AppError& error) {
    EXPECT_STREQ(error.what(),
                 "Plugins cannot be added after App::cleanup() or App::finish() has been called.");
  }
}

// The group members are separate types because set() and disable() pick a member by its type;
// three plain recorders could not be told apart.
class First_ : public Recorder {
 public:
  First_() : Recorder("first") {}
};
class Second : public Recorder {
 public:
  // Takes an id so that a configured instance shows up in the journal as different from the
  // group's default one.
  explicit Second(std::string id = "second") : Recorder(std::move(id)) {}
};
class Third : public Recorder {
 public:
  Third() : Recorder("third") {}
};
class Harness : public PluginGroup {
 public:
  PluginGroupBuilder build() override {
    return PluginGroupBuilder("Harness").add(First_{}).add(Second{}).add(Third{});
  }
};

TEST(EcsPlugins, groups_keep_member_order_with_set_and_disable) {
  App app;
  // The group starts as first, second, third. set() swaps the second in place and disable() drops
  // the first, which leaves "second, configured" and then "third".
  app.add_plugins(Harness{}.build().set(Second("second, configured")).disable<First_>());
  EXPECT_EQ(app.world().resource<Journal>().entries,
            (std::vector<std::string>{"build second, configured", "build third"}));
  EXPECT_FALSE(app.is_plugin_added<First_>());
  // Outer is not a member of the group, and disabling a type the group lacks throws.
  EXPECT_THROW((void)Harness{}.build().disable<Outer>(), AppError);
}

// An empty type that serves only as a schedule label.
struct Frame {};

TEST(EcsMainSchedules, startup_runs_once_and_inserted_schedules_keep_their_place) {
  App app;
  app.init_resource<Journal>();
  for (auto [label, name] :
       std::vector<std::pair<Label, const char*>>{{Startup{}, "startup"},
                                                  {PreStartup{}, "pre-startup"},
                                                  {Update{}, "update"},
                                                  {Frame{}, "save"},
                                                  {Last{}, "last"}}) {
    // The name is captured by value because the system runs long after the loop variable is gone.
    // Startup is registered ahead of PreStartup, so the expected order cannot come from
    // registration.
    app.add_systems(label, system([name](ResMut<Journal> j) { j->entries.push_back(name); }, name));
  }
  EXPECT_TRUE(app.world().resource_mut<MainScheduleOrder>()->insert_before(Update{}, Frame{}));
  struct Missing {};
  // An unknown anchor returns false and inserts nothing; otherwise "save" would run twice in a
  // frame.
  EXPECT_FALSE(app.world().resource_mut<MainScheduleOrder>()->insert_before(Missing{}, Frame{}));
  app.update();
  app.update();
  EXPECT_EQ(app.world().resource<Journal>().entries,
            (std::vector<std::string>{"pre-startup", "startup", "save", "update", "last", "save",
                                      "update", "last"}));
}

TEST(EcsAppExit, is_read_after_each_frame_first_error_wins) {
  App app;
  EXPECT_EQ(app.run(), 0);  // the default runner: one frame, no exit requested
  App second;
  second.add_systems(Update{}, system(
                                   [](MessageWriter<AppExit> exit) {
                                     exit.write(AppExit::success());
                                     exit.write(AppExit::error(3));
                                     exit.write(AppExit::error(4));
                                   },
                                   "exit"));
  second.update();
  // Three exits were written in one frame: success, 3 and 4. The earlier success does not hide the
  // error, and 3 wins over 4 because it was written first.
  EXPECT_EQ(second.should_exit(), AppExit::error(3));
  EXPECT_EQ(second.should_exit(), std::nullopt);  // read once
  App third;
  third.set_runner([](App& app) {
    int frames = 0;
    for (;;) {
      ++frames;
      // Frames 1 and 2 request a successful exit, which this runner ignores. Frame 3 writes code
      // 7, so the runner returns 7 * 10 + 3 = 73, and run() passes that on.
      app.world().write_message(frames == 3 ? AppExit::error(7) : AppExit::success());
      app.update();
      if (auto exit = app.should_exit(); exit && exit->is_error()) return exit->code * 10 + frames;
    }
  });
  EXPECT_EQ(third.run(), 73);
}

TEST(EcsTime, clocks_advance_and_their_state_saves_and_restores) {
  App app;
  app.add_plugins(TimePlugin{}, FrameCountPlugin{});
  // A fixed step of one second per update keeps the test independent of the wall clock.
  app.insert_resource(
      TimeUpdateStrategy{TimeUpdateStrategy::ManualDuration{std::chrono::seconds(1)}});
  // Two updates leave only 250 ms elapsed, since the first one adds nothing to the clock. The
  // frame count still includes both.
  app.update();
  app.update();
  World& world = app.world();
  // One second of real time, capped at the virtual clock's 250 ms step.
  EXPECT_EQ(world.resource<TimeReal>().delta, std::chrono::seconds(1));
  EXPECT_EQ(world.resource<TimeVirtual>().delta, std::chrono::milliseconds(250));
  EXPECT_EQ(world.resource<Time>().elapsed, std::chrono::milliseconds(250));
  EXPECT_EQ(world.resource<FrameCount>().value, 2u);

  const Time saved = world.resource<Time>();
  const TimeVirtual saved_virtual = world.resource<TimeVirtual>();
  // Advancing by zero clears delta but leaves elapsed alone, so the current value now differs from
  // the saved copy and the restore below has something to undo.
  world.resource_mut<Time>()->advance_by(Duration::zero());
  EXPECT_EQ(world.resource<Time>().delta, Duration::zero());
  EXPECT_EQ(world.resource<Time>().elapsed, saved.elapsed);
  *world.resource_mut<Time>() = saved;
  EXPECT_EQ(world.resource<Time>(), saved);
  EXPECT_EQ(world.resource<TimeVirtual>(), saved_virtual);

  // With the cap raised to 60 seconds, the one-second step reaches Time whole instead of being cut
  // to 250 ms.
  world.resource_mut<TimeVirtual>()->max_delta = std::chrono::seconds(60);
  app.update();
  EXPECT_EQ(world.resource<Time>().delta, std::chrono::seconds(1));
}

}  // namespace
}  // namespace ecs
