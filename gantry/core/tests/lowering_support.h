// A wire for lowering tests whose every answer is a field the test sets.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gantry/core/driver/wire_model.h"

namespace gantry_core::completion::history::testing {

// Each override reads a public field or calls a function held in one, so a test sets up a wire by
// assignment and can change it between two lowerings. The name, provider, model and id pointer are
// handed out as views into the strings here: a view taken earlier must not be used after its field
// is assigned or the wire is gone.
class TableWire final : public driver::WireModel {
 public:
  std::string name = "test.wire";
  std::string provider = "prov";
  std::string model = "m1";
  driver::ModelTraits traits{1, 1, 0, 1, 1};
  // Which parts the wire can send; by default every part but a raw image.
  std::function<bool(const message::UserContent&)> accepts = [](const message::UserContent& part) {
    // The pointer is null for a part that is no image, and such a part is accepted without looking
    // further.
    const auto* image = std::get_if<message::Image>(&part);
    return !image || !std::holds_alternative<message::DocumentSourceKind::Raw>(image->data.value);
  };
  bool array_results = false;
  bool binds_context = false;
  bool pairing = false;
  bool front_system = false;
  bool later_as_user = false;
  bool server_items = false;     // "use"/"result" items carry a server id
  bool reasoning_items = false;  // items of type "reasoning" are reasoning items
  std::string id_pointer = "/id";
  // Sends ids unchanged unless a test replaces it; wire_tool_name() goes through it.
  std::function<std::string(std::string_view)> id_as_sent = [](std::string_view id) {
    return std::string(id);
  };
  catalog::ModelFacts model_facts;
  std::function<void()> traits_hook;  // runs inside each lowering
  // Mutable because model_traits() is const; it counts the calls to that method, whatever model
  // they ask about.
  mutable int traits_asked = 0;

  bool debug_text(std::string& out) const override {
    out += "Table";
    return true;
  }
  std::string_view wire_name() const override { return name; }
  std::string_view provider_id() const override { return provider; }
  std::string_view model_id() const override { return model; }
  driver::ModelTraits model_traits(std::string_view) const override {
    ++traits_asked;
    // An empty std::function throws when called, hence the test. The hook runs before traits is
    // read, and it can block to hold a lowering in place.
    if (traits_hook) traits_hook();
    return traits;
  }
  Mapping map_option(OptionKind kind, const CompletionRequest& request) const override {
    // Honours any option the request sets and reports nothing for the others, so a refusal in a
    // test has to come from elsewhere.
    return option_set(request, kind) ? Mapping::honoured("the test wire takes it")
                                     : Mapping::nothing();
  }
  const catalog::ModelFacts& facts() const override { return model_facts; }
  bool accepts_part(const message::UserContent& part) const override { return accepts(part); }
  std::string wire_tool_name(std::string_view id) const override { return id_as_sent(id); }
  std::string_view call_id_pointer() const override { return id_pointer; }
  bool fingerprints_prefix(std::string_view) const override { return binds_context; }
  bool reasoning_item_test(const json::Value& item) const override {
    // The object test comes first, so an array or a string is answered with false before a key is
    // looked up. A missing type reads as "" and does not match.
    return reasoning_items && item.is_object() && item.value("type", "") == "reasoning";
  }
  std::optional<driver::ServerToolId> server_tool_use_id(const json::Value& item) const override {
    if (!server_items || !item.is_object() || !item.contains("sid")) return std::nullopt;
    // The flag is true only for type "result": {"type":"result","sid":"s1"} gives true and "s1",
    // while "use" or a missing type gives false with the same id.
    return driver::ServerToolId{item.value("type", "") == "result", item.value("sid", "")};
  }
  // The field names differ from the methods they feed: pairing answers here, front_system answers
  // later_system(), and later_as_user answers lowering_flag_b().
  bool lowering_flag_a() const override { return pairing; }
  bool later_system(std::string_view) const override { return front_system; }
  bool lowering_flag_b() const override { return later_as_user; }
  bool tool_result_array_content() const override { return array_results; }
};

}  // namespace gantry_core::completion::history::testing
