#include "agent/harness/loop.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "agent/harness/reporting.h"
#include "async/receive_unless.h"
#include "async/runtime.h"

namespace corvella::agent::harness {
namespace {

// A request that runs as a turn, and whether it is a compaction.
struct TurnOf {
  TurnRequest request;
  bool compact = false;
};

TurnOf turn_of(HarnessRequest::Turn turn) {
  return {{TurnRequest::Message{std::move(turn.text), std::move(turn.images)}}, false};
}

TurnOf turn_of(HarnessRequest::Compact compact) {
  return {{TurnRequest::Compact{std::move(compact.instructions)}}, true};
}

// How long the tasks that the loop's end stopped get to finish, and how many of their steps run
// at once before the loop waits a millisecond between looks.
constexpr auto stopped_tasks_limit = std::chrono::seconds(1);
constexpr int stopped_tasks_quick_passes = 64;

// The loops of this process still running, counted from their start to the end of their thread's
// work. Never destroyed: a loop may end after the program's statics have gone.
struct RunningLoops {
  std::mutex lock;
  std::condition_variable ended;
  int count = 0;
};

RunningLoops& running_loops() {
  static auto* const loops = new RunningLoops;
  return *loops;
}

// One loop counted while it lives: made before its thread starts, dropped at the end of the
// thread's work (or with the work, where it never ran).
struct CountedLoop {
  CountedLoop() {
    const std::lock_guard hold(running_loops().lock);
    ++running_loops().count;
  }
  CountedLoop(const CountedLoop&) = delete;
  CountedLoop& operator=(const CountedLoop&) = delete;
  ~CountedLoop() {
    RunningLoops& loops = running_loops();
    {
      const std::lock_guard hold(loops.lock);
      --loops.count;
    }
    loops.ended.notify_all();
  }
};

bool is_compressed_result(const HarnessEvent& last) {
  const auto* result = std::get_if<HarnessEvent::CompactResult>(&last.value);
  return result && !result->text;
}

void store_turn(LoopState& state, ShownTurn turn) {
  auto& context = state.channels.context;
  auto stored = state.append_turn(context.chat, std::move(turn));
  if (!stored) send_event(context.events, {HarnessEvent::Log{std::move(stored.error())}});
}

void amend_turn(LoopState& state, ShownTurn turn, std::uint32_t from_end) {
  auto& context = state.channels.context;
  if (!state.amend_turn) {
    send_event(context.events, {HarnessEvent::Log{"late words of a turn not stored: this harness "
                                                  "keeps no stored turn to lengthen"}});
    return;
  }
  auto stored = state.amend_turn(context.chat, std::move(turn), from_end);
  if (!stored) send_event(context.events, {HarnessEvent::Log{std::move(stored.error())}});
}

// The chat's next request; while it is awaited the session's idle part takes what the agent
// still writes, and is cancelled once the request is there. A request that comes just as the
// idle part ends (at once, on a loop with no agent yet) is the next one all the same.
asio::awaitable<std::optional<HarnessRequest>> next_request(LoopState& state) {
  if (state.idle) {
    auto idle = state.idle(state.channels.context);
    auto raced = async::receive_unless(state.channels.requests, std::move(idle));
    std::optional<std::optional<HarnessRequest>> request = co_await std::move(raced);
    if (request) co_return std::move(*request);
  }
  // An idle part that ended after all (its agent gone) leaves the wait to the requests alone.
  auto request = state.channels.requests.receive();
  co_return co_await std::move(request);
}

// A stop that came while no turn ran belongs to no turn: it must not stop the next one. One
// pressed for this turn before it started (the program still starting, say) stops it.
void drain_stale_stops(LoopChannels& channels, std::uint64_t turn) {
  bool kept = false;
  while (std::optional<StopTurn> stop = channels.stop.try_receive()) {
    if (stop->turn == turn) kept = true;
  }
  if (kept && channels.restop) channels.restop->send(StopTurn{turn});
}

asio::awaitable<void> run_turn(LoopState& state, TurnOf turn) {
  auto& context = state.channels.context;
  const std::uint64_t number = ++state.channels.started_turns;
  drain_stale_stops(state.channels, number);
  if (turn.compact) {
    send_event(context.events, {HarnessEvent::CompactStarted{}});
  } else {
    send_event(context.events, {HarnessEvent::TurnStarted{}});
  }
  context.summarized = false;
  auto step = state.step(std::move(turn.request), context, state.channels.stop);
  HarnessEvent last = co_await std::move(step);
  // The chat marks a compaction's turn by the `Summarized` event, so a compaction always sends
  // one, even when its step did not.
  if (turn.compact && !context.summarized) {
    send_event(context.events, {HarnessEvent::Summarized{is_compressed_result(last)}});
    context.summarized = true;
  }
  if (std::holds_alternative<HarnessEvent::Summarized>(last.value)) context.summarized = true;
  if (state.channels.ended_turns) state.channels.ended_turns->store(number);
  send_event(context.events, std::move(last));
}

// Dropping the loop's state told what the session started to stop (the MCP pipe server and its
// connections, the agent's stderr relays); each ends when it next runs, and each holds a sender
// of the chat's events. Until the last of them has gone (the loop's own copy aside) or the limit
// has passed, the runtime runs on: a task that its stop left suspended in a wait of its own would
// keep its frame, its records (tool specs, the events' sender) and its socket for good.
asio::awaitable<void> let_stopped_tasks_end(async::Sender<HarnessEvent> events) {
  auto executor = co_await asio::this_coro::executor;
  const auto deadline = std::chrono::steady_clock::now() + stopped_tasks_limit;
  for (int pass = 0; events.copies() > 1 && std::chrono::steady_clock::now() < deadline; ++pass) {
    if (pass < stopped_tasks_quick_passes) {
      co_await asio::post(executor, asio::use_awaitable);
    } else {
      asio::steady_timer pause(executor, std::chrono::milliseconds(1));
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
}

// The thread's whole work: the loop, then the runtime's end. The runtime handle is dropped
// before the coroutine ends, so that the runtime's own queue never keeps the runtime alive.
asio::awaitable<void> loop_thread_body(LoopState state, async::RuntimeHandle runtime,
                                       std::unique_ptr<CountedLoop> counted) {
  async::Sender<HarnessEvent> events = state.channels.context.events;
  try {
    auto loop = run_harness_loop(std::move(state));
    co_await std::move(loop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the chat's harness loop failed: %s\n", runtime->name().c_str(),
                 e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: the chat's harness loop failed\n", runtime->name().c_str());
  }
  auto settling = let_stopped_tasks_end(std::move(events));
  co_await std::move(settling);
  // What the session step left running (children's relays, timers) ends with the loop.
  auto self = std::move(runtime);
  self->context().stop();
  self.reset();
  // Last: the state (the pipe's socket with it) and the runtime are gone.
  counted.reset();
}

// Makes the runtime's I/O and timer drivers before anything runs on it. Besides serving the
// step's pipes and timers, this keeps the idle thread waiting in the reactor, so that a wake-up
// posted from the UI thread is complete under the runtime's lock: the runtime may end as soon as
// the chat's last request is handled without the chat's thread still being inside the post.
void start_drivers(async::Runtime& runtime) {
  asio::steady_timer drivers(runtime.context());
}

}  // namespace

SessionChannels open_session_channels(const AgentChoice& choice, std::uint8_t kind,
                                      ChatContext chat, std::string harness_id) {
  auto events = async::channel<HarnessEvent>();
  auto requests = async::channel<HarnessRequest>();
  auto stop = async::channel<StopTurn>();
  const HarnessChoice& settings = choice.choice_for(kind);
  auto web_search = std::make_shared<std::atomic<std::uint8_t>>(choice.web_search ? 1 : 0);
  auto compact_at = std::make_shared<std::atomic<std::uint32_t>>(
      settings.compact_at.value_or(default_compact_at));
  auto max_steps =
      std::make_shared<std::atomic<std::uint32_t>>(settings.max_steps.value_or(default_max_steps));
  auto ended_turns = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto agent_group = std::make_shared<std::atomic<int>>(-1);
  async::Sender<StopTurn> restop = stop.sender;
  return SessionChannels{
      HarnessSession{std::move(events.receiver),
                     std::move(requests.sender),
                     std::move(stop.sender),
                     web_search,
                     compact_at,
                     max_steps,
                     ended_turns,
                     {},
                     agent_group},
      LoopChannels{LoopContext{std::move(events.sender), std::move(chat), std::move(harness_id),
                               web_search, compact_at, max_steps, false, agent_group},
                   std::move(requests.receiver), std::move(stop.receiver), ended_turns,
                   std::move(restop)}};
}

std::string_view loop_thread_name(std::uint8_t kind) {
  switch (kind) {
    case 2:
      return "corvella-claude-code";
    case 3:
      return "corvella-codex";
    case 4:
      return "corvella-copilot";
    default:
      return "corvella-acp";
  }
}

std::expected<void, std::string> start_harness_loop(std::uint8_t kind, LoopState state) {
  // A harness that forgot either would fail the chat's first turn in a way nobody could read.
  if (!state.step || !state.append_turn)
    return std::unexpected(std::string("agent thread: the harness gave no session step or store"));
  std::expected<async::RuntimeHandle, std::string> runtime;
  try {
    runtime = async::Runtime::start({std::string(loop_thread_name(kind)), 1});
    if (runtime) start_drivers(**runtime);
  } catch (const std::exception& e) {
    // The runtime's own parts (its I/O and timer drivers) could not be made: the chat hears of
    // it once, and the state goes, so that later requests are discarded.
    send_event(state.channels.context.events,
               {HarnessEvent::Failed{std::string("agent runtime: ") + e.what(), false, false}});
    return {};
  }
  if (!runtime) return std::unexpected("agent thread: " + runtime.error());
  auto executor = (*runtime)->executor();
  auto body =
      loop_thread_body(std::move(state), std::move(*runtime), std::make_unique<CountedLoop>());
  asio::co_spawn(executor, std::move(body), asio::detached);
  return {};
}

bool wait_for_harness_loops(std::chrono::milliseconds limit) {
  RunningLoops& loops = running_loops();
  std::unique_lock hold(loops.lock);
  return loops.ended.wait_for(hold, limit, [&loops] { return loops.count == 0; });
}

asio::awaitable<void> run_harness_loop(LoopState state) {
  for (;;) {
    auto waited = next_request(state);
    auto request = co_await std::move(waited);
    if (!request) break;
    if (auto* append = std::get_if<HarnessRequest::Append>(&request->value)) {
      store_turn(state, std::move(append->turn));
      continue;
    }
    if (auto* amend = std::get_if<HarnessRequest::Amend>(&request->value)) {
      amend_turn(state, std::move(amend->turn), amend->from_end);
      continue;
    }
    if (std::holds_alternative<HarnessRequest::Settle>(request->value)) {
      if (state.settle) {
        auto settling = state.settle(state.channels.context);
        co_await std::move(settling);
      }
      continue;
    }
    TurnOf turn = std::visit(
        [](auto& value) -> TurnOf {
          using Kind = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Kind, HarnessRequest::Append> ||
                        std::is_same_v<Kind, HarnessRequest::Amend> ||
                        std::is_same_v<Kind, HarnessRequest::Settle>) {
            return {};  // handled above
          } else {
            return turn_of(std::move(value));
          }
        },
        request->value);
    auto running = run_turn(state, std::move(turn));
    co_await std::move(running);
  }
  // The chat is gone. Its request side first, then what the steps send through, then the stop
  // side, and last the harness's own state (the agent child, its connection and pipes).
  { auto requests = std::move(state.channels.requests); }
  { auto context = std::move(state.channels.context); }
  { auto stop = std::move(state.channels.stop); }
  state.channels.restop.reset();
  { auto idle = std::move(state.idle); }
  { auto step = std::move(state.step); }
}

}  // namespace corvella::agent::harness
