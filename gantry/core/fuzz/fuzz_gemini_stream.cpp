// Fuzz entry for the Gemini reply reader: any bytes, framed as server-sent events, each event
// classified, merged into the reply document and read into a reply, then the reply finished at
// the end of the body; never a crash or an escaping exception.
#include <cstdint>
#include <string_view>
#include <vector>

#include "../tests/sse_split_support.h"
#include "gantry/core/providers/gemini/reader.h"

namespace gemini = gantry_core::providers::gemini;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto payloads =
      gantry_core::testing::sse_payloads({reinterpret_cast<const char*>(data), size});
  gantry_core::completion::SharedReply shared;
  gemini::GeminiStreamState state;
  gemini::GeminiDocument document;
  for (const auto& payload : payloads) {
    auto read = gemini::read_gemini_reply(payload);
    if (!read) return 0;
    auto* chunk = std::get_if<gemini::GeminiEvent::Chunk>(&read->value);
    if (!chunk) continue;
    gemini::merge_gemini_chunk(document, chunk->value);
    auto step = gemini::read_gemini_stream(state, std::move(chunk->value), shared);
    if (!step || *step) return 0;
  }
  (void)gemini::finish_gemini_reply(state, shared);
  return 0;
}
