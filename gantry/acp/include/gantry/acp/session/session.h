// The `acp-session` process's one session: what it knows beyond the agent world, and the road by
// which the router's requests reach the world.
//
// The router speaks ACP to this process over its standard input and output. The connection task
// (connection.h) never acts on what arrives: every request or notification becomes one
// `SessionRequest` in the session's request queue, `forward_request` wakes the frame loop, and
// the world's systems drain the queue once a frame. Answers travel back through the responder
// each request carries; session updates and questions through `Session::connection`.
//
//   Session& session = world.resource_mut<Session>();
//   session.send_update(update);              // held until the opening answer, then sent
//   session.fence_text("a note", Level::Info); // a notice, or message text for older editors
//
// `Session` is touched only on the frame loop's thread; tasks on the async runtime keep copies
// of what they need (`connection`, `session_id`, `wake`, a sending end of the queue) and reach the
// session only through the queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/core/completion/streamed_text.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/tasks.h"
#include "rpc/rpc.h"

namespace async {
class Runtime;
}

namespace gantry_acp::session {

// ---- the request queue ------------------------------------------------------------------------

namespace request {

// "initialize": the editor's client capabilities and this side's connection to the router.
struct Initialized {
  protocol::ClientCapabilities client_capabilities;
  std::shared_ptr<rpc::Connection> connection;
};
struct NewSession {
  protocol::NewSessionRequest request;
  rpc::Responder responder;
};
struct LoadSession {
  protocol::LoadSessionRequest request;
  rpc::Responder responder;
};
struct ResumeSession {
  protocol::ResumeSessionRequest request;
  rpc::Responder responder;
};
struct Prompt {
  protocol::PromptRequest request;
  rpc::Responder responder;
};
// "session/cancel" (the notification itself is dropped), or the editor's "$/cancel_request" of
// one of its requests: that request's id.
struct Cancel {
  std::optional<json::Value> request_id;
};
struct SetConfigOption {
  protocol::SetSessionConfigOptionRequest request;
  rpc::Responder responder;
};
// "session/close"; the request itself is dropped.
struct Close {
  rpc::Responder responder;
};
// The editor's answer to a question put by the question tasks. No `choices`: the question was
// closed without an answer.
struct Answer {
  ecs::Entity entity;
  std::optional<std::vector<std::string>> choices;
  std::optional<std::string> text;
};
// The connection to the router has ended; nothing arrives after it.
struct Ended {};

}  // namespace request

using SessionRequest =
    std::variant<request::Initialized, request::NewSession, request::LoadSession,
                 request::ResumeSession, request::Prompt, request::Cancel, request::SetConfigOption,
                 request::Close, request::Answer, request::Ended>;

// The sending end: unbounded, any thread, never waits; a send fails only once the receiving end
// is gone. The receiving end tells "empty" from "closed" (every sending end gone).
using RequestSender = ecs::Sender<SessionRequest>;
using RequestReceiver = ecs::Receiver<SessionRequest>;

// The one way work reaches the world: queues `request` (dropped silently when the world has let
// the queue go) and, either way, wakes the frame loop.
void forward_request(RequestSender& queue, const gantry_ecs::tasks::Wake& wake,
                     SessionRequest request);

// ---- the session id ----------------------------------------------------------------------------

// `GANTRY_SESSION`: absent when unset or empty; else the session id, or the text of why the
// value is none ("`{}` is not a session id: it must be digits and dashes").
std::optional<std::expected<std::string, std::string>> session_from_env();

// ---- the session's agent -----------------------------------------------------------------------

using AgentRows =
    ecs::Query<ecs::Entity, const gantry_ecs::agent::AgentId&,
               ecs::Has<gantry_ecs::agent::SpawnedBy>, ecs::With<gantry_ecs::agent::Agent>>;

// The agent every session system acts for: agents no other agent spawned first, then the
// smallest id (byte order, a prefix first); none without agents.
std::optional<ecs::Entity> pick_main_agent(const AgentRows& agents);

// ---- the resource -----------------------------------------------------------------------------

// Calling it stops a task that waits on the editor.
using AbortHandle = std::function<void()>;

// The prompt being answered, with how the latest settled turn of the session's agent ended.
struct RunningPrompt {
  protocol::PromptRequest request;
  rpc::Responder responder;
  std::optional<gantry_ecs::agent::TurnOutcome> outcome;
};

// The receiving end, and a sending end of the same queue for the session's own tasks.
struct RequestQueue {
  RequestQueue() : RequestQueue(ecs::channel<SessionRequest>()) {}
  explicit RequestQueue(ecs::Channel<SessionRequest> channel)
      : receiver(std::move(channel.receiver)), sender(std::move(channel.sender)) {}
  RequestQueue(RequestReceiver receiver, RequestSender sender)
      : receiver(std::move(receiver)), sender(std::move(sender)) {}

  RequestReceiver receiver;
  RequestSender sender;
};

struct Session {
  static constexpr std::string_view type_path = "gantry_acp::session::Session";

