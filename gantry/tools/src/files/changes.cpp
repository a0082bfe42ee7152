/*
 * Describes how a file changed: its states before and after, the counts of lines added and
 * removed, and the hunks between them. `prior_state` turns the result of a read into what is known
 * of the old file, and `build_change` combines that with the new content. The diff itself runs in
 * `diff_change`, which cuts both texts into lines, numbers them, lets `MyersDiff` produce one
 * operation per line and groups these into hunks with context. Lines are held as views into the
 * texts until the hunks copy them, so both texts must stay alive for the whole call.
 */
#include "gantry/tools/files/changes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "gantry/tools/workspace/local.h"
#include "json/utf8.h"

namespace gantry_tools::files {

namespace {

using Clock = std::chrono::steady_clock;

// A line with its ending: after "\n", after "\r\n" (both belong to the line) and after a "\r"
// that no "\n" follows.
std::vector<std::string_view> diff_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A "\r" before a "\n" is passed over, and the "\n" then closes the line: "a\r\nb\rc" gives
    // "a\r\n", "b\r" and "c".
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))) {
      lines.push_back(text.substr(start, at + 1 - start));
      start = at + 1;
    }
  }
  // A last line without an ending is kept as it is, so "a" and "a\n" differ and adding a final
  // newline shows as a change. An empty text has no lines.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

enum class Op : std::uint8_t { same, removed, added };

// Myers' diff on line numbers (equal numbers for equal lines), divided at the middle snake so
// that its memory stays linear in the lengths.
class MyersDiff {
 public:
  // The two vectors are kept by reference and must outlive this object.
  MyersDiff(const std::vector<int>& a, const std::vector<int>& b, Clock::time_point deadline)
      : a_(a), b_(b), deadline_(deadline) {}

  std::vector<Op> run() {
    ops_.clear();
    diff(0, int(a_.size()), 0, int(b_.size()));
    return std::move(ops_);
  }

 private:
  void emit(Op op, int count) { ops_.insert(ops_.end(), std::size_t(count), op); }

  // Works on half-open ranges and appends the operations in file order: common prefix, middle,
  // common suffix. The suffix is measured before the middle is diffed but must be emitted after
  // it.
  void diff(int a_lo, int a_hi, int b_lo, int b_hi) {
    int prefix = 0;
    while (a_lo + prefix < a_hi && b_lo + prefix < b_hi && a_[a_lo + prefix] == b_[b_lo + prefix])
      ++prefix;
    emit(Op::same, prefix);
    a_lo += prefix;
    b_lo += prefix;
    int suffix = 0;
    // The bounds use the starts already moved past the prefix, so no line counts twice: for {1, 1}
    // against {1} the prefix takes one line and the suffix none.
    while (a_hi - suffix > a_lo && b_hi - suffix > b_lo &&
           a_[a_hi - suffix - 1] == b_[b_hi - suffix - 1])
      ++suffix;
    a_hi -= suffix;
    b_hi -= suffix;
    // With one side empty the rest is purely removed or added. Past the deadline the rest goes out
    // as removed and then added, which is still a correct diff but perhaps not the shortest.
    if (a_lo == a_hi || b_lo == b_hi || Clock::now() >= deadline_) {
      emit(Op::removed, a_hi - a_lo);
      emit(Op::added, b_hi - b_lo);
    } else {
      bisect(a_lo, a_hi, b_lo, b_hi);
    }
    emit(Op::same, suffix);
  }

