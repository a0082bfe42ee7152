#include "agent/harness/claude_code/claude_code_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "agent/harness/check_await.h"
#include "agent/harness/claude_code/claude_code_args.h"
#include "agent/harness/reporting.h"
#include "agent/harness/transport/cli/json_lines.h"
#include "agent/harness/transport/cli/stderr_relay.h"
#include "async/receive_unless.h"
#include "async/timer.h"
#include "json/base64.h"
#include "json/utf8.h"
#include "system/process.h"

namespace corvella::agent::harness::claude_code {
namespace {

namespace cli_transport = transport::cli;
using Source = ClaudeSource;

HarnessEvent turn_failure(bool compacting, std::string text) {
  if (compacting) return {HarnessEvent::CompactResult{std::move(text)}};
  return {HarnessEvent::Failed{std::move(text), false, false}};
}

HarnessEvent turn_stopped(bool compacting) {
  if (compacting) return {HarnessEvent::CompactResult{std::string(stopped_by_user_text)}};
  return {HarnessEvent::Stopped{}};
}

// Waits at most `exit_wait_limit` for the child to end, then ends its whole group, and lets its
// standard error settle so that the tail holds its last lines.
asio::awaitable<void> end_claude_child(cli_transport::AgentProcess& process, bool kill) {
  const pid_t pid = process.child.pid();
  if (pid <= 0) co_return;
  if (kill && !process.child.exited()) corvella_system::kill_process(pid);
  const auto until = std::chrono::steady_clock::now() + exit_wait_limit;
  while (!process.child.exited() && std::chrono::steady_clock::now() < until)
    co_await async::sleep_for(std::chrono::milliseconds(10));
  corvella_system::kill_group(pid);
  if (process.stderr_tail)
    co_await cli_transport::await_stderr_end(*process.stderr_tail, std::chrono::milliseconds(500));
}

// Reads the child's output for as long as it lasts and queues each JSON line, then its end.
asio::awaitable<void> read_claude_output(cli_transport::AgentProcess reader,
                                         async::Sender<Source> feed) {
  for (;;) {
    std::optional<json::Value> line = co_await cli_transport::read_child_line(reader);
    if (!line) break;
    if (!feed.send(Source{Source::Kind::line, std::move(*line), 0})) co_return;
  }
  feed.send(Source{Source::Kind::ended, {}, 0});
}

// Queues the tool server's messages until it stops.
asio::awaitable<void> relay_tool_server(async::Receiver<json::Value> outbox,
                                        async::Sender<Source> feed) {
  while (std::optional<json::Value> message = co_await outbox.receive()) {
    if (!feed.send(Source{Source::Kind::mcp, std::move(*message), 0})) co_return;
  }
}

// Watches the chat's stop channel for one turn and queues the first stop with the turn's number;
// `finish` lets go of the channel before the turn returns.
class TurnStopRelay {
 public:
  TurnStopRelay(const asio::any_io_executor& executor, async::Receiver<StopTurn>& stop,
                async::Sender<Source> feed, std::uint64_t turn)
      : state_(std::make_shared<State>()) {
    asio::co_spawn(
        executor,
        [](async::Receiver<StopTurn>& stop, async::Sender<Source> feed,
           std::uint64_t turn) -> asio::awaitable<void> {
          try {
            if (co_await stop.receive()) feed.send(Source{Source::Kind::stop, {}, turn});
          } catch (const std::system_error&) {
            // Let go of by `finish`.
          }
        }(stop, std::move(feed), turn),
        asio::bind_cancellation_slot(state_->cancel.slot(), [state = state_](std::exception_ptr) {
          state->done.sender.send(true);
        }));
  }
  TurnStopRelay(const TurnStopRelay&) = delete;
  TurnStopRelay& operator=(const TurnStopRelay&) = delete;
  ~TurnStopRelay() {
    if (!finished_) state_->cancel.emit(asio::cancellation_type::terminal);
  }

  asio::awaitable<void> finish() {
    if (finished_) co_return;
    finished_ = true;
    state_->cancel.emit(asio::cancellation_type::terminal);
    co_await state_->done.receiver.receive();
  }

