// Fuzz entry for the Chat Completions payload sorting, which reads every data payload a model
// upstream streams, and the whole-reply record those chunks are merged into: any bytes give exactly
// one case and never a crash or an escaping exception.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/core/providers/openai/wire/chat_reply.h"

namespace openai = gantry_core::providers::openai;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool bare = size > 0 && (data[0] & 1) != 0;
  auto payload = openai::classify_chat_payload(text, bare);
  if (auto* chunk = std::get_if<openai::ChatPayload::Chunk>(&payload.kind)) {
    // Twice, so that the second merge meets the first one's members.
    openai::ChatReplyAcc acc;
    openai::record_chat_payload(acc, chunk->value);
    openai::record_chat_payload(acc, chunk->value);
    (void)openai::assemble_chat_reply_json(std::move(acc));
    (void)openai::arguments_complete(text);
  } else if (auto* other = std::get_if<openai::ChatPayload::Other>(&payload.kind)) {
    if (!other->object.empty() && !other->value.is_object()) std::abort();
  }
  return 0;
}
