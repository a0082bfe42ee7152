// Text with paragraphs and runs: keeping the formats fitted to the text, and the edits the text
// ranges make (see text_model.h).
#include <algorithm>

#include "oleauto/bstr.h"
#include "text_model.h"

namespace hostsim {

namespace {

std::size_t count_returns(std::u16string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\r'));
}

}  // namespace

// Restores what the other functions count on: one format per paragraph, at least one run, and run
// lengths that add up to the text. Edits may leave these loose as long as they end here.
void normalise_text(TextFrame& frame) {
  // Run lengths count UTF-16 units while the frame stores UTF-8, so measuring is done on a
  // converted copy.
  const std::u16string text = oleauto::to_utf16(frame.text);
  if (frame.paragraphs.empty()) frame.paragraphs.emplace_back();
  const ParagraphFormat last_paragraph = frame.paragraphs.back();
  // A text with n returns has n + 1 paragraphs. New ones copy the last format, and surplus formats
  // are cut from the end.
  frame.paragraphs.resize(count_returns(text) + 1, last_paragraph);

  if (frame.runs.empty()) frame.runs.emplace_back();
  std::vector<TextRun> runs;
  std::size_t at = 0;
  for (const TextRun& run : frame.runs) {
    if (at >= text.size()) break;
    // Shortens the run that crosses the end of the text: runs of 3 and 4 over 5 units become 3 and
    // 2.
    std::size_t length = std::min(run.length, text.size() - at);
    if (length == 0) continue;
    runs.push_back({length, run.font});
    at += length;
  }
  // An empty text keeps a run of length 0, which remembers the font for the first characters
  // typed.
  if (runs.empty()) runs.push_back({0, frame.runs.front().font});
  // Units that no run covers go to the last one: a single run of 3 over 5 units grows to 5.
  runs.back().length += text.size() - at;
  frame.runs = std::move(runs);
  detail::merge_runs(frame);
}

std::vector<std::string> paragraph_texts(const TextFrame& frame) {
  std::vector<std::string> out;
  std::string_view rest = frame.text;
  while (true) {
    // A byte search is enough, because a return can't be part of a longer UTF-8 sequence. "a\r"
    // gives "a" and an empty paragraph.
    std::size_t cr = rest.find('\r');
    out.emplace_back(rest.substr(0, cr));
    if (cr == std::string_view::npos) break;
    rest.remove_prefix(cr + 1);
  }
  return out;
}

void set_paragraphs(TextFrame& frame, const std::vector<ParagraphSpec>& paragraphs) {
  // Read before the runs are replaced, so the new text keeps the font of the old first run.
  Font font = frame.runs.empty() ? Font{} : frame.runs.front().font;
  frame.text.clear();
  frame.paragraphs.clear();
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) frame.text += '\r';
    frame.text += paragraphs[i].text;
    ParagraphFormat format;
    format.indent_level = paragraphs[i].level;
    format.bullet.type = paragraphs[i].bullet;
    format.bullet.visible = paragraphs[i].bullet != mso::BulletNone;
    frame.paragraphs.push_back(format);
  }
  // Length 0 is deliberate: normalise_text stretches this run over the whole text.
  frame.runs = {TextRun{0, font}};
  normalise_text(frame);
}

void set_runs(TextFrame& frame, const std::vector<std::pair<std::string, Font>>& runs) {
  frame.text.clear();
  frame.runs.clear();
  for (const auto& [text, font] : runs) {
    frame.text += text;
    // Measured in UTF-16 units, not bytes: "é" is 2 bytes but counts 1.
    frame.runs.push_back({oleauto::to_utf16(text).size(), font});
  }
  normalise_text(frame);
}

namespace detail {

std::u16string utf16_text(const TextFrame& frame) {
  return oleauto::to_utf16(frame.text);
}

// A paragraph includes its closing return, so the spans join without gaps. "ab\rc" gives {0, 3}
// and {3, 1}; "ab\r" gives {0, 3} and the empty {3, 0}.
std::vector<Span> paragraph_spans(std::u16string_view text) {
  std::vector<Span> spans;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') continue;
    spans.push_back({start, i + 1 - start});
    start = i + 1;
  }
  spans.push_back({start, text.size() - start});
  return spans;
}

std::vector<Span> run_spans(const TextFrame& frame) {
  std::vector<Span> spans;
  std::size_t at = 0;
  for (const TextRun& run : frame.runs) {
    spans.push_back({at, run.length});
    at += run.length;
  }
  return spans;
}

// Spans are half-open, so touching isn't overlapping. With pieces {0, 3} and {3, 2}, the span {2,
// 2} finds both and {3, 0} only the second. An empty span at the very end, {5, 0}, takes the last
// piece, so an empty span finds a piece whenever there is one.
std::vector<std::size_t> pieces_in(const std::vector<Span>& pieces, Span span) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Span& p = pieces[i];
    bool overlaps = span.length > 0 ? p.start < span.end() && span.start < p.end()
                                    : span.start >= p.start && span.start < p.end();
    if (overlaps) out.push_back(i);
  }
  if (out.empty() && !pieces.empty() && span.length == 0) out.push_back(pieces.size() - 1);
  return out;
}

