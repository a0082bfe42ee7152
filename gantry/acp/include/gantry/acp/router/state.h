// The router's shared state and the handles its handlers work with.
//
// `RouterState` is made once by the router's start-up and shared by the serve task, every request
// handler and every task they start. Its three tables each sit behind a mutex of their own that is
// held for one lookup, insertion, removal or copy only: never across a wait, never two at once.
//
// A running session process is reached only through its `SessionHandle`: the connection to the
// process, its stop flag and the end of its serve task. A handler gets the `Editor`: the
// connection to the editor and the task set on which it starts work that outlives the dispatch.
//
//   Handled handle_x(const std::shared_ptr<RouterState>& state, protocol::XRequest params,
//                    rpc::Responder responder, const Editor& editor);
//
// A request handler answers through `responder` (or moves it into a task that answers later) and
// returns success, or returns the error the dispatch then answers with. A notification handler
// gets no responder; its error is logged and nothing is sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/latch.h"
#include "gantry/harness/host/session/paths.h"
#include "json/json.h"
#include "rpc/rpc.h"
#include "system/file_lock.h"

namespace gantry_acp::router {

// ---- the stop flag ------------------------------------------------------------------------------

class StopReceiver;

// The sending side of a session's stop flag: a watched truth value, false at first. Dropping the
// last sender counts as a stop request for every receiver.
class StopSender {
 public:
  StopSender(StopSender&&) noexcept;
  StopSender& operator=(StopSender&&) noexcept;
  StopSender(const StopSender&) = delete;
  StopSender& operator=(const StopSender&) = delete;
  ~StopSender();

  // Sets the flag when anyone still watches it; false when nobody did (nothing was sent).
  bool raise() const;
  bool watched() const;

  struct State;

 private:
  friend std::pair<StopSender, StopReceiver> stop_flag();
  explicit StopSender(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class StopReceiver {
 public:
  StopReceiver(StopReceiver&&) noexcept;
  StopReceiver& operator=(StopReceiver&&) noexcept;
  StopReceiver(const StopReceiver&) = delete;
  StopReceiver& operator=(const StopReceiver&) = delete;
  ~StopReceiver();

  // One more receiver of the same flag.
  StopReceiver subscribe() const;

 private:
  friend std::pair<StopSender, StopReceiver> stop_flag();
  friend asio::awaitable<void> wait_for_stop(const StopReceiver& receiver);
  explicit StopReceiver(std::shared_ptr<StopSender::State> state);
  std::shared_ptr<StopSender::State> state_;
};

std::pair<StopSender, StopReceiver> stop_flag();

// Completes when the flag is true or no sender is left.
asio::awaitable<void> wait_for_stop(const StopReceiver& receiver);

// ---- the editor connection ---------------------------------------------------------------------

// Work that outlives the dispatch of the message that started it. Tasks run detached on the
// set's executor; an escaping exception ends the task and nothing else.
class TaskSet {
 public:
  explicit TaskSet(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  void spawn(asio::awaitable<void> work) const;
  const asio::any_io_executor& executor() const { return executor_; }

 private:
  asio::any_io_executor executor_;
};

// Requests of the editor forwarded elsewhere, so that the editor's cancellation is passed on.
class ForwardLinks;

// The handle on the editor connection that every handler gets. Copies share the members.
struct Editor {
  std::shared_ptr<rpc::Connection> connection;
  std::shared_ptr<TaskSet> tasks;
  std::shared_ptr<ForwardLinks> links;

  void spawn(asio::awaitable<void> work) const { tasks->spawn(std::move(work)); }
};

// ---- session processes -------------------------------------------------------------------------

// What a handle's connection is: requests to the session process and their answers.
using SessionConnection = std::shared_ptr<rpc::Connection>;

// The handle of one started session process; shared by the open-session table and whoever looked
// it up. When the last reference goes, the stop sender goes with it: a stop request.
struct SessionHandle {
  async::Latch ended;          // the serve task has ended, for whatever reason
  std::uint64_t start_number;  // from `RouterState::next_start`
  StopSender stop;
  SessionConnection connection;
};

// How a session process comes to be started; passed to it in `GANTRY_START`.
enum class StartKind : std::uint8_t { New, Resumed, Reloaded, Restarted };

std::string_view start_kind_text(StartKind kind);

// ---- the router state --------------------------------------------------------------------------

// The program session processes are started with, and the arguments before "acp-session".
struct SessionCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
};

struct RouterState {
  std::filesystem::path home;
  SessionCommand session_command;
  // A shared lock on the program copy sessions start from, when they start from one: no other
  // router removes it while this one lives.
  std::optional<corvella_system::FileLock> program_hold;
  std::filesystem::path run_folder;
  gantry_harness::host::session::StoreOpener store;

  // The number of the next session process start; taken and increased by one at each start.
  std::atomic<std::uint64_t> next_start{1};

  // The parameters of the editor's `initialize` request, as received; none until it came.
  std::mutex initialize_mutex;
  std::optional<json::Value> initialize;

  // Session id (compared byte for byte) to its running process.
  std::mutex sessions_mutex;
  std::unordered_map<std::string, std::shared_ptr<SessionHandle>> sessions;
  // Under the same lock: the sessions whose process ended by itself (not stopped by the router)
  // since they were last started, whose requests are answered with what happened.
  std::unordered_set<std::string> ended_by_themselves;

  // Session id to the end of the open under way for it (session/new, load, resume).
  std::mutex opening_mutex;
  std::unordered_map<std::string, async::Latch> opening;

  std::optional<json::Value> stored_initialize();
  void store_initialize(json::Value params);
  std::shared_ptr<SessionHandle> session(const std::string& id);
  bool ended_by_itself(const std::string& id);
};

// What a handler returns: success, or the error the dispatch answers the request with.
using Handled = rpc::Result<void>;

}  // namespace gantry_acp::router
