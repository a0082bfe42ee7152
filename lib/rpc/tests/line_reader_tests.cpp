#include "rpc/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::string bytes;
  std::vector<std::string> lines;
  bool fits = true;
};

// Every case is fed whole and in every two-piece split, which must not change what comes out.
TEST(LineReader, frames_lines_alike_in_any_split) {
  const std::vector<Case> cases = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\n\r\n\na\n\n", {"a"}},
      {"a\r\r\n", {"a\r"}},
      {"tail", {"tail"}},            // a last line without newline, delivered at the end
      {"12345678\n", {"12345678"}},  // exactly the cap
      {"12345678\r\n", {}, false},   // the "\r" counts towards the cap
      {"ok\n123456789", {"ok"}, false},
  };
  for (const auto& c : cases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      rpc::LineReader reader(8);
      std::vector<std::string> lines;
      auto add = [&](std::string_view line) { lines.emplace_back(line); };
      bool fits = reader.feed(std::string_view(c.bytes).substr(0, split), add);
      fits = reader.feed(std::string_view(c.bytes).substr(split), add) && fits;
      reader.finish(add);
      EXPECT_EQ(lines, c.lines) << c.bytes << " split at " << split;
      EXPECT_EQ(fits, c.fits) << c.bytes << " split at " << split;
    }
  }
}

// A reader that skips long lines drops each up to its newline, tells of it once with its first
// bytes (up to the cap), and frames the lines after it as if it had not come; in any split.
TEST(LineReader, skips_a_long_line_and_reads_on) {
  struct SkipCase {
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<std::string> heads;
  };
  const std::vector<SkipCase> cases = {
      {"123456789\nok\n", {"ok"}, {"12345678"}},
      {"a\n123456789abcdef\r\nb\n", {"a", "b"}, {"12345678"}},
      {"123456789\nabcdefghi\nc\n", {"c"}, {"12345678", "abcdefgh"}},
      {"12345678\n", {"12345678"}, {}},  // exactly the cap
      {"ok\n123456789tail",
       {"ok"},
       {"12345678"}},  // a long last line without newline is dropped too
      {"123456789\n\n\nlast",
       {"last"},
       {"12345678"}},  // what follows the skipped line's end is read
  };
  for (const auto& c : cases) {
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      rpc::LineReader reader(8, rpc::LineReader::TooLong::skip);
      std::vector<std::string> lines;
      std::vector<std::string> heads;
      auto add = [&](std::string_view line) { lines.emplace_back(line); };
      auto skipped = [&](std::string_view head) { heads.emplace_back(head); };
      bool fits = reader.feed(std::string_view(c.bytes).substr(0, split), add, skipped);
      fits = reader.feed(std::string_view(c.bytes).substr(split), add, skipped) && fits;
      reader.finish(add);
      EXPECT_EQ(lines, c.lines) << c.bytes << " split at " << split;
      EXPECT_EQ(heads, c.heads) << c.bytes << " split at " << split;
      EXPECT_TRUE(fits);
      EXPECT_FALSE(reader.overflowed());
    }
  }
}

}  // namespace
