// A latch: a flag set once and for all, that any number of coroutines wait on.
//
//   async::Latch ended;                 // not set
//   async::Latch seen = ended;          // a second handle of the same flag
//   co_await seen.wait();               // on a runtime: returns once set (at once when it is)
//   ended.set();                        // any thread; every waiter resumes, first come first
//   if (ended.is_set()) ...             // any thread
//
// Copies of a `Latch` are handles of one flag: dropping a handle sets nothing. A second `set`
// does nothing. A cancelled wait leaves the latch and finishes with asio's operation_aborted.
//
// `wait` keeps the flag alive until it ends; `wait_keeping` keeps the object the latch sits in
// alive as well. `wait_weakly` keeps neither, for a flag that may never be set: a waiter that
// held it would keep it, and itself, alive for good. When the last handle of such a flag goes,
// its weak waiters go unfinished with it, and their coroutines with them.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

namespace async {

class Latch {
 public:
  Latch();

  // Sets the flag and finishes every waiter, in the order they began to wait, after the latch's
  // lock is let go. True when this call set it; false when it was set already.
  bool set() const;
  bool is_set() const;

  // Returns once the flag is set; the wait holds the flag.
  asio::awaitable<void> wait() const;
  // The same, holding `holder` instead: the object that this latch is a member of, which others
  // reach only while it lives (a stop signal's children, a channel's receiver).
  asio::awaitable<void> wait_keeping(std::shared_ptr<void> holder) const;
  // The same, holding the flag weakly; a flag already gone when the wait starts counts as set.
  asio::awaitable<void> wait_weakly() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace async
