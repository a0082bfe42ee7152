// One ACP turn: the chat's settings brought to the agent, a live agent, the prompt, the wait with
// its session updates and the stop, and the turn's last event.
#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <asio/this_coro.hpp>

#include "acp_internal.h"
#include "agent/harness/reporting.h"
#include "async/receive_unless.h"
#include "async/timer.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/protocol/records.h"
#include "json/base64.h"
#include "system/process.h"

namespace corvella::agent::harness::transport::acp {
namespace {

namespace protocol = gantry_acp::protocol;

constexpr std::string_view stopped_by_user = "stopped by the user";

void log_event(LoopContext& context, std::string text) {
  send_event(context.events, HarnessEvent{HarnessEvent::Log{std::move(text)}});
}

std::string_view on_off(bool on) {
  return on ? "on" : "off";
}

json::Value text_block(std::string text) {
  json::Value block = json::Value::object();
  block["type"] = "text";
  block["text"] = std::move(text);
  return block;
}

// The prompt's content blocks: the message and its pictures, or the compaction command.
json::Value prompt_blocks(const TurnRequest& request) {
  json::Value blocks = json::Value::array();
  if (const auto* message = std::get_if<TurnRequest::Message>(&request.value)) {
    blocks.push_back(text_block(message->text));
    for (const ImageAttachment& image : message->images) {
      json::Value block = json::Value::object();
      block["type"] = "image";
      block["data"] = json::encode_base64(image.data);
      block["mimeType"] = image.jpeg ? "image/jpeg" : "image/png";
      blocks.push_back(std::move(block));
    }
  } else {
    const auto& compact = std::get<TurnRequest::Compact>(request.value);
    blocks.push_back(
        text_block(fmt::format("/compact {}", detail::trim_blanks(compact.instructions))));
  }
  return blocks;
}

HarnessEvent stopped_event(bool compaction) {
  if (compaction) return {HarnessEvent::CompactResult{std::string(stopped_by_user)}};
  return {HarnessEvent::Stopped{}};
}

HarnessEvent failed_event(bool compaction, std::string text, bool steps_limit, bool kept) {
  if (compaction) return {HarnessEvent::CompactResult{std::move(text)}};
  return {HarnessEvent::Failed{std::move(text), steps_limit, kept}};
}

// The last event for a prompt response's stop reason.
HarnessEvent stop_reason_event(const AcpAgentSpec& spec, const TurnProgress& progress,
                               protocol::StopReason reason) {
  const bool compaction = progress.compaction_turn;
  if (progress.cancelled || reason == protocol::StopReason::cancelled) {
    return stopped_event(compaction);
  }
  const bool kept = progress.answer.has_output;
  switch (reason) {
    case protocol::StopReason::end_turn:
      if (compaction) return {HarnessEvent::CompactResult{std::nullopt}};
      return {HarnessEvent::Done{}};
    case protocol::StopReason::max_tokens:
      if (compaction) return {HarnessEvent::CompactResult{classify_acp_failure(spec, "MaxTokens")}};
      return {HarnessEvent::Failed{
          spec.error_text + "\nThe answer reached the model's limit of tokens.", false, kept}};
    case protocol::StopReason::max_turn_requests:
      if (compaction) {
        return {HarnessEvent::CompactResult{classify_acp_failure(spec, "MaxTurnRequests")}};
      }
      return {HarnessEvent::Failed{spec.error_text + "\nThe answer reached its limit of steps.",
                                   true, kept}};
    case protocol::StopReason::refusal:
      if (compaction) return {HarnessEvent::CompactResult{classify_acp_failure(spec, "Refusal")}};
      return {
          HarnessEvent::Failed{spec.error_text + "\nThe model refused to answer.", false, kept}};
    case protocol::StopReason::cancelled:
      break;
  }
  return stopped_event(compaction);
}

std::string severity_text(std::string_view severity) {
  if (severity == "info") return "Info";
  if (severity == "warning") return "Warning";
  if (severity == "error") return "Error";
  return fmt::format("Other(\"{}\")", severity);
}

// Closes a priced tool's line: its output, its price, the line.
void close_tool_line(AcpLoopState& state, LoopContext& context, std::string call_id,
                     std::string kind, const protocol::ToolCallUpdate& update, bool completed) {
  const AcpAgentSpec& spec = *state.spec;
  std::string raw;
  if (update.raw_output && update.raw_output->is_string()) {
    raw = update.raw_output->get<std::string>();
  }
  std::string output;
  if (completed) {
    output = spec.format_tool_output ? spec.format_tool_output(raw) : raw;
    const double price = spec.price_of ? spec.price_of(kind) : 0.0;
    if (price > 0) {
      log_event(context, fmt::format("{} spent ${} on {}", harness_display_name(spec.kind),
                                     shortest_price_text(price), kind));
      if (spec.record_spend) spec.record_spend(price);
    }
  } else {
    output = raw.empty() ? std::string("failed") : raw;
  }
  HarnessEvent::ToolLine line;
  line.state = completed ? ToolLineState::Done : ToolLineState::Failed;
  line.output = std::move(output);
  line.call_id = std::move(call_id);
  line.input = update.raw_input.value_or(json::Value());
  line.kind = std::move(kind);
  send_event(context.events, HarnessEvent{std::move(line)});
}

// The add-in's name of the tool an agent's call `name` names (`AcpAgentSpec::own_tool_prefix`
// and one of the tools the chat offers), or none.
std::optional<std::string> own_tool_of(const AcpLoopState& state, std::string_view name) {
  const std::string& prefix = state.spec->own_tool_prefix;
  if (prefix.empty() || !name.starts_with(prefix)) return std::nullopt;
  const std::string_view tool = name.substr(prefix.size());
  const bool offered = std::ranges::any_of(
      state.tools, [tool](const AgentToolSpec& spec) { return spec.name == tool; });
  if (!offered) return std::nullopt;
  return std::string(tool);
}

// The text a tool call's update gives: its raw output when that is text, else its text content.
std::string update_text(const protocol::ToolCallUpdate& update) {
  if (update.raw_output && update.raw_output->is_string())
    return update.raw_output->get<std::string>();
  std::string text;
  if (!update.content) return text;
  for (const protocol::ToolCallContent& item : *update.content) {
    const auto* content = std::get_if<protocol::Content>(&item);
    const auto* block = content ? std::get_if<protocol::TextContent>(&content->content) : nullptr;
    if (block == nullptr) continue;
    if (!text.empty()) text += "\n";
    text += block->text;
  }
  return text;
}

// The end of an announced call of an add-in's tool. A call the tool server received reaches the
// chat through it (its line is the chat's own); one it never received and that failed was
// answered by the agent itself, and is shown as a failed line with the agent's text. The server
// hears of a call before the agent has its answer, and the agent reports the end only after,
// so a call it received is on its record by now.
void end_own_call(LoopContext& context, TurnProgress& progress,
                  const protocol::ToolCallUpdate& update, bool completed) {
  auto own =
      std::ranges::find(progress.own_calls, update.tool_call_id, &TurnProgress::OwnCall::call_id);
  if (own == progress.own_calls.end()) return;
  TurnProgress::OwnCall call = std::move(*own);
  progress.own_calls.erase(own);
  if (progress.order) {
    std::vector<std::string>& received = progress.order->received_calls;
    if (auto heard = std::ranges::find(received, call.tool); heard != received.end()) {
      received.erase(heard);
      return;
    }
  }
  if (completed) return;
  HarnessEvent::ToolLine line;
  line.state = ToolLineState::Failed;
  line.output = update_text(update);
  if (line.output.empty()) line.output = "failed";
  line.call_id = std::move(call.call_id);
  line.input = std::move(call.input);
  line.kind = std::move(call.tool);
  send_event(context.events, HarnessEvent{std::move(line)});
}

void account_cost(AcpLoopState& state, LoopContext& context, const protocol::UsageUpdate& usage) {
  if (!usage.cost || usage.cost->currency != "USD") return;
  const double amount = usage.cost->amount;
  if (state.session_cost && amount > *state.session_cost) {
    const double spent = amount - *state.session_cost;
    log_event(context, fmt::format("{} spent ${:.6f} on model calls (${:.6f} in this session)",
                                   harness_display_name(state.spec->kind), spent, amount));
    if (state.spec->record_spend) state.spec->record_spend(spent);
  }
  state.session_cost = amount;
}

// How the prompt's reply came: the stop reason, or an error (the reading failure of an answer
// that came unreadable made one), and whether the connection itself ended.
struct PromptReply {
  std::optional<protocol::StopReason> reason;
  rpc::Error error;
  bool connection_ended = false;
  bool sent = true;  // false: stopped before the prompt was written
};

struct WaitOutcome {
  PromptReply reply;
};

// The `messageId` of a message or thought chunk, when the agent names its messages.
std::optional<std::string> chunk_message_id(const json::Value& params) {
  const auto update = params.find("update");
  if (update == params.end() || !update->is_object()) return std::nullopt;
  const auto message = update->find("messageId");
  if (message == update->end() || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

// A model call's retry as the pane tells it: the agent's own notice names the client's failure in
// its words ("HttpError: ..."), which is for the log (written with the notice); the pane keeps
// when the retry runs and which it is.
std::string retry_wait_text(std::string_view told) {
  constexpr std::string_view retrying = ". Retrying in ";
  const std::size_t at = told.rfind(retrying);
  if (at == std::string_view::npos) return fmt::format("{} Trying it again.", retry_wait_title);
  return fmt::format("{} {}", retry_wait_title, told.substr(at + 2));
}

// Takes the notice of the retry that waited back from the chat.
void take_back_retry_notice(LoopContext& context, TurnProgress& progress) {
  if (!progress.retry_notice) return;
  send_event(context.events,
             HarnessEvent{HarnessEvent::Notice{*std::exchange(progress.retry_notice, {}), true}});
}

}  // namespace

std::string stream_letters(std::string_view text) {
  std::string letters;
  letters.reserve(text.size());
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) letters.push_back(c);
  }
  return letters;
}

void apply_session_update(AcpLoopState& state, LoopContext& context, TurnProgress& progress,
                          const SessionNotificationParams& params) {
  // A chunk of a message a turn before wrote is that turn's, however late it comes.
  const std::optional<std::string> message = chunk_message_id(params);
  if (message) {
    if (std::ranges::find(state.ended_messages, *message) != state.ended_messages.end() ||
        std::ranges::find(state.older_messages, *message) != state.older_messages.end()) {
      apply_late_update(state, context, params);
      return;
    }
    if (std::ranges::find(progress.messages, *message) == progress.messages.end())
      progress.messages.push_back(*message);
  }
  // The chat is told of each message with the first of its words or reasoning it is shown, so
  // that it finds that message's turn when its words come late.
  const auto first_shown = [&]() -> std::string {
    if (!message || std::ranges::find(progress.told, *message) != progress.told.end()) return {};
    progress.told.push_back(*message);
    return *message;
  };
  json::Result<protocol::SessionNotification> notification =
      protocol::decode<protocol::SessionNotification>(params);
  if (!notification) return;
  const AcpAgentSpec& spec = *state.spec;
  protocol::SessionUpdate& update = notification->update;
  if (auto* chunk = std::get_if<protocol::AgentMessageChunk>(&update)) {
    const auto* text = std::get_if<protocol::TextContent>(&chunk->content);
    if (text == nullptr || text->text.empty()) return;
    progress.letters += stream_letters(text->text);
    progress.ends_blank = std::isspace(static_cast<unsigned char>(text->text.back())) != 0;
    if (progress.compaction_turn) return;
    take_back_retry_notice(context, progress);
    std::string piece = append_paragraph(progress.answer, text->text);
    progress.attempt.words += piece.size();
    send_event(context.events, HarnessEvent{HarnessEvent::Words{std::move(piece), first_shown()}});
  } else if (auto* thought = std::get_if<protocol::AgentThoughtChunk>(&update)) {
    const auto* text = std::get_if<protocol::TextContent>(&thought->content);
    if (text == nullptr || text->text.empty()) return;
    progress.letters += stream_letters(text->text);
    progress.ends_blank = std::isspace(static_cast<unsigned char>(text->text.back())) != 0;
    take_back_retry_notice(context, progress);
    progress.attempt.reasoning += text->text.size();
    send_event(context.events, HarnessEvent{HarnessEvent::Thinking{text->text, first_shown()}});
  } else if (auto* call = std::get_if<protocol::ToolCall>(&update)) {
    take_back_retry_notice(context, progress);
    progress.answer.tool_since_text = true;
    progress.answer.has_output = true;
    // A tool call ends its model call: what came before it stays.
    progress.attempt = {0, 0, progress.answer};
    const std::string& name = call->name ? *call->name : call->title;
    auto priced = std::find_if(spec.priced_tools.begin(), spec.priced_tools.end(),
                               [&](const PricedTool& tool) { return tool.name == name; });
    if (priced == spec.priced_tools.end()) {
      if (std::optional<std::string> tool = own_tool_of(state, name)) {
        progress.own_calls.push_back(
            {call->tool_call_id, std::move(*tool), call->raw_input.value_or(json::Value())});
      }
      return;
    }
    HarnessEvent::ToolLine line;
    line.state = ToolLineState::Running;
    line.call_id = call->tool_call_id;
    line.input = call->raw_input.value_or(json::Value());
    line.kind = priced->kind;
    send_event(context.events, HarnessEvent{std::move(line)});
    progress.pending_tools.emplace_back(call->tool_call_id, priced->kind);
  } else if (auto* changed = std::get_if<protocol::ToolCallUpdate>(&update)) {
    if (!changed->status) return;
    const bool completed = *changed->status == protocol::ToolCallStatus::completed;
    if (!completed && *changed->status != protocol::ToolCallStatus::failed) return;
    auto pending =
        std::find_if(progress.pending_tools.begin(), progress.pending_tools.end(),
                     [&](const auto& entry) { return entry.first == changed->tool_call_id; });
    if (pending == progress.pending_tools.end()) {
      end_own_call(context, progress, *changed, completed);
      return;
    }
    auto [call_id, kind] = std::move(*pending);
    progress.pending_tools.erase(pending);
    close_tool_line(state, context, std::move(call_id), std::move(kind), *changed, completed);
  } else if (auto* usage = std::get_if<protocol::UsageUpdate>(&update)) {
    account_cost(state, context, *usage);
  } else if (auto* notice = std::get_if<protocol::Notice>(&update)) {
    log_event(context, fmt::format("{} {}: {}{}", harness_display_name(spec.kind),
                                   severity_text(notice->severity), notice->title,
                                   notice->description ? ": " + *notice->description : ""));
    // A model call tried again: the agent keeps nothing of what the failed one streamed, and
    // neither does the chat.
    bool drops = false;
    if (notice->meta && notice->meta->is_object()) {
      const auto flag = notice->meta->find("dropsStreamed");
      drops = flag != notice->meta->end() && flag->is_boolean() && flag->get<bool>();
    }
    // The agent's session no longer saved, and saved again, is the user's to know, once, in the
    // turn it happened in. The agent's other notices stay in the log: a failed turn is told by
    // its own answer (with its Retry), and a recalled message's notice would show the chat's
    // hidden context.
    if (!drops) detail::show_agent_notice(context, *notice);
    if (drops && (progress.attempt.words > 0 || progress.attempt.reasoning > 0)) {
      send_event(context.events, HarnessEvent{HarnessEvent::Withdrawn{progress.attempt.words,
                                                                      progress.attempt.reasoning}});
      progress.answer = progress.attempt.before;
      progress.attempt = {0, 0, progress.answer};
    }
    // A model call tried again: its notice (why, and in how long) shows while the retry waits,
    // in place of the last one, and goes once the retry streams or the prompt ends.
    if (drops) {
      take_back_retry_notice(context, progress);
      std::string shown = retry_wait_text(notice->title);
      send_event(context.events, HarnessEvent{HarnessEvent::Notice{shown, false, true}});
      progress.retry_notice = std::move(shown);
    }
  }
}

namespace {

// The update's `sessionUpdate` name, for the log.
std::string update_kind(const SessionNotificationParams& params) {
  const auto update = params.find("update");
  if (update == params.end() || !update->is_object()) return "session";
  const auto kind = update->find("sessionUpdate");
  return kind != update->end() && kind->is_string() ? kind->get<std::string>() : "session";
}

}  // namespace

void apply_late_update(AcpLoopState& state, LoopContext& context,
                       const SessionNotificationParams& params) {
  json::Result<protocol::SessionNotification> notification =
      protocol::decode<protocol::SessionNotification>(params);
  if (!notification) return;
  const std::string_view name = harness_display_name(state.spec->kind);
  const std::optional<std::string> message = chunk_message_id(params);
  protocol::SessionUpdate& update = notification->update;
  const protocol::ContentBlock* content = nullptr;
  if (const auto* chunk = std::get_if<protocol::AgentMessageChunk>(&update)) {
    content = &chunk->content;
  } else if (const auto* thought = std::get_if<protocol::AgentThoughtChunk>(&update)) {
    content = &thought->content;
  }
  const auto* chunk_text = content ? std::get_if<protocol::TextContent>(content) : nullptr;
  // A message whose rest was shown from the agent's stored text: what comes of it now was shown.
  if (message && chunk_text &&
      std::ranges::find(state.completed_messages, *message) != state.completed_messages.end()) {
    return;
  }
  // A message first named after the turn's end, while that turn's rest is still awaited, is that
  // turn's: OpenCode 1.14 may write all of an answer's chunks after its prompt's result.
  const auto named_in = [&](const std::vector<std::string>& ids) {
    return message && std::ranges::find(ids, *message) != ids.end();
  };
  if (message && chunk_text && state.ended_stream && !named_in(state.ended_messages) &&
      !named_in(state.older_messages) && !named_in(state.ended_stream->messages)) {
    state.ended_stream->messages.push_back(*message);
    state.ended_messages.push_back(*message);
  }
  if (message && named_in(state.older_messages)) {
    // An earlier answered turn's message: its words lengthen that turn's answer, however many
    // answers ended since.
    const auto* words = std::get_if<protocol::AgentMessageChunk>(&update);
    for (auto earlier = state.earlier_answers.rbegin();
         words != nullptr && chunk_text != nullptr && earlier != state.earlier_answers.rend();
         ++earlier) {
      if (std::ranges::find(earlier->messages, *message) == earlier->messages.end()) continue;
      if (chunk_text->text.empty()) return;
      std::string piece = append_paragraph(earlier->answer, chunk_text->text);
      send_event(context.events, HarnessEvent{HarnessEvent::LateWords{std::move(piece), *message}});
      return;
    }
    log_event(context, fmt::format("{} wrote a chunk of message {} after a later answer had ended; "
                                   "it is dropped",
                                   name, *message));
    return;
  }
  // The ended turn's chunks bring the letters its stored text is compared with; those already
  // shown from that text are passed over.
  std::string_view shown_text = chunk_text ? std::string_view(chunk_text->text) : "";
  if (state.ended_stream && chunk_text &&
      (!message || std::ranges::find(state.ended_stream->messages, *message) !=
                       state.ended_stream->messages.end())) {
    EndedStream& ended = *state.ended_stream;
    ended.heard = std::chrono::steady_clock::now();
    const std::size_t before = ended.received.size();
    ended.received += stream_letters(chunk_text->text);
    if (!chunk_text->text.empty())
      ended.ends_blank = std::isspace(static_cast<unsigned char>(chunk_text->text.back())) != 0;
    if (ended.completed) {
      const std::size_t shown = ended.completed->size();
      const std::size_t covered = shown > before ? shown - before : 0;
      // The chunk's text after its first `covered` letters.
      if (covered > 0) {
        std::size_t at = 0;
        for (std::size_t letters = 0; at < shown_text.size() && letters < covered; ++at) {
          if (std::isspace(static_cast<unsigned char>(shown_text[at])) == 0) ++letters;
        }
        shown_text = shown_text.substr(at);
        if (shown_text.empty()) return;
      }
    }
  }
  if (auto* chunk = std::get_if<protocol::AgentMessageChunk>(&update)) {
    const auto* text = std::get_if<protocol::TextContent>(&chunk->content);
    if (text == nullptr || text->text.empty()) return;
    if (state.ended_answer) {
      std::string piece = append_paragraph(*state.ended_answer, shown_text);
      send_event(context.events,
                 HarnessEvent{HarnessEvent::LateWords{std::move(piece), message.value_or("")}});
      return;
    }
    log_event(context, fmt::format("{} wrote {} bytes of an answer after it had ended unfinished; "
                                   "they are dropped",
                                   name, text->text.size()));
  } else if (auto* usage = std::get_if<protocol::UsageUpdate>(&update)) {
    account_cost(state, context, *usage);
  } else if (const auto* notice = std::get_if<protocol::Notice>(&update);
             notice && detail::show_agent_notice(context, *notice)) {
    // Its session no longer saved, saved again, or its word at a load on what it lost: told
    // whenever it comes.
  } else if (const auto* other = std::get_if<protocol::Notice>(&update)) {
    log_event(context, fmt::format("{} sent a notice after its turn had ended, kept in this log "
                                   "only: {}",
                                   name, other->title));
  } else {
    log_event(context, fmt::format("{} sent a {} update after its turn had ended; it is dropped",
                                   name, update_kind(params)));
  }
}

namespace {

// Takes every session update queued since the turn's end as late (`apply_late_update`); how many.
std::size_t take_late_updates(AcpLoopState& state, LoopContext& context,
                              AcpConnection& connection) {
  std::size_t taken = 0;
  while (std::optional<SessionNotificationParams> notification =
             connection.notifications.try_receive()) {
    apply_late_update(state, context, *notification);
    if (connection.order) ++connection.order->taken;
    ++taken;
  }
  return taken;
}

// Starts a read of the text the agent stored for the turn that ended (`EndedStream`): a worker
// fills `ended.stored` and pokes the connection's wake. False when no worker could be started.
bool start_stored_read(AcpLoopState& state, LoopContext& context, const AcpConnection& connection,
                       EndedStream& ended) {
  auto stored = std::make_shared<EndedStream::Stored>();
  try {
    std::thread([read = state.spec->stored_turn_text, program = connection.program,
                 folder = std::filesystem::path(context.chat.folder),
                 session = connection.session_id, messages = ended.messages, stored,
                 wake = connection.wake] {
      std::expected<EndedStream::Read, std::string> got = std::unexpected(std::string());
      try {
        std::expected<std::string, std::string> text = read(program, folder, session, messages);
        if (text) {
          got = EndedStream::Read{*text, stream_letters(*text)};
        } else {
          got = std::unexpected(std::move(text.error()));
        }
      } catch (const std::exception& error) {
        got = std::unexpected(std::string("the worker failed: ") + error.what());
      } catch (...) {
        got = std::unexpected(std::string("the worker failed"));
      }
      {
        const std::lock_guard hold(stored->lock);
        stored->read = std::move(got);
      }
      wake->send(true);
    }).detach();
  } catch (const std::system_error& error) {
    log_event(context, fmt::format("{}'s last answer is not read back: {}",
                                   harness_display_name(state.spec->kind), error.what()));
    return false;
  }
  ended.stored = std::move(stored);
  ++ended.reads;
  return true;
}

// Starts reading the text the agent stored for the turn that just ended, whose chunks brought
// `letters` (and named `messages`): until its chunks have brought all of it, what the agent
// writes is that turn's (`await_ended_stream`).
void read_stored_turn(AcpLoopState& state, LoopContext& context, const AcpConnection& connection,
                      std::string letters, std::vector<std::string> messages, bool ends_blank) {
  EndedStream ended;
  ended.received = std::move(letters);
  ended.ends_blank = ends_blank;
  ended.messages = std::move(messages);
  if (!start_stored_read(state, context, connection, ended)) return;
  state.ended_stream = std::move(ended);
  send_event(context.events, HarnessEvent{HarnessEvent::AnswerRest{true}});
}

// The part of `text` after its first `letters` letters (characters other than white space).
std::string_view after_letters(std::string_view text, std::size_t letters) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < letters; ++at) {
    if (std::isspace(static_cast<unsigned char>(text[at])) == 0) ++seen;
  }
  return text.substr(at);
}

