// A chat's turns on Copilot: the session's configuration, its events, the slide tools' results,
// the permission answers, and the turn with its stop and the session's close.
#include "agent/harness/copilot/copilot_session.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "agent/harness/check_await.h"
#include "agent/harness/copilot/copilot_check.h"
#include "agent/harness/forwarding.h"
#include "async/timer.h"
#include "json/base64.h"
#include "json/utf8.h"
#include "system/process.h"

namespace corvella::agent::harness::copilot {

namespace fs = std::filesystem;

namespace {

// Runs a chat's turns on a Copilot session and turns what the program reports into harness events.
// copilot_turn reuses the live session or opens one, sends the message or compaction, and lets
// copilot_wait read the client's inbox, where events, replies, stops and the stop timer meet in
// one queue. Entries made by a turn carry its number, so late ones from an earlier turn are
// ignored. The session is held by the turn while it runs and goes back to the state only if it can
// serve the next message; otherwise it is closed.
constexpr std::string_view copilot_closed_detail = "its server closed the connection";
constexpr std::string_view copilot_stopped_compaction = "stopped by the user";

const json::Value* copilot_member(const json::Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// The pointer leads into the object itself, so it is valid only as long as that object lives
// unchanged.
const std::string* copilot_text(const json::Value& object, std::string_view name) {
  const json::Value* value = copilot_member(object, name);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::string copilot_trimmed(std::string_view text) {
  return std::string(json::utf8::trim_white_space(text));
}

std::string copilot_classified(std::string_view text) {
  return classify_agent_failure(text, copilot_sign_in_text, copilot_busy_text, copilot_error_text);
}

// Puts the fixed text on the first line and the detail on the second, the shape the client's start
// failures have too.
std::string copilot_stopped_with(std::string_view detail) {
  return fmt::format("{}\n{}", copilot_stopped_text, detail);
}

// A compaction has to end in a CompactResult and a message in a Failed, so the same failure takes
// one of two shapes.
HarnessEvent copilot_failure_end(bool compaction, std::string text) {
  if (compaction) return {HarnessEvent::CompactResult{std::move(text)}};
  return {HarnessEvent::Failed{std::move(text), false, false}};
}

// A stopped compaction is reported as a result with a text, which copilot_loop_turn reads as not
// compacted.
HarnessEvent copilot_stopped_end(bool compaction) {
  if (compaction) return {HarnessEvent::CompactResult{std::string(copilot_stopped_compaction)}};
  return {HarnessEvent::Stopped{}};
}

void copilot_log(LoopContext& context, std::string text) {
  send_event(context.events, {HarnessEvent::Log{std::move(text)}});
}

// The media type named by the bytes' signature; anything unknown counts as PNG.
std::string_view copilot_image_type(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  // A WebP file starts with "RIFF", four bytes of length and then "WEBP" at offset 8, so at least
  // 12 bytes are needed to recognize it.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return "image/png";
}

// Exact names only: copilot_session_config marks a chat tool with one of these names as overriding
// the program's own.
bool copilot_builtin_name(std::string_view name) {
  for (std::string_view builtin : {"read", "edit", "list", "move", "write", "search", "delete"}) {
    if (name == builtin) return true;
  }
  return false;
}

// Hands the chat's stops to the inbox until the turn ends (its cancellation).
asio::awaitable<void> copilot_forward_stops(async::Receiver<StopTurn>& stop,
                                            async::Sender<CopilotInput> inbox, std::uint64_t turn) {
  for (;;) {
    auto receive = stop.receive();
    auto got = co_await std::move(receive);
    if (!got) co_return;
    // Each stop is stamped with the turn it was pressed in, so one that is read after that turn's
    // end doesn't stop the next.
    inbox.send(CopilotInput{CopilotInput::Stop{}, turn});
  }
}

// A stop pressed while the program starts: whether one came, the programs of the check that
// runs for the start, and the program's process (its group's leader) once there is one.
struct CopilotStartStop {
  bool stopped = false;
  // Shared with the check's thread, which can still be running after the start has given up on it.
  std::shared_ptr<CopilotCheckStop> check = std::make_shared<CopilotCheckStop>();
  // Stays -1 until the program has been spawned; the watcher signals a group only for a positive
  // id.
  pid_t pid = -1;
};

// Watches the chat's stops while the program starts, until cancelled: the first marks the start
// stopped and ends the check's programs and the program's group once there is one, so that
// every request waiting on them fails at once and the stop answers without waiting for them.
asio::awaitable<void> copilot_watch_start(async::Receiver<StopTurn>& stop,
                                          std::shared_ptr<CopilotStartStop> start) {
  auto receive = stop.receive();
  auto got = co_await std::move(receive);
  if (!got) co_return;
  // The mark is set before anything is ended, so that code woken by the resulting failures finds
  // the start stopped and reports the stop instead of the failure.
  start->stopped = true;
  start->check->end();
  if (start->pid > 0) (void)corvella_system::kill_group(start->pid);
}

// How often the start looks at its check and at the stop.
constexpr std::chrono::milliseconds copilot_check_poll{5};

// The check of kind 4 for a chat's start: a fresh answer at once, or the check run on a thread
// of its own under the start's check stop and waited for until it answers or the start is
// stopped. A check that was stopped is not stored: its failure says nothing of the program.
asio::awaitable<std::expected<AgentProgram, std::string>> copilot_check_unless_stopped(
    const CopilotStartStop& start) {
  using Result = std::expected<AgentProgram, std::string>;
  // The cache is filled through install_copilot_harness. Without a registered check and without a
  // fresh answer, the program counts as missing.
  auto& cache = account::tool_check(copilot_kind);
  if (std::optional<AgentProgram> fresh = agent_check_get(cache)) co_return std::move(*fresh);
  if (!cache.check) co_return std::unexpected(copilot_missing_text());
  // The one place where the check's thread and this coroutine meet; the lock guards the result,
  // which is empty until the thread has finished.
  struct Slot {
    std::mutex lock;
    std::optional<Result> result;
  };
  auto slot = std::make_shared<Slot>();
  // The cache lives for the process, so the thread may outlive the start that stops waiting.
  const bool started = harness::detail::start_blocking_thread(
      [&cache, check = cache.check, stop = start.check, slot] {
        Result result = std::unexpected(std::string(harness::detail::check_not_started_text));
        try {
          result = run_copilot_check_under(*stop, check);
        } catch (...) {
          // A thrown error becomes a failure text, so the slot is filled either way. Without this
          // the loop below would wait until somebody pressed stop.
          result = std::unexpected(harness::detail::failed_check_text(std::current_exception()));
        }
        // The cache is written before the slot, so by the time the waiting start sees the answer,
        // later starts can find it in the cache too.
        if (!stop->ended()) agent_check_set(cache, result);
        const std::lock_guard hold(slot->lock);
        slot->result = std::move(result);
      });
  if (!started) co_return std::unexpected(std::string(harness::detail::check_not_started_text));
  for (;;) {
    {
      // The lock is held only for the look and is released before the pause. Held across the
      // co_await it would block the check's thread, and the coroutine might resume on another
      // thread than the one that locked.
      const std::lock_guard hold(slot->lock);
      if (slot->result) co_return std::move(*slot->result);
    }
    // Tested after the slot, so a result that is already there is returned even when a stop has
    // come; copilot_open_session then looks at the stop itself.
    if (start.stopped) co_return std::unexpected(copilot_stopped_with("stopped by the user"));
    auto pause = async::sleep_for(copilot_check_poll);
    co_await std::move(pause);
  }
}

asio::awaitable<void> copilot_stop_timer(std::chrono::milliseconds limit,
                                         async::Sender<CopilotInput> inbox, std::uint64_t turn) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // as_tuple hands back the wait's error as a value instead of throwing it. The entry is sent in
  // either case, and its turn number makes it harmless once that turn is over.
  auto waited = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  (void)waited;
  inbox.send(CopilotInput{CopilotInput::StopTimeUp{}, turn});
}

// A request whose answer goes into the inbox, so that the turn watches its stops meanwhile.
asio::awaitable<void> copilot_request_to_inbox(std::shared_ptr<rpc::Connection> connection,
                                               std::string method, json::Value params,
                                               async::Sender<CopilotInput> inbox,
                                               std::uint64_t turn) {
  // Holds the connection by shared pointer, so the request stays valid even if the session is
  // closed before the answer comes.
  auto asked = connection->request(std::move(method), std::move(params));
  rpc::Result<json::Value> answer = co_await std::move(asked);
  inbox.send(CopilotInput{CopilotInput::Reply{std::move(answer)}, turn});
}

// "session.abort": a failure is only logged.
asio::awaitable<void> copilot_abort(std::shared_ptr<rpc::Connection> connection,
                                    std::string session_id, async::Sender<HarnessEvent> events) {
  json::Value params = json::Value::object();
  params["sessionId"] = std::move(session_id);
  auto asked = connection->request("session.abort", std::move(params));
  rpc::Result<json::Value> answer = co_await std::move(asked);
  if (!answer) {
    send_event(events,
               {HarnessEvent::Log{fmt::format("stopping Copilot: {}", answer.error().text())}});
  }
}

// The compaction's end from its answer.
HarnessEvent copilot_compaction_end(const rpc::Result<json::Value>& answer) {
  if (!answer) return {HarnessEvent::CompactResult{copilot_classified(answer.error().text())}};
  const json::Value* success = copilot_member(*answer, "success");
  if (success && success->is_boolean() && success->get<bool>()) {
    const json::Value* removed = copilot_member(*answer, "messagesRemoved");
    // Success with nothing removed is told apart from a real compaction: messagesRemoved missing,
    // not a number or 0 gives the "nothing" text, while 12 gives a result without a text, which
    // means compacted.
    const bool none = !removed || !removed->is_number() || removed->get<double>() < 1;
    if (none) return {HarnessEvent::CompactResult{std::string(copilot_nothing_text)}};
    return {HarnessEvent::CompactResult{std::nullopt}};
  }
  // An unsuccessful answer has no fixed message field to rely on, so its fields are listed for the
  // classifier: {"success": false} becomes "compaction answer {success: false}".
  std::string fields = "compaction answer {";
  bool first = true;
  if (answer->is_object()) {
    for (auto field = answer->begin(); field != answer->end(); ++field) {
      fields += fmt::format("{}{}: {}", first ? "" : ", ", field.key(), json::write(*field));
      first = false;
    }
  }
  fields += "}";
  return {HarnessEvent::CompactResult{copilot_classified(fields)}};
}

}  // namespace

// Turns the chosen compaction point into a share of the model's context window. With compact_at
// 100000 and a window of 200000 the result is 0.5. It is nullopt when no point is chosen or no
// window is known, and the session then gets no threshold at all.
std::optional<double> copilot_compaction_threshold(const HarnessChoice& choice,
                                                   const std::vector<AgentModel>& models) {
  if (!choice.compact_at) return std::nullopt;
  const std::string model = copilot_trimmed(choice.model);
  std::optional<std::uint32_t> window;
  if (!model.empty()) {
    // A named model counts only with its own row. If the list doesn't have it, or the row has no
    // window, no other model's window is borrowed.
    auto row = std::find_if(models.begin(), models.end(),
                            [&](const AgentModel& entry) { return entry.id == model; });
    if (row != models.end()) window = row->window;
  } else {
    // With no model chosen, the row with the empty id stands for the default. If that gives no
    // window, the largest one in the list is used: of 128000 and 200000, the second.
    auto row = std::find_if(models.begin(), models.end(),
                            [](const AgentModel& entry) { return entry.id.empty(); });
    if (row != models.end() && row->window) {
      window = row->window;
    } else {
      for (const AgentModel& entry : models) {
        if (entry.window && (!window || *entry.window > *window)) window = entry.window;
      }
    }
  }
  // A window of 0 is treated as unknown, which also keeps the division below from dividing by
  // zero.
  if (!window || *window == 0) return std::nullopt;
  const double ratio = static_cast<double>(*choice.compact_at) / static_cast<double>(*window);
  // The share is held between 0.1 and 0.95: 5000 of 200000 would be 0.025 and becomes 0.1, and a
  // point at or beyond the whole window becomes 0.95.
  return std::clamp(ratio, 0.1, 0.95);
}

// Builds the params for both "session.create" and "session.resume"; a session id is present only
// for the second. Optional settings are left out rather than sent empty.
json::Value copilot_session_config(const HarnessChoice& choice,
                                   const std::vector<AgentModel>& models,
                                   std::string_view system_prompt,
                                   const std::vector<AgentToolSpec>& tools, bool web_search,
                                   const std::optional<std::string>& session_id,
                                   const std::optional<CopilotProvider>& provider) {
  json::Value config = json::Value::object();
  if (session_id) config["sessionId"] = *session_id;
  std::string model = copilot_trimmed(choice.model);
  // The provider's model is a fallback: one chosen for the chat wins over it.
  if (model.empty() && provider) model = provider->model;
  if (!model.empty()) config["model"] = model;
  if (provider) config["provider"] = provider->config;
  if (std::string effort = copilot_trimmed(choice.reasoning_effort); !effort.empty()) {
    config["reasoningEffort"] = effort;
  }
  // copilot_event takes the answer's words from the delta events alone, so the turn's text depends
  // on streaming being on.
  config["streaming"] = true;
  config["enableConfigDiscovery"] = false;
  config["enableSkills"] = false;
  // Without it the program refuses every permission request itself ("Permission denied and
  // could not request permission from user.") and the permission handler never hears of one.
  config["requestPermission"] = true;
  json::Value system = json::Value::object();
  system["mode"] = "replace";
  system["content"] = std::string(system_prompt);
  config["systemMessage"] = std::move(system);
  json::Value definitions = json::Value::array();
  json::Value available = json::Value::array();
  for (const AgentToolSpec& spec : tools) {
    json::Value tool = json::Value::object();
    tool["name"] = std::string(spec.name);
    tool["description"] = std::string(spec.description);
    // A schema that isn't an object is replaced by an empty object, so the field has the same type
    // for each tool.
    tool["parameters"] = spec.input_schema.is_object() ? spec.input_schema : json::Value::object();
    if (copilot_builtin_name(spec.name)) tool["overridesBuiltInTool"] = true;
    // The chat's tools must not need permission: copilot_permission agrees to nothing but urls, so
    // a request for one of them would be refused.
    tool["skipPermission"] = true;
    definitions.push_back(std::move(tool));
    available.push_back(std::string(spec.name));
  }
  // This tool belongs to the program, so it is listed by name but has no definition here. The same
  // flag makes copilot_permission allow urls.
  if (web_search) available.push_back("web_fetch");
  config["tools"] = std::move(definitions);
  // The list names what the session may use: the chat's own tools and, with web search on, the
  // fetch tool.
  config["availableTools"] = std::move(available);
  if (std::optional<double> threshold = copilot_compaction_threshold(choice, models)) {
    json::Value compaction = json::Value::object();
    compaction["backgroundCompactionThreshold"] = *threshold;
    config["infiniteSessions"] = std::move(compaction);
  }
  return config;
}

// Returns null for no images, which copilot_turn takes as the sign to leave the "attachments"
// field out of the request.
json::Value copilot_attachments(const std::vector<ImageAttachment>& images) {
  if (images.empty()) return nullptr;
  json::Value list = json::Value::array();
  for (const ImageAttachment& image : images) {
    json::Value blob = json::Value::object();
    blob["type"] = "blob";
    blob["data"] = json::encode_base64(image.data);
    blob["mimeType"] = image.jpeg ? "image/jpeg" : "image/png";
    blob["displayName"] = image.name;
    list.push_back(std::move(blob));
  }
  return list;
}

// Applies one session event to the turn's state and sends the chat what it should see. It returns
// an event only for "session.idle", the one type that ends a turn; errors and aborts are
// remembered until then.
std::optional<HarnessEvent> copilot_event(std::string_view type, const json::Value& data,
                                          CopilotTurnState& turn, LoopContext& context) {
  if (type == "assistant.message_delta") {
    const std::string* delta = copilot_text(data, "deltaContent");
    if (delta && !delta->empty()) {
      // A new paragraph after a tool starts at the piece's first visible character.
      std::string_view piece = *delta;
      if (turn.answer.has_text && turn.answer.tool_since_text) {
        // Here "at" runs past each code point and "visible" marks where the cut will be. For
        // "\n\nDone" the loop steps over two line breaks, breaks at the D with visible at 2, and
        // leaves "Done". A piece made of white space alone becomes empty. Stepping by code points
        // keeps the cut from landing inside a multi-byte character.
        std::size_t at = 0;
        std::size_t visible = 0;
        while (at < piece.size()) {
          visible = at;
          if (!json::utf8::is_white_space(json::utf8::next_code_point(piece, at))) break;
          visible = at;
        }
        piece.remove_prefix(visible);
      }
      // The trimmed piece goes through append_paragraph, which works on the turn's answer state,
      // so what is sent to the chat and what the state records come from one call.
      send_event(context.events, {HarnessEvent::Words{append_paragraph(turn.answer, piece)}});
    }
  } else if (type == "assistant.reasoning_delta") {
    const std::string* delta = copilot_text(data, "deltaContent");
    if (delta && !delta->empty()) send_event(context.events, {HarnessEvent::Thinking{*delta}});
  } else if (type == "tool.execution_start") {
    // The first flag makes the next words start a new paragraph; the second is passed along if the
    // turn fails later, to tell that it had already produced something.
    turn.answer.tool_since_text = true;
    turn.answer.has_output = true;
    const std::string* name = copilot_text(data, "toolName");
    const std::string* started = copilot_text(data, "toolCallId");
    // The name is kept under the call's id because the completion event may carry the id alone.
    if (name && started) turn.tool_names[*started] = *name;
    // Only the program's own fetch tool gets its line from these events. The chat's tools come
    // through the client's tool handler and are forwarded in copilot_run_tool.
    if (name && *name == "web_fetch") {
      HarnessEvent::ToolLine line;
      line.state = ToolLineState::Running;
      const std::string* call = copilot_text(data, "toolCallId");
      line.call_id = call ? *call : std::string();
      line.kind = "web_fetch";
      line.input = json::Value::object();
      const json::Value* arguments = copilot_member(data, "arguments");
      const json::Value* url = arguments ? copilot_member(*arguments, "url") : nullptr;
      line.input["url"] = url ? *url : json::Value();
      forward_harness_update(context, {std::move(line)});
    }
  } else if (type == "tool.execution_complete") {
    // The completion names only the call; its tool is the one its start named.
    const std::string* name = copilot_text(data, "toolName");
    if (const std::string* call = copilot_text(data, "toolCallId"); !name && call) {
      auto started = turn.tool_names.find(*call);
      // The name now points into the map's entry, which stays valid here because nothing changes
      // the map before the name is used.
      if (started != turn.tool_names.end()) name = &started->second;
    }
    if (name && *name == "web_fetch") {
      HarnessEvent::ToolLine line;
      const std::string* call = copilot_text(data, "toolCallId");
      line.call_id = call ? *call : std::string();
      line.kind = "web_fetch";
      const json::Value* success = copilot_member(data, "success");
      // Only a literal true counts as success; a missing or non-boolean field makes the line a
      // failed one.
      if (success && success->is_boolean() && success->get<bool>()) {
        line.state = ToolLineState::Done;
      } else {
        line.state = ToolLineState::Failed;
        const json::Value* error = copilot_member(data, "error");
        const std::string* message = error ? copilot_text(*error, "message") : nullptr;
        line.output = message ? *message : std::string("failed");
      }
      forward_harness_update(context, {std::move(line)});
    }
  } else if (type == "session.error") {
    const std::string* message = copilot_text(data, "message");
    // The error doesn't end the turn yet. It is kept, a later one replacing it, and used when the
    // session goes idle.
    turn.last_error = message ? *message : json::write(data);
  } else if (type == "abort") {
    turn.aborted = true;
  } else if (type == "session.compaction_complete") {
    copilot_log(context, "Copilot compacted the conversation");
  } else if (type == "session.idle") {
    // The abort is tested before the error, so a stopped turn ends as stopped even if the program
    // also reported an error on the way.
    if (turn.aborted) return HarnessEvent{HarnessEvent::Stopped{}};
    if (turn.last_error) {
      return HarnessEvent{HarnessEvent::Failed{copilot_classified(*turn.last_error), false,
                                               turn.answer.has_output}};
    }
    return HarnessEvent{HarnessEvent::Done{}};
  }
  return std::nullopt;
}

// The answer takes one of three shapes: an object with resultType "failure" for a failed call, a
// plain string for text alone, and an object with text and binary data when there is a picture.
json::Value copilot_tool_result(const ToolReply& reply) {
  if (!reply) {
    json::Value result = json::Value::object();
    result["textResultForLlm"] = reply.error();
    result["resultType"] = "failure";
    return result;
  }
  const std::string text = join_text_items(*reply);
  std::optional<std::string> picture;
  // Only one picture is passed on, the first that yields bytes. Items with a source other than raw
  // bytes or base64 are skipped.
  for (const ContentItem& content : *reply) {
    const auto* image = std::get_if<ImageItem>(&content);
    if (!image) continue;
    if (image->source == ImageItem::Source::bytes) {
      picture = image->data;
    } else if (image->source == ImageItem::Source::base64) {
      // Base64 is decoded first and encoded again below, so that the media type can be read from
      // the bytes themselves, whichever way the picture came.
      picture = json::decode_base64(image->data);
    }
    if (picture) break;
  }
  if (!picture) return text;
  json::Value binary = json::Value::object();
  binary["data"] = json::encode_base64(*picture);
  binary["mimeType"] = copilot_image_type(*picture);
  binary["type"] = "image";
  json::Value result = json::Value::object();
  result["textResultForLlm"] = text;
  result["resultType"] = "success";
  result["binaryResultsForLlm"] = json::Value::array({std::move(binary)});
  return result;
}

asio::awaitable<json::Value> copilot_run_tool(ToolContext context, std::string name,
                                              json::Value arguments) {
  // The references below are used across the co_await, so their fallbacks are static: they outlive
  // each call. The context and the name are parameters by value and live in the coroutine's frame
  // for the same reason.
  static const std::vector<AgentToolSpec> no_tools;
  const std::vector<AgentToolSpec>& tools = context.tools ? *context.tools : no_tools;
  static const std::atomic<bool> never_stopped{false};
  // This flag is shared with the session; copilot_wait sets it on a stop, so a tool that is still
  // running can see it.
  const std::atomic<bool>& stopped = context.stopped ? *context.stopped : never_stopped;
  auto call = forward_tool_call(context.events, tools, stopped, name, std::move(arguments));
  ToolReply reply = co_await std::move(call);
  co_return copilot_tool_result(reply);
}

// Agrees to a "url" request when web search is on and refuses everything else, including an empty
// kind. Programs below the decisions floor get the older words: "approved" instead of
// "approve-once", and "denied-interactively-by-user" instead of "reject".
json::Value copilot_permission(std::string_view kind, bool web_search, std::string_view version) {
  const bool older = transport::cli::version_below(version, copilot_decisions_floor);
  json::Value answer = json::Value::object();
  if (kind == "url" && web_search) {
    answer["kind"] = older ? "approved" : "approve-once";
    return answer;
  }
  answer["kind"] = older ? "denied-interactively-by-user" : "reject";
  answer["feedback"] = copilot_refusal_text;
  return answer;
}

// Takes the session by value, so the client lives until the program has gone. The limit is shared
// by both steps: of 2000 ms, a destroy that takes 1500 leaves 500 for the stop.
asio::awaitable<void> close_copilot_session(CopilotSession session,
                                            std::chrono::milliseconds limit) {
  if (!session.client) co_return;
  const auto until = std::chrono::steady_clock::now() + limit;
  json::Value params = json::Value::object();
  params["sessionId"] = session.session_id;
  auto destroy = session.client->request("session.destroy", std::move(params), limit);
  // A failed or timed-out destroy changes nothing, since the program is stopped next in any case.
  auto destroyed = co_await std::move(destroy);
  (void)destroyed;
  // If the destroy used up the whole limit, the rest would be negative; it is raised to zero, and
  // stop then ends the process group without a grace period.
  const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                             until - std::chrono::steady_clock::now());
  auto stopping = session.client->stop(std::chrono::duration_cast<std::chrono::milliseconds>(left));
  co_await std::move(stopping);
}

namespace {

// Opens the chat's session: the check, the folder, the client, the configuration and the create
// or resume; a failure text otherwise (the client stopped).
asio::awaitable<std::expected<CopilotSession, std::string>> copilot_open_session(
    CopilotState& state, LoopContext& context, bool web, CopilotLimits limits,
    CopilotStartStop& start) {
  auto checking = copilot_check_unless_stopped(start);
  auto program = co_await std::move(checking);
  // Tested before the check's own failure, because stopping the check is itself what may have made
  // it fail.
  if (start.stopped) co_return std::unexpected(copilot_stopped_with("stopped by the user"));
  if (!program) co_return std::unexpected(std::move(program.error()));
  copilot_log(context, fmt::format("starting GitHub Copilot {} at {}", program->version,
                                   program->path.string()));
  const std::optional<CopilotProvider> provider = copilot_provider();
  std::error_code made;
  fs::create_directories(context.chat.folder, made);
  if (made) {
    co_return std::unexpected(
        fmt::format("{}\nthe chat's folder: {}", copilot_stopped_text, made.message()));
  }
  // The log callback outlives this coroutine, so it captures a copy of the sender and not the
  // context.
  async::Sender<HarnessEvent> events = context.events;
  auto started = CopilotClient::start(
      copilot_client_options(program->path, context.chat.folder),
      [events](std::string text) { send_event(events, {HarnessEvent::Log{std::move(text)}}); });
  if (!started) co_return std::unexpected(std::move(started.error()));
  CopilotSession session;
  session.client = std::move(*started);
  // From here on the watcher can end the program's group, which makes the requests below fail
  // instead of holding up the stop.
  start.pid = session.client->pid();
  // A stop that came before the id was known could not reach the program, so it is looked for once
  // more here.
  if (start.stopped) {
    auto stopping = session.client->stop(limits.close);
    co_await std::move(stopping);
    co_return std::unexpected(copilot_stopped_with("stopped by the user"));
  }
  session.stopped = std::make_shared<std::atomic<bool>>(false);
  // Remembered so that copilot_turn can tell when the chat's setting has changed; the tool list
  // and the permission handler are fixed when the session opens.
  session.web_search = web;
  ToolContext tools{context.events, state.tools, session.stopped};
  CopilotHandlers handlers;
  handlers.tool = [tools](std::string name, json::Value arguments) {
    return copilot_run_tool(tools, std::move(name), std::move(arguments));
  };
  handlers.permission = [web, version = program->version](std::string_view kind) {
    return copilot_permission(kind, web, version);
  };
  // The handlers go in before the session is created or resumed, because until then a tool call
  // fails as unknown and a permission request is refused.
  session.client->set_handlers(std::move(handlers));
  auto greeting = copilot_handshake(*session.client, program->version, copilot_probe_limit);
  std::expected<void, std::string> greeted = co_await std::move(greeting);
  if (!greeted) {
    auto stopping = session.client->stop(limits.close);
    co_await std::move(stopping);
    co_return std::unexpected(std::move(greeted.error()));
  }

  static const std::vector<AgentToolSpec> no_tools;
  const std::optional<std::string> stored = cli::stored_cli_session(context);
  json::Value config = copilot_session_config(
      state.choice.choice_for(copilot_kind), program->models, state.system_prompt,
      state.tools ? *state.tools : no_tools, web, stored, provider);
  // No timeout is given. If the chat is stopped meanwhile, the watcher kills the program's group
  // and the request ends with the connection.
  auto opening =
      session.client->request(stored ? "session.resume" : "session.create", std::move(config));
  rpc::Result<json::Value> opened = co_await std::move(opening);
  const std::string* id = opened ? copilot_text(*opened, "sessionId") : nullptr;
  // A created session must name its id, or there would be nothing to address later requests to. A
  // resumed one may leave it out, since the stored id is known.
  if (!opened || (!stored && !id)) {
    std::string text = opened ? std::string("its session has no id") : opened.error().text();
    auto stopping = session.client->stop(limits.close);
    co_await std::move(stopping);
    // Copilot refused the chat's session ("not found", or any other answer of a release that
    // can't read it): a retry fails the same way. A connection that ended says nothing of it.
    const bool refused = !opened && opened.error().code != rpc::codes::connection_ended;
    // The lost text is used only for a stored session that was refused or not found. When the
    // connection merely ended, the failure below is returned and nothing here touches the stored
    // id.
    if (stored && (refused || text.find("not found") != std::string::npos)) {
      copilot_log(context, fmt::format("Copilot couldn't resume session {}: {}", *stored, text));
      co_return std::unexpected(std::string(copilot_lost_text));
    }
    co_return std::unexpected(copilot_stopped_with(text));
  }
  session.session_id = id ? *id : *stored;
  // Stored at once, so that a later start of the program resumes this conversation instead of
  // creating another.
  cli::save_cli_session(context, session.session_id);
  copilot_log(context, fmt::format("Copilot session {}", session.session_id));
  co_return std::move(session);
}

struct CopilotOutcome {
  HarnessEvent event;
  // Whether the session can serve the next message. When false, copilot_turn closes it and the
  // next turn opens the program again.
  bool keep = true;
};

// Reads the inbox until something ends the turn: the idle event for a message, the reply for a
// compaction, a stop, or the end of the connection. It reads one entry at a time, so the turn's
// state needs no lock.
asio::awaitable<CopilotOutcome> copilot_wait(CopilotSession& live, bool compaction,
                                             LoopContext& context, CopilotLimits limits) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  CopilotTurnState turn;
  bool stop_asked = false;
  CopilotClient& client = *live.client;
  for (;;) {
    auto receive = client.inbox().receive();
    std::optional<CopilotInput> input = co_await std::move(receive);
    // A closed inbox is treated like a closed connection; otherwise the loop would have no entry
    // left that could end it.
    if (!input) input = CopilotInput{CopilotInput::Ended{"the inbox closed"}};
    if (auto* event = std::get_if<CopilotInput::Event>(&input->value)) {
      // A compaction ends with the reply to its request, so its events are only logged or skipped.
      if (compaction) {
        if (event->type == "session.compaction_complete") {
          copilot_log(context, "Copilot compacted the conversation");
        }
        continue;
      }
      if (auto end = copilot_event(event->type, event->data, turn, context)) {
        // The session is kept even if the turn failed, because a program that reported idle is
        // ready for another message.
        co_return CopilotOutcome{std::move(*end), true};
      }
    } else if (auto* error = std::get_if<CopilotInput::StreamError>(&input->value)) {
      copilot_log(context, fmt::format("Copilot: {}", error->text));
    } else if (std::holds_alternative<CopilotInput::Ended>(input->value)) {
      co_return CopilotOutcome{
          copilot_failure_end(compaction, copilot_stopped_with(copilot_closed_detail)), false};
    } else if (auto* reply = std::get_if<CopilotInput::Reply>(&input->value)) {
      // Only the current compaction's reply counts: turn 3's reply read during turn 4 is skipped.
      if (input->turn != live.turns || !compaction || stop_asked) continue;
      co_return CopilotOutcome{copilot_compaction_end(reply->result), true};
    } else if (std::holds_alternative<CopilotInput::Stop>(input->value)) {
      // A second press changes nothing, as the abort and its timer are already under way.
      if (input->turn != live.turns || stop_asked) continue;
      stop_asked = true;
      // Set without waiting for the program's "abort" event, so the next idle ends the turn as
      // stopped even if that event doesn't come.
      turn.aborted = true;
      live.stopped->store(true);
      if (compaction) {
        json::Value params = json::Value::object();
        params["sessionId"] = live.session_id;
        auto aborting =
            client.request("session.history.abortManualCompaction", std::move(params), limits.stop);
        // A stopped compaction ends right after this, whatever the answer is, and waits at most
        // the stop limit. The reply of the compaction itself may come later and is then left over
        // for the next turn to discard.
        auto aborted = co_await std::move(aborting);
        (void)aborted;
        co_return CopilotOutcome{copilot_stopped_end(true), true};
      }
      // The abort isn't awaited here: the loop has to go on reading, since the idle event that
      // ends the turn arrives through the same inbox.
      asio::co_spawn(executor, copilot_abort(client.connection(), live.session_id, context.events),
                     asio::detached);
      // A Copilot that does not go idle after the abort has its session closed.
      asio::co_spawn(executor, copilot_stop_timer(limits.stop, client.inbox_sender(), live.turns),
                     asio::detached);
    } else if (std::holds_alternative<CopilotInput::StopTimeUp>(input->value)) {
      // The timer isn't cancelled when its turn ends in time, so its entry can turn up in a later
      // turn and is told apart by its number.
      if (input->turn != live.turns) continue;
      copilot_log(context, "Copilot didn't end the stopped turn; closing its session");
      co_return CopilotOutcome{copilot_stopped_end(compaction), false};
    }
  }
}

}  // namespace

