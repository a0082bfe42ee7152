// Decoding and encoding of the session requests and their responses (opening, loading, resuming,
// listing, closing, prompting, cancelling, options).
#include "record_codecs.h"

namespace gantry_acp::protocol {
namespace {

GANTRY_ACP_ENUM(StopReason, "StopReason", "end_turn", "max_tokens", "max_turn_requests", "refusal",
                "cancelled")

// ---- session methods ----

SHAPE(NewSessionRequest, req("cwd", &NewSessionRequest::cwd),
      opt("additionalDirectories", &NewSessionRequest::additional_directories, on_null),
      req("mcpServers", &NewSessionRequest::mcp_servers, on_null),
      opt("systemPrompt", &NewSessionRequest::system_prompt), meta(&NewSessionRequest::meta))
SHAPE(NewSessionResponse, req("sessionId", &NewSessionResponse::session_id),
      opt("modes", &NewSessionResponse::modes, on_error),
      opt("configOptions", &NewSessionResponse::config_options, lenient_list),
      meta(&NewSessionResponse::meta))
SHAPE(LoadSessionRequest, req("mcpServers", &LoadSessionRequest::mcp_servers, on_null),
      req("cwd", &LoadSessionRequest::cwd),
      opt("additionalDirectories", &LoadSessionRequest::additional_directories, on_null),
      req("sessionId", &LoadSessionRequest::session_id),
      opt("systemPrompt", &LoadSessionRequest::system_prompt), meta(&LoadSessionRequest::meta))
SHAPE(LoadSessionResponse, opt("modes", &LoadSessionResponse::modes, on_error),
      opt("configOptions", &LoadSessionResponse::config_options, lenient_list),
      meta(&LoadSessionResponse::meta))
SHAPE(ResumeSessionRequest, req("sessionId", &ResumeSessionRequest::session_id),
      req("cwd", &ResumeSessionRequest::cwd),
      opt("additionalDirectories", &ResumeSessionRequest::additional_directories, on_null),
      opt("mcpServers", &ResumeSessionRequest::mcp_servers, on_null),
      opt("systemPrompt", &ResumeSessionRequest::system_prompt), meta(&ResumeSessionRequest::meta))
SHAPE(ResumeSessionResponse, opt("modes", &ResumeSessionResponse::modes, on_error),
      opt("configOptions", &ResumeSessionResponse::config_options, lenient_list),
      meta(&ResumeSessionResponse::meta))
SHAPE(ListSessionsRequest, opt("cwd", &ListSessionsRequest::cwd),
      opt("cursor", &ListSessionsRequest::cursor), meta(&ListSessionsRequest::meta))
SHAPE(SessionInfo, req("sessionId", &SessionInfo::session_id), req("cwd", &SessionInfo::cwd),
      opt("additionalDirectories", &SessionInfo::additional_directories, lenient_list),
      opt("title", &SessionInfo::title, on_error),
      opt("updatedAt", &SessionInfo::updated_at, on_error), meta(&SessionInfo::meta))
SHAPE(ListSessionsResponse, req("sessions", &ListSessionsResponse::sessions, lenient_list),
      opt("nextCursor", &ListSessionsResponse::next_cursor, on_error),
      meta(&ListSessionsResponse::meta))
SHAPE(CloseSessionRequest, req("sessionId", &CloseSessionRequest::session_id),
      meta(&CloseSessionRequest::meta))
SHAPE(CloseSessionResponse, meta(&CloseSessionResponse::meta))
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
  static constexpr auto common =
      std::make_tuple(req("sessionId", &R::session_id), req("configId", &R::config_id));
  static Status read(const Value& v, R& out) {
    if (!v.is_object()) {
      return std::unexpected(jerr::invalid_type(v, "struct SetSessionConfigOptionRequest"));
    }
    if (auto s = read_fields(v, out, common); !s) return s;
    if (auto s = read_fields(v, out, std::make_tuple(meta(&R::meta))); !s) return s;
    const auto type = v.find("type");
    const auto value = v.find("value");
    if (value == v.end()) return std::unexpected(jerr::missing_field("value"));
    if (type != v.end() && !type->is_null()) {
      if (!type->is_string()) return std::unexpected(jerr::invalid_type(*type, "a string"));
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

SHAPE(CancelRequestNotification,
      (Field<CancelRequestNotification, Value, RequestIdCodec>{
          "requestId", &CancelRequestNotification::request_id, Presence::required}),
      meta(&CancelRequestNotification::meta))

}  // namespace

GANTRY_ACP_RECORD(NewSessionRequest)
GANTRY_ACP_RECORD(NewSessionResponse)
GANTRY_ACP_RECORD(LoadSessionRequest)
GANTRY_ACP_RECORD(LoadSessionResponse)
GANTRY_ACP_RECORD(ResumeSessionRequest)
GANTRY_ACP_RECORD(ResumeSessionResponse)
GANTRY_ACP_RECORD(ListSessionsRequest)
GANTRY_ACP_RECORD(ListSessionsResponse)
GANTRY_ACP_RECORD(CloseSessionRequest)
GANTRY_ACP_RECORD(CloseSessionResponse)
GANTRY_ACP_RECORD(PromptRequest)
GANTRY_ACP_RECORD(PromptResponse)
GANTRY_ACP_RECORD(CancelNotification)
GANTRY_ACP_RECORD(SetSessionConfigOptionRequest)
GANTRY_ACP_RECORD(SetSessionConfigOptionResponse)
GANTRY_ACP_RECORD(CancelRequestNotification)
GANTRY_ACP_RECORD(SessionInfo)

}  // namespace gantry_acp::protocol
