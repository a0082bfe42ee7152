// The wire interface's defaults, through a wire that answers only what it must, and the
// tool-name helpers.
#include <gtest/gtest.h>

#include <string>

#include "gantry/core/driver/wire_model.h"

namespace gantry_core::driver {
namespace {

// Supplies a wire that overrides a handful of members with fixed answers, so that the first test
// can call the others and pin down what a new wire inherits. The remaining tests cover the two
// ways to a tool name: `sanitize_tool_name` replaces characters and cuts, and `hashed_tool_name`
// derives a short text from a hash.
class BareWire final : public WireModel {
 public:
  bool debug_text(std::string& out) const override {
    out += "Bare";
    return true;
  }
  std::string_view wire_name() const override { return "test.bare"; }
  std::string_view provider_id() const override { return "test"; }
  std::string_view model_id() const override { return "m"; }
  ModelTraits model_traits(std::string_view) const override { return {}; }
  completion::Mapping map_option(completion::OptionKind,
                                 const completion::CompletionRequest&) const override {
    return completion::Mapping::nothing();
  }
  const catalog::ModelFacts& facts() const override { return facts_; }
  bool accepts_part(const completion::message::UserContent&) const override { return true; }
  std::string_view call_id_pointer() const override { return "/id"; }

 private:
  // A member because `facts()` returns a reference, which must stay valid after the call.
  catalog::ModelFacts facts_;
};

TEST(WireModel, Defaults) {
  BareWire wire;
  completion::CompletionRequest request;
  EXPECT_FALSE(wire.supplies_own_input(request));
  EXPECT_FALSE(wire.uses_tools(request));
  // Tools passed as additional parameters count too, but an empty array does not: the list needs
  // at least one entry.
  request.additional_params = json::Value::parse(R"({"tools":[]})");
  EXPECT_FALSE(wire.uses_tools(request));
  request.additional_params = json::Value::parse(R"({"tools":[{"name":"x"}]})");
  EXPECT_TRUE(wire.uses_tools(request));
  EXPECT_EQ(wire.native_item_fields(json::Value::parse(R"({"type":"x"})")), json::Value::object());
  EXPECT_TRUE(wire.signature_pointers().empty());
  EXPECT_TRUE(wire.writes_stop_notes());
  EXPECT_FALSE(wire.catalog_priced());
  EXPECT_FALSE(wire.fingerprints_prefix("m"));
  EXPECT_FALSE(wire.uses_adaptive_thinking(request));
  EXPECT_EQ(wire.delegate_wire(), nullptr);
  EXPECT_FALSE(wire.takes_documents());
  // The item types here look like matches on purpose; by default neither test recognizes them.
  EXPECT_FALSE(wire.reasoning_item_test(json::Value::parse(R"({"type":"reasoning"})")));
  EXPECT_FALSE(wire.server_tool_use_id(json::Value::parse(R"({"type":"web_tool_use","id":"a"})")));
  EXPECT_FALSE(wire.lowering_flag_a());
  EXPECT_FALSE(wire.later_system("m"));
  EXPECT_FALSE(wire.lowering_flag_b());
  EXPECT_FALSE(wire.drops_server_tool_items());
  EXPECT_FALSE(wire.tool_result_array_content());
  // By default a name goes out unchanged, even with characters that `sanitize_tool_name` would
  // replace.
  EXPECT_EQ(wire.wire_tool_name("a|b c"), "a|b c");
}

TEST(ToolNames, Sanitize) {
  // The cut to 64 comes after the replacement: 63 letters plus a two-byte character give 64
  // characters, and the `zz` behind them is dropped.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"get_weather-2", "get_weather-2"},
      {"a.b c", "a_b_c"},
      {"caf\xC3\xA9", "caf_"},  // one "_" per character, not per byte
      {"???", "___"},
      {std::string(70, 'x'), std::string(64, 'x')},
      {std::string(63, 'x') + "\xC3\xA9zz", std::string(63, 'x') + "_"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize_tool_name(c.in), c.out) << c.in;
}

TEST(ToolNames, HashedNameIsBase36OfBothHalves) {
  // The 53-bit form of the hash of "" (seed 0) is 3338908027751811.
  const auto [h1, h2] = cyrb53_halves("");
  // 2097151 is 2^21 - 1: the low 21 bits of `h2` sit above the 32 bits of `h1`, 53 bits together.
  EXPECT_EQ(4294967296ULL * (h2 & 2097151U) + h1, 3338908027751811ULL);
  const auto name = hashed_tool_name("???");
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_EQ(hashed_tool_name("???"), name);
  // Both names would sanitize to `___`; the hash keeps them apart.
  EXPECT_NE(hashed_tool_name("!!!"), name);
}

}  // namespace
}  // namespace gantry_core::driver
