// The relay between an agent's standard-input MCP connection and the add-in's tool server.
//
// `corvella_mcp_relay <pipe>` is started by an agent as an MCP server over its standard input
// and output. It connects to the add-in's local endpoint at <pipe>, sends the access token from
// CORVELLA_MCP_TOKEN as the first line, and then copies bytes unchanged both ways, never looking
// at the messages: standard input to the endpoint, the endpoint to standard output. A token that
// holds a line break is refused before anything is connected or sent.
//
// It ends when either direction ends. When the server closes the connection the relay is done
// (a server that refused the token does exactly that, and the relay ends cleanly); when standard
// input ends, the server still has a grace period to send its last replies. The relay never
// shuts down its sending side after standard input ends: a server that saw end of file could
// drop the replies it still owes.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "system/process.h"

namespace corvella::mcp_relay {

inline constexpr std::string_view token_variable = "CORVELLA_MCP_TOKEN";
inline constexpr std::size_t copy_buffer_size = 8192;

struct RelaySettings {
  std::filesystem::path pipe;
  std::string token;
  int input = 0;   // what the agent sends; not owned
  int output = 1;  // what the agent receives; not owned
  // A busy endpoint is tried again this often, `retry_delay` apart, and then once more.
  int busy_retries = 50;
  std::chrono::milliseconds retry_delay{20};
  // How long the server may still answer after the agent's input ended.
  std::chrono::milliseconds grace{10'000};
};

// The access token: the variable's value, or empty when it is unset or not UTF-8.
std::string token_from_environment();

inline constexpr std::string_view token_line_break_text =
    "CORVELLA_MCP_TOKEN holds a line break, and the token must be sent as one line";

// Why a token cannot be sent: one holding a line feed or a carriage return; none when it can.
std::optional<std::string> token_refusal(std::string_view token);

// The usual text of a system error: its message, then " (os error N)".
std::string os_error_text(std::error_code code);

// Connects to the endpoint, waiting out a busy one as `settings` says; the system's error of the
// last attempt when none succeeded.
std::expected<corvella_system::UniqueFd, std::error_code> connect_endpoint(
    const RelaySettings& settings);

// The whole relay after its arguments are known: refuse a token that is not one line (before
// connecting), connect, send the token line, copy both ways.
// Returns when the outcome is known; the error's text is what the program reports. Writes to a
// pipe or socket whose reader is gone must fail rather than raise SIGPIPE (see
// corvella_system::ignore_sigpipe).
std::expected<void, std::string> run_relay(const RelaySettings& settings);

}  // namespace corvella::mcp_relay