// Shows the rest of the ended turn from the agent's stored text `read`: what its chunks have not
// brought lengthens the answer that ended last.
void complete_from_stored(AcpLoopState& state, LoopContext& context, EndedStream& ended,
                          const EndedStream::Read& read) {
  const std::string_view name = harness_display_name(state.spec->kind);
  std::string_view rest = after_letters(read.text, ended.received.size());
  if (ended.ends_blank) {
    const std::size_t first = rest.find_first_not_of(" \t\r\n\f\v");
    rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
  }
  log_event(context, fmt::format("{}'s last answer is shown whole from what it stored: {} letters "
                                 "of it had not come",
                                 name, read.letters.size() - ended.received.size()));
  if (state.ended_answer && !rest.empty()) {
    std::string piece = append_paragraph(*state.ended_answer, rest);
    send_event(context.events, HarnessEvent{HarnessEvent::LateWords{std::move(piece)}});
  }
  ended.completed = read.letters;
  for (const std::string& message : ended.messages)
    state.completed_messages.push_back(message);
  if (state.completed_messages.size() > kept_message_ids) {
    state.completed_messages.erase(state.completed_messages.begin(),
                                   state.completed_messages.end() - kept_message_ids);
  }
}

// One look at the ended turn: takes what the agent wrote since, compares its letters with the
// stored text once that is read, reads it again or shows its rest from it (`EndedStream`). Gives
// the time of the next look when the turn's rest is still to come (`max()`: at the next wake),
// none once it is settled (whole, shown from the stored text, unreadable or otherwise than stored
// and the agent quiet, or the agent gone; `closing`: without waiting for more chunks where the
// stored text gives the rest), which `AnswerRest{false}` tells.
// A settled turn's `ended_stream` is reset, unless its rest was shown from the stored text: it
// then stays, to pass over the chunks that bring that rest, until the next prompt.
std::optional<std::chrono::steady_clock::time_point> settle_ended_stream(AcpLoopState& state,
                                                                         LoopContext& context,
                                                                         AcpConnection& connection,
                                                                         bool closing = false) {
  using Clock = std::chrono::steady_clock;
  // Anything the agent still writes (an earlier message's rest too: its stream may lag a turn
  // behind) keeps the agent from counting as quiet.
  const bool wrote = take_late_updates(state, context, connection) > 0;
  if (!state.ended_stream) return std::nullopt;
  if (wrote) state.ended_stream->heard = Clock::now();
  EndedStream& ended = *state.ended_stream;
  const std::string_view name = harness_display_name(state.spec->kind);
  const auto settled = [&]() -> std::optional<Clock::time_point> {
    state.ended_stream.reset();
    send_event(context.events, HarnessEvent{HarnessEvent::AnswerRest{false}});
    return std::nullopt;
  };
  // Shown from the stored text already: its chunks are waited for no longer, and those that
  // still come are passed over as far as they bring what was shown.
  if (ended.completed) return std::nullopt;
  std::optional<std::expected<EndedStream::Read, std::string>> stored;
  {
    const std::lock_guard hold(ended.stored->lock);
    stored = ended.stored->read;
  }
  const bool gone = connection.connection->ended();
  if (!stored) {
    // The read is bounded by its own time limit.
    if (gone && ended.reads > 1) return settled();
    return Clock::time_point::max();
  }
  // Without a stored text to go by, the turn's chunks are still its own while they come: the next
  // prompt waits until the agent has been quiet for `ended_rest_quiet`, so that a message the
  // agent names only now is never taken for the next one's (the chunks of a message named before
  // go to their own turn whenever they come). A close waits the same, within its own bound: what
  // comes after it would be lost. An agent that is gone waits no longer.
  const auto fall_back = [&](std::string_view why) -> std::optional<Clock::time_point> {
    if (!gone) {
      // Quiet is the time the agent could run: one a loaded machine kept from a processor may
      // still be writing (the quiet stretched at most `cli::run_limit_stretch` times).
      const Clock::time_point now = Clock::now();
      if (ended.quiet_from != ended.heard) {
        ended.quiet_base.reset();
        ended.quiet_from = ended.heard;
      }
      if (now - ended.heard < quiet_counted_after) return ended.heard + quiet_counted_after;
      const pid_t group = connection.process.child.pid();
      if (!ended.quiet_base) ended.quiet_base = corvella_system::group_run_queue_wait(group);
      if (now - ended.heard < ended_rest_quiet) return ended.heard + ended_rest_quiet;
      const std::chrono::nanoseconds waited =
          std::max(corvella_system::group_run_queue_wait(group) - *ended.quiet_base,
                   std::chrono::nanoseconds(0));
      const Clock::time_point end =
          ended.heard + std::min<Clock::duration>(ended_rest_quiet + waited,
                                                  ended_rest_quiet * cli::run_limit_stretch);
      if (now < end) return end;
    }
    log_event(context, fmt::format("{}'s last answer {}; the next message is sent once its chunks "
                                   "have stopped coming",
                                   name, why));
    return settled();
  };
  if (!*stored) return fall_back(fmt::format("could not be read back ({})", stored->error()));
  const EndedStream::Read& read = **stored;
  if (read.letters == ended.received) return settled();
  const bool more_stored = read.letters.starts_with(ended.received);
  // Stored behind what came: the agent had not stored all of it yet when it was read.
  const bool stored_behind = !more_stored && ended.received.starts_with(read.letters);
  if (!more_stored && !stored_behind) return fall_back("came otherwise than it stored it");
  const Clock::time_point now = Clock::now();
  const bool quiet = now - ended.heard >= ended_rest_quiet;
  // Named messages are told apart however late their chunks come: their rest is shown as soon as
  // two reads agree on it. Chunks that name no message are waited for while they come.
  const bool named = !ended.messages.empty();
  const bool agreed = ended.earlier_letters == read.letters;
  if (more_stored) {
    if (gone || closing || (agreed && (quiet || named)) ||
        (quiet && ended.reads >= ended_rest_reads)) {
      complete_from_stored(state, context, ended, read);
      send_event(context.events, HarnessEvent{HarnessEvent::AnswerRest{false}});
      return std::nullopt;
    }
  } else {
    // Stored behind what came: the agent had not stored all of it yet when it was read.
    if (gone || closing) return settled();
    if (ended.reads >= ended_rest_reads) {
      log_event(context, fmt::format("{}'s last answer came otherwise than it stored it; the next "
                                     "message is sent without waiting for its rest",
                                     name));
      return settled();
    }
  }
  if (ended.reads >= ended_rest_reads || (!quiet && !named)) return ended.heard + ended_rest_quiet;
  // The stored text is read again, to see it agree with itself.
  ended.earlier_letters = read.letters;
  if (!start_stored_read(state, context, connection, ended)) return settled();
  return Clock::time_point::max();
}

