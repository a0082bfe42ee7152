/*
 * Feeds byte strings to a ChildLineSplitter in pieces and compares the lines that come out. split
 * keeps the order the relay uses too: feed, take lines until none is ready, and at the end finish
 * and take what is left. The table checks the framing itself, the second test what happens while
 * an overlong line is still arriving.
 */
#include "agent/harness/transport/cli/child_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvella::agent::harness::transport::cli {
namespace {

// The small default cap keeps the cases short: "12345678" just fits, "123456789" is too long.
std::vector<ChildLine> split(std::string_view bytes, std::size_t chunk, std::size_t cap = 8) {
  ChildLineSplitter splitter(cap);
  std::vector<ChildLine> lines;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    splitter.feed(bytes.substr(at, chunk));
    while (auto line = splitter.next())
      lines.push_back(std::move(*line));
  }
  splitter.finish();
  while (auto line = splitter.next())
    lines.push_back(std::move(*line));
  // Holds however the input went, whether it was used up or cut short by an overlong line.
  EXPECT_TRUE(splitter.ended());
  return lines;
}

ChildLine text(std::string value) {
  return {LineKind::text, std::move(value)};
}
const ChildLine not_utf8{LineKind::not_utf8, {}};
const ChildLine too_long{LineKind::too_long, {}};

TEST(ChildLines, lines_are_framed_alike_however_the_bytes_are_split) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<ChildLine> lines;
  };
  const std::vector<Case> cases = {
      {"line feeds", "a\nbc\n", {text("a"), text("bc")}},
      {"carriage return before the line feed", "a\r\nb\r\n", {text("a"), text("b")}},
      {"a lone carriage return stays", "a\rb\n", {text("a\rb")}},
      {"a last line without a line feed counts", "a\nlast", {text("a"), text("last")}},
      {"empty lines are lines", "\n\r\nx\n", {text(""), text(""), text("x")}},
      {"nothing at all", "", {}},
      {"invalid UTF-8 is a line without text",
       "ok\n\xff\xfe\nnext\n",
       {text("ok"), not_utf8, text("next")}},
      {"a line of the cap's length passes", "12345678\n", {text("12345678")}},
      {"a longer line ends the framing", "ok\n123456789\nlost\n", {text("ok"), too_long}},
      {"so does one that never ends", "ok\n123456789012", {text("ok"), too_long}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Single bytes part "\r" from "\n", three at a time cut lines at shifting places, and 1000
    // gives each case whole.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(split(c.bytes, chunk), c.lines);
    }
  }
}

TEST(ChildLines, the_buffer_stays_within_the_cap_while_a_long_line_streams_in) {
  ChildLineSplitter splitter(16);
  splitter.feed("0123456789");
  EXPECT_FALSE(splitter.next());
  splitter.feed("0123456789");
  // Twenty bytes have passed the cap of 16, so the line is reported before any line feed has come.
  EXPECT_EQ(splitter.next(), too_long);
  // A megabyte more and then a well-formed line give nothing: after an overlong line the framing
  // doesn't resume.
  splitter.feed(std::string(1 << 20, 'x') + "\n{}\n");
  EXPECT_FALSE(splitter.next());
  EXPECT_TRUE(splitter.ended());
}

}  // namespace
}  // namespace corvella::agent::harness::transport::cli
