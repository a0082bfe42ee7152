// The reply head's record (what is kept, masked, left out; once per call) and the attachment
// of streamed citations to open and finished items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/driver/reply_headers.h"
#include "gantry/core/events.h"

namespace gantry_core::driver {
namespace {

namespace msg = completion::message;

struct Recorded {
  std::vector<ReplyHeadersEvent> events;
  std::vector<std::string> targets;
};

void recording(CallRecord& record, Recorded& into, std::vector<std::string> secrets = {}) {
  record.recording = RecordingContext{std::move(secrets)};
  record.sink = [&into](std::string_view target, const ReplyHeadersEvent& event) {
    into.targets.emplace_back(target);
    into.events.push_back(event);
  };
}

gantry_http::HeaderMap headers(std::vector<std::pair<std::string, std::string>> pairs) {
  gantry_http::HeaderMap map;
  for (auto& [name, value] : pairs)
    map.append_received(name, value);
  return map;
}

TEST(RecordReplyHeaders, KeepsMasksAndLeavesOutValues) {
  using Kept = std::map<std::string, std::string>;
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> given;
    Kept kept;
  };
  const std::string long_value(600, 'a');
  const std::vector<Case> cases{
      {"two, ordered by name",
       {{"x-request-id", "req-9"}, {"retry-after", "20"}, {"date", "x"}},
       Kept{{"retry-after", "20"}, {"x-request-id", "req-9"}}},
      {"byte above 126 left out", {{"x-request-id", "caf\xc3\xa9"}}, Kept{}},
      {"tab removed", {{"retry-after", "2\t0"}}, Kept{{"retry-after", "20"}}},
      {"600 characters", {{"request-id", long_value}}, Kept{{"request-id", "[truncated]"}}},
      {"call secret", {{"request-id", "id-sk-call-secret-1"}}, Kept{{"request-id", "[redacted]"}}},
      {"bearer in any case", {{"request-id", "BeArEr xyz"}}, Kept{{"request-id", "[redacted]"}}},
      {"first value only",
       {{"retry-after", "1"}, {"retry-after", "2"}},
       Kept{{"retry-after", "1"}}},
      {"further header", {{"x-trace", "t1"}}, Kept{{"x-trace", "t1"}}},
  };
  for (const auto& c : cases) {
    CallRecord record;
    Recorded into;
    recording(record, into, {"sk-call-secret-1"});
    record.extra_header = "X-Trace";
    const auto map = headers(c.given);
    record_reply_headers(record, 200, &map);
    ASSERT_EQ(into.events.size(), 1U) << c.name;
    EXPECT_EQ(into.targets[0], "gantry-core/adapter");
    EXPECT_EQ(into.events[0], (ReplyHeadersEvent{200, c.kept})) << c.name;
  }
}

TEST(RecordReplyHeaders, OncePerCallAndNothingUnrecorded) {
  CallRecord record;
  Recorded into;
  recording(record, into);
  record_reply_headers(record, 503, nullptr);  // a failed call's error: status, no headers
  const auto map = headers({{"x-request-id", "r"}});
  record_reply_headers(record, 200, &map);
  ASSERT_EQ(into.events.size(), 1U);
  EXPECT_EQ(into.events[0], (ReplyHeadersEvent{503, std::nullopt}));

  CallRecord unrecorded;
  bool called = false;
  unrecorded.sink = [&](std::string_view, const ReplyHeadersEvent&) { called = true; };
  record_reply_headers(unrecorded, 200, &map);
  EXPECT_FALSE(called);
}

StreamedCitation cite(std::uint64_t start, std::uint64_t end) {
  StreamedCitation c;
  c.sources.push_back(
      msg::Source{msg::SourceLocation{msg::SourceLocation::Url{"https://a"}}, {}, {}, {}});
  c.span = StreamedCitation::Span{start, end, StreamedCitation::Unit::bytes};
  return c;
}

std::vector<std::string> warnings(const events::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& e : capture.events())
    out.push_back(e.message);
  return out;
}

TEST(AttachCitations, OpenItemsAppendOrReplaceAndOthersAreDropped) {
  completion::ItemState items;
  items.provider = "p";
  std::deque<completion::ReplyEvent> queue;
  items.open[0].kind = completion::ReplyItem::TextItem{"hello", {}};
  items.open[1].kind = completion::ReplyItem::CallItem{};
  events::Capture capture;
  attach_citations(items, queue, 0, {cite(0, 1)}, false);
  attach_citations(items, queue, 0, {cite(1, 2)}, false);
  const auto& text = std::get<completion::ReplyItem::TextItem>(items.open[0].kind);
  ASSERT_EQ(text.citations.size(), 2U);
  EXPECT_EQ(text.citations[1].span->start, 1U);  // arrival order
  attach_citations(items, queue, 0, {cite(2, 3), cite(3, 4), cite(0, 5)}, true);
  ASSERT_EQ(text.citations.size(), 3U);
  EXPECT_EQ(text.citations[0].span->start, 2U);

  attach_citations(items, queue, 1, {cite(0, 1)}, false);
  attach_citations(items, queue, 7, {cite(0, 1)}, false);
  EXPECT_EQ(warnings(capture),
            (std::vector<std::string>{"dropped citations of an item that is not text",
                                      "dropped citations of an item the reply never opened"}));
  EXPECT_EQ(*capture.events()[1].field("index"), "7");
  EXPECT_EQ(*capture.events()[1].field("provider"), "p");
}

TEST(AttachCitations, FinishedTextKeepsCitationsOnlyWhileTheyFitItsText) {
  completion::ItemState items;
  std::deque<completion::ReplyEvent> queue;
  // One finished item waiting in the queue, one already handed on.
  items.closed[0] = 0;
  items.closed[1] = 1;
  msg::Text queued{"hello", msg::Citations{msg::text_fingerprint("hello"), {}}, {}};
  queued.citations->list.push_back(msg::Citation{msg::Span{0, 2}, {}});
  queue.push_back({completion::ReplyEvent::ItemFinished{0, msg::AssistantContent(queued)}});
  msg::Text stale{"world", msg::Citations{msg::text_fingerprint("older"), {}}, {}};
  stale.citations->list.push_back(msg::Citation{msg::Span{0, 2}, {}});
  items.items = {std::nullopt, msg::AssistantContent(stale)};

  attach_citations(items, queue, 0, {cite(2, 4)}, false);
  attach_citations(items, queue, 1, {cite(1, 3), cite(3, 99)}, false);
  const auto& first =
      std::get<msg::Text>(std::get<completion::ReplyEvent::ItemFinished>(queue[0].value).content);
  ASSERT_TRUE(first.citations);
  EXPECT_EQ(first.citations->list.size(), 2U);  // the kept one, then the new one
  const auto& second = std::get<msg::Text>(*items.items[1]);
  ASSERT_TRUE(second.citations);
  ASSERT_EQ(second.citations->list.size(), 1U);  // the stale one ignored, past-the-end dropped
  EXPECT_EQ(second.citations->list[0].span, (msg::Span{1, 3}));
  EXPECT_EQ(second.citations->fingerprint, msg::text_fingerprint("world"));
}

}  // namespace
}  // namespace gantry_core::driver
