// What the connection tests share: a runtime, a report recorder standing in for the server
// entity's stream, and waits on process state.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "async/runtime.h"
#include "gantry/mcp_calls/connection.h"
#include "gantry/mcp_client/server_task.h"
#include "gantry/processes/processes.h"

namespace gantry_mcp_client::testing {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The reports of one task, with the time each arrived.
class Recorder {
 public:
  struct Report {
    ServerEvent event;
    Clock::time_point at;
  };

  ServerEvents events() {
    return ServerEvents([this](ServerEvent event) {
      std::lock_guard lock(mutex_);
      reports_.push_back({std::move(event), Clock::now()});
      changed_.notify_all();
      return true;
    });
  }

  // Waits until `count` reports arrived; false after `limit`.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = 25s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
  }
  // Waits until a report satisfies `match`; false after `limit`.
  bool wait_until(const std::function<bool(const ServerEvent&)>& match,
                  std::chrono::milliseconds limit = 25s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const Report& report : reports_)
        if (match(report.event)) return true;
      return false;
    });
  }
  std::vector<Report> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
  }
  // The first `Connected` report, copied.
  std::optional<ServerEvent::Connected> first_connected() {
    std::lock_guard lock(mutex_);
    for (const Report& report : reports_)
      if (const auto* connected = report.event.get<ServerEvent::Connected>()) return *connected;
    return std::nullopt;
  }
  // "Connecting", "Spawned", ..., one per report.
  std::vector<std::string> kinds() {
    static const char* names[] = {"Connecting", "Spawned",      "Connected",
                                  "Relisted",   "RelistFailed", "Failed"};
    std::vector<std::string> out;
    for (const Report& report : reports())
      out.push_back(names[report.event.value.index()]);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

inline async::RuntimeHandle start_runtime() {
  auto runtime = async::Runtime::start({.thread_name = "mcp-test", .threads = 2});
  if (!runtime) throw std::runtime_error(runtime.error());
  return *runtime;
}

inline ConnectInputs stdio_inputs(std::string command, std::vector<std::string> args,
                                  std::shared_ptr<GroupsRecord> groups,
                                  std::chrono::milliseconds limit = 10s) {
  ConnectInputs inputs;
  inputs.root = std::filesystem::current_path();
  inputs.launch = ServerLaunch{ServerLaunch::Stdio{std::move(command), std::move(args), {}, {}}};
  inputs.connect_limit = limit;
  inputs.processes = gantry_harness::processes::new_processes();
  inputs.groups = std::move(groups);
  return inputs;
}

// A process that ended but was not reaped yet (a zombie) counts as gone.
inline bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  return text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// Polls `done` every 5 ms; false when `limit` passes first.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

inline std::string node_program() {
  return "node";
}
inline std::string peers_dir() {
  return CORVELLA_PEERS_DIR;
}
inline std::string fixture(std::string_view name) {
  return (std::filesystem::path(CORVELLA_PEERS_DIR) / "../../gantry/mcp-client/tests/fixtures" /
          name)
      .lexically_normal()
      .string();
}

}  // namespace gantry_mcp_client::testing

namespace gantry_mcp_client::testing {

// One server task on a runtime of its own, with its reports recorded.
class TaskRun {
 public:
  TaskRun() : events_(recorder.events()) {}
  // Ends the task, then every session it handed out, before the runtime goes.
  ~TaskRun() {
    stop();
    for (const auto& report : recorder.reports()) {
      const auto* connected = report.event.get<ServerEvent::Connected>();
      if (!connected || !connected->link) continue;
      auto closing = asio::co_spawn(runtime_->executor(), gantry_mcp_calls::close(*connected->link),
                                    asio::use_future);
      closing.wait_for(5s);
    }
    recorder.clear();
  }

  // The task runs on a strand, as on the agent's runtime of one thread: the branches of its
  // `a || b` waits must not run on two workers at once, where one branch's end cancels the other
  // while that one clears its cancellation slot on the second worker.
  void start(std::string name, ConnectInputs inputs, ServerTaskTimings timings) {
    asio::co_spawn(asio::make_strand(runtime_->executor()),
                   run_server_task(std::move(name), std::move(inputs), timings, events_),
                   [ended = ended_](std::exception_ptr) { ended->set_value(); });
  }
  // Closes the report channel, as dropping the entity's `Running` does; true once the task ended.
  bool stop(std::chrono::milliseconds limit = 10s) {
    events_.close();
    if (stopped_) return true;
    stopped_ = ended_future_.wait_for(limit) == std::future_status::ready;
    return stopped_;
  }

  asio::any_io_executor executor() { return runtime_->executor(); }

 private:
  async::RuntimeHandle runtime_ = start_runtime();

 public:
  Recorder recorder;

 private:
  ServerEvents events_;
  std::shared_ptr<std::promise<void>> ended_ = std::make_shared<std::promise<void>>();
  std::future<void> ended_future_ = ended_->get_future();
  bool stopped_ = false;
};

inline ConnectInputs raw_server(std::vector<std::string> args, std::shared_ptr<GroupsRecord> groups,
                                std::chrono::milliseconds limit = 10s) {
  args.insert(args.begin(), fixture("raw_server.sh"));
  return stdio_inputs("sh", std::move(args), std::move(groups), limit);
}

// A server of tests/fixtures/modes_server.mjs in the given mode.
inline ConnectInputs modes_server(std::string mode, std::shared_ptr<GroupsRecord> groups) {
  // Node takes its time to start on a loaded machine: a generous limit, which a passing run never
  // waits out.
  return stdio_inputs(node_program(), {fixture("modes_server.mjs"), peers_dir(), std::move(mode)},
                      std::move(groups), 20s);
}

// The names of listed tools, in order.
inline std::vector<std::string> names_of(const std::vector<ListedTool>& tools) {
  std::vector<std::string> names;
  for (const ListedTool& tool : tools)
    names.push_back(tool.value("name", ""));
  return names;
}

inline std::string failure_of(const ServerEvent& event) {
  const auto* failed = event.get<ServerEvent::Failed>();
  return failed ? failed->error : std::string();
}

}  // namespace gantry_mcp_client::testing
