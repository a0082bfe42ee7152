// Applying an edit's replacements: the working form of the text (no byte-order mark, CRLF made
// LF when every line break is CRLF), the exact match with its single loose fallback, and the
// refusals that tell the model what to send instead.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "gantry/tools/files/tools.h"
#include "json/utf8.h"

namespace gantry_tools::files {

namespace {

using serve::ToolErrorKind;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view missing_text =
    "`old_text` was not found, not even ignoring trailing whitespace";
constexpr std::string_view loose_note =
    "`old_text` matched only after evening out trailing whitespace and quote, dash or space "
    "characters; copy text exactly next time";

// Only a carriage return directly before a line feed is dropped; a lone one stays, so "a\r\nb\rc"
// becomes "a\nb\rc".
std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// `mark` and `crlf` record what was taken off the bytes, so that `apply_text_edit` can put it back
// on the result.
struct WorkingForm {
  bool mark = false;
  bool crlf = false;
  std::string text;
};

WorkingForm working_form(std::string_view bytes) {
  WorkingForm form;
  if (bytes.starts_with(byte_order_mark)) {
    form.mark = true;
    bytes.remove_prefix(byte_order_mark.size());
  }
  std::size_t line_feeds = 0, pairs = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    ++line_feeds;
    if (i > 0 && bytes[i - 1] == '\r') ++pairs;
  }
  // One bare line feed is enough to make this false. A file with mixed breaks therefore keeps its
  // carriage returns in the working text, and lines no edit touches come out byte for byte as they
  // were.
  form.crlf = line_feeds > 0 && pairs == line_feeds;
  form.text = form.crlf ? crlf_to_lf(bytes) : std::string(bytes);
  return form;
}

struct FileLine {
  // Byte offsets into the text: `content_end` stops before the line feed and `end` goes past it.
  // On a last line without a feed the two are equal.
  std::size_t start, content_end, end;
};

// Empty text gives no lines at all, and a final line feed does not start another one.
std::vector<FileLine> file_lines(std::string_view text) {
  std::vector<FileLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back({start, text.size(), text.size()});
      break;
    }
    lines.push_back({start, feed, feed + 1});
    start = feed + 1;
  }
  return lines;
}

// Unlike `file_lines`, this returns at least one line, even for empty text. One final line feed is
// ignored, so "a\n" is a single line while "a\n\n" is "a" and an empty line. `find_old_text` looks
// at that final feed separately when it sets the end of the range.
std::vector<std::string> old_text_lines(std::string_view old_text) {
  if (old_text.ends_with('\n')) old_text.remove_suffix(1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = old_text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.emplace_back(old_text.substr(start));
      return lines;
    }
    lines.emplace_back(old_text.substr(start, feed - start));
    start = feed + 1;
  }
}

std::size_t line_of(std::string_view text, std::size_t at) {
  return 1 + std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
}

// The ranges must be ascending and must not overlap, since text is copied from the end of one to
// the start of the next. Their offsets all refer to the text as passed in, so a replacement of
// another length does not shift the later ones.
std::string replaced_text(std::string_view text, const std::vector<ByteRange>& ranges,
                          std::string_view new_text) {
  std::string out;
  std::size_t at = 0;
  for (const ByteRange& range : ranges) {
    out.append(text.substr(at, range.begin - at));
    out.append(new_text);
    at = range.end;
  }
  out.append(text.substr(at));
  return out;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  std::size_t at = 0;
  while (at < text.size())
    out += json::utf8::next_code_point(text, at);
  return out;
}

// Shared prefix and (within what the prefix leaves of the shorter line) suffix over the longer
// line's length; two empty lines are alike.
double similarity(const std::u32string& a, const std::u32string& b) {
  // "color" and "colour" share the prefix "colo" and the suffix "r", which gives 5/6. This early
  // return also avoids dividing zero by zero.
  if (a.empty() && b.empty()) return 1.0;
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t p = 0;
  while (p < shorter && a[p] == b[p])
    ++p;
  std::size_t q = 0;
  // Without the bound, characters already counted in the prefix would count again: "aa" against
  // "aaa" would score 4/3 instead of 2/3.
  while (q < shorter - p && a[a.size() - 1 - q] == b[b.size() - 1 - q])
    ++q;
  return double(p + q) / double(std::max(a.size(), b.size()));
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n)
    json::utf8::next_code_point(text, at);
  return std::string(text.substr(0, at));
}

