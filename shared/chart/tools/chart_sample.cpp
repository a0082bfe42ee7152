// Prints the laid-out plot of a kind's sample chart: chart_sample <kind id> [width height font];
// with --package FILE it writes the sample's clipboard package (drawing, chart part, workbook)
// to FILE instead.
// The waterfall, whose sample sheet comes with its worksheet, is laid out from a small
// hand-made chart.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "chart/family.h"
#include "chart/layout.h"
#include "chart/package.h"

namespace {

using namespace chart;

// Every kind but the waterfall takes the sample from its family, so the tool shows the same data
// the family supplies.
ChartData sample_of(ChartKind kind) {
  if (kind != ChartKind::waterfall) return family_of(kind).sample_sheet();
  ChartData data;
  data.kind = kind;
  data.categories = {"2025", "Price", "Volume", "Costs", "2026"};
  // The last value is left empty because the pair below marks category 4 of series 0 as a total.
  // Its height comes from the running sum, 120 + 30 + 18 - 25 = 143.
  data.series = {ChartSeries{"Profit", {120.0, 30.0, 18.0, -25.0, std::nullopt}}};
  data.totals = {TotalPair{4, 0}};
  return data;
}

std::string range_text(const std::optional<ValueRange>& r) {
  return r ? fmt::format("{} .. {}", r->min, r->max) : std::string("none");
}

std::string box_text(const Box& b) {
  return fmt::format("x {:.4f} y {:.4f} w {:.4f} h {:.4f}", b.x, b.y, b.w, b.h);
}

std::string colour_text(const ThemeColorRef& c) {
  switch (c.kind) {
    case ThemeColorRef::Kind::text:
      return "tx1";
    case ThemeColorRef::Kind::background:
      return "bg1";
    case ThemeColorRef::Kind::accent:
      return fmt::format("accent {}", c.number);
    case ThemeColorRef::Kind::slot:
      return fmt::format("slot {}", c.number);
  }
  // The switch has no default, so compilers can warn about an unhandled kind; this return covers a
  // value outside the enum.
  return "?";
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  // `--package FILE` may stand anywhere; the rest are the positional arguments.
  std::vector<char*> args;
  const char* package_file = nullptr;
  for (int i = 0; i < raw_argc; ++i) {
    // The option counts only when another argument follows it. The extra step of the index then
    // takes the file name out of the positional arguments.
    if (std::string_view(raw_argv[i]) == "--package" && i + 1 < raw_argc) {
      package_file = raw_argv[++i];
      continue;
    }
    // The program name is kept as the first entry, so the kind id is at index 1 wherever the
    // option stood.
    args.push_back(raw_argv[i]);
  }
  const int argc = static_cast<int>(args.size());
  char** argv = args.data();
  // Wrong usage returns 2, while an unknown kind or a failed write returns 1, so a calling script
  // can tell them apart.
  if (argc < 2) {
    std::fputs("usage: chart_sample <kind id> [width height font] [--package FILE]\nkinds:",
               stderr);
    for (std::size_t k = 0; k < chart_kind_count; ++k) {
      // The id is copied into a string because %s needs terminated text; the temporary lives until
      // the call returns.
      std::fprintf(stderr, " %s", std::string(family_of(static_cast<ChartKind>(k)).id()).c_str());
    }
    std::fputs("\n", stderr);
    return 2;
  }
  const auto kind = kind_by_id(argv[1]);
  if (!kind) {
    std::fprintf(stderr, "%s\n", no_chart_text(argv[1]).c_str());
    return 1;
  }
  LayoutSizes sizes{480, 300, 14};
  // Width, height and font size are taken together or not at all. With two of them, as in "pie 600
  // 400", the count is 4 and all the defaults stay.
  if (argc >= 5) {
    sizes.width = std::strtof(argv[2], nullptr);
    sizes.height = std::strtof(argv[3], nullptr);
    sizes.font_size = std::strtof(argv[4], nullptr);
  }
  const ThemePalette theme{{{0, 0, 0},
                            {255, 255, 255},
                            {40, 52, 70},
                            {236, 234, 228},
                            {15, 107, 102},
                            {79, 154, 148},
                            {168, 208, 203},
                            {214, 120, 40},
                            {120, 90, 160},
                            {200, 60, 60}}};
  const ChartData data = sample_of(*kind);
  // The layout runs before the choice of output, so the package and the printed text describe the
  // same plot.
  const ChartPlot plot = layout_with_default_style(data, theme, sizes);
  if (package_file != nullptr) {
    const auto bytes = write_chart_package(data, plot, sizes.width, sizes.height);
    if (!bytes) {
      std::fprintf(stderr, "%s\n", bytes.error().c_str());
      return 1;
    }
    // Binary mode keeps the platform from translating newline bytes, which would corrupt the
    // package; an existing file is replaced.
    std::ofstream file(package_file, std::ios::binary | std::ios::trunc);
    file.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    // Flushing first pushes buffered bytes out, so a late write error is caught here together with
    // a failed open.
    if (!file.flush()) {
      std::fprintf(stderr, "cannot write %s\n", package_file);
      return 1;
    }
    return 0;
  }
  const PlotFamily family = family_of(*kind);
  std::string out = fmt::format("{} ({}), {} x {} pt, font {} pt\n", family.caption(), family.id(),
                                sizes.width, sizes.height, sizes.font_size);
  out += fmt::format("value scale   {}\n", range_text(plot.value_scale));
  out += fmt::format("plot box      {}\n", plot.plot_box ? box_text(*plot.plot_box) : "none");
  out += fmt::format("legend        {}{}\n", plot.legend_shown ? "shown" : "hidden",
                     plot.side_room_points > 0
                         ? fmt::format(", names beside ({:.1f} pt)", plot.side_room_points)
                         : "");
  // These values are optional in the plot, and a line is printed only for those the layout set.
  if (plot.gap) out += fmt::format("gap           {}%\n", *plot.gap);
  if (plot.overlap) out += fmt::format("overlap       {}%\n", *plot.overlap);
  if (plot.date_axis) out += fmt::format("date axis     {} dates\n", plot.date_axis->days.size());
  if (plot.pie) {
    out += fmt::format("pie           hole {}%, angle {}, legend box {}\n", plot.pie->hole,
                       plot.pie->angle,
                       plot.pie->legend_shown ? box_text(plot.pie->legend_box) : "none");
  }
  if (plot.scatter) {
    out += fmt::format("x range       {} .. {}, {} markers\n", plot.scatter->x_range.min,
                       plot.scatter->x_range.max, plot.scatter->markers.size());
  }
  for (std::size_t i = 0; i < plot.series_looks.size(); ++i) {
    const auto& look = plot.series_looks[i];
    // Each channel is padded to two hex digits, so 15, 107, 102 prints as #0F6B66. Brightness
    // carries its sign even when positive.
    out += fmt::format(
        "series {:2}     {:<22} {:<9} brightness {:+.2f} #{:02X}{:02X}{:02X} {}{} code {}\n", i,
        look.name, colour_text(look.colour), look.brightness, look.rgb.red, look.rgb.green,
        look.rgb.blue, look.text_light ? "light text" : "dark text",
        look.auxiliary ? ", hidden helper" : "", look.number_format);
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}