// Runs one message or compaction to its end. The stages depend on their order: drop a session that
// no longer fits, open one if needed, number the turn, empty the inbox, send the request, then
// wait while stops are forwarded. The context, the state and the stop receiver are references and
// must outlive the coroutine.
asio::awaitable<HarnessEvent> copilot_turn(TurnRequest request, CopilotState& state,
                                           LoopContext& context, async::Receiver<StopTurn>& stop,
                                           CopilotLimits limits) {
  const bool compaction = std::holds_alternative<TurnRequest::Compact>(request.value);
  const bool web = cli::web_search_on(context);
  if (state.live && state.live->web_search != web) {
    // Moving out of the optional leaves it engaged, so it is reset as well. The state then shows
    // no session while the old one is being closed.
    CopilotSession old = std::move(*state.live);
    state.live.reset();
    copilot_log(context,
                fmt::format("reopening Copilot's session with web search {}", web ? "on" : "off"));
    auto closing = close_copilot_session(std::move(old), limits.close);
    co_await std::move(closing);
  }
  // A program that has gone since the last turn is replaced; the stored session is resumed.
  if (state.live && state.live->client->exited()) {
    CopilotSession gone = std::move(*state.live);
    state.live.reset();
    auto closing = close_copilot_session(std::move(gone), limits.close);
    co_await std::move(closing);
  }
  // While the turn runs, the session belongs to this local variable. Paths that return without
  // putting it back leave the state empty, and the next turn opens a new one.
  std::optional<CopilotSession> live = std::move(state.live);
  state.live.reset();
  if (!live) {
    // A stop while the program starts ends the turn as soon as it comes, the check's probe
    // included; a session that opened all the same serves the next message.
    const asio::any_io_executor start_executor = co_await asio::this_coro::executor;
    auto start = std::make_shared<CopilotStartStop>();
    asio::cancellation_signal watch_cancel;
    auto watch_ended = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(
        start_executor, copilot_watch_start(stop, start),
        asio::bind_cancellation_slot(
            watch_cancel.slot(), [watch_ended](std::exception_ptr) { watch_ended->store(true); }));
    auto opening = copilot_open_session(state, context, web, limits, *start);
    auto opened = co_await std::move(opening);
    watch_cancel.emit(asio::cancellation_type::all);
    // The watcher borrows the stop receiver, which copilot_forward_stops will use next. Waiting
    // for its end keeps two coroutines from receiving on it at once.
    while (!watch_ended->load()) {
      auto pause = async::sleep_for(std::chrono::milliseconds(1));
      co_await std::move(pause);
    }
    if (start->stopped) {
      // The stop may have come just as the opening succeeded. The session is kept if its program
      // still runs; one whose group was killed is dropped instead.
      if (opened && !opened->client->exited()) state.live.emplace(std::move(*opened));
      co_return copilot_stopped_end(compaction);
    }
    if (!opened) co_return copilot_failure_end(compaction, std::move(opened.error()));
    live.emplace(std::move(*opened));
  }
  // Numbered before anything is sent, so that each entry this turn puts into the inbox carries the
  // new number.
  live->turns += 1;
  // Clears the mark of a stop in the previous turn; left set, it would tell this turn's tools that
  // they are stopped.
  live->stopped->store(false);
  CopilotClient& client = *live->client;
  // What came after the last turn's end belongs to no turn; the end of the connection still
  // counts.
  bool ended = false;
  // For example, an idle event left over from a stopped turn would end this one at once with no
  // answer.
  while (std::optional<CopilotInput> stale = client.inbox().try_receive()) {
    if (std::holds_alternative<CopilotInput::Ended>(stale->value)) ended = true;
  }
  if (ended) {
    auto closing = close_copilot_session(std::move(*live), limits.close);
    co_await std::move(closing);
    co_return copilot_failure_end(compaction, copilot_stopped_with(copilot_closed_detail));
  }

  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  json::Value params = json::Value::object();
  params["sessionId"] = live->session_id;
  if (compaction) {
    const std::string instructions =
        copilot_trimmed(std::get<TurnRequest::Compact>(request.value).instructions);
    if (!instructions.empty()) params["customInstructions"] = instructions;
    // Sent from a coroutine of its own, so copilot_wait can watch for stops while the program is
    // still compacting.
    asio::co_spawn(executor,
                   copilot_request_to_inbox(client.connection(), "session.history.compact",
                                            std::move(params), client.inbox_sender(), live->turns),
                   asio::detached);
  } else {
    const auto& message = std::get<TurnRequest::Message>(request.value);
    params["prompt"] = message.text;
    if (json::Value attachments = copilot_attachments(message.images); !attachments.is_null()) {
      params["attachments"] = std::move(attachments);
    }
    auto sending = client.request("session.send", std::move(params));
    rpc::Result<json::Value> sent = co_await std::move(sending);
    // The message wasn't accepted, so no idle event will come and waiting would not end. The
    // session goes back to the state; if its connection has ended, the next turn finds that out.
    if (!sent) {
      HarnessEvent failed{
          HarnessEvent::Failed{copilot_classified(sent.error().text()), false, false}};
      state.live = std::move(live);
      co_return failed;
    }
  }

  // The chat's stops reach the inbox while the turn runs; the turn's end cancels that and waits
  // for it to let go of the stop receiver.
  asio::cancellation_signal stop_cancel;
  auto stops_ended = std::make_shared<std::atomic<bool>>(false);
  // The forwarder starts only after the request was accepted, so the early returns above have no
  // coroutine to cancel.
  asio::co_spawn(
      executor, copilot_forward_stops(stop, client.inbox_sender(), live->turns),
      asio::bind_cancellation_slot(
          stop_cancel.slot(), [stops_ended](std::exception_ptr) { stops_ended->store(true); }));
  auto waiting = copilot_wait(*live, compaction, context, limits);
  CopilotOutcome outcome = co_await std::move(waiting);
  stop_cancel.emit(asio::cancellation_type::all);
  // Without this wait the turn could return while the forwarder still held a reference to the stop
  // receiver.
  while (!stops_ended->load()) {
    auto pause = async::sleep_for(std::chrono::milliseconds(1));
    co_await std::move(pause);
  }
  if (outcome.keep) {
    // Moved only now, after the wait above, when nothing in this turn reads the session any more.
    state.live = std::move(live);
  } else {
    auto closing = close_copilot_session(std::move(*live), limits.close);
    co_await std::move(closing);
  }
  co_return std::move(outcome.event);
}

