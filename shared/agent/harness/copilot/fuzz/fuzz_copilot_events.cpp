// Fuzz entry for the Copilot harness's session events: any bytes, read as one JSON value, go in
// as the data of every event type under every turn state; none may fail, only "session.idle" may
// end the turn, and an idle after an abort always ends it as stopped.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/harness/copilot/copilot_session.h"
#include "json/json.h"

namespace {

namespace copilot = corvella::agent::harness::copilot;
namespace harness = corvella::agent::harness;

constexpr std::string_view fuzz_event_types[] = {"assistant.message_delta",
                                                 "assistant.reasoning_delta",
                                                 "tool.execution_start",
                                                 "tool.execution_complete",
                                                 "session.error",
                                                 "abort",
                                                 "session.compaction_complete",
                                                 "session.idle",
                                                 "assistant.usage"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(bytes, {.duplicates = json::Duplicates::keep_last});
  if (!parsed) return 0;
  auto [events, received] = async::channel<harness::HarnessEvent>();
  harness::LoopContext context{events, harness::ChatContext{}, "corvella.copilot", nullptr, {}, {}};
  for (int flags = 0; flags < 8; ++flags) {
    for (std::string_view type : fuzz_event_types) {
      copilot::CopilotTurnState turn;
      turn.aborted = flags & 1;
      if (flags & 2) turn.last_error = "earlier";
      turn.answer.has_text = flags & 4;
      auto end = copilot::copilot_event(type, *parsed, turn, context);
      if (end && type != "session.idle") std::abort();
      if (type == "session.idle" &&
          (!end ||
           (turn.aborted && !std::holds_alternative<harness::HarnessEvent::Stopped>(end->value)))) {
        std::abort();
      }
    }
  }
  while (received.try_receive()) {
  }
  return 0;
}
