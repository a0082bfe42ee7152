// The rules every ACP connection of this program keeps, on top of the JSON-RPC connection, and
// the error objects that reach the peer.
//
//   auto options = protocol::connection_options(make_uuid_id);   // the router's ids
//   auto connection = rpc::Connection::start(executor, std::move(transport), handlers, options);
//
// With these options a line is capped at 32 MiB (a longer one is answered -32600 "Invalid
// request" and skipped, the connection living on: with the id of the request it begins when the
// line's first 64 KiB name one among its top-level members, else null), "$/cancel_request" is taken and sent (a
// request of ours whose caller stops waiting is withdrawn from the peer; one of the peer's is
// marked, see `rpc::Responder::cancelled`, and `Handlers::on_cancel_request` may pass it on),
// a line that is not JSON is answered -32700 "Parse error" and JSON that is no message -32600
// "Invalid request", the connection living on; answers with unknown ids are dropped; and when
// the connection ends, every request of ours still waiting fails with `connection_terminated`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "rpc/rpc.h"

namespace gantry_acp::protocol {

inline constexpr std::size_t max_line = std::size_t{32} << 20;  // 32 MiB

namespace methods {
inline constexpr std::string_view initialize = "initialize";
inline constexpr std::string_view session_new = "session/new";
inline constexpr std::string_view session_load = "session/load";
inline constexpr std::string_view session_resume = "session/resume";
inline constexpr std::string_view session_list = "session/list";
inline constexpr std::string_view session_close = "session/close";
inline constexpr std::string_view session_prompt = "session/prompt";
inline constexpr std::string_view session_cancel = "session/cancel";
inline constexpr std::string_view session_set_config_option = "session/set_config_option";
inline constexpr std::string_view session_update = "session/update";
inline constexpr std::string_view session_request_permission = "session/request_permission";
inline constexpr std::string_view elicitation_create = "elicitation/create";
inline constexpr std::string_view cancel_request = "$/cancel_request";
}  // namespace methods

// Why a connection ended, as the "Connection terminated" error names it.
enum class Termination : std::uint8_t {
  incoming_closed,  // the peer's stream ended
  local_shutdown,   // this side closed the connection
  foreground_error,
  transport_error,  // reading or writing failed
  handler_error,
  dropped,
};
std::string_view termination_word(Termination termination);
Termination termination_of(rpc::EndKind kind);

// The options of an ACP connection; `make_id` empty numbers the requests 1, 2, ... (the router
// passes one that makes random version-4 UUID strings).
rpc::Options connection_options(std::function<json::Value()> make_id = {});

// ---- error objects ----
//
// Made from the protocol's standard error for the code. Handlers' own refusals replace the
// message with one plain sentence and carry no data; only "Resource not found" keeps its
// standard message.
namespace codes {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int request_cancelled = -32800;
inline constexpr int no_model = -32000;  // no model can be reached
inline constexpr int resource_not_found = -32002;
}  // namespace codes

namespace errors {

// -32601 "Method not found", without data.
rpc::Error method_not_found();
// -32602 "Invalid params", data {error: the decoder's message, json: the params as received,
// phase: "deserialization"}.
rpc::Error params_not_decodable(const json::Error& error, const json::Value& params);
// -32603 "Internal error", data {error: reason, phase: "serialization"}.
rpc::Error params_not_serializable(std::string_view reason);
// -32002 "Resource not found", data {sessionId}.
rpc::Error session_not_found(std::string_view session_id);
// -32002 with `session_ended_text` and data {sessionId}: a session whose process ended by itself
// (it crashed, or was killed), which a load opens again.
rpc::Error session_ended(std::string_view session_id);
inline constexpr std::string_view session_ended_text =
    "This session stopped running: its process ended unexpectedly (it crashed or was killed). "
    "Load the session again to go on; what was saved of it is kept.";
// A handler's own refusal: the code and one sentence, no data.
rpc::Error refusal(int code, std::string sentence);
rpc::Error invalid_request(std::string sentence);  // -32600
rpc::Error invalid_params(std::string sentence);   // -32602
rpc::Error internal(std::string sentence);         // -32603 (an I/O failure: its own text)

// Errors of a request passed on to another connection (`method` is its method name):
// -32603 "Connection terminated", data {reason: "connection_terminated", method, termination}.
rpc::Error connection_terminated(std::string_view method, Termination termination);
// -32603 "Incoming transport closed", data {reason: "incoming_transport_closed", method}.
rpc::Error incoming_transport_closed(std::string_view method);
// -32700 "Parse error", data {error, json: the result as received, phase: "deserialization"}.
rpc::Error result_not_decodable(const json::Error& error, const json::Value& result);
// -32603 "Internal error" whose data is the text given.
rpc::Error internal_with_text(std::string text);
// -32800 "Request cancelled".
rpc::Error request_cancelled();

// The error object as it goes on the wire: code, message, data when present.
json::Value to_json(const rpc::Error& error);

}  // namespace errors
}  // namespace gantry_acp::protocol
