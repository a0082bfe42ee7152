// The data fingerprint. A marker byte between groups keeps neighbouring texts and lists from
// running together: the categories "ab" and "a", "b" must not hash alike.
#include "chart/data.h"

#include <bit>
#include <string_view>

namespace chart {

namespace {

class Fnv1a {
 public:
  void byte(std::uint8_t b) { hash_ = (hash_ ^ b) * 0x100000001b3ull; }

  void text(std::string_view text) {
    for (char c : text)
      byte(static_cast<std::uint8_t>(c));
  }

  void u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
      byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  // An empty cell hashes as the value with every bit set.
  void number(const std::optional<double>& value) {
    u64(value ? std::bit_cast<std::uint64_t>(*value) : ~std::uint64_t{0});
  }

  std::string hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 0; i < 16; ++i)
      out[15 - i] = digits[(hash_ >> (4 * i)) & 0xF];
    return out;
  }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace

std::string data_fingerprint(const ChartData& data) {
  Fnv1a hash;
  for (const auto& category : data.categories) {
    hash.text(category);
    hash.byte(0);
  }
  for (const auto& series : data.series) {
    hash.text(series.name);
    hash.byte(1);
    for (const auto& value : series.values)
      hash.number(value);
  }
  for (const auto& total : data.totals) {
    hash.byte(2);
    hash.u64(total.category);
    hash.u64(total.series);
  }
  if (data.scatter) {
    for (const auto& x : data.scatter->x) {
      hash.byte(3);
      hash.number(x);
    }
    for (const auto& size : data.scatter->sizes) {
      hash.byte(3);
      hash.number(size);
    }
    for (auto group : data.scatter->groups) {
      hash.byte(4);
      hash.u64(group);
    }
    for (const auto& label : data.scatter->labels) {
      hash.text(label);
      hash.byte(5);
    }
  }
  return hash.hex();
}

}  // namespace chart
