// The chat run's record of one tool call, kept from the call's start until its line is final.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvella::agent {

struct ChatToolCall {
  std::string name;  // the tool's name as the agent called it
  // A copy of the call's arguments, normally an object, members in the order sent.
  nlohmann::ordered_json args;
  std::optional<std::uint32_t> slide;  // the number of the slide the call works on, when known
  std::uint32_t id = 0;                // the number of the call's line within the chat
  bool operator==(const ChatToolCall&) const = default;
};

inline ChatToolCall new_chat_tool_call(std::uint32_t id, std::string_view name,
                                       const nlohmann::ordered_json& args,
                                       std::optional<std::uint32_t> slide) {
  return ChatToolCall{std::string(name), args, slide, id};
}

}  // namespace corvella::agent
