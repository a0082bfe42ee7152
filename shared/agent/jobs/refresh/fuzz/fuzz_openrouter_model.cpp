// Fuzz entry for one element of OpenRouter's model list: any JSON either is skipped or gives a
// row with a trimmed, non-empty id that is no batch id, efforts in the fixed order and a price
// that is finite and not negative; the rows survive "models.json" unchanged.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "agent/account/models.h"
#include "agent/jobs/openrouter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace jobs = corvella::agent::jobs;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text, {.duplicates = json::Duplicates::keep_last});
  if (!value) return 0;
  std::vector<corvella::agent::harness::ModelEntry> rows;
  const json::Value* list =
      value->is_object() && value->contains("data") ? &(*value)["data"] : &*value;
  if (!list->is_array()) list = &*value;
  auto take = [&rows](const json::Value& element) {
    auto row = jobs::deserialize_openrouter_model(element);
    if (!row) return;
    if (row->id.empty() || row->id.ends_with(":batch") || row->id.front() == ' ' ||
        row->id.back() == ' ')
      std::abort();
    if (row->price && !(std::isfinite(*row->price) && *row->price >= 0)) std::abort();
    if (jobs::normalize_efforts(row->efforts) != row->efforts) std::abort();
    rows.push_back(std::move(*row));
  };
  if (list->is_array()) {
    for (const auto& element : *list)
      take(element);
  } else {
    take(*list);
  }
  auto again =
      corvella::agent::account::read_models_json(corvella::agent::account::write_models_json(rows));
  if (!again || *again != rows) std::abort();
  return 0;
}
