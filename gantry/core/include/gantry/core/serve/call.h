// The call context of a served call, its result sink and the handler interface.
//
// The effect pipeline builds a `CallContext` for each call and moves it into the handler's
// future. Its shared members are each guarded by their own mutex, held only to move one value
// in or out, and no lock is taken while another is held. The `ResultSink` is the pipeline's
// receiver of the call's outcome: it is answered at most once, and an open sink that goes
// unanswered delivers the `Cancelled` failure as it drops.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/completion/poll.h"
#include "gantry/core/completion/served.h"
#include "gantry/core/serve/footprint.h"
#include "json/json.h"

namespace gantry_core::serve {

// A value held under its own mutex; the lock is held only to move a value in or out.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Puts `value` in and gives back what was held.
  T replace(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }
  // Moves the value out, leaving a default one.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// A shared typed value in an extension list. Readers find one by its type, in list order.
class Extension {
 public:
  virtual ~Extension() = default;
  // The type's name as extension values print it.
  virtual std::string_view type_name() const = 0;
};

using Extensions = std::vector<std::shared_ptr<Extension>>;

// The first entry of type `T`, or null.
template <class T>
std::shared_ptr<T> find_extension(const Extensions& list) {
  for (const auto& entry : list) {
    if (auto found = std::dynamic_pointer_cast<T>(entry)) return found;
  }
  return nullptr;
}

// The receiving object behind a result sink.
class SinkReceiver {
 public:
  virtual ~SinkReceiver() = default;
  virtual void deliver(ReadyOutcome outcome) = 0;
  // Every item of a stream the consumer asked for, with the outcome when the item settled it.
  virtual void observe_item(const StreamItem& item, std::optional<ReadyOutcome> settled) = 0;
};

inline constexpr std::string_view cancelled_dispatch_message =
    "the consumer cancelled the dispatch before it was answered";

class ResultSink {
 public:
  enum class State : std::uint8_t { open = 0, answered = 1, none = 2 };

  ResultSink() = default;  // no sink
  explicit ResultSink(std::unique_ptr<SinkReceiver> receiver)
      : receiver_(std::move(receiver)), state_(receiver_ ? State::open : State::none) {}
  ResultSink(ResultSink&& other) noexcept
      : receiver_(std::move(other.receiver_)), state_(std::exchange(other.state_, State::none)) {}
  ResultSink& operator=(ResultSink&& other) noexcept;
  ResultSink(const ResultSink&) = delete;
  ResultSink& operator=(const ResultSink&) = delete;
  // An open sink delivers the Cancelled failure as it goes.
  ~ResultSink();

  State state() const { return state_; }
  bool is_open() const { return state_ == State::open; }
  // Delivers to an open sink and marks it answered; false (the outcome dropped) otherwise.
  bool deliver(ReadyOutcome outcome);
  // Hands an item to the receiver; with `settled`, an open sink is marked answered by it.
  void observe_item(const StreamItem& item, std::optional<ReadyOutcome> settled);

 private:
  std::unique_ptr<SinkReceiver> receiver_;
  State state_ = State::none;
};

using ResultSlot = Guarded<std::optional<ResultSink>>;
using OutcomeSlot = Guarded<std::optional<ReadyOutcome>>;

// How many serve futures hold a context.
struct SenderCount {
  std::atomic<std::uint64_t> count{0};
};

struct CallContext {
  Extensions extensions;
  std::shared_ptr<SenderCount> sender = std::make_shared<SenderCount>();
  // The serve layer that replaced the call's outcome; the serve core passes it on untouched.
  std::shared_ptr<Guarded<std::optional<std::string>>> replaced_by =
      std::make_shared<Guarded<std::optional<std::string>>>();
  std::shared_ptr<void> handle;  // passed to the model by the model handler
  std::uint64_t call_word = 0;
  std::shared_ptr<ResultSlot> result_slot;
  std::shared_ptr<OutcomeSlot> outcome_slot;
  std::uint8_t reserved = 0;   // not read by the serve core
  bool dispatch_flag = false;  // the consumer wants the outcome as a stream in every case
};

// An entry of a handler's extras list, and of the record list a recorder is given.
struct ExtraEntry {
  std::vector<std::string> path;
  json::Value value;
  std::shared_ptr<void> handle;
};

// What a handler serves, for the tool machinery and the records.
struct HandlerDefinition {
  struct Tool {
    std::string name;
    std::string description;
    std::optional<std::pair<std::string, json::Value>> extra;  // the tool adapters leave it out
    json::Value parameters;
    bool operator==(const Tool&) const = default;
  };
  struct Model {
    std::shared_ptr<const std::string> name;
    bool first_flag = false;
    bool second_flag = false;
  };
  std::vector<std::string> layers;  // serve layers around the handler, outermost first
  std::variant<Tool, Model> served;
  std::shared_ptr<const std::string> label;  // "tool:" + name, or "model:" + name
};

// Serves the calls of one tool or model. Shared by all its calls and never changed by them.
class EffectHandler {
 public:
  virtual ~EffectHandler() = default;
  virtual HandlerDefinition describe() const = 0;
  // The call's future; building it does no other work. It yields what `dispatch_served_call`
  // made of the handler's outcome.
  virtual BoxFuture<ServedOutcome> call(ServedRequest request, CallContext context) const = 0;
  // What this call touches from its final arguments; none lets the tool's own footprint hold.
  virtual std::optional<Touches> footprint(const ServedRequest& request) const = 0;
  virtual std::vector<ExtraEntry> extras(const ServedRequest& request) const = 0;
};

// "a {} handler cannot serve a `{}` effect" (HandlerUnavailable).
ServeFailure handler_unavailable(EffectKind handler_kind, const ServedRequest& request);

}  // namespace gantry_core::serve
