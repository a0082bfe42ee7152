// The agent world's calibration: a fixed piece of work of the kinds a world's frame is made of
// (small allocations, JSON values built, written and read again, string hashing, map look-ups and
// shared handles copied). Its time says how fast the machine is at that work just then, so that a
// figure measured beside it reads as a ratio to it, on a loaded machine as on a quiet one
// (BM_WorldCalibration, counter calibration_us).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/json.h"

namespace bench_support {

// The calibration's fixed work; gives a value from it so that none of it is left out.
inline std::uint64_t calibration_work() {
  std::uint64_t sum = 0;
  std::unordered_map<std::string, std::shared_ptr<const json::Value>> by_id;
  std::vector<std::shared_ptr<const json::Value>> held;
  for (int i = 0; i < 400; ++i) {
    const std::string id = "call_" + std::to_string(i);
    json::Value item = {
        {"type", "function_call"},
        {"call_id", id},
        {"name", "touch"},
        {"arguments", {{"path", "folder/" + std::to_string(i % 7)}, {"write", i % 3 == 0}}}};
    const std::string text = json::write(item);
    auto read = json::parse(text);
    if (read) sum += read->size();
    sum += std::hash<std::string>{}(text);
    auto shared = std::make_shared<const json::Value>(std::move(item));
    by_id.emplace(id, shared);
    held.push_back(shared);
    if (auto found = by_id.find("call_" + std::to_string(i / 2)); found != by_id.end())
      sum += found->second->size();
  }
  std::vector<std::shared_ptr<const json::Value>> copies = held;
  std::map<std::uint64_t, std::size_t> ordered;
  for (std::size_t i = 0; i < copies.size(); ++i)
    ordered.emplace(std::hash<std::string>{}(json::write(*copies[i])), i);
  return sum + ordered.size();
}

inline double calibration_us() {
  std::vector<double> times;
  for (int round = 0; round < 15; ++round) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(calibration_work());
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// BM_WorldCalibration's body, for each binary that prints figures beside it.
inline void world_calibration(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(calibration_work());
  state.counters["calibration_us"] = calibration_us();
}

}  // namespace bench_support
