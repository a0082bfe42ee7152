/*
 * Copies the beginning of one log into a new log of the same session, up to a point where the
 * conversation is at rest. `fork_log` holds the session's lock throughout, refuses a name that is
 * taken, and has `replay_log_until_message` replay the source line by line to find the byte offset
 * to cut at, with `at_rest` judging the conversation after an edit. The bytes behind the source's
 * header go under a new header and are replayed again before they are stored. Only then is the
 * copy entered in the session's writer state, so a failed step leaves that state without it.
 */
#include "gantry/memory/fork.h"

#include <fmt/format.h>

#include <set>

#include "gantry/core/serve/turn_record.h"

namespace gantry_memory {

namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;

namespace {

StoreError other(std::string text) {
  return StoreError::io(IoKind::other, std::move(text));
}

// Walks back from the end and passes over failed replies, so a user message followed by an aborted
// reply still counts as an open request. The first message that is not a failed reply decides, and
// a conversation without one gives false.
bool ends_in_request(const conversation::Conversation& c) {
  for (auto it = c.messages.rbegin(); it != c.messages.rend(); ++it) {
    const auto* reply = std::get_if<message::AssistantMessage>(&(*it)->value);
    if (reply) {
      bool failed = reply->stop && (reply->stop->kind == message::StopReason::Kind::error ||
                                    reply->stop->kind == message::StopReason::Kind::aborted);
      if (failed) continue;
      return false;
    }
    return std::holds_alternative<message::Message::User>((*it)->value);
  }
  return false;
}

// Looks at the last reply alone, failed or not. Each of its tool calls needs a result with the
// same id in some later user message; the results may be spread over several messages. Without a
// reply, or without calls in it, nothing is open.
bool calls_answered(const conversation::Conversation& c) {
  std::size_t last = c.messages.size();
  for (std::size_t i = c.messages.size(); i-- > 0;) {
    if (std::holds_alternative<message::AssistantMessage>(c.messages[i]->value)) {
      last = i;
      break;
    }
  }
  if (last == c.messages.size()) return true;
  std::vector<const message::CallId*> calls;
  for (const auto& part : std::get<message::AssistantMessage>(c.messages[last]->value).content)
    if (const auto* call = std::get_if<message::ToolCall>(&part)) calls.push_back(&call->id);
  for (const auto* id : calls) {
    bool answered = false;
    for (std::size_t i = last + 1; i < c.messages.size() && !answered; ++i) {
      const auto* user = std::get_if<message::Message::User>(&c.messages[i]->value);
      if (!user) continue;
      for (const auto& part : user->content)
        if (const auto* result = std::get_if<message::ToolResult>(&part);
            result && result->call == *id)
          answered = true;
    }
    if (!answered) return false;
  }
  return true;
}

// The last aside that reads as a turn record decides, and asides of other kinds are skipped. A
// conversation without such a record counts as ended.
bool turn_ended(const conversation::Conversation& c) {
  for (auto it = c.asides.rbegin(); it != c.asides.rend(); ++it) {
    if (auto record = gantry_core::serve::read_turn_record(it->second))
      return record->end.has_value();
  }
  return true;
}

}  // namespace

bool at_rest(const conversation::Conversation& c) {
  // A request without an answer is accepted when the conversation is halted, but open tool calls
  // or an open turn still count against it below.
  if (ends_in_request(c) && !c.halted) return false;
  return calls_answered(c) && turn_ended(c);
}

StoreResult<std::uint64_t> replay_log_until_message(std::string_view log, std::string_view text,
                                                    std::optional<std::uint64_t> wanted) {
  conversation::Conversation c;
  bool have_header = false;
  std::uint64_t number = 0;
  std::uint64_t cut = 0;
  bool rested_with_message = false;
  auto last_is_wanted = [&] { return wanted && !c.meta.empty() && c.meta.back().id == *wanted; };
  auto holds_wanted = [&] {
    for (const auto& meta : c.meta)
      if (wanted && meta.id == *wanted) return true;
    return false;
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t nl = text.find('\n', start);
    // A last line without its line feed is left out, so `cut` stands just behind a line feed or at
    // 0.
    if (nl == std::string_view::npos) break;
    std::string_view line = text.substr(start, nl - start);
    start = nl + 1;
    // Empty lines are counted too, so that an error names the line's real place in the log.
    ++number;
    if (line.empty() || line == "\r") continue;
    if (!have_header) {
      if (auto header = check_first_line(log, line); !header)
        return std::unexpected(header.error());
      have_header = true;
      // Without a wanted message the header alone is a possible cut. With one, `cut` stays 0 until
      // the conversation rests with that message last.
      if (!wanted) cut = start;
      continue;
    }
    auto read = read_log_record(line);
    if (!read)
      return std::unexpected(
          StoreError::unreadable(std::string(log), number, std::move(read.error())));
    auto* record = std::get_if<ReadRecord>(&*read);
    if (!record) continue;
    // The first edit after the resting point ends the search, so the cut is the earliest rest with
    // the wanted message last.
    if (rested_with_message) break;
    if (auto refused =
            conversation::replay_edit(c, record->change.at.value_or(0), record->change.edit))
      return std::unexpected(StoreError::unreadable(std::string(log), number, std::move(*refused)));
    // Another message came after the wanted one before the conversation was at rest. The loop ends
    // with `cut` still 0, which `fork_log` turns into a copy without messages and so into an
    // error.
    if (wanted && holds_wanted() && !last_is_wanted()) break;
    if (at_rest(c)) {
      if (!wanted) {
        cut = start;
      } else if (last_is_wanted()) {
        cut = start;
        rested_with_message = true;
      }
    }
  }
  if (wanted && !holds_wanted() && !rested_with_message)
    return std::unexpected(other(fmt::format("the log `{}` holds no message {}", log, *wanted)));
  return cut;
}

StoreResult<ForkedLog> fork_log(SessionLog& session, std::string_view name, std::string_view source,
                                std::optional<std::uint64_t> message) {
  std::lock_guard lock(session.mutex);
  if (!session.store) return std::unexpected(other("the session is not stored"));
  LogStore& store = *session.store;
  WriterState& state = session.state;
  if (auto written = run_store_call(state, store); !written)
    return std::unexpected(written.error());
  if (!state.logging || state.failure) return std::unexpected(other("the session is not logged"));

  const std::string already = fmt::format("there is a log `{}` already", name);
  // The name is looked up among the session's open logs and then in the store. Only a `not_found`
  // from the store lets the fork go on; another read error is returned, since the name could be in
  // use.
  if (state.logs.contains(name)) return std::unexpected(other(already));
  if (auto existing = store.read_log(name); existing) {
    return std::unexpected(other(already));
  } else if (existing.error().kind != IoKind::not_found) {
    return std::unexpected(existing.error());
  }

  auto bytes = store.read_log(source);
  if (!bytes) return std::unexpected(bytes.error());
  LogIndex index = index_log_lines(*bytes);
  std::string_view complete = std::string_view(*bytes).substr(0, index.complete);
  if (complete.empty()) {
    if (message)
      return std::unexpected(other(fmt::format("the log `{}` holds no message", source)));
    LogWriter* opened = open_log(state, name);
    if (!opened) return std::unexpected(other("logging stopped"));
    ForkedLog forked;
    forked.replayed.meta = opened->meta;
    return forked;
  }

  auto cut = replay_log_until_message(source, complete, message);
  if (!cut) return std::unexpected(cut.error());
  // The source's header line ends at its first line feed after any empty lines.
  std::size_t header_end = 0;
  for (std::size_t start = 0; start < complete.size();) {
    std::size_t nl = complete.find('\n', start);
    std::string_view line = complete.substr(start, nl - start);
    start = nl + 1;
    if (!line.empty() && line != "\r") {
      header_end = start;
      break;
    }
  }
  Header header = new_header(std::string(name), std::nullopt);
  std::string copy;
  if (auto written = serialize_log_record(copy, Envelope{0, state.line_counter, now_millis()},
                                          std::nullopt, MetaRecord{header});
      !written)
    return std::unexpected(other(written.error().text()));
  // The source's header is left behind because it carries the source's own name. With `header_end`
  // 120 and `*cut` 500, the 380 bytes from 120 to 499 are copied; a cut of 0 copies nothing.
  if (*cut > header_end) copy.append(complete.substr(header_end, *cut - header_end));

  auto replayed = replay_log(name, copy);
  if (!replayed) return std::unexpected(replayed.error());
  // Nothing before the cut (a lone unanswered request, or only the header): no copy is made.
  if (replayed->conversation.messages.empty())
    return std::unexpected(other(fmt::format("the copy of the log `{}` is empty", source)));

  auto appended = store.append_log(name, 0, copy);
  if (!appended) return std::unexpected(appended.error());
  // A value in a successful result means the append at length 0 was not made as asked, and it is
  // reported as a changed log.
  if (*appended) return std::unexpected(StoreError::changed(std::string(name)));

  std::uint64_t lines = 0;
  for (char ch : copy)
    lines += ch == '\n';
  LogWriter log;
  log.written = copy.size();
  log.lines = lines;
  // These are copied out before `*replayed` is moved into the result below.
  log.meta = replayed->meta;
  log.changes = replayed->conversation.changes;
  state.logs.emplace(std::string(name), std::move(log));
  // The new header line was written with this counter's value, so it moves on once the copy is
  // stored; a fork that fails earlier leaves it as it was.
  ++state.line_counter;
  ForkedLog forked{std::move(*replayed), copy.size()};
  return forked;
}

}  // namespace gantry_memory