// Lists the first eight starting lines and counts the rest, so ten places end in "and 2 more".
std::string several_text(const OldTextMatch& match) {
  std::string lines;
  const std::size_t shown = std::min<std::size_t>(match.lines.size(), 8);
  for (std::size_t i = 0; i < shown; ++i)
    lines += fmt::format("{}{}", i ? ", " : "", match.lines[i]);
  std::string more =
      match.lines.size() > 8 ? fmt::format(" and {} more", match.lines.size() - 8) : "";
  return fmt::format(
      "`old_text` {}matches {} places, starting at lines {}{}; add the lines around the one to "
      "change so it matches once, or set `replace_all` to change every one",
      match.loose ? "does not match exactly, and loosely " : "", match.lines.size(), lines, more);
}

ToolExecutionError edit_refusal(std::string text) {
  return serve::file_tool_error(ToolErrorKind::invalid_args, std::move(text), false);
}

// State of one call while its edits run in order. `current` moves on with each edit that succeeds,
// while `initial` stays as it was for `blamed_edit` and the final comparison. A failed edit adds
// to `failures` and leaves `current` alone. `path` and `edits` are borrowed from the caller and
// must outlive the run.
struct EditRun {
  std::string_view path;
  const std::vector<Replacement>& edits;
  bool stale;
  std::string initial;
  std::string current;
  std::vector<std::size_t> applied;
  std::vector<std::string> failures;
  std::vector<std::string> notes;
  std::vector<std::string> closest_notes;
  std::size_t replaced = 0;

  // Indexes are zero-based and appear only when there is more than one edit to tell apart.
  std::string prefix(std::size_t i) const {
    return edits.size() > 1 ? fmt::format("edits[{}]: ", i) : std::string();
  }

  // Whether an earlier edit replaced the text this one looks for: replayed one by one on the
  // initial text, the first after which the text no longer matches is blamed.
  std::optional<std::size_t> blamed_edit(const std::string& old_text, bool replace_all) const {
    std::string copy = initial;
    // Only edits that succeeded are replayed, in their original order, so `copy` passes through
    // the same states `current` did. If edits[0] turned "foo" into "bar" and edits[1] looks for
    // "foo", the result is 0.
    for (std::size_t j : applied) {
      // On the first pass this asks whether the text matched before any edit ran. If it did not,
      // no earlier edit can be blamed.
      if (find_old_text(copy, old_text, replace_all).kind != OldTextMatch::Kind::places)
        return std::nullopt;
      const std::string earlier_old = crlf_to_lf(edits[j].old_text);
      auto earlier = find_old_text(copy, earlier_old, edits[j].replace_all);
      if (earlier.kind != OldTextMatch::Kind::places) return std::nullopt;
      copy = replaced_text(copy, earlier.places, crlf_to_lf(edits[j].new_text));
      if (find_old_text(copy, old_text, replace_all).kind != OldTextMatch::Kind::places) return j;
    }
    return std::nullopt;
  }

  // Tries the explanations in order: an earlier edit changed the text, the file changed since it
  // was read, something similar exists, nothing does. The sentence is returned without a full stop
  // because `refusal` adds it.
  std::string not_found(std::size_t i, const std::string& old_text, bool replace_all) {
    if (auto j = blamed_edit(old_text, replace_all)) {
      return fmt::format(
          "{}`old_text` was in the file, but edits[{}], applied before it, changed that text; "
          "match the text as edits[{}] leaves it, or make this change in edits[{}]",
          prefix(i), *j, *j, *j);
    }
    if (stale) {
      return fmt::format(
          "{}{}: `{}` changed since it was last read, so read it again and copy `old_text` from "
          "what it holds now",
          prefix(i), missing_text, path);
    }
    if (auto closest = closest_text(current, old_text)) {
      const std::string of = edits.size() > 1 ? fmt::format("of edits[{}] ", i) : std::string();
      // The excerpt is kept apart from the failure sentence so that `refusal` can print it after
      // its instructions.
      closest_notes.push_back(fmt::format("The closest text to the `old_text` {}is {}:\n{}", of,
                                          closest->where, closest->block));
      return fmt::format("{}{}; copy it from the closest text in the file, shown below", prefix(i),
                         missing_text);
    }
    return fmt::format("{}{}, and nothing in the file is close to it; check the path and the text",
                       prefix(i), missing_text);
  }

