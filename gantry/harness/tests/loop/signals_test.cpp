// Console signals end the run through the exit path; a later signal ends the process at once.
// The signal state is process-wide and never reset, so every run that receives a signal is a
// death test: a fresh process of its own.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/signals.h"
#include "gantry/harness/runner/runner.h"
#include "system/signals.h"
#include "trace/subscriber.h"

namespace {

using namespace std::chrono_literals;
using gantry_harness::host::exit::Exit;
using gantry_harness::host::signals::ExitOnSignalPlugin;
using gantry_harness::host::signals::ExitWhenUnread;
using gantry_harness::host::signals::signal_action;
using gantry_harness::host::signals::SignalAction;
using gantry_harness::runner::RunnerPlugin;
using Steady = std::chrono::steady_clock;

TEST(Signals, ALaterSignalEndsTheProcessFromTwoWholeSecondsOn) {
  const Steady::time_point first = Steady::now();
  const struct {
    ecs::Duration after;
    SignalAction action;
  } cases[] = {{0ms, SignalAction::Wake},      {900ms, SignalAction::Wake},
               {1999ms, SignalAction::Wake},   {2s, SignalAction::EndNow},
               {2500ms, SignalAction::EndNow}, {1h, SignalAction::EndNow}};
  for (const auto& c : cases) {
    EXPECT_EQ(signal_action(first, first + c.after), c.action)
        << std::chrono::duration<double>(c.after).count() << " s";
  }
}

// The stand-in of the exit path: the exit event becomes the exit message with the reason's
// code (or, with `hang`, nothing: an orderly exit that never finishes), and the end of the run
// reports on standard error.
struct ExitPath {
  bool hang = false;
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);

  void add_to(ecs::App& app) const {
    app.add_observer([hang = hang, asked = asked](ecs::On<Exit> exit, ecs::Commands commands) {
      ++*asked;
      std::fprintf(stderr, "exit asked: %s\n", exit->reason.text().c_str());
      if (!hang) commands.write_message(ecs::AppExit{exit->reason.code()});
    });
    app.add_systems(ecs::Last{}, ecs::system(
                                     [](ecs::MessageReader<ecs::AppExit> exits) {
                                       for (const ecs::AppExit& exit : exits.read())
                                         std::fprintf(stderr, "end of run: %d\n", exit.code);
                                     },
                                     "signals_test::end_of_run"));
  }
};

// An app of the runner and the signal plugin whose first frame lets `on_first_frame` go.
struct SignalApp {
  ecs::App app;
  std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);

  explicit SignalApp(const ExitPath& path) {
    app.add_plugins(ecs::TimePlugin{}, ExitOnSignalPlugin{}, RunnerPlugin{});
    path.add_to(app);
    app.add_systems(ecs::First{},
                    ecs::system([started = started] { *started = true; }, "signals_test::started"));
  }
  void wait_started() const {
    while (!*started)
      std::this_thread::sleep_for(1ms);
  }
};

void send_interrupt() {
  ::kill(::getpid(), SIGINT);
}

[[noreturn]] void end_with(int code) {
  corvella_system::end_process_now(code);
}

class SignalDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// One SIGINT while the loop sleeps its idle second: the loop wakes at once, the next frame asks
// for the exit with `Signal`, and the run ends through the exit path with 130.
TEST_F(SignalDeathTest, OneSignalEndsTheRunThroughTheExitPath) {
  EXPECT_EXIT(
      {
        SignalApp run{ExitPath{}};
        Steady::time_point sent{};
        std::thread sender([&] {
          run.wait_started();
          std::this_thread::sleep_for(200ms);  // the loop now sleeps for up to a second
          sent = Steady::now();
          send_interrupt();
        });
        const int code = run.app.run();
        sender.join();
        const auto took = Steady::now() - sent;
        std::fprintf(stderr, "ended %d in %s\n", code, took < 500ms ? "time" : "too long");
        end_with(code);
      },
      testing::ExitedWithCode(130), "exit asked: Signal.*end of run: 130.*ended 130 in time");
}

