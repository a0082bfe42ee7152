// The tools-changed signal: one message at most, taken by the next listing, and its ends.
#include "server_task_support.h"

namespace gantry_mcp_client {
namespace {

using namespace testing;

// The handler's sender and `sender` feed one slot. `put` gives true only when it stores a message,
// so it gives false while one is waiting and true again after `take`.
TEST(ToolsChanged, notices_before_the_task_looks_count_as_one) {
  auto [sender, receiver] = make_tools_changed_signal();
  const McpClientHandler handler(sender);
  EXPECT_FALSE(receiver.pending());
  handler.on_tool_list_changed();
  handler.on_tool_list_changed();
  EXPECT_FALSE(sender.put());
  EXPECT_TRUE(receiver.pending());
  EXPECT_TRUE(receiver.pending());  // looking does not take it
  EXPECT_TRUE(receiver.take());
  EXPECT_FALSE(receiver.take());
  EXPECT_TRUE(sender.put());
}

TEST(ToolsChanged, a_waiting_task_wakes_on_a_message_or_when_every_sender_is_gone) {
  auto runtime = start_runtime();
  auto signal = std::make_unique<ToolsChangedSignal>(make_tools_changed_signal());
  // Starts the wait on the runtime and gives a future, so the test can see from outside whether it
  // has ended.
  auto wait = [&] {
    return asio::co_spawn(runtime->executor(), signal->receiver.wait(), asio::use_future);
  };
  auto woken = wait();
  EXPECT_EQ(woken.wait_for(50ms), std::future_status::timeout);
  ASSERT_TRUE(signal->sender.put());
  EXPECT_EQ(woken.wait_for(5s), std::future_status::ready);
  // Waking doesn't take the message. It is taken here, or the second wait would end at once
  // because of it.
  ASSERT_TRUE(signal->receiver.take());

  // Both ends are moved out and the emptied pair is destroyed, which leaves `sender` as the only
  // one. When it goes too, the wait has to end without a message.
  auto [sender, receiver] = std::move(*signal);
  signal.reset();
  auto ended = asio::co_spawn(runtime->executor(), receiver.wait(), asio::use_future);
  EXPECT_EQ(ended.wait_for(50ms), std::future_status::timeout);
  { ToolsChangedSender last = std::move(sender); }
  EXPECT_EQ(ended.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(receiver.senders_gone());
}

TEST(ToolsChanged, a_message_for_a_receiver_that_is_gone_is_dropped) {
  auto signal = std::make_unique<ToolsChangedSignal>(make_tools_changed_signal());
  // A copy of the sender outlives the pair. Its `put` then gives false, just as for a full slot,
  // so false alone doesn't tell the two apart.
  ToolsChangedSender sender = signal->sender;
  signal.reset();
  EXPECT_FALSE(sender.put());
}

}  // namespace
}  // namespace gantry_mcp_client
