// Helpers of the serve tests: a sink that keeps what it receives, futures polled to the end,
// and small builders of requests, failures and replies.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/core/serve/call.h"
#include "gantry/core/serve/dispatch.h"

namespace gantry_core::serve::testing {

struct SinkLog {
  std::vector<ReadyOutcome> delivered;
  std::vector<std::pair<StreamItem, std::optional<ReadyOutcome>>> observed;
};

class LoggingReceiver final : public SinkReceiver {
 public:
  explicit LoggingReceiver(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
  void deliver(ReadyOutcome outcome) override { log_->delivered.push_back(std::move(outcome)); }
  void observe_item(const StreamItem& item, std::optional<ReadyOutcome> settled) override {
    log_->observed.emplace_back(item, std::move(settled));
  }

 private:
  std::shared_ptr<SinkLog> log_;
};

inline ResultSink logging_sink(const std::shared_ptr<SinkLog>& log) {
  return ResultSink(std::make_unique<LoggingReceiver>(log));
}

// Polls until ready; every test future here finishes without waiting.
template <class T>
T run(Future<T>& future) {
  for (int i = 0; i < 1000; ++i) {
    if (auto value = future.poll([] {})) return std::move(*value);
  }
  ADD_FAILURE() << "the future did not finish";
  std::abort();
}

inline std::vector<StreamItem> drain(ServedStream& stream) {
  std::vector<StreamItem> items;
  for (;;) {
    StreamPoll next = stream.poll_next([] {});
    if (next.state == StreamPoll::State::ended) return items;
    if (next.state == StreamPoll::State::item) items.push_back(std::move(*next.item));
  }
}

inline StreamItem text_delta(std::string text) {
  return {StreamItem::BlockDelta{0, BlockKind::text, std::move(text)}};
}

inline std::shared_ptr<const completion::CompletionReply> reply_with_text(std::string text) {
  auto reply = std::make_shared<completion::CompletionReply>();
  reply->content.push_back(completion::message::Text{std::move(text), std::nullopt, std::nullopt});
  reply->origin = completion::message::Origin{"chat", "openai", "gpt", {}, {}, {}};
  return reply;
}

inline std::string message_of(const ReadyOutcome& outcome) {
  return outcome.as_failure() ? outcome.as_failure()->message : "(answer)";
}

}  // namespace gantry_core::serve::testing
