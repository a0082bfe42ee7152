// Decoding and encoding of the session requests and their responses (opening, listing, closing,
// prompting, cancelling, options). The update stream is in records.cpp, the handshake and the
// questions to the editor in handshake.cpp.
#include "record_codecs.h"

namespace gantry_acp::protocol {

GANTRY_ACP_RECORD(SessionConfigOption)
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
GANTRY_ACP_RECORD(SessionModeState)

}  // namespace gantry_acp::protocol
