// One entry of a tool's answer as it goes back to the agent: a text, or an image given as its
// bytes in standard base64 with padding and its media type: as much of the records' answer
// entries as the slide answer builds.
#pragma once

#include <string>
#include <variant>

namespace corvella::agent {

struct TextItem {
  std::string text;
  bool operator==(const TextItem&) const = default;
};

struct ImageItem {
  std::string data;  // standard base64 with padding
  std::string media_type;
  bool operator==(const ImageItem&) const = default;
};

using ContentItem = std::variant<TextItem, ImageItem>;

}  // namespace corvella::agent
