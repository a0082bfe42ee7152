// A FIFO of deferred world operations. Each system owns one (applied right after the system runs);
// the world owns one for hooks and observers (applied at the end of the world operation that ran
// them). Applying a queue is depth first: what a command's operations set off runs before the
// queue's next command (see World::flush).
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/error.h"

namespace ecs {

class World;

// A move-only callable over the world. (std::move_only_function cannot name the incomplete World
// in g++ 12's library.)
class CommandFn {
 public:
  CommandFn() = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, CommandFn>)
      CommandFn(F function)  // NOLINT: implicit from any callable
      : impl_(std::make_unique<Impl<F>>(std::move(function))) {}

  Result operator()(World& world) { return impl_->call(world); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual Result call(World& world) = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : function(std::move(f)) {}
    Result call(World& world) override { return function(world); }
    F function;
  };
  std::unique_ptr<Base> impl_;
};

struct Command {
  CommandFn apply;
  // Names the command in error reports; composed only when an error is reported.
  std::string (*name)() = nullptr;
};

class CommandQueue {
 public:
  void push(Command command) { commands_.push_back(std::move(command)); }
  bool empty() const { return head_ == commands_.size(); }
  std::size_t size() const { return commands_.size() - head_; }

  Command pop_front() {
    Command command = std::move(commands_[head_++]);
    if (head_ == commands_.size()) {
      commands_.clear();
      head_ = 0;
    }
    return command;
  }
  void append(CommandQueue&& other) {
    while (!other.empty())
      push(other.pop_front());
  }

 private:
  std::vector<Command> commands_;
  std::size_t head_ = 0;
};

}  // namespace ecs
