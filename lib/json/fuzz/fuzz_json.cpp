// Fuzz entry for the strict reader and the writer: any bytes must give a value or an error,
// never a crash, and every value read must survive a write and a second read unchanged; any
// bytes written as a string give a text that reads back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"

namespace {

constexpr std::string_view fields[] = {"v", "kind", "data", "list"};
constexpr std::string_view kinds[] = {"pie", "line"};

struct Sample {
  std::uint32_t v = 0;
  std::size_t kind = 0;
  std::string data;
  std::vector<double> list;
};

void read_sample(std::string_view text) {
  json::Reader reader(text);
  Sample sample;
  json::RecordShape shape{"Sample", fields, 2};
  auto result = json::read_record(reader, shape, [&](std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: {
        auto v = reader.read_u32();
        if (!v) return std::unexpected(v.error());
        sample.v = *v;
        return {};
      }
      case 1: {
        auto kind = json::read_variant(reader, "Kind", kinds);
        if (!kind) return std::unexpected(kind.error());
        sample.kind = kind->index;
        return {};
      }
      case 2: {
        auto data = reader.read_string();
        if (!data) return std::unexpected(data.error());
        sample.data = *data;
        return {};
      }
      default: {
        if (auto r = reader.begin_array(); !r) return r;
        for (;;) {
          auto more = reader.next_element();
          if (!more) return std::unexpected(more.error());
          if (!*more) return {};
          auto value = reader.read_f64();
          if (!value) return std::unexpected(value.error());
          sample.list.push_back(*value);
        }
      }
    }
  });
  if (result) (void)reader.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto duplicates : {json::Duplicates::refuse, json::Duplicates::keep_last}) {
    auto value = json::parse(text, {duplicates});
    if (!value) {
      (void)value.error().text();
      continue;
    }
    for (bool pretty : {false, true}) {
      std::string written = json::write(*value, {json::NumberMode::stored, pretty});
      auto again = json::parse(written);
      if (!again || *again != *value) std::abort();
    }
    std::string canonical = json::write(*value, {json::NumberMode::canonical});
    if (!json::parse(canonical, {json::Duplicates::keep_last})) std::abort();
  }
  // Whatever bytes a program hands the writer, the text it writes reads back.
  json::Value raw = json::Value::object();
  raw[std::string(text)] = std::string(text);
  const std::string written = json::write(raw);
  auto again = json::parse(written);
  if (!again || json::write(*again) != written) std::abort();
  read_sample(text);
  return 0;
}
