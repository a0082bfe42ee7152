// Fuzz entry for what the Codex harness reads of its app server's messages: any bytes, read as
// one JSON line, go through the model list, the status line, the web search line and the turn's
// end, under every turn state; none may fail, and a started search without a query or url and a
// non-array model list give nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/harness/codex/codex_check.h"
#include "agent/harness/codex/codex_turn.h"
#include "json/json.h"

namespace {

namespace codex = corvella::agent::harness::codex;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(bytes, {.duplicates = json::Duplicates::keep_last});
  if (!parsed) return 0;
  const json::Value& message = *parsed;
  const auto models = codex::codex_models(message);
  if (!message.is_array() && !models.empty()) std::abort();
  if (!models.empty() && (models.front().name != "Default" || !models.front().id.empty())) {
    std::abort();
  }
  (void)codex::codex_status_line("1.0", message);
  for (bool completed : {false, true}) {
    auto line = codex::codex_web_search_line(message, completed);
    if (completed && !line) std::abort();
  }
  for (int flags = 0; flags < 16; ++flags) {
    codex::CodexTurnState turn;
    turn.compaction = flags & 1;
    turn.stopped = flags & 2;
    turn.compaction_reported = flags & 4;
    if (flags & 8) turn.last_error = "stream error";
    (void)codex::codex_turn_end(turn, message);
    if (message.is_object()) {
      auto found = message.find("turn");
      if (found != message.end()) (void)codex::codex_turn_end(turn, *found);
    }
  }
  return 0;
}
