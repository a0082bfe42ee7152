// What the agent offers an editor, the same for every editor and every `initialize`: loading,
// listing, resuming and closing sessions; images and embedded context in prompts, no audio; MCP
// servers over HTTP, not SSE; no sign-in method; one working folder per session.
#pragma once

#include "gantry/acp/protocol/records.h"

namespace gantry_acp::protocol {

inline constexpr std::string_view agent_name = "gantry";
inline constexpr std::string_view agent_version = "0.46.0";

// The fixed answer to `initialize`; it does not depend on the editor's protocol version.
InitializeResponse build_initialize_response();

}  // namespace gantry_acp::protocol
