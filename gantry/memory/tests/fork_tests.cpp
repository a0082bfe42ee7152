#include "gantry/memory/fork.h"

#include <gtest/gtest.h>

using namespace gantry_memory;
namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;

namespace {

std::string line(std::uint64_t seq, std::uint64_t id, const message::Message& m) {
  std::string out;
  conversation::Entry entry{id, 1, std::nullopt, std::make_shared<const message::Message>(m)};
  EXPECT_TRUE(serialize_log_record(out, {seq, seq, 1}, std::nullopt, Edit{Edit::Push{{entry}}}));
  return out;
}

message::Message user(std::string text) {
  return message::Message::user({message::Text{std::move(text), {}, {}}});
}
message::Message reply(std::string text) {
  message::AssistantMessage a;
  a.content.push_back(message::Text{std::move(text), {}, {}});
  return message::Message::assistant(std::move(a));
}

const std::string header =
    R"({"seq":0,"n":0,"t":1,"type":"header","format":"gantry-session/4","log":"src","lineage":7})"
    "\n";

}  // namespace

TEST(Fork, CopiesUpToARestingPoint) {
  SessionLog session;
  auto store = std::make_shared<InMemoryStore>();
  session.store = store;
  const std::string rested = header + line(1, 0, user("q")) + line(2, 1, reply("a"));
  const std::string log =
      rested + line(3, 2, user("again")) + line(4, 3, reply("b")) + "{\"seq\":5";
  ASSERT_TRUE(store->append_log("src", 0, log));

  auto whole = fork_log(session, "all", "src");
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->replayed.conversation.messages.size(), 4u);  // the tail is left behind
  auto copied = *store->read_log("all");
  EXPECT_TRUE(copied.ends_with(log.substr(header.size(), log.size() - header.size() - 8)));
  EXPECT_NE(whole->replayed.meta.header.lineage, 7u);
  EXPECT_EQ(whole->replayed.meta.header.parent, std::nullopt);
  EXPECT_EQ(session.state.logs.at("all").written, copied.size());

  auto after = fork_log(session, "after1", "src", 1);
  ASSERT_TRUE(after) << after.error().text();
  EXPECT_EQ(after->replayed.conversation.messages.size(), 2u);
  EXPECT_TRUE(store->read_log("after1")->ends_with(rested.substr(header.size())));

  EXPECT_EQ(fork_log(session, "all", "src").error().text(), "there is a log `all` already");
  EXPECT_EQ(fork_log(session, "x", "src", 9).error().text(), "the log `src` holds no message 9");

  // A copy that would rebuild no conversation is refused and leaves no log: a header alone,
  // or a lone request that was never answered (the log never came to rest after it).
  ASSERT_TRUE(store->append_log("bare", 0, header));
  EXPECT_EQ(fork_log(session, "bare2", "bare").error().text(),
            "the copy of the log `bare` is empty");
  EXPECT_FALSE(store->read_log("bare2"));
  ASSERT_TRUE(store->append_log("asked", 0, header + line(1, 0, user("unanswered"))));
  EXPECT_EQ(fork_log(session, "asked2", "asked").error().text(),
            "the copy of the log `asked` is empty");
  EXPECT_FALSE(store->read_log("asked2"));
  EXPECT_FALSE(session.state.logs.contains("asked2"));

  session.state.failure = "broken";
  EXPECT_EQ(fork_log(session, "y", "src").error().text(), "broken");
}
