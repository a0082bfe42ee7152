// Fuzz entry for the Chat Completions stream reader: any bytes, read as a server-sent event
// stream, are classified payload by payload and applied to a reply, first by the reader's steps
// on their own and then by the wire's reader as the pump drives it (decode, fold, handle, the
// body's end, the recorded reply); the reader may fail the reply but never crashes or lets an
// exception escape.
#include <cstdint>
#include <string_view>
#include <vector>

#include "../tests/sse_split_support.h"
#include "gantry/core/providers/openai/wire/chat_read.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"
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

  const auto payloads = gantry_core::testing::sse_payloads(body);
  gantry_core::completion::SharedReply reply;
  for (const auto& payload : payloads) {
    auto step = openai::read_chat_chunk(
        state, openai::classify_chat_payload(payload, state.quirks.accepts_bare_string_reply),
        reply);
    if (!step || *step == openai::ChatStep::ended) break;
  }
  (void)openai::close_chat_content_item(state, reply);
  (void)openai::settle_pending_tool_calls(state, reply, true);

  auto reader = openai::make_chat_reader(state.quirks);
  reader->open_accumulator();
  gantry_core::completion::SharedReply pumped;
  bool ended = false;
  for (const auto& payload : payloads) {
    gantry_http::BodyRecord frame{payload, true};
    auto decoded = reader->decode(frame);
    if (std::holds_alternative<gantry_core::driver::Decoded::Undecodable>(decoded.value)) break;
    if (!std::holds_alternative<gantry_core::driver::Decoded::Event>(decoded.value)) continue;
    reader->fold(json::Value());
    auto handled = reader->handle(json::Value(), pumped);
    if (!handled || *handled) {
      ended = true;
      break;
    }
  }
  if (!ended) (void)reader->end_of_body(pumped);
  (void)reader->reply_object();
  return 0;
}
