// Fuzz entry for the reply decoders: any bytes, cut into chunks at positions the input itself
// chooses, must give the same records as the whole body, and never a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/http/event_stream.h"
#include "gantry/http/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 17;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::uint8_t framing : {0, 1}) {
    auto whole = gantry_http::split_body_records(framing, body);
    auto decoder = gantry_http::FrameDecoder::for_framing(framing);
    std::vector<gantry_http::BodyRecord> chunked;
    for (std::size_t at = 0; at < body.size(); at += step) {
      decoder->feed(body.substr(at, step), chunked);
    }
    if (decoder->leftover_bytes() > body.size()) std::abort();
    decoder->finish(chunked);
    if (chunked != whole) std::abort();
    for (const auto& record : chunked) {
      if (framing == 0 && !gantry_http::is_valid_utf8(record.bytes)) std::abort();
    }
  }
  return 0;
}
