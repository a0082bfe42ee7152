// The stream readers' tests of recorded replies: each recording read whole must give the items,
// end and failure its case names, and read again cut at random places must give the same.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gantry/core/driver/reply_stream.h"
#include "sse_split_support.h"

namespace gantry_core::testing {

// A recorded reply and what reading it whole gives: the finished items and the end facts as the
// test describes them, and the failure text (empty for none).
struct StreamCase {
  const char* file;
  std::vector<std::string> items;
  std::string end;
  std::string failure;
};

// How a case's failure is matched: the whole text, or a part of it.
enum class FailureMatch { whole, part };

// Reads each case's recording (`fixture(name)` gives its bytes) through `read(payloads)` whole,
// checks the outcome's `items`, `end` and `failure` against the case, then reads it `rounds`
// times more, cut at random places drawn from one generator seeded with `seed`, and expects each
// outcome to equal the whole one.
template <class Fixture, class Read>
void expect_streams_read_the_same_wherever_cut(std::span<const StreamCase> cases, Fixture fixture,
                                               Read read, unsigned seed, int rounds,
                                               FailureMatch match) {
  std::mt19937 random(seed);
  for (const StreamCase& c : cases) {
    const std::string bytes = fixture(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    const auto whole = read(payloads_cut_at(bytes));
    EXPECT_EQ(whole.items, c.items) << c.file;
    EXPECT_EQ(whole.end, c.end) << c.file;
    if (match == FailureMatch::whole) {
      EXPECT_EQ(whole.failure, c.failure) << c.file;
    } else if (c.failure.empty()) {
      EXPECT_EQ(whole.failure, "") << c.file;
    } else {
      EXPECT_NE(whole.failure.find(c.failure), std::string::npos)
          << c.file << ": " << whole.failure;
    }
    for (int round = 0; round < rounds; ++round) {
      EXPECT_EQ(read(payloads_cut_at(bytes, random_cuts(random, bytes.size(), round))), whole)
          << c.file << " round " << round;
    }
  }
}

// Puts what a reply holds into an outcome: each finished item and the end facts, as
// `describe` states them.
template <class Outcome, class Describe>
void take_reply(const completion::SharedReply& shared, Outcome& outcome, Describe describe) {
  for (const auto& event : shared.state.queue) {
    if (const auto* done = std::get_if<completion::ReplyEvent::ItemFinished>(&event.value)) {
      outcome.items.push_back(describe(done->content));
    }
  }
  if (shared.state.end) outcome.end = describe(*shared.state.end);
}

}  // namespace gantry_core::testing
