// The harness interface and what a chat and its harness loop exchange.
//
// A harness is one way of running a chat's agent (kind, harness id, display name, loop thread):
//
//   0  the built-in model service  "corvella.gantry-agent"             "Corvella"        corvella-acp
//   1  OpenRouter                  "corvella.gantry-agent.openrouter"  "OpenRouter"      corvella-acp
//   2  Claude Code                 "corvella.claude-code"              "Claude Code"     corvella-claude-code
//   3  Codex                       "corvella.codex"                    "Codex"           corvella-codex
//   4  GitHub Copilot              "corvella.copilot"                  "GitHub Copilot"  corvella-copilot
//   5  OpenCode (any kind above 5) "corvella.opencode"                 "OpenCode"        corvella-acp
//
// Starting a session on a harness starts the chat's loop thread (agent/harness/loop.h) and three
// channels between the chat, on PowerPoint's UI thread, and that thread:
//
//   requests  HarnessRequest   chat -> loop   awaited on the loop's runtime
//   stop      StopTurn         chat -> loop   drained before each turn, watched during one
//   events    HarnessEvent     loop, tool servers, stderr relays -> chat   drained with try_receive
//
// Dropping the `HarnessSession` closes the chat's sides of all three: the loop handles the
// requests still queued and then ends, and events sent afterwards are dropped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/records/content.h"
#include "agent/records/shown_turn.h"
#include "async/channel.h"
#include "async/oneshot.h"
#include "json/json.h"

namespace corvella::agent {
// The chat store (chats.db), shared by the chat and every harness loop.
class ChatStore;
struct AgentToolSpec;
}  // namespace corvella::agent

