// The connection task of one live server, `run_server_task`, on the async runtime.
//
// It connects (`connect_server`), lists the tools (at most three listings, 50 ms apart, while
// the server says they changed), reports `Connected`, serves the connection (relisting on each
// change notice) and, after a failure or a lost connection, waits before the next attempt: the
// first delay, then twice as long each time up to the larger of the first delay and 60 s. A lost
// connection starts the delays over. One attempt, its connecting and listings included, has the
// connect limit. The task retries for as long as it runs and ends when its report channel is
// closed (the server entity's `Running` was dropped), dropping what it holds.
//
//   auto [running, feeder] = gantry_ecs::tasks::feed_from_outside<ServerEvent>(wake);
//   asio::co_spawn(executor, run_server_task(name, std::move(inputs), timings_of(settings),
//                                            ServerEvents::feeding(std::move(feeder))),
//                  asio::detached);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "gantry/ecs/tasks.h"
#include "gantry/mcp_client/connect_server.h"
#include "gantry/mcp_client/event.h"

namespace gantry_mcp_client {

// The sending side of a server task's reports. Copies share it. Sending never waits; a report
// sent after the channel closed is dropped. Whatever `keep` holds lives as long as the last copy.
class ServerEvents {
 public:
  ServerEvents(std::function<bool(ServerEvent)> send, std::shared_ptr<void> keep = {});

  // Reports fed to the entity's `Running` stream as `Done<ServerEvent>`; the channel closes when
  // the entity's `Running` goes.
  static ServerEvents feeding(gantry_ecs::tasks::Feeder<ServerEvent> feeder);

  bool send(ServerEvent event) const;
  // Closes the channel: later sends are dropped and the task ends at its next wait.
  void close() const;
  bool closed() const;
  // Returns once the channel is closed; cancellable.
  asio::awaitable<void> wait_closed() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

struct ServerTaskTimings {
  std::chrono::milliseconds first_delay{std::chrono::seconds(1)};
  // The delays grow up to the larger of this and `first_delay`.
  std::chrono::milliseconds delay_cap{std::chrono::seconds(60)};
  // The pause after each listing, for change notices to arrive.
  std::chrono::milliseconds listing_pause{50};
};

// From the `[mcp]` settings: each duration at least one second.
ServerTaskTimings timings_of(const McpSettings& settings);
std::chrono::milliseconds connect_limit_of(const McpSettings& settings);

// The text of an attempt or relisting that outlasted the limit: "no answer within {}s".
std::string no_answer_text(std::chrono::milliseconds connect_limit);

asio::awaitable<void> run_server_task(std::string name, ConnectInputs inputs,
                                      ServerTaskTimings timings, ServerEvents events);

}  // namespace gantry_mcp_client
