// The Copilot check: the program search, "--version", the sign-in and model probe, and what the
// model picker shows of them.
#include "agent/harness/copilot/copilot_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/runtime.h"
#include "json/utf8.h"
#include "system/process.h"

namespace corvella::agent::harness::copilot {

namespace cli_transport = transport::cli;
namespace fs = std::filesystem;

namespace {

// Finds the `copilot` program on disk, reads its version, then starts it once as a headless server
// to learn the sign-in state and the models, and turns the answers into picker rows.
// `find_copilot_within` drives the steps on the calling thread and returns at the first that
// fails; the probe runs on a runtime made just for it, raced against a timer. The check's stop is
// shared by both: the calling thread looks it up and hands it to the probe as a pointer. The
// user's own provider, read from the environment, stands in where sign-in or the model list gives
// nothing.
constexpr std::chrono::milliseconds copilot_probe_stop_limit{2000};

// A program of the probe, added to `stop` for as long as it runs (the probe runs on the async
// runtime's thread, outside the check thread's stop scope).
class CheckProgram {
 public:
  // `stop` may be null, for a probe that nobody can stop; then both ends do nothing. When given,
  // it must outlive this object, which keeps only the pointer.
  CheckProgram(CopilotCheckStop* stop, pid_t group) : stop_(stop), group_(group) {
    if (stop_) stop_->add(group_);
  }
  // Not copyable, because the destructor of a copy would remove the group from the stop while the
  // program still runs.
  CheckProgram(const CheckProgram&) = delete;
  CheckProgram& operator=(const CheckProgram&) = delete;
  ~CheckProgram() {
    if (stop_) stop_->remove(group_);
  }