  // Each edit searches the text as the earlier successful ones left it, so the order of `edits`
  // matters.
  void apply(std::size_t i) {
    const std::string old_text = crlf_to_lf(edits[i].old_text);
    // Carriage returns are removed here because a CRLF file gets one back before every line feed
    // at the end; leaving them in would double them.
    const std::string new_text = crlf_to_lf(edits[i].new_text);
    // `find_old_text` finds no place for an empty text, so without this check the answer would be
    // the less helpful "not found".
    if (old_text.empty()) {
      failures.push_back(prefix(i) +
                         "`old_text` is empty; to add text, replace a nearby line with itself "
                         "plus the new text");
      return;
    }
    // Compared after the line-break conversion, so texts that differ only in CRLF against LF count
    // as the same.
    if (old_text == new_text) {
      failures.push_back(prefix(i) +
                         "`old_text` and `new_text` are the same, so it changes nothing; drop it "
                         "or fix `new_text`");
      return;
    }
    OldTextMatch match = find_old_text(current, old_text, edits[i].replace_all);
    switch (match.kind) {
      case OldTextMatch::Kind::places:
        // The places are byte offsets into `current` exactly as it was searched, so nothing may
        // change it between the search and this line.
        current = replaced_text(current, match.places, new_text);
        applied.push_back(i);
        replaced += match.places.size();
        if (match.loose) notes.push_back(prefix(i) + std::string(loose_note));
        return;
      case OldTextMatch::Kind::several:
        failures.push_back(prefix(i) + several_text(match));
        return;
      case OldTextMatch::Kind::none:
        failures.push_back(not_found(i, old_text, edits[i].replace_all));
        return;
    }
  }

  // Called once there is at least one failure. The wording depends on both counts: a lone edit is
  // to be fixed and sent again, while one failure among three asks for all three, since the
  // successful ones were discarded too.
  std::string refusal() const {
    std::string text;
    const std::size_t count = edits.size();
    if (failures.size() == 1 && count == 1) {
      text = fmt::format("{}. `{}` was not changed; fix the edit and send it again.", failures[0],
                         path);
    } else if (failures.size() == 1) {
      text = fmt::format(
          "{}. No edit was applied, so `{}` was not changed. Send all {} edits again, with this "
          "one fixed.",
          failures[0], path, count);
    } else {
      std::string joined;
      for (std::size_t i = 0; i < failures.size(); ++i)
        joined += (i ? ".\n" : "") + failures[i];
      text = fmt::format(
          "{} of the {} edits failed:\n{}.\nNo edit was applied, so `{}` was not changed. Send "
          "all {} edits again, with these fixed.",
          failures.size(), count, joined, path, count);
    }
    for (const std::string& note : closest_notes)
      text += "\n" + note;
    return text;
  }
};

}  // namespace

// Gives the form in which lines are compared loosely; its result is not written to the file.
// Trailing white space goes and each listed character becomes one ASCII character, so an en dash
// equals a hyphen. Leading spaces are kept in number, so indentation still has to agree.
std::string even_out_line(std::string_view line) {
  std::u32string points = code_points(line);
  while (!points.empty() && json::utf8::is_white_space(points.back()))
    points.pop_back();
  std::string out;
  out.reserve(line.size());
  for (char32_t c : points) {
    if (c == 0x00A0 || (c >= 0x2002 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000) {
      c = U' ';
    } else if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212) {
      c = U'-';
    } else if (c >= 0x2018 && c <= 0x201B) {
      c = U'\'';
    } else if (c >= 0x201C && c <= 0x201F) {
      c = U'"';
    }
    json::utf8::append_code_point(out, c);
  }
  return out;
}

