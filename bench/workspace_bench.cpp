// The workspace backend's walk: `Local::glob` (mode `visible`) of a 20,000-file tree with nested
// `.gitignore` files and an ignored 30,000-file folder, beside git's own listing of the same
// tree (`git ls-files --cached --others --exclude-standard`) in the same run. Goal: within 1.5x.
// The search tool's literal search of that tree (no file matches, so every file is read and
// tested), beside listing it and reading every listed file once. Goal: within 1.5x.
// `diff_change` of two 10,000-line texts that differ in 1 % of their lines. Goal: under 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gantry/tools/files/changes.h"
#include "gantry/tools/files/tools.h"
#include "gantry/tools/workspace/local.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// 20 top folders of 10 subfolders of 100 files (every fifth a .log, which a nested .gitignore
// ignores), and node_modules/ with 30,000 files that the top .gitignore ignores.
// The tree, made once and removed when the program ends.
struct Tree {
  fs::path root;
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const fs::path& tree() {
  static const Tree made{[] {
    const fs::path base =
        fs::temp_directory_path() / ("corvella-bench-workspace-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / ".git");
    put(base / ".gitignore", "node_modules/\n*.tmp\n");
    for (int top = 0; top < 20; ++top) {
      const fs::path folder = base / ("pkg" + std::to_string(top));
      fs::create_directories(folder);
      put(folder / ".gitignore", "*.log\n!keep0.log\n");
      for (int sub = 0; sub < 10; ++sub) {
        const fs::path inner = folder / ("mod" + std::to_string(sub));
        fs::create_directories(inner);
        for (int file = 0; file < 100; ++file) {
          const bool log = file % 5 == 0;
          put(inner / ((log ? "keep" : "file") + std::to_string(file) + (log ? ".log" : ".rs")),
              "x");
        }
      }
    }
    for (int sub = 0; sub < 300; ++sub) {
      const fs::path inner = base / "node_modules" / ("dep" + std::to_string(sub));
      fs::create_directories(inner);
      for (int file = 0; file < 100; ++file)
        put(inner / (std::to_string(file) + ".js"), "x");
    }
    fs::remove_all(base / ".git");
    if (std::system(("cd '" + base.string() + "' && git init -q . 2>/dev/null").c_str()) != 0)
      std::fprintf(stderr, "git init failed in %s\n", base.c_str());
    return base;
  }()};
  return made.root;
}

void bench_glob_visible(benchmark::State& state) {
  const gantry_tools::workspace::Local local;
  const fs::path& root = tree();
  std::size_t listed = 0;
  for (auto _ : state) {
    auto files = local.glob(root, std::nullopt, gantry_tools::workspace::Listing::visible);
    listed = files ? files->size() : 0;
    benchmark::DoNotOptimize(listed);
  }
  state.counters["files"] = static_cast<double>(listed);
}
BENCHMARK(bench_glob_visible)->Unit(benchmark::kMillisecond);

void bench_git_ls_files(benchmark::State& state) {
  const std::string command =
      "cd '" + tree().string() + "' && git ls-files --cached --others --exclude-standard";
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      for (std::size_t i = 0; i < got; ++i)
        lines += buffer[i] == '\n';
    ::pclose(pipe);
  }
  state.counters["files"] = static_cast<double>(lines);
}
BENCHMARK(bench_git_ls_files)->Unit(benchmark::kMillisecond);

void bench_search_literal(benchmark::State& state) {
  auto tools =
      gantry_tools::files::file_tools(tree(), std::make_shared<gantry_tools::workspace::Local>());
  for (auto _ : state) {
    gantry_tools::serve::ToolContext context;
    auto result =
        gantry_tools::serve::drive_to_completion(gantry_tools::serve::serve_file_tool_call(
            "search", {{"pattern", "needle"}}, tools, context));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(bench_search_literal)->Unit(benchmark::kMillisecond);

void bench_list_and_read_every_file(benchmark::State& state) {
  const gantry_tools::workspace::Local local;
  std::size_t read = 0;
  for (auto _ : state) {
    auto files = local.glob(tree(), std::nullopt, gantry_tools::workspace::Listing::visible);
    auto contents = local.read_files(*files, gantry_tools::workspace::text_cap);
    read = contents.size();
    benchmark::DoNotOptimize(contents);
  }
  state.counters["files"] = static_cast<double>(read);
}
BENCHMARK(bench_list_and_read_every_file)->Unit(benchmark::kMillisecond);

void bench_diff_change(benchmark::State& state) {
  std::string old_text, new_text;
  for (int line = 0; line < 10000; ++line) {
    const std::string text =
        "    let value_" + std::to_string(line) + " = compute(" + std::to_string(line * 7) + ");\n";
    old_text += text;
    new_text += line % 100 == 50 ? "    // changed\n" + text : text;
    if (line % 100 == 50) new_text.erase(new_text.size() - text.size());
  }
  std::uint64_t changed = 0;
  for (auto _ : state) {
    auto change = gantry_tools::files::diff_change("f", old_text, new_text);
    changed = change.added;
    benchmark::DoNotOptimize(change);
  }
  state.counters["added"] = static_cast<double>(changed);
}
BENCHMARK(bench_diff_change)->Unit(benchmark::kMillisecond);

}  // namespace
