// Decoding and encoding of the requests that open and list sessions and their responses
// (new, load, resume, list, close); prompting, cancelling and options are in prompts.cpp.
#include "record_codecs.h"

namespace gantry_acp::protocol {
namespace {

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

}  // namespace

// Turns the member lists above into the callable codecs of the session requests and responses;
// each list must come before its line here, and each record must be in OwnCodecs. The lists decide
// what is forgiven. In a session listing, lenient_list is 1 | 4 = 5: of three sessions, one whose
// sessionId does not decode is left out and two remain, while a value that is no array gives the
// member its default. Within a session, a bad title only leaves the title absent. A null
// mcpServers reads as empty in a new or load request, and as absent in a resume request, where it
// is optional.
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
GANTRY_ACP_RECORD(SessionInfo)

}  // namespace gantry_acp::protocol