// Looks for exact matches first and goes on to whole-line loose matching only when there are none.
// `places` holds ranges ready for `replaced_text`; when the match is ambiguous, `lines` holds the
// one-based starting lines instead.
OldTextMatch find_old_text(std::string_view text, std::string_view old_text, bool replace_all) {
  OldTextMatch match;
  std::vector<ByteRange> exact;
  if (!old_text.empty()) {
    // The search resumes after the end of each match, so ranges cannot overlap, as `replaced_text`
    // requires: "aa" is found twice in "aaaa" and once in "aaa".
    for (std::size_t at = text.find(old_text); at != std::string_view::npos;
         at = text.find(old_text, at + old_text.size()))
      exact.push_back({at, at + old_text.size()});
  }
  if (exact.size() == 1 || (replace_all && !exact.empty())) {
    match.kind = OldTextMatch::Kind::places;
    match.places = std::move(exact);
    return match;
  }
  if (exact.size() > 1) {
    match.kind = OldTextMatch::Kind::several;
    // Two matches on the same line list that line number twice.
    for (const ByteRange& range : exact)
      match.lines.push_back(line_of(text, range.begin));
    return match;
  }
  // Loose matching is for a single place; with `replace_all` only exact matches count.
  if (replace_all) return match;

  std::vector<std::string> wanted = old_text_lines(old_text);
  for (std::string& line : wanted)
    line = even_out_line(line);
  // Text made only of blank lines would loosely match any blank stretch of the file, so it is not
  // tried.
  if (std::all_of(wanted.begin(), wanted.end(), [](const std::string& l) { return l.empty(); }))
    return match;
  const std::vector<FileLine> lines = file_lines(text);
  if (wanted.size() > lines.size()) return match;
  std::vector<std::string> evened;
  evened.reserve(lines.size());
  for (const FileLine& line : lines)
    evened.push_back(even_out_line(text.substr(line.start, line.content_end - line.start)));
  std::vector<std::size_t> starts;
  // Whole lines are compared, so a multi-line text that begins in the middle of a line cannot
  // match here. All starting points are collected, because a second one makes the match ambiguous.
  for (std::size_t s = 0; s + wanted.size() <= lines.size(); ++s) {
    bool same = true;
    for (std::size_t k = 0; k < wanted.size() && same; ++k)
      same = evened[s + k] == wanted[k];
    if (same) starts.push_back(s);
  }
  if (starts.size() == 1) {
    const FileLine& last = lines[starts[0] + wanted.size() - 1];
    match.kind = OldTextMatch::Kind::places;
    match.loose = true;
    // The range covers the file's own lines, including trailing white space that the caller left
    // out. The last line feed is taken only if `old_text` had one; otherwise the new text would
    // run into the next line. For "foo  \nbar", the text "foo\n" gives bytes 0 to 6.
    match.places.push_back(
        {lines[starts[0]].start, old_text.ends_with('\n') ? last.end : last.content_end});
  } else if (starts.size() > 1) {
    match.kind = OldTextMatch::Kind::several;
    match.loose = true;
    for (std::size_t s : starts)
      match.lines.push_back(s + 1);
  }
  return match;
}

