// The Codex harness's check: where the `codex` program is, its version, the signed-in account
// and the models its app server offers, turned into the model picker's status line and list.
//
//   static AgentCheckCache cache(codex::find_codex);   // runs on the check thread
//
// `find_codex` blocks its thread: it runs "codex --version" (at most 15 seconds) and then, for a
// program not older than `codex_floor`, the app server once, reading `initialize`, `account/read`
// and `model/list` within one 15 second limit. Each run has an empty folder of its own.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/harness/transport/cli/child.h"
#include "json/json.h"

namespace corvella::agent::harness::codex {

inline constexpr std::string_view codex_stopped_text = "Codex stopped unexpectedly.";
inline constexpr std::string_view codex_install_page = "https://developers.openai.com/codex/cli";
// The oldest Codex the harness drives: the first whose chat calls the dynamic tools and reads
// their results (0.96.0 has "item/tool/call" and "thread/compact/start" but its turn never gets
// the tool's answer; 0.46.0 knows neither "account/read" nor "model/list"); and how the user
// updates it.
inline constexpr std::string_view codex_floor = "0.97.0";
inline constexpr std::string_view codex_update = "npm install -g @openai/codex@latest";
// How long the app server of the check has for all of its answers.
inline constexpr std::chrono::seconds codex_probe_limit{15};

// Where `codex` may be, in the order tried: every PATH folder's "codex" (the caller's search),
// then for every PATH folder that holds the npm shim "codex.cmd" the platform package's program
// and the package's own copy, then the WinGet link and the standalone install under the Codex
// home folder ($CODEX_HOME, else $USERPROFILE/.codex). This is the list after the PATH folders.
std::vector<std::filesystem::path> codex_fixed_candidates();

// {"clientInfo": {"name": "corvella", "title": "Corvella", "version": "0.2.0"},
//  "capabilities": {"experimentalApi": true}}
json::Value codex_initialize_params();

// The status line for an account value, or the not-signed-in text.
std::expected<std::string, std::string> codex_status_line(std::string_view version,
                                                          const json::Value& account);
// The status line for the whole answer to "account/read" ({"account", "requiresOpenaiAuth"}): the
// account's, else for `"requiresOpenaiAuth": false` (a model provider of the user's own, which
// needs no sign-in) "Found Codex {version}, with your own model provider.", else the
// not-signed-in text.
std::expected<std::string, std::string> codex_account_status(std::string_view version,
                                                             const json::Value& answer);
// The model picker's list from `model/list`'s `data`: the Default entry, then Codex's models in
// its order; empty when nothing usable is listed.
std::vector<transport::cli::AgentModel> codex_models(const json::Value& data);

// Starts `program` as an app server in a `CheckFolder` of its own and reads the pair
// (`account`, `data` of the model list), each null when missing, or a failure text. Runs on the
// calling thread's runtime; the app server is ended before it returns.
asio::awaitable<std::expected<std::pair<json::Value, json::Value>, std::string>>
codex_account_and_models(std::filesystem::path program, std::chrono::milliseconds limit);

// The whole check.
std::expected<transport::cli::AgentProgram, std::string> find_codex();

namespace detail {
// `find_codex` with other limits for "--version" and the app server (tests).
std::expected<transport::cli::AgentProgram, std::string> find_codex_within(
    std::chrono::milliseconds version_limit, std::chrono::milliseconds probe_limit);
}  // namespace detail

}  // namespace corvella::agent::harness::codex