// Before a prompt: while the turn before has not brought all the agent stored for it, what the
// agent writes is that turn's, taken as late. It ends once it has settled
// (`settle_ended_stream`), or at a stop (true: no prompt is written, and the turn before goes on
// taking its rest).
asio::awaitable<bool> await_ended_stream(AcpLoopState& state, LoopContext& context,
                                         AcpConnection& connection,
                                         async::Receiver<StopTurn>& stop) {
  if (!state.ended_stream) co_return false;
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  bool stopped = false;
  detail::StopWatch watch(executor, stop, [&stopped, wake = connection.wake] {
    stopped = true;
    wake->send(true);
  });
  for (;;) {
    const std::optional<std::chrono::steady_clock::time_point> next =
        settle_ended_stream(state, context, connection);
    if (!next) break;
    // Stopped: the turn before still takes what comes, until the next prompt.
    if (stopped) {
      co_await watch.finish();
      co_return true;
    }
    auto woken = detail::wake_or_until(connection, *next);
    co_await std::move(woken);
  }
  co_await watch.finish();
  co_return stopped;
}

// Between turns: takes the agent's late updates as they come and settles the ended turn's rest
// (`settle_ended_stream`), until the loop cancels it.
asio::awaitable<void> acp_between_turns(AcpLoopState& state, LoopContext& context) {
  for (;;) {
    AcpConnection* const connection = state.connection.get();
    if (connection == nullptr || !connection->woken) co_return;
    const std::optional<std::chrono::steady_clock::time_point> next =
        settle_ended_stream(state, context, *connection);
    if (connection->connection->ended() && !state.ended_stream) co_return;
    auto woken = detail::wake_or_until(*connection,
                                       next.value_or(std::chrono::steady_clock::time_point::max()));
    if (!co_await std::move(woken)) co_return;  // the connection's wake is gone
  }
}