 private:
  struct State {
    asio::cancellation_signal cancel;
    async::Channel<bool> done = async::channel<bool>();
  };
  std::shared_ptr<State> state_;
  bool finished_ = false;
};

std::string stopped_because(std::string_view what, std::string_view reason) {
  std::string text(claude_stopped_text);
  text += '\n';
  text += what;
  text += reason;
  return text;
}

// The text up to its last character that is not white space.
std::string_view without_trailing_space(std::string_view text) {
  const std::string_view trimmed = json::utf8::trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Writes system.md (0600) into the chat's folder (made 0700 when missing).
std::expected<std::filesystem::path, std::string> write_system_prompt(
    const std::filesystem::path& folder, std::string_view prompt) {
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (!error)
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
  }
  if (error) return std::unexpected(stopped_because("the chat's folder: ", error.message()));
  const auto path = folder / "system.md";
  std::string text(without_trailing_space(prompt));
  text += "\n\n";
  text += tools_named_note;
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0)
    return std::unexpected(stopped_because("the system prompt: ", std::strerror(errno)));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(file, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const std::string reason = std::strerror(errno);
      ::close(file);
      return std::unexpected(stopped_because("the system prompt: ", reason));
    }
    written += static_cast<std::size_t>(count);
  }
  ::close(file);
  return path;
}

// Starts a new claude child for the chat, with its reader, its tool server and `initialize`; a
// stop while the program is checked ends the check at once and sets `stopped`.
asio::awaitable<std::expected<ClaudeLive, std::string>> start_claude_child(
    ClaudeHarnessState& state, LoopContext& context, bool web, async::Receiver<StopTurn>& stop,
    bool& stopped) {
  auto checked = co_await agent_check_await_unless_stopped(account::tool_check(claude_code_kind),
                                                           [&stop, &stopped] {
                                                             if (!stopped && stop.try_receive())
                                                               stopped = true;
                                                             return stopped;
                                                           });
  if (!checked) co_return std::unexpected(std::string(stopped_by_user_text));
  auto& found = *checked;
  if (!found) co_return std::unexpected(found.error());
  send_event(context.events, {HarnessEvent::Log{"starting Claude Code " + found->version + " at " +
                                                found->path.string()}});
  const std::filesystem::path folder(context.chat.folder);
  auto prompt_file = write_system_prompt(folder, state.system_prompt);
  if (!prompt_file) co_return std::unexpected(prompt_file.error());
  const auto arguments = claude_code_args(state.choice, *prompt_file, *state.tools, web,
                                          cli::stored_cli_session(context));
  const std::vector<cli_transport::ChildVariable> variables = {
      {"ENABLE_CLAUDEAI_MCP_SERVERS", "false"},
      {"CLAUDE_CODE_AUTO_CONNECT_IDE", "0"},
      {"CLAUDE_CODE_IDE_SKIP_AUTO_INSTALL", "1"}};
  auto process = cli_transport::spawn_agent_process(
      found->path, arguments, folder, variables, claude_display_name,
      [events = context.events](std::string text) {
        send_event(events, {HarnessEvent::Log{std::move(text)}});
      },
      claude_stopped_text);
  if (!process) co_return std::unexpected(process.error());

  auto [feed, sources] = async::channel<Source>();
  ClaudeLive live{ClaudeChild{}, feed, std::move(sources)};
  ClaudeChild& child = live.child;
  child.process = std::move(*process);
  child.web = web;
  for (const auto& tool : *state.tools)
    child.allowed_tools.insert(std::string(corvella_tool_prefix) + std::string(tool.name));
  const auto executor = co_await asio::this_coro::executor;
  auto server = start_in_process_mcp(ToolServer{context.events, state.tools, child.interrupted});
  if (server) {
    child.mcp = std::move(*server);
    asio::co_spawn(executor, relay_tool_server(std::move(child.mcp->output), feed), asio::detached);
  } else {
    send_event(context.events, {HarnessEvent::Log{server.error()}});
  }
  cli_transport::AgentProcess reader;
  reader.output = std::move(child.process.output);
  child.process.output.reset();
  asio::co_spawn(executor, read_claude_output(std::move(reader), feed), asio::detached);
  co_await cli_transport::write_json_line(child.process, claude_initialize_request());
  co_return std::move(live);
}