  // Walks forward from the start and backward from the end at once; where the two paths
  // overlap lies a middle snake, and the halves on either side are diffed on their own.
  void bisect(int a_lo, int a_hi, int b_lo, int b_hi) {
    const int n = a_hi - a_lo;
    const int m = b_hi - b_lo;
    // Half the total length, rounded up, is enough for two walks that meet: n = 3 and m = 4 give
    // 4.
    const int max_d = (n + m + 1) / 2;
    const int offset = max_d;
    const int length = 2 * max_d + 2;
    std::vector<int> forward(std::size_t(length), -1);
    std::vector<int> backward(std::size_t(length), -1);
    // This seed lets the first round (d = 0, k = 0) read 0 from the diagonal above and so begin at
    // x = 0.
    forward[std::size_t(offset + 1)] = 0;
    backward[std::size_t(offset + 1)] = 0;
    const int delta = n - m;
    // An odd difference in length means that the forward walk finds the overlap, an even one the
    // backward walk. The test is against 0 because the remainder can be negative: 3 - 4 gives -1.
    const bool front = (delta % 2) != 0;
    int k1_start = 0, k1_end = 0, k2_start = 0, k2_end = 0;
    auto a_at = [&](int i) { return a_[std::size_t(a_lo + i)]; };
    auto b_at = [&](int i) { return b_[std::size_t(b_lo + i)]; };
    for (int d = 0; d < max_d; ++d) {
      // The clock is read only in every 16th round, to keep its cost out of the inner loops.
      if ((d & 15) == 0 && Clock::now() >= deadline_) break;
      for (int k1 = -d + k1_start; k1 <= d - k1_end; k1 += 2) {
        const int k1_offset = offset + k1;
        // Takes the neighbour that reached further: from k + 1 the step adds a line of b and keeps
        // x, from k - 1 it removes a line of a and raises x by one.
        int x1 = (k1 == -d || (k1 != d && forward[std::size_t(k1_offset - 1)] <
                                              forward[std::size_t(k1_offset + 1)]))
                     ? forward[std::size_t(k1_offset + 1)]
                     : forward[std::size_t(k1_offset - 1)] + 1;
        int y1 = x1 - k1;
        while (x1 < n && y1 < m && a_at(x1) == b_at(y1)) {
          ++x1;
          ++y1;
        }
        forward[std::size_t(k1_offset)] = x1;
        // A path that ran past an edge narrows the range of diagonals for later rounds. The step
        // is 2 so that k keeps the parity of d.
        if (x1 > n) {
          k1_end += 2;
        } else if (y1 > m) {
          k1_start += 2;
        } else if (front) {
          // The same diagonal as the backward walk numbers it: with n = 5 and m = 2, forward 1 is
          // backward 2. The paths overlap once x1 plus the backward x reaches n.
          const int k2_offset = offset + delta - k1;
          if (k2_offset >= 0 && k2_offset < length && backward[std::size_t(k2_offset)] != -1 &&
              x1 >= n - backward[std::size_t(k2_offset)]) {
            split(a_lo, a_hi, b_lo, b_hi, x1, y1);
            return;
          }
        }
      }
      for (int k2 = -d + k2_start; k2 <= d - k2_end; k2 += 2) {
        const int k2_offset = offset + k2;
        int x2 = (k2 == -d || (k2 != d && backward[std::size_t(k2_offset - 1)] <
                                              backward[std::size_t(k2_offset + 1)]))
                     ? backward[std::size_t(k2_offset + 1)]
                     : backward[std::size_t(k2_offset - 1)] + 1;
        int y2 = x2 - k2;
        while (x2 < n && y2 < m && a_at(n - x2 - 1) == b_at(m - y2 - 1)) {
          ++x2;
          ++y2;
        }
        backward[std::size_t(k2_offset)] = x2;
        if (x2 > n) {
          k2_end += 2;
        } else if (y2 > m) {
          k2_start += 2;
        } else if (!front) {
          const int k1_offset = offset + delta - k2;
          if (k1_offset >= 0 && k1_offset < length && forward[std::size_t(k1_offset)] != -1) {
            const int x1 = forward[std::size_t(k1_offset)];
            // This is x1 - k1, since `k1_offset` is `offset` + k1.
            const int y1 = offset + x1 - k1_offset;
            if (x1 >= n - x2) {
              split(a_lo, a_hi, b_lo, b_hi, x1, y1);
              return;
            }
          }
        }
      }
    }
    // The deadline passed (or nothing is shared): the range goes out whole.
    emit(Op::removed, n);
    emit(Op::added, m);
  }