void merge_runs(TextFrame& frame) {
  std::vector<TextRun> merged;
  for (TextRun& run : frame.runs) {
    if (!merged.empty() && merged.back().font == run.font) {
      merged.back().length += run.length;
      continue;
    }
    // Empty runs are dropped here unless they come first; that case is settled after the loop.
    if (run.length == 0 && !merged.empty()) continue;
    merged.push_back(std::move(run));
  }
  // A leading empty run only survives as the font of an empty text.
  if (merged.size() > 1 && merged.front().length == 0) merged.erase(merged.begin());
  frame.runs = std::move(merged);
}

// Cuts the runs so that the span starts and ends on run borders, and answers the indexes of those
// inside. One run of 10 with span {3, 4} becomes 3, 4, 3 and the answer is {1}. An empty span
// yields no indexes.
std::vector<std::size_t> split_runs(TextFrame& frame, Span span) {
  auto split_at = [&](std::size_t position) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < frame.runs.size(); ++i) {
      std::size_t end = at + frame.runs[i].length;
      // Strict on both sides: a position already on a border needs no cut and would only make an
      // empty run.
      if (position > at && position < end) {
        TextRun tail{end - position, frame.runs[i].font};
        frame.runs[i].length = position - at;
        frame.runs.insert(frame.runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
        return;
      }
      at = end;
    }
  };
  split_at(span.start);
  split_at(span.end());
  std::vector<std::size_t> inside;
  std::size_t at = 0;
  for (std::size_t i = 0; i < frame.runs.size(); ++i) {
    if (at >= span.start && at + frame.runs[i].length <= span.end() && frame.runs[i].length > 0) {
      inside.push_back(i);
    }
    at += frame.runs[i].length;
  }
  return inside;
}

// Expects a normalised frame, because paragraph formats and runs are indexed by positions found in
// the text.
void splice(TextFrame& frame, Span span, std::u16string_view insert) {
  std::u16string text = utf16_text(frame);
  span.start = std::min(span.start, text.size());
  span.length = std::min(span.length, text.size() - span.start);

  // Paragraphs: the ones the span touches become the typed text's paragraphs.
  const std::vector<Span> paragraphs = paragraph_spans(text);
  const std::size_t first = pieces_in(paragraphs, {span.start, 0}).front();
  // Each return that is removed joins a paragraph to the one after it, so this many formats
  // disappear.
  const std::size_t merged =
      count_returns(std::u16string_view(text).substr(span.start, span.length));
  // Deleting complete paragraphs must not leave their format on the text that follows. Removing
  // {0, 2} from "a\rb\rc" keeps the formats of b and c; without this case b would take over the
  // format of a.
  const bool whole_paragraphs_go =
      insert.empty() && merged > 0 && span.start == paragraphs[first].start;
  const ParagraphFormat kept = frame.paragraphs[whole_paragraphs_go ? first + merged : first];
  std::vector<ParagraphFormat> formats(
      frame.paragraphs.begin(), frame.paragraphs.begin() + static_cast<std::ptrdiff_t>(first));
  formats.insert(formats.end(), count_returns(insert) + 1,
                 whole_paragraphs_go ? kept : frame.paragraphs[first]);
  formats.insert(formats.end(),
                 frame.paragraphs.begin() + static_cast<std::ptrdiff_t>(first + merged + 1),
                 frame.paragraphs.end());

  // Runs: cut the span out, then put the new characters in with the font found there.
  const std::vector<Span> runs = run_spans(frame);
  // Replaced text passes on the font of its first character. A pure insertion takes that of the
  // character before it, or of the first one at position 0.
  const std::size_t font_at = span.length > 0 || span.start == 0 ? span.start : span.start - 1;
  const Font font = frame.runs[pieces_in(runs, {font_at, 0}).front()].font;
  std::vector<std::size_t> removed = split_runs(frame, span);
  // Erased from the back so that the smaller indexes stay right.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    frame.runs.erase(frame.runs.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  std::size_t insert_at = 0;
  // split_runs left a border at the start of the span, so the loop stops exactly there.
  for (std::size_t at = 0; insert_at < frame.runs.size() && at < span.start; ++insert_at) {
    at += frame.runs[insert_at].length;
  }
  frame.runs.insert(frame.runs.begin() + static_cast<std::ptrdiff_t>(insert_at),
                    TextRun{insert.size(), font});

  text.replace(span.start, span.length, insert);
  frame.text = oleauto::to_utf8(text);
  frame.paragraphs = std::move(formats);
  normalise_text(frame);
}

}  // namespace detail

}  // namespace hostsim