std::uint64_t next_turn_number() {
  static std::atomic<std::uint64_t> turns{0};
  return ++turns;
}

}  // namespace

json::Value claude_user_content(const TurnRequest& request) {
  if (const auto* compact = std::get_if<TurnRequest::Compact>(&request.value)) {
    std::string text = "/compact ";
    text += json::utf8::trim_white_space(compact->instructions);
    return json::Value(std::string(without_trailing_space(text)));
  }
  const auto& message = std::get<TurnRequest::Message>(request.value);
  json::Value content = json::Value::array();
  json::Value text_block = json::Value::object();
  text_block["type"] = "text";
  const std::string_view start = json::utf8::trim_white_space(message.text);
  const bool slash = !start.empty() && start.front() == '/';
  text_block["text"] = slash ? "The user's message:\n\n" + message.text : message.text;
  content.push_back(std::move(text_block));
  for (const auto& image : message.images) {
    json::Value source = json::Value::object();
    source["type"] = "base64";
    source["media_type"] = image.jpeg ? "image/jpeg" : "image/png";
    source["data"] = json::encode_base64(image.data);
    json::Value block = json::Value::object();
    block["type"] = "image";
    block["source"] = std::move(source);
    content.push_back(std::move(block));
  }
  return content;
}

json::Value claude_user_line(json::Value content) {
  json::Value message = json::Value::object();
  message["role"] = "user";
  message["content"] = std::move(content);
  json::Value line = json::Value::object();
  line["type"] = "user";
  line["session_id"] = "";
  line["parent_tool_use_id"] = nullptr;
  line["message"] = std::move(message);
  return line;
}

json::Value claude_initialize_request() {
  json::Value request = json::Value::object();
  request["subtype"] = "initialize";
  request["hooks"] = nullptr;
  request["skills"] = json::Value::array();
  json::Value line = json::Value::object();
  line["type"] = "control_request";
  line["request_id"] = "initialize";
  line["request"] = std::move(request);
  return line;
}

json::Value claude_interrupt_request(std::uint32_t counter) {
  json::Value request = json::Value::object();
  request["subtype"] = "interrupt";
  json::Value line = json::Value::object();
  line["type"] = "control_request";
  line["request_id"] = "corvella-" + std::to_string(counter);
  line["request"] = std::move(request);
  return line;
}