 private:
  CopilotCheckStop* stop_;
  pid_t group_;
};

// Null for a missing key and also when `object` is no object, so callers can probe any JSON shape.
// A key that holds JSON null still gives a pointer. The pointer aims into `object` and is good
// only as long as that value is neither changed nor dropped.
const json::Value* copilot_key(const json::Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// Follows the names one level at a time and gives up at the first that is missing or whose parent
// is no object. With {"policy": {"state": "disabled"}} the names "policy", "state" reach the text
// "disabled"; with {"policy": 3} the second step gives null.
const json::Value* copilot_path(const json::Value& object,
                                std::initializer_list<std::string_view> names) {
  const json::Value* at = &object;
  for (std::string_view name : names) {
    at = copilot_key(*at, name);
    if (!at) return nullptr;
  }
  return at;
}

// Two lines: the general notice first, the detail for this failure under it. Failures made here
// for the probe and for a stopped check take this form.
std::string copilot_failure(std::string_view detail) {
  return fmt::format("{}\n{}", copilot_stopped_text, detail);
}

// Compares whole path components, not substrings: "/x/Copilot-Shim/copilot" matches,
// "/x/copilot-shim-2/copilot" does not.
bool copilot_shim_component(const fs::path& path) {
  for (const fs::path& part : path) {
    std::string name = part.string();
    // The lambda takes an unsigned char because `std::tolower` is undefined for negative values,
    // which bytes above 127 would be where char is signed.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "copilot-shim") return true;
  }
  return false;
}

// The sign-in answer: "isAuthenticated" a boolean, "login" a text or absent or null, and the
// other named keys texts or absent or null.
std::expected<std::pair<bool, std::string>, std::string> copilot_auth_status(
    const json::Value& answer) {
  const json::Value* authenticated = copilot_key(answer, "isAuthenticated");
  if (!authenticated || !authenticated->is_boolean()) {
    return std::unexpected(copilot_failure("its sign-in status could not be read"));
  }
  // A wrong type in any of these keys fails the whole answer, although only "login" is used
  // afterwards.
  for (std::string_view name : {"login", "authType", "host", "statusMessage"}) {
    const json::Value* value = copilot_key(answer, name);
    if (value && !value->is_null() && !value->is_string()) {
      return std::unexpected(copilot_failure("its sign-in status could not be read"));
    }
  }
  const json::Value* login = copilot_key(answer, "login");
  return std::pair{authenticated->get<bool>(),
                   login && login->is_string() ? login->get<std::string>() : std::string()};
}

}  // namespace

// Each setting is read on its own and left out of "config" when it is empty or unusable, so a bad
// optional value never fails the call. Only the base URL decides whether there is a provider at
// all.
std::optional<CopilotProvider> copilot_provider(const EnvironmentLookup& lookup) {
  // Unset, empty and all-white-space values come out alike as an empty text, so the callers below
  // need a single test. A given `lookup` replaces the process environment entirely; a name it
  // doesn't know is not looked up there again.
  const auto get = [&](std::string_view name) -> std::string {
    std::optional<std::string> value;
    if (lookup) {
      value = lookup(name);
    } else if (const char* found = std::getenv(std::string(name).c_str())) {
      value = found;
    }
    return value ? std::string(json::utf8::trim_white_space(*value)) : std::string();
  };
  const std::string base = get("COPILOT_PROVIDER_BASE_URL");
  if (base.empty()) return std::nullopt;
  CopilotProvider provider;
  provider.config = json::Value::object();
  provider.config["type"] =
      get("COPILOT_PROVIDER_TYPE").empty() ? std::string("openai") : get("COPILOT_PROVIDER_TYPE");
  provider.config["baseUrl"] = base;
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"COPILOT_PROVIDER_API_KEY", "apiKey"},
      {"COPILOT_PROVIDER_API_KEY_COMMAND", "apiKeyCommand"},
      {"COPILOT_PROVIDER_BEARER_TOKEN", "bearerToken"},
      {"COPILOT_PROVIDER_WIRE_API", "wireApi"},
      {"COPILOT_PROVIDER_TRANSPORT", "transport"},
      {"COPILOT_PROVIDER_MODEL_ID", "modelId"},
      {"COPILOT_PROVIDER_WIRE_MODEL", "wireModel"},
  };
  for (const auto& [variable, key] : texts) {
    if (std::string value = get(variable); !value.empty())
      provider.config[std::string(key)] = value;
  }
  for (const auto& [variable, key] :
       {std::pair<std::string_view, std::string_view>{"COPILOT_PROVIDER_MAX_PROMPT_TOKENS",
                                                      "maxPromptTokens"},
        std::pair<std::string_view, std::string_view>{"COPILOT_PROVIDER_MAX_OUTPUT_TOKENS",
                                                      "maxOutputTokens"}}) {
    const std::string value = get(variable);
    std::uint64_t tokens = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), tokens);
    // The whole text must be a number that fits 64 bits. "128000" is taken; "128k" stops at the
    // "k" before the end, "-1" is no unsigned number and a too large one reports a range error, so
    // all three are dropped. The value is stored unsigned, which `copilot_provider_models` relies
    // on when it reads "maxPromptTokens" back.
    if (!value.empty() && error == std::errc() && end == value.data() + value.size()) {
      provider.config[std::string(key)] = tokens;
    }
  }
  // "Name: Value" pairs, one a line (a written "\n" parts them too).
  std::string headers = get("COPILOT_PROVIDER_HEADERS");
  // Replaces the two characters backslash and "n" by one real newline, so that the loop below has
  // a single separator to look for.
  for (std::size_t at = headers.find("\\n"); at != std::string::npos;
       at = headers.find("\\n", at)) {
    headers.replace(at, 2, "\n");
  }
  json::Value header_map = json::Value::object();
  std::size_t begin = 0;
  // Parts each line at its first colon, so a value may hold more of them: "A: 1" and "B: x:y" give
  // {"A": "1", "B": "x:y"}. Lines without a colon or with an empty name are passed over, and a
  // name given twice keeps its last value. `begin` moves on before the `continue`s, or a skipped
  // line would loop forever.
  while (begin < headers.size()) {
    std::size_t end = headers.find('\n', begin);
    if (end == std::string::npos) end = headers.size();
    const std::string_view line(headers.data() + begin, end - begin);
    begin = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name(json::utf8::trim_white_space(line.substr(0, colon)));
    if (name.empty()) continue;
    header_map[name] = std::string(json::utf8::trim_white_space(line.substr(colon + 1)));
  }
  if (!header_map.empty()) provider.config["headers"] = std::move(header_map);
  provider.model = get("COPILOT_MODEL");
  if (provider.model.empty()) provider.model = get("COPILOT_PROVIDER_MODEL_ID");
  // An explicit wire model wins; otherwise the chosen model is used. With COPILOT_MODEL "a",
  // COPILOT_PROVIDER_MODEL_ID "b" and no wire model, "modelId" is "b" and "wireModel" is "a".
  if (!provider.config.contains("wireModel") && !provider.model.empty()) {
    provider.config["wireModel"] = provider.model;
  }
  return provider;
}

