// Fuzz entry for the answer records' readers: any bytes either fail to read or give a record that
// writes and reads back as itself, for each of the five answer values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/tools/serve/answers.h"

namespace {

using namespace gantry_tools::serve;

template <class T>
void round_trip(const json::Result<T>& read, AnswerKey<T> key) {
  if (!read) return;
  auto written = answer_value(*read);
  if (!written) std::abort();
  auto again = read_answer_value(*written, key);
  if (!again || !(*again == *read)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Result<json::Value> value = json::parse(text);
  if (!value) return 0;
  round_trip(read_answer_value(*value, files_changed), files_changed);
  round_trip(read_answer_value(*value, files_read), files_read);
  round_trip(read_answer_value(*value, output_cut), output_cut);
  round_trip(read_answer_value(*value, files_listed), files_listed);
  round_trip(read_answer_value(*value, search_hits), search_hits);
  return 0;
}
