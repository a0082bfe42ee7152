// Fuzz entry for the Responses stream reader: any bytes, framed as server-sent events, sorted
// into events and applied to a reply, with the whole reply rebuilt beside them, and read again
// through the pump's reader; never a crash or an escaping exception.
#include <cstdint>
#include <string_view>
#include <vector>

#include "../tests/sse_split_support.h"
#include "gantry/core/providers/openai/responses_api/streaming.h"

namespace openai = gantry_core::providers::openai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto payloads =
      gantry_core::testing::sse_payloads({reinterpret_cast<const char*>(data), size});
  gantry_core::completion::SharedReply shared;
  openai::ResponsesStreamState state;
  openai::ResponsesSummary summary;
  for (const auto& payload : payloads) {
    auto read = openai::read_responses_payload(payload);
    openai::record_responses_event(summary, read);
    auto applied = openai::read_responses_event(state, read, shared);
    if (!applied || *applied) break;
  }
  (void)openai::rebuild_responses_reply(std::move(summary));

  // The same payloads as the pump reads them, through the reader (which joins a pair's halves
  // cut between two deltas first).
  auto reader = openai::make_responses_reader();
  reader->open_accumulator();
  gantry_core::completion::SharedReply pumped;
  for (const auto& payload : payloads) {
    gantry_http::BodyRecord frame{std::string(payload), true};
    auto decoded = reader->decode(frame);
    if (!std::holds_alternative<gantry_core::driver::Decoded::Event>(decoded.value)) continue;
    reader->fold(json::Value());
    auto handled = reader->handle(json::Value(), pumped);
    if (!handled || *handled) break;
  }
  (void)reader->reply_object();
  return 0;
}