  // The left half must be diffed first, because operations are only ever appended.
  void split(int a_lo, int a_hi, int b_lo, int b_hi, int x, int y) {
    diff(a_lo, a_lo + x, b_lo, b_lo + y);
    diff(a_lo + x, a_hi, b_lo + y, b_hi);
  }

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  Clock::time_point deadline_;
  std::vector<Op> ops_;
};

struct Step {
  Op op;
  std::size_t old_at;  // the old line of a same or removed step; else where the change stands
  std::size_t new_at;
};

constexpr std::size_t context_lines = 3;

std::vector<Hunk> group_hunks(const std::vector<Step>& steps,
                              const std::vector<std::string_view>& old_lines,
                              const std::vector<std::string_view>& new_lines) {
  std::vector<Hunk> hunks;
  // Indices of the steps that change something.
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].op != Op::same) changed.push_back(i);
  std::size_t at = 0;
  while (at < changed.size()) {
    // A hunk covers changes whose unchanged gaps are at most twice the context.
    std::size_t last = at;
    // A gap of 6 unchanged steps still joins two changes and 7 parts them: changes at 10 and 17
    // share a hunk, 10 and 18 do not. A joined gap is thus no longer than the two contexts that
    // would fill it.
    while (last + 1 < changed.size() && changed[last + 1] - changed[last] - 1 <= 2 * context_lines)
      ++last;
    // The comparison keeps the unsigned subtraction from wrapping when a change lies within the
    // first three steps.
    const std::size_t first_step =
        changed[at] >= context_lines ? changed[at] - context_lines : std::size_t(0);
    const std::size_t end_step = std::min(steps.size(), changed[last] + 1 + context_lines);
    Hunk hunk;
    // Steps count from 0, hunks from 1.
    hunk.old_lines.start = steps[first_step].old_at + 1;
    hunk.new_lines.start = steps[first_step].new_at + 1;
    std::vector<HunkLine> removed, added;
    // The diff may mix removed and added lines within one run. They are collected apart and
    // written out removed first, so added, removed, added comes out as removed, added, added.
    auto flush = [&] {
      for (auto& line : removed)
        hunk.lines.push_back(std::move(line));
      for (auto& line : added)
        hunk.lines.push_back(std::move(line));
      removed.clear();
      added.clear();
    };
    for (std::size_t i = first_step; i < end_step; ++i) {
      const Step& step = steps[i];
      switch (step.op) {
        case Op::same:
          flush();
          hunk.lines.push_back({HunkLine::Side::both, std::string(old_lines[step.old_at])});
          ++hunk.old_lines.count;
          ++hunk.new_lines.count;
          break;
        case Op::removed:
          removed.push_back({HunkLine::Side::removed, std::string(old_lines[step.old_at])});
          ++hunk.old_lines.count;
          break;
        case Op::added:
          added.push_back({HunkLine::Side::added, std::string(new_lines[step.new_at])});
          ++hunk.new_lines.count;
          break;
      }
    }
    // Needed when the hunk ends on a change, as at the end of a file, where no unchanged line
    // follows to flush it.
    flush();
    hunks.push_back(std::move(hunk));
    at = last + 1;
  }
  return hunks;
}

}  // namespace