// At a close while idle: the ended turn settled at once from the agent's stored text, once the
// read under way has given it; without one, once the agent is quiet.
asio::awaitable<void> acp_settle_at_close(AcpLoopState& state, LoopContext& context) {
  for (;;) {
    AcpConnection* const connection = state.connection.get();
    if (connection == nullptr || !connection->woken || !state.ended_stream) co_return;
    const std::optional<std::chrono::steady_clock::time_point> next =
        settle_ended_stream(state, context, *connection, true);
    if (!next) co_return;
    if (connection->connection->ended() && !state.ended_stream) co_return;
    auto woken = detail::wake_or_until(*connection, *next);
    if (!co_await std::move(woken)) co_return;  // the connection's wake is gone
  }
}

// Sends the prompt and waits for its reply, handing every notification to the turn on the way
// and watching the stop signal until the first one.
asio::awaitable<PromptReply> prompt_and_wait(AcpLoopState& state, LoopContext& context,
                                             TurnProgress& progress, AcpConnection& connection,
                                             const TurnRequest& request,
                                             async::Receiver<StopTurn>& stop) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  // What the agent wrote since the last turn's end is that turn's, never this one's.
  if (co_await await_ended_stream(state, context, connection, stop)) {
    progress.cancelled = true;
    co_return PromptReply{protocol::StopReason::cancelled, {}, false, false};
  }
  take_late_updates(state, context, connection);
  json::Value params = json::Value::object();
  params["sessionId"] = connection.session_id;
  params["prompt"] = prompt_blocks(request);

  auto reply = std::make_shared<std::optional<rpc::Result<json::Value>>>();
  connection.connection->send_request(
      connection.connection->new_request_id(), std::string(protocol::methods::session_prompt),
      std::move(params), [reply, wake = connection.wake](rpc::Result<json::Value> answer) {
        *reply = std::move(answer);
        wake->send(true);
      });

  detail::StopWatch watch(executor, stop, [&progress, &connection, wake = connection.wake] {
    progress.cancelled = true;
    connection.stop_flag->store(true);
    json::Value cancel = json::Value::object();
    cancel["sessionId"] = connection.session_id;
    connection.connection->notify(std::string(protocol::methods::session_cancel),
                                  std::move(cancel));
    wake->send(true);
  });

  // An agent that does not answer a cancelled prompt in time has its group ended, so that the
  // reply (the connection's end) comes and a stop always ends the turn.
  std::optional<std::chrono::steady_clock::time_point> cancel_deadline;
  for (;;) {
    while (std::optional<SessionNotificationParams> notification =
               connection.notifications.try_receive()) {
      apply_session_update(state, context, progress, *notification);
      if (connection.order) ++connection.order->taken;
    }
    if (reply->has_value()) break;
    if (progress.cancelled && !cancel_deadline) {
      cancel_deadline = std::chrono::steady_clock::now() + detail::cancel_answer_limit;
    }
    if (cancel_deadline && std::chrono::steady_clock::now() >= *cancel_deadline) {
      corvella_system::kill_group(connection.process.child.pid());
      cancel_deadline = std::chrono::steady_clock::time_point::max();
    }
    auto woken = detail::wake_or_until(
        connection, cancel_deadline.value_or(std::chrono::steady_clock::time_point::max()));
    co_await std::move(woken);
  }
  co_await watch.finish();
  // What came before the result is the turn's; what comes after it is taken as late.
  while (std::optional<SessionNotificationParams> notification =
             connection.notifications.try_receive()) {
    apply_session_update(state, context, progress, *notification);
    if (connection.order) ++connection.order->taken;
  }
  PromptReply outcome;
  rpc::Result<json::Value>& answer = **reply;
  if (!answer) {
    outcome.error = answer.error();
    outcome.connection_ended = connection.connection->ended();
    co_return outcome;
  }
  json::Result<protocol::PromptResponse> response =
      protocol::decode<protocol::PromptResponse>(*answer);
  if (!response) {
    outcome.error = rpc::Error{protocol::codes::internal_error, "Internal error",
                               json::Value(response.error().message)};
    co_return outcome;
  }
  outcome.reason = response->stop_reason;
  co_return outcome;
}

