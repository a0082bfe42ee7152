// Decoding and encoding of the handshake (initialize, capabilities, MCP servers) and of the
// questions to the editor (permission and elicitation requests). The update stream is in
// records.cpp, the session requests in requests.cpp.
#include "record_codecs.h"

namespace gantry_acp::protocol {

GANTRY_ACP_RECORD(ClientCapabilities)
GANTRY_ACP_RECORD(InitializeRequest)
GANTRY_ACP_RECORD(InitializeResponse)
GANTRY_ACP_RECORD(McpServer)
GANTRY_ACP_RECORD(RequestPermissionRequest)
GANTRY_ACP_RECORD(RequestPermissionResponse)
GANTRY_ACP_RECORD(CreateElicitationRequest)
GANTRY_ACP_RECORD(CreateElicitationResponse)
GANTRY_ACP_RECORD(Implementation)
GANTRY_ACP_RECORD(AgentCapabilities)
GANTRY_ACP_RECORD(PermissionOption)
GANTRY_ACP_RECORD(ElicitationSchema)

}  // namespace gantry_acp::protocol