// A signal before the app has started only records its time; the first frame asks for the exit.
TEST_F(SignalDeathTest, ASignalBeforeStartEndsTheFirstFrame) {
  EXPECT_EXIT(
      {
        SignalApp run{ExitPath{}};
        send_interrupt();
        while (!gantry_harness::host::signals::signal_arrived())
          std::this_thread::sleep_for(1ms);
        std::size_t frames = 0;
        run.app.add_systems(ecs::Last{}, ecs::system([&] { ++frames; }, "signals_test::frames"));
        const int code = run.app.run();
        std::fprintf(stderr, "frames %zu\n", frames);
        end_with(code);
      },
      testing::ExitedWithCode(130), "end of run: 130.*frames 1\n");
}

// While the orderly exit hangs, a second signal within 2 s only wakes the loop (the exit is
// asked for once); a third one 2 s or more after the first ends the process with 130 at once.
TEST_F(SignalDeathTest, ASignalTwoSecondsAfterTheFirstEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        ExitPath hanging{.hang = true};
        SignalApp run{hanging};
        std::thread sender([&] {
          run.wait_started();
          send_interrupt();
          std::this_thread::sleep_for(1s);
          send_interrupt();
          std::this_thread::sleep_for(500ms);
          std::fprintf(stderr, "alive after two signals, exit asked %d time(s)\n",
                       hanging.asked->load());
          std::this_thread::sleep_for(1s);
          send_interrupt();
          // Fail rather than hang should the process outlive that signal.
          std::this_thread::sleep_for(2s);
          std::fprintf(stderr, "still alive after the third signal\n");
          end_with(1);
        });
        sender.detach();
        const int code = run.app.run();
        std::fprintf(stderr, "the run returned %d\n", code);
        end_with(1);
      },
      testing::ExitedWithCode(130),
      "exit asked: Signal\nalive after two signals, exit asked 1 time");
}

// ExitWhenUnread: no test, no system; a test that says no three times and then yes asks for the
// exit in the fourth frame and never again.
TEST(Signals, ExitWhenUnreadAsksOnceWhenItsTestSaysYes) {
  ExitPath path{.hang = true};
  ecs::App app;
  std::vector<std::string> errors;
  app.set_error_handler([&](const ecs::Error& error, const ecs::ErrorContext& context) {
    errors.push_back(context.name + ": " + error.text());
  });
  app.add_plugins(ecs::TimePlugin{}, ExitOnSignalPlugin{});
  path.add_to(app);
  app.finish();
  app.cleanup();

  app.update();
  app.update();
  EXPECT_TRUE(errors.empty()) << errors.front();

  int calls = 0;
  app.world().insert_resource(ExitWhenUnread{[&] { return ++calls >= 4; }});
  std::vector<int> asked_after;
  for (int frame = 1; frame <= 6; ++frame) {
    app.update();
    asked_after.push_back(path.asked->load());
  }
  EXPECT_EQ(asked_after, (std::vector<int>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(calls, 4);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The warnings of one thread's events.
class Warnings : public trace::Layer {
 public:
  void on_event(const trace::Event& event) override {
    if (event.level != trace::Level::warn) return;
    const trace::FieldValue* message = event.field("message");
    texts.push_back(std::string(event.target) + ": " + (message ? trace::render(*message) : ""));
  }
  std::vector<std::string> texts;
};

// Only one handler per process: a second plugin build says so in the log and goes on.
TEST(Signals, ASecondInstallationIsReportedAndTheSystemsStillRun) {
  auto warnings = std::make_shared<Warnings>();
  const trace::ScopedSubscriber scope(std::make_shared<trace::Subscriber>(
      trace::Level::info, std::vector<std::shared_ptr<trace::Layer>>{warnings}));
  ecs::App first;
  first.add_plugins(ExitOnSignalPlugin{});
  warnings->texts.clear();  // whether this process had installed one before does not matter
  ecs::App second;
  second.add_plugins(ExitOnSignalPlugin{});
  EXPECT_EQ(warnings->texts, (std::vector<std::string>{
                                 "gantry_harness::host::signals: signals will not exit cleanly: a "
                                 "console signal handler is already installed in this process"}));
  EXPECT_TRUE(second.world().schedules().contains(ecs::First{}));
}

}  // namespace
