// The reply stream over a scripted pump: queue order, the reader's item state, the one failure.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gantry/core/completion/stream_item.h"
#include "gantry/core/driver/reply_stream.h"

namespace gantry_core::completion {
namespace {

using message::AssistantContent;
using message::Reasoning;
using message::Text;

// A pump that runs one step per poll: each step may queue entries and answers the poll.
class ScriptedPump final : public ReplyPump {
 public:
  using Step = std::function<Poll(SharedReply&)>;
  // The pump holds the record weakly, so the stream stays its sole owner. `polls` points at a
  // counter outside the pump, which a test can still read once the stream has dropped the pump.
  ScriptedPump(std::weak_ptr<SharedReply> shared, std::vector<Step> steps, int* polls)
      : shared_(std::move(shared)), steps_(std::move(steps)), polls_(polls) {}
  // The call is counted first, so polls past the last step count too. A step needs the record to
  // be alive: the pointer from `lock()` is dereferenced at once, and as a temporary it keeps the
  // record until the step has returned.
  Poll poll(const serve::Waker&) override {
    ++*polls_;
    // Once the steps are used up each further poll answers `ended`, so an empty script ends on its
    // first poll.
    if (next_ == steps_.size()) return Poll::ended;
    return steps_[next_++](*shared_.lock());
  }

 private:
  std::weak_ptr<SharedReply> shared_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int* polls_;
};

// Builds a step that queues its entries under the record's lock and then gives `answer`. The two
// are independent: a step may queue entries and still say `pending` or `ended`, or queue nothing
// at all.
ScriptedPump::Step queue(std::vector<ReplyEvent> events,
                         ReplyPump::Poll answer = ReplyPump::Poll::woke) {
  return [events = std::move(events), answer](SharedReply& shared) {
    std::lock_guard lock(shared.mutex);
    // The entries are copied, since the lambda is not mutable and its captured list is const.
    for (const auto& e : events)
      shared.state.queue.push_back(e);
    return answer;
  };
}

ReplyEvent text(std::uint32_t p, std::string t) {
  return {ReplyEvent::TextDelta{p, std::move(t)}};
}
ReplyEvent reasoning(std::uint32_t p, std::string t) {
  return {ReplyEvent::ReasoningDelta{p, std::move(t)}};
}
// The finished text is given in full and apart from the deltas, so a test can tell whether the
// record took "ab" from here or "a" from an earlier delta.
ReplyEvent finished(std::uint32_t p, std::string t) {
  return {ReplyEvent::ItemFinished{p, AssistantContent(Text{std::move(t), {}, {}})}};
}
ReplyEvent failed(std::string t) {
  return {ReplyEvent::Failed{CompletionError::response_error(std::move(t))}};
}

// Everything a stream answers until it ends or stays pending: "T0:a" for a text delta at
// position 0, "F:<text>" for a failure, "pending" when it is not ready.
std::vector<std::string> drain(ReplyStream& stream, int limit = 50) {
  // An ended stream adds nothing to the list, so an empty result means the first poll already
  // answered `ended`. An event of a kind not named below, such as `Empty`, would leave no mark
  // either.
  std::vector<std::string> out;
  // Pending polls use up the limit as well, so a stream that never becomes ready gives fifty
  // "pending" entries instead of hanging the test.
  for (int i = 0; i < limit; ++i) {
    auto poll = stream.poll([] {});
    if (poll.state == ReplyPoll::State::ended) return out;
    if (poll.state == ReplyPoll::State::pending) {
      out.push_back("pending");
      continue;
    }
    // The other two marks are "S" for a started item and "D" for a finished one, each with its
    // position. A finished item's content is not shown, so tests that care about it look in the
    // record.
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, ReplyEvent::Failed>) out.push_back("F:" + e.error.text());
          if constexpr (std::is_same_v<E, ReplyEvent::RawPayload>) out.push_back("raw");
          if constexpr (std::is_same_v<E, ReplyEvent::ItemStarted>)
            out.push_back("S" + std::to_string(e.position));
          if constexpr (std::is_same_v<E, ReplyEvent::TextDelta>)
            out.push_back("T" + std::to_string(e.position) + ":" + e.text);
          if constexpr (std::is_same_v<E, ReplyEvent::ReasoningDelta>)
            out.push_back("R" + std::to_string(e.position) + ":" + e.text);
          if constexpr (std::is_same_v<E, ReplyEvent::ItemFinished>)
            out.push_back("D" + std::to_string(e.position));
        },
        poll.event->value);
  }
  return out;
}