namespace {

// The loop's step: a compaction always tells the chat whether the conversation was compacted.
asio::awaitable<HarnessEvent> copilot_loop_turn(TurnRequest request, CopilotState& state,
                                                LoopContext& context,
                                                async::Receiver<StopTurn>& stop) {
  const bool compaction = std::holds_alternative<TurnRequest::Compact>(request.value);
  auto turn = copilot_turn(std::move(request), state, context, stop);
  HarnessEvent end = co_await std::move(turn);
  if (compaction && !context.summarized) {
    const auto* result = std::get_if<HarnessEvent::CompactResult>(&end.value);
    // True only for a CompactResult without a text. A failure, a stop and "nothing to compact" all
    // carry one and therefore report false.
    forward_harness_update(context, {HarnessEvent::Summarized{result && !result->text}});
  }
  co_return end;
}

}  // namespace

// Joins the per-chat session state, made from the start's data, with the step that runs one turn
// on it.
std::expected<account::ToolLoopParts, std::string> copilot_tool_loop(
    const account::HarnessStart& start) {
  return cli::cli_tool_loop(cli::cli_session_state<CopilotSession>(start),
                            cli::CliTurn<CopilotState>(copilot_loop_turn));
}

// Has to run before a chat starts on Copilot: copilot_check_unless_stopped finds its check through
// the registration made here.
void install_copilot_harness() {
  account::set_tool_check(copilot_kind, find_copilot);
  account::set_tool_loop(copilot_kind, copilot_tool_loop);
}

}  // namespace corvella::agent::harness::copilot
