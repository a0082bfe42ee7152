// The ACP client: the chat's agent (the program's own agent process for the built-in service and
// OpenRouter, or OpenCode) started as a hidden child and spoken to over the Agent Client
// Protocol on its standard streams, one turn at a time.
//
//   AcpLoopState state = make_acp_loop_state(spec, choice, system_prompt, tools, hooks);
//   HarnessEvent last = co_await acp_client_turn(std::move(turn), state, context, stop);
//
// `acp_client_turn` brings the agent up to date with the chat's settings, connects when there is
// no live agent (`connect_acp_agent`: program, relay, folder, preparation, tool server, child,
// `initialize`, the session new, loaded or resumed, its options), sends `session/prompt`, turns
// every `session/update` into events while it waits, watches the chat's stop signal, and hands
// back the turn's one last event: `Done`, `Stopped` or `Failed` for a message, `CompactResult`
// for a compaction. Everything runs on the chat's loop thread and its single-threaded runtime.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/harness/harness.h"
#include "agent/harness/loop.h"
#include "agent/harness/reporting.h"
#include "agent/harness/transport/cli/child.h"
#include "agent/tools/catalog.h"
#include "async/channel.h"
#include "json/json.h"
#include "rpc/rpc.h"

namespace corvella::agent::harness::transport::acp {

using cli::AgentProcess;
using cli::AgentProgram;

// A tool the agent runs on its own side that the chat shows as a tool line, and what it costs.
struct PricedTool {
  std::string name;  // compared with the name the agent gives a tool call
  std::string kind;  // the tool line's `kind`, the key of its price
  bool operator==(const PricedTool&) const = default;
};

// The conversation limits written for the agent: `compact_at` absent when the user set none.
struct AgentLimits {
  std::optional<std::uint32_t> compact_at;
  std::uint32_t max_steps = default_max_steps;
  bool operator==(const AgentLimits&) const = default;
};

// The static description of an agent program driven over ACP, one per ACP harness; they live as
// long as the process. The hooks run on the chat's loop thread unless said otherwise.
struct AcpAgentSpec {
  std::string id;            // the harness id
  std::string display_name;  // "Corvella's agent", "OpenCode"
  std::string missing_text;  // the agent program is not found
  std::string stopped_text;  // first line of a failed start and of an agent that died
  std::string error_text;    // first line of a failure the agent reported
  std::string busy_text;     // first line of a failure that names a usage or rate limit
  std::string gone_text;     // the agent no longer has the chat's stored session
  std::vector<std::string> args = {"acp"};
  // The agent ends the updates of a load or resume with its usage (the program's own agent):
  // the connect takes them, up to that one, before the first prompt.
  bool opening_ends_with_usage = false;
  // Writes what the agent reads from the chat's folder before it starts; a failure text. Runs on
  // a blocking worker.
  std::function<std::optional<std::string>(const AgentProgram& program,
                                           const std::filesystem::path& folder,
                                           const std::string& system_prompt, bool web_search)>
      prepare;
  std::string tools_note;
  std::vector<PricedTool> priced_tools;
  // The output a finished priced tool's line shows, from its raw output text.
  std::function<std::string(std::string_view raw_output)> format_tool_output;
  // The variables the agent starts with, in order (secrets marked); or a failure text.
  std::function<std::expected<std::vector<cli::ChildVariable>, std::string>(
      const std::filesystem::path& folder, const AgentChoice& choice)>
      agent_env;
  std::string effort_option;  // "reasoning", "effort"
  // The value of the "model" option for a chosen model.
  std::function<std::optional<std::string>(std::string_view model)> model_value;
  // The model a chat that chose none runs on (the account's current default), set as a chosen
  // one is, so that a session opened again leaves the default it took before; empty (or none):
  // the agent's own choice.
  std::function<std::string()> default_model;
  // The notice for a chosen model the account no longer offers, which the agent could not run;
  // none while it is offered.
  std::function<std::optional<std::string>(std::string_view model)> model_left;
  // A first line that explains an error text of the agent, or none.
  std::function<std::optional<std::string>(std::string_view text)> explain_error;
  // The price in US dollars of one call of a priced tool's kind.
  std::function<double(std::string_view kind)> price_of;
  std::function<void(double dollars)> record_spend;
  // Finds the agent program (a cached fresh answer, or a new check). Runs on a blocking worker.
  std::function<std::expected<AgentProgram, std::string>()> check;
  std::optional<std::string> mode_value;
  // The prefix the agent's `tool_call` updates give the add-in's tools when the agent announces a
  // call on its stream only after making it ("corvella_" for OpenCode, whose words before a call
  // come after it): such a call is held until its announcement has come (`StreamOrder`).
  std::string announced_tool_prefix;
  // The prefix the agent's `tool_call` updates give the add-in's tools (the name it gives their
  // server and its separator, "corvella__" for the own agent): a call of one of them that the
  // tool server never received and that the agent reports failed was answered by the agent
  // itself (its server away, the relay gone) and is shown as a failed tool line. Empty: the
  // agent's own answers to such calls show nothing.
  std::string own_tool_prefix;
  // Switches web search for a running agent through its folder; a failure text. Absent: the
  // agent is restarted with the new switch.
  std::function<std::expected<void, std::string>(const std::filesystem::path& folder, bool web)>
      set_web_switch;
  std::function<std::expected<void, std::string>(const std::filesystem::path& folder,
                                                 const AgentLimits& limits)>
      write_limits;
  // The text the agent stored for its session's last turn (every step's answer and reasoning,
  // in order), read from the program `program` in the chat's folder; a failure text. For an
  // agent whose chunks name no message and that writes them after the prompt's result
  // (OpenCode 1.1.53 to 1.3.x): the next prompt is written once the ended turn's chunks have
  // brought all of it (`EndedStream`). Runs on a blocking worker.
  // With `messages` (the ids the turn's chunks named), the text of those messages alone: a
  // message stopped after its prompt may be stored after the next one's.
  std::function<std::expected<std::string, std::string>(
      const std::filesystem::path& program, const std::filesystem::path& folder,
      const std::string& session_id, const std::vector<std::string>& messages)>
      stored_turn_text;
  std::uint8_t kind = 0;
};

// The records of the program's own agent: the built-in model service (kind 0) and OpenRouter
// (kind 1), both `corvella_gantry acp`. The hooks that belong to the service and to the
// accounts (check, prepare, agent_env, explain_error, price_of, record_spend, set_web_switch,
// write_limits) are left empty here; their owners fill them.
AcpAgentSpec builtin_agent_spec();
AcpAgentSpec openrouter_agent_spec();

// The model OpenRouter runs when the user chose none.
inline constexpr std::string_view openrouter_default_model = "deepseek/deepseek-v4.1-flash-1017";

// A running MCP tool server that the agent reaches through the relay: the pipe's path, its
// access token, and what keeps the server running (dropping it stops the server and every
// connection of it).
struct AcpToolServer {
  std::string pipe_path;
  std::string token;
  std::shared_ptr<void> endpoint;
};

// The flag shared with the agent's tool server: while set, its tool calls are refused as stopped.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// How long a tool call waits at most for the stream to be taken (a turn that is not reading
// holds no call for longer). The wait ends as soon as the stream is taken, so the limit only
// bounds a call whose announcement never comes; it is long because the announcement comes
// from another program: OpenCode writes it only after making the call, and on a loaded machine
// it came more than 500 ms after the call, whose row then stood above the words before it.
inline constexpr std::chrono::milliseconds stream_order_limit{5000};

// How far the turn has taken in the agent's own stream, shared with its tool server: the agent
// writes its words on its standard output and calls the add-in's tools through the relay, two
// roads that reach the add-in in either order, so a call reaches the chat only once everything
// the agent wrote before it has (`await_stream_taken`). Read and written on the loop's runtime.
struct StreamOrder {
  int agent_output = -1;       // the agent's standard output (owned by the connection); -1: none
  std::uint64_t received = 0;  // session updates queued for the turn
  std::uint64_t taken = 0;     // session updates the turn has applied
  // The spec's `announced_tool_prefix`; with it, the titles of the `tool_call` updates that name
  // an add-in tool and that no call has been matched with yet, in the order they came.
  std::string announced_prefix;
  std::vector<std::string> announced;
  std::chrono::milliseconds limit = stream_order_limit;  // how long a call waits at most
  // The tools the server has received calls of (as the add-in names them), each until the
  // turn has matched the call's end with it (`TurnProgress::own_calls`); the loop clears it at
  // each prompt.
  std::vector<std::string> received_calls;
};
using StreamOrderPtr = std::shared_ptr<StreamOrder>;

// Notes one session update's arrival (before the turn has it): counted, and a `tool_call` whose
// title is the announced prefix and a tool's name kept for the call it announces.
void note_stream_update(StreamOrder& order, const json::Value& params);

// Completes once the call of `tool` may reach the chat: no byte waits unread on the agent's
// output, the turn has applied every session update queued and, with an announced prefix, a
// `tool_call` update has named the call (it is matched and dropped); or once `stop` is set (a
// stopped turn takes nothing more, and the call is refused at once); or after the order's
// `limit`. Runs on the loop's runtime.
asio::awaitable<void> await_stream_taken(StreamOrderPtr order, std::string tool,
                                         StopFlag stop = nullptr);

// Starts the add-in's MCP pipe server (`start_mcp_pipe_server`) for an agent on the calling
// thread's runtime: tool calls go to `events`, each after `await_stream_taken(order, stop_flag)`,
// refused as stopped while `stop_flag` is set.
std::expected<AcpToolServer, std::string> start_pipe_tool_server(
    const async::Sender<HarnessEvent>& events, const std::vector<AgentToolSpec>& tools,
    const StopFlag& stop_flag, const StreamOrderPtr& order);

// What a connection needs of the rest of the add-in, handed in by the loop's starter (tests give
// their own).
struct AcpHooks {
  // The relay program beside the add-in, where the add-in found it; none: it is missing.
  std::optional<std::filesystem::path> relay_program;
  // Starts the MCP tool server for the agent; a failure text.
  std::function<std::expected<AcpToolServer, std::string>(
      const async::Sender<HarnessEvent>& events, const std::vector<AgentToolSpec>& tools,
      const StopFlag& stop_flag, const StreamOrderPtr& order)>
      start_tool_server = start_pipe_tool_server;
  // The agent session stored for a chat and harness, and saving one (a failure text is logged).
  std::function<std::optional<std::string>(const ChatContext& chat, std::string_view harness_id)>
      stored_session;
  std::function<std::expected<void, std::string>(
      const ChatContext& chat, std::string_view harness_id, std::string_view session_id)>
      save_session;
};

// One incoming `session/update` notification, its params as they came.
using SessionNotificationParams = json::Value;

// A running agent. Dropping it ends everything in it: the connection, the child (its whole
// process group) and the tool server.
struct AcpConnection {
  AgentProcess process;
  std::shared_ptr<rpc::Connection> connection;
  std::string session_id;
  async::Receiver<SessionNotificationParams> notifications;
  AcpToolServer tool_server;
  StopFlag stop_flag;
  StreamOrderPtr order;
  bool agent_web = false;  // the web-search switch the agent was prepared with or last switched to
  std::filesystem::path program;  // the agent program the child runs
  // Poked on every notification (and by the turn's own sources); the turn's wait sleeps on it.
  std::shared_ptr<async::Sender<bool>> wake;
  std::unique_ptr<async::Receiver<bool>> woken;

