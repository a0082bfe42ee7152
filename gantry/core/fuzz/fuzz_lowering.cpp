// Fuzz entry for history lowering, which reads conversations restored from the session log and
// replies as the providers sent them: any history (read from JSON, or built from the bytes) lowers
// without fault for wires of every capability, a connection's cache lowers it to as many messages
// as a fresh one does, and the content conversions take any JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/core/completion/content.h"
#include "gantry/core/completion/history/parts.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/driver/history/lowering.h"
#include "gantry/core/events.h"

namespace {

namespace completion = gantry_core::completion;
namespace history = completion::history;
namespace msg = completion::message;

// Answers lowering's questions about a wire from one byte, so each of its 256 values is a
// different mix of capabilities: bits 0 to 4 are the model traits, 0x20 admits parts other than
// text, 0x40 and 0x80 are the two flags at the end. The names and ids are fixed, because
// `built_history` must be able to write an origin equal to them.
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
  // One trait per bit, lowest first, each 0 or 1: bits 0x05 gives {1, 0, 1, 0, 0}.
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
  // Matches the native item that `built_history` attaches to its reasoning parts.
  bool reasoning_item_test(const json::Value& item) const override {
    return item.is_object() && item.value("type", "") == "reasoning";
  }
  // Only an object with a string "sid" has an id. The flag is true for type "result" and false for
  // any other type, so a use and its result share the text and differ in the flag.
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

// A history built from the bytes themselves, one message per byte, so that most inputs reach
// lowering's branches rather than stopping at the JSON reader.
std::vector<history::SharedMessage> built_history(std::string_view bytes) {
  // Only three ids exist, so within a few bytes calls and results meet, repeat or stay unanswered.
  auto id = [](unsigned b) { return msg::CallId::provider("call_" + std::to_string(b % 3)); };
  auto text = [](bool blank) { return msg::Text{blank ? " " : "t", {}, {}}; };
  // Equal to what `FuzzWire` reports for wire, provider and model; `other` differs in all three. A
  // reply thus comes either from the wire it is lowered for or from a foreign one.
  const msg::Origin same{"test.wire", "prov", "m1", {}, {}, {}};
  const msg::Origin other{"other", "o", "x", {}, {}, {}};
  std::vector<history::SharedMessage> out;
  for (unsigned char b : bytes) {
    const unsigned high = b >> 3;
    msg::AssistantMessage reply;
    reply.origin = high & 1 ? same : other;
    // The low three bits pick the kind of message and the upper five, `high`, its variant. User
    // and system kinds push their message and `continue`; reply kinds `break` to the shared push
    // below the switch. Bytes 0x02 0x01 give a call "call_0" and then its result.
    switch (b & 7) {
      case 0:
        out.push_back(std::make_shared<const msg::Message>(msg::Message::user({text(high & 2)})));
        continue;
      case 1:
        out.push_back(std::make_shared<const msg::Message>(msg::Message::user(
            {msg::ToolResult{id(high), "f", {text(high & 4)}, (high & 8) != 0}})));
        continue;
      case 2:
        // The id skips bit 0 of `high`, which already chose the origin, so the same id can come
        // from either origin.
        reply.content.push_back(msg::ToolCall{id(high >> 1), {"f", json::Value::object(), {}}, {}});
        if (high & 2) reply.content.push_back(text(false));
        break;
      case 3:
        reply.content.push_back(
            history::attach_native(msg::Reasoning{high & 2 ? "" : "r", (high & 4) != 0, {}},
                                   json::Value::parse(R"({"type":"reasoning"})")));
        reply.content.push_back(
            msg::Image{{msg::DocumentSourceKind::Base64{"iVBORw0KGgoAAAANSUhEUg"}}, {}, {}, {}});
        break;
      case 4:
        // Can fall anywhere in the history, not just at its start.
        out.push_back(
            std::make_shared<const msg::Message>(msg::Message::system(high & 1 ? " " : "s")));
        continue;
      case 5: {
        // An item in the shape `server_tool_use_id` reads, with "sid" either "0" or "1". Bytes
        // 0x0D 0x1D give a use and then a result, both with "sid" "0" and the wire's own origin.
        json::Value item = json::Value::object();
        item["type"] = high & 2 ? "result" : "use";
        item["sid"] = std::to_string(high >> 2 & 1);
        reply.content.push_back(msg::Opaque{std::move(item), (high & 8) == 0});
        if (high & 16)
          reply.content.push_back(msg::ToolCall{id(high), {"g", json::Value::object(), {}}, {}});
        break;
      }
      case 6:
        reply.content.push_back(text(high & 2));
        reply.stop = high & 4 ? msg::StopReason::error("e") : msg::StopReason::aborted("a");
        break;
      default:
        out.push_back(std::make_shared<const msg::Message>(msg::Message::user({msg::ToolResult{
            id(high),
            "f",
            {text(false), msg::Image{{msg::DocumentSourceKind::Url{"u"}}, {}, {}, {}}},
            false}})));
        continue;
    }
    out.push_back(std::make_shared<const msg::Message>(msg::Message::assistant(std::move(reply))));
  }
  return out;
}

// Lowering from a warm cache gives as many messages as lowering from nothing, and the history
// with one more user message does too; with `exact` (no call id that lowering must make up at
// random) they are equal message by message.
void lower_both_ways(const std::vector<history::SharedMessage>& messages, std::uint8_t bits,
                     bool exact) {
  FuzzWire wire(bits);
  history::LoweringOptions options;
  options.tools_allowed = (bits & 0x08) != 0;
  options.reasoning_allowed = true;
  history::LoweringCache cache;
  // The first call meets an empty cache and the second the same cache after it, so the order of
  // these two lines is what makes them cold and warm.
  auto cold = history::lower_history(messages, wire, options, cache);
  auto warm = history::lower_history(messages, wire, options, cache);
  if (cold.size() != warm.size()) std::abort();
  for (const auto& message : warm) {
    if (!message) std::abort();
  }
  auto longer = messages;
  longer.push_back(
      std::make_shared<const msg::Message>(msg::Message::user({msg::Text{"n", {}, {}}})));
  history::LoweringCache fresh;
  // `longer` shares its leading message pointers with `messages`, which this cache has already
  // seen; only the last message is new to it.
  auto from_cache = history::lower_history(longer, wire, options, cache);
  auto from_nothing = history::lower_history(longer, wire, options, fresh);
  if (from_cache.size() != from_nothing.size()) std::abort();
  // The size check above keeps both indexes in range. Without `exact` the loop body never runs and
  // only the counts are compared.
  for (std::size_t i = 0; exact && i < from_cache.size(); ++i) {
    if (!(*from_cache[i] == *from_nothing[i])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gantry_core::events::Capture quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint8_t bits = size > 0 ? data[0] : 0;
  // The size test also guards `substr`, which throws when the start lies past the end; a one-byte
  // input gives an empty history. At most 24 messages are built, and each call in them has an id,
  // hence `exact`.
  if (size > 0) lower_both_ways(built_history(text.substr(1, 24)), bits, true);

  // The whole input is parsed, including the byte that set `bits`. An array starting with "["
  // (0x5B) therefore runs with tools allowed and parts other than text refused; leading whitespace
  // gives other bits.
  auto value = json::parse(text);
  if (!value) return 0;
  completion::reply_text_pieces(*value, "content");
  if (!value->is_array()) return 0;
  std::vector<json::Value> items(value->begin(), value->end());
  completion::annotation_sources(items);

  std::vector<history::SharedMessage> messages;
  for (const auto& element : *value) {
    // Elements that do not read as a message are dropped and the rest keep their order.
    if (auto message = msg::read_message(element)) {
      messages.push_back(std::make_shared<const msg::Message>(std::move(*message)));
    }
  }
  lower_both_ways(messages, bits, false);
  return 0;
}
