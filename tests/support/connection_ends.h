// Ends in-memory JSON-RPC connections at the end of a test. A connection's read that waits on an
// in-memory pipe holds the connection until the pipe ends, so a test that only drops its handles
// leaves both ends alive; closing them and waiting until nothing but the test holds them lets
// them go before the runtime does.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <thread>

#include "rpc/rpc.h"

namespace test_support {

inline void close_connections(std::initializer_list<std::shared_ptr<rpc::Connection>*> connections,
                              std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  for (auto* connection : connections) {
    if (*connection) (*connection)->close();
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto* connection : connections) {
    while (*connection && connection->use_count() > 1 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    connection->reset();
  }
}

}  // namespace test_support
