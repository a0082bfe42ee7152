// Reading a reply stream whole (`collect_reply`) and in its serving form.
#include <memory>
#include <optional>
#include <utility>

#include "gantry/core/driver/finish.h"
#include "gantry/core/driver/reply_stream.h"

namespace gantry_core::completion {
namespace {

// Polls the stream to its end, then builds the reply from the shared record.
class CollectState {
 public:
  explicit CollectState(ReplyStream stream) : stream_(std::move(stream)) {}

  std::optional<Collected> poll(const serve::Waker& wake) {
    while (true) {
      auto next = stream_.poll_lean(wake);
      if (next.state == ReplyPoll::State::pending) return std::nullopt;
      if (next.state == ReplyPoll::State::ended) break;
      if (auto* failed = std::get_if<ReplyEvent::Failed>(&next.event->value)) {
        return finish_failed(failed->error);
      }
    }
    return finish();
  }

 private:
  std::vector<std::string> parts() {
    std::lock_guard lock(stream_.shared()->mutex);
    return stream_.shared()->state.response_parts;
  }

  Collected finish_failed(CompletionError error) {
    return {std::unexpected(std::move(error)), parts()};
  }

  Collected finish() {
    auto response_parts = parts();
    if (stream_.stored_error()) return {std::unexpected(*stream_.stored_error()), response_parts};
    std::shared_ptr<SharedReply> shared = stream_.shared();
    if (shared.use_count() > 2) {  // this copy and the stream's own
      return {std::unexpected(CompletionError::response_error("the reply is still being read")),
              std::move(response_parts)};
    }
    SharedReply::State state;
    {
      std::lock_guard lock(shared->mutex);
      state = std::move(shared->state);
    }
    if (state.finished) return {std::move(*state.finished), std::move(response_parts)};
    if (!state.end)
      return {std::unexpected(CompletionError(CompletionError::IncompleteReply{})),
              std::move(response_parts)};
    std::optional<json::Value> object =
        state.whole_body ? std::move(state.whole_body) : std::move(state.final_object);
    return {driver::finish_streamed_reply(std::move(state.record), *state.end,
                                          std::move(state.request_id), std::move(object)),
            std::move(response_parts)};
  }

  ReplyStream stream_;
};

bool incomplete(const CompletionError& error) {
  return error.get<CompletionError::IncompleteReply>() != nullptr;
}

serve::BlockKind block_kind(const message::AssistantContent& content) {
  if (std::holds_alternative<message::Reasoning>(content)) return serve::BlockKind::reasoning;
  if (std::holds_alternative<message::ToolCall>(content)) return serve::BlockKind::tool_call;
  return serve::BlockKind::text;
}

// The serving form: start item pending, reading events, collecting, ended.
class ServedReply final : public serve::ServedStream {
 public:
  ServedReply(ReplyStream stream, message::Origin origin)
      : stream_(std::move(stream)), origin_(std::move(origin)) {}

  serve::StreamPoll poll_next(const serve::Waker& wake) override {
    using serve::StreamItem;
    using serve::StreamPoll;
    if (phase_ == Phase::start) {
      phase_ = Phase::reading;
      return StreamPoll::of(StreamItem{StreamItem::OriginItem{origin_}});
    }
    while (phase_ == Phase::reading) {
      auto next = stream_->poll_lean(wake);
      if (next.state == ReplyPoll::State::pending) return StreamPoll::pending();
      if (next.state == ReplyPoll::State::ended) {
        collect_ = std::make_unique<CollectState>(std::move(*stream_));
        stream_.reset();
        phase_ = Phase::collecting;
        break;
      }
      if (auto item = served_item(std::move(*next.event))) return StreamPoll::of(std::move(*item));
      if (phase_ == Phase::ended) return StreamPoll::ended();
    }
    if (phase_ == Phase::collecting) {
      auto collected = collect_->poll(wake);
      if (!collected) return StreamPoll::pending();
      collect_.reset();
      phase_ = Phase::ended;
      if (!collected->result) {
        if (incomplete(collected->result.error())) return StreamPoll::ended();
        return StreamPoll::of(
            StreamItem{StreamItem::Failure{to_error_record(collected->result.error())}});
      }
      // Made as a mutable object though shared as a const one: its last holder may take its
      // content instead of copying it.
      return StreamPoll::of(StreamItem{
          StreamItem::Final{std::make_shared<CompletionReply>(std::move(*collected->result))}});
    }
    return StreamPoll::ended();
  }