namespace corvella::agent::harness {

// One harness's cached agent program check, and an ACP harness's static description; both
// belong to the transports that fill them.
struct AgentCheckCache;
struct AcpAgentSpec;

// The highest kind with a harness of its own; every byte above it selects OpenCode.
inline constexpr std::uint8_t opencode_kind = 5;
inline constexpr std::size_t harness_kind_count = 6;

// A picture attached to a message.
struct ImageAttachment {
  std::string name;   // as the chat keeps it; not sent to the agent
  std::string data;   // the image's bytes
  bool jpeg = false;  // false: PNG
  bool operator==(const ImageAttachment&) const = default;
};

// One tool call of an agent on its way to the chat's loop on the UI thread. The loop runs it
// and puts exactly one reply into `reply`, or drops the call, which the agent reads as
// "Not run: the answer ended first.".
struct ToolCallForward {
  std::string name;       // as the agent gave it
  json::Value arguments;  // an object; empty when the call had none
  async::OneshotSender<ToolReply> reply;
};

// What flows from the loop (and tool servers and stderr relays) to the chat.
struct HarnessEvent {
  struct TurnStarted {
    bool operator==(const TurnStarted&) const = default;
  };
  struct CompactStarted {
    bool operator==(const CompactStarted&) const = default;
  };
  // The conversation was compressed (true) or compression did not happen (false).
  struct Summarized {
    bool done = false;
    bool operator==(const Summarized&) const = default;
  };
  // Last event of a compaction turn: without text the conversation was compressed; with text,
  // why not.
  struct CompactResult {
    std::optional<std::string> text;
    bool operator==(const CompactResult&) const = default;
  };
  // `message`: the agent's id of the message these words are the first shown of (an agent
  // that names its messages), so that the chat knows which turn that message is; else empty.
  struct Words {
    std::string text;
    std::string message;
    bool operator==(const Words&) const = default;
  };
  // Words the agent wrote for an answer after that answer's end: they lengthen it, never the next
  // one. Without `message`, or with one the chat knows of no earlier turn, the answer that ended
  // last; with the id of a message an earlier answered turn showed, that turn's answer.
  struct LateWords {
    std::string text;
    std::string message;
    bool operator==(const LateWords&) const = default;
  };
  struct Thinking {
    std::string text;
    std::string message;  // as for `Words`
    bool operator==(const Thinking&) const = default;
  };
  // The last `words` bytes of the answer and `reasoning` bytes of the reasoning sent are
  // withdrawn: the model call that streamed them failed and is tried again, and the agent
  // keeps nothing of it.
  struct Withdrawn {
    std::size_t words = 0;
    std::size_t reasoning = 0;
    bool operator==(const Withdrawn&) const = default;
  };
  using ToolCall = ToolCallForward;
  // A tool the agent runs on its own side; running opens the line, done or failed closes the
  // line with the same `call_id`.
  struct ToolLine {
    ToolLineState state = ToolLineState::Running;
    std::string output;  // done and failed only
    std::string call_id;
    json::Value input;  // the call's input as the agent reported it
    std::string kind;   // a fixed text naming the tool
    bool operator==(const ToolLine&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct Stopped {
    // The turn ended before its prompt was written: the agent never saw the message, and the
    // answer before it still takes the words it writes late.
    bool before_prompt = false;
    bool operator==(const Stopped&) const = default;
  };
  struct Failed {
    std::string text;
    bool steps_limit = false;
    bool kept = false;  // what the agent did before the failure is kept
    bool operator==(const Failed&) const = default;
  };
  // A line for the add-in log, not shown.
  struct Log {
    std::string text;
    bool operator==(const Log&) const = default;
  };
  // What the agent told of its own trouble beside the turn (its session no longer saved, a
  // model call failed and waiting for its retry), shown as a notice row; the turn goes on.
  struct Notice {
    std::string text;
    // The notice of this text shown last goes: what it told of has passed (the retry it waited
    // for runs, or the turn ended).
    bool taken_back = false;
    // Of something passing (a retry's wait), shown as a notice rather than an error.
    bool passing = false;
    bool operator==(const Notice&) const = default;
  };
  // Whether the answer that ended last may still get words the agent writes late: true while the
  // agent's stored text of it is read and compared with what came, false once that is settled.
  // A close of the chat waits for the false.
  struct AnswerRest {
    bool coming = false;
    bool operator==(const AnswerRest&) const = default;
  };
  using Value = std::variant<TurnStarted, CompactStarted, Summarized, CompactResult, Words,
                             LateWords, Thinking, Withdrawn, ToolCall, ToolLine, Done, Stopped,
                             Failed, Log, Notice, AnswerRest>;

  Value value;
};

// What the chat sends into the request channel.
struct HarnessRequest {
  struct Turn {
    std::string text;
    std::vector<ImageAttachment> images;
  };
  // A finished turn for the loop to store.
  struct Append {
    ShownTurn turn;
  };
  // A stored turn again, lengthened by words that came after its end: the last one, or the one
  // `from_end` turns before it (turns stored after it, stopped before their prompts).
  struct Amend {
    ShownTurn turn;
    std::uint32_t from_end = 0;
  };
  // Compress the agent's conversation; the instructions may be empty.
  struct Compact {
    std::string instructions;
  };
  // The chat closes while idle: the rest of the answer that ended last, still on its way, is
  // settled now (shown from what the agent stored for it), and `AnswerRest{false}` tells so.
  struct Settle {};
  using Value = std::variant<Turn, Append, Amend, Compact, Settle>;

  Value value;
};

// What one turn of a session step runs.
struct TurnRequest {
  struct Message {
    std::string text;
    std::vector<ImageAttachment> images;
  };
  struct Compact {
    std::string instructions;
  };
  using Value = std::variant<Message, Compact>;

  Value value;
};

// A stop signal of the chat. `turn` is the loop's number of the turn it is for (1 for the first
// turn request, counting only turns and compactions): the chat sends the number of turns the loop
// had ended when the stop was pressed, plus one (`HarnessSession::ended_turns`). A stop that comes
// before its turn has started stops that turn; one for a turn already ended, or without a number
// (0), is dropped when the next turn starts.
struct StopTurn {
  std::uint64_t turn = 0;
};

// The settings the chat changes while a session runs, read by the step at each turn's start.
// Each is read and written as one value.
using WebSearchCell = std::shared_ptr<std::atomic<std::uint8_t>>;
using CountCell = std::shared_ptr<std::atomic<std::uint32_t>>;

// When the user set none.
inline constexpr std::uint32_t default_compact_at = 0;
inline constexpr std::uint32_t default_max_steps = 16;

// The user's choices for one harness kind.
struct HarnessChoice {
  std::string model;
  std::string reasoning_effort;
  std::optional<std::uint32_t> compact_at;
  std::optional<std::uint32_t> max_steps;
  bool operator==(const HarnessChoice&) const = default;
};

// The user's harness choices for a chat.
struct AgentChoice {
  std::string openrouter_api_key;
  std::array<HarnessChoice, harness_kind_count> harnesses;  // by kind
  bool web_search = false;
  std::uint8_t harness = 0;  // the chosen kind

