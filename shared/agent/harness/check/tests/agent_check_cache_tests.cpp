#include "agent/harness/agent_check_cache.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using corvella::agent::harness::AgentCheckCache;
using corvella::agent::harness::transport::cli::AgentProgram;

TEST(AgentCheckCache, every_stored_answer_wakes_the_pane_once) {
  std::atomic<int> wakes = 0;
  corvella::agent::set_pane_wake_hook([&] { ++wakes; });
  AgentCheckCache cache([] { return AgentCheckCache::Result(AgentProgram{}); });
  const AgentProgram found{"/usr/bin/claude", "2.0.1", {}, "Found Claude Code 2.0.1, signed in."};
  corvella::agent::harness::agent_check_set(cache, found);
  EXPECT_EQ(wakes, 1);
  corvella::agent::harness::agent_check_set(cache, std::unexpected("Claude Code isn't signed in."));
  EXPECT_EQ(wakes, 2);
  corvella::agent::set_pane_wake_hook({});
  // The harness's check cache is read through the same operations as any other.
  corvella::agent::harness::agent_check_set(cache, found);
  EXPECT_EQ(corvella::agent::harness::agent_check_get(cache), found);
}

}  // namespace
