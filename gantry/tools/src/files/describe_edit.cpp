// The edit's answer: which lines now hold the changed text, the change in line count, the
// loose-match notes and the changed places as the file now holds them.
#include <fmt/format.h>

#include <algorithm>

#include "gantry/tools/files/tools.h"
#include "json/utf8.h"

namespace gantry_tools::files {

namespace {

// A range of new lines holding changed text, or (first == 0) a point where lines were only
// deleted, its line in `last`.
struct ChangedItem {
  // For a deletion point `changed_items` stores the same line number in both `first` and `last`,
  // so this flag is what tells a point from a one-line range.
  bool point = false;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

std::vector<ChangedItem> changed_items(const std::vector<Hunk>& hunks) {
  std::vector<ChangedItem> items;
  for (const Hunk& hunk : hunks) {
    std::uint64_t counter = hunk.new_lines.start;
    std::size_t at = 0;
    while (at < hunk.lines.size()) {
      if (hunk.lines[at].side == HunkLine::Side::both) {
        ++counter;
        ++at;
        continue;
      }
      std::uint64_t added = 0;
      while (at < hunk.lines.size() && hunk.lines[at].side != HunkLine::Side::both) {
        if (hunk.lines[at].side == HunkLine::Side::added) ++added;
        ++at;
      }
      if (added > 0) {
        items.push_back({false, counter, counter + added - 1});
        counter += added;
      } else {
        // A pure deletion is pinned to the line that now follows it. When the hunk ends there, the
        // line before is used instead, and the `max` keeps that from falling below 1.
        const std::uint64_t line =
            at < hunk.lines.size() ? counter : std::max<std::uint64_t>(counter, 2) - 1;
        items.push_back({true, line, line});
      }
    }
  }
  return items;
}

std::string summary_of(const EditOutcome& outcome, std::size_t edit_count,
                       const std::vector<ChangedItem>& items) {
  std::string summary;
  if (outcome.replaced != edit_count) summary += fmt::format("{} replacements, ", outcome.replaced);
  if (items.size() == 1) {
    // With a single item the word is written here, so the loop below leaves it out for a lone
    // point.
    summary += items[0].point || items[0].first == items[0].last ? "line " : "lines ";
  } else if (!items.empty() && !items[0].point) {
    summary += "lines ";
  }
  const std::size_t shown = std::min<std::size_t>(items.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) summary += ", ";
    const ChangedItem& item = items[i];
    if (item.point) {
      summary +=
          items.size() == 1 ? fmt::format("{}", item.first) : fmt::format("line {}", item.first);
    } else if (item.first == item.last) {
      summary += fmt::format("{}", item.first);
    } else {
      summary += fmt::format("{}-{}", item.first, item.last);
    }
  }
  if (items.size() > 8) summary += fmt::format(", and {} more", items.size() - 8);
  const auto d = std::int64_t(outcome.change.added) - std::int64_t(outcome.change.removed);
  if (d != 0) {
    summary += fmt::format(" ({}{} {})", d > 0 ? "+" : "", d, d == 1 || d == -1 ? "line" : "lines");
  }
  return summary;
}

// The views point into `bytes`, which must outlive them. A final line feed opens no extra empty
// line, so line n of the file is element n - 1.
std::vector<std::string_view> excerpt_lines(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t feed = bytes.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    std::string_view line = bytes.substr(start, feed - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

// The cut counts code points, not bytes, so it falls on a character boundary.
std::string shown_line(std::string_view line) {
  std::size_t at = 0;
  for (int n = 0; n < 300 && at < line.size(); ++n)
    json::utf8::next_code_point(line, at);
  return std::string(line.substr(0, at));
}

}  // namespace

std::string describe_edit(KnownFiles& known, const std::filesystem::path& resolved,
                          std::string_view path, std::size_t edit_count,
                          const EditOutcome& outcome) {
  known.remember(resolved, outcome.text);
  const std::vector<ChangedItem> items = changed_items(outcome.change.hunks);
  std::string text = fmt::format("Edited {}: {}.", path, summary_of(outcome, edit_count, items));
  for (const std::string& note : outcome.notes)
    text += "\nNote: " + note;

  const std::vector<std::string_view> lines = excerpt_lines(outcome.text);
  const auto total = std::int64_t(lines.size());
  struct Window {
    std::int64_t first, last;
  };
  std::vector<Window> windows;
  for (const ChangedItem& item : items) {
    const auto a = std::int64_t(item.first);
    const auto b = std::int64_t(item.last);
    // A point names the line after the deletion, so a-3 to a+2 shows three lines on either side:
    // point 10 gives 7-12. Range 10-12 gives 7-15.
    Window window = item.point ? Window{std::max<std::int64_t>(a - 3, 1), std::min(a + 2, total)}
                               : Window{std::max<std::int64_t>(a - 3, 1), std::min(b + 3, total)};
    // Windows that overlap or merely touch are joined, so 4-10 and 11-17 become 4-17 and no line
    // is printed twice. This relies on items coming in ascending order.
    if (!windows.empty() && window.first <= windows.back().last + 1) {
      windows.back().last = std::max(windows.back().last, window.last);
    } else if (window.first <= window.last) {
      // An empty file has `total` 0, which makes the window 1-0; it is dropped, as there is no
      // line to index.
      windows.push_back(window);
    }
  }
  std::size_t written = 0;
  auto write_lines = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t n = from; n <= to; ++n) {
      text += '\n';
      text += shown_line(lines[std::size_t(n - 1)]);
      ++written;
    }
  };
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // The limit is tested between windows, so one already begun is finished. With at most 30 file
    // lines per window, the answer holds at most 89.
    if (written >= 60) {
      text += fmt::format("\n[{} more changed places not shown; read them to see them]",
                          windows.size() - i);
      break;
    }
    const auto [a, b] = windows[i];
    text += fmt::format("\n[lines {}-{}]", a, b);
    // Up to 30 lines are printed whole. Window 1-50 prints 1-15, a marker for 20 lines, then
    // 36-50.
    if (b - a >= 30) {
      write_lines(a, a + 14);
      text += fmt::format("\n[… {} lines]", b - a - 29);
      write_lines(b - 14, b);
    } else {
      write_lines(a, b);
    }
  }
  return text;
}

}  // namespace gantry_tools::files