// Always gives exactly one row. Without a model its id stays empty, which is what marks a Default
// row.
std::vector<AgentModel> copilot_provider_models(const CopilotProvider& provider) {
  AgentModel row;
  row.id = provider.model;
  row.name = provider.model.empty() ? std::string("Default") : provider.model;
  if (provider.model.empty()) row.note = "your provider's own choice";
  if (const json::Value* limit = copilot_key(provider.config, "maxPromptTokens");
      limit && limit->is_number_unsigned()) {
    // Clamps before narrowing: a plain cast would wrap, turning 4294967296 into a window of 0.
    row.window = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        limit->get<std::uint64_t>(), std::numeric_limits<std::uint32_t>::max()));
  }
  return {std::move(row)};
}

std::string copilot_missing_text() {
  return fmt::format(
      "GitHub Copilot isn't installed on this computer. Install the Copilot CLI ({}), sign in "
      "once in a terminal with copilot login, then send your message again.",
      copilot_install_page);
}

// The order is the priority, since the check takes the first candidate that is accepted. A path
// may appear more than once, which costs only another look at the disk.
std::vector<fs::path> copilot_candidates() {
  std::vector<fs::path> candidates;
  for (const fs::path& shim : cli_transport::find_cmd_on_path("copilot")) {
    candidates.push_back(shim.parent_path() / "node_modules" / "@github" / "copilot" /
                         "node_modules" / "@github" / "copilot-linux-x64" / "copilot");
  }
  if (const char* local = std::getenv("LOCALAPPDATA")) {
    candidates.push_back(fs::path(local) / "Microsoft" / "WinGet" / "Links" / "copilot");
  }
  for (fs::path& path : cli_transport::find_program_on_path("copilot"))
    candidates.push_back(std::move(path));
  return candidates;
}

// Judges the path as it is written: a link whose target lies in a "copilot-shim" folder is not
// turned down for that.
bool accept_copilot_candidate(const fs::path& path) {
  if (copilot_shim_component(path)) return false;
  std::error_code error;
  // The overload with an error code answers false for a missing or unreadable path instead of
  // throwing, so the search goes on to the next candidate.
  return fs::is_regular_file(path, error);
}

std::optional<AgentModel> copilot_model_entry(const json::Value& model) {
  const json::Value* state = copilot_path(model, {"policy", "state"});
  // Only the exact text "disabled" drops a model; a missing policy or another state keeps it.
  if (state && state->is_string() && state->get<std::string>() == "disabled") return std::nullopt;
  const json::Value* id = copilot_key(model, "id");
  if (!id || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
  AgentModel entry;
  if (const json::Value* efforts = copilot_key(model, "supportedReasoningEfforts");
      efforts && efforts->is_array()) {
    for (const json::Value& effort : *efforts) {
      if (effort.is_string()) entry.efforts.push_back(effort.get<std::string>());
    }
  }
  const json::Value* window =
      copilot_path(model, {"capabilities", "limits", "max_context_window_tokens"});
  // Only a whole number that is not negative; a JSON reader keeps those unsigned.
  if (window && window->is_number_unsigned()) {
    const std::uint64_t tokens = window->get<std::uint64_t>();
    entry.window = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(tokens, std::numeric_limits<std::uint32_t>::max()));
  }
  // The fallback for a model that doesn't state its vision support: true for "auto", false for a
  // named model. An explicit boolean overrides it either way.
  bool vision = false;
  const std::string& text = id->get_ref<const std::string&>();
  if (text == "auto") {
    entry.name = "Default";
    entry.note = "Copilot's own choice";
    vision = true;
  } else {
    entry.id = text;
    const json::Value* name = copilot_key(model, "name");
    entry.name = name && name->is_string() ? name->get<std::string>() : text;
  }
  if (const json::Value* vendor = copilot_key(model, "vendor"); vendor && vendor->is_string()) {
    entry.maker = vendor->get<std::string>();
  }
  const json::Value* supports = copilot_path(model, {"capabilities", "supports", "vision"});
  entry.images = supports && supports->is_boolean() ? supports->get<bool>() : vision;
  return entry;
}

