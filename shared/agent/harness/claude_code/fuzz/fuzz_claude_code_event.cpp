// Fuzz entry for the reading of a claude child's output: every line that parses as JSON goes
// through `claude_code_event` on one turn and one child, and nothing it does may fail; each
// control request gets at most one answer at once, and every answer is a control response.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/harness/claude_code/claude_code_events.h"
#include "json/json.h"

namespace {
namespace claude_code = corvella::agent::harness::claude_code;
namespace harness = corvella::agent::harness;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto [events, received] = async::channel<harness::HarnessEvent>();
  harness::LoopContext context{std::move(events), {}, "corvella.claude-code", {}, {}, {}, false};
  claude_code::ClaudeChild child;
  child.allowed_tools.insert("mcp__corvella__get_slide");
  claude_code::ClaudeTurnState turn;
  turn.held_message = json::Value::object();
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    auto line =
        json::parse(bytes.substr(start, end - start), {.duplicates = json::Duplicates::keep_last});
    if (line) {
      auto result = claude_code::claude_code_event(child, context, turn, *line);
      if (result.writes.size() > 1) std::abort();
      for (const auto& write : result.writes) {
        if (!write.is_object()) std::abort();
        const bool answer = write.contains("type") && write["type"] == "control_response";
        if (!answer && write != json::Value::object()) std::abort();
      }
    }
    start = end + 1;
  }
  while (received.try_receive()) {
  }
  return 0;
}
