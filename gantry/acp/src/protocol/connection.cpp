// The connection rules and the error objects of ACP connections.
#include "gantry/acp/protocol/connection.h"

#include <fmt/format.h>

namespace gantry_acp::protocol {

// The word goes out as `termination` in the data of `connection_terminated`, so changing one
// changes what the peer reads. The switch has no default, which lets a compiler warn about an
// enumerator without a case; the return after it covers a value outside the enum.
std::string_view termination_word(Termination termination) {
  switch (termination) {
    case Termination::incoming_closed:
      return "incoming_closed";
    case Termination::local_shutdown:
      return "local_shutdown";
    case Termination::foreground_error:
      return "foreground_error";
    case Termination::transport_error:
      return "transport_error";
    case Termination::handler_error:
      return "handler_error";
    case Termination::dropped:
      return "dropped";
  }
  return "dropped";
}

// Only three of the termination words can come from a known `EndKind`; `foreground_error` and
// `handler_error` are never chosen here, and `dropped` is left for a value outside the enum.
Termination termination_of(rpc::EndKind kind) {
  switch (kind) {
    case rpc::EndKind::stream_ended:
      return Termination::incoming_closed;
    case rpc::EndKind::closed:
      return Termination::local_shutdown;
    case rpc::EndKind::failed:
      return Termination::transport_error;
  }
  return Termination::dropped;
}

rpc::Options connection_options(std::function<json::Value()> make_id) {
  rpc::Options options;
  options.max_line = max_line;
  // An editor's line past the cap is refused by itself; the sessions it holds go on.
  options.too_long = rpc::LineReader::TooLong::skip;
  options.make_id = std::move(make_id);
  options.cancel_method = std::string(methods::cancel_request);
  options.invalid_request_message = "Invalid request";
  // The third argument is ignored, so its text does not reach the error. For the method
  // "session/prompt" and `EndKind::closed` the data reads reason "connection_terminated", method
  // "session/prompt", termination "local_shutdown". The lambda captures nothing, so the options
  // hold no reference to this call's locals.
  options.ended_error = [](std::string_view method, rpc::EndKind kind, std::string_view) {
    return errors::connection_terminated(method, termination_of(kind));
  };
  return options;
}

namespace errors {

rpc::Error method_not_found() {
  return {codes::method_not_found, "Method not found", nullptr};
}

// The refused params are copied whole into `json`, next to the decoder's text, so the peer can
// match the complaint to the value it sent.
rpc::Error params_not_decodable(const json::Error& error, const json::Value& params) {
  json::Value data = json::Value::object();
  data["error"] = error.text();
  data["json"] = params;
  data["phase"] = "deserialization";
  return {codes::invalid_params, "Invalid params", std::move(data)};
}

// Counterpart of `params_not_decodable` for the sending side: the fault is reported as internal,
// not as the peer's invalid params, and there is no `json` member, only the reason.
rpc::Error params_not_serializable(std::string_view reason) {
  json::Value data = json::Value::object();
  data["error"] = std::string(reason);
  data["phase"] = "serialization";
  return {codes::internal_error, "Internal error", std::move(data)};
}

rpc::Error session_not_found(std::string_view session_id) {
  json::Value data = json::Value::object();
  data["sessionId"] = std::string(session_id);
  return {codes::resource_not_found, "Resource not found", std::move(data)};
}

// Code and data are the same as in `session_not_found`; only the message differs, so a client that
// looks at the code alone cannot tell an ended session from an unknown one.
rpc::Error session_ended(std::string_view session_id) {
  json::Value data = json::Value::object();
  data["sessionId"] = std::string(session_id);
  return {codes::resource_not_found, std::string(session_ended_text), std::move(data)};
}

// The null data makes `to_json` leave out the `data` member, so the sentence is all the
// explanation the peer gets.
rpc::Error refusal(int code, std::string sentence) {
  return {code, std::move(sentence), nullptr};
}

rpc::Error invalid_request(std::string sentence) {
  return refusal(codes::invalid_request, std::move(sentence));
}

rpc::Error invalid_params(std::string sentence) {
  return refusal(codes::invalid_params, std::move(sentence));
}

rpc::Error internal(std::string sentence) {
  return refusal(codes::internal_error, std::move(sentence));
}

rpc::Error connection_terminated(std::string_view method, Termination termination) {
  json::Value data = json::Value::object();
  data["reason"] = "connection_terminated";
  data["method"] = std::string(method);
  data["termination"] = std::string(termination_word(termination));
  return {codes::internal_error, "Connection terminated", std::move(data)};
}

rpc::Error incoming_transport_closed(std::string_view method) {
  json::Value data = json::Value::object();
  data["reason"] = "incoming_transport_closed";
  data["method"] = std::string(method);
  return {codes::internal_error, "Incoming transport closed", std::move(data)};
}

// Here `parse_error` means that a result arrived as JSON but did not fit the expected type; the
// JSON itself is echoed in the data.
rpc::Error result_not_decodable(const json::Error& error, const json::Value& result) {
  json::Value data = json::Value::object();
  data["error"] = error.text();
  data["json"] = result;
  data["phase"] = "deserialization";
  return {codes::parse_error, "Parse error", std::move(data)};
}

// Unlike `internal`, which makes its sentence the message, this keeps the fixed message and
// carries the text as a plain string in `data`.
rpc::Error internal_with_text(std::string text) {
  return {codes::internal_error, "Internal error", json::Value(std::move(text))};
}

rpc::Error request_cancelled() {
  return {codes::request_cancelled, "Request cancelled", nullptr};
}

// A null `data` is omitted, not written as null: `request_cancelled()` becomes an object with just
// `code` and `message`.
json::Value to_json(const rpc::Error& error) {
  json::Value object = json::Value::object();
  object["code"] = error.code;
  object["message"] = error.message;
  if (!error.data.is_null()) object["data"] = error.data;
  return object;
}

}  // namespace errors
}  // namespace gantry_acp::protocol
