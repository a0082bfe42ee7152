// Decoding and encoding of a session's turn requests and their responses (prompting,
// cancelling, setting an option) and of cancelling a request.
#include "record_codecs.h"

namespace gantry_acp::protocol {
namespace {

// As the words are given without enumerator names, their order has to follow the enum's.
GANTRY_ACP_ENUM(StopReason, "StopReason", "end_turn", "max_tokens", "max_turn_requests", "refusal",
                "cancelled")

SHAPE(PromptRequest, req("sessionId", &PromptRequest::session_id),
      req("prompt", &PromptRequest::prompt), meta(&PromptRequest::meta))
SHAPE(PromptResponse, req("stopReason", &PromptResponse::stop_reason), meta(&PromptResponse::meta))
SHAPE(CancelNotification, req("sessionId", &CancelNotification::session_id),
      meta(&CancelNotification::meta))
SHAPE(SetSessionConfigOptionResponse,
      req("configOptions", &SetSessionConfigOptionResponse::config_options, lenient_list),
      meta(&SetSessionConfigOptionResponse::meta))

// `type` "boolean" with a boolean `value`; otherwise `value` is a choice's id.
template <>
struct Codec<SetSessionConfigOptionRequest> {
  using R = SetSessionConfigOptionRequest;
  // Shared by `read` and `write`, so both use the same keys. `_meta` is kept out of it because
  // `write` adds that last, after the value.
  static constexpr auto common =
      std::make_tuple(req("sessionId", &R::session_id), req("configId", &R::config_id));
  // {"type":"boolean","value":true} gives a bool and {"value":"fast"} gives the string "fast".
  // Without `type`, the value goes to the string reader even if it is true or false.
  static Status read(const Value& v, R& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(v, "struct SetSessionConfigOptionRequest"));
    }
    // Fields are read straight into `out`, so after a later error it may already hold the session
    // and option ids; callers must not use it then.
    if (auto s = read_fields(v, out, common); !s) return s;
    if (auto s = read_fields(v, out, std::make_tuple(meta(&R::meta))); !s) return s;
    const auto type = v.find("type");
    const auto value = v.find("value");
    // Checked before `type`, so {"type":"select"} without a value is reported as a missing `value`
    // and not as an unknown type.
    if (value == v.end()) return std::unexpected(jerr::missing_field("value"));
    // A null `type` counts as absent and leads to the choice branch below.
    if (type != v.end() && !type->is_null()) {
      if (!type->is_string()) return std::unexpected(jerr::invalid_type(*type, "a string"));
      // The accepted words, handed to the error so that it can name them.
      static constexpr auto kinds = std::to_array<std::string_view>({"boolean"});
      if (*type != "boolean") {
        return std::unexpected(jerr::unknown_variant(type->get<std::string>(), kinds));
      }
      bool flag = false;
      if (auto s = Codec<bool>::read(*value, flag); !s) return s;
      out.value = flag;
      return {};
    }
    std::string choice;
    if (auto s = Codec<std::string>::read(*value, choice); !s) return s;
    out.value = std::move(choice);
    return {};
  }
  // Only the boolean form gets a `type`. A choice is written without one, which is what brings it
  // back through the string branch of `read`.
  static Value write(const R& request) {
    Value obj = Value::object();
    write_fields(obj, request, common);
    if (const bool* flag = std::get_if<bool>(&request.value)) {
      obj["type"] = "boolean";
      obj["value"] = *flag;
    } else {
      obj["value"] = std::get<std::string>(request.value);
    }
    write_fields(obj, request, std::make_tuple(meta(&R::meta)));
    return obj;
  }
};

// The field is spelled out because the id goes through `RequestIdCodec` and not the usual codec of
// `Value`. The parentheses keep the commas of the template arguments from splitting the macro's
// arguments.
SHAPE(CancelRequestNotification,
      (Field<CancelRequestNotification, Value, RequestIdCodec>{
          "requestId", &CancelRequestNotification::request_id, Presence::required}),
      meta(&CancelRequestNotification::meta))

}  // namespace

GANTRY_ACP_RECORD(PromptRequest)
GANTRY_ACP_RECORD(PromptResponse)
GANTRY_ACP_RECORD(CancelNotification)
GANTRY_ACP_RECORD(SetSessionConfigOptionRequest)
GANTRY_ACP_RECORD(SetSessionConfigOptionResponse)
GANTRY_ACP_RECORD(CancelRequestNotification)

}  // namespace gantry_acp::protocol
