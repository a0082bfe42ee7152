// Fuzz entry for what is read from an OpenRouter reply and from the chat folder's kept searches:
// any bytes either fail to parse or give metadata, reports and search records that hold their
// shape (at most two reports, every kept search with at least one result).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvella/openrouter/metadata.h"
#include "corvella/openrouter/systems.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella_gantry::openrouter;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const KeptSearch& kept : keep_searches(bytes)) {
    require(!kept.search.result.at("results").empty());
  }
  auto value = json::parse(bytes);
  if (!value) return 0;
  if (auto metadata = read_openrouter_metadata(*value)) (void)read_url_citations(*metadata);
  gantry_core::completion::CompletionReply reply;
  reply.raw = *value;
  const auto reports = web_reports(reply);
  require(reports.size() <= 2);
  for (const WebReport& report : reports)
    require(json::parse(report.text).has_value());
  return 0;
}
