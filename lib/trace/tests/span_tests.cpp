/*
 * Checks that the level decides whether `open_span` gives a span, and that a span keeps values
 * only for its declared fields. No subscriber is installed here, so `set_max_level` alone turns
 * spans on.
 */
#include <gtest/gtest.h>

#include "trace/span.h"

namespace trace {
namespace {

const CallSite site{"chat", "gantry::completions", Level::info, {"a", "b"}};

TEST(Span, OffMeansEmptyAndLevelsFilter) {
  set_max_level(std::nullopt);
  EXPECT_FALSE(open_span(site));
  record(nullptr, "a", true);  // nothing to record on
  set_max_level(Level::warn);
  EXPECT_FALSE(open_span(site));
  set_max_level(Level::info);
  EXPECT_TRUE(open_span(site));
  // The level belongs to the whole process, so it is turned off again for later tests.
  set_max_level(std::nullopt);
}

TEST(Span, RecordsDeclaredFieldsOnlyAndKnowsItsParent) {
  set_max_level(Level::trace);
  auto parent = open_span(site);
  Entered entered(parent);
  auto span = open_span(site, current_span());
  ASSERT_TRUE(span);
  EXPECT_EQ(span->parent(), parent);
  EXPECT_NE(span->id(), parent->id());
  record(span, "a", std::string("x"));
  // Replaces "x", with a different type.
  record(span, "a", std::uint64_t{7});
  record(span, "zzz", true);
  EXPECT_EQ(span->value("a"), FieldValue(std::uint64_t{7}));
  EXPECT_FALSE(span->value("b"));
  EXPECT_FALSE(span->value("zzz"));
  set_max_level(std::nullopt);
}

}  // namespace
}  // namespace trace
