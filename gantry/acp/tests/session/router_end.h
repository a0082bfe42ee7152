// The router's end of a session connection, for tests of the session systems: responders and
// the session's connection write to an in-memory pipe whose far end the test reads line by line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/channel.h"
#include "async/runtime.h"
#include "async/task.h"
#include "json/json.h"
#include "rpc/rpc.h"
#include "rpc/transport.h"

namespace gantry_acp::testing {

class RouterEnd {
 public:
  RouterEnd();
  ~RouterEnd();

  rpc::Responder responder(int id);

  // The next line the session wrote, waiting up to 5 s.
  json::Value next();
  // Whether a line comes within a short while.
  bool quiet();

 private:
  // Declared first so that it goes last: everything below runs on it.
  async::RuntimeHandle runtime_;

 public:
  std::shared_ptr<rpc::Connection> connection;

 private:
  static asio::awaitable<void> read_lines(rpc::Transport* transport,
                                          async::Sender<std::string> out);

  std::unique_ptr<rpc::Transport> theirs_;
  std::optional<async::Receiver<std::string>> lines_;
  async::Task<void> reader_;
};

}  // namespace gantry_acp::testing