  // The choices of a kind; a kind above 5 is OpenCode's.
  const HarnessChoice& choice_for(std::uint8_t kind) const {
    return harnesses[kind > opencode_kind ? opencode_kind : kind];
  }
  bool operator==(const AgentChoice&) const = default;
};

// The chat a session works for; the loop keeps it for the chat's lifetime.
struct ChatContext {
  std::string chat_id;
  std::string folder;  // the chat's folder, in which the agent works
  std::shared_ptr<ChatStore> store;
};

// The chat's side of a running session.
struct HarnessSession {
  async::Receiver<HarnessEvent> events;
  async::Sender<HarnessRequest> requests;
  async::Sender<StopTurn> stop;
  WebSearchCell web_search;
  CountCell compact_at;
  CountCell max_steps;
  // The turns the loop has ended, counted before each turn's last event is sent.
  std::shared_ptr<std::atomic<std::uint64_t>> ended_turns =
      std::make_shared<std::atomic<std::uint64_t>>(0);

  // Whether the agent runs on what is no longer so (the gateway key it was given): the chat's
  // next message starts a new session, on the chat's context as stored. None: never.
  std::function<bool()> outdated;

  // What the session holds while it lives (its chat's agent, `hold_chat_agent`).
  std::shared_ptr<void> holds;

  // The process group of the agent program the session runs on; -1 before it starts (and for a
  // harness that runs no program): what a loaded machine kept it waiting is left out of the
  // chat's waits on it.
  std::shared_ptr<std::atomic<int>> agent_group = std::make_shared<std::atomic<int>>(-1);

  // The stop for the turn the chat waits for: the one after those the loop has ended.
  StopTurn stop_for_current_turn() const { return StopTurn{ended_turns->load() + 1}; }
};

// The loop's side, lent to the session step for each turn.
struct LoopContext {
  async::Sender<HarnessEvent> events;
  ChatContext chat;
  std::string harness_id;
  WebSearchCell web_search;
  CountCell compact_at;
  CountCell max_steps;
  // The running request has sent a `Summarized` event.
  bool summarized = false;
  // The session's `agent_group`, set once the agent program runs.
  std::shared_ptr<std::atomic<int>> agent_group = std::make_shared<std::atomic<int>>(-1);
};

// A model the model picker offers: one row of a harness's model list.
struct ModelEntry {
  std::string id;            // what the harness is given; empty means the harness's own choice
  std::string name;          // as the picker shows it
  std::uint8_t harness = 0;  // the kind that offers it
  std::string maker;
  std::string note;                     // a short line shown with the name
  std::optional<std::uint32_t> window;  // context window in tokens
  std::optional<double> price;          // as the model list refresh stores it
  bool images = false;                  // takes images
  std::vector<std::string> efforts;     // reasoning efforts, in the order shown
  bool operator==(const ModelEntry&) const = default;
};

// Why a harness cannot start, for the user.
struct NotReady {
  std::string message;
  bool sign_in = false;  // the message asks the user to sign in
  bool operator==(const NotReady&) const = default;
};

// One harness; one implementation per kind, called on the UI thread.
class Harness {
 public:
  virtual ~Harness() = default;

  virtual std::uint8_t kind() const = 0;
  // None for kinds 0 and 1.
  virtual AgentCheckCache* check_cache() const = 0;
  // Also the key of a chat's stored agent session and of the harness's credentials.
  virtual std::string_view harness_id() const = 0;
  virtual std::vector<ModelEntry> models() const = 0;
  virtual std::string status_text() const = 0;
  // Asks for a fresh check or model list in the background; returns at once.
  virtual void refresh() const = 0;
  // Reads and clears the changed flag: the models or state changed since the last call.
  virtual bool take_changed() const = 0;
  virtual std::expected<void, NotReady> ready(const AgentChoice& choice) const = 0;
  // Starts the chat's loop; a refusal is a failure text and starts nothing.
  virtual std::expected<HarnessSession, std::string> start(AgentChoice choice,
                                                           std::string system_prompt,
                                                           std::vector<AgentToolSpec> tools,
                                                           ChatContext chat) const = 0;
  // How the harness's own failure texts begin; none for kind 0.
  virtual std::optional<std::string_view> notice_name() const = 0;
  // Whether a failure text is one of this harness's own messages.
  virtual bool owns_text(std::string_view text) const = 0;
};

}  // namespace corvella::agent::harness