  AcpConnection(AgentProcess child, async::Receiver<SessionNotificationParams> queue)
      : process(std::move(child)), notifications(std::move(queue)) {}
  AcpConnection(const AcpConnection&) = delete;
  AcpConnection& operator=(const AcpConnection&) = delete;
  // Closes the connection first; the child and the tool server go with the members.
  ~AcpConnection();
};

// How many message ids of the turns before the last `AcpLoopState::older_messages` keeps.
inline constexpr std::size_t kept_message_ids = 64;
// How many answered turns before the last `AcpLoopState::earlier_answers` keeps.
inline constexpr std::size_t kept_earlier_answers = 16;

// An answered turn before the one that ended last, of an agent that names its messages: a chunk
// of one of its messages, however late it comes (after later answers too), lengthens its answer.
struct EarlierAnswer {
  std::vector<std::string> messages;
  AnswerFlags answer;  // its flags as its chunks left them
};

// The letters (text without its white space) of an ended turn: those its chunks brought, and
// those the agent stored for it once its stored text is read. The chunks still to come are the
// ended turn's until the two are the same; OpenCode stores each text with the white space at its
// end trimmed, so the letters are what both sides agree on. An agent that names its messages
// may write their rest seconds, or minutes, after the prompt's result (OpenCode 1.14): their
// chunks count here too. While the stored text differs from what came, it is read again (at once
// for named messages, else each time the agent has been quiet for `ended_rest_quiet`); once two
// reads agree on more than came (and, for chunks that name no message, the agent is quiet), the
// rest is shown from the stored text (`completed`), and the chunks that bring it later are
// passed over.
struct EndedStream {
  std::string received;
  // What a read of the stored text gave: the text and its letters.
  struct Read {
    std::string text;
    std::string letters;
  };
  // Filled by the worker that reads the stored text (then the connection's wake is poked).
  struct Stored {
    std::mutex lock;
    std::optional<std::expected<Read, std::string>> read;
  };
  std::shared_ptr<Stored> stored = std::make_shared<Stored>();
  std::uint32_t reads = 0;  // the reads started
  // The letters of the read before the one under way (none before the second).
  std::optional<std::string> earlier_letters;
  // When the agent last wrote anything of it (the turn's end, at first).
  std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now();
  // Without a stored text to go by: the agent's wait for a processor (its group's run-queue
  // wait) a moment after it went quiet at `quiet_from` (the `heard` then), so that what a loaded
  // machine kept it waiting since is left out of its quiet. Read once per quiet, not per chunk.
  std::optional<std::chrono::nanoseconds> quiet_base;
  std::chrono::steady_clock::time_point quiet_from;
  // The ended turn's message ids (an agent that names its messages).
  std::vector<std::string> messages;
  // Whether the last chunk that came ended in white space (the rest shown from the stored text
  // then starts at its first letter).
  bool ends_blank = false;
  // Once the rest is shown from the stored text, the letters shown in all (those that came and
  // the stored rest): the chunks that bring them later are passed over.
  std::optional<std::string> completed;
};

// How long the agent may stay quiet while its stored text holds more of the ended turn than
// came before that text is read again, and, once two reads agree, before the rest is shown
// from it. Without a stored text, how long it stays quiet before the ended turn is taken as
// whole: the time it could run, a loaded machine's wait for a processor left out (at most
// `cli::run_limit_stretch` times it); no agent tells when a message's last chunk is written.
inline constexpr std::chrono::milliseconds ended_rest_quiet{3000};
// How soon after the agent's last chunk its quiet's wait for a processor begins to be counted.
inline constexpr std::chrono::milliseconds quiet_counted_after{200};
// How many reads of the stored text an ended turn gets at most; the last one's rest is shown.
inline constexpr std::uint32_t ended_rest_reads = 6;

// The letters of `text`: its characters other than white space.
std::string stream_letters(std::string_view text);

// The ACP loop's state between turns.
struct AcpLoopState {
  const AcpAgentSpec* spec = nullptr;
  std::unique_ptr<AcpConnection> connection;
  std::optional<AgentLimits> limits_written;
  std::optional<double> session_cost;  // US dollars, as the agent last reported
  // An agent may write its answer's last updates after the prompt's result (OpenCode does): what
  // comes between a turn's end and the next prompt is that turn's. While late words may still
  // lengthen the answer that ended last, its flags; none after a stopped, failed or compaction
  // turn, whose late updates are dropped, each with a log line.
  std::optional<AnswerFlags> ended_answer;
  // The message ids the ended turn's chunks gave (an agent that names its messages): a chunk of
  // one of them is that turn's even when it comes after the next prompt.
  std::vector<std::string> ended_messages;
  // Those of the turns before it (the last `kept_message_ids`): a chunk of one of them goes to
  // its own answer (`earlier_answers`), or is dropped with a log line when its turn was stopped
  // or failed; it is never shown under a later answer.
  std::vector<std::string> older_messages;
  // The answered turns before the ended one whose messages were named, oldest first (the last
  // `kept_earlier_answers`).
  std::vector<EarlierAnswer> earlier_answers;
  // The ended turn, while the agent's stored text is read or its chunks have not brought all of
  // it; the next prompt waits until they have (or its rest is shown from the stored text).
  std::optional<EndedStream> ended_stream;
  // The message ids of turns whose rest was shown from the stored text (the last
  // `kept_message_ids`): their chunks that come later are passed over.
  std::vector<std::string> completed_messages;
  AgentChoice choice;
  std::string system_prompt;
  std::vector<AgentToolSpec> tools;
  AcpHooks hooks;
};

// One sending of the prompt.
struct TurnProgress {
  std::vector<std::pair<std::string, std::string>> pending_tools;  // (call id, kind)
  // The calls of the add-in's tools the agent announced (`AcpAgentSpec::own_tool_prefix`) whose
  // end has not come, and the tool server's record of the calls it received
  // (`StreamOrder::received_calls`; none in a turn without a server).
  struct OwnCall {
    std::string call_id;
    std::string tool;  // the add-in's name of the tool
    json::Value input;
  };
  std::vector<OwnCall> own_calls;
  StreamOrderPtr order;
  bool compaction_turn = false;
  bool cancelled = false;
  AnswerFlags answer;  // has_text, tool_since_text, has_output
  // What the model call now streaming sent (its answer and reasoning bytes since the last tool
  // call), and the answer's flags before it: a retry of the call withdraws it.
  struct Attempt {
    std::size_t words = 0;
    std::size_t reasoning = 0;
    AnswerFlags before;
  } attempt;
  // The notice of the failed model call whose retry waits, shown until the retry streams or the
  // prompt ends.
  std::optional<std::string> retry_notice;
  // The message ids this turn's chunks gave, in the order they first came, and those the chat
  // was told of (on the first words or reasoning of each shown).
  std::vector<std::string> messages;
  std::vector<std::string> told;
  // The letters of the answer and reasoning chunks (`EndedStream`), and whether the last of them
  // ended in white space.
  std::string letters;
  bool ends_blank = false;
};

// One option row `connect_acp_agent` sets: the option id and its value.
struct ConfigOptionEntry {
  std::string id;
  std::string value;
  bool operator==(const ConfigOptionEntry&) const = default;
};

// The three rows "mode", "model", the agent record's effort option, in that order, from the
// choice of the agent record's kind (a model chosen by none is the record's `default_model`).
std::vector<ConfigOptionEntry> config_option_rows(const AcpAgentSpec& spec,
                                                  const AgentChoice& choice);

// Brings the chat's agent up: a running connection, or the failure text the chat shows. Sends
// only `Log` events. A stop signal during the set-up ends the agent's process group, so every
// request waiting on it fails; `*stopped` then tells the caller the user asked for it.
asio::awaitable<std::expected<std::unique_ptr<AcpConnection>, std::string>> connect_acp_agent(
    AcpLoopState& state, LoopContext& context, async::Receiver<StopTurn>* stop = nullptr,
    bool* stopped = nullptr);

// One turn of the ACP loop; gives the turn's last event.
asio::awaitable<HarnessEvent> acp_client_turn(TurnRequest request, AcpLoopState& state,
                                              LoopContext& context,
                                              async::Receiver<StopTurn>& stop);

// The session step of an ACP harness's loop (`start_harness_loop`): `acp_client_turn` on the
// state it keeps from turn to turn, and its idle part between turns, which takes what the agent
// writes for the turn that ended (`apply_late_update`). Both share the state, which goes with
// the last of them.
struct AcpSessionParts {
  SessionStep step;
  SessionIdle idle;
  // At a close while idle: the ended turn's rest shown from the agent's stored text once it is
  // read (bounded by the read's own limit), without waiting for the chunks.
  SessionSettle settle;
};
AcpSessionParts acp_session_step(AcpLoopState state);

// Handles one `session/update` notification that came after its turn's end, before the next
// prompt: an answer's words lengthen the answer that ended last, or the earlier answered turn
// whose message they name (`LateWords`), the session's cost is counted, anything else is dropped
// with a log line.
void apply_late_update(AcpLoopState& state, LoopContext& context,
                       const SessionNotificationParams& notification);

// A prompt's reply came (not one stopped before it was written): the answer that ended last and
// its messages become earlier ones, this turn's messages the ended turn's. Until the reply's
// event is known, no answer takes late words (`ended_answer` is set for a `Done` after this).
void end_prompt_turn(AcpLoopState& state, LoopContext& context, const TurnProgress& progress);

// Handles one `session/update` notification of the running turn.
void apply_session_update(AcpLoopState& state, LoopContext& context, TurnProgress& progress,
                          const SessionNotificationParams& notification);

// The two handlers of traffic from the agent: every `session/update` into the queue, unread (a
// queue whose receiver is gone drops it); every permission request answered `cancelled`.
void queue_session_notification(const async::Sender<SessionNotificationParams>& queue,
                                SessionNotificationParams params);
void answer_permission_request(rpc::Responder responder);

// The text of an ACP error for failure messages (`jsonrpc_error_text` of its JSON form).
std::string acp_error_text(const rpc::Error& error);
// `classify_agent_failure` with no sign-in message, the agent record's busy text and its error
// text.
std::string classify_acp_failure(const AcpAgentSpec& spec, std::string_view text);
// The agent record's explanation line and the text, or else `classify_acp_failure`.
std::string agent_failure_text(const AcpAgentSpec& spec, std::string_view text);
// Whether `session/load` or `session/resume` was refused because another copy of the agent has
// the session open ("session … is open in another corvella_gantry").
bool session_open_elsewhere(const rpc::Error& error);
// The failure of `session/load` or `session/resume`: "{display_name} has this chat open in
// another window: close it there, or try again." for a session another copy holds; the agent
// record's `gone_text` alone for a lost session (-32002, or "session" and "not found" in the
// text) and for every other error the agent answered it with; `agent_failure_text` for a limit,
// an explained failure and an answer that never came.
std::string classify_session_open_failure(const AcpAgentSpec& spec, const rpc::Error& error);
// The error a request fails with when its answer can no longer arrive: -32603 "Internal error"
// with "response to `{method}` never received: {reason}" as data.
rpc::Error answer_never_received(std::string_view method, std::string_view reason);
// The connection options of the add-in's ACP client: the protocol's (32 MiB lines,
// "$/cancel_request", ids 1, 2, ...) with lost answers made `answer_never_received`.
rpc::Options acp_client_options();

// The byte streams of an agent child for a JSON-RPC connection: its standard output to read and
// its standard input to write (closing it ends the child's input).
std::unique_ptr<rpc::Transport> agent_child_transport(cli::ChildOutput output,
                                                      cli::ChildInput input);

// The shortest decimal text that reads back as the same number: "1", "0.005".
std::string shortest_price_text(double dollars);

}  // namespace corvella::agent::harness::transport::acp
