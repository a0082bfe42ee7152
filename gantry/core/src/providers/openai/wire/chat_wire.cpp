#include "gantry/core/providers/openai/wire/chat_wire.h"

#include <optional>
#include <utility>
#include <variant>

#include "gantry/core/providers/openai/cut_pairs.h"
#include "gantry/core/providers/openai/wire/chat_finish.h"
#include "gantry/core/providers/openai/wire/chat_read.h"
#include "gantry/core/providers/openai/wire/chat_recorder.h"
#include "gantry/core/providers/openai/wire/chat_reply.h"

namespace gantry_core::providers::openai {
namespace {

using completion::CompletionError;
using completion::SharedReply;

// The first half of a surrogate pair that ended a delta's text, written as its escape: an
// upstream that cuts its texts by UTF-16 units may send the pair's halves in two chunks, which
// read one by one would be two U+FFFD.
struct HeldHalf {
  std::string escape;  // "\ud83d"
  std::string field;   // the delta's member it ended ("content", "reasoning_content", ...)
};

bool is_json_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A string value of a member of a chunk's "delta" object: its member's name (as written) and
// the places of its quotes.
struct DeltaText {
  std::string_view field;
  std::size_t open = 0;
  std::size_t close = 0;
};

// The text members of the delta objects in a payload, in order, found by walking its strings
// and brackets (what a string holds is skipped whole, so a text that looks like JSON is text).
std::vector<DeltaText> delta_texts(std::string_view payload) {
  static constexpr std::string_view fields[] = {"content", "reasoning_content", "reasoning",
                                                "reasoning_text", "refusal"};
  std::vector<DeltaText> found;
  std::vector<std::string_view> objects;  // the member each open object is the value of
  std::string_view key;
  bool after_colon = false;
  std::size_t i = 0;
  while (i < payload.size()) {
    const char c = payload[i];
    if (c == '"') {
      const std::size_t open = i++;
      while (i < payload.size() && payload[i] != '"')
        i += payload[i] == '\\' ? 2 : 1;
      if (i >= payload.size()) break;  // cut short: the reader tells it
      const std::size_t close = i++;
      std::size_t next = i;
      while (next < payload.size() && is_json_blank(payload[next]))
        ++next;
      if (!after_colon && next < payload.size() && payload[next] == ':') {
        key = payload.substr(open + 1, close - open - 1);
        after_colon = true;
        i = next + 1;
        continue;
      }
      if (after_colon && !objects.empty() && objects.back() == "delta" &&
          std::ranges::find(fields, key) != std::end(fields)) {
        found.push_back({key, open, close});
      }
      after_colon = false;
      continue;
    }
    if (c == '{') {
      objects.push_back(after_colon ? key : std::string_view());
    } else if (c == '}') {
      if (!objects.empty()) objects.pop_back();
    }
    if (!is_json_blank(c)) after_colon = false;
    ++i;
  }
  return found;
}

// Joins the halves of a surrogate pair that an upstream sent in two chunks: a delta text ending
// in a pair's first half gives it up to `held`, and the next text of the same member takes it
// back at its start (where, followed by the second half, it reads as the character; alone, as
// U+FFFD, as it would have read in its own chunk). A half that ends the reply's last text of its
// member, which no later text takes, is no character and is left out.
void join_cut_pairs(std::string& payload, std::optional<HeldHalf>& held) {
  if (held) {
    for (const DeltaText& text : delta_texts(payload)) {
      if (text.field != held->field) continue;
      payload.insert(text.open + 1, held->escape);
      held.reset();
      break;
    }
  }
  for (const DeltaText& text : delta_texts(payload)) {
    const std::optional<std::size_t> start = first_half_at_end(payload, text.open, text.close);
    if (!start) continue;
    held = HeldHalf{payload.substr(*start, 6), std::string(text.field)};
    payload.erase(*start, 6);
    break;
  }
}

class ChatReader final : public driver::ReplyReader {
 public:
  explicit ChatReader(const catalog::openai::Quirks& quirks) { state_.quirks = quirks; }

  void open_accumulator() override { recording_ = true; }