// Slides a window as long as the wanted text over the file and keeps the start with the best
// average line similarity. Lines are evened out for scoring, but the returned block shows them as
// they are in the file.
std::optional<ClosestText> closest_text(std::string_view text, std::string_view old_text) {
  std::vector<std::u32string> wanted;
  for (const std::string& line : old_text_lines(old_text))
    wanted.push_back(code_points(even_out_line(line)));
  const std::vector<FileLine> lines = file_lines(text);
  std::vector<std::u32string> evened;
  evened.reserve(lines.size());
  for (const FileLine& line : lines)
    evened.push_back(
        code_points(even_out_line(text.substr(line.start, line.content_end - line.start))));
  // `w` is the window length, capped by the file's length but at least 1, and `c` is how many of
  // its lines are scored. A 30-line text in a 100-line file gives w = 30, c = 20 and a last start
  // of 70.
  const std::size_t m = std::min(wanted.size(), lines.size());
  const std::size_t w = std::max<std::size_t>(m, 1);
  const std::size_t c = std::min<std::size_t>(w, 20);
  const std::size_t last_start = lines.size() >= w ? lines.size() - w : 0;
  double best_score = -1;
  std::size_t best = 0;
  for (std::size_t s = 0; s <= last_start; ++s) {
    double sum = 0;
    // In an empty file this comes to zero rows, so `evened` is not indexed and the score stays 0.
    const std::size_t rows = std::min({c, wanted.size(), lines.size() - std::min(s, lines.size())});
    for (std::size_t k = 0; k < rows; ++k)
      sum += similarity(wanted[k], evened[s + k]);
    const double score = sum / double(c);
    // The strict comparison keeps the earliest of equally good starts.
    if (score > best_score) {
      best_score = score;
      best = s;
    }
  }
  // An average of one half is enough: of two lines, one identical and one with nothing in common
  // still qualifies.
  if (best_score < 0.5) return std::nullopt;
  ClosestText closest;
  const std::size_t shown = std::min<std::size_t>(w, 20);
  for (std::size_t k = 0; k < shown && best + k < lines.size(); ++k) {
    const FileLine& line = lines[best + k];
    if (k) closest.block += '\n';
    closest.block += first_characters(text.substr(line.start, line.content_end - line.start), 300);
  }
  // The heading names the whole window while the block stops at 20 lines, so a 30-line window ends
  // with "10 more lines".
  if (m > 20) closest.block += fmt::format("\n[… {} more lines]", w - 20);
  closest.where =
      m < 2 ? fmt::format("line {}", best + 1) : fmt::format("lines {}-{}", best + 1, best + w);
  return closest;
}

// All or nothing: either every edit succeeds and the complete new bytes come back in
// `outcome.text`, or a refusal is returned and the partial result is dropped. `bytes` is the
// file's raw content, with its mark and line breaks still in place.
std::expected<EditOutcome, ToolExecutionError> apply_text_edit(
    std::string_view path, std::string_view bytes, const std::vector<Replacement>& edits,
    bool stale) {
  if (edits.empty()) {
    return std::unexpected(edit_refusal(
        fmt::format("`edits` is empty, so `{}` was not changed; give at least one {{\"old_text\", "
                    "\"new_text\"}}",
                    path)));
  }
  WorkingForm form = working_form(bytes);
  // The values are given by position, so they must follow the field order of `EditRun`. Both texts
  // start out equal.
  EditRun run{path, edits, stale, form.text, form.text, {}, {}, {}, {}, 0};
  // The loop does not stop at a failure, so one refusal can report every edit that failed.
  for (std::size_t i = 0; i < edits.size(); ++i)
    run.apply(i);
  if (!run.failures.empty()) return std::unexpected(edit_refusal(run.refusal()));
  // Edits can each succeed and still cancel out, such as "a" to "b" followed by "b" to "a".
  if (run.current == run.initial) {
    return std::unexpected(edit_refusal(fmt::format(
        "the edits leave the file as it was; check `new_text`. `{}` was not changed; fix the "
        "call and send all of its edits again.",
        path)));
  }
  EditOutcome outcome;
  // The diff compares working forms, so the mark and carriage returns do not show up in its hunks.
  // Its line numbers still fit the final text, because restoring them adds no line feeds.
  outcome.change = diff_change(path, std::string_view(run.initial), std::string_view(run.current));
  outcome.change.before_text = run.initial;
  // Taken from the raw bytes, unlike `before_text`, which holds the working form.
  outcome.change.before = file_state(bytes);
  if (form.mark) outcome.text = byte_order_mark;
  if (form.crlf) {
    // Reverses `crlf_to_lf`. It is exact for untouched lines because `crlf` is set only when every
    // line feed had its carriage return.
    for (char ch : run.current) {
      if (ch == '\n') outcome.text += '\r';
      outcome.text += ch;
    }
  } else {
    outcome.text += run.current;
  }
  // Must follow the restoring of the mark and line breaks, so that it describes the same bytes the
  // caller receives.
  outcome.change.after = file_state(outcome.text);
  outcome.notes = std::move(run.notes);
  outcome.replaced = run.replaced;
  return outcome;
}

}  // namespace gantry_tools::files