// The stream is the record's only owner; `shared` lets a test look into it while it lives.
struct Fixture {
  // Declared before `shared`, whose initializer reads it. `stream()` moves it away, so a test that
  // wants a second owner has to copy it before that call.
  std::shared_ptr<SharedReply> owner = std::make_shared<SharedReply>();
  // A plain pointer, so it does not count as an owner. It may be used while the stream made from
  // this fixture is alive, and dangles after that.
  SharedReply* shared = owner.get();
  // The pump gets this member's address, so the fixture has to outlive the stream and stay where
  // it is.
  int polls = 0;
  // Can be called once per fixture, since it gives the record away.
  ReplyStream stream(std::vector<ScriptedPump::Step> steps) {
    // Taken before `owner` is moved from; the arguments below may be evaluated in either order,
    // and a weak pointer made from an emptied owner would hold nothing.
    std::weak_ptr<SharedReply> weak = owner;
    return ReplyStream("test", std::move(owner),
                       std::make_unique<ScriptedPump>(weak, std::move(steps), &polls));
  }
};

TEST(ReplyStream, AnswersQueuedEntriesInOrderThenEnds) {
  Fixture f;
  auto stream = f.stream(
      {queue({text(0, "a"), {ReplyEvent::Empty{}}, {ReplyEvent::RawPayload{json::Value(1)}}}),
       queue({}, ReplyPump::Poll::pending),
       // an ended pump's last entries are still read
       queue({finished(0, "ab")}, ReplyPump::Poll::ended)});
  // The second step queues nothing and says `pending`, which gives the one "pending" mark; `drain`
  // then polls again and reaches the third step. "D0" shows that an entry queued in the same step
  // that answers `ended` is still delivered.
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"T0:a", "raw", "pending", "D0"}));
  // An ended stream that is polled again answers `ended` again.
  EXPECT_EQ(drain(stream), std::vector<std::string>{});
  std::lock_guard lock(f.shared->mutex);
  ASSERT_EQ(f.shared->state.record.items.items.size(), 1U);
  // The record holds the finished item's "ab", not the "a" that the delta brought, and the partial
  // kept for position 0 is gone.
  EXPECT_EQ(f.shared->state.record.items.items[0], AssistantContent(Text{"ab", {}, {}}));
  EXPECT_TRUE(f.shared->state.record.items.partials.empty());
}

// A lean poll hands on an empty part of the same kind in place of a finished text, reasoning or
// opaque item, since the content has gone into the record. A tool call is in both places: the
// reader gets it whole and the record holds it too.
TEST(ReplyStream, LeanPollMovesAFinishedItemIntoTheRecordButHandsOnACallWhole) {
  message::ToolCall call;
  call.id = message::CallId::provider("c1");
  call.function.name = "f";
  message::Native native{json::Value::object({{"type", "message"}}), 0, {}, false, {}};
  struct Case {
    std::string name;
    AssistantContent content;
    AssistantContent handed_on;
  };
  const std::vector<Case> cases{
      {"text", Text{"ab", {}, native}, Text{}},
      {"reasoning", Reasoning{"r", true, native}, Reasoning{}},
      {"opaque", message::Opaque{json::Value::object({{"k", 1}}), true}, message::Opaque{}},
      {"tool call", call, call},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The delta comes first so that position 0 has a partial, which the finished item then has to
    // clear.
    auto stream = f.stream({queue({text(0, "a"), {ReplyEvent::ItemFinished{0, c.content}}})});
    auto delta = stream.poll_lean([] {});
    ASSERT_TRUE(delta.event);
    // Deltas are not thinned by a lean poll; just the finished item differs from what `poll` would
    // give.
    EXPECT_EQ(std::get<ReplyEvent::TextDelta>(delta.event->value), (ReplyEvent::TextDelta{0, "a"}));
    auto done = stream.poll_lean([] {});
    ASSERT_TRUE(done.event);
    EXPECT_EQ(std::get<ReplyEvent::ItemFinished>(done.event->value),
              (ReplyEvent::ItemFinished{0, c.handed_on}));
    EXPECT_EQ(stream.poll_lean([] {}).state, ReplyPoll::State::ended);
    std::lock_guard lock(f.shared->mutex);
    ASSERT_EQ(f.shared->state.record.items.items.size(), 1U);
    // Compared with the full content, native item and flags included, so nothing may be lost on
    // the way into the record.
    EXPECT_EQ(f.shared->state.record.items.items[0], c.content);
    EXPECT_TRUE(f.shared->state.record.items.partials.empty());
  }
}

