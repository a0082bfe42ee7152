// The template check's comparison over a deck of 100 slides of 30 shapes each (a title moved,
// fonts and colours of every kind, some shapes off the slide). Goal: under 5 ms.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "check/template_check.h"

namespace {

using namespace corvella;

templates::TemplateIndex check_bench_template() {
  templates::Master master;
  master.theme.heading_font = "Calibri Light";
  master.theme.body_font = "Calibri";
  for (const char* rgb : {"#000000", "#FFFFFF", "#44546A", "#E7E6E6", "#4472C4", "#ED7D31",
                          "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47", "#0563C1", "#954F72"})
    master.theme.colors.push_back({"c", rgb});
  master.theme.palette.value.assign(10, std::vector<std::string>(6, "#7F7F7F"));
  for (int i = 0; i < 10; ++i) {
    templates::Layout layout;
    layout.name = fmt::format("Layout {}", i);
    layout.placeholders.push_back({.kind = "title", .frame = templates::Frame{50, 40, 860, 80}});
    master.layouts.push_back(std::move(layout));
  }
  templates::TemplateIndex index;
  index.slide_size = {960, 540};
  index.masters.push_back(std::move(master));
  return index;
}

std::vector<templates::CheckSlide> check_bench_slides() {
  std::vector<templates::CheckSlide> slides;
  const char* fonts[] = {"Calibri", "calibri light", "Arial"};
  const char* colours[] = {"#4472C4", "#FFFFFE", "#123456"};
  for (std::uint32_t s = 0; s < 100; ++s) {
    templates::CheckSlide slide{
        .number = s + 1, .id = 256 + s, .layout = templates::LayoutPlace{0, s % 10}};
    for (std::uint32_t i = 0; i < 30; ++i) {
      templates::CheckShape shape{.kind = "shape", .name = fmt::format("Shape {}", i), .id = i + 2};
      if (i == 0) shape.placeholder = templates::ShapePlaceholder{"title", 0};
      shape.box = templates::Frame{float(i * 33), float(i * 17), 120, 60};
      shape.fonts = {fonts[i % 3]};
      shape.colors = {{core::ColorTarget::fill, colours[i % 3]},
                      {core::ColorTarget::text, colours[(i + 1) % 3]}};
      slide.shapes.push_back(std::move(shape));
    }
    slides.push_back(std::move(slide));
  }
  return slides;
}

void BM_check_shape_positions(benchmark::State& state) {
  const templates::TemplateIndex index = check_bench_template();
  const std::vector<templates::CheckSlide> slides = check_bench_slides();
  std::size_t findings = 0;
  for (auto _ : state) {
    auto found = windows::check_shape_positions(index, slides, false, 0);
    findings = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_check_shape_positions)->Unit(benchmark::kMillisecond);

}  // namespace
