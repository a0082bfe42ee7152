// The Codex check: the program search, "--version", the app server's account and model list, and
// what the model picker shows of them.
#include <cstdlib>
#include <exception>
#include <system_error>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "agent/harness/codex/codex_check.h"
#include "agent/harness/transport/cli/check_stop.h"
#include "agent/harness/transport/cli/json_lines.h"
#include "async/runtime.h"
#include "codex_json.h"
#include "json/utf8.h"

namespace corvella::agent::harness::codex {

namespace cli_transport = transport::cli;

namespace {

using detail::codex_member;
using detail::codex_string;

constexpr std::string_view codex_not_signed_in_text =
    "Codex isn't signed in. Open a terminal, run codex login and sign in there, then send your "
    "message again. Corvella never signs in for you.";
// Besides being shown, this note is how `codex_models` finds the default model again once its list
// is built.
constexpr std::string_view codex_default_note = "Codex's default";

std::string codex_missing_text() {
  return fmt::format(
      "Codex isn't installed on this computer. Install it ({}), sign in once in a terminal with "
      "codex login, then send your message again.",
      codex_install_page);
}

// An unset variable gives an empty path. Callers test the variable first, because joining folders
// onto an empty path would give a relative one.
std::filesystem::path codex_env_path(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::vector<std::filesystem::path> codex_fixed_candidates() {
  std::vector<std::filesystem::path> candidates;
  const std::string target = "x86_64-pc-windows-msvc";
  for (const std::filesystem::path& shim : cli_transport::find_cmd_on_path("codex")) {
    const std::filesystem::path package = shim.parent_path() / "node_modules" / "@openai" / "codex";
    // For a shim at C:/npm/codex.cmd this is
    // C:/npm/node_modules/@openai/codex/node_modules/@openai/codex-win32-x64/vendor/x86_64-pc-windows-msvc/bin/codex.
    // The paths are only put together here; whether a program is there is left to the search that
    // takes the list.
    candidates.push_back(package / "node_modules" / "@openai" / "codex-win32-x64" / "vendor" /
                         target / "bin" / "codex");
    candidates.push_back(package / "vendor" / target / "bin" / "codex");
  }
  if (std::getenv("LOCALAPPDATA")) {
    candidates.push_back(codex_env_path("LOCALAPPDATA") / "Microsoft" / "WinGet" / "Links" /
                         "codex");
  }
  std::filesystem::path home;
  // A CODEX_HOME that is set decides alone: USERPROFILE isn't looked at then, even if the value is
  // empty. An empty home adds no candidate.
  if (std::getenv("CODEX_HOME")) {
    home = codex_env_path("CODEX_HOME");
  } else if (std::getenv("USERPROFILE")) {
    home = codex_env_path("USERPROFILE") / ".codex";
  }
  if (!home.empty()) {
    candidates.push_back(home / "packages" / "standalone" / "current" / "bin" / "codex");
  }
  return candidates;
}

json::Value codex_initialize_params() {
  json::Value client = json::Value::object();
  client["name"] = "corvella";
  client["title"] = "Corvella";
  client["version"] = "0.2.0";
  json::Value capabilities = json::Value::object();
  capabilities["experimentalApi"] = true;
  json::Value params = json::Value::object();
  params["clientInfo"] = std::move(client);
  params["capabilities"] = std::move(capabilities);
  return params;
}

std::expected<std::string, std::string> codex_status_line(std::string_view version,
                                                          const json::Value& account) {
  // The account's type is what counts as signed in; a null account or one without a type gives the
  // not-signed-in text.
  const std::string* type = codex_string(account, "type");
  if (!type) return std::unexpected(std::string(codex_not_signed_in_text));
  std::string email;
  std::string bracketed;
  // An account of type "chatgpt" with planType "plus" passes its email and "plus" on. An API key
  // has no email to show, and a type not known here still counts as signed in, with both texts
  // empty.
  if (*type == "apiKey") {
    bracketed = "API key";
  } else if (*type == "chatgpt") {
    if (const std::string* value = codex_string(account, "email")) email = *value;
    if (const std::string* plan = codex_string(account, "planType")) bracketed = *plan;
  }
  return cli_transport::agent_status_line("Codex", version, email, bracketed);
}

std::expected<std::string, std::string> codex_account_status(std::string_view version,
                                                             const json::Value& answer) {
  const json::Value* account = codex_member(answer, "account");
  // A typed account wins, so `requiresOpenaiAuth` matters only when there is none.
  if (account && codex_string(*account, "type")) return codex_status_line(version, *account);
  // A model provider of the user's own needs no sign-in: the app server says so.
  const json::Value* requires_auth = codex_member(answer, "requiresOpenaiAuth");
  // Only an explicit false will do: a missing or non-boolean value falls through to the
  // not-signed-in text.
  if (requires_auth && requires_auth->is_boolean() && !requires_auth->get<bool>()) {
    return fmt::format("Found Codex {}, with your own model provider.", version);
  }
  return std::unexpected(std::string(codex_not_signed_in_text));
}

std::vector<cli_transport::AgentModel> codex_models(const json::Value& data) {
  std::vector<cli_transport::AgentModel> models;
  if (!data.is_array()) return models;
  for (const json::Value& element : data) {
    if (!element.is_object()) continue;
    const json::Value* hidden = codex_member(element, "hidden");
    // The request already asks for no hidden models; one that is listed all the same is dropped
    // here.
    if (hidden && hidden->is_boolean() && hidden->get<bool>()) continue;
    const std::string* id = codex_string(element, "id");
    // The empty id belongs to the Default entry added below, so a model without an id of its own
    // can't be listed.
    if (!id || id->empty()) continue;
    cli_transport::AgentModel model;
    model.id = *id;
    model.images = true;  // unless its input kinds say otherwise
    if (const json::Value* efforts = codex_member(element, "supportedReasoningEfforts");
        efforts && efforts->is_array()) {
      for (const json::Value& effort : *efforts) {
        if (const std::string* name = codex_string(effort, "reasoningEffort")) {
          model.efforts.push_back(*name);
        }
      }
    }
    if (const json::Value* inputs = codex_member(element, "inputModalities");
        inputs && inputs->is_array()) {
      // Once Codex lists input kinds, the list decides: ["text"] or an empty list gives false,
      // ["text", "image"] gives true. Without a list the model keeps the true set above.
      model.images = false;
      for (const json::Value& input : *inputs) {
        if (input.is_string() && input.get_ref<const std::string&>() == "image") {
          model.images = true;
        }
      }
    }
    const json::Value* is_default = codex_member(element, "isDefault");
    // The default's own description gives way to the fixed note, which the search below relies on.
    if (is_default && is_default->is_boolean() && is_default->get<bool>()) {
      model.note = codex_default_note;
    } else if (const std::string* description = codex_string(element, "description")) {
      model.note = *description;
    }
    const std::string* display_name = codex_string(element, "displayName");
    model.name = display_name ? *display_name : *id;
    models.push_back(std::move(model));
  }
  // No Default entry without a model behind it, so a caller can take an empty list to mean that
  // nothing usable came.
  if (models.empty()) return models;
  // Falls back to the first model when none is marked as the default. With models A and B where B
  // is marked, the Default entry offers B's efforts.
  const cli_transport::AgentModel* source = &models.front();
  for (const cli_transport::AgentModel& model : models) {
    if (model.note == codex_default_note) {
      source = &model;
      break;
    }
  }
  // The efforts are copied into the entry before the insert, because the insert moves the elements
  // and leaves `source` invalid.
  cli_transport::AgentModel entry{"", "Default", "Codex's own choice", true, source->efforts};
  models.insert(models.begin(), std::move(entry));
  return models;
}

namespace {

using ProbeOutcome = std::expected<std::pair<json::Value, json::Value>, std::string>;

// Puts the general text on the first line and the particular cause on the second.
std::string codex_request_failure(std::string detail) {
  return fmt::format("{}\n{}", codex_stopped_text, detail);
}

// The four messages of the check, in order; a failed request ends it.
asio::awaitable<ProbeOutcome> codex_probe_exchange(cli_transport::JsonRpcChild& child) {
  // Each call is awaited before the next is made, and "initialized" goes out only after the answer
  // to "initialize", the order the app server's handshake needs.
  auto initialize =
      cli_transport::call_jsonrpc_child(child, "initialize", codex_initialize_params());
  auto initialized = co_await std::move(initialize);
  if (!initialized) co_return std::unexpected(codex_request_failure(initialized.error()));
  auto notify = cli_transport::send_jsonrpc_notification(child.process, "initialized");
  co_await std::move(notify);
  auto account_call =
      cli_transport::call_jsonrpc_child(child, "account/read", {{"refreshToken", false}});
  auto account = co_await std::move(account_call);
  if (!account) co_return std::unexpected(codex_request_failure(account.error()));
  auto models_call =
      cli_transport::call_jsonrpc_child(child, "model/list", {{"includeHidden", false}});
  auto models = co_await std::move(models_call);
  if (!models) co_return std::unexpected(codex_request_failure(models.error()));
  // An answer without `data` becomes null, which `codex_models` turns into an empty list, so the
  // check can still succeed. A failed "model/list" request, by contrast, fails the whole check.
  // The first of the pair is the whole "account/read" answer, since `codex_account_status` also
  // needs the field beside the account.
  const json::Value* data = codex_member(*models, "data");
  co_return std::pair{*account, data ? *data : json::Value()};
}

}  // namespace

asio::awaitable<ProbeOutcome> codex_account_and_models(std::filesystem::path program,
                                                       std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  // Declared before the child: the folder goes once the app server has been reaped.
  auto folder = cli_transport::CheckFolder::make();
  if (!folder) {
    co_return std::unexpected(
        codex_request_failure(fmt::format("a folder for its app server: {}", folder.error())));
  }
  auto started = cli_transport::spawn_agent_process(
      program, {"app-server"}, folder->path(), {}, "Codex", [](std::string) {}, codex_stopped_text);
  if (!started) co_return std::unexpected(std::move(started.error()));
  cli_transport::JsonRpcChild child{std::move(*started), std::string(codex_stopped_text)};
  // Declared after the child: it is let go of before the child is dropped and reaped.
  const cli_transport::CheckProgram running(child.process.child.pid(), folder->path());
  // One timer for the whole exchange, started once the app server is running: with 15 seconds, an
  // "initialize" that takes 10 leaves 5 for the rest.
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto exchange = codex_probe_exchange(child);
  // The side that finishes first cancels the other, and both have ended before this resumes, so
  // the exchange no longer uses `child` when it is dropped. `as_tuple` hands over the timer's
  // cancellation as a value, not as an exception. An exchange that throws doesn't win the race, so
  // that case ends with the timer.
  auto raced = co_await (std::move(exchange) ||
                         timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  // Dropping the child ends the app server's group and reaps it on this runtime.
  if (raced.index() == 1) {
    co_return std::unexpected(codex_request_failure("its app server didn't answer"));
  }
  co_return std::get<0>(std::move(raced));
}

namespace detail {

// Goes from the cheapest step to the dearest and returns at the first failure, so the app server
// is started only for a program that was found, gave a readable version and isn't too old.
std::expected<cli_transport::AgentProgram, std::string> find_codex_within(
    std::chrono::milliseconds version_limit, std::chrono::milliseconds probe_limit) {
  auto program = cli_transport::find_program_in("codex", codex_fixed_candidates());
  if (!program) return std::unexpected(codex_missing_text());

  auto answer = cli_transport::detail::spawn_cli_within(*program, {"--version"}, codex_stopped_text,
                                                        version_limit);
  if (!answer) return std::unexpected(std::move(answer.error()));
  constexpr std::string_view names[] = {"codex"};
  std::optional<std::string> read = cli_transport::version_token(*answer, names);
  if (!read) {
    return std::unexpected(cli_transport::unreadable_version_text(codex_stopped_text, *answer));
  }
  std::string version = std::move(*read);
  // The floor itself is accepted: 0.96.0 is turned away, 0.97.0 goes on. Checked before the app
  // server starts, as older programs may not know the requests sent to it.
  if (cli_transport::version_below(version, codex_floor)) {
    return std::unexpected(cli_transport::too_old_text("Codex", version, codex_update));
  }

  auto runtime = async::Runtime::local({"corvella-check", 1});
  if (!runtime) return std::unexpected(codex_request_failure(runtime.error()));
  // Starts out as a failure, so an exception that keeps the coroutine from assigning it still
  // leaves a text to report.
  ProbeOutcome outcome = std::unexpected(codex_request_failure("its app server didn't answer"));
  // The coroutine holds references to this function's locals, which is sound because `run_here`
  // below keeps the function from returning while it runs. The completion handler stops the
  // runtime after a result and after an exception alike; without that stop `run_here` would go on
  // waiting.
  asio::co_spawn((*runtime)->executor(),
                 [&]() -> asio::awaitable<void> {
                   auto probe = codex_account_and_models(*program, probe_limit);
                   outcome = co_await std::move(probe);
                 },
                 [&runtime](std::exception_ptr thrown) {
                   if (thrown) {
                     try {
                       std::rethrow_exception(thrown);
                     } catch (const std::exception&) {
                       // Reported below as the app server's failure.
                     }
                   }
                   (*runtime)->stop();
                 });
  async::Runtime::run_here(*runtime);
  // The runtime is let go of before the outcome is read; `outcome` is a local of this function and
  // doesn't depend on it.
  runtime->reset();

  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // Sign-in is judged before the models are used, so an account that isn't signed in fails the
  // check even when models were listed.
  auto status = codex_account_status(version, outcome->first);
  if (!status) return std::unexpected(std::move(status.error()));
  return cli_transport::AgentProgram{*program, std::move(version), codex_models(outcome->second),
                                     std::move(*status)};
}

}  // namespace detail

std::expected<cli_transport::AgentProgram, std::string> find_codex() {
  // The two limits apply one after the other, not together: the version run can use up its own
  // before the app server's begins.
  return detail::find_codex_within(
      std::chrono::duration_cast<std::chrono::milliseconds>(cli_transport::cli_time_limit),
      std::chrono::duration_cast<std::chrono::milliseconds>(codex_probe_limit));
}

}  // namespace corvella::agent::harness::codex