TEST(ReplyStream, OneFailureEndsTheStreamAndDropsWhatFollows) {
  Fixture f;
  auto stream =
      f.stream({queue({text(0, "a"), failed("boom"), text(0, "b")}), queue({text(0, "c")})});
  // "b" was queued in the same step as the failure, behind it, and "c" belongs to a step that is
  // not run: neither may show up.
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"T0:a", "F:ResponseError: boom"}));
  // Noted after the failure was delivered; a pump still held would be polled by the second `drain`
  // and raise the count.
  const int polls = f.polls;
  EXPECT_EQ(drain(stream), std::vector<std::string>{});
  EXPECT_EQ(f.polls, polls);  // the pump was dropped with the failure
  // The error stays readable from the stream after it has been handed out as an event.
  ASSERT_TRUE(stream.stored_error());
  std::lock_guard lock(f.shared->mutex);
  // The "b" that stood behind the failure was cleared from the queue, not just skipped.
  EXPECT_TRUE(f.shared->state.queue.empty());
}

TEST(ReplyStream, PumpEndingWithEmptyQueueEnds) {
  Fixture f;
  auto stream = f.stream({});
  EXPECT_EQ(drain(stream), std::vector<std::string>{});
}

TEST(ApplyReplyEvent, PartialsAndFinishedItems) {
  // At each position the first delta fixes the kind, and the length then counts deltas of that
  // kind alone. Position 1 sees "a", "x", "b" and ends as text of length 2; position 2 sees "r",
  // "t", "s" and ends as reasoning of length 2.
  ItemState items;
  for (const auto& e : {text(1, "a"), reasoning(1, "x"), text(1, "b"), reasoning(2, "r"),
                        text(2, "t"), reasoning(2, "s")}) {
    apply_reply_event(items, e);
  }
  EXPECT_EQ(items.partials.at(1), (PartialItem{PartialItem::Kind::text, 2}));
  EXPECT_EQ(items.partials.at(2), (PartialItem{PartialItem::Kind::reasoning, 2}));

  apply_reply_event(items, {ReplyEvent::ItemStarted{0, ItemKind::text, {}}});
  // The list grows to the started item's position plus one. The deltas at 1 and 2 did not grow it,
  // or the size would be 3 by now.
  EXPECT_EQ(items.items.size(), 1U);
  // Finishing position 4 stretches the list to five slots and leaves position 3 empty. A second
  // finish at the same position replaces the first.
  apply_reply_event(items, finished(4, "first"));
  apply_reply_event(items, finished(4, "second"));
  apply_reply_event(items, finished(2, "done"));
  ASSERT_EQ(items.items.size(), 5U);
  EXPECT_FALSE(items.items[3]);
  EXPECT_EQ(items.items[4], AssistantContent(Text{"second", {}, {}}));
  // Finishing position 2 removes that partial and leaves the one at position 1 alone.
  EXPECT_FALSE(items.partials.contains(2));
  EXPECT_TRUE(items.partials.contains(1));
}

TEST(ReplyStream, PartialTextIsWhatTheReaderTookOfTheReplysOwnText) {
  SharedReply::State state;
  // `index` is the key in the open map and `position` the place in the reply. They differ here (5
  // and 1, 6 and 2), so a lookup that took one for the other would find nothing.
  auto open = [&](std::uint64_t index, std::uint32_t position, auto kind) {
    ReplyItem item;
    item.position = position;
    item.kind = std::move(kind);
    state.record.items.open.emplace(index, std::move(item));
  };
  open(5, 1, ReplyItem::TextItem{"abc", {}});
  open(6, 2, ReplyItem::ReasoningItem{"rst", false});
  // Position 3 has no open item; its text can be found in this queued entry, which the reader has
  // not reached.
  state.queue.push_back(finished(3, "done"));
  for (const auto& e : {text(1, "a"), reasoning(1, "x"), text(1, "b"), reasoning(2, "rs"),
                        text(3, "do"), text(4, "lost")}) {
    apply_reply_event(state.record.items, e);
  }
  // The partial's length cuts the text: two characters were read, so "abc" gives "ab". The stray
  // reasoning "x" at this position adds nothing to that length.
  EXPECT_EQ(partial_text(state, 1), "ab");  // the open item streamed on beyond what was read
  EXPECT_EQ(partial_text(state, 2), "rs");
  // Two characters of the queued "done" were read, which gives "do".
  EXPECT_EQ(partial_text(state, 3), "do");          // closed, its finished content not read yet
  EXPECT_EQ(partial_text(state, 4), std::nullopt);  // nothing holds its text
  // No delta was read at position 0, so there is no partial to look up.
  EXPECT_EQ(partial_text(state, 0), std::nullopt);
}

