#include "gantry/memory/log_asides.h"

#include <gtest/gtest.h>

#include "gantry/memory/compaction.h"
#include "gantry/memory/replay.h"
#include "message_support.h"

using namespace gantry_memory;
namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;
using conversation::Conversation;
using conversation::Edit;
using conversation::Entry;
using memory_test_support::MessagePtr;

namespace {

using memory_test_support::user_text;

void push(Conversation& c, std::vector<std::string> texts) {
  std::vector<Entry> entries;
  for (auto& text : texts) {
    entries.push_back(
        Entry{c.next_id + entries.size(), std::nullopt, std::nullopt, user_text(std::move(text))});
  }
  conversation::edit_conversation(c, Edit{Edit::Push{std::move(entries)}});
}

std::vector<std::uint64_t> numbers(const std::vector<AsideEntry>& entries) {
  std::vector<std::uint64_t> out;
  for (const auto& entry : entries)
    out.push_back(entry.number.value_or(999));
  return out;
}

}  // namespace

TEST(LogAsides, KeepsWhatEachSummaryReplacedUnderItsNumber) {
  SessionLog session;
  auto store = std::make_shared<InMemoryStore>();
  session.store = store;
  Conversation c;
  c.clock = 1000;
  push(c, {"a", "b", "c"});                                                   // 0 1 2
  ASSERT_TRUE(compaction_summary_message(c, 2, SummaryState{"first", {}}));   // 3 replaces 0 1
  push(c, {"d"});                                                             // 4
  ASSERT_TRUE(compaction_summary_message(c, 4, SummaryState{"second", {}}));  // 5 replaces 3 2
  log_conversation_changes(session, "agent", c);
  session.state.logs["agent"].due = true;
  ASSERT_TRUE(call_local_store(session));

  auto asides = read_log_asides(*store, "agent");
  ASSERT_TRUE(asides) << asides.error().text();
  ASSERT_EQ(asides->size(), 2u);
  EXPECT_EQ(numbers(asides->at(3)), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(numbers(asides->at(5)), (std::vector<std::uint64_t>{3, 2}));
  EXPECT_EQ(asides->at(5)[0].meta.author, compaction_author());

  EXPECT_FALSE(read_log_asides(*store, "nobody"));
}