std::vector<AgentModel> copilot_model_list(const json::Value& models) {
  std::vector<AgentModel> rows;
  if (!models.is_array()) return rows;
  for (const json::Value& model : models) {
    if (std::optional<AgentModel> row = copilot_model_entry(model)) rows.push_back(std::move(*row));
  }
  // Must be the stable form, as both groups keep the program's order: "a", "auto", "b" becomes the
  // Default row, "a", "b".
  std::stable_partition(rows.begin(), rows.end(),
                        [](const AgentModel& row) { return row.id.empty(); });
  return rows;
}

std::expected<AgentProgram, std::string> run_copilot_check_under(
    CopilotCheckStop& stop,
    const std::function<std::expected<AgentProgram, std::string>()>& check) {
  // Sets the stop for this thread until `check` returns. `find_copilot_within` picks it up through
  // `current_check_stop`, so `check` has to do its work on this thread and not hand it to another.
  const cli_transport::CheckStopScope scope(stop);
  return check();
}

asio::awaitable<std::expected<CopilotProbe, std::string>> probe_copilot(fs::path program,
                                                                        std::string version,
                                                                        CopilotCheckStop* stop) {
  // Declared before the client: the folder goes once the program has been reaped.
  auto folder = cli_transport::CheckFolder::make();
  if (!folder) {
    co_return std::unexpected(copilot_failure(fmt::format("a folder for it: {}", folder.error())));
  }
  auto started =
      CopilotClient::start(copilot_client_options(program, folder->path()), [](std::string) {});
  if (!started) co_return std::unexpected(std::move(started.error()));
  CopilotClient& client = **started;
  // Declared after the client: it lets go of the program's id before the client reaps it.
  const CheckProgram watched(stop, client.pid());
  // The protocol is checked before anything else is asked, so that a program speaking another
  // version ends in its own notice and not in an unreadable answer.
  auto greeting = copilot_handshake(client, version, copilot_probe_limit);
  std::expected<void, std::string> greeted = co_await std::move(greeting);
  if (!greeted) {
    auto stopping = client.stop(copilot_probe_stop_limit);
    co_await std::move(stopping);
    co_return std::unexpected(std::move(greeted.error()));
  }
  std::optional<CopilotProvider> provider = copilot_provider();
  // From here on failures are noted, not returned, so that both requests are made and the client
  // is stopped in one place before any result is judged. Exactly one of `status_failure` and
  // `status` ends up set.
  std::optional<std::string> status_failure;
  std::optional<std::pair<bool, std::string>> status;
  auto asked = client.request("auth.getStatus", json::Value::object());
  rpc::Result<json::Value> answer = co_await std::move(asked);
  if (!answer) {
    status_failure = copilot_failure(answer.error().text());
  } else if (auto read = copilot_auth_status(*answer)) {
    status = std::move(*read);
  } else {
    status_failure = std::move(read.error());
  }
  std::optional<std::string> models_failure;
  json::Value models;
  auto listed = client.request("models.list", json::Value::object());
  rpc::Result<json::Value> list = co_await std::move(listed);
  if (!list) {
    models_failure = copilot_failure(list.error().text());
  } else if (const json::Value* array = copilot_key(*list, "models")) {
    models = *array;
  } else {
    models_failure = copilot_failure("its model list could not be read");
  }
  auto stopping = client.stop(copilot_probe_stop_limit);
  co_await std::move(stopping);
  // This has to come before `status` is read: past it, `status` is known to hold a value.
  if (status_failure) co_return std::unexpected(std::move(*status_failure));
  // With a provider of one's own there is nothing to sign in to, and the program lists no models:
  // the chat goes on with the provider's model.
  const bool signed_in = status->first;
  if (!signed_in && !provider) co_return std::unexpected(std::string(copilot_sign_in_text));
  if (models_failure && !provider) co_return std::unexpected(std::move(*models_failure));
  // Null models make `copilot_model_list` give no rows, which lets the check fall back to the
  // provider's row. A user who is signed in and also has a provider keeps the program's own list
  // if it could be read.
  if (!signed_in || models_failure) models = json::Value();
  co_return CopilotProbe{signed_in ? std::move(status->second) : std::string(), std::move(models),
                         std::move(provider)};
}

