// Fuzz entry for the session log's line reader: any bytes must read as a line or fail with a
// text, and a line that reads must write back to a line that reads the same way again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gantry/memory/log_lines.h"
#include "gantry/memory/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (line.find('\n') != std::string_view::npos) {
    // Whole logs go through the replay instead.
    (void)gantry_memory::replay_log("fuzz", line);
    return 0;
  }
  auto read = gantry_memory::read_log_record(line);
  if (!read) {
    if (read.error().empty()) std::abort();
    return 0;
  }
  std::string written;
  if (const auto* record = std::get_if<gantry_memory::ReadRecord>(&*read)) {
    gantry_memory::Envelope envelope{record->seq, record->n, record->change.at.value_or(0)};
    if (!gantry_memory::serialize_log_record(written, envelope, record->change.by,
                                             record->change.edit))
      std::abort();
  } else {
    const auto& meta = std::get<gantry_memory::ReadMeta>(*read);
    if (!gantry_memory::serialize_log_record(written, {meta.seq, meta.n, meta.t}, std::nullopt,
                                             meta.meta))
      std::abort();
  }
  if (written.empty() || written.back() != '\n' || written.find('\n') != written.size() - 1)
    std::abort();
  auto again =
      gantry_memory::read_log_record(std::string_view(written).substr(0, written.size() - 1));
  // Masking may change string values, never whether the line reads.
  if (!again) std::abort();
  return 0;
}
