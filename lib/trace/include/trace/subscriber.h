// The process's one logging facility: events (a level, a target naming the module, named fields,
// the message among them as the field "message") and the spans of span.h, delivered to the
// layers of one subscriber.
//
// A program installs its subscriber once, at start; the subscriber's maximum level decides which
// events and spans are made at all (nothing is made below it, and nothing while none is
// installed). Every layer sees every event and span that passes, on the thread that makes it.
//
//   trace::install(std::make_shared<trace::Subscriber>(trace::Level::info, layers));
//   trace::event(trace::Level::warn, "gantry_harness::host::session", "could not mark",
//                {{"agent", std::string("a-1")}});
//
// Tests install a subscriber for their own thread with `ScopedSubscriber`.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trace/span.h"

namespace trace {

struct Field {
  std::string_view name;
  FieldValue value;
};

struct Event {
  Level level = Level::info;
  std::string_view target;
  std::span<const Field> fields;  // in the order the code gave them

  // The value of the named field (the first of that name), or nullptr.
  const FieldValue* field(std::string_view name) const;
};

// A value written for people: text as it is (no quotes), numbers and booleans in their
// debugging form.
std::string render(const FieldValue& value);

std::string_view level_text(Level level);  // "TRACE" ... "ERROR"

// One layer of a subscriber. The default of every notification is to do nothing.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual void on_event(const Event& event);
  virtual void on_new_span(Span& span);
  virtual void on_enter(Span& span);
  virtual void on_exit(Span& span);
};

// Layers in the order they are told.
class Subscriber {
 public:
  Subscriber(Level max_level, std::vector<std::shared_ptr<Layer>> layers);

  Level max_level() const { return max_level_; }
  void event(const Event& event) const;
  void new_span(Span& span) const;
  void enter(Span& span) const;
  void exit(Span& span) const;

 private:
  Level max_level_;
  std::vector<std::shared_ptr<Layer>> layers_;
};

// Installs the process's subscriber (nullptr removes it) and sets the maximum level to its own;
// returns the one it replaces.
std::shared_ptr<const Subscriber> install(std::shared_ptr<const Subscriber> subscriber);

// The subscriber that the calling thread delivers to: its scoped one, else the installed one.
std::shared_ptr<const Subscriber> current_subscriber();

// While alive, the constructing thread delivers to `subscriber` and makes events and spans at
// its level, whatever the process installed.
class ScopedSubscriber {
 public:
  explicit ScopedSubscriber(std::shared_ptr<const Subscriber> subscriber);
  ~ScopedSubscriber();
  ScopedSubscriber(const ScopedSubscriber&) = delete;
  ScopedSubscriber& operator=(const ScopedSubscriber&) = delete;

 private:
  std::shared_ptr<const Subscriber> previous_;
  int previous_level_;
};

// Makes one event when its level is enabled; `message` becomes the first field, "message",
// unless it is empty.
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});
// The same with the fields given as a list (the message, if any, among them).
void event(Level level, std::string_view target, std::span<const Field> fields);

}  // namespace trace
