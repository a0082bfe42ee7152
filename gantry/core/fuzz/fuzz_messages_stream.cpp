// Fuzz entry for the Messages reply reader: any bytes, framed as server-sent events, routed into
// a reply with the provider's message rebuilt beside them, then whatever blocks are left open
// stopped; never a crash or an escaping exception.
#include <cstdint>
#include <string_view>
#include <vector>

#include "../tests/sse_split_support.h"
#include "gantry/core/providers/anthropic/reader.h"

namespace anthropic = gantry_core::providers::anthropic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto payloads =
      gantry_core::testing::sse_payloads({reinterpret_cast<const char*>(data), size});
  gantry_core::completion::SharedReply shared;
  anthropic::MessagesStreamState state;
  anthropic::MessagesDocument document;
  bool ended = false;
  for (const auto& payload : payloads) {
    auto parsed = json::parse(payload);
    const json::Value value = parsed ? *parsed : json::Value(nullptr);
    anthropic::read_messages_event(document, value);
    auto step = anthropic::dispatch_messages_events(state, payload, value, shared);
    if (!step) return 0;
    if (*step) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    (void)anthropic::read_messages_stop(state, state.usage, std::nullopt, nullptr, shared);
  }
  (void)anthropic::finish_messages_document(document);
  return 0;
}
