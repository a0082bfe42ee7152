// White space and trimming for the chat view's texts (ASCII white space, as the streams use it).
#pragma once

#include <string>
#include <string_view>

namespace pane_ui::chat_text {

inline bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline std::string_view trim_start(std::string_view text) {
  while (!text.empty() && is_white(text.front()))
    text.remove_prefix(1);
  return text;
}

inline std::string_view trim(std::string_view text) {
  text = trim_start(text);
  while (!text.empty() && is_white(text.back()))
    text.remove_suffix(1);
  return text;
}

inline std::string trim_end(std::string text) {
  while (!text.empty() && is_white(text.back()))
    text.pop_back();
  return text;
}

}  // namespace pane_ui::chat_text
