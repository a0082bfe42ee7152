#include "agent/jobs/job.h"

#include <gtest/gtest.h>

namespace corvella::agent::jobs {
namespace {

TEST(jobs, names_longer_than_the_system_keeps_are_cut_to_fifteen_bytes) {
  EXPECT_EQ(system_thread_name("corvella-gateway"), "corvella-gatewa");
  EXPECT_EQ(system_thread_name("corvella-models"), "corvella-models");
}

}  // namespace
}  // namespace corvella::agent::jobs
