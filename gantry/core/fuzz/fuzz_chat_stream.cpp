// Fuzz entry for the Chat Completions stream reader: any bytes, read as a server-sent event
// stream, are classified payload by payload and applied to a reply; the reader may fail the
// reply but never crashes or lets an exception escape.
#include <cstdint>
#include <string_view>
#include <vector>

#include "gantry/core/providers/openai/wire/chat_read.h"
#include "gantry/http/event_stream.h"

namespace openai = gantry_core::providers::openai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the upstream's quirks.
  openai::ChatStreamState state;
  state.quirks.accepts_bare_string_reply = (data[0] & 1) != 0;
  state.quirks.done_without_finish_reason = (data[0] & 2) != 0;
  state.quirks.native_finish_reason = (data[0] & 4) != 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  gantry_http::EventStreamDecoder decoder;
  std::vector<gantry_http::SseEvent> events;
  decoder.feed(body, events);
  gantry_core::completion::SharedReply reply;
  for (const auto& event : events) {
    auto step = openai::read_chat_chunk(
        state, openai::classify_chat_payload(event.data, state.quirks.accepts_bare_string_reply),
        reply);
    if (!step || *step == openai::ChatStep::ended) break;
  }
  (void)openai::close_chat_content_item(state, reply);
  (void)openai::settle_pending_tool_calls(state, reply, true);
  return 0;
}
