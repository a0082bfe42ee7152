// One stored chat turn and what the chat view showed for it.
//
// A turn is one user message (or none) and everything shown in answer to it: reasoning, the
// assistant's words, one line per tool call, and the notes that the turn stopped, failed or hit a
// limit. The chat run hands this record to the store, the chat view draws from it, and the store
// keeps it as one compact JSON document (agent/chat/turn_format.h). Field and variant order is
// the order of the stored form; the names of `ToolIcon` and `ToolLineState` are stored as written
// in `tool_icon_names` and `tool_line_state_names`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvella::agent {

enum class ToolIcon : std::uint8_t { Look, Edit, Slide, Check, Search, Web };
inline constexpr std::array<std::string_view, 6> tool_icon_names = {"Look",  "Edit",   "Slide",
                                                                    "Check", "Search", "Web"};

enum class ToolLineState : std::uint8_t { Running, Done, Failed };
inline constexpr std::array<std::string_view, 3> tool_line_state_names = {"Running", "Done",
                                                                          "Failed"};

// One tool call as the chat lists it.
struct ToolLine {
  // The line's number within its chat; reopening a chat carries its counter on from the highest.
  std::uint32_t id = 0;
  ToolIcon icon = ToolIcon::Look;
  ToolLineState state = ToolLineState::Running;
  std::string title;
  std::string input;   // the call's input, shown when the line is opened
  std::string output;  // the call's result, shown when the line is opened
  bool operator==(const ToolLine&) const = default;
};

// One thing shown in a turn.
struct Shown {
  struct Thinking {
    std::string text;
    std::uint32_t seconds = 0;  // how long the model reasoned; the view shows at least 1
    bool operator==(const Thinking&) const = default;
  };
  struct Words {
    std::string text;
    bool operator==(const Words&) const = default;
  };
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
  };
  struct Limit {
    std::string text;
    bool operator==(const Limit&) const = default;
  };
  using Value = std::variant<Thinking, Words, ToolLine, Stopped, Error, Limit>;

  Value value;
  bool operator==(const Shown&) const = default;
};

struct ShownTurn {
  std::optional<std::string> message;  // the user's message as sent, if the turn has one
  // The attached files' names, relative to the chat's attachments folder.
  std::vector<std::string> files;
  std::vector<Shown> answer;  // in the order shown
  // The chat's earlier messages were summarized before this turn.
  bool summarized = false;
  bool operator==(const ShownTurn&) const = default;
};

}  // namespace corvella::agent
