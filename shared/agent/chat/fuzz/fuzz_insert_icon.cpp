// Fuzz entry for insert_icon's arguments: any bytes that parse as JSON decode into `InsertIcon`
// or are refused with a text; a decoded call is checked and, when the checks pass, gives one
// placement and one runner entry per icon, each naming the icon as the index spells it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/chat/arguments.h"
#include "agent/tools/icon_insertion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella::agent;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text, {json::Duplicates::keep_all, 128});
  if (!value) return 0;
  auto call = read_arguments<InsertIcon>(*value);
  if (!call) {
    if (call.error().empty()) std::abort();
    return 0;
  }
  auto placed = check_icon_call(*call);
  if (!placed) {
    if (placed.error().empty()) std::abort();
    return 0;
  }
  if (placed->size() != call->icons.size()) std::abort();
  const json::Value entries = place_icons(*placed);
  if (entries.size() != placed->size()) std::abort();
  for (std::size_t i = 0; i < placed->size(); ++i) {
    const Icon* icon = find_icon_by_name(call->icons[i]);
    if (icon == nullptr || (*placed)[i].icon != icon || !((*placed)[i].size > 0)) std::abort();
    if (entries[i]["name"] != icon->name) std::abort();
    const std::size_t paths = (*placed)[i].style == IconStyle::duotone ? 2 : 1;
    if (entries[i]["paths"].size() != paths) std::abort();
  }
  return 0;
}