  driver::Decoded decode(gantry_http::BodyRecord& frame) override {
    join_cut_pairs(frame.bytes, held_half_);
    ChatPayload payload = classify_owned_chat_payload(std::move(frame.bytes),
                                                      state_.quirks.accepts_bare_string_reply);
    if (auto* failure = std::get_if<ChatPayload::ParseFailure>(&payload.kind)) {
      return {driver::Decoded::Undecodable{std::move(failure->error)}};
    }
    if (auto* other = std::get_if<ChatPayload::Other>(&payload.kind)) {
      return {driver::Decoded::Unmodeled{std::move(other->object), std::move(other->value)}};
    }
    pending_ = std::move(payload);
    return {driver::Decoded::Event{json::Value()}};
  }

  // Chunks and whole replies go into the record; a bare text reply leaves the call without one.
  void fold(const json::Value& /*event*/) override {
    if (!pending_) return;
    if (const auto* chunk = std::get_if<ChatPayload::Chunk>(&pending_->kind)) {
      record_chat_payload(record_, chunk->value);
    } else if (const auto* whole = std::get_if<ChatPayload::WholeReply>(&pending_->kind)) {
      record_chat_payload(record_, whole->value);
    } else if (std::holds_alternative<ChatPayload::BareText>(pending_->kind)) {
      record_.no_record = true;
    }
  }

  std::expected<bool, CompletionError> handle(json::Value /*event*/, SharedReply& shared) override {
    if (!pending_) return false;
    ChatPayload payload = std::move(*pending_);
    pending_.reset();
    auto step = read_chat_chunk(state_, payload, shared);
    if (!step) return std::unexpected(std::move(step.error()));
    if (*step == ChatStep::more) return false;
    if (auto failed = finish_chat_reply(state_, shared)) return std::unexpected(std::move(*failed));
    return true;
  }

  std::optional<json::Value> reply_object() override {
    if (!recording_) return std::nullopt;
    json::Value object = assemble_chat_reply_json(std::exchange(record_, ChatReplyAcc{}));
    if (object.is_null()) return std::nullopt;
    return object;
  }

  // A body that ends after the reply's finish was seen still ends the reply: the calls still
  // pending are settled as final and the reply is finished.
  std::optional<std::expected<bool, CompletionError>> end_of_body(SharedReply& shared) override {
    if (!state_.finish_seen) return std::nullopt;
    if (auto failed = settle_pending_tool_calls(state_, shared, true)) {
      return std::expected<bool, CompletionError>(std::unexpected(std::move(*failed)));
    }
    if (auto failed = finish_chat_reply(state_, shared)) {
      return std::expected<bool, CompletionError>(std::unexpected(std::move(*failed)));
    }
    return std::expected<bool, CompletionError>(true);
  }

 private:
  ChatStreamState state_;
  ChatReplyAcc record_;
  std::optional<ChatPayload> pending_;
  std::optional<HeldHalf> held_half_;  // the first half of a pair a delta text ended in
  bool recording_ = false;
};

}  // namespace

std::unique_ptr<driver::ReplyReader> make_chat_reader(const catalog::openai::Quirks& quirks) {
  return std::make_unique<ChatReader>(quirks);
}

std::expected<driver::WrittenRequest, CompletionError> ChatWire::write_request(
    const completion::CompletionRequest& prepared, bool stream) const {
  auto written = prepare_chat_request(chat(), prepared, stream);
  if (!written) return std::unexpected(std::move(written.error()));
  auto posted = driver::post_written_request(std::move(written->url), std::move(written->body),
                                             written->headers);
  if (!posted) return std::unexpected(std::move(posted.error()));
  driver::WrittenRequest out = std::move(*posted);
  out.framing = stream ? 0 : 2;
  out.request_id_header = std::move(written->request_id_header);
  out.frame_hook = record_chat_reply;
  return out;
}

std::unique_ptr<driver::ReplyReader> ChatWire::open_reader(bool /*stream*/) const {
  return make_chat_reader(chat().provider.dialect.quirks);
}

}  // namespace gantry_core::providers::openai