// Counts "\n" and a last line without one: "a\nb" gives 2, "a\n" gives 1 and an empty text 0. A
// lone "\r" does not count here, though `diff_lines` cuts after it.
std::uint64_t line_count(std::string_view bytes) {
  const auto newlines = std::uint64_t(std::count(bytes.begin(), bytes.end(), '\n'));
  return newlines + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

FileState file_state(std::string_view bytes) {
  return FileState{bytes.size(), line_count(bytes), workspace::sha256_hex(bytes)};
}

PriorState prior_state(const std::expected<workspace::BoundedRead, workspace::IoError>& read) {
  PriorState prior;
  if (!read) {
    prior.kind = read.error().kind == workspace::IoErrorKind::not_found
                     ? PriorState::Kind::absent
                     : PriorState::Kind::unreadable;
    return prior;
  }
  // Only the size is known of such a file; the bytes read may be just a part, so no count, hash or
  // text is taken from them.
  if (read->size > workspace::text_cap) {
    prior.kind = PriorState::Kind::too_large;
    prior.state = FileState{read->size, std::nullopt, std::nullopt};
    return prior;
  }
  prior.kind = PriorState::Kind::known;
  prior.state = file_state(read->bytes);
  prior.valid_utf8 = json::utf8::is_valid(read->bytes);
  if (prior.valid_utf8) {
    prior.old_text = read->bytes;
  } else {
    // The lossy text serves the diff only. The hash and size above come from the raw bytes, and
    // `valid_utf8` tells `build_change` not to pass the text off as the exact old one.
    json::utf8::append_lossy(prior.old_text, read->bytes);
  }
  return prior;
}

FileChange diff_change(std::string_view path, const std::optional<std::string_view>& old_text,
                       const std::optional<std::string_view>& new_text,
                       std::chrono::steady_clock::duration deadline) {
  FileChange change;
  json::utf8::append_lossy(change.path, path);
  change.kind = !new_text   ? ChangeKind::deleted
                : !old_text ? ChangeKind::created
                            : ChangeKind::modified;
  const auto old_lines = diff_lines(old_text.value_or(std::string_view()));
  const auto new_lines = diff_lines(new_text.value_or(std::string_view()));

  // Lines become numbers, equal lines the same number, so that the diff compares integers.
  std::unordered_map<std::string_view, int> numbers;
  auto number_lines = [&](const std::vector<std::string_view>& lines) {
    std::vector<int> out;
    out.reserve(lines.size());
    for (std::string_view line : lines)
      out.push_back(numbers.try_emplace(line, int(numbers.size())).first->second);
    return out;
  };
  const std::vector<int> a = number_lines(old_lines);
  const std::vector<int> b = number_lines(new_lines);
  const std::vector<Op> ops = MyersDiff(a, b, Clock::now() + deadline).run();

  std::vector<Step> steps;
  steps.reserve(ops.size());
  std::size_t old_at = 0, new_at = 0;
  // Both positions are stored before they advance. A same step moves both, a removed one only the
  // old and an added one only the new.
  for (Op op : ops) {
    steps.push_back({op, old_at, new_at});
    if (op != Op::added) ++old_at;
    if (op != Op::removed) ++new_at;
    if (op == Op::added) ++change.added;
    if (op == Op::removed) ++change.removed;
  }
  change.hunks = group_hunks(steps, old_lines, new_lines);
  if (change.kind == ChangeKind::deleted) change.added = 0;
  if (change.kind == ChangeKind::created) change.removed = 0;
  return change;
}

FileChange build_change(const PriorState& prior, std::string_view path,
                        const std::optional<std::string_view>& new_content) {
  std::optional<std::string_view> old_text;
  // Only an absent file counts as having no old text. One that was unreadable or too large is
  // diffed as empty, so with new content the change is a modification that shows every new line as
  // added.
  if (prior.kind != PriorState::Kind::absent) old_text = std::string_view(prior.old_text);
  FileChange change = diff_change(path, old_text, new_content);
  change.before = prior.state;
  if (new_content) change.after = file_state(*new_content);
  // The old text is passed on only when it is exact: complete and valid UTF-8.
  if (prior.kind == PriorState::Kind::known && prior.valid_utf8)
    change.before_text = prior.old_text;
  return change;
}

// Invalid bytes in the path are replaced, so the result is for messages and change records; file
// operations keep using the path itself.
std::string path_text(const std::filesystem::path& path) {
  std::string text;
  json::utf8::append_lossy(text, path.native());
  return text;
}

}  // namespace gantry_tools::files
