// The result sink's once-only answer and the handler's kind refusal.
#include "gantry/core/serve/call.h"

#include <fmt/format.h>

namespace gantry_core::serve {

ResultSink& ResultSink::operator=(ResultSink&& other) noexcept {
  if (this != &other) {
    ResultSink gone(std::move(*this));  // an open sink replaced here is cancelled
    receiver_ = std::move(other.receiver_);
    state_ = std::exchange(other.state_, State::none);
  }
  return *this;
}

ResultSink::~ResultSink() {
  if (state_ != State::open || !receiver_) return;
  state_ = State::answered;
  // A sink drops from destructors of streams and slots, where nothing may escape.
  try {
    receiver_->deliver(ReadyOutcome::failure(
        serve_failure(FailureKind::cancelled, std::string(cancelled_dispatch_message))));
  } catch (...) {
  }
}

bool ResultSink::deliver(ReadyOutcome outcome) {
  if (state_ != State::open) return false;
  state_ = State::answered;
  receiver_->deliver(std::move(outcome));
  return true;
}

void ResultSink::observe_item(const StreamItem& item, std::optional<ReadyOutcome> settled) {
  if (!receiver_) return;
  if (settled) {
    if (state_ != State::open)
      settled.reset();
    else
      state_ = State::answered;
  }
  receiver_->observe_item(item, std::move(settled));
}

ServeFailure handler_unavailable(EffectKind handler_kind, const ServedRequest& request) {
  return serve_failure(FailureKind::handler_unavailable,
                       fmt::format("a {} handler cannot serve a `{}` effect",
                                   kind_name(handler_kind), request.shown_kind()));
}

}  // namespace gantry_core::serve