bool names_lost_session(const rpc::Error& error) {
  return error.code == protocol::codes::resource_not_found ||
         detail::lower_ascii(acp_error_text(error)).find("transport closed") != std::string::npos;
}

}  // namespace

asio::awaitable<HarnessEvent> acp_client_turn(TurnRequest request, AcpLoopState& state,
                                              LoopContext& context,
                                              async::Receiver<StopTurn>& stop) {
  const AcpAgentSpec& spec = *state.spec;
  const std::string name(harness_display_name(spec.kind));
  const bool compaction = std::holds_alternative<TurnRequest::Compact>(request.value);

  // 1. Web-search switch.
  const bool web = context.web_search && context.web_search->load() != 0;
  if (state.connection && state.connection->agent_web != web) {
    std::unique_ptr<AcpConnection> connection = std::move(state.connection);
    std::optional<std::string> failure;
    if (spec.set_web_switch) {
      auto switched = spec.set_web_switch(context.chat.folder, web);
      if (switched) {
        log_event(context, fmt::format("{}: web search {}", name, on_off(web)));
        connection->agent_web = web;
        state.connection = std::move(connection);
      } else {
        failure = switched.error();
      }
    }
    if (connection) {
      if (failure) log_event(context, *failure);
      log_event(context, fmt::format("restarting {} with web search {}", name, on_off(web)));
      co_await detail::end_agent(connection->process, true);
      connection.reset();
    }
  }

  // 2. Limits.
  if (spec.write_limits) {
    AgentLimits limits;
    const std::uint32_t compact_at = context.compact_at ? context.compact_at->load() : 0;
    if (compact_at != 0) limits.compact_at = compact_at;
    limits.max_steps = context.max_steps ? context.max_steps->load() : default_max_steps;
    if (!state.limits_written || *state.limits_written != limits) {
      auto written = spec.write_limits(context.chat.folder, limits);
      if (written) {
        state.limits_written = limits;
      } else {
        log_event(context, written.error());
      }
    }
  }

  // 3. Live agent.
  if (state.connection && detail::agent_exited(state.connection->process)) state.connection.reset();
  std::unique_ptr<AcpConnection> connection = std::move(state.connection);

  bool first_attempt = true;
  for (;;) {
    if (!connection) {
      bool stopped = false;
      auto connected = co_await connect_acp_agent(state, context, &stop, &stopped);
      if (stopped) co_return stopped_event(compaction);
      // 4 of the end: a failed connection ends the turn with its text.
      if (!connected) co_return failed_event(compaction, connected.error(), false, false);
      connection = std::move(*connected);
    }

    // 4. Prompt.
    connection->stop_flag->store(false);
    TurnProgress progress;
    progress.compaction_turn = compaction;
    progress.order = connection->order;
    if (progress.order) progress.order->received_calls.clear();
    PromptReply reply =
        co_await prompt_and_wait(state, context, progress, *connection, request, stop);
    take_back_retry_notice(context, progress);
    // Stopped before its prompt was written: the turn before keeps what it takes.
    if (!reply.sent) {
      state.connection = std::move(connection);
      if (compaction) co_return stopped_event(true);
      co_return HarnessEvent{HarnessEvent::Stopped{true}};
    }
    end_prompt_turn(state, context, progress);
    // The chunks still to come are held off the next prompt by the stored text: those of an
    // answered turn, and those that name no message (whichever turn's they are, they would
    // otherwise be taken for the next one's). A stopped turn's named chunks are told apart.
    const bool answered =
        reply.reason && !progress.cancelled && *reply.reason == protocol::StopReason::end_turn;
    if (reply.reason && spec.stored_turn_text && (answered || progress.messages.empty())) {
      read_stored_turn(state, context, *connection, std::move(progress.letters),
                       std::move(progress.messages), progress.ends_blank);
    }

    if (reply.reason) {
      state.connection = std::move(connection);
      HarnessEvent last = stop_reason_event(spec, progress, *reply.reason);
      if (std::holds_alternative<HarnessEvent::Done>(last.value))
        state.ended_answer = progress.answer;
      co_return last;
    }

    // An error: is the agent still there? An error the connection made because the agent's
    // side ended goes straight to its end.
    const bool gone = reply.connection_ended || detail::agent_exited(connection->process);
    if (!gone) {
      if (first_attempt && !progress.cancelled && !progress.answer.has_output &&
          names_lost_session(reply.error)) {
        log_event(context, fmt::format("{} no longer had the session ({}); starting it again", name,
                                       acp_error_text(reply.error)));
        co_await detail::end_agent(connection->process, true);
        connection.reset();
        first_attempt = false;
        continue;
      }
      state.connection = std::move(connection);
      std::string text = agent_failure_text(spec, acp_error_text(reply.error));
      if (compaction) co_return HarnessEvent{HarnessEvent::CompactResult{std::move(text)}};
      if (progress.cancelled) co_return HarnessEvent{HarnessEvent::Stopped{}};
      co_return HarnessEvent{
          HarnessEvent::Failed{std::move(text), false, progress.answer.has_output}};
    }

    // 5. Agent gone: it is waited for (at most a while, then its group is killed) and dropped.
    co_await detail::end_agent(connection->process, false);
    std::string text = detail::agent_gone_text(spec, connection->process);
    connection.reset();
    if (progress.cancelled) co_return stopped_event(compaction);
    co_return failed_event(compaction, std::move(text), false, false);
  }
}

