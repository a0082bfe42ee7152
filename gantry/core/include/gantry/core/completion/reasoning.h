// Reasoning settings: how much a request asks the model to reason.
//
// `Reasoning` (the setting, not the reasoning content part of message.h) is `Off`, an `Effort`
// level, or a token `Budget`. Request options carry one (options.h); each wire maps it to its
// provider's parameters or says why it cannot; an agent's choice is kept as an optional setting
// and saved with the session.
//
// Text form, used by JSON and every structured encoding: an effort is its name ("high"); `Off`
// is "off"; an effort setting is {"effort": "high"}; a budget is {"budget": {"tokens": 5}}; an
// absent optional setting is null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace gantry_core::completion {

enum class Effort : std::uint8_t { minimal, low, medium, high, xhigh, max };

inline constexpr std::string_view effort_names[] = {"minimal", "low",   "medium",
                                                    "high",    "xhigh", "max"};
inline std::string_view name(Effort effort) {
  return effort_names[std::size_t(effort)];
}
// "Minimal", "Low", "Medium", "High", "XHigh", "Max".
std::string_view debug_name(Effort effort);

class Reasoning {
 public:
  enum class Kind : std::uint8_t { off, effort, budget };

  static constexpr Reasoning off() { return Reasoning(Kind::off, Effort::minimal, 0); }
  static constexpr Reasoning with_effort(Effort level) { return Reasoning(Kind::effort, level, 0); }
  static constexpr Reasoning budget(std::uint32_t tokens) {
    return Reasoning(Kind::budget, Effort::minimal, tokens);
  }

  constexpr Kind kind() const { return kind_; }
  // The level of an effort setting.
  constexpr Effort effort() const { return effort_; }
  // The token count of a budget.
  constexpr std::uint32_t tokens() const { return tokens_; }

  // Equal when the variants are, with the same level or the same token count.
  constexpr bool operator==(const Reasoning& other) const {
    if (kind_ != other.kind_) return false;
    if (kind_ == Kind::effort) return effort_ == other.effort_;
    if (kind_ == Kind::budget) return tokens_ == other.tokens_;
    return true;
  }

 private:
  constexpr Reasoning(Kind kind, Effort effort, std::uint32_t tokens)
      : kind_(kind), effort_(effort), tokens_(tokens) {}
  Kind kind_;
  Effort effort_;
  std::uint32_t tokens_;
};

inline constexpr std::string_view reasoning_names[] = {"off", "effort", "budget"};

// "Off", "Effort(High)", "Budget { tokens: 5 }".
std::string debug_text(const Reasoning& reasoning);

json::Value reasoning_to_json(const Reasoning& reasoning);
json::Result<Reasoning> read_reasoning(const json::Value& value);
json::Result<Effort> read_effort(const json::Value& value);

// An agent's setting: absent means no reasoning option is sent and the provider decides.
json::Value reasoning_setting_to_json(const std::optional<Reasoning>& setting);
json::Result<std::optional<Reasoning>> read_reasoning_setting(const json::Value& value);

}  // namespace gantry_core::completion