asio::awaitable<HarnessEvent> run_claude_code_session(TurnRequest request,
                                                      ClaudeHarnessState& state,
                                                      LoopContext& context,
                                                      async::Receiver<StopTurn>& stop) {
  json::Value content = claude_user_content(request);
  const bool compacting = std::holds_alternative<TurnRequest::Compact>(request.value);
  const bool web = cli::web_search_on(context);

  if (state.live && state.live->child.web != web) {
    ClaudeLive old = std::move(*state.live);
    state.live.reset();
    send_event(context.events,
               {HarnessEvent::Log{cli::web_restart_text(claude_display_name, web)}});
    co_await end_claude_child(old.child.process, true);
  }
  if (state.live && state.live->child.process.child.exited()) state.live.reset();

  std::optional<ClaudeLive> taken = std::move(state.live);
  state.live.reset();
  if (!taken) {
    bool stopped = false;
    auto started = co_await start_claude_child(state, context, web, stop, stopped);
    if (stopped) co_return turn_stopped(compacting);
    if (!started) co_return turn_failure(compacting, started.error());
    taken.emplace(std::move(*started));
  }
  ClaudeLive& live = *taken;
  ClaudeChild& child = live.child;

  child.interrupted->store(false);
  ClaudeTurnState turn;
  turn.compacting = compacting;
  json::Value user_line = claude_user_line(std::move(content));
  if (child.initialized) {
    co_await cli_transport::write_json_line(child.process, user_line);
    turn.user_line_written = true;
  } else {
    turn.held_message = std::move(user_line);
  }

  const std::uint64_t turn_number = next_turn_number();
  const auto executor = co_await asio::this_coro::executor;
  TurnStopRelay stop_relay(executor, stop, live.feed, turn_number);
  std::optional<std::chrono::steady_clock::time_point> interrupt_deadline;
  std::optional<HarnessEvent> end;
  bool output_ended = false;
  bool killed = false;
  while (!end && !output_ended) {
    std::optional<Source> source;
    if (!interrupt_deadline) {
      source = co_await live.sources.receive();
    } else {
      // A line that comes as the deadline passes is read, not lost with the race.
      auto deadline = async::sleep_until(*interrupt_deadline);
      auto next = async::receive_unless(live.sources, std::move(deadline));
      std::optional<std::optional<Source>> first = co_await std::move(next);
      if (first) source = std::move(*first);
      if (!first) {
        // The interrupt went unanswered: end the child and its group.
        corvella_system::kill_group(child.process.child.pid());
        co_await end_claude_child(child.process, false);
        killed = true;
        end = turn_stopped(compacting);
        break;
      }
    }
    if (!source || source->kind == Source::Kind::ended) {
      output_ended = true;
      break;
    }
    switch (source->kind) {
      case Source::Kind::line: {
        ClaudeLineResult result = claude_code_event(child, context, turn, source->value);
        for (const auto& line : result.writes)
          co_await cli_transport::write_json_line(child.process, line);
        if (result.end) {
          end = std::move(result.end);
        } else if (turn.interrupt_again && turn.running) {
          // The stop came before the program's turn had started: now that it runs, the interrupt
          // goes again (the deadline stays that of the first).
          turn.interrupt_again = false;
          ++child.request_counter;
          co_await cli_transport::write_json_line(child.process,
                                                  claude_interrupt_request(child.request_counter));
        }
        break;
      }
      case Source::Kind::mcp: {
        const json::Value& id = source->value.is_object() && source->value.contains("id")
                                    ? source->value["id"]
                                    : json::Value();
        auto match = std::find_if(child.pending_mcp.begin(), child.pending_mcp.end(),
                                  [&](const PendingMcpRequest& entry) { return entry.id == id; });
        if (match == child.pending_mcp.end()) break;
        json::Value request_id = std::move(match->request_id);
        child.pending_mcp.erase(match);
        json::Value payload = json::Value::object();
        payload["mcp_response"] = std::move(source->value);
        co_await cli_transport::write_json_line(
            child.process, claude_code_control(request_id, std::move(payload)));
        break;
      }
      case Source::Kind::stop: {
        if (source->turn != turn_number || turn.stopped) break;
        turn.stopped = true;
        if (turn.held_message) {
          // The program is still starting: the message it has not had is dropped, and the
          // started program serves the next one.
          turn.held_message.reset();
          end = turn_stopped(compacting);
          break;
        }
        child.interrupted->store(true);
        turn.interrupt_again = !turn.running;
        ++child.request_counter;
        co_await cli_transport::write_json_line(child.process,
                                                claude_interrupt_request(child.request_counter));
        interrupt_deadline = std::chrono::steady_clock::now() + interrupt_answer_limit;
        break;
      }
      case Source::Kind::ended:
        break;
    }
  }
  co_await stop_relay.finish();

  if (end) {
    // The child serves the next turn, unless it had to be ended for an unanswered interrupt.
    if (!killed) state.live = std::move(*taken);
    co_return std::move(*end);
  }
  co_await end_claude_child(child.process, false);
  if (turn.stopped) co_return turn_stopped(compacting);
  const std::string tail =
      child.process.stderr_tail ? cli_transport::stderr_tail_text(*child.process.stderr_tail) : "";
  if (tail.find("No conversation found") != std::string::npos)
    co_return turn_failure(compacting, std::string(lost_conversation_text));
  co_return turn_failure(compacting, std::string(claude_stopped_text) + "\n" + tail);
}

std::expected<account::ToolLoopParts, std::string> claude_code_start(
    const account::HarnessStart& start) {
  return cli::cli_tool_loop(cli::cli_session_state<ClaudeLive>(start),
                            cli::CliTurn<ClaudeHarnessState>(run_claude_code_session));
}

void install_claude_code_harness() {
  account::set_tool_loop(claude_code_kind, claude_code_start);
}

}  // namespace corvella::agent::harness::claude_code
