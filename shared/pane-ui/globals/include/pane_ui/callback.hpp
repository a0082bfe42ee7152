// Callbacks between the markup and the program: a global or a window root raises one, the program
// installs the one handler that answers it.
//
// A callback holds at most one handler; installing a new handler replaces the old one. Raising a
// callback without a handler does nothing and yields the result type's default (an empty text, 0,
// false). A handler may replace or clear itself while it runs.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace pane_ui {

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  using Handler = std::function<R(Args...)>;

  void set_handler(Handler handler) {
    handler_ = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
  }
  void clear_handler() { handler_.reset(); }
  bool has_handler() const { return handler_ != nullptr; }

  R operator()(Args... args) const {
    // The handler is kept alive by this copy even when it replaces itself while running.
    std::shared_ptr<const Handler> handler = handler_;
    if (!handler) return R{};
    return (*handler)(std::forward<Args>(args)...);
  }

 private:
  std::shared_ptr<const Handler> handler_;
};

}  // namespace pane_ui

// Inside a QObject: a callback member that C++ raises by calling it and installs a handler on with
// set_handler, and that QML calls as an invokable method of the same name. The meta-object
// compiler sees the invokable, the compiler the member; the generated call `obj->name(args)` works
// on both.
#ifdef Q_MOC_RUN
#define PANE_CALLBACK(name, R, ...) Q_INVOKABLE R name(__VA_ARGS__);
#else
#define PANE_CALLBACK(name, R, ...) ::pane_ui::Callback<R(__VA_ARGS__)> name;
#endif
