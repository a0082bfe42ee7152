// Chat text for the pane's tests and benchmarks at scale: long Markdown answers and saved chats
// of ordinary turns, the same text every time.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "agent/records/shown_turn.h"

namespace corvella::chat_samples {

// Markdown of about `bytes` bytes: headings, paragraphs with emphasis and links, a list, a code
// block.
inline std::string markdown_text(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += "## Slide " + std::to_string(i) +
            "\n\nThe title now fits on **one line** and the chart sits on the [grid]"
            "(https://example.com/grid); the body text uses the template's *second* level "
            "and the legend sits under the plot, where the notes said it should.\n\n"
            "- Moved the legend under the plot\n- Cut the subtitle to eight words\n"
            "- Matched the accent colour\n\n```text\nslide " +
            std::to_string(i) + ": 3 shapes moved, 1 resized\n```\n\n";
  }
  return text.substr(0, bytes);
}

// One paragraph of about `bytes` bytes, as a model writes a long answer without a blank line:
// sentences with emphasis, code spans and links, one after another on one line.
inline std::string paragraph_text(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += "Slide " + std::to_string(i) +
            " now keeps its title on **one line**, its chart on the [grid]"
            "(https://example.com/grid) and its notes in `notes-" +
            std::to_string(i) +
            "`; the legend sits under the plot and the body text uses the template's *second* "
            "level, as the brief asked. ";
  }
  return text.substr(0, bytes);
}

// A saved chat of `count` ordinary turns: a question and a Markdown answer of 0.8 to 1.6 KB.
inline std::vector<agent::ShownTurn> ordinary_turns(int count) {
  std::vector<agent::ShownTurn> turns;
  for (int i = 0; i < count; ++i) {
    agent::ShownTurn turn;
    turn.message = "Please tidy up slide " + std::to_string(i) + " and check it.";
    turn.answer.emplace_back(agent::Shown::Words{markdown_text(800 + std::size_t(i % 3) * 400)});
    turns.push_back(std::move(turn));
  }
  return turns;
}

}  // namespace corvella::chat_samples
