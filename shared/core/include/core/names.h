// Two small name tables shared across the program: the kind of a shape element of slide XML
// (the template checks name shapes by it) and the number of a chat harness from the id the
// settings store (the accounts' settings and model lists key by it). Both are pure functions
// of their texts; comparisons are exact and case-sensitive.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvella::core {

// "shape", "picture", "group", "line", "table", "chart", "smartart", "embedded object" or
// "other", from the element's local name and, for a graphic frame, its graphic data's uri.
std::string_view shape_kind_name(std::string_view local_name,
                                 std::optional<std::string_view> graphic_uri = std::nullopt);

// The harness ids in number order.
inline constexpr std::string_view harness_ids[] = {"corvella", "openrouter", "claude-code",
                                                   "codex",    "copilot",    "opencode"};

// The number of a harness id (0 "corvella" ... 5 "opencode"), or none for any other text.
std::optional<std::uint8_t> harness_number(std::string_view id);

}  // namespace corvella::core
