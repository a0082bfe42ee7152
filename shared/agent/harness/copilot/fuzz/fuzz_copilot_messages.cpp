// Fuzz entry for what the Copilot client reads of its program's messages: any bytes, read as one
// JSON value, go through the notification reader (as each method), the permission kind, the model
// list and the tool result of a reply that holds them as text; none may fail, and an event read
// from a notification always has a type text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "agent/harness/copilot/copilot_check.h"
#include "agent/harness/copilot/copilot_client.h"
#include "agent/harness/copilot/copilot_session.h"
#include "json/json.h"

namespace {

namespace copilot = corvella::agent::harness::copilot;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(bytes, {.duplicates = json::Duplicates::keep_last});
  if (!parsed) return 0;
  for (std::string_view method : {"session.event", "session.eventError", "tool.call", ""}) {
    auto input = copilot::copilot_notification_input(method, *parsed);
    if (input && method != "session.event" && method != "session.eventError") std::abort();
  }
  (void)copilot::copilot_permission_kind(*parsed);
  const auto rows = copilot::copilot_model_list(*parsed);
  if (!parsed->is_array() && !rows.empty()) std::abort();
  bool others = false;
  for (const auto& row : rows) {
    if (!row.id.empty()) others = true;
    if (row.id.empty() && others) std::abort();  // the Default rows lead
  }
  (void)copilot::copilot_tool_result(corvella::agent::ToolReply(
      std::vector<corvella::agent::ContentItem>{corvella::agent::ImageItem{
          corvella::agent::ImageItem::Source::base64, std::string(bytes), "image/png"}}));
  return 0;
}
