// Bringing up a chat's ACP agent: program, relay, folder, preparation, tool server, child,
// connection, handshake, session, cost, record and options.
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "acp_internal.h"
#include "agent/harness/reporting.h"
#include "agent/harness/transport/cli/check_stop.h"
#include "agent/harness/transport/cli/stderr_relay.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/protocol/records.h"
#include "system/process.h"

namespace corvella::agent::harness::transport::acp {
namespace {

namespace fs = std::filesystem;
namespace protocol = gantry_acp::protocol;

constexpr std::string_view relay_program_name = "corvella_mcp_relay";

void log_line(LoopContext& context, std::string text) {
  send_event(context.events, HarnessEvent{HarnessEvent::Log{std::move(text)}});
}

// `initialize` exactly as the add-in fills it: no file system, no terminals, notices shown.
json::Value initialize_params() {
  json::Value fs_capabilities = json::Value::object();
  fs_capabilities["readTextFile"] = false;
  fs_capabilities["writeTextFile"] = false;
  json::Value auth = json::Value::object();
  auth["terminal"] = false;
  json::Value session = json::Value::object();
  session["notices"] = json::Value::object();
  json::Value capabilities = json::Value::object();
  capabilities["fs"] = std::move(fs_capabilities);
  capabilities["terminal"] = false;
  capabilities["auth"] = std::move(auth);
  capabilities["session"] = std::move(session);
  json::Value info = json::Value::object();
  info["name"] = "corvella";
  info["title"] = "Corvella";
  info["version"] = "0.2.0";
  json::Value params = json::Value::object();
  params["protocolVersion"] = protocol::protocol_version;
  params["clientCapabilities"] = std::move(capabilities);
  params["clientInfo"] = std::move(info);
  return params;
}

// The one MCP server the agent is given: the relay, the pipe's path, the token.
json::Value mcp_server_entry(const fs::path& relay, const AcpToolServer& server) {
  json::Value token = json::Value::object();
  token["name"] = "CORVELLA_MCP_TOKEN";
  token["value"] = server.token;
  json::Value entry = json::Value::object();
  entry["name"] = "corvella";
  entry["command"] = relay.string();
  entry["args"] = json::Value::array({server.pipe_path});
  entry["env"] = json::Value::array({std::move(token)});
  return entry;
}

// A request's failure: the agent's (or the connection's) error, or an answer that cannot be read.
struct RequestFailure {
  std::optional<rpc::Error> error;
  std::string unreadable;
};

template <class T>
asio::awaitable<std::expected<T, RequestFailure>> call(rpc::Connection& connection,
                                                       std::string_view method,
                                                       json::Value params) {
  rpc::Result<json::Value> answer = co_await connection.request(std::string(method), params);
  if (!answer) co_return std::unexpected(RequestFailure{answer.error(), {}});
  // A method whose answer may be empty answers null as an empty object.
  if (answer->is_null()) *answer = json::Value::object();
  json::Result<T> record = protocol::decode<T>(*answer);
  if (!record) co_return std::unexpected(RequestFailure{std::nullopt, record.error().message});
  co_return std::move(*record);
}

}  // namespace

std::vector<ConfigOptionEntry> config_option_rows(const AcpAgentSpec& spec,
                                                  const AgentChoice& choice) {
  const HarnessChoice& settings = choice.choice_for(spec.kind);
  std::string model = detail::trim_blanks(settings.model);
  if (spec.kind == 1 && model.empty()) model = std::string(openrouter_default_model);
  if (model.empty() && spec.default_model) model = detail::trim_blanks(spec.default_model());
  std::string model_text;
  if (!model.empty() && spec.model_value) model_text = spec.model_value(model).value_or("");
  return {
      {"mode", spec.mode_value.value_or("")},
      {"model", std::move(model_text)},
      {spec.effort_option, detail::trim_blanks(settings.reasoning_effort)},
  };
}

void queue_session_notification(const async::Sender<SessionNotificationParams>& queue,
                                SessionNotificationParams params) {
  queue.send(std::move(params));
}

void answer_permission_request(rpc::Responder responder) {
  json::Value outcome = json::Value::object();
  outcome["outcome"] = "cancelled";
  json::Value result = json::Value::object();
  result["outcome"] = std::move(outcome);
  responder.respond(std::move(result));
}

AcpConnection::~AcpConnection() {
  if (connection) connection->close("the chat's agent was ended");
}

namespace {

using Connected = std::expected<std::unique_ptr<AcpConnection>, std::string>;

// The methods an agent of the protocol's earlier form sets a session's model and mode with
// (OpenCode 1.1 to 1.3 answer these and not "session/set_config_option").
constexpr std::string_view session_set_model = "session/set_model";
constexpr std::string_view session_set_mode = "session/set_mode";

// Sets option `id` of the session to `value`: through "session/set_config_option", or, where the
// agent has no such method, the model and the mode through the earlier methods of each.
asio::awaitable<rpc::Result<json::Value>> set_session_option(rpc::Connection& rpc_connection,
                                                             const std::string& session_id,
                                                             const std::string& id,
                                                             const std::string& value) {
  json::Value params = json::Value::object();
  params["sessionId"] = session_id;
  params["configId"] = id;
  params["value"] = value;
  rpc::Result<json::Value> answer = co_await rpc_connection.request(
      std::string(protocol::methods::session_set_config_option), std::move(params));
  if (answer || answer.error().code != protocol::codes::method_not_found ||
      (id != "model" && id != "mode"))
    co_return answer;
  json::Value earlier = json::Value::object();
  earlier["sessionId"] = session_id;
  earlier[id == "model" ? "modelId" : "modeId"] = value;
  rpc::Result<json::Value> set = co_await rpc_connection.request(
      std::string(id == "model" ? session_set_model : session_set_mode), std::move(earlier));
  // Neither method known: the agent's first answer says so.
  if (!set && set.error().code == protocol::codes::method_not_found) co_return answer;
  co_return set;
}

asio::awaitable<Connected> connect_steps(AcpLoopState& state, LoopContext& context,
                                         const std::shared_ptr<pid_t>& agent_group,
                                         const std::function<bool()>& was_stopped) {
  const AcpAgentSpec& spec = *state.spec;
  const std::string name(harness_display_name(spec.kind));
  const fs::path folder = context.chat.folder;
  using Failure = std::unexpected<std::string>;
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  const std::string stopped_by_user =
      fmt::format("{}\n{}", spec.stopped_text, "stopped by the user");

  // 1. Program.
  if (!spec.check) co_return Failure(spec.missing_text);
  // A stop answers at once, even while the program is still being asked (its version, its
  // models).
  // The check runs under a stop of its own, which ends the programs it runs then.
  auto check_stop = std::make_shared<cli::CheckStop>();
  std::function<std::expected<AgentProgram, std::string>()> check = [check = spec.check,
                                                                     check_stop] {
    const cli::CheckStopScope scope(*check_stop);
    return check();
  };
  std::expected<AgentProgram, std::string> program =
      co_await detail::run_blocking_unless_stopped<AgentProgram>(std::move(check), was_stopped);
  if (was_stopped()) {
    check_stop->end();
    co_return Failure(stopped_by_user);
  }
  if (!program) co_return Failure(program.error());

  // 2. Relay.
  const std::string relay_file =
      std::string(relay_program_name) + std::string(corvella_system::executable_suffix);
  std::error_code relay_error;
  if (!state.hooks.relay_program || !fs::is_regular_file(*state.hooks.relay_program, relay_error)) {
    co_return Failure(
        fmt::format("{}\nCorvella's {} is missing beside the add-in; reinstall Corvella.",
                    spec.stopped_text, relay_file));
  }
  const fs::path relay = *state.hooks.relay_program;

  // 3. Chat folder.
  std::error_code folder_error;
  fs::create_directories(folder, folder_error);
  if (folder_error) {
    co_return Failure(
        fmt::format("{}\nthe chat's folder: {}", spec.stopped_text, folder_error.message()));
  }

  // 4. Preparation.
  const bool web = context.web_search && context.web_search->load() != 0;
  if (spec.prepare) {
    // Named before the co_await: g++ 12 destroys a temporary argument of a coroutine twice, and
    // the captured prompt with it.
    std::function<std::expected<bool, std::string>()> work =
        [prepare = spec.prepare, program = *program, folder, prompt = state.system_prompt,
         web]() -> std::expected<bool, std::string> {
      if (std::optional<std::string> failure = prepare(program, folder, prompt, web)) {
        return std::unexpected(std::move(*failure));
      }
      return true;
    };
    std::expected<bool, std::string> prepared =
        co_await detail::run_blocking_unless_stopped<bool>(std::move(work), was_stopped);
    if (was_stopped()) co_return Failure(stopped_by_user);
    if (!prepared) co_return Failure(prepared.error());
  }
  if (was_stopped()) co_return Failure(stopped_by_user);

  // 5. Tool server, running before the agent starts.
  StopFlag stop_flag = std::make_shared<std::atomic<bool>>(false);
  StreamOrderPtr order = std::make_shared<StreamOrder>();
  order->announced_prefix = spec.announced_tool_prefix;
  if (!state.hooks.start_tool_server) {
    co_return Failure(fmt::format("{}\n{}", spec.stopped_text, "the tool server is not available"));
  }
  std::expected<AcpToolServer, std::string> server =
      state.hooks.start_tool_server(context.events, state.tools, stop_flag, order);
  if (!server) co_return Failure(fmt::format("{}\n{}", local_fault_title, server.error()));

  // 6.
  send_event(context.events,
             HarnessEvent{HarnessEvent::Log{fmt::format(
                 "starting {} {} at {}", name, program->version, program->path.string())}});

  // 7. Environment.
  std::vector<cli::ChildVariable> variables;
  if (spec.agent_env) {
    // Off the loop: the environment may wait for a fetch (the gateway record fetched again), and
    // a stop meanwhile answers at once. Named before the co_await, as above.
    using Variables = std::vector<cli::ChildVariable>;
    std::function<std::expected<Variables, std::string>()> work = [agent_env = spec.agent_env,
                                                                   folder, choice = state.choice] {
      return agent_env(folder, choice);
    };
    std::expected<Variables, std::string> environment =
        co_await detail::run_blocking_unless_stopped<Variables>(std::move(work), was_stopped);
    if (was_stopped()) co_return Failure(stopped_by_user);
    if (!environment) co_return Failure(environment.error());
    variables = std::move(*environment);
  }
  // A chosen model the account no longer offers (as the environment's models tell) cannot run:
  // the chat is asked for another, rather than each turn failing with the agent's error.
  const std::string chosen_model = detail::trim_blanks(state.choice.choice_for(spec.kind).model);
  if (!chosen_model.empty() && spec.model_left) {
    if (std::optional<std::string> left = spec.model_left(chosen_model)) co_return Failure(*left);
  }

  // 8. Child.
  async::Sender<HarnessEvent> events = context.events;
  cli::LogSink log = [events](std::string text) {
    send_event(events, HarnessEvent{HarnessEvent::Log{std::move(text)}});
  };
  std::expected<AgentProcess, std::string> child =
      cli::spawn_agent_process(program->path, spec.args, folder, variables, spec.display_name,
                               std::move(log), spec.stopped_text);
  if (!child) co_return Failure(child.error());
  if (child->stderr_tail) cli::hide_in_output(*child->stderr_tail, server->token);
  *agent_group = child->child.pid();
  if (context.agent_group) context.agent_group->store(child->child.pid());
  if (was_stopped()) co_return Failure(stopped_by_user);

  // 9. Connection.
  if (!child->output || !child->input) {
    co_return Failure(fmt::format("{}\n{}", spec.stopped_text, "no pipes"));
  }
  auto [queue, notifications] = async::channel<SessionNotificationParams>();
  auto connection = std::make_unique<AcpConnection>(std::move(*child), std::move(notifications));
  connection->tool_server = std::move(*server);
  connection->stop_flag = stop_flag;
  connection->order = order;
  connection->agent_web = web;
  connection->program = program->path;
  auto [wake, woken] = async::channel<bool>();
  connection->wake = std::make_shared<async::Sender<bool>>(std::move(wake));
  connection->woken = std::make_unique<async::Receiver<bool>>(std::move(woken));
  order->agent_output = connection->process.output->native_handle();
  std::unique_ptr<rpc::Transport> transport = detail::child_transport(
      std::move(*connection->process.output), std::move(*connection->process.input));
  connection->process.output.reset();
  connection->process.input.reset();
  rpc::Handlers handlers;
  handlers.on_notification = [queue = std::move(queue), wake = connection->wake, order](
                                 const std::string& method, json::Value params) {
    if (method != protocol::methods::session_update) return;
    note_stream_update(*order, params);
    queue_session_notification(queue, std::move(params));
    wake->send(true);
  };
  handlers.on_request = [](const std::string& method, json::Value, rpc::Responder responder) {
    if (method == protocol::methods::session_request_permission) {
      answer_permission_request(std::move(responder));
      return;
    }
    responder.fail(protocol::errors::method_not_found());
  };
  handlers.on_closed = [wake = connection->wake](const std::string&) { wake->send(true); };
  connection->connection = rpc::Connection::start(executor, std::move(transport),
                                                  std::move(handlers), acp_client_options());
  if (connection->connection->ended()) {
    co_return Failure(fmt::format("{}\n{}", spec.stopped_text, "the connection ended at once"));
  }
  rpc::Connection& rpc_connection = *connection->connection;

  // 10. Handshake.
  auto initialized = co_await call<protocol::InitializeResponse>(
      rpc_connection, protocol::methods::initialize, initialize_params());
  if (!initialized) {
    if (std::optional<std::string> ended =
            co_await detail::ended_at_start_text(spec, rpc_connection.ended(), connection->process))
      co_return Failure(std::move(*ended));
    if (!initialized.error().error) co_return Failure(initialized.error().unreadable);
    co_return Failure(
        fmt::format("{}\n{}", spec.stopped_text, acp_error_text(*initialized.error().error)));
  }

  // 11. Session.
  std::optional<std::string> stored;
  if (state.hooks.stored_session)
    stored = state.hooks.stored_session(context.chat, context.harness_id);
  json::Value servers = json::Value::array({mcp_server_entry(relay, connection->tool_server)});
  std::optional<std::vector<protocol::SessionConfigOption>> options;
  if (!stored) {
    json::Value params = json::Value::object();
    params["cwd"] = folder.string();
    params["mcpServers"] = std::move(servers);
    auto opened = co_await call<protocol::NewSessionResponse>(
        rpc_connection, protocol::methods::session_new, std::move(params));
    if (!opened) {
      if (std::optional<std::string> ended = co_await detail::ended_at_start_text(
              spec, rpc_connection.ended(), connection->process))
        co_return Failure(std::move(*ended));
      if (!opened.error().error) co_return Failure(opened.error().unreadable);
      co_return Failure(agent_failure_text(spec, acp_error_text(*opened.error().error)));
    }
    connection->session_id = opened->session_id;
    options = std::move(opened->config_options);
  } else {
    json::Value params = json::Value::object();
    params["sessionId"] = *stored;
    params["cwd"] = folder.string();
    params["mcpServers"] = std::move(servers);
    const bool resume = initialized->agent_capabilities.session_capabilities.resume.has_value();
    std::optional<RequestFailure> failure;
    // The chat's previous agent, ended as this one starts (a renewed session), may still hold
    // the session for the grace its end allows it: while the session is held elsewhere the open
    // is asked again, until that grace and as much again have passed.
    const auto held_until = std::chrono::steady_clock::now() + 3 * cli::child_exit_grace;
    for (;;) {
      failure.reset();
      if (resume) {
        auto opened = co_await call<protocol::ResumeSessionResponse>(
            rpc_connection, protocol::methods::session_resume, params);
        if (opened)
          options = std::move(opened->config_options);
        else
          failure = std::move(opened.error());
      } else {
        auto opened = co_await call<protocol::LoadSessionResponse>(
            rpc_connection, protocol::methods::session_load, params);
        if (opened)
          options = std::move(opened->config_options);
        else
          failure = std::move(opened.error());
      }
      if (!failure || !failure->error || !session_open_elsewhere(*failure->error) ||
          std::chrono::steady_clock::now() >= held_until)
        break;
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::use_awaitable);
    }
    if (failure) {
      // The agent's own refusal of the session is read by its words (a program updated since);
      // an agent gone before answering says why in its own.
      std::optional<std::string> ended;
      if (rpc_connection.ended())
        ended = co_await detail::ended_at_start_text(spec, true, connection->process);
      if (ended) co_return Failure(std::move(*ended));
      if (!failure->error) co_return Failure(failure->unreadable);
      log_line(context, fmt::format("{} couldn't open the chat's session {}: {}", name, *stored,
                                    acp_error_text(*failure->error)));
      co_return Failure(classify_session_open_failure(spec, *failure->error));
    }
    connection->session_id = *stored;
  }
  // A session resumed from a log that stopped being written lacks what was said since.
  if (take_unsaved_mark(folder) && stored) {
    send_event(context.events, HarnessEvent{HarnessEvent::Notice{std::string(lost_turns_text)}});
  }