TEST(ReplyOrderings, SequenceThenLead) {
  auto placed = [](std::vector<std::uint64_t> positions) {
    std::vector<PlacedItem> out;
    for (auto p : positions)
      out.emplace_back(p, AssistantContent(Text{std::to_string(p), {}, {}}));
    return out;
  };
  auto positions = [](const std::vector<PlacedItem>& items) {
    std::vector<std::uint64_t> out;
    for (const auto& i : items)
      out.push_back(i.first);
    return out;
  };
  auto items = placed({0, 1, 2, 3, 4});
  // Each pair is a position and its sequence number. Position 3 has the lowest number; 1 and 4
  // share a number and keep their order; 0 and 2 have none and follow in the order they had.
  order_by_sequence(items, {{3, 0}, {1, 1}, {4, 1}});
  EXPECT_EQ(positions(items), (std::vector<std::uint64_t>{3, 1, 4, 0, 2}));
  // Position 2 moves to the front and the others keep their order behind it.
  lead_item_first(items, 2);
  EXPECT_EQ(positions(items), (std::vector<std::uint64_t>{2, 3, 1, 4, 0}));
}

// A step that marks the provider's own end of the reply and fills in what belongs to it. A script
// without this step can still end, but its reply then counts as incomplete.
ScriptedPump::Step end_reply(std::optional<message::StopReason> stop) {
  return [stop](SharedReply& shared) {
    std::lock_guard lock(shared.mutex);
    shared.state.end = FinalFacts{};
    shared.state.end->stop = stop;
    shared.state.request_id = "req-9";
    shared.state.response_parts = {"part"};
    return ReplyPump::Poll::ended;
  };
}

// Polls a bounded number of times, going on after a pending answer. If the limit runs out it
// records a test failure and returns an error, so the caller still gets a value to look at.
Collected collect(ReplyStream stream) {
  auto future = collect_reply(std::move(stream));
  for (int i = 0; i < 50; ++i) {
    if (auto done = future->poll([] {})) return std::move(*done);
  }
  ADD_FAILURE() << "collect_reply never finished";
  return {std::unexpected(CompletionError::response_error("never")), {}};
}

TEST(CollectReply, WholeReplyIncompleteAndStillShared) {
  {
    Fixture f;
    // The pending answer in the first step must not end the collecting, and the content comes from
    // the finished "ab", not from the delta.
    auto collected =
        collect(f.stream({queue({text(0, "a")}, ReplyPump::Poll::pending),
                          queue({finished(0, "ab")}), end_reply(message::StopReason{})}));
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    EXPECT_EQ(collected.result->content, std::vector{AssistantContent(Text{"ab", {}, {}})});
    EXPECT_EQ(collected.result->request_id, "req-9");
    EXPECT_EQ(collected.response_parts, std::vector<std::string>{"part"});
  }
  {
    Fixture f;  // finished items but no end of the reply
    auto collected = collect(f.stream({queue({finished(0, "ab")})}));
    ASSERT_FALSE(collected.result);
    EXPECT_TRUE(collected.result.error().get<CompletionError::IncompleteReply>());
  }
  {
    Fixture f;
    // The script does end the reply, so the extra owner alone makes this fail: the collected
    // content is not handed out while someone else can still read the record.
    auto reader = f.owner;  // another owner
    auto collected = collect(f.stream({end_reply(message::StopReason{})}));
    ASSERT_FALSE(collected.result);
    EXPECT_EQ(collected.result.error().text(), "ResponseError: the reply is still being read");
  }
}

// Lists the kind of each served item, passing over pending polls. An item of another kind would
// leave no mark.
std::vector<std::string> served(serve::BoxStream stream) {
  std::vector<std::string> out;
  for (int i = 0; i < 50; ++i) {
    auto poll = stream->poll_next([] {});
    if (poll.state == serve::StreamPoll::State::ended) return out;
    if (poll.state == serve::StreamPoll::State::pending) continue;
    const auto& v = poll.item->value;
    if (std::holds_alternative<serve::StreamItem::OriginItem>(v)) out.push_back("origin");
    if (std::holds_alternative<serve::StreamItem::BlockStart>(v)) out.push_back("start");
    if (std::holds_alternative<serve::StreamItem::BlockDelta>(v)) out.push_back("delta");
    if (std::holds_alternative<serve::StreamItem::BlockEnd>(v)) out.push_back("end");
    if (std::holds_alternative<serve::StreamItem::Failure>(v)) out.push_back("failure");
    if (std::holds_alternative<serve::StreamItem::Final>(v)) out.push_back("final");
  }
  ADD_FAILURE() << "the served stream never ended";
  return out;
}

