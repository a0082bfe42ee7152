// Fuzz entry for the reader of a child's output lines: any bytes, fed whole or in chunks of the
// sizes the first byte picks, give the same lines; no line holds a line feed or invalid UTF-8;
// nothing follows a too-long line; and every text line is parsed as a child's JSON line is.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "agent/harness/transport/cli/child_lines.h"
#include "json/json.h"
#include "json/utf8.h"

namespace {

namespace cli = corvella::agent::harness::transport::cli;

std::vector<cli::ChildLine> lines_of(std::string_view bytes, std::size_t chunk) {
  cli::ChildLineSplitter splitter(64);
  std::vector<cli::ChildLine> lines;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    splitter.feed(bytes.substr(at, chunk));
    while (auto line = splitter.next())
      lines.push_back(std::move(*line));
  }
  splitter.finish();
  while (auto line = splitter.next())
    lines.push_back(std::move(*line));
  if (!splitter.ended()) std::abort();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = lines_of(bytes, bytes.size() + 1);
  if (lines_of(bytes, chunk) != whole) std::abort();
  for (std::size_t k = 0; k < whole.size(); ++k) {
    const cli::ChildLine& line = whole[k];
    if (line.kind == cli::LineKind::too_long && k + 1 != whole.size()) std::abort();
    if (line.kind != cli::LineKind::text) {
      if (!line.text.empty()) std::abort();
      continue;
    }
    if (line.text.size() > 64 || line.text.find('\n') != std::string::npos) std::abort();
    if (!json::utf8::is_valid(line.text)) std::abort();
    (void)json::parse(line.text, {.duplicates = json::Duplicates::keep_last});
  }
  return 0;
}
