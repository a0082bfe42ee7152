// Event-stream bytes as the stream readers' tests and fuzz entries feed them: the data payloads
// of a stream fed to the decoder whole or in pieces cut at given offsets, and random cut sets, so
// that a test can show that a fixture reads the same wherever the network happened to split it.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/http/event_stream.h"

namespace gantry_core::testing {

// The data payloads of `bytes` fed to the decoder in pieces ending at each cut (ascending).
inline std::vector<std::string> payloads_cut_at(std::string_view bytes,
                                                std::vector<std::size_t> cuts = {}) {
  gantry_http::EventStreamDecoder decoder;
  std::vector<gantry_http::SseEvent> events;
  std::size_t at = 0;
  cuts.push_back(bytes.size());
  for (auto cut : cuts) {
    decoder.feed(bytes.substr(at, cut - at), events);
    at = cut;
  }
  std::vector<std::string> payloads;
  for (auto& event : events)
    payloads.push_back(std::move(event.data));
  return payloads;
}

// The data payloads of a whole event stream, in order.
inline std::vector<std::string> sse_payloads(std::string_view bytes) {
  return payloads_cut_at(bytes);
}

// One to seven ascending cut offsets within `size`, more as the round grows.
inline std::vector<std::size_t> random_cuts(std::mt19937& random, std::size_t size, int round) {
  std::uniform_int_distribution<std::size_t> pick(0, size);
  std::vector<std::size_t> cuts(static_cast<std::size_t>(round % 7 + 1));
  for (auto& cut : cuts)
    cut = pick(random);
  std::ranges::sort(cuts);
  return cuts;
}

}  // namespace gantry_core::testing
