// Waiting for a tool server's coroutines to end before their runtime goes.
#pragma once

#include <chrono>
#include <thread>
#include <utility>

#include "agent/harness/harness.h"
#include "async/channel.h"

namespace corvella::agent::harness::test_support {

// Drops the test's own sender of the events channel, then waits (at most `limit`) until every
// copy the server's coroutines hold has gone with them. A runtime stopped before that leaves
// their frames behind, held by the waits they were suspended in.
inline void wait_until_server_gone(async::Channel<HarnessEvent>& events,
                                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  { auto gone = std::move(events.sender); }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!events.receiver.finished() && std::chrono::steady_clock::now() < deadline) {
    while (events.receiver.try_receive()) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace corvella::agent::harness::test_support
