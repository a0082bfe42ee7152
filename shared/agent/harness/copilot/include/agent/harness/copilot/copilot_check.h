// The GitHub Copilot harness's check: where the `copilot` program is, its version, whether it is
// signed in and which models it offers, as the model picker's status line and list.
//
//   static AgentCheckCache cache(copilot::find_copilot);   // runs on the check thread
//
// `find_copilot` blocks its thread: "copilot --version" (through `spawn_cli`, at most 15 seconds),
// then, for a program not older than `copilot_floor`, the probe ("ping", "auth.getStatus",
// "models.list") on a runtime of its own under a 30 second limit, after which the probe's program
// is ended. Each run has an empty folder of its own.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/harness/copilot/copilot_client.h"
#include "agent/harness/transport/cli/check_stop.h"
#include "agent/harness/transport/cli/child.h"
#include "json/json.h"

namespace corvella::agent::harness::copilot {

using transport::cli::AgentModel;
using transport::cli::AgentProgram;

inline constexpr std::string_view copilot_install_page =
    "https://docs.github.com/copilot/how-tos/set-up/install-copilot-cli";
inline constexpr std::string_view copilot_sign_in_text =
    "GitHub Copilot isn't signed in. Open a terminal, run copilot login and sign in there, then "
    "send your message again. Corvella never signs in for you.";
inline constexpr std::chrono::seconds copilot_probe_limit{30};
// The oldest Copilot the harness drives: the first that speaks protocol version 3 over
// "--headless --stdio" (0.0.382 knows no "--headless"); and how the user updates it.
inline constexpr std::string_view copilot_floor = "0.0.423";
inline constexpr std::string_view copilot_update = "npm install -g @github/copilot@latest";

// "GitHub Copilot isn't installed on this computer. Install the Copilot CLI (...), sign in once
// in a terminal with copilot login, then send your message again."
std::string copilot_missing_text();

// Every place `copilot` may be, in the order tried: for every PATH folder that holds the npm shim
// "copilot.cmd" the platform package's program, then the WinGet link under $LOCALAPPDATA, then
// "copilot" in every PATH folder. Nothing is looked up on disk.
std::vector<std::filesystem::path> copilot_candidates();
// False for a path with a component "copilot-shim" (any letter case) and for anything that is
// not an existing file (links followed).
bool accept_copilot_candidate(const std::filesystem::path& path);

// One model of "models.list" as a picker row; none for a disabled model or one without an id.
// "auto" is the Default row (empty id, "Copilot's own choice", vision unless it says otherwise).
std::optional<AgentModel> copilot_model_entry(const json::Value& model);
// The rows of a models value: the empty-id rows first, then the others, each in the given order;
// empty when it is not an array.
std::vector<AgentModel> copilot_model_list(const json::Value& models);

// A provider of the user's own (bring your own key), named by Copilot's COPILOT_PROVIDER_*
// settings in the environment: "config" is the session's "provider" object (baseUrl, type,
// apiKey, apiKeyCommand, bearerToken, wireApi, transport, modelId, wireModel, maxPromptTokens,
// maxOutputTokens, headers), "model" the model it names (COPILOT_MODEL, else
// COPILOT_PROVIDER_MODEL_ID). The program reads these settings itself in its prompt mode only; a
// headless session is given them. Such a user has no GitHub sign-in and no model list.
struct CopilotProvider {
  json::Value config;
  std::string model;
};
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
// None unless COPILOT_PROVIDER_BASE_URL is set (not empty); `lookup` defaults to the process's
// environment.
std::optional<CopilotProvider> copilot_provider(const EnvironmentLookup& lookup = {});
// The model rows of a provider of one's own: its model, as the Default row when it names none.
std::vector<AgentModel> copilot_provider_models(const CopilotProvider& provider);

// What the probe found: the login (empty when none) and the "models" array.
struct CopilotProbe {
  std::string login;
  json::Value models;
  std::optional<CopilotProvider> provider;  // the user's own provider, when one is set
};

// The programs one check runs ("--version", the probe's server), so that a stop pressed while
// a chat waits for the check ends them with their groups at once: the check stop every agent
// program's check runs under.
using CopilotCheckStop = transport::cli::CheckStop;
inline constexpr std::string_view copilot_check_ended_detail = transport::cli::check_stopped_detail;

// Runs `check` (the installed check of kind 4) on the calling thread with `stop` as the stop of
// every Copilot check it makes there.
std::expected<AgentProgram, std::string> run_copilot_check_under(
    CopilotCheckStop& stop, const std::function<std::expected<AgentProgram, std::string>()>& check);

// Starts the client for `program` in a `CheckFolder` of its own, checks its protocol
// (`copilot_handshake`), asks for the sign-in state and the models, and stops the client; with
// the user's own provider (`copilot_provider`) neither a sign-in nor a model list is needed. Runs
// on the calling thread's runtime; with `stop` the client's program is added to it while it runs.
asio::awaitable<std::expected<CopilotProbe, std::string>> probe_copilot(
    std::filesystem::path program, std::string version = {}, CopilotCheckStop* stop = nullptr);
// The probe, abandoned with "its server didn't answer" once `limit` has passed; the program it
// started does not stay behind.
asio::awaitable<std::expected<CopilotProbe, std::string>> copilot_probe_with_timeout(
    std::filesystem::path program, std::chrono::milliseconds limit = copilot_probe_limit,
    std::string version = {}, CopilotCheckStop* stop = nullptr);

// The whole check; under `run_copilot_check_under` its programs are added to that stop, and once
// it has ended the check starts nothing more and answers "... its check was stopped".
std::expected<AgentProgram, std::string> find_copilot();

namespace detail {
// `find_copilot` with other limits for "--version" and the probe (tests).
std::expected<AgentProgram, std::string> find_copilot_within(
    std::chrono::milliseconds version_limit, std::chrono::milliseconds probe_limit);
}  // namespace detail

}  // namespace corvella::agent::harness::copilot
