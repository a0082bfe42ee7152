// Requests passed on from one connection to another, by the id they came under, so that the
// protocol's cancellation of the first ("$/cancel_request") reaches the second.
//
//   links.link(editor_id, session_connection, forwarded_id);
//   ...on the editor's "$/cancel_request" for editor_id:  links.pass_on(editor_id);
//   links.unlink(editor_id);   // once the answer went back
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "json/json.h"
#include "rpc/rpc.h"

namespace gantry_acp::router {

class ForwardLinks {
 public:
  void link(const json::Value& from_id, std::weak_ptr<rpc::Connection> to, json::Value to_id);
  void unlink(const json::Value& from_id);
  // Sends "$/cancel_request" for the linked request; false when nothing is linked under
  // `from_id` or the connection it went to has ended (logged at debug level).
  bool pass_on(const json::Value& from_id) const;

 private:
  struct Link {
    std::weak_ptr<rpc::Connection> to;
    json::Value to_id;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Link> links_;
};

}  // namespace gantry_acp::router
