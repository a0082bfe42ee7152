// An answer's Markdown as the chat view's blocks: parsed as GitHub-flavoured Markdown (tables,
// strikethrough and task lists only), each block's inline content rendered into the restricted
// Markdown that Text.MarkdownText draws, with a plain copy beside it. `markdown_blocks` is pure;
// `GrowingMarkdown` gives the same blocks for a text that grows at its end, converting only its
// last blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane_ui/chat_records.hpp"

namespace pane_ui {

// Lists nested deeper than this are shown at this depth.
inline constexpr int markdown_depth_limit = 16;

std::vector<MessagePart> markdown_blocks(std::string_view text);

// The blocks of a streamed answer, equal to markdown_blocks(text) for every text. While each text
// starts with the one before it, the blocks before the last top-level paragraph or heading that
// starts a fresh block structure (after an empty line, at the start of a line, with a letter or
// "#", outside any open code fence or raw block) are kept, and only the text from there is
// converted again.
// Block parsing reads lines in order, so nothing after such a line changes the blocks before it;
// only a link reference definition could, and a text that may hold one is converted whole.
class GrowingMarkdown {
 public:
  std::vector<MessagePart> blocks(std::string_view text);
  // Reads `text` as `blocks` would, keeping the blocks before its last cut, without making the
  // list of all its blocks: a long text converted in steps and wanted only whole (a saved answer
  // made over several frames) costs each step its own piece, not a copy of every block so far.
  // `take_blocks` of the whole text then gives them all.
  void keep(std::string_view text);
  // `blocks(text)` for the last text read: the kept blocks go into the result instead of being
  // copied, and nothing is kept after it (as a new GrowingMarkdown).
  std::vector<MessagePart> take_blocks(std::string_view text);
  // `blocks(text)` into `parts`, for an answer that streams in: while `parts` is the list the
  // last call of `grow` left (and no other call came between), the blocks before the last cut
  // stay where they are and only the ones after them are made, so each piece costs the blocks
  // it changes (and one copy of the list's entries when another copy shares it), not a copy of
  // every block and of the text so far. Any other list is made whole. Answers how many of the
  // list's first parts were left as they were (0 when it was made whole), which a walk over its
  // parts after each piece need not look at again.
  qsizetype grow(std::string_view text, QList<MessagePart>& parts);

 private:
  // Whether `text` is converted whole (see blocks); then nothing is kept.
  bool converted_whole(std::string_view text);
  // Where the conversion of `text` starts: after the kept text when `text` goes on from it, else
  // at 0 with nothing kept.
  std::size_t kept_length(std::string_view text);

  // Takes `text` as the last text with plain words added to its last line's words, when it ends
  // in such words (last_words_): then only the last part changes, and no parser is needed. A
  // streamed answer's last paragraph or list item most often grows so, and it is read again
  // for every chunk.
  bool grow_last_words(std::string_view text);
  // The same for a last text that is `text`'s first `head` bytes (already compared) and then
  // `last_tail`, whose last part is `last`.
  bool grow_words(std::string_view text, std::size_t head, std::string_view last_tail,
                  MessagePart& last);
  // Forgets what `grow` left: the next call makes its list whole.
  void forget_grown();
  // When the text from `from` on is one paragraph past the long size, its parts after the
  // notice and `para_parts_`; else none. The paragraph is read in segments, each cut after a
  // space before a letter where nothing before the cut is left open (no emphasis, bracket,
  // backtick run or "<" standing as text that could still open a span), so that each segment
  // reads as it does in the whole;
  // only the segment after the last cut is read again as the paragraph grows. A paragraph with a
  // line that starts otherwise than with a letter, or a cut that cannot be found, is converted
  // whole as before.
  std::optional<std::vector<MessagePart>> long_paragraph(std::string_view text, std::size_t from);

  // The text before the last cut and its parts.
  std::string kept_text_;
  std::vector<MessagePart> kept_parts_;
  // The last text converted and its parts, kept while it ends in plain words, and those words.
  std::string last_text_;
  std::vector<MessagePart> last_parts_;
  std::string last_words_;
  // Those words as the part shows them, plain and escaped (made once they are first grown).
  QString last_shown_words_;
  QString last_escaped_words_;
  // The size in UTF-8 of the last part's text before the words, taken with them.
  std::size_t last_lead_bytes_ = 0;
  // The list `grow` left, how many of its first parts are the blocks of `kept_text_` (spaced as
  // in the whole), and the last text after `kept_text_` while it ends in plain words.
  QList<MessagePart> grown_;
  qsizetype grown_kept_ = 0;
  std::string grown_tail_;
  // The long last paragraph read in segments (see long_paragraph): where it starts, its source
  // and plain text up to the last cut, the parts of that plain text no later text changes and
  // where they end in it, the paragraph's size from which a cut is tried again, and how many of
  // those parts the list `grow` left holds after the notice (-1: it holds none of them).
  std::size_t para_from_ = 0;
  std::string para_source_;
  std::string para_plain_;
  std::vector<MessagePart> para_parts_;
  std::size_t para_parts_end_ = 0;
  std::size_t para_retry_at_ = 0;
  qsizetype grown_para_parts_ = -1;
};

}  // namespace pane_ui
