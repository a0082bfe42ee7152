// The installation's wait for the router's first requests, and its refusals.
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "gantry/acp/session/install.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/services/services.h"

namespace gantry_acp::session {
namespace {

using namespace std::chrono_literals;

// Feeds hand-made session requests to wait_for_opening and runs install under several settings of
// resources and environment. The three builders make one request each, and wait queues them all
// before the waiting starts, so the result follows from the order in the queue and not from thread
// timing. The refusal test goes through the process environment: GANTRY_SESSION is set or cleared
// before each install and unset at the end, so no value is left for a later test.
SessionRequest initialize(bool notices) {
  request::Initialized init;
  if (notices) init.client_capabilities.session.emplace().notices = json::Value::object();
  return init;
}
SessionRequest created(std::string cwd) {
  protocol::NewSessionRequest request;
  request.cwd = std::move(cwd);
  return request::NewSession{std::move(request), rpc::Responder({}, 1)};
}
SessionRequest prompt(std::string text) {
  protocol::PromptRequest request;
  request.prompt.push_back(protocol::TextContent{{}, std::move(text), {}});
  return request::Prompt{std::move(request), rpc::Responder({}, 2)};
}

// keep_sender decides how a wait that lacks a request ends: with a live sender it runs to the
// limit, without one the queue is closed once its items are read.
std::optional<Opening> wait(std::vector<SessionRequest> items, bool keep_sender = true,
                            std::chrono::milliseconds limit = 2s) {
  auto [sender, receiver] = ecs::channel<SessionRequest>();
  for (auto& item : items)
    sender.send(std::move(item));
  std::optional<RequestSender> kept;
  // Moving the sender into `kept` keeps the channel open until this function returns, and the
  // block below then takes only a moved-from sender. Otherwise that block destroys the last sender
  // before the wait starts.
  if (keep_sender) kept.emplace(std::move(sender));
  { auto dropped = std::move(sender); }
  // The empty third argument means no probe; the end of the next test passes one.
  return wait_for_opening(receiver, std::chrono::steady_clock::now() + limit, {});
}

TEST(WaitForOpening, keeps_the_latest_of_each_and_holds_the_rest_in_order) {
  std::vector<SessionRequest> items;
  items.push_back(initialize(false));
  items.push_back(prompt("early"));
  items.push_back(initialize(true));
  items.push_back(request::Cancel{});
  items.push_back(created("/w"));
  items.push_back(prompt("late"));  // both slots are full by then: left in the queue
  auto opened = wait(std::move(items));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->initialize.client_capabilities.declares_notices());
  EXPECT_EQ(std::get<request::NewSession>(opened->opening).request.cwd, "/w");
  // Two, not three: the wait ends at "/w", so "late" is never taken off the queue. The first
  // initialize is not held either, since the second one replaced it.
  ASSERT_EQ(opened->held.size(), 2u);
  EXPECT_EQ(
      std::get<protocol::TextContent>(std::get<request::Prompt>(opened->held[0]).request.prompt[0])
          .text,
      "early");
  EXPECT_TRUE(std::holds_alternative<request::Cancel>(opened->held[1]));

  std::vector<SessionRequest> twice;
  twice.push_back(created("/first"));
  // The opening request may come before initialize, and a later one replaces an earlier one
  // without moving it to `held`.
  twice.push_back(created("/second"));
  twice.push_back(initialize(false));
  auto second = wait(std::move(twice));
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<request::NewSession>(second->opening).request.cwd, "/second");
  EXPECT_TRUE(second->held.empty());
}

TEST(WaitForOpening, ends_without_both_requests) {
  struct Case {
    const char* name;
    // A function and not a vector, because the table is const and the requests are moved into the
    // channel: each call builds its own.
    std::vector<SessionRequest> (*items)();
    bool keep_sender;
  };
  const Case cases[] = {
      {"only initialize, the time runs out",
       [] {
         std::vector<SessionRequest> v;
         v.push_back(initialize(false));
         return v;
       },
       true},
      {"the connection ended",
       [] {
         std::vector<SessionRequest> v;
         v.push_back(initialize(false));
         v.push_back(request::Ended{});
         // This request would complete the pair, so an empty result shows that Ended stops the
         // wait before what follows it is read.
         v.push_back(created("/w"));
         return v;
       },
       true},
      {"the queue closed",
       [] {
         std::vector<SessionRequest> v;
         v.push_back(created("/w"));
         return v;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait(c.items(), c.keep_sender, 100ms));
    // The limit is 100 ms; the bound of one second leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  }

  auto [sender, receiver] = ecs::channel<SessionRequest>();
  // The queue is empty and its sender alive, so before the ten seconds are over only the probe can
  // end the wait, which it does by returning true on its third call.
  int probes = 0;
  EXPECT_FALSE(wait_for_opening(receiver, std::chrono::steady_clock::now() + 10s,
                                [&] { return ++probes == 3; }));
}

TEST(Install, refuses_without_runtime_or_session) {
  struct Case {
    bool runtime;
    const char* session;  // null: unset
    std::string_view refusal;
  };
  // Each row breaks one condition: the first has a well-formed session value but no runtime, the
  // others have a runtime but no usable value. A malformed value is refused with the same text as
  // an unset one.
  const Case cases[] = {
      {false, "17-3", no_runtime_refusal},
      {true, nullptr, no_session_refusal},
      {true, "x17", no_session_refusal},
  };
  auto runtime = async::Runtime::start({"test-install", 1});
  ASSERT_TRUE(runtime);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    if (c.session) {
      ::setenv("GANTRY_SESSION", c.session, 1);
    } else {
      ::unsetenv("GANTRY_SESSION");
    }
    ecs::App app;
    if (c.runtime) {
      // Both resources go in together, so a row without a runtime lacks the wake-up too.
      app.insert_resource(gantry_harness::services::AsyncRuntime{*runtime});
      app.insert_resource(gantry_ecs::tasks::Wake{});
    }
    ::testing::internal::CaptureStderr();
    install(app);
    // The whole captured text is compared, so install may write nothing to stderr besides the
    // refusal.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              gantry_harness::host::launcher::refusal_text(c.refusal));
    EXPECT_TRUE(app.world().contains_resource<gantry_harness::host::launcher::Refused>());
    EXPECT_FALSE(app.world().contains_resource<Session>());
  }
  ::unsetenv("GANTRY_SESSION");
}

}  // namespace
}  // namespace gantry_acp::session
