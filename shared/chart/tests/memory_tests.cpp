// What reading a crafted chart tag costs in memory. Tag texts come from any deck the user opens,
// so a tag must not cost more than a small multiple of its own length, whatever it holds.
//
// This file replaces the global allocation functions of the test program with ones that count
// the bytes held while a test asks for it, and refuse to go past a cap, so that a reader that
// would take gigabytes fails fast instead of exhausting the machine.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "chart/model.h"

namespace {

struct Budget {
  bool on = false;
  std::int64_t held = 0;
  std::int64_t peak = 0;
  std::int64_t cap = 0;
};
thread_local Budget budget;

// Counts while alive; `peak` tells the most bytes held at once.
class Counting {
 public:
  explicit Counting(std::int64_t cap) { budget = Budget{true, 0, 0, cap}; }
  ~Counting() { budget.on = false; }
  std::int64_t peak() const { return budget.peak; }
};

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (budget.on) {
    budget.held += static_cast<std::int64_t>(malloc_usable_size(p));
    if (budget.held > budget.cap) {
      budget.held -= static_cast<std::int64_t>(malloc_usable_size(p));
      std::free(p);
      throw std::bad_alloc();
    }
    budget.peak = std::max(budget.peak, budget.held);
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (p != nullptr && budget.on) budget.held -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace chart {
namespace {

// Reading kept a whole copy of the pull reader, scratch buffer included, for each member met
// before an annotation's "type": a long escaped text first, then many members, cost their
// product (a 1.1 MB tag exhausted memory).
TEST(TagMemory, a_megabyte_tag_reads_within_a_small_memory_budget) {
  std::string text = R"({"v":1,"kind":"pie","data":"d","style":{"annotations":[{"note":")";
  while (text.size() < 512 * 1024)
    text += "\\u0041";
  text += '"';
  while (text.size() < 1024 * 1024)
    text += R"(,"k":0,"from":1)";
  text += R"(,"type":"totals"},{"e":"x","type":"names"}]}})";

  std::int64_t peak = 0;
  json::Result<Tag> tag = std::unexpected(json::Error{});
  {
    Counting counting(4 * 1024 * 1024);
    tag = parse_tag(text);
    peak = counting.peak();
  }
  ASSERT_TRUE(tag) << tag.error().text();
  ASSERT_EQ(tag->style.annotations.size(), 2u);
  EXPECT_EQ(tag->style.annotations[0], Annotation{Annotation::Totals{}});
  EXPECT_LT(peak, static_cast<std::int64_t>(text.size()));
}

}  // namespace
}  // namespace chart
