#include "pane_ui/markdown.hpp"

namespace pane_ui {

std::vector<MessagePart> markdown_blocks(std::string_view) {
  return {};
}

}  // namespace pane_ui
