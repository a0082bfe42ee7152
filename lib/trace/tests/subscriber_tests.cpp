/*
 * Runs events and spans through a scoped subscriber and compares what its layers were told, then
 * checks the text made from values and whole events. `Recorder` turns each notification into one
 * line of a `Seen` that the test owns, so order and content are compared together. The formatting
 * tests call `render` and `format_line` directly, with a fixed time, and need no subscriber.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "trace/format.h"
#include "trace/subscriber.h"

namespace trace {
namespace {

struct Seen {
  std::vector<std::string> lines;
};

class Recorder final : public Layer {
 public:
  // Keeps a reference, so the `Seen` must outlive the layer; the test declares both before the
  // scope that owns the layers.
  explicit Recorder(Seen& seen) : seen_(seen) {}
  void on_event(const Event& event) override {
    seen_.lines.push_back("event " + std::string(level_text(event.level)) + " " +
                          std::string(event.target) + " " +
                          (event.field("message") ? render(*event.field("message")) : "-"));
  }
  void on_new_span(Span& span) override { seen_.lines.push_back("new " + span.name()); }
  void on_enter(Span& span) override { seen_.lines.push_back("enter " + span.name()); }
  void on_exit(Span& span) override { seen_.lines.push_back("exit " + span.name()); }

 private:
  Seen& seen_;
};

TEST(Subscriber, delivers_events_and_spans_at_or_above_its_level_to_every_layer) {
  Seen first;
  Seen second;
  ScopedSubscriber scope(std::make_shared<Subscriber>(
      Level::info, std::vector<std::shared_ptr<Layer>>{std::make_shared<Recorder>(first),
                                                       std::make_shared<Recorder>(second)}));
  // Debug is below the scope's info, so this leaves no line in `expected`.
  event(Level::debug, "m", "hidden");
  event(Level::warn, "m", "shown", {{"count", std::uint64_t{3}}});
  static const CallSite site{"system", "ecs", Level::info, {"name"}};
  {
    auto span = open_span(site, nullptr, {{"name", std::string("tick")}});
    ASSERT_TRUE(span);
    EXPECT_EQ(span->value("name"), FieldValue(std::string("tick")));
    // Destroyed first at the end of the block, which puts "exit system" in the list before the
    // comparison.
    Entered entered(span);
  }
  // The count field is absent because `Recorder` writes only the message.
  const std::vector<std::string> expected{"event WARN m shown", "new system", "enter system",
                                          "exit system"};
  EXPECT_EQ(first.lines, expected);
  EXPECT_EQ(second.lines, expected);
}

TEST(Subscriber, nothing_is_made_without_a_subscriber) {
  // Holds only while nothing is installed and no scope is alive on this thread; other tests must
  // leave it so.
  EXPECT_FALSE(current_subscriber());
  static const CallSite site{"s", "t", Level::error, {}};
  EXPECT_FALSE(open_span(site));
  event(Level::error, "m", "dropped");  // no crash, no output
}

TEST(Render, text_as_it_is_and_other_values_in_their_debugging_form) {
  const std::vector<std::pair<FieldValue, std::string>> cases{
      {std::string("a \"b\""), "a \"b\""},
      {std::uint64_t{42}, "42"},
      {std::int64_t{-7}, "-7"},
      {true, "true"},
      {3.0, "3.0"},
      {0.25, "0.25"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(render(value), text);
}

TEST(FormatLine, time_level_target_message_then_fields_without_colour) {
  using namespace std::chrono;
  const auto when = system_clock::time_point(seconds(1'797'500'000) + microseconds(1234));
  // The message stands second here but is printed straight after the target; the others keep their
  // order.
  const std::vector<Field> fields{{"count", std::uint64_t{3}},
                                  {"message", std::string("could not mark")},
                                  {"agent", std::string("a-1")}};
  EXPECT_EQ(format_line(Event{Level::warn, "gantry::x", fields}, when),
            "2026-12-17T09:33:20.001234Z  WARN gantry::x: could not mark count=3 agent=a-1\n");
  // Without fields the line ends at the colon. ERROR fills the five-column level, where WARN above
  // gets one space of padding.
  EXPECT_EQ(format_line(Event{Level::error, "t", {}}, when),
            "2026-12-17T09:33:20.001234Z ERROR t:\n");
}

}  // namespace
}  // namespace trace
