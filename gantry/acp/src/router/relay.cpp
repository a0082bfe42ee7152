// Relaying a session process's messages to the editor.
//
// A `session/update` is decoded into the protocol's record and encoded again, so that the editor
// sees only members the protocol defines; it is queued on the editor connection at once. A
// question (`session/request_permission`, `elicitation/create`) becomes a new request of the
// router under a UUID id; the editor's answer goes back under the session process's own id, and
// the session process's `$/cancel_request` for it is passed on for the new id.
#include "relay.h"

#include <string>
#include <utility>

#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/router/links.h"
#include "trace/subscriber.h"

namespace gantry_acp::router {
namespace {

namespace protocol = gantry_acp::protocol;

void relay_session_update(const Editor& editor, const json::Value& params) {
  auto notification = protocol::decode<protocol::SessionNotification>(params);
  if (!notification) {
    warn_ignored(protocol::errors::params_not_decodable(notification.error(), params));
    return;
  }
  // Once the editor connection has ended the notification goes nowhere; the session is not told.
  if (editor.connection->ended()) {
    warn_ignored(protocol::errors::internal("the editor connection has ended"));
    return;
  }
  editor.connection->notify(std::string(protocol::methods::session_update),
                            protocol::encode(*notification));
}

template <class Record>
void relay_question(const Editor& editor, const std::shared_ptr<ForwardLinks>& links,
                    std::string method, const json::Value& params, rpc::Responder responder) {
  auto record = protocol::decode<Record>(params);
  if (!record) {
    responder.fail(protocol::errors::params_not_decodable(record.error(), params));
    return;
  }
  json::Value id = editor.connection->new_request_id();
  const json::Value from = responder.id();
  links->link(from, editor.connection, id);
  auto waiting = std::make_shared<rpc::Responder>(std::move(responder));
  editor.connection->send_request(std::move(id), std::move(method), protocol::encode(*record),
                                  [waiting, links, from](rpc::Result<json::Value> answer) {
                                    links->unlink(from);
                                    if (answer) {
                                      waiting->respond(std::move(*answer));
                                      return;
                                    }
                                    waiting->fail(std::move(answer.error()));
                                  });
}

}  // namespace

void warn_ignored(const rpc::Error& error) {
  trace::event(trace::Level::warn, log_target, ignored_notification_text,
               {{"code", static_cast<std::int64_t>(error.code)}, {"message", error.message}});
}

rpc::Handlers session_handlers(const Editor& editor) {
  // The session process's questions now waiting for the editor, for its `$/cancel_request`.
  auto links = std::make_shared<ForwardLinks>();
  rpc::Handlers handlers;
  handlers.on_notification = [editor](const std::string& method, json::Value params) {
    if (method == protocol::methods::session_update) relay_session_update(editor, params);
  };
  handlers.on_request = [editor, links](const std::string& method, json::Value params,
                                        rpc::Responder responder) {
    if (method == protocol::methods::session_request_permission) {
      relay_question<protocol::RequestPermissionRequest>(editor, links, method, params,
                                                         std::move(responder));
      return;
    }
    if (method == protocol::methods::elicitation_create) {
      relay_question<protocol::CreateElicitationRequest>(editor, links, method, params,
                                                         std::move(responder));
      return;
    }
    responder.fail(protocol::errors::method_not_found());
  };
  handlers.on_cancel_request = [links](const json::Value& id) { links->pass_on(id); };
  return handlers;
}

}  // namespace gantry_acp::router
