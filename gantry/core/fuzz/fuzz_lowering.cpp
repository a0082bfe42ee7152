// Fuzz entry for history lowering, which reads conversations restored from the session log and
// replies as the providers sent them: any history of readable messages lowers without fault for
// wires of every capability, the lowering kept in a connection's cache lowers the same history
// to as many messages again, and the content conversions take any JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/core/completion/content.h"
#include "gantry/core/completion/history/lowering.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/events.h"

namespace {

namespace completion = gantry_core::completion;
namespace history = completion::history;
namespace msg = completion::message;

class FuzzWire final : public gantry_core::driver::WireModel {
 public:
  explicit FuzzWire(std::uint8_t bits) : bits_(bits) {}
  bool debug_text(std::string& out) const override {
    out += "Fuzz";
    return true;
  }
  std::string_view wire_name() const override { return "test.wire"; }
  std::string_view provider_id() const override { return "prov"; }
  std::string_view model_id() const override { return "m1"; }
  gantry_core::driver::ModelTraits model_traits(std::string_view) const override {
    return {std::uint8_t(bits_ & 1), std::uint8_t(bits_ >> 1 & 1), std::uint8_t(bits_ >> 2 & 1),
            std::uint8_t(bits_ >> 3 & 1), std::uint8_t(bits_ >> 4 & 1)};
  }
  completion::Mapping map_option(completion::OptionKind,
                                 const completion::CompletionRequest&) const override {
    return completion::Mapping::nothing();
  }
  const gantry_core::catalog::ModelFacts& facts() const override { return facts_; }
  bool accepts_part(const msg::UserContent& part) const override {
    return (bits_ & 0x20) != 0 || std::holds_alternative<msg::Text>(part);
  }
  std::string_view call_id_pointer() const override { return "/id"; }
  bool reasoning_item_test(const json::Value& item) const override {
    return item.is_object() && item.value("type", "") == "reasoning";
  }
  std::optional<gantry_core::driver::ServerToolId> server_tool_use_id(
      const json::Value& item) const override {
    if (!item.is_object() || !item.contains("sid") || !item["sid"].is_string()) return std::nullopt;
    return gantry_core::driver::ServerToolId{item.value("type", "") == "result",
                                             item["sid"].get<std::string>()};
  }
  bool lowering_flag_a() const override { return (bits_ & 0x40) != 0; }
  bool later_system(std::string_view) const override { return (bits_ & 0x80) != 0; }

 private:
  std::uint8_t bits_;
  gantry_core::catalog::ModelFacts facts_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gantry_core::events::Capture quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value) return 0;

  completion::reply_text_pieces(*value, "content");
  if (value->is_array()) {
    std::vector<json::Value> items(value->begin(), value->end());
    completion::annotation_sources(items);
  }
  if (!value->is_array()) return 0;

  std::vector<history::SharedMessage> messages;
  for (const auto& element : *value) {
    if (auto message = msg::read_message(element)) {
      messages.push_back(std::make_shared<const msg::Message>(std::move(*message)));
    }
  }
  const std::uint8_t bits = size > 0 ? data[size - 1] : 0;
  FuzzWire wire(bits);
  history::LoweringOptions options;
  options.tools_allowed = (bits & 0x08) != 0;
  options.reasoning_allowed = true;
  history::LoweringCache cache;
  auto cold = history::lower_history(messages, wire, options, cache);
  auto warm = history::lower_history(messages, wire, options, cache);
  if (cold.size() != warm.size()) std::abort();
  for (const auto& message : warm) {
    if (!message) std::abort();
  }
  return 0;
}
