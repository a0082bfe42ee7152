// Fuzz entry for the readers and writers of the chart shape tags: any bytes give a record or an
// error, never a crash, and whatever reads must write back and read again to an equal record.
// Records built from the bytes the way a program builds them, with texts that need not be UTF-8
// and numbers that need not be finite, give a text that always reads back, to a record that
// writes the same text again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "chart/model.h"

namespace {

void check_tag(std::string_view text) {
  auto tag = chart::parse_tag(text);
  if (!tag) {
    (void)tag.error().text();
    return;
  }
  const std::string written = chart::write_tag(*tag);
  auto again = chart::parse_tag(written);
  if (!again || *again != *tag || chart::write_tag(*again) != written) std::abort();
}

void check_part_tag(std::string_view text) {
  auto part = chart::parse_part_tag(text);
  if (!part) {
    (void)part.error().text();
    return;
  }
  // A record read from text holds finite numbers only, so it always has a text.
  auto written = chart::write_part_tag(*part);
  if (!written) std::abort();
  auto again = chart::parse_part_tag(*written);
  if (!again || *again != *part) std::abort();
}

// Draws the parts of a record from the input, a byte at a time; zeros once it runs out.
class Draw {
 public:
  explicit Draw(std::string_view bytes) : bytes_(bytes) {}

  unsigned byte() { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : 0; }
  bool flag() { return byte() & 1; }
  std::string text() {
    const std::size_t wanted = byte() % 8;
    const std::size_t size = std::min(wanted, bytes_.size() - at_);
    std::string out(bytes_.substr(at_, size));
    at_ += size;
    return out;
  }
  double number() {
    static constexpr double pool[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      0.0,
                                      -0.0,
                                      1.5,
                                      1e308,
                                      -2.5e-300};
    return pool[byte() % std::size(pool)];
  }
  float f32() { return static_cast<float>(number()); }
  chart::NumberPair pair() { return {number(), number()}; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

chart::Format built_format(Draw& draw) {
  chart::Format format;
  if (draw.flag()) format.line = chart::Line{std::nullopt, draw.f32(), std::nullopt};
  if (draw.flag()) format.font = chart::Font{.family = draw.text(), .size = draw.f32()};
  if (draw.flag()) format.rule = chart::Rule{true, draw.number(), chart::Paint{5, 0}};
  if (draw.flag()) format.signs = chart::Signs{.prefix = draw.text(), .suffix = draw.text()};
  return format;
}

chart::Annotation built_annotation(Draw& draw) {
  using A = chart::Annotation;
  switch (draw.byte() % 4) {
    case 0:
      return {A::Value{draw.number(), draw.byte()}};
    case 1:
      return {A::SizeLegend{draw.number()}};
    case 2:
      return {A::Partition{draw.pair(), draw.pair(), chart::Shade::left}};
    default:
      return {A::Cagr{draw.byte(), draw.byte(), 0}};
  }
}

void check_built(std::string_view bytes) {
  Draw draw(bytes);
  chart::Tag tag;
  tag.data = draw.text();
  tag.names = {draw.text()};
  chart::Style& style = tag.style;
  for (unsigned i = draw.byte() % 4; i > 0; --i)
    style.annotations.push_back(built_annotation(draw));
  if (draw.flag()) {
    chart::TextAt at{chart::TextAt::Annotation{draw.byte() % 4}};
    style.typed.push_back({at, draw.text(), draw.text()});
  }
  if (draw.flag()) style.axis = draw.pair();
  if (draw.flag()) style.moved.push_back({0, 1, {draw.f32(), draw.f32()}, draw.number(), true});
  if (draw.flag()) style.axes.title = draw.text();
  if (draw.flag()) style.axes.spacing = draw.number();
  if (draw.flag()) style.axes.second_scale = draw.pair();
  if (draw.flag()) style.axes.cut = chart::Break{draw.number(), draw.number(), draw.number()};
  if (draw.flag()) style.formats.emplace_back(chart::Element{}, built_format(draw));
  if (draw.flag()) {
    style.layout.plot = chart::Margins{draw.number(), draw.number(), draw.number(), draw.number()};
  }
  if (draw.flag()) style.scatter.x_axis = draw.pair();
  if (draw.flag()) style.pie.title = draw.text();
  if (draw.flag()) tag.cut = chart::Squeeze{draw.number(), draw.number(), draw.number()};
  if (draw.flag()) tag.scale = draw.pair();

  const std::string written = chart::write_tag(tag);
  auto again = chart::parse_tag(written);
  if (!again || chart::write_tag(*again) != written) std::abort();

  chart::PartTag part{built_annotation(draw), draw.byte(), draw.text(), built_format(draw)};
  auto part_text = chart::write_part_tag(part);
  if (!part_text) return;  // an annotation that needs a number that is not finite
  auto part_again = chart::parse_part_tag(*part_text);
  if (!part_again) std::abort();
  auto rewritten = chart::write_part_tag(*part_again);
  if (!rewritten || *rewritten != *part_text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_tag(text);
  check_part_tag(text);
  check_built(text);
  return 0;
}
