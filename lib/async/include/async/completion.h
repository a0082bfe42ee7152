// One-shot completions of asio operations that may be finished from any thread.
//
// The runtime's own operations (a task's end, a channel's next value, an HTTP transfer's next
// chunk) are produced on one thread and awaited on another. `Completion` holds an operation's
// handler with a work guard on the handler's own executor and always posts the handler there, so
// the waiting coroutine resumes on its executor and never inline under the producer's locks.
// `initiate` turns such a producer into an asio operation that works with `asio::use_awaitable`
// and any other completion token.
#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

namespace async {

namespace detail {

// The executor a strand runs on, or `executor` itself when it is no strand.
template <class Executor>
auto unshared_executor(const Executor& executor) {
  if constexpr (std::is_same_v<Executor, asio::any_io_executor>) {
    if (const auto* strand = executor.template target<asio::strand<asio::any_io_executor>>())
      return asio::any_io_executor(strand->get_inner_executor());
    if (const auto* strand =
            executor.template target<asio::strand<asio::io_context::executor_type>>())
      return asio::any_io_executor(strand->get_inner_executor());
    return executor;
  } else {
    return executor;
  }
}

template <class Inner>
Inner unshared_executor(const asio::strand<Inner>& executor) {
  return executor.get_inner_executor();
}

}  // namespace detail

template <class... Args>
class Completion {
 public:
  Completion() = default;

  template <class Handler>
  explicit Completion(Handler&& handler) {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    fn_ = [handler = std::forward<Handler>(handler), work = std::move(work)](Args... args) mutable {
      // A task's handler runs on a strand, and a strand's copies share one record that the last
      // copy frees through its runtime. Once the handler is posted, the waiting side may finish
      // and drop the runtime at any moment, so the producing thread must by then hold no copy of
      // the strand: it posts to the runtime's own executor (whose copies share nothing), and the
      // handler's executor is entered from there, on the runtime's thread.
      auto through = detail::unshared_executor(work.get_executor());
      asio::post(through, [handler = std::move(handler), work = std::move(work),
                           values = std::make_tuple(std::move(args)...)]() mutable {
        auto executor = work.get_executor();
        asio::dispatch(executor, [handler = std::move(handler), work = std::move(work),
                                  values = std::move(values)]() mutable {
          std::apply(std::move(handler), std::move(values));
        });
      });
    };
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }

  // The function that finishes the operation, to be called once; the completion is empty
  // afterwards. For a keeper of completions that stores plain functions and would otherwise wrap
  // the completion's own function once more.
  std::move_only_function<void(Args...)> release() && { return std::exchange(fn_, nullptr); }

  // Finishes the operation once; the completion is empty afterwards.
  void operator()(Args... args) {
    auto fn = std::move(fn_);
    fn_ = nullptr;
    fn(std::move(args)...);
  }

 private:
  std::move_only_function<void(Args...)> fn_;
};

// Starts an asio operation with the signature void(Args...). `start` receives the completion and
// the handler's cancellation slot (possibly unconnected) and must finish the completion exactly
// once, from any thread.
template <class... Args, class Token, class Start>
auto initiate(Token&& token, Start start) {
  return asio::async_initiate<Token, void(Args...)>(
      [start = std::move(start)](auto handler) mutable {
        asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
        start(Completion<Args...>(std::move(handler)), slot);
      },
      token);
}

}  // namespace async