asio::awaitable<std::expected<CopilotProbe, std::string>> copilot_probe_with_timeout(
    fs::path program, std::chrono::milliseconds limit, std::string version,
    CopilotCheckStop* stop) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto probe = probe_copilot(std::move(program), std::move(version), stop);
  // Whichever finishes first cancels the other. The timer's wait gives its error as a value, so
  // cancelling it after a finished probe throws nothing. Index 0 is the probe and 1 the timer.
  auto raced = co_await (std::move(probe) ||
                         timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  // An abandoned probe drops its client, which ends the program's group.
  if (raced.index() == 1) co_return std::unexpected(copilot_failure("its server didn't answer"));
  co_return std::get<0>(std::move(raced));
}

namespace detail {

std::expected<AgentProgram, std::string> find_copilot_within(
    std::chrono::milliseconds version_limit, std::chrono::milliseconds probe_limit) {
  std::optional<fs::path> program;
  for (const fs::path& candidate : copilot_candidates()) {
    if (accept_copilot_candidate(candidate)) {
      program = candidate;
      break;
    }
  }
  if (!program) return std::unexpected(copilot_missing_text());
  // Read here, on the check's own thread, because the probe's coroutine runs under the runtime and
  // is given the pointer instead. Null when the check runs under no stop.
  CopilotCheckStop* const stop = cli_transport::current_check_stop();
  auto check_ended = [stop] { return stop != nullptr && stop->ended(); };
  const auto ended_text = copilot_failure(copilot_check_ended_detail);
  if (check_ended()) return std::unexpected(ended_text);
  // The run is added to the check's stop (the calling thread's) for as long as it runs.
  auto answer = cli_transport::detail::spawn_cli_within(
      *program, {"--version"}, copilot_stopped_text, version_limit, std::nullopt, {});
  // Asked before the answer is looked at: a stop kills the command, and the user should read that
  // the check was stopped, not how the killed command failed.
  if (check_ended()) return std::unexpected(ended_text);
  if (!answer) return std::unexpected(std::move(answer.error()));
  constexpr std::string_view names[] = {"copilot"};
  std::optional<std::string> read = cli_transport::version_token(*answer, names);
  if (!read) {
    return std::unexpected(cli_transport::unreadable_version_text(copilot_stopped_text, *answer));
  }
  std::string version = std::move(*read);
  if (cli_transport::version_below(version, copilot_floor)) {
    return std::unexpected(cli_transport::too_old_text("GitHub Copilot", version, copilot_update));
  }

  auto runtime = async::Runtime::local({"corvella-check", 1});
  if (!runtime) return std::unexpected(copilot_failure(runtime.error()));
  // Stays as the result if the coroutine ends by an exception, since the completion handler drops
  // that exception and only stops the runtime.
  std::expected<CopilotProbe, std::string> outcome =
      std::unexpected(copilot_failure("its server didn't answer"));
  // The coroutine captures this function's locals by reference. That holds because `run_here`
  // keeps this frame alive until the handler stops the runtime, which it does on success and on an
  // exception alike; without that stop the call would not come back.
  asio::co_spawn((*runtime)->executor(),
                 [&]() -> asio::awaitable<void> {
                   auto probe = copilot_probe_with_timeout(*program, probe_limit, version, stop);
                   outcome = co_await std::move(probe);
                 },
                 [&runtime](std::exception_ptr) { (*runtime)->stop(); });
  async::Runtime::run_here(*runtime);
  runtime->reset();

  if (check_ended()) return std::unexpected(ended_text);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  AgentProgram found;
  found.path = *program;
  found.status = cli_transport::agent_status_line("GitHub Copilot", version, outcome->login, "");
  found.version = std::move(version);
  found.models = copilot_model_list(outcome->models);
  // Reached with a provider when the user isn't signed in, when the list failed, or when no listed
  // model was usable. Without a provider an empty list is left empty.
  if (found.models.empty() && outcome->provider) {
    found.models = copilot_provider_models(*outcome->provider);
  }
  return found;
}

}  // namespace detail

std::expected<AgentProgram, std::string> find_copilot() {
  return detail::find_copilot_within(
      std::chrono::duration_cast<std::chrono::milliseconds>(cli_transport::cli_time_limit),
      std::chrono::duration_cast<std::chrono::milliseconds>(copilot_probe_limit));
}

}  // namespace corvella::agent::harness::copilot
