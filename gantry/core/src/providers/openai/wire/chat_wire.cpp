#include "gantry/core/providers/openai/wire/chat_wire.h"

#include <optional>
#include <utility>
#include <variant>

#include "gantry/core/providers/openai/wire/chat_finish.h"
#include "gantry/core/providers/openai/wire/chat_read.h"
#include "gantry/core/providers/openai/wire/chat_recorder.h"
#include "gantry/core/providers/openai/wire/chat_reply.h"

namespace gantry_core::providers::openai {
namespace {

using completion::CompletionError;
using completion::SharedReply;

class ChatReader final : public driver::ReplyReader {
 public:
  explicit ChatReader(const catalog::openai::Quirks& quirks) { state_.quirks = quirks; }

  void open_accumulator() override { recording_ = true; }

  driver::Decoded decode(gantry_http::BodyRecord& frame) override {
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
