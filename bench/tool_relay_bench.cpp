// One tools/call of an agent's MCP client, 10,000 round trips: through corvella_mcp_relay (the
// client's pipes to the relay, the relay's socket to the add-in's tool server), the forwarding
// into the chat's event channel, and a thread that plays the UI thread: woken through the pane
// wake hook, it drains the channel and answers each call with 4 KB of text. Each round trip is
// timed on its own around the client's call; the counters are the median and the 99th
// percentile in µs. Run `round_trip_relay` (bench_programs) beside it for the relay's bare echo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/harness/transport/mcp/pipe_server.h"
#include "agent/wake/pane_wake_hook.h"
#include "async/runtime.h"
#include "async/task.h"
#include "mcp/client.h"
#include "mcp/stdio.h"
#include "system/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace corvella::agent::harness;
using corvella::agent::ContentItem;
using corvella::agent::TextItem;

constexpr int tool_round_trips = 10'000;
constexpr std::size_t answer_bytes = 4096;

// The UI thread's part: sleeps until the wake hook fires, then answers every call it finds.
class UiThread {
 public:
  explicit UiThread(async::Receiver<HarnessEvent> events) : events_(std::move(events)) {
    corvella::agent::set_pane_wake_hook([this] {
      std::lock_guard lock(mutex_);
      woken_ = true;
      wake_.notify_one();
    });
    thread_ = std::thread([this] { run(); });
  }
  ~UiThread() {
    corvella::agent::set_pane_wake_hook({});
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      wake_.notify_one();
    }
    thread_.join();
  }

 private:
  void run() {
    const std::string answer(answer_bytes, 'a');
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return woken_ || done_; });
        if (done_) return;
        woken_ = false;
      }
      while (auto event = events_.try_receive()) {
        if (auto* call = std::get_if<HarnessEvent::ToolCall>(&event->value)) {
          std::move(call->reply).send(std::vector<ContentItem>{TextItem{answer}});
        }
      }
    }
  }

  async::Receiver<HarnessEvent> events_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool done_ = false;
  std::thread thread_;
};

asio::awaitable<double> timed_call(std::shared_ptr<mcp::Client> client) {
  const auto start = Clock::now();
  auto calling = client->call_tool("get_slide", json::Value{{"slide", "1"}}, std::nullopt);
  auto answer = co_await std::move(calling);
  const std::chrono::duration<double> took = Clock::now() - start;
  if (!answer ||
      (*answer)["content"][0]["text"].get_ref<const std::string&>().size() != answer_bytes) {
    throw std::runtime_error("the call failed");
  }
  co_return took.count();
}

void tool_call_through_relay(benchmark::State& state) {
  // The add-in's side: the loop thread's runtime with the tool server, and the UI thread.
  auto loop = async::Runtime::start({"corvella-acp", 1});
  auto agent = async::Runtime::start({"bench-agent", 1});
  if (!loop || !agent) return state.SkipWithError("no runtime");
  auto events = async::channel<HarnessEvent>();
  auto tools = std::make_shared<std::vector<corvella::agent::AgentToolSpec>>(
      std::vector<corvella::agent::AgentToolSpec>{{"get_slide", "Reads a slide", nullptr}});
  std::optional<McpEndpoint> endpoint;
  {
    async::Runtime::Enter on_loop(*loop);
    auto started =
        start_mcp_pipe_server({events.sender, tools, std::make_shared<std::atomic<bool>>(false)});
    if (!started) return state.SkipWithError(started.error().c_str());
    endpoint.emplace(std::move(*started));
  }
  UiThread ui(std::move(events.receiver));

  // The agent's side: its MCP client with the relay as a standard-input server.
  auto executor = asio::any_io_executor((*agent)->executor());
  auto env = corvella_system::environment_entries();
  env.push_back("CORVELLA_MCP_TOKEN=" + endpoint->token);
  auto relay = mcp::start_stdio(executor, {CORVELLA_RELAY_PROGRAM, {endpoint->pipe_path}, env, {}});
  if (!relay) return state.SkipWithError(relay.error().c_str());
  auto connecting =
      async::spawn(*agent, mcp::Client::connect(executor, std::move(relay->transport)));
  auto connected = connecting.wait();
  if (!connected || !*connected) return state.SkipWithError("the client did not connect");
  auto client = **connected;

  std::vector<double> times;
  times.reserve(tool_round_trips);
  for (auto _ : state) {
    auto call = async::spawn(*agent, timed_call(client));
    auto took = call.wait();
    if (!took) return state.SkipWithError(took.error().what.c_str());
    state.SetIterationTime(*took);
    times.push_back(*took * 1e6);
  }
  std::ranges::sort(times);
  state.counters["median_us"] = times[times.size() / 2];
  state.counters["p99_us"] = times[times.size() * 99 / 100];
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer_bytes));
  client->close();
  auto closing = async::spawn(*agent, client->wait_closed());
  (void)closing.wait();
}

}  // namespace

BENCHMARK(tool_call_through_relay)
    ->Iterations(tool_round_trips)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
