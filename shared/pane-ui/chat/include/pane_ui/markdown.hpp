// An answer's Markdown as the chat view's blocks: parsed as GitHub-flavoured Markdown (tables,
// strikethrough and task lists only), each block's inline content rendered into the restricted
// Markdown that Text.MarkdownText draws, with a plain copy beside it. Pure; no state between
// calls.
#pragma once

#include <string_view>
#include <vector>

#include "pane_ui/chat_records.hpp"

namespace pane_ui {

// Lists nested deeper than this are shown at this depth.
inline constexpr int markdown_depth_limit = 16;

std::vector<MessagePart> markdown_blocks(std::string_view text);

}  // namespace pane_ui