void end_prompt_turn(AcpLoopState& state, LoopContext& context, const TurnProgress& progress) {
  // The answer that ended last goes on taking the words of its messages as an earlier one.
  if (state.ended_answer && !state.ended_messages.empty()) {
    state.earlier_answers.push_back(EarlierAnswer{state.ended_messages, *state.ended_answer});
    if (state.earlier_answers.size() > kept_earlier_answers) {
      state.earlier_answers.erase(state.earlier_answers.begin(),
                                  state.earlier_answers.end() - kept_earlier_answers);
    }
  }
  // Only an answered turn takes the late words that come for it.
  state.ended_answer.reset();
  state.older_messages.insert(state.older_messages.end(), state.ended_messages.begin(),
                              state.ended_messages.end());
  if (state.older_messages.size() > kept_message_ids) {
    state.older_messages.erase(state.older_messages.begin(),
                               state.older_messages.end() - kept_message_ids);
  }
  if (state.ended_stream) {
    if (!state.ended_stream->completed)
      send_event(context.events, HarnessEvent{HarnessEvent::AnswerRest{false}});
    state.ended_stream.reset();
  }
  state.ended_messages = progress.messages;
}

// The connection's next wake, or `until` if it comes first (`time_point::max()`: the wake alone).
// False once the wake is gone (the connection ended).
asio::awaitable<bool> detail::wake_or_until(AcpConnection& connection,
                                            std::chrono::steady_clock::time_point until) {
  if (until == std::chrono::steady_clock::time_point::max()) {
    auto woken = connection.woken->receive();
    co_return (co_await std::move(woken)).has_value();
  }
  auto quiet = async::sleep_until(until);
  auto raced = async::receive_unless(*connection.woken, std::move(quiet));
  const std::optional<std::optional<bool>> woke = co_await std::move(raced);
  co_return !woke || woke->has_value();
}

bool detail::show_agent_notice(LoopContext& context, const protocol::Notice& notice) {
  const MarkNoted noted = note_session_saving(context.chat.folder, notice.title);
  if (noted.failure) send_event(context.events, HarnessEvent{HarnessEvent::Log{*noted.failure}});
  if (!noted.saving && !notice.title.starts_with(lost_answer_notice_start)) return false;
  std::string text = notice.title + (notice.description ? "\n" + *notice.description : "");
  send_event(context.events, HarnessEvent{HarnessEvent::Notice{std::move(text)}});
  return true;
}

AcpSessionParts acp_session_step(AcpLoopState state) {
  auto kept = std::make_shared<AcpLoopState>(std::move(state));
  return {[kept](TurnRequest request, LoopContext& context, async::Receiver<StopTurn>& stop) {
            return acp_client_turn(std::move(request), *kept, context, stop);
          },
          [kept](LoopContext& context) { return acp_between_turns(*kept, context); },
          [kept](LoopContext& context) { return acp_settle_at_close(*kept, context); }};
}

}  // namespace corvella::agent::harness::transport::acp
