// scan_hook_targets for the seven hooked functions of the table over a synthetic image of about
// 40 MB of code (goal: under 50 ms for all seven), beside one memmem pass over the same code
// sections, the least any search of them costs. The scan's counter "memmem_passes" is its time
// in such passes.
#include <benchmark/benchmark.h>
#include <string.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "desktop/modules.h"
#include "hook_targets/resolve.h"
#include "pe_builder/pe_builder.h"

namespace {

using namespace corvella::hooks;

constexpr std::size_t code_bytes = 40u << 20;

struct SyntheticLibraries {
  SyntheticLibraries() {
    ::unsetenv("LOCALAPPDATA");  // nothing remembered, nothing written: every call scans
    auto file = testing::synthetic_office_image(code_bytes);
    for (auto name : {u"Mso98Win32Client.dll", u"oart.dll", u"ppcore.dll"}) {
      auto loaded = desktop::load_module_image(name, file);
      if (!loaded) std::abort();
      modules.push_back(*loaded);
    }
    image = parse_loaded_image(reinterpret_cast<std::uintptr_t>(modules.front())).value();
  }
  std::vector<HMODULE> modules;
  LoadedImage image;
};

const SyntheticLibraries& libraries() {
  static const SyntheticLibraries made;
  return made;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> seven_targets{{
    {"Mso98Win32Client.dll", "AdapterGetValue"},
    {"Mso98Win32Client.dll", "FEnabled"},
    {"Mso98Win32Client.dll", "GetTcid"},
    {"oart.dll", "FApplyFontFace"},
    {"oart.dll", "FApplyFontSize"},
    {"oart.dll", "GetValue"},
    {"ppcore.dll", "FContextualTabSetActive"},
}};

std::size_t memmem_pass(const LoadedImage& image) {
  static constexpr std::uint8_t absent[] = {0xde, 0xad, 0xbe, 0xef, 0x01};
  std::size_t hits = 0;
  for (const auto& section : image.sections) {
    if ((section.characteristics & section_execute) == 0) continue;
    auto bytes = image_bytes_at(image, section.rva, section.size);
    hits += memmem(bytes.data(), bytes.size(), absent, sizeof(absent)) != nullptr;
  }
  return hits;
}

void BM_memmem_code_sections(benchmark::State& state) {
  const auto& image = libraries().image;
  for (auto _ : state)
    benchmark::DoNotOptimize(memmem_pass(image));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(code_bytes));
}
BENCHMARK(BM_memmem_code_sections)->Unit(benchmark::kMillisecond);

void BM_scan_seven_targets(benchmark::State& state) {
  const auto& image = libraries().image;
  auto started = std::chrono::steady_clock::now();
  int passes = 20;
  for (int i = 0; i < passes; ++i)
    benchmark::DoNotOptimize(memmem_pass(image));
  double pass_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / passes;
  double scan_seconds = 0;
  for (auto _ : state) {
    auto began = std::chrono::steady_clock::now();
    for (const auto& [library, function] : seven_targets) {
      auto found = scan_hook_targets(library, function, "");
      if (!found) state.SkipWithError(found.error().c_str());
      benchmark::DoNotOptimize(found);
    }
    scan_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }
  state.counters["memmem_passes"] = scan_seconds / double(state.iterations()) / pass_seconds;
}
BENCHMARK(BM_scan_seven_targets)->Unit(benchmark::kMillisecond);

}  // namespace