  std::string session_id;
  std::shared_ptr<async::Runtime> runtime;
  gantry_ecs::tasks::Wake wake;
  std::shared_ptr<rpc::Connection> connection;
  protocol::ClientCapabilities client_capabilities;
  // The session is open exactly when this is empty; `open` empties it once, when it answers.
  std::optional<std::variant<request::NewSession, request::LoadSession, request::ResumeSession>>
      opening;
  std::optional<RunningPrompt> running_prompt;
  bool cancelled = false;
  // The running prompt's work is over; its answer waits for the next frame, after the last
  // schedule of this one has saved and written what the turn's end changed.
  bool answer_next_frame = false;
  std::vector<protocol::SessionUpdate> held_updates;
  std::vector<std::string> held_texts;
  // The restore's words (what an earlier run lost among them) have gone to `fence_text`.
  bool restore_told = false;
  std::deque<SessionRequest> held_requests;
  std::vector<rpc::Responder> deferred_closes;
  RequestQueue request_queue;
  std::map<ecs::Entity, AbortHandle> question_tasks;
  std::map<ecs::Entity, std::string> tool_call_ids;
  std::vector<protocol::SessionConfigOption> sent_options;
  std::optional<std::vector<protocol::SessionUpdate>> replay;
  bool model_offered = false;
  std::optional<double> reported_cost;
  // When the opening stops waiting for MCP servers that are still starting (set when it first
  // finds one), and the entity whose wake-up time brings the frame for it.
  std::optional<std::chrono::system_clock::time_point> servers_deadline;
  std::optional<ecs::Entity> servers_wake;
  // How long a prompt whose turn failed, or that was cancelled, still waits for work left open
  // (`settle`), when that time runs out, and the entity whose wake-up time brings the frame.
  std::chrono::milliseconds open_work_limit{3000};
  std::optional<std::chrono::system_clock::time_point> open_work_deadline;
  std::optional<ecs::Entity> open_work_wake;

  bool is_open() const { return !opening.has_value(); }
  bool takes_notices() const;

  // Held while the session is not open; otherwise sent at once as "session/update". A send the
  // connection cannot take is dropped: the end of the connection reaches the world as `Ended`.
  void send_update(protocol::SessionUpdate update);
  // Sends one update now, whether the session is open or not (the opening's replay).
  void send_now(protocol::SessionUpdate update) const;
  // The "agent_message_chunk" updates of a long piece of the answer left in its item's shared
  // text, cut as `chunk_pieces` cuts: each update is made from the shared text only when the
  // connection comes to write it, so the answer is not held again in queued lines while the
  // editor reads them. Held like any update while the session is not open.
  void send_message_chunks(const gantry_core::completion::PieceSource& piece);
  // Shows one notice text: a "notice" update for an editor that takes notices; else held for the
  // next prompt while none runs; else an "agent_message_chunk" framed by `framed_notice`. Does
  // not flush the streamed text; callers that need the order flush first.
  void fence_text(std::string text, gantry_ecs::agent::NoticeLevel level);
  // The same for the notice of a model call tried again: an editor that takes notices is told in
  // the notice's `_meta` ("dropsStreamed": true) that the text streamed since its last tool call
  // is dropped.
  void fence_retry_text(std::string text, gantry_ecs::agent::NoticeLevel level);
};

// A notice text as message text: between blank lines, or in a "text" fence when it holds a line
// feed. The text itself is left as it is.
std::string framed_notice(std::string_view text);

// The most text bytes one chunk update carries: even written with every byte escaped (six
// bytes each) its line stays under the connection's cap (`protocol::max_line`).
inline constexpr std::size_t chunk_text_bytes = std::size_t{4} << 20;

// A text in the pieces its chunk updates carry, each at most `chunk_text_bytes` long and cut
// only where a character starts; one piece (empty or not) for a text that fits.
std::vector<std::string> chunk_pieces(std::string text);

// The same pieces of a text that comes in parts, cut as they come: each piece is handed to
// `send` once it is full (and the last by `finish`), so that a long text is never held whole
// beside its pieces.
//
//   ChunkCutter cutter([&](std::string piece) { send_update(agent_message_chunk(std::move(piece))); });
//   cutter.add(part);   // any number of parts
//   cutter.finish();    // the last piece, empty when nothing came
class ChunkCutter {
 public:
  explicit ChunkCutter(std::function<void(std::string)> send) : send_(std::move(send)) {}
  void add(std::string_view part);
  void finish();

 private:
  std::function<void(std::string)> send_;
  std::string piece_;  // at most `chunk_text_bytes` and a byte, until cut
};

// "agent_message_chunk" / "agent_thought_chunk" / "user_message_chunk" with one text block.
protocol::SessionUpdate agent_message_chunk(std::string text);
protocol::SessionUpdate agent_thought_chunk(std::string text);

}  // namespace gantry_acp::session
