// The editor's end of a session connection, for the tests of questions to the editor: it records
// what the session sends and lets a test answer the requests.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "async/runtime.h"
#include "json/json.h"
#include "rpc/rpc.h"

namespace gantry_acp::session::questions::question_support {

// The editor's side of the session's connection: it records what the session sends and lets the
// test answer the requests.
class Editor {
 public:
  struct Asked {
    std::string method;
    json::Value params;
    std::shared_ptr<rpc::Responder> responder;
  };

  Editor();
  ~Editor();

  Asked next_request();
  Asked next_notification();
  bool quiet();

  async::RuntimeHandle runtime;
  std::shared_ptr<rpc::Connection> session_side;
  std::shared_ptr<rpc::Connection> editor_side;

 private:
  Asked next(std::deque<Asked>& from);

  std::mutex mutex_;
  std::deque<Asked> asked_;
  std::deque<Asked> told_;
};

}  // namespace gantry_acp::session::questions::question_support