TEST(ServeReplyStream, StartEventsFinalAndQuietIncomplete) {
  auto started = ReplyEvent{ReplyEvent::ItemStarted{0, ItemKind::text, {}}};
  {
    Fixture f;
    auto stream = f.stream(
        {queue({started, text(0, "a"), finished(0, "a")}), end_reply(message::StopReason{})});
    // The origin item comes first, before anything from the pump, and `final` appears because the
    // script contains the provider's end.
    EXPECT_EQ(served(serve_reply_stream(std::move(stream), {})),
              (std::vector<std::string>{"origin", "start", "delta", "end", "final"}));
  }
  {
    Fixture f;
    auto stream =
        f.stream({queue({text(0, "a"), {ReplyEvent::Failed{CompletionError::IncompleteReply{}}}})});
    // A failure of the kind `IncompleteReply` is served as a plain end: there is neither a failure
    // item nor a final one.
    EXPECT_EQ(served(serve_reply_stream(std::move(stream), {})),
              (std::vector<std::string>{"origin", "delta"}));
  }
  {
    Fixture f;  // the pump ends without the provider's end: no final item
    auto stream = f.stream({queue({text(0, "a")})});
    EXPECT_EQ(served(serve_reply_stream(std::move(stream), {})),
              (std::vector<std::string>{"origin", "delta"}));
  }
  {
    Fixture f;
    auto stream = f.stream({queue({failed("bad"), text(0, "a")})});
    // Any other failure is served as an item, and the delta queued behind it is dropped.
    EXPECT_EQ(served(serve_reply_stream(std::move(stream), {})),
              (std::vector<std::string>{"origin", "failure"}));
  }
}

TEST(ServeReplyStream, OnlyACallsBlockEndsWithItsPartTheFinalReplyCarriesThemAll) {
  message::ToolCall call;
  call.id = message::CallId::provider("c1");
  call.function.name = "f";
  Fixture f;
  auto stream =
      f.stream({queue({{ReplyEvent::ItemStarted{0, ItemKind::text, {}}},
                       text(0, "ab"),
                       finished(0, "ab"),
                       {ReplyEvent::ItemStarted{1, ItemKind::reasoning, {}}},
                       reasoning(1, "r"),
                       {ReplyEvent::ItemFinished{1, AssistantContent(Reasoning{"r", false, {}})}},
                       {ReplyEvent::ItemStarted{2, ItemKind::tool_call, "f"}},
                       {ReplyEvent::ItemFinished{2, AssistantContent(call)}}}),
                end_reply(message::StopReason{})});
  auto served = serve_reply_stream(std::move(stream), {});
  std::vector<serve::StreamItem::BlockEnd> ends;
  std::shared_ptr<const CompletionReply> reply;
  // Stops at the final item. The shared pointer keeps the reply alive after the poll result that
  // carried it has gone.
  for (int i = 0; i < 50 && !reply; ++i) {
    auto poll = served->poll_next([] {});
    if (poll.state == serve::StreamPoll::State::ended) break;
    if (poll.state == serve::StreamPoll::State::pending) continue;
    if (auto* end = std::get_if<serve::StreamItem::BlockEnd>(&poll.item->value)) {
      ends.push_back(*end);
    }
    if (auto* final = std::get_if<serve::StreamItem::Final>(&poll.item->value)) {
      reply = final->reply;
    }
  }
  // The text and reasoning blocks end without a part. The call's block end carries the whole call,
  // although the final reply below holds it as well.
  EXPECT_EQ(ends, (std::vector<serve::StreamItem::BlockEnd>{
                      {0, serve::BlockKind::text, std::nullopt},
                      {1, serve::BlockKind::reasoning, std::nullopt},
                      {2, serve::BlockKind::tool_call, AssistantContent(call)}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->content,
            (std::vector<AssistantContent>{Text{"ab", {}, {}}, Reasoning{"r", false, {}}, call}));
}

}  // namespace
}  // namespace gantry_core::completion
