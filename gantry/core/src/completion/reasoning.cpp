/*
 * Turns the reasoning setting into JSON and back: "off", {"effort": name} or {"budget": {"tokens":
 * n}}, with null standing for no setting at all. Reading goes through read_enum, whose position in
 * reasoning_names picks the branch, and then through a reader for that branch's data. The caller's
 * tree is only borrowed, so nothing is moved out of it, and failures come back as json errors.
 */
#include "gantry/core/completion/reasoning.h"

#include <fmt/format.h>

#include "read_support.h"

namespace gantry_core::completion {

namespace {

using namespace message::detail;

// Indexed by the numeric value of Effort, so the order must follow the enumerators.
constexpr std::string_view effort_debug_names[] = {"Minimal", "Low",   "Medium",
                                                   "High",    "XHigh", "Max"};
constexpr std::string_view tokens_field[] = {"tokens"};
// The field is required in both forms: {"tokens": 512} and [512] read as 512, while {} fails as a
// missing field and [] as too short.
const Shape budget_shape = Shape("struct variant Reasoning::Budget", tokens_field, bits({0}), 1,
                                 "struct variant Reasoning::Budget with 1 element");

// Takes a bare string only; the {name: null} form that read_unit_enum accepts is refused here. The
// cast needs effort_names to be in the order of Effort.
Result<Effort> read_effort_name(const Value& value) {
  if (!value.is_string()) return std::unexpected(errors::invalid_type(value, "enum Effort"));
  auto index = lookup_name(value.get_ref<const std::string&>(), effort_names);
  if (!index) return std::unexpected(index.error());
  return static_cast<Effort>(*index);
}

}  // namespace

std::string_view debug_name(Effort effort) {
  return effort_debug_names[std::size_t(effort)];
}

std::string debug_text(const Reasoning& reasoning) {
  switch (reasoning.kind()) {
    case Reasoning::Kind::off:
      return "Off";
    case Reasoning::Kind::effort:
      return fmt::format("Effort({})", debug_name(reasoning.effort()));
    case Reasoning::Kind::budget:
      // Doubled braces print as single ones: 512 tokens give "Budget { tokens: 512 }".
      return fmt::format("Budget {{ tokens: {} }}", reasoning.tokens());
  }
  return "Off";
}

json::Value reasoning_to_json(const Reasoning& reasoning) {
  switch (reasoning.kind()) {
    case Reasoning::Kind::off:
      return "off";
    case Reasoning::Kind::effort: {
      json::Value out = json::Value::object();
      out["effort"] = std::string(name(reasoning.effort()));
      return out;
    }
    case Reasoning::Kind::budget: {
      json::Value out = json::Value::object();
      out["budget"] = json::Value::object();
      out["budget"]["tokens"] = static_cast<std::uint64_t>(reasoning.tokens());
      return out;
    }
  }
  return "off";
}

json::Result<Effort> read_effort(const json::Value& value) {
  return read_effort_name(value);
}

json::Result<Reasoning> read_reasoning(const json::Value& value) {
  Value& tree = borrow(value);
  auto member = read_enum(tree, reasoning_names, "enum Reasoning");
  if (!member) return std::unexpected(member.error());
  // The cases are positions in reasoning_names, so reordering that list would send data to the
  // wrong branch.
  switch (member->index) {
    case 0:
      GANTRY_TRY(expect_unit(*member));
      return Reasoning::off();
    case 1: {
      auto data = expect_data(*member);
      if (!data) return std::unexpected(data.error());
      auto effort = read_effort_name(**data);
      if (!effort) return std::unexpected(effort.error());
      return Reasoning::with_effort(*effort);
    }
    default: {
      // Checked here instead of with expect_data because the error must name a struct variant.
      if (member->data == nullptr) {
        return std::unexpected(
            errors::custom("invalid type: unit variant, expected struct variant"));
      }
      std::uint32_t tokens = 0;
      // The callback can ignore the field index, as the shape has a single field. A repeated
      // "tokens" key fails before it could overwrite the first.
      GANTRY_TRY(
          read_record(*member->data, budget_shape, [&](std::size_t, Value& v) -> Result<void> {
            auto count = read_unsigned<std::uint32_t>(v, "u32");
            if (!count) return std::unexpected(count.error());
            tokens = *count;
            return {};
          }));
      return Reasoning::budget(tokens);
    }
  }
}

json::Value reasoning_setting_to_json(const std::optional<Reasoning>& setting) {
  if (!setting) return nullptr;
  return reasoning_to_json(*setting);
}

// Null and "off" stay apart: null gives an empty optional, "off" gives a setting that holds
// Reasoning::off().
json::Result<std::optional<Reasoning>> read_reasoning_setting(const json::Value& value) {
  if (value.is_null()) return std::optional<Reasoning>();
  auto reasoning = read_reasoning(value);
  if (!reasoning) return std::unexpected(reasoning.error());
  return std::optional<Reasoning>(*reasoning);
}

}  // namespace gantry_core::completion
