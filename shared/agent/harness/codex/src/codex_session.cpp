// A chat's turn on Codex's app server: choosing or starting the child, the start-up requests,
// the turn's request and the loop over what the app server, the slide tools and the user send.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "agent/harness/agent_check_cache.h"
#include "agent/harness/check_await.h"
#include "agent/harness/codex/codex_check.h"
#include "agent/harness/codex/codex_session.h"
#include "agent/harness/forwarding.h"
#include "agent/harness/transport/cli/json_lines.h"
#include "agent/harness/transport/cli/stderr_relay.h"
#include "async/oneshot.h"
#include "async/timer.h"
#include "codex_json.h"
#include "json/base64.h"
#include "json/utf8.h"

namespace corvella::agent::harness::codex {

namespace cli_transport = transport::cli;

namespace {

using detail::codex_member;
using detail::codex_string;

// Runs one chat turn at a time against a Codex child process that can outlive the turn.
// run_codex_session reuses the child in state.live or starts one, sends the turn's request and
// hands over to codex_turn_loop. Detached coroutines feed the child's output lines, tool replies,
// stops and the stop time limit into one inbox, and the loop alone reads it, so these are handled
// one after another. The turn number in tool, stop and timer inputs lets the loop drop those left
// from an earlier turn. The child goes back into state.live only when the turn's outcome says it
// is still usable.
constexpr std::uint8_t codex_session_kind = 3;
constexpr std::string_view codex_gone_text =
    "Codex no longer has this chat's conversation on this computer, so it can't go on. Start a "
    "new chat.";
constexpr std::string_view codex_in_use_text =
    "Codex has this chat open in another window: close it there, or try again.";
constexpr std::string_view codex_unresumed_text = "Codex couldn't open this chat's conversation.";

// The chat's text for a refused "thread/resume": another app server writes the thread (the chat
// open in another window; its conversation is intact), the thread is not there or can't be read
// (lost), or another refusal, with Codex's reason.
std::string resume_refusal_text(std::string_view reason) {
  // Codex's reason is matched in lower case, so "Not Found" and "not found" pick the same text.
  std::string lower(reason);
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for non-ASCII bytes.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto names = [&lower](std::string_view part) {
    return lower.find(part) != std::string::npos;
  };
  // Tested before the words for a lost thread: a reason with both "active writer" and "rollout"
  // must give the text that allows another try, not the one that asks for a new chat.
  if (names("active writer")) return std::string(codex_in_use_text);
  if (names("not found") || names("rollout") || names("to read") || names("be read") ||
      names("unreadable"))
    return std::string(codex_gone_text);
  return fmt::format("{}\n{}", codex_unresumed_text, reason);
}

// Cuts white space, Unicode's included, from both ends of a setting and keeps what is inside.
// Callers leave the setting out of the request when the result is empty. For "  gpt x " begin
// becomes 2 and end 7, which gives "gpt x".
std::string trimmed_choice(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t at = 0;
  bool seen = false;
  while (at < text.size()) {
    const std::size_t start = at;
    // next_code_point moves `at` past the character, so `start` keeps its first byte and `at` is
    // then one past its last.
    const bool white = json::utf8::is_white_space(json::utf8::next_code_point(text, at));
    if (!white) {
      if (!seen) begin = start;
      seen = true;
      end = at;
    }
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

// Puts the detail on a second line under codex_stopped_text. codex_start_thread looks for that
// same first line and line break in an error to tell an ended child from a refusal, so the two
// formats must stay alike.
std::string stopped_with(std::string_view detail) {
  return fmt::format("{}\n{}", codex_stopped_text, detail);
}

// The turn's end for a failure: a message turn fails, a compaction ends with the text.
HarnessEvent codex_failure_end(bool compaction, std::string text) {
  if (compaction) return {HarnessEvent::CompactResult{std::move(text)}};
  return {HarnessEvent::Failed{std::move(text), false, false}};
}

// The first part of each pass: lines of the app server's output go into the chat's inbox, one
// message each, and the end of the output as an empty line.
asio::awaitable<void> codex_read_lines(cli_transport::ChildOutput output,
                                       async::Sender<CodexInput> inbox) {
  // This AgentProcess holds the output alone, which is the part needed to read lines; the process
  // that requests are written to stays in the CodexChild.
  cli_transport::AgentProcess reader;
  reader.output.emplace(std::move(output));
  for (;;) {
    auto read = cli_transport::read_child_line(reader);
    auto message = co_await std::move(read);
    const bool ended = !message;
    // The send comes before the test for the end, so the loop receives the empty line too. A
    // failed send also ends the reading.
    if (!inbox.send(CodexInput{CodexInput::Line{std::move(message)}}) || ended) co_return;
  }
}

// Carries one tool's reply back to the turn loop, so the loop can go on taking lines and stops
// while the tool works. It runs detached and may finish after its turn; the parameters are
// therefore held by value, and the turn number lets the loop discard a late reply.
asio::awaitable<void> codex_wait_tool(async::OneshotReceiver<ToolReply> pending,
                                      async::Sender<CodexInput> inbox, std::uint64_t turn,
                                      json::Value id) {
  auto wait = await_tool_reply(std::move(pending));
  ToolReply reply = co_await std::move(wait);
  inbox.send(CodexInput{CodexInput::ToolDone{turn, std::move(id), std::move(reply)}});
}

// Hands the chat's stops to the inbox until the turn ends (its cancellation).
asio::awaitable<void> codex_forward_stops(async::Receiver<StopTurn>& stop,
                                          async::Sender<CodexInput> inbox, std::uint64_t turn) {
  // `stop` is a reference to the caller's receiver, so this coroutine must have ended before
  // run_codex_session returns; that function cancels it and waits.
  for (;;) {
    auto receive = stop.receive();
    auto got = co_await std::move(receive);
    if (!got) co_return;
    inbox.send(CodexInput{CodexInput::Stop{turn}});
  }
}

// Reports that a stopped turn has used up its time. Nothing cancels the timer when the turn ends
// sooner: its message then carries an old turn number, and the loop skips it if a later turn is
// running on the same child.
asio::awaitable<void> codex_stop_timer(std::chrono::milliseconds limit,
                                       async::Sender<CodexInput> inbox, std::uint64_t turn) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // as_tuple hands back the timer's error as a value, so a cancelled wait doesn't throw here.
  auto waited = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  (void)waited;
  inbox.send(CodexInput{CodexInput::StopTimeUp{turn}});
}

// Builds the parameters for both "thread/start" and "thread/resume". The shared part comes first;
// with a stored thread the function returns early with its id, and only a new thread is given the
// environments and the slide tools.
json::Value codex_thread_params(const CodexState& state, const LoopContext& context,
                                const json::Value& config,
                                const std::optional<std::string>& stored) {
  json::Value params = json::Value::object();
  params["cwd"] = context.chat.folder;
  // No approval is asked for during a turn. The handler has no such dialogue: it serves tool calls
  // and refuses the app server's other requests.
  params["approvalPolicy"] = "never";
  params["sandbox"] = "read-only";
  params["baseInstructions"] = state.system_prompt;
  json::Value servers_off = json::Value::object();
  // Each MCP server in the user's own Codex settings is switched off by name for this thread. A
  // server called "docs" gives the key "mcp_servers.docs.enabled" with false. A null config,
  // passed when "config/read" failed, has no members and gives an empty object.
  const json::Value* inner = codex_member(config, "config");
  const json::Value* servers = inner ? codex_member(*inner, "mcp_servers") : nullptr;
  if (servers && servers->is_object()) {
    for (const auto& [name, ignored] : servers->items()) {
      servers_off["mcp_servers." + name + ".enabled"] = false;
    }
  }
  params["config"] = std::move(servers_off);
  const std::string model = trimmed_choice(state.choice.choice_for(codex_session_kind).model);
  // An empty or blank choice leaves the key out, so no model is named in the request.
  if (!model.empty()) params["model"] = model;
  if (stored) {
    params["threadId"] = *stored;
    return params;
  }
  params["environments"] = json::Value::array();
  json::Value tools = json::Value::array();
  if (state.tools) {
    for (const AgentToolSpec& spec : *state.tools) {
      json::Value tool = json::Value::object();
      tool["type"] = "function";
      tool["name"] = std::string(spec.name);
      tool["description"] = std::string(spec.description);
      tool["inputSchema"] = spec.input_schema;
      tools.push_back(std::move(tool));
    }
  }
  params["dynamicTools"] = std::move(tools);
  return params;
}

// The start-up requests of a new child, in order; gives the failure text that ends the turn.
asio::awaitable<std::expected<void, std::string>> codex_start_thread(CodexChild& codex,
                                                                     const CodexState& state,
                                                                     LoopContext& context) {
  // The order is part of the protocol: the "initialize" reply must be in before the "initialized"
  // notification goes out, and the other requests follow that. Each call here reads the child's
  // output itself, so codex_read_lines must not be running yet.
  auto initialize =
      cli_transport::call_jsonrpc_child(codex.child, "initialize", codex_initialize_params());
  auto initialized = co_await std::move(initialize);
  if (!initialized) co_return std::unexpected(stopped_with(initialized.error()));
  auto notify = cli_transport::send_jsonrpc_notification(codex.child.process, "initialized");
  co_await std::move(notify);
  // Asked for with the chat's folder, since the settings that apply can depend on it. The answer
  // is used only to find the MCP servers to switch off, and an error doesn't end the start-up.
  auto config_call =
      cli_transport::call_jsonrpc_child(codex.child, "config/read", {{"cwd", context.chat.folder}});
  auto config = co_await std::move(config_call);
  std::optional<std::string> stored = cli::stored_cli_session(context);
  // An empty stored id counts as none, so the chat starts a new thread instead of resuming one
  // without a name.
  if (stored && stored->empty()) stored.reset();
  json::Value params =
      codex_thread_params(state, context, config ? *config : json::Value(), stored);
  auto thread_call = cli_transport::call_jsonrpc_child(
      codex.child, stored ? "thread/resume" : "thread/start", std::move(params));
  auto thread = co_await std::move(thread_call);
  if (!thread) {
    // Codex refused the chat's thread: in use by another window's Codex (a retry once it is
    // closed works), not there or unreadable (a retry fails the same way), or for a reason of its
    // own. A Codex that ended instead says nothing of the thread.
    if (stored && !thread.error().starts_with(fmt::format("{}\n", codex_stopped_text))) {
      send_event(context.events,
                 {HarnessEvent::Log{
                     fmt::format("Codex couldn't resume thread {}: {}", *stored, thread.error())}});
      co_return std::unexpected(resume_refusal_text(thread.error()));
    }
    co_return std::unexpected(stopped_with(thread.error()));
  }
  // The reply is checked step by step because it may have any shape; without a usable thread id no
  // turn could be addressed, so the start-up fails.
  const json::Value* thread_object = codex_member(*thread, "thread");
  const std::string* id = thread_object ? codex_string(*thread_object, "id") : nullptr;
  if (!id || id->empty()) co_return std::unexpected(stopped_with("no thread"));
  // Saved as soon as the id is known, so a later child for this chat can resume the thread even if
  // this one ends during its first turn.
  cli::save_cli_session(context, *id);
  const std::string* model = codex_string(*thread, "model");
  send_event(
      context.events,
      {HarnessEvent::Log{fmt::format("Codex thread {}, model {}", *id, model ? *model : "?")}});
  codex.thread_id = *id;
  co_return std::expected<void, std::string>{};
}

// Starts and readies a new child, within the start-up limit; a stop while the program is checked
// ends the check at once and sets `stopped`.
asio::awaitable<std::expected<CodexLive, std::string>> codex_start_child(
    const CodexState& state, LoopContext& context, bool web, std::chrono::milliseconds limit,
    async::Receiver<StopTurn>& stop, bool& stopped) {
  using namespace asio::experimental::awaitable_operators;
  // The callback takes the stop out of the receiver, so a second look would no longer find it.
  // `stopped` therefore keeps the answer, both for later calls of the callback and for
  // run_codex_session, which tests it before the error text.
  auto check =
      agent_check_await_unless_stopped(account::tool_check(codex_session_kind), [&stop, &stopped] {
        if (!stopped && stop.try_receive()) stopped = true;
        return stopped;
      });
  auto checked = co_await std::move(check);
  // This text isn't shown: the caller sees `stopped` set and gives the turn's stopped end instead.
  if (!checked) co_return std::unexpected(std::string("stopped by the user"));
  auto& found = *checked;
  if (!found) co_return std::unexpected(std::move(found.error()));
  send_event(context.events,
             {HarnessEvent::Log{
                 fmt::format("starting Codex {} at {}", found->version, found->path.string())}});
  std::error_code folder_error;
  // The child is started in this folder, so it must exist first. A folder that is already there is
  // no error, and the error_code form reports failure without throwing.
  std::filesystem::create_directories(context.chat.folder, folder_error);
  if (folder_error) {
    co_return std::unexpected(stopped_with("the chat's folder: " + folder_error.message()));
  }
  // The callback given to the child gets its own copy of the sender and doesn't refer to
  // `context`, which belongs to the turn, while the child may serve many turns.
  async::Sender<HarnessEvent> events = context.events;
  auto started = cli_transport::spawn_cli_async(
      found->path, codex_config_overrides(state.choice, web), context.chat.folder, {}, "Codex",
      [events](std::string text) { send_event(events, {HarnessEvent::Log{std::move(text)}}); },
      std::string(codex_stopped_text));
  if (!started) co_return std::unexpected(std::move(started.error()));
  CodexChild codex{
      cli_transport::JsonRpcChild{std::move(*started), std::string(codex_stopped_text)}, "", web};
  // One timer covers all the start-up requests together, not each of them. The || operator cancels
  // whichever side hasn't finished.
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto startup = codex_start_thread(codex, state, context);
  auto raced = co_await (std::move(startup) ||
                         timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  // Index 1 means the timer finished first, index 0 that codex_start_thread did, with success or
  // with its own error text. On both failures the local CodexChild is dropped with this frame.
  if (raced.index() == 1) {
    co_return std::unexpected(stopped_with("its app server didn't answer within 15 seconds"));
  }
  if (auto ready = std::get<0>(std::move(raced)); !ready) {
    co_return std::unexpected(std::move(ready.error()));
  }
  // No structured binding: g++ 12 mishandles them in coroutine frames.
  async::Channel<CodexInput> inbox = async::channel<CodexInput>();
  async::Sender<CodexInput> sender = std::move(inbox.sender);
  async::Receiver<CodexInput> receiver = std::move(inbox.receiver);
  auto reader_executor = co_await asio::this_coro::executor;
  // From here on codex_read_lines is the only reader of the output. It is started after the
  // start-up requests, since two readers would take each other's lines, and it keeps running
  // between turns.
  if (codex.child.process.output) {
    asio::co_spawn(reader_executor,
                   codex_read_lines(std::move(*codex.child.process.output), sender),
                   asio::detached);
    // A moved-from optional still counts as holding a value; the reset makes it plain that the
    // process no longer has its output.
    codex.child.process.output.reset();
  }
  // The sender is kept beside the receiver because each turn makes copies of it for its tools,
  // stops and timer. The turn count starts at 0, so the first turn is number 1.
  co_return CodexLive{std::move(codex), std::move(receiver), std::move(sender), 0};
}

// The user's text comes first in the input, followed by the images in the order they were
// attached. The images travel inside the request as data URLs, such as
// "data:image/png;base64,...", so no file has to be written for them.
json::Value codex_turn_params(const CodexState& state, const CodexChild& codex,
                              const TurnRequest::Message& message) {
  json::Value input = json::Value::array();
  json::Value text = json::Value::object();
  text["type"] = "text";
  text["text"] = message.text;
  text["text_elements"] = json::Value::array();
  input.push_back(std::move(text));
  for (const ImageAttachment& image : message.images) {
    json::Value item = json::Value::object();
    item["type"] = "image";
    item["url"] = fmt::format("data:{};base64,{}", image.jpeg ? "image/jpeg" : "image/png",
                              json::encode_base64(image.data));
    input.push_back(std::move(item));
  }
  json::Value params = json::Value::object();
  params["threadId"] = codex.thread_id;
  params["input"] = std::move(input);
  const std::string effort =
      trimmed_choice(state.choice.choice_for(codex_session_kind).reasoning_effort);
  // As with the model, a blank choice sends no "effort" at all.
  if (!effort.empty()) params["effort"] = effort;
  return params;
}

// What one message of the app server does to the turn: nothing more, or its end.
asio::awaitable<std::optional<HarnessEvent>> codex_handle_message(CodexLive& live,
                                                                  CodexTurnState& turn,
                                                                  LoopContext& context,
                                                                  const json::Value& message) {
  // Two members sort the messages: "method" with "id" is a request that needs an answer, "method"
  // alone is a notification, and "id" alone is a reply to one of our requests.
  CodexChild& codex = live.codex;
  const std::string* method = codex_string(message, "method");
  const json::Value* id = codex_member(message, "id");
  static const json::Value no_params = json::Value::object();
  const json::Value* params_found = codex_member(message, "params");
  const json::Value& params = params_found ? *params_found : no_params;
  if (method && id && *method == "item/tool/call") {
    // After a stop the tool isn't run, but the request still gets an answer, so the app server
    // isn't left waiting for one.
    if (turn.stopped) {
      auto answer = cli::answer_agent_request(
          codex.child.process, *id,
          codex_tool_result(std::unexpected(std::string(stopped_answer_text))));
      co_await std::move(answer);
      co_return std::nullopt;
    }
    const std::string* tool = codex_string(params, "tool");
    const json::Value* arguments = codex_member(params, "arguments");
    auto pending = send_tool_call(context.events, tool ? *tool : std::string(),
                                  arguments ? *arguments : json::Value());
    // The wait for the tool runs on its own. Awaiting it here would block the loop, and a stop
    // sent meanwhile wouldn't be seen until the tool was done.
    auto tool_executor = co_await asio::this_coro::executor;
    asio::co_spawn(tool_executor,
                   codex_wait_tool(std::move(pending), live.inbox_sender, live.turns, *id),
                   asio::detached);
    // These two marks are read later: the first makes codex_answer_delta trim the text that
    // follows the tool, the second is passed on in the Failed event.
    turn.answer.tool_since_text = true;
    turn.answer.has_output = true;
    co_return std::nullopt;
  }
  if (method && id) {
    auto refuse = cli_transport::refuse_agent_request(codex.child.process, message);
    co_await std::move(refuse);
    co_return std::nullopt;
  }
  if (method) {
    if (*method == "error") {
      const json::Value* retry = codex_member(params, "willRetry");
      // An error that Codex will retry must not be kept: codex_turn_end reports a completed turn
      // as failed when last_error is set.
      if (retry && retry->is_boolean() && retry->get<bool>()) co_return std::nullopt;
      const json::Value* error = codex_member(params, "error");
      const std::string* text = error ? codex_string(*error, "message") : nullptr;
      turn.last_error = text ? std::optional<std::string>(*text) : std::nullopt;
    } else if (*method == "turn/started") {
      const json::Value* started = codex_member(params, "turn");
      if (const std::string* turn_id = started ? codex_string(*started, "id") : nullptr) {
        turn.turn_id = *turn_id;
      }
      // Marked even without a turn id, which may come with the reply to "turn/start" instead. A
      // stop that came earlier has been waiting for this, so the interrupt is tried again.
      turn.started = true;
      auto interrupt = codex_interrupt(codex, turn);
      co_await std::move(interrupt);
    } else if (*method == "turn/completed") {
      const json::Value* completed = codex_member(params, "turn");
      // A missing "turn" is passed as a null value, which codex_turn_end reads as an empty status
      // and so as no success.
      co_return codex_turn_end(turn, completed ? *completed : json::Value());
    } else if (*method == "item/started" || *method == "item/completed") {
      const bool done = *method == "item/completed";
      const json::Value* item = codex_member(params, "item");
      const std::string* type = item ? codex_string(*item, "type") : nullptr;
      if (type && *type == "webSearch") {
        turn.answer.tool_since_text = true;
        turn.answer.has_output = true;
        if (auto line = codex_web_search_line(*item, done)) {
          forward_harness_update(context, {std::move(*line)});
        }
      } else if (type && *type == "contextCompaction" && done) {
        // The same compaction may also be announced by "thread/compacted"; codex_compacted sees to
        // it that a compaction turn reports it to the chat once.
        codex_compacted(turn, context);
      }
    } else if (*method == "thread/compacted") {
      codex_compacted(turn, context);
    } else if (*method == "item/agentMessage/delta") {
      forward_harness_update(context, {HarnessEvent::Words{codex_answer_delta(turn, params)}});
    } else if (*method == "item/reasoning/summaryTextDelta") {
      const std::string* delta = codex_string(params, "delta");
      if (delta && !delta->empty())
        forward_harness_update(context, {HarnessEvent::Thinking{*delta}});
    } else if (*method == "item/reasoning/summaryPartAdded") {
      forward_harness_update(context, {HarnessEvent::Thinking{"\n\n"}});
    }
    co_return std::nullopt;
  }
  // A reply: only the one to the turn's own request counts.
  if (!id || !id->is_number_unsigned() || id->get<std::uint64_t>() != turn.request_id) {
    co_return std::nullopt;
  }
  // The request itself was refused, so no "turn/completed" can be counted on and the turn ends
  // now. The child is still running and is kept.
  if (const json::Value* error = codex_member(message, "error")) {
    co_return codex_failure_end(
        turn.compaction,
        classify_agent_failure(cli_transport::jsonrpc_error_text(*error), codex_sign_in_text,
                               codex_usage_text, codex_error_text));
  }
  // The id may arrive here or with "turn/started", in either order, and the first one is kept. The
  // interrupt is tried in both places because it needs the id and the start.
  if (!turn.turn_id) {
    const json::Value* result = codex_member(message, "result");
    const json::Value* started = result ? codex_member(*result, "turn") : nullptr;
    if (const std::string* turn_id = started ? codex_string(*started, "id") : nullptr) {
      turn.turn_id = *turn_id;
    }
    auto interrupt = codex_interrupt(codex, turn);
    co_await std::move(interrupt);
  }
  co_return std::nullopt;
}

// The text after the app server's output ended without a stop.
asio::awaitable<std::string> codex_ended_text(CodexChild& codex) {
  std::string tail_text;
  // The error output can end a little later than the normal output. Waiting up to 500 ms lets the
  // child's last lines, often the reason it ended, get into the tail.
  if (const auto& tail = codex.child.process.stderr_tail) {
    auto settle = cli_transport::await_stderr_end(*tail, std::chrono::milliseconds(500));
    co_await std::move(settle);
    tail_text = cli_transport::stderr_tail_text(*tail);
  }
  co_return stopped_with(tail_text);
}

// How a turn ended, and whether its child can serve the next one. keep_child is false when the
// output has ended or a stopped turn ran out of time; the child is then dropped with the turn.
struct TurnOutcome {
  HarnessEvent event;
  bool keep_child = false;
};

// Takes inputs from the inbox until one of them ends the turn: a message that codex_handle_message
// judges final, the end of the child's output, or the stop's time limit. Nothing else writes
// answers to tool calls that were run, so they go out between messages and not in the middle of
// one.
asio::awaitable<TurnOutcome> codex_turn_loop(CodexLive& live, CodexTurnState& turn,
                                             LoopContext& context, CodexLimits limits) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto receive = live.inbox.receive();
    auto input = co_await std::move(receive);
    // A closed inbox is treated like the end of the app server's output, so the loop can't wait
    // for ever.
    if (!input) input = CodexInput{CodexInput::Line{std::nullopt}};
    if (auto* line = std::get_if<CodexInput::Line>(&input->value)) {
      if (!line->message) {
        // If the user had already asked for a stop, the child's end is that stop carried out, not
        // a failure.
        if (turn.stopped) {
          co_return TurnOutcome{
              turn.compaction ? HarnessEvent{HarnessEvent::CompactResult{"stopped by the user"}}
                              : HarnessEvent{HarnessEvent::Stopped{}},
              false};
        }
        auto read_text = codex_ended_text(live.codex);
        std::string text = co_await std::move(read_text);
        HarnessEvent ended = codex_failure_end(turn.compaction, std::move(text));
        co_return TurnOutcome{std::move(ended), false};
      }
      auto handle = codex_handle_message(live, turn, context, *line->message);
      std::optional<HarnessEvent> end = co_await std::move(handle);
      // Codex ended the turn by itself, even if with an error, so its process can take the next
      // one.
      if (end) co_return TurnOutcome{std::move(*end), true};
    } else if (auto* done = std::get_if<CodexInput::ToolDone>(&input->value)) {
      // A reply from an earlier turn on this child is dropped, since that turn no longer waits for
      // it.
      if (done->turn != live.turns) continue;
      auto answer = cli::answer_agent_request(live.codex.child.process, done->id,
                                              codex_tool_result(done->reply));
      co_await std::move(answer);
    } else if (auto* stop = std::get_if<CodexInput::Stop>(&input->value)) {
      // A second stop in the same turn is ignored, so one interrupt and one timer are enough. The
      // flag is set before codex_interrupt, which does nothing without it; if the turn hasn't
      // started yet, the handler sends the interrupt later.
      if (stop->turn != live.turns || turn.stopped) continue;
      turn.stopped = true;
      auto interrupt = codex_interrupt(live.codex, turn);
      co_await std::move(interrupt);
      // An app server that ignores the interrupt is ended once the limit has passed.
      asio::co_spawn(executor, codex_stop_timer(limits.stop, live.inbox_sender, live.turns),
                     asio::detached);
    } else if (auto* time_up = std::get_if<CodexInput::StopTimeUp>(&input->value)) {
      // Turn 4's timer may fire while turn 5 runs; without this test it would end the process
      // under the new turn.
      if (time_up->turn != live.turns) continue;
      send_event(context.events,
                 {HarnessEvent::Log{"Codex didn't end the stopped turn; ending its process"}});
      co_return TurnOutcome{turn.compaction
                                ? HarnessEvent{HarnessEvent::CompactResult{"stopped by the user"}}
                                : HarnessEvent{HarnessEvent::Stopped{}},
                            false};
    }
  }
}

}  // namespace

// Runs one message or compaction from start to end and gives the event that closes it. `state`
// carries the child between turns and `stop` is borrowed for the length of the call, so two turns
// of one chat must not run at once.
asio::awaitable<HarnessEvent> run_codex_session(TurnRequest request, CodexState& state,
                                                LoopContext& context,
                                                async::Receiver<StopTurn>& stop,
                                                CodexLimits limits) {
  const bool compaction = std::holds_alternative<TurnRequest::Compact>(request.value);
  const bool web = cli::web_search_on(context);
  // Web search is set on the child's command line and can't be changed while it runs. The new
  // child resumes the same thread through the saved id.
  if (state.live && state.live->codex.web_search != web) {
    send_event(context.events, {HarnessEvent::Log{cli::web_restart_text("Codex", web)}});
    state.live.reset();  // ends the child's group
  }
  // A child can end between turns; one that has is replaced before a request is written to it.
  if (state.live && state.live->codex.child.process.child.exited()) state.live.reset();
  // The child belongs to this call while the turn runs. If the call leaves early, state.live stays
  // empty and the next turn starts a new child. The reset after the move is needed because a
  // moved-from optional still counts as full.
  std::optional<CodexLive> live = std::move(state.live);
  state.live.reset();
  if (!live) {
    bool stopped = false;
    auto started = codex_start_child(state, context, web, limits.startup, stop, stopped);
    auto ready = co_await std::move(started);
    if (stopped) {
      co_return compaction ? HarnessEvent{HarnessEvent::CompactResult{"stopped by the user"}}
                           : HarnessEvent{HarnessEvent::Stopped{}};
    }
    if (!ready) co_return codex_failure_end(compaction, std::move(ready.error()));
    live.emplace(std::move(*ready));
  }
  // Raised before anything is spawned for the turn, so that leftovers from the last turn carry a
  // smaller number and are recognised.
  live->turns += 1;
  CodexTurnState turn;
  turn.compaction = compaction;
  if (compaction) {
    auto sent = cli_transport::send_jsonrpc_request(live->codex.child, "thread/compact/start",
                                                    {{"threadId", live->codex.thread_id}});
    // The loop compares each reply's id with this one; it is set before the loop runs, so the
    // reply can't be missed.
    turn.request_id = co_await std::move(sent);
  } else {
    auto sent = cli_transport::send_jsonrpc_request(
        live->codex.child, "turn/start",
        codex_turn_params(state, live->codex, std::get<TurnRequest::Message>(request.value)));
    turn.request_id = co_await std::move(sent);
  }

  // The chat's stops reach the inbox while the turn runs; the turn's end cancels that and waits
  // for it to let go of the stop receiver.
  asio::cancellation_signal stop_cancel;
  // The flag is shared with the completion handler, which sets it when codex_forward_stops has
  // ended, whatever the cause.
  auto stops_ended = std::make_shared<std::atomic<bool>>(false);
  auto stop_executor = co_await asio::this_coro::executor;
  asio::co_spawn(
      stop_executor, codex_forward_stops(stop, live->inbox_sender, live->turns),
      asio::bind_cancellation_slot(
          stop_cancel.slot(), [stops_ended](std::exception_ptr) { stops_ended->store(true); }));
  auto loop = codex_turn_loop(*live, turn, context, limits);
  TurnOutcome outcome = co_await std::move(loop);
  stop_cancel.emit(asio::cancellation_type::all);
  // emit only asks for the end. Going on before the flag is set could leave the old coroutine
  // holding `stop` and `stop_cancel`, which this call is about to give up, or let it take a stop
  // meant for the next turn.
  while (!stops_ended->load()) {
    auto pause = async::sleep_for(std::chrono::milliseconds(1));
    co_await std::move(pause);
  }
  // Otherwise `live` is destroyed with this frame, and the next turn starts a new child that
  // resumes the saved thread.
  if (outcome.keep_child) state.live = std::move(live);
  co_return std::move(outcome.event);
}

namespace {

// The loop's step: after a compaction request during which Codex reported no compaction, the
// chat still learns whether the conversation was compacted.
asio::awaitable<HarnessEvent> codex_loop_turn(TurnRequest request, CodexState& state,
                                              LoopContext& context,
                                              async::Receiver<StopTurn>& stop) {
  const bool compaction = std::holds_alternative<TurnRequest::Compact>(request.value);
  auto session = run_codex_session(std::move(request), state, context, stop);
  HarnessEvent end = co_await std::move(session);
  // A CompactResult without a text stands for success. One with a text, such as "Nothing to
  // compress yet.", sends Summarized with false, as does an end of another kind.
  if (compaction && !context.summarized) {
    const auto* result = std::get_if<HarnessEvent::CompactResult>(&end.value);
    forward_harness_update(context, {HarnessEvent::Summarized{result && !result->text}});
  }
  co_return end;
}

}  // namespace

// Joins the state made for this chat with codex_loop_turn as the step for each turn; the state's
// CodexLive is what keeps the child from one turn to the next.
std::expected<account::ToolLoopParts, std::string> codex_tool_loop(
    const account::HarnessStart& start) {
  return cli::cli_tool_loop(cli::cli_session_state<CodexLive>(start),
                            cli::CliTurn<CodexState>(codex_loop_turn));
}

// Registers the check and the loop under the same number. codex_start_child looks up the check by
// it, so this must have run before the first turn.
void install_codex_harness() {
  account::set_tool_check(codex_session_kind, find_codex);
  account::set_tool_loop(codex_session_kind, codex_tool_loop);
}

}  // namespace corvella::agent::harness::codex
