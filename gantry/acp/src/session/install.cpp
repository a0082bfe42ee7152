// Installing the session process: the wait for the router's first requests, the `Session`
// resource, and the registration of the session's systems and observers.
#include "gantry/acp/session/install.h"

#include "install_systems.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "async/runtime.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/session/connection.h"
#include "gantry/acp/session/mcp_servers.h"
#include "gantry/acp/session/opening.h"
#include "gantry/acp/session/options.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/plugin_updates_system.h"
#include "gantry/acp/session/prompts.h"
#include "gantry/acp/session/questions/questions.h"
#include "gantry/acp/session/settle.h"
#include "gantry/acp/session/tool_calls.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/schedule.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/harness/ask/ask.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/host/signals.h"
#include "gantry/harness/pick/pick.h"
#include "gantry/harness/services/services.h"

namespace gantry_acp::session {

namespace {

// Rung by every request the connection queues, so that the wait before the first frame takes
// a request as it arrives instead of at its next look.
struct OpeningBell {
  // The flag is set under the mutex, so a ring that falls between the waiter's check and its sleep
  // is not lost.
  void ring() {
    {
      const std::lock_guard lock(mutex);
      rung = true;
    }
    changed.notify_one();
  }
  // Returns at once if a ring came before the call. Several rings count as one, which is enough
  // because `wait_for_opening` empties the queue before it pauses again.
  void wait_until(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex);
    changed.wait_until(lock, until, [&] { return rung; });
    rung = false;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool rung = false;
};

using OpeningRequest =
    std::variant<request::NewSession, request::LoadSession, request::ResumeSession>;

}  // namespace

// Takes requests until both the initialize and one opening request are there, in whichever order
// they come. Anything else is set aside in arrival order: initialize, a prompt, then session/new
// gives an `Opening` with that prompt in `held`. An empty result means the deadline passed, `stop`
// said so, or the connection ended, and what was taken until then is dropped.
std::optional<Opening> wait_for_opening(RequestReceiver& queue,
                                        std::chrono::steady_clock::time_point deadline,
                                        const std::function<bool()>& stop,
                                        const OpeningPause& pause) {
  std::optional<request::Initialized> initialize;
  std::optional<OpeningRequest> opening;
  std::deque<SessionRequest> held;
  for (;;) {
    // Looked at before the deadline, so a pair completed by the last item taken still counts even
    // if time has just run out. Later requests stay in the queue for the session.
    if (initialize && opening) {
      return Opening{std::move(*initialize), std::move(*opening), std::move(held)};
    }
    // Checked on each round and not only when the queue is empty, so a steady flow of other
    // requests cannot stretch the wait.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    if (stop && stop()) return std::nullopt;
    auto next = queue.try_recv();
    if (!next) {
      // An error other than `Closed` means there is nothing to take yet, and the loop pauses
      // below.
      if (next.error() == ecs::RecvError::Closed) return std::nullopt;
      // The pause is cut at the deadline: with 5 ms left and a longer probe it lasts 5 ms. The
      // probe bounds the time between two looks at `stop`, which does not ring the bell.
      const auto next_look = std::min(deadline, std::chrono::steady_clock::now() + opening_probe);
      if (pause) {
        pause(next_look);
      } else {
        std::this_thread::sleep_until(next_look);
      }
      continue;
    }
    SessionRequest& item = *next;
    if (auto* init = std::get_if<request::Initialized>(&item)) {
      initialize = std::move(*init);
    } else if (auto* created = std::get_if<request::NewSession>(&item)) {
      opening = std::move(*created);
    } else if (auto* loaded = std::get_if<request::LoadSession>(&item)) {
      opening = std::move(*loaded);
    } else if (auto* resumed = std::get_if<request::ResumeSession>(&item)) {
      opening = std::move(*resumed);
    } else if (std::holds_alternative<request::Ended>(item)) {
      // The connection queues `Ended` when it closes, so the missing request can no longer arrive.
      return std::nullopt;
    } else {
      held.push_back(std::move(item));
    }
  }
}

// Ends the run from inside a schedule. `install` adds it to `Startup` when no opening came, and
// the exit is then triggered as an ordinary quit.
void session_install_closure_system(ecs::Commands commands) {
  commands.trigger(
      gantry_harness::host::exit::Exit{gantry_harness::host::exit::ExitReason::quit()});
}

namespace {

std::vector<protocol::McpServer> servers_of(const OpeningRequest& opening) {
  return std::visit(
      [](const auto& open) -> std::vector<protocol::McpServer> {
        using Open = std::decay_t<decltype(open)>;
        // Only the resume request has an optional server list, so the branch must be chosen at
        // compile time; a list left out counts as empty.
        if constexpr (std::is_same_v<Open, request::ResumeSession>) {
          return open.request.mcp_servers.value_or(std::vector<protocol::McpServer>{});
        } else {
          return open.request.mcp_servers;
        }
      },
      opening);
}

}  // namespace

// An empty result means there is nothing to refuse: no model was named, one of the two resources
// is absent, or the look-up found the model.
std::optional<std::string> unknown_model_refusal(ecs::World& world) {
  const auto* invoked = world.get_resource<gantry_harness::host::cli::Invoked>();
  const auto* models = world.get_resource<gantry_ecs::model::Models>();
  if (!invoked || !invoked->model || !models) return std::nullopt;
  auto found = gantry_ecs::model::look_up(*models, *invoked->model);
  if (found) return std::nullopt;
  return "--model: " + found.error().text();
}

// Runs in a fixed order: the connection is started first, then the thread blocks until the opening
// requests arrive, and only then is the `Session` resource built and its systems registered. Each
// early return leaves the app without a `Session`, so none of the session's systems are registered
// either.
void install(ecs::App& app) {
  ecs::World& world = app.world();
  // What an earlier run lost stays marked until a session of this process has shown it: an
  // opening refused below shows nothing.
  world.insert_resource(gantry_ecs::session_log::LossShownByFront{});
  const auto* runtime = world.get_resource<gantry_harness::services::AsyncRuntime>();
  const auto* wake = world.get_resource<gantry_ecs::tasks::Wake>();
  if (!runtime || !runtime->runtime || !wake) {
    gantry_harness::host::launcher::refuse_run(world, std::string(no_runtime_refusal));
    return;
  }
  // Two layers are checked: reading the id can fail, or it can succeed and find none. Both refuse
  // the run.
  auto id = session_from_env();
  if (!id || !*id) {
    gantry_harness::host::launcher::refuse_run(world, std::string(no_session_refusal));
    return;
  }

  auto [sender, receiver] = ecs::channel<SessionRequest>();
  // Shared, because the callbacks held by the connection go on ringing it after `install` has
  // returned.
  auto bell = std::make_shared<OpeningBell>();
  // A changed copy for the connection alone. The world's own wake stays as it was, and the session
  // later gets that one, without the bell.
  gantry_ecs::tasks::Wake ringing = *wake;
  ringing.request_frame =
      std::make_shared<const std::function<void()>>([frame = wake->request_frame, bell] {
        bell->ring();
        (*frame)();
      });
  // Falls back to the ordinary frame request when the wake has no immediate one, so the callback
  // has a function to call in both cases.
  ringing.request_frame_now = std::make_shared<const std::function<void()>>(
      [frame = wake->request_frame_now ? wake->request_frame_now : wake->request_frame, bell] {
        bell->ring();
        (*frame)();
      });
  // The sender is copied, as the session's request queue takes this one later. The returned
  // connection is not kept here: it comes back inside the `Initialized` request.
  connect_router(runtime->runtime, sender, std::move(ringing));

  std::optional<gantry_harness::host::launcher::LauncherGone> launcher;
  if (const auto* gone = world.get_resource<gantry_harness::host::launcher::LauncherGone>()) {
    launcher = *gone;
  }
  // Without the launcher resource only a signal can stop the wait.
  auto stop = [&] {
    return gantry_harness::host::signals::signal_arrived() || (launcher && launcher->is_gone());
  };
  // The pause sleeps on the bell, so a request queued by the connection ends it early instead of
  // waiting for the next probe.
  auto waited = wait_for_opening(
      receiver, std::chrono::steady_clock::now() + opening_wait, stop,
      [bell](std::chrono::steady_clock::time_point until) { bell->wait_until(until); });
  if (!waited) {
    // The run ends at its start-up; the connection task finds the queue closed.
    { auto dropped = std::move(receiver); }
    app.add_systems(ecs::Startup{},
                    ECS_SYSTEM(gantry_acp::session::session_install_closure_system));
    return;
  }

  // Asked only now, with an opening request in hand, so that the editor can be told the reason. It
  // does not return by itself: the check below answers the request and leaves.
  if (auto refusal = unknown_model_refusal(world)) {
    gantry_harness::host::launcher::refuse_run(world, std::move(*refusal));
  }
  if (const auto* refused = world.get_resource<gantry_harness::host::launcher::Refused>()) {
    // The session cannot be opened (its logs refused): the editor's opening request is answered
    // with why, rather than left to the end of the connection, and the run ends.
    std::visit(
        [&](auto& request) { request.responder.fail(protocol::errors::internal(refused->reason)); },
        waited->opening);
    // The run ends right after this, so the answer gets a limited time to reach the stream first.
    if (waited->initialize.connection)
      waited->initialize.connection->wait_written(refused_answer_wait);
    return;
  }

  // Has to come before `waited->opening` is moved into the session below.
  ConvertedServers converted = convert_client_servers(servers_of(waited->opening));

  Session session;
  session.session_id = std::move(**id);
  session.runtime = runtime->runtime;
  session.wake = *wake;
  session.connection = std::move(waited->initialize.connection);
  session.client_capabilities = std::move(waited->initialize.client_capabilities);
  session.opening = std::move(waited->opening);
  session.held_requests = std::move(waited->held);
  // The receiving end moves into the session, so requests that arrived after the opening are still
  // in it, behind those in `held_requests`.
  session.request_queue = RequestQueue{std::move(receiver), std::move(sender)};
  app.insert_resource(std::move(session));

  add_client_servers(app, std::move(converted.servers));
  register_session_systems(app);

  // The local `session` was moved from, so the notes must go to the resource in the world.
  auto& installed = *app.world().get_resource_mut<Session>();
  for (std::string& note : converted.notes) {
    installed.fence_text(std::move(note), gantry_ecs::agent::NoticeLevel::Info);
  }
  app.world().spawn(gantry_harness::ask::Answerer{0});
}

}  // namespace gantry_acp::session
