// The session resource's own operations, the request queue's forwarding and the session id.
#include "gantry/acp/session/session.h"

#include <algorithm>
#include <cstdlib>

#include "gantry/harness/host/session/paths.h"

namespace gantry_acp::session {

namespace agent = gantry_ecs::agent;

// The request is queued before the wake, so the loop finds it when it runs.
void forward_request(RequestSender& queue, const gantry_ecs::tasks::Wake& wake,
                     SessionRequest request) {
  queue.send(std::move(request));
  wake.wake_now();  // an editor's request is answered without the loop's pace
}

namespace {

// Each byte sequence that is not UTF-8 becomes U+FFFD, as the session id reader compares text.
std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  auto continuation = [&](std::size_t at) {
    // False past the end as well, so the loops below stop there without a length check of their
    // own.
    return at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
  };
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Stays 0 for bytes that cannot begin a character: 0x80 to 0xC1, where 0xC0 and 0xC1 could
    // only start overlong forms, and 0xF5 upwards.
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = continuation(i + k);
    // For these four leads the range of the second byte is narrower than that of a plain
    // continuation byte.
    if (valid && length >= 3) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      if (lead == 0xE0 && second < 0xA0) valid = false;  // overlong
      if (lead == 0xED && second > 0x9F) valid = false;  // surrogate
      if (lead == 0xF0 && second < 0x90) valid = false;  // overlong
      if (lead == 0xF4 && second > 0x8F) valid = false;  // beyond U+10FFFF
    }
    // One broken sequence gives one U+FFFD. For the bytes 61 E2 82 62 the E2 lacks its third byte:
    // it is replaced, 82 is skipped, and "b" is read as usual. A stray continuation byte has no
    // lead before it and gets a replacement of its own.
    if (!valid) {
      out += "\xEF\xBF\xBD";
      ++i;
      // The rest of a cut-short sequence belongs to the one replacement.
      while (continuation(i) && lead >= 0xC2 && lead <= 0xF4)
        ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace

std::optional<std::expected<std::string, std::string>> session_from_env() {
  const char* value = std::getenv("GANTRY_SESSION");
  // Unset and empty both mean that no session was asked for. That differs from an id that fails to
  // parse, which is returned as the inner error.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return gantry_harness::host::session::parse_session_id(replace_invalid_utf8(value));
}

// An agent that was not spawned beats a spawned one; among equals the smaller id wins, whatever
// the order of the rows. From "b", a spawned "a" and "c" it picks "b". Ids compare as text, so
// "10" comes before "2".
std::optional<ecs::Entity> pick_main_agent(const AgentRows& agents) {
  std::optional<ecs::Entity> best;
  const std::string* best_id = nullptr;
  bool best_spawned = false;
  for (const auto& [entity, id, spawned] : agents) {
    const bool better = !best || (spawned != best_spawned ? !spawned : id.value < *best_id);
    if (!better) continue;
    best = entity;
    best_id = &id.value;
    best_spawned = spawned;
  }
  return best;
}

bool Session::takes_notices() const {
  return client_capabilities.declares_notices();
}

// Sends without asking whether the session is open; `send_update` makes that check. Without a
// connection the update is dropped.
void Session::send_now(protocol::SessionUpdate update) const {
  if (!connection) return;
  protocol::SessionNotification notification{session_id, std::move(update), std::nullopt};
  connection->notify("session/update", protocol::encode(notification));
}

namespace {

// Where the chunk that starts at `at` ends: `chunk_text_bytes` on, back to a character's first
// byte (a run of continuation bytes that long is cut anyway).
std::size_t chunk_end(std::string_view text, std::size_t at) {
  std::size_t end = std::min(text.size(), at + chunk_text_bytes);
  if (end == text.size()) return end;
  std::size_t start = end;
  while (start > at && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  // Going back all the way to `at` would give an empty chunk, and the callers' loops would never
  // advance. The result is therefore beyond `at` whenever text is left.
  return start > at ? start : end;
}

}  // namespace

// Cuts the piece into chunks by position and leaves the text in its source until a message is
// made. The read callback only records offsets, so the later reads in `text_of` happen after this
// one has ended.
void Session::send_message_chunks(const gantry_core::completion::PieceSource& piece) {
  if (!piece.holds_piece()) return;
  const std::size_t begin = piece.end - piece.size;
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  piece.text->read(begin, piece.end, [&](std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = chunk_end(text, at);
      // The cut is relative to the piece, but stored relative to the whole text: with `begin` at
      // 100, a chunk from 0 to 40 becomes 100 to 140.
      cuts.emplace_back(begin + at, begin + end);
      at = end;
    }
  });
  for (const auto& [from, to] : cuts) {
    // Holds its own copies of the source pointer and the two offsets, because the connection may
    // call it after this function has returned.
    auto text_of = [source = piece.text, from, to] {
      return source->read(from, to, [](std::string_view bytes) { return std::string(bytes); });
    };
    // Here the text is read right away, as `send_update` either holds a finished update until the
    // session opens or finds no connection and drops it.
    if (!is_open() || !connection) {
      send_update(agent_message_chunk(text_of()));
      continue;
    }
    connection->notify_made("session/update", [id = session_id, text_of]() {
      return protocol::encode(
          protocol::SessionNotification{id, agent_message_chunk(text_of()), std::nullopt});
    });
  }
}

// The one gate for ordered updates: until the session is open they pile up in `held_updates` in
// the order they were sent.
void Session::send_update(protocol::SessionUpdate update) {
  if (!is_open()) {
    held_updates.push_back(std::move(update));
    return;
  }
  send_now(std::move(update));
}

namespace {

std::string_view severity_of(agent::NoticeLevel level) {
  switch (level) {
    case agent::NoticeLevel::Info:
      return "info";
    case agent::NoticeLevel::Warn:
      return "warning";
    case agent::NoticeLevel::Error:
      return "error";
  }
  // Reached only by a value outside the three enumerators.
  return "info";
}

protocol::ContentBlock plain_text_block(std::string text) {
  return protocol::TextContent{std::nullopt, std::move(text), std::nullopt};
}

}  // namespace

// The extra mark exists only on a notice. A client that takes none gets the same text through
// `fence_text`, without it.
void Session::fence_retry_text(std::string text, agent::NoticeLevel level) {
  if (!takes_notices()) {
    fence_text(std::move(text), level);
    return;
  }
  json::Value meta = json::Value::object();
  meta["dropsStreamed"] = true;
  send_update(protocol::Notice{std::string(severity_of(level)), std::move(text), std::nullopt,
                               std::move(meta)});
}

// Takes one of three ways: a notice if the client takes them, a message chunk inside the running
// turn, or `held_texts` when no prompt runs. `take_prompt` sends the held ones at the start of the
// next prompt.
void Session::fence_text(std::string text, agent::NoticeLevel level) {
  if (takes_notices()) {
    send_update(protocol::Notice{std::string(severity_of(level)), std::move(text), std::nullopt,
                                 std::nullopt});
    return;
  }
  if (!running_prompt) {
    held_texts.push_back(std::move(text));
    return;
  }
  send_update(agent_message_chunk(framed_notice(text)));
}

// Text of several lines is fenced so that its line breaks survive Markdown; a single line is only
// set apart by blank lines.
std::string framed_notice(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) {
    return "\n\n```text\n" + std::string(text) + "\n```\n\n";
  }
  return "\n\n" + std::string(text) + "\n\n";
}

std::vector<std::string> chunk_pieces(std::string text) {
  std::vector<std::string> pieces;
  // Also covers empty text, which gives one empty piece; the loop below would give none.
  if (text.size() <= chunk_text_bytes) {
    pieces.push_back(std::move(text));
    return pieces;
  }
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = chunk_end(text, at);
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

// Between calls `piece_` holds at most `chunk_text_bytes`, so there is room for at least one byte
// and every round makes progress. A piece that is exactly full waits, since only a further byte
// shows whether the cut would split a character.
void ChunkCutter::add(std::string_view part) {
  while (!part.empty()) {
    // A byte past a full piece says that more follows it, as the whole text would.
    const std::size_t take = std::min(part.size(), chunk_text_bytes + 1 - piece_.size());
    piece_.append(part.substr(0, take));
    part.remove_prefix(take);
    if (piece_.size() <= chunk_text_bytes) continue;
    const std::size_t end = chunk_end(piece_, 0);
    std::string rest = piece_.substr(end);
    piece_.resize(end);
    // The exchange is done before the call, so `piece_` already holds the remainder while `send_`
    // runs.
    send_(std::exchange(piece_, std::move(rest)));
  }
}

// Sends whatever is left. That is empty only if no text was added, which matches the single empty
// piece of `chunk_pieces`.
void ChunkCutter::finish() {
  send_(std::exchange(piece_, std::string()));
}

protocol::SessionUpdate agent_message_chunk(std::string text) {
  protocol::AgentMessageChunk chunk;
  chunk.content = plain_text_block(std::move(text));
  return chunk;
}

protocol::SessionUpdate agent_thought_chunk(std::string text) {
  protocol::AgentThoughtChunk chunk;
  chunk.content = plain_text_block(std::move(text));
  return chunk;
}

}  // namespace gantry_acp::session