  // 12. Cost: what the replay reported; nothing else of the replay reaches the chat but the
  // agent's notices the chat shows (its word on what the load lost). An agent that ends an
  // opening's updates with its usage has them all taken here, before the first prompt, so that
  // what it tells of the load comes before the next message (at most `opening_tail_wait`).
  state.session_cost.reset();
  const bool tail_coming = stored && spec.opening_ends_with_usage;
  const auto tail_until = std::chrono::steady_clock::now() + detail::opening_tail_wait;
  for (bool usage_seen = false;;) {
    while (std::optional<SessionNotificationParams> replayed =
               connection->notifications.try_receive()) {
      ++order->taken;
      json::Result<protocol::SessionNotification> notification =
          protocol::decode<protocol::SessionNotification>(*replayed);
      if (!notification) continue;
      if (const auto* usage = std::get_if<protocol::UsageUpdate>(&notification->update)) {
        usage_seen = true;
        if (usage->cost && usage->cost->currency == "USD") state.session_cost = usage->cost->amount;
      } else if (const auto* notice = std::get_if<protocol::Notice>(&notification->update)) {
        detail::show_agent_notice(context, *notice);
      }
    }
    if (!tail_coming || usage_seen || !connection->woken ||
        std::chrono::steady_clock::now() >= tail_until)
      break;
    if (!co_await detail::wake_or_until(*connection, tail_until)) break;
  }

