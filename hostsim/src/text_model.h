// The text operations behind the text ranges: spans of paragraphs and runs, replacing a span
// (typing, deleting, inserting), and splitting runs so that a format applies to a span exactly.
// Positions are 0-based UTF-16 units; every function expects a normalised frame
// (`normalise_text`) and leaves one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/model.h"

namespace hostsim::detail {

struct Span {
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t end() const { return start + length; }
  bool operator==(const Span&) const = default;
};

std::u16string utf16_text(const TextFrame& frame);

// Each paragraph's span, its carriage return included (the last paragraph has none).
std::vector<Span> paragraph_spans(std::u16string_view text);
// Each run's span, in order.
std::vector<Span> run_spans(const TextFrame& frame);

// The indices of the pieces that overlap the span; an empty span gives the piece holding its
// position (the last piece at the very end).
std::vector<std::size_t> pieces_in(const std::vector<Span>& pieces, Span span);

// Replaces the span's characters by `insert`. Inserted characters take the font at the span's
// start (or of the character before an empty span); paragraphs the replacement merges become the
// first of them, except that whole paragraphs deleted from their start leave the following
// paragraph's format; carriage returns typed in make paragraphs of the format they were typed in.
void splice(TextFrame& frame, Span span, std::u16string_view insert);

// Splits the runs at the span's ends and answers the indices of the runs inside it.
std::vector<std::size_t> split_runs(TextFrame& frame, Span span);

// Joins neighbouring runs of one font, as the program keeps them.
void merge_runs(TextFrame& frame);

}  // namespace hostsim::detail
