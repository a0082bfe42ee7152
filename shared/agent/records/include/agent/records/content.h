// What a tool answers: the content of its answer, or one sentence for the agent.
//
// A tool's failure is an answer, not an exception: every call ends in a `ToolReply`, either the
// answer's content in order or an error text that the agent is handed as the tool's error
// result. Structured answers are compact JSON text in one `TextItem`; the slide tools send their
// pictures as standard base64 with padding, while answers that come from elsewhere (a harness, a
// server) may carry a picture's raw bytes or only a reference to it.
//
//   ToolReply reply = std::vector<ContentItem>{TextItem{"Done."}};
//   std::string text = join_text_items(*reply);  // "Done."
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace corvella::agent {

struct TextItem {
  std::string text;
  bool operator==(const TextItem&) const = default;
};

struct ImageItem {
  // How the picture is given: as base64 text, as its raw bytes, or elsewhere (by URL, by file id
  // or with no stated source), in which case nothing here can read it.
  enum class Source : std::uint8_t { base64, bytes, elsewhere };
  Source source = Source::base64;
  // The base64 text, the raw bytes, or the URL or file id.
  std::string data;
  std::string media_type;
  bool operator==(const ImageItem&) const = default;
};

using ContentItem = std::variant<TextItem, ImageItem>;

using ToolReply = std::expected<std::vector<ContentItem>, std::string>;

// The texts, in order, joined by single line feeds; pictures are left out, and content without
// texts gives the empty text.
inline std::string join_text_items(const std::vector<ContentItem>& items) {
  std::string joined;
  bool first = true;
  for (const ContentItem& item : items) {
    const auto* text = std::get_if<TextItem>(&item);
    if (!text) continue;
    if (!first) joined += '\n';
    first = false;
    joined += text->text;
  }
  return joined;
}

}  // namespace corvella::agent
