// Environment variables in the values of mcp.json server entries.
//
// A value may name variables of the agent process as `${NAME}` or `${NAME:-default}`, so that a
// file can be shared without its secrets or machine-specific paths. Expansion happens when the
// file is read; servers that the ACP client names are never expanded.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace gantry_mcp_client {

// `value` with every `${NAME}` replaced by the variable's text and every `${NAME:-default}` by
// the variable, or the default when it is unset, empty or not UTF-8. Inserted text is never
// scanned again. `key` names the value in the error texts: "`key`: ${NAME} is not set" and
// "`key`: a `${` is not closed"; the first failing placeholder decides.
std::expected<std::string, std::string> expand_env_vars(std::string_view value,
                                                        std::string_view key);

}  // namespace gantry_mcp_client
