// Fuzz entry for the secret maskers, which read untrusted texts (error bodies, header values,
// tool outputs): any bytes give spans inside the text that follow one another, a whole-text
// answer for the recorder, and never a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gantry/core/telemetry/secrets.h"

namespace telemetry = gantry_core::telemetry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string secrets[] = {std::string(text.substr(0, 12))};
  (void)telemetry::redact_secrets(text.substr(0, 600), secrets);
  (void)telemetry::percent_decode_clean(text);

  telemetry::SecretScan scan{text, 0};
  std::size_t last_end = 0;
  while (auto match = telemetry::find_next_secret(scan)) {
    if (match->start < last_end || match->end > text.size() || match->start >= match->end) {
      std::abort();
    }
    last_end = match->end;
  }
  if (auto masked = telemetry::mask_secrets_in_text(text); masked && masked->empty()) std::abort();
  return 0;
}