  // 13. Record.
  if (state.hooks.save_session && stored != connection->session_id) {
    auto saved = state.hooks.save_session(context.chat, context.harness_id, connection->session_id);
    if (!saved) log_line(context, saved.error());
  }

  // 14. Options. A new session is on the agent's default already; an opened one is set to the
  // default of now, which may be another than the one it took.
  for (const ConfigOptionEntry& row : config_option_rows(spec, state.choice)) {
    if (row.value.empty()) continue;
    const protocol::SessionConfigOption* offered = nullptr;
    if (options) {
      auto found = std::find_if(
          options->begin(), options->end(),
          [&](const protocol::SessionConfigOption& option) { return option.id == row.id; });
      if (found == options->end()) continue;
      offered = &*found;
    }
    if (row.id == "model" && chosen_model.empty() && !stored && offered) {
      const auto* select = std::get_if<protocol::SessionConfigSelect>(&offered->kind);
      if (select && select->current_value == row.value) continue;
    }
    rpc::Result<json::Value> answer =
        co_await set_session_option(rpc_connection, connection->session_id, row.id, row.value);
    if (answer) continue;
    const std::string error_text = acp_error_text(answer.error());
    if (row.id == "mode") {
      log_line(context, fmt::format("{} mode {}: {}", name, row.value, error_text));
      continue;
    }
    co_return Failure(
        classify_acp_failure(spec, fmt::format("{} {}: {}", row.id, row.value, error_text)));
  }

  // 15.
  log_line(context, fmt::format("{} session {}", name, connection->session_id));
  co_return Connected(std::move(connection));
}

}  // namespace

asio::awaitable<Connected> connect_acp_agent(AcpLoopState& state, LoopContext& context,
                                             async::Receiver<StopTurn>* stop, bool* stopped) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  // A stop during the set-up ends the agent's group once there is one: every request waiting on
  // it then fails at once, so that a stop always answers.
  auto agent_group = std::make_shared<pid_t>(-1);
  std::optional<detail::StopWatch> watch;
  if (stop != nullptr) {
    watch.emplace(executor, *stop, [agent_group] {
      if (*agent_group > 0) corvella_system::kill_group(*agent_group);
    });
  }
  std::function<bool()> was_stopped = [&watch] { return watch && watch->stopped(); };
  Connected result = co_await connect_steps(state, context, agent_group, was_stopped);
  if (watch) co_await watch->finish();
  if (stopped != nullptr) *stopped = was_stopped();
  co_return result;
}

}  // namespace corvella::agent::harness::transport::acp