 private:
  enum class Phase : std::uint8_t { start, reading, collecting, ended };

  // The stream item of one event; none for an event the serve layer has no block for (an image
  // or opaque item is carried by the final reply) and after a failure. Only a tool call's block
  // ends with its part.
  std::optional<serve::StreamItem> served_item(ReplyEvent event) {
    using serve::BlockKind;
    using serve::StreamItem;
    return std::visit(
        [&](auto&& e) -> std::optional<StreamItem> {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, ReplyEvent::Failed>) {
            stream_.reset();
            phase_ = Phase::ended;
            if (incomplete(e.error)) return std::nullopt;
            return StreamItem{StreamItem::Failure{to_error_record(e.error)}};
          } else if constexpr (std::is_same_v<E, ReplyEvent::RawPayload>) {
            return StreamItem{StreamItem::Raw{std::move(e.value)}};
          } else if constexpr (std::is_same_v<E, ReplyEvent::ItemStarted>) {
            if (e.kind > ItemKind::tool_call) return std::nullopt;
            auto kind = static_cast<BlockKind>(e.kind);
            return StreamItem{
                StreamItem::BlockStart{e.position, kind, std::nullopt,
                                       kind == BlockKind::tool_call ? e.name : std::nullopt}};
          } else if constexpr (std::is_same_v<E, ReplyEvent::TextDelta>) {
            return StreamItem{StreamItem::BlockDelta{e.position, BlockKind::text, std::move(e.text),
                                                     std::move(e.source)}};
          } else if constexpr (std::is_same_v<E, ReplyEvent::ReasoningDelta>) {
            return StreamItem{
                StreamItem::BlockDelta{e.position, BlockKind::reasoning, std::move(e.text)}};
          } else if constexpr (std::is_same_v<E, ReplyEvent::ToolInputDelta>) {
            return StreamItem{
                StreamItem::BlockDelta{e.position, BlockKind::tool_call, std::move(e.text)}};
          } else if constexpr (std::is_same_v<E, ReplyEvent::ItemFinished>) {
            if (std::holds_alternative<message::Image>(e.content) ||
                std::holds_alternative<message::Opaque>(e.content)) {
              return std::nullopt;
            }
            auto kind = block_kind(e.content);
            // A text or reasoning block's pieces carried its text and the final reply carries
            // the part: the block ends without a copy of a long reply (and of its native
            // record) of its own, which would live on beside the reply's while views read it.
            if (kind != BlockKind::tool_call) {
              return StreamItem{StreamItem::BlockEnd{e.position, kind, std::nullopt}};
            }
            return StreamItem{StreamItem::BlockEnd{e.position, kind, std::move(e.content)}};
          } else {
            return std::nullopt;
          }
        },
        std::move(event.value));
  }

  std::optional<ReplyStream> stream_;
  message::Origin origin_;
  Phase phase_ = Phase::start;
  std::unique_ptr<CollectState> collect_;
};

}  // namespace

serve::BoxFuture<Collected> collect_reply(ReplyStream stream) {
  auto state = std::make_shared<CollectState>(std::move(stream));
  return serve::poll_fn<Collected>([state](const serve::Waker& wake) { return state->poll(wake); });
}

serve::BoxStream serve_reply_stream(ReplyStream stream, message::Origin origin) {
  return std::make_unique<ServedReply>(std::move(stream), std::move(origin));
}

}  // namespace gantry_core::completion
