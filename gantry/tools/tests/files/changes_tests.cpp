// The change records and the known contents: line counts, the diff's hunks, its deadline, and
// the store's budget.
#include "gantry/tools/files/changes.h"

#include <gtest/gtest.h>

#include <string>

#include "gantry/tools/files/known_files.h"

namespace gantry_tools::files {
namespace {

using Side = HunkLine::Side;

std::string numbered_lines(int count, int changed_a = 0, int changed_b = 0) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += (i == changed_a || i == changed_b ? "changed " : "line ") + std::to_string(i) + "\n";
  return text;
}

// The new text as the hunks rebuild it from the old one: a diff that is wrong cannot do it.
std::string apply_hunks(const std::string& old_text, const FileChange& change) {
  // Each piece keeps its newline, so joining the pieces gives the old text back byte for byte,
  // with or without a newline at the end. The split knows only "\n", so it agrees with the diff
  // only for texts that have no lone carriage return.
  std::vector<std::string> old_lines;
  std::size_t start = 0;
  while (start < old_text.size()) {
    std::size_t feed = old_text.find('\n', start);
    std::size_t end = feed == std::string::npos ? old_text.size() : feed + 1;
    old_lines.push_back(old_text.substr(start, end - start));
    start = end;
  }
  std::string out;
  std::size_t at = 0;
  for (const Hunk& hunk : change.hunks) {
    while (at + 1 < hunk.old_lines.start)
      out += old_lines[at++];
    for (const HunkLine& line : hunk.lines) {
      // Context and removed lines both use up an old line and must match it exactly; context and
      // added lines both go to the output.
      if (line.side != Side::added) {
        EXPECT_EQ(old_lines[at], line.text);
        ++at;
      }
      if (line.side != Side::removed) out += line.text;
    }
  }
  // What follows the last hunk is unchanged and belongs to no hunk. With no hunks at all, this
  // loop copies the whole old text.
  while (at < old_lines.size())
    out += old_lines[at++];
  return out;
}

TEST(FileState, counts_lines_by_their_newlines_and_a_last_unended_line) {
  struct Case {
    std::string bytes;
    std::uint64_t lines;
  };
  // "\n\n" is two empty lines, while the "b" in "a\nb" counts although no newline ends it. A lone
  // "\r" ends no line here, unlike in the diff, which splits at it.
  for (const Case& c :
       std::vector<Case>{{"", 0}, {"abc", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n\n", 2}, {"a\rb", 1}}) {
    SCOPED_TRACE(c.bytes);
    const FileState state = file_state(c.bytes);
    EXPECT_EQ(state.bytes, c.bytes.size());
    EXPECT_EQ(state.lines, c.lines);
    EXPECT_EQ(state.hash->size(), 64u);
  }
  EXPECT_EQ(file_state("").hash,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DiffChange, groups_changes_into_hunks_with_three_lines_of_context) {
  const std::string old_text = numbered_lines(20);
  const FileChange one = diff_change("f", old_text, numbered_lines(20, 5));
  ASSERT_EQ(one.hunks.size(), 1u);
  EXPECT_EQ(one.hunks[0].old_lines, (Lines{2, 7}));
  EXPECT_EQ(one.hunks[0].new_lines, (Lines{2, 7}));
  EXPECT_EQ(one.hunks[0].lines[3], (HunkLine{Side::removed, "line 5\n"}));
  EXPECT_EQ(one.hunks[0].lines[4], (HunkLine{Side::added, "changed 5\n"}));
  EXPECT_EQ(one.added, 1u);
  EXPECT_EQ(one.removed, 1u);
  // Six unchanged lines between two changes keep one hunk; seven split it.
  EXPECT_EQ(diff_change("f", old_text, numbered_lines(20, 2, 9)).hunks.size(), 1u);
  EXPECT_EQ(diff_change("f", old_text, numbered_lines(20, 2, 10)).hunks.size(), 2u);
  EXPECT_TRUE(diff_change("f", old_text, old_text).hunks.empty());
}

TEST(DiffChange, a_created_and_a_removed_file_cover_every_line) {
  // `std::nullopt` stands for a file that does not exist, which is what makes the kind `created`
  // or `deleted`; an empty text would be an existing file.
  const FileChange created = diff_change("f", std::nullopt, std::string_view("a\nb\n"));
  EXPECT_EQ(created.kind, ChangeKind::created);
  ASSERT_EQ(created.hunks.size(), 1u);
  // The side without a file is an empty range that still starts at 1.
  EXPECT_EQ(created.hunks[0].old_lines, (Lines{1, 0}));
  EXPECT_EQ(created.hunks[0].new_lines, (Lines{1, 2}));
  EXPECT_EQ(created.added, 2u);

  const FileChange removed = diff_change("f", std::string_view("a\nb"), std::nullopt);
  EXPECT_EQ(removed.kind, ChangeKind::deleted);
  // The last line keeps its text without a newline and still counts as a line, so two lines are
  // removed.
  EXPECT_EQ(removed.hunks[0].lines[1], (HunkLine{Side::removed, "b"}));
  EXPECT_EQ(removed.removed, 2u);
  EXPECT_EQ(removed.added, 0u);
}

TEST(DiffChange, a_lone_carriage_return_ends_a_line_for_the_diff) {
  const FileChange change = diff_change("f", std::string_view("a\rb"), std::string_view("a\rc"));
  ASSERT_EQ(change.hunks.size(), 1u);
  // The unchanged "a\r" stands as a context line of its own. If the carriage return did not end a
  // line, the first entry would be the whole text as a removed line.
  EXPECT_EQ(change.hunks[0].lines[0], (HunkLine{Side::both, "a\r"}));
  EXPECT_EQ(change.removed, 1u);
}

TEST(DiffChange, is_minimal_and_rebuilds_the_new_text) {
  // The rows repeat every 97 and every 89 lines, so equal lines occur in many places and the diff
  // has many ways to pair them up.
  std::string old_text, new_text;
  for (int i = 0; i < 3000; ++i) {
    old_text += "row " + std::to_string(i % 97) + "\n";
    new_text += "row " + std::to_string((i * 7) % 89) + "\n";
  }
  const FileChange change = diff_change("f", old_text, new_text);
  EXPECT_EQ(apply_hunks(old_text, change), new_text);
  // One line changed out of many: exactly one removed and one added.
  const FileChange small = diff_change("f", numbered_lines(10000), numbered_lines(10000, 5000));
  // Rebuilding the text alone would also pass for a diff that replaces everything; these counts
  // are what shows that the diff is minimal.
  EXPECT_EQ(small.added, 1u);
  EXPECT_EQ(small.removed, 1u);
}

TEST(DiffChange, past_its_deadline_reports_the_rest_whole_and_stays_correct) {
  std::string old_text, new_text;
  for (int i = 0; i < 2000; ++i) {
    old_text += std::to_string(i % 13) + "\n";
    new_text += std::to_string(i % 11) + "\n";
  }
  const FileChange change =
      diff_change("f", old_text, new_text, std::chrono::steady_clock::duration::zero());
  // With no time allowed, the hunks may be larger than needed, so neither their number nor their
  // size is checked, only that they still yield the new text.
  EXPECT_EQ(apply_hunks(old_text, change), new_text);
}

TEST(BuildChange, takes_the_prior_state_from_the_read) {
  using workspace::BoundedRead;
  using workspace::IoError;
  using workspace::IoErrorKind;
  // A read that failed with `not_found` means there was no file before, so the change is a
  // creation and has no prior state.
  const FileChange created =
      build_change(prior_state(std::unexpected(IoError{IoErrorKind::not_found, "gone"})), "f",
                   std::string_view("x\n"));
  EXPECT_EQ(created.kind, ChangeKind::created);
  EXPECT_FALSE(created.before);

  const FileChange big = build_change(prior_state(BoundedRead{"", workspace::text_cap + 1}), "f",
                                      std::string_view("a\nb\n"));
  // The read gives a size above the cap and no text. The file did exist, so this is a
  // modification, but only its size is known: line count and hash stay empty, and both new lines
  // count as added.
  EXPECT_EQ(big.kind, ChangeKind::modified);
  EXPECT_EQ(big.before, (FileState{workspace::text_cap + 1, std::nullopt, std::nullopt}));
  EXPECT_EQ(big.added, 2u);
  EXPECT_FALSE(big.before_text);

  const FileChange not_utf8 =
      build_change(prior_state(BoundedRead{"a\xFF\n", 3}), "f", std::string_view("a\n"));
  // Bytes that are not UTF-8 are not kept as the prior text. The hash still covers the raw bytes,
  // while the hunk shows U+FFFD in place of the bad byte.
  EXPECT_FALSE(not_utf8.before_text);
  EXPECT_EQ(not_utf8.before->hash, file_state("a\xFF\n").hash);
  EXPECT_EQ(not_utf8.hunks[0].lines[0].text, "a\uFFFD\n");

  // No new text means a deletion: the old text is kept in the record, and there is no state after
  // it.
  const FileChange removed = build_change(prior_state(BoundedRead{"a\nb", 3}), "f", std::nullopt);
  EXPECT_EQ(removed.before_text, "a\nb");
  EXPECT_FALSE(removed.after);
}

TEST(KnownFiles, keeps_contents_within_its_budget_oldest_first) {
  KnownFiles known;
  // Content larger than the whole budget is not kept, but its hash is, so the file can still be
  // compared with what was last seen.
  known.remember("/w/big", std::string(9'000'000, 'x'));
  EXPECT_TRUE(known.recall("/w/big").hash);
  EXPECT_FALSE(known.recall("/w/big").content);

  known.remember("/w/a", std::string(5'000'000, 'a'));
  known.remember("/w/b", std::string(4'000'000, 'b'));
  // The 5,000,000 and 4,000,000 bytes do not fit together, so the older content gives way. Only
  // the content goes; the hash of "/w/a" stays.
  EXPECT_FALSE(known.recall("/w/a").content);
  EXPECT_TRUE(known.recall("/w/a").hash);
  EXPECT_TRUE(known.recall("/w/b").content);
  EXPECT_EQ(known.cached_bytes(), 4'000'000u);

  known.remember("/w/exact", std::string(known_contents_budget, 'e'));
  // The limit is inclusive: content of exactly the budget's size is kept. The byte count then
  // equals the budget, so "/w/b" must have made room.
  EXPECT_TRUE(known.recall("/w/exact").content);
  EXPECT_EQ(known.cached_bytes(), known_contents_budget);
}

TEST(KnownFiles, a_newer_hash_hides_the_older_content_and_forget_drops_both) {
  KnownFiles known;
  known.remember("/w/a", "old");
  // The noted hash is not that of "old", so the content is out of date and must not be handed out
  // as what the file holds.
  known.note_hash("/w/a", std::string(64, '0'));
  EXPECT_EQ(known.recall("/w/a").hash, std::string(64, '0'));
  EXPECT_FALSE(known.recall("/w/a").content);
  known.remember("/w/a", "one");
  known.remember("/w//a", "two");  // the same path, compared by components
  EXPECT_EQ(*known.recall("/w/a").content, "two");
  // Three bytes, not six: the second spelling replaced the entry and its content was counted once.
  EXPECT_EQ(known.cached_bytes(), 3u);
  known.forget("/w/a");
  // Forgetting a path that was never remembered does nothing.
  known.forget("/w/none");
  EXPECT_FALSE(known.recall("/w/a").hash);
  EXPECT_EQ(known.cached_bytes(), 0u);
}

}  // namespace
}  // namespace gantry_tools::files
