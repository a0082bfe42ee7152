#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <random>
#include <string>
#include <vector>

#include "pane_ui/markdown.hpp"
#include "seeded_runs.h"

namespace pane_ui {
namespace {

struct Expected {
  int kind;
  std::string label;
  std::string rich_text;
  std::string text;
  int depth = 0;
  int marker_chars = 0;
  float space_above = -1.0f;  // not checked when negative
};

struct Case {
  const char* name;
  std::string markdown;
  std::vector<Expected> parts;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class MarkdownBlocks : public testing::TestWithParam<Case> {};

TEST_P(MarkdownBlocks, converts) {
  const Case& c = GetParam();
  std::vector<MessagePart> parts = markdown_blocks(c.markdown);
  ASSERT_EQ(parts.size(), c.parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    const Expected& want = c.parts[i];
    EXPECT_EQ(parts[i].kind, want.kind);
    EXPECT_EQ(parts[i].label.toStdString(), want.label);
    EXPECT_EQ(parts[i].rich_text.toStdString(), want.rich_text);
    EXPECT_EQ(parts[i].text.toStdString(), want.text);
    EXPECT_EQ(parts[i].depth, want.depth);
    EXPECT_EQ(parts[i].marker_chars, want.marker_chars);
    if (want.space_above >= 0.0f) {
      EXPECT_EQ(parts[i].space_above, want.space_above);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarkdownBlocks,
    testing::Values(
        Case{"empty", "", {}}, Case{"blank_paragraphs_go", "   \n\n\t\n", {}},
        Case{"heading_is_bold_plain_keeps_no_markers",
             "# Title",
             {{1, "", "**Title**", "Title", 1}}},
        Case{"heading_levels_past_three_are_three", "#### Deep", {{1, "", "**Deep**", "Deep", 3}}},
        Case{"inline_styles",
             "Some *em*, **strong** and ~~gone~~.",
             {{0, "", "Some *em*\\, **strong** and ~~gone~~\\.", "Some em, strong and gone."}}},
        Case{"literal_asterisk_is_escaped", "2 * 3 = 6", {{0, "", "2 \\* 3 = 6", "2 * 3 = 6"}}},
        Case{"code_with_a_backtick_gets_a_longer_fence",
             "run ``a`b`` now",
             {{0, "", "run `` a`b `` now", "run a`b now"}}},
        Case{"accepted_links_any_case",
             "[a](https://x.org/p) [b](MAILTO:me@x.org) [c](HTTP://x.org)",
             {{0, "", "[a](<https://x.org/p>) [b](<MAILTO:me@x.org>) [c](<HTTP://x.org>)",
               "a b c"}}},
        Case{"other_schemes_show_only_their_text",
             "[click](javascript:alert(1)) [f](file:///etc/passwd) [r](relative)",
             {{0, "", "click f r", "click f r"}}},
        Case{"image_is_its_alternative_text",
             "![a *cat*](https://x.org/c.png)",
             {{0, "", "a cat", "a cat"}}},
        Case{"html_is_text",
             "<b>hi</b> & bye",
             {{0, "", "\\<b\\>hi\\</b\\> \\& bye", "<b>hi</b> & bye"}}},
        Case{"private_use_mark_dropped",
             "a\xEE\x95\x81"
             "b",
             {{0, "", "ab", "ab"}}},
        Case{"ordered_list_markers_and_gaps",
             "1. one\n2. two",
             {{5, "1.", "one", "one", 0, 2, 0.0f}, {5, "2.", "two", "two", 0, 2, 3.0f}}},
        Case{"ordered_list_from_its_start",
             "7. a\n8. b",
             {{5, "7.", "a", "a", 0, 2}, {5, "8.", "b", "b", 0, 2}}},
        Case{"nested_bullets",
             "- top\n  - inner\n  after\n- next",
             {{5, "\u2022", "top", "top", 0, 1},
              {5, "\u25E6", "inner\nafter", "inner\nafter", 1, 1},
              {5, "\u2022", "next", "next", 0, 1}}},
        Case{"item_text_after_its_nested_list_is_a_block_without_marker",
             "- top\n\n  - inner\n\n  more\n",
             {{5, "\u2022", "top", "top", 0, 1},
              {5, "\u25E6", "inner", "inner", 1, 1},
              {5, "", "more", "more", 0, 1}}},
        Case{"task_list",
             "- [x] done\n- [ ] open",
             {{5, "\u2022", "\u2611 done", "\u2611 done", 0, 1},
              {5, "\u2022", "\u2610 open", "\u2610 open", 0, 1}}},
        Case{"quote_with_its_list",
             "> say *it*\n>\n> - a\n> - b",
             {{3, "", "say *it*\n- a\n- b", "say it\n- a\n- b"}}},
        Case{"quote_paragraphs_keep_an_empty_line",
             "> one\n>\n> two",
             {{3, "", "one\n\ntwo", "one\n\ntwo"}}},
        Case{"fenced_code_language_is_the_first_word",
             "```js extra\nlet a = 1;\n\n```",
             {{2, "js", "", "let a = 1;"}}},
        Case{"indented_code_has_no_language", "    x = 1\n", {{2, "", "", "x = 1"}}},
        Case{"code_inside_a_quote_is_inline_code", "> ```\n> a\n> ```", {{3, "", "` a `", "a"}}},
        Case{"a_table_in_a_quote_is_lines_of_code",
             "> | a | bb |\n> |---|---|\n> | 1 | 2 |",
             {{3, "", "` a  bb `\n` \u2500  \u2500\u2500 `\n` 1  2 `",
               "a  bb\n\u2500  \u2500\u2500\n1  2"}}},
        Case{"a_numbered_list_in_a_quote_counts_from_its_start",
             "> 3. a\n> 4. b",
             {{3, "", "3. a\n4. b", "3. a\n4. b"}}},
        Case{"code_in_an_item_keeps_the_item_indent",
             "- run\n\n  ```\n  x\n  y\n  ```",
             {{5, "\u2022", "run\n` x `\n` y `", "run\nx\ny", 0, 1}}},
        Case{"rule", "a\n\n---\n\nb", {{0, "", "a", "a"}, {4, "", "", ""}, {0, "", "b", "b"}}},
        Case{"table_alignments_and_rule_row",
             "| a | b | c |\n|--:|:-:|---|\n| 1 | 22222 | x |\n| 333 | 4 |",
             {{2, "", "",
               "  a    b    c\n"
               "\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500  \u2500\n"
               "  1  22222  x\n"
               "333    4",
               1}}},
        Case{"styles_that_meet_stay_balanced",
             "**bold *both***",
             {{0, "", "**bold *both***", "bold both"}}},
        Case{"a_link_target_with_a_backslash_stays_inside_its_brackets",
             "[x](<https://x.org/a\\\\>)",
             {{0, "", "[x](<https://x.org/a\\\\>)", "x"}}}));

TEST(MarkdownBlocksTest, ten_items_give_every_item_marker_width_three) {
  std::string text;
  for (int i = 1; i <= 10; ++i)
    text += std::to_string(i) + ". item\n";
  std::vector<MessagePart> parts = markdown_blocks(text);
  ASSERT_EQ(parts.size(), 10u);
  for (const MessagePart& part : parts)
    EXPECT_EQ(part.marker_chars, 3);
  EXPECT_EQ(parts[9].label.toStdString(), "10.");
}

// A paragraph over 64 KB comes as a notice and parts of at most 4 KB cut at spaces, plain and
// escaped, holding its words in order; the growing conversion gives the same parts.
TEST(MarkdownBlocksTest, a_very_long_paragraph_is_shown_in_parts_after_a_notice) {
  std::string text = "Before.\n\n";
  std::string paragraph;
  for (int i = 0; paragraph.size() < 100'000; ++i)
    paragraph += "word" + std::to_string(i) + " *[x]* ";
  text += paragraph + "\n\nAfter.";
  const std::vector<MessagePart> parts = markdown_blocks(text);
  ASSERT_GT(parts.size(), 4u);
  EXPECT_EQ(parts[0].text.toStdString(), "Before.");
  EXPECT_EQ(parts[1].text.toStdString(),
            "This paragraph is very long: it is shown below in parts, without its formatting.");
  EXPECT_EQ(parts.back().text.toStdString(), "After.");
  std::string joined;
  for (std::size_t i = 2; i + 1 < parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i].kind, 0);
    EXPECT_LE(parts[i].text.toUtf8().size(), 4096);
    EXPECT_FALSE(parts[i].rich_text.contains(u"*["));
    joined += parts[i].text.toStdString() + " ";
  }
  EXPECT_NE(joined.find("word0 [x] word1 [x]"), std::string::npos);
  EXPECT_NE(joined.find("word6000 [x] word6001"), std::string::npos);
  GrowingMarkdown growing;
  growing.blocks(text.substr(0, 20));
  EXPECT_EQ(growing.blocks(text), parts);
}

// A paragraph of plain words growing past 64 KB turns into the notice and its parts, read as a
// stream as well as whole.
TEST(MarkdownBlocksTest, a_plain_paragraph_growing_past_the_long_size_turns_into_parts) {
  std::string text = "Before.\n\n";
  while (text.size() < 70'000)
    text += "plain words grow on ";
  GrowingMarkdown growing;
  for (std::size_t end :
       {std::size_t{60'000}, std::size_t{65'540}, std::size_t{65'560}, text.size()}) {
    const std::string_view shown = std::string_view(text).substr(0, end);
    ASSERT_EQ(growing.blocks(shown), markdown_blocks(shown)) << end;
  }
  EXPECT_GT(markdown_blocks(text).size(), 3u);
}

// Past depth sixteen a list stops indenting: each deeper item is a block of its own at depth
// sixteen, with its text, so none drifts further right or is lost.
TEST(MarkdownBlocksTest, deep_nesting_stops_indenting_at_depth_sixteen_and_keeps_every_item) {
  std::string text;
  for (int i = 0; i < 10'000; ++i)
    text += "- ";
  text += "leaf";
  std::vector<MessagePart> parts = markdown_blocks(text);
  ASSERT_EQ(parts.size(), 10'000u);
  for (std::size_t d = 0; d < parts.size(); ++d) {
    EXPECT_EQ(parts[d].depth, std::min<int>(static_cast<int>(d), markdown_depth_limit)) << d;
    EXPECT_EQ(parts[d].kind, static_cast<int>(PartKind::list_item)) << d;
  }
  EXPECT_EQ(parts.back().text.toStdString(), "leaf");
  EXPECT_EQ(parts[9'998].text.toStdString(), "");

  // Forty levels, each with its words: forty items, the last twenty-four at depth sixteen.
  std::string levels;
  for (int i = 0; i < 40; ++i)
    levels += std::string(std::size_t(2 * i), ' ') + "- level " + std::to_string(i + 1) + "\n";
  parts = markdown_blocks(levels);
  ASSERT_EQ(parts.size(), 40u);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].text.toStdString(), "level " + std::to_string(i + 1));
    EXPECT_EQ(parts[i].depth, std::min<int>(static_cast<int>(i), markdown_depth_limit));
  }
}

TEST(MarkdownBlocksTest, a_hundred_thousand_nested_items_in_a_quote_do_not_overflow) {
  std::string text = "> ";
  for (int i = 0; i < 100'000; ++i)
    text += "- ";
  std::vector<MessagePart> parts = markdown_blocks(text + "x");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].kind, static_cast<int>(PartKind::quote));
}

// Plain text in a paragraph reads back from its rich text as that text through the reader the
// pane uses (the GitHub dialect), with no link, heading, list, quote, code or table made of it,
// however it starts or what marks it holds.
TEST(MarkdownBlocksTest, plain_text_reads_back_as_itself_through_the_panes_reader) {
  const char* sources[] = {
      "1\\. not a list",
      "7\\) nor this",
      "\\- not an item",
      "\\+ nor this",
      "\\# no heading",
      "\\> no quote",
      "a line\n\\=\\=\\=",
      "a line\n\\-\\-\\-",
      "\\* \\* \\*",
      "see http://example.com/a?b=c (now)",
      "mail me@example.com, please",
      "go to www.example.com. Or WWW.Example.org!",
      "a \\| b \\| c",
      "2 \\* 3 = 6; 4 \\_ 5",
      "&amp; &#42; entities",
      "`` ` `` and \\`\\`\\`",
      "\\~\\~not gone\\~\\~",
      "\\[x\\](https://example.com)",
      "\\!\\[img\\](a.png)",
      "\\<b\\>html\\</b\\>",
      "trailing backslash \\\\",
      "$x$ and $$y$$",
      "quotes \"a\" 'b' (c) {d} 50% ^e",
      "\\:smile\\: and a: b",
      "one\\\ntwo",
      "1\\.5 and 3.14 and 10) x",
  };
  for (const char* source : sources) {
    for (const MessagePart& part : markdown_blocks(source)) {
      if (part.kind != 0) continue;
      QTextDocument document;
      document.setMarkdown(part.rich_text, QTextDocument::MarkdownDialectGitHub);
      // A line break inside the paragraph is a soft one there: it reads back as a space.
      QString expected = part.text;
      expected.replace(QChar('\n'), QChar(' '));
      EXPECT_EQ(document.toPlainText().toStdString(), expected.toStdString())
          << source << " as " << part.rich_text.toStdString();
      EXPECT_EQ(document.blockCount(), 1) << source;
      for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().headingLevel(), 0) << source;
        EXPECT_EQ(block.textList(), nullptr) << source;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
          EXPECT_FALSE(it.fragment().charFormat().isAnchor())
              << source << " links " << it.fragment().text().toStdString();
        }
      }
    }
  }
}

// Texts whose later lines change, or could change, the blocks before them: a converter that kept
// the blocks of a growing text carelessly gets one of them wrong.
const std::vector<std::string> growing_texts = {
    "First with **bold**.\n\nSecond *em* and `code`.\n\nThird [link](https://e.com) grows on",
    "See [the plan][p] now.\n\nMore text here.\n\n[p]: https://example.com/plan\n\nAfter it.",
    "Intro.\n\n```\ncode\n\nletters here\n\n# not a heading\n```\n\nAfter the fence.\n\n~~~\nopen",
    "1. one\n\n   still one\n\n2. two\n\nText after.\n\n3. three\n\nfour",
    "9. nine\n\n10. ten, one list with the item before\n\n11 eleven\n\n12. twelve",
    "> quoted\nlazy line\n\nNext paragraph\n> not a quote\n\n> again\n\nend",
    "Title\n===\n\nBody\n---\n\nMore\n\n===\n\nLast\n-",
    "Intro\n\nName | Q1\n---|---\nNorth | 10\n\nSouth | 9\n|---|\n\nEnd | x\n| - |\n| y |",
    "<!--\n\nhidden\n\n-->\n\nshown\n\n<div>\n\nx\n</div>\n\nAfter <b>\n\n<pre>\n\nraw",
    "    code\n\n    more\n\nplain\n\n    again\n\nlast",
    "# One\n\nText\n\n## Two\n\n#Hash\n\n####### seven\n\n# Three #\n\nbody",
    "One\r\n\r\nTwo **b**\r\n\r\nThree\r\n\r\n- a\r\n\r\nb",
    "- [ ] task\n- [x] done\n\nAfter\n\n- a\n  - b\n\nc\n\n- d\n\n  e",
    "*open\n\nclose* and **x\n\ny** z\n\n[a\n\nb](https://e.com)",
    "Ends in a hard break  \n\nthen\\\n\nmore\n\n---\n\n***\n\nafter the rules",
    // A table split off the end of a paragraph: the table's node starts on the paragraph's line.
    "- one\n    - two\n\ne\n| a | b |\n|--:|:-:|\n| 1 | 2 |\n\n**bold** `code`\n| 1 | 2 |\nend",
    "## Where the quarter went\n\nRevenue grew **12 %** against *9 %*, carried by the [northern "
    "stores](https://example.com/north).\n\nMargins held at `31 %`.\n\n1. Region 1 grew by "
    "**4 %**\n2. Region 2 grew\n\n```python\nfor r in rs:\n    print(r)\n```\n\n| Region | Q1 |\n"
    "|---|---|\n| North | 10 |\n\n# Next steps\n\nThe summary slide takes the chart.",
    // Plain words on one line (read without the parser while they grow), with every mark that
    // keeps them plain, trailing spaces, "www." and the marks and line breaks that end the run.
    "Plain words, then more (in brackets); it's \"quoted\" - 12% + 3/4 = 1? e.g. 2. and 3) "
    "www.example.com WwW.x ww.y  two spaces   then *em* again\n\nNext plain   ",
    "Heading next\n\n## Sub\n\nwords 1. 2) grow - on + off = www. and & then: a\nb and c_d e~f",
    "Turns into a setext heading\n---\n\nThen a table | x\n|---|---|\n\nthen `code` here",
    "- item grows here\n  continued grows\n\n1. one\n2. two grows\n   - three deep grows\n\n"
    "after *a*b and **x**y z and &amp; then &#35; and a\\\nb then c  \nd",
    "abc def\n\n<div>\nabc def more\n\nwords\n    indented continues\n\n    code block grows",
    "1) one grows\n2)two\n\n10. ten\n\n- - nested grows\n\n* star grows\n\n+ plus grows\n\n"
    "www.grows.com and www.x and ww.w.",
};

TEST(GrowingMarkdownTest, gives_the_whole_conversion_after_any_earlier_text) {
  for (const std::string& text : growing_texts) {
    const std::vector<MessagePart> whole = markdown_blocks(text);
    for (std::size_t split = 0; split <= text.size(); ++split) {
      GrowingMarkdown growing;
      growing.blocks(std::string_view(text).substr(0, split));
      ASSERT_EQ(growing.blocks(text), whole) << text << "\nafter the first " << split << " bytes";
      GrowingMarkdown taken;
      taken.blocks(std::string_view(text).substr(0, split));
      ASSERT_EQ(taken.take_blocks(text), whole) << text << "\ntaken after " << split << " bytes";
      // Read by `keep` instead, alone and after a step read so before it.
      GrowingMarkdown kept;
      kept.keep(std::string_view(text).substr(0, split / 2));
      kept.keep(std::string_view(text).substr(0, split));
      ASSERT_EQ(kept.take_blocks(text), whole) << text << "\nkept the first " << split << " bytes";
    }
  }
}

TEST(GrowingMarkdownTest, gives_the_whole_conversion_at_every_step_of_a_stream) {
  for (const std::string& text : growing_texts) {
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
      GrowingMarkdown growing;
      for (std::size_t end = 0; end < text.size() + step; end += step) {
        const std::string_view shown = std::string_view(text).substr(0, end);
        ASSERT_EQ(growing.blocks(shown), markdown_blocks(shown)) << shown;
      }
      // Another answer after it, and the first again shortened.
      ASSERT_EQ(growing.blocks("Other\n\nanswer"), markdown_blocks("Other\n\nanswer"));
      const std::string_view half = std::string_view(text).substr(0, text.size() / 2);
      ASSERT_EQ(growing.blocks(half), markdown_blocks(half)) << half;
    }
  }
}

// A streamed answer's list grown in place gives the whole conversion at every step, and so does
// any list it did not leave, a text it did not lead to, and the calls of the other kind between.
TEST(GrowingMarkdownTest, grows_a_list_to_the_whole_conversion_at_every_step) {
  const auto listed = [](std::string_view text) {
    const std::vector<MessagePart> blocks = markdown_blocks(text);
    return QList<MessagePart>(blocks.begin(), blocks.end());
  };
  for (const std::string& text : growing_texts) {
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
      GrowingMarkdown growing;
      QList<MessagePart> parts;
      for (std::size_t end = 0; end < text.size() + step; end += step) {
        const std::string_view shown = std::string_view(text).substr(0, end);
        growing.grow(shown, parts);
        ASSERT_EQ(parts, listed(shown)) << shown;
      }
      // A list it did not leave, and another answer.
      QList<MessagePart> other = listed("Other\n\nanswer");
      growing.grow(text, other);
      ASSERT_EQ(other, listed(text));
      growing.grow("Other\n\nanswer", parts);
      ASSERT_EQ(parts, listed("Other\n\nanswer"));
      // Half the text grown, the whole read by `blocks`, then grown on with a longer text.
      const std::string_view half = std::string_view(text).substr(0, text.size() / 2);
      QList<MessagePart> again;
      growing.grow(half, again);
      ASSERT_EQ(again, listed(half)) << half;
      ASSERT_EQ(growing.blocks(text), markdown_blocks(text));
      const std::string longer = text + "\n\nMore words";
      growing.grow(longer, again);
      ASSERT_EQ(again, listed(longer));
    }
  }
}

// A paragraph past the long size, styled and linked all along, streamed in pieces: read in
// segments, it gives the whole conversion at each step checked, whatever comes after it or stays
// open inside it: an emphasis open over many pieces, a mark never closed, a line after a line
// break, a setext underline or a table's delimiter row that turns its end into another block, a
// list after it, a new block after an empty line.
TEST(GrowingMarkdownTest, reads_a_long_paragraph_in_segments_as_the_whole_conversion) {
  std::string sentences;
  // Its plain text is about 0.77 of it: past the long size from about 84 KB.
  for (int i = 0; sentences.size() < 90 * 1024; ++i)
    sentences += "Sentence " + std::to_string(i) +
                 " compares **revenue** with *costs*, see [the figures](https://example.com/q3) "
                 "and keep `Margin` aligned to the left edge. ";
  const std::string half = sentences.substr(0, sentences.rfind(' ', sentences.size() / 2) + 1);
  struct Row {
    const char* name;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"styles and links all along", sentences},
      {"an emphasis open over half of it", half + "*open " + half + "close* and more"},
      {"marks that open nothing", half + "5 * 3, a_b_c, x < y, 2 <3, ** and \\* " + half},
      {"a mark never closed", half + "and [ left " + half},
      {"an emphasis opened before a mark", half + "see *(this) and " + half + "that* done"},
      {"an underscore opening before a word", half + "an _under " + half + "lined_ end"},
      {"lines after line breaks", half + "\nNext line " + half + "  \nHard " + half},
      {"a setext underline after it", sentences + "\n===\nAfter"},
      {"a table's delimiter row after its last line", sentences + "\nA | B\n--- | ---\n1 | 2"},
      {"a list after it", sentences + "\n- item *one*\n- two"},
      {"a new paragraph after it", sentences + "\n\nAnother **one** " + half},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GrowingMarkdown grown;
    GrowingMarkdown read;
    QList<MessagePart> parts;
    int step = 0;
    for (std::size_t end = 0; end < row.text.size();) {
      end = std::min(row.text.size(), end + 1499);
      const std::string_view shown = std::string_view(row.text).substr(0, end);
      grown.grow(shown, parts);
      const std::vector<MessagePart> blocks = read.blocks(shown);
      if (++step % 11 == 0 || end == row.text.size() || end + 1499 * 4 > row.text.size()) {
        const std::vector<MessagePart> whole = markdown_blocks(shown);
        ASSERT_EQ(blocks, whole) << "after " << end << " bytes";
        ASSERT_EQ(parts, QList<MessagePart>(whole.begin(), whole.end()))
            << "grown to " << end << " bytes";
      }
    }
  }
}

// A text as models stream them, made of constructs that a cut can fall inside: emphasis, code
// spans, links, lists, fences, tables, headings, quotes, and now and then one paragraph past the
// long size (shown in parts) that keeps growing: plain words in its middle, or styles and links
// all along it.
std::string generated_answer(std::mt19937_64& random) {
  static const std::vector<std::string> inline_bits = {"words and more words ",
                                                       "**bold** ",
                                                       "*em* ",
                                                       "_under_ ",
                                                       "~~struck~~ ",
                                                       "`code span` ",
                                                       "``two `ticks` `` ",
                                                       "[a link](https://example.com/a) ",
                                                       "[x]",
                                                       "(y) ",
                                                       "*open ",
                                                       "close* ",
                                                       "** ",
                                                       "` ",
                                                       "\\* ",
                                                       "&amp; ",
                                                       "<b>raw</b> ",
                                                       "e.g. 12. ",
                                                       "www.example.com ",
                                                       "a_b_c ",
                                                       "[ref][r] ",
                                                       "  \n",
                                                       "\\\n",
                                                       "\n",
                                                       "é 🤔 ",
                                                       "| pipe "};
  static const std::vector<std::string> blocks = {
      "\n\n",
      "\n\n## Heading *x*\n\n",
      "\n\n- one\n- two **b**\n  - deep `c`\n\n",
      "\n\n1. first\n2. second\n\n",
      "\n\n```python\nfor x in y:\n\n    print(x)\n```\n\n",
      "\n\n~~~\nopen fence\n\n",
      "\n\n| A | B |\n|---|:-:|\n| 1 | **2** |\n\n",
      "\n\n> quoted *em*\nlazy\n\n",
      "\n---\n",
      "\n===\n",
      "\n\n    indented code\n\n",
      "\n\n- [ ] task\n- [x] done\n\n",
      "\n\n<div>\nhtml\n\n"};
  std::string text;
  const int bits = std::uniform_int_distribution<int>(5, 120)(random);
  for (int i = 0; i < bits; ++i) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    if (pick < 7) {
      text += inline_bits[random() % inline_bits.size()];
    } else if (pick < 9) {
      text += blocks[random() % blocks.size()];
    } else if (random() % 8 == 0) {
      // One paragraph past the long size: styles, then plain words that carry it past the size
      // (read without the parser while they grow), then styles again.
      text += "\n\n";
      for (int styled = 0; styled < 40; ++styled)
        text += inline_bits[random() % 8];
      while (text.size() % (70 * 1024) < 68 * 1024)
        text += inline_bits[0];
      for (int styled = 0; styled < 40; ++styled)
        text += inline_bits[random() % 8];
    } else if (random() % 24 == 0) {
      // One paragraph past the long size mixing styles and links all along (read in segments):
      // now and then an emphasis left open for a while, marks that open nothing ("5 * 3",
      // "a_b"), a line starting with a letter, and in one in four a mark left open for good.
      // Its plain text is about 0.85 of it: past the long size from about 76 KB.
      static const std::vector<std::string> strays = {
          "5 * 3 ", "x < y ", "** ", "a_b ", "\\* ", "&amp; ", "e.g. 12. ", "<b>raw</b> "};
      static const std::vector<std::string> open_for_good = {"` ", "[ref][r] ", "*open "};
      text += "\n\nLong ";
      const std::size_t until = text.size() + 80 * 1024 + random() % (16 * 1024);
      // One paragraph in four gets a mark left open for good in its last 8 KB (read whole from
      // there on, as each piece before would be).
      const std::size_t open_at = random() % 4 == 0 ? until - random() % (8 * 1024) : until;
      bool left_open = false;
      int close_in = -1;
      while (text.size() < until) {
        const std::uint64_t roll = random() % 60;
        if (close_in >= 0 && close_in-- == 0) {
          text += "close* ";
        } else if (roll == 0 && close_in < 0) {
          text += "*open ";
          close_in = 5 + int(random() % 200);
        } else if (roll == 1) {
          text += "\nline ";
        } else if (roll == 2 || roll == 3) {
          text += strays[random() % strays.size()];
        } else if (text.size() >= open_at && !left_open) {
          text += open_for_good[random() % open_for_good.size()];
          left_open = true;
        } else {
          // Plain words more often than styles, as models write: past the long size sooner.
          text += inline_bits[random() % 5 < 3 ? 0 : random() % 8];
        }
      }
      // A new paragraph after it, where the text after it is converted from.
      text += "\n\nAfter it ";
    }
  }
  return text;
}

// Any answer cut into pieces at random places, grown as the chat grows its rows and read by
// `blocks`, gives the whole conversion at each step checked and at its end.
TEST(GrowingMarkdownTest, gives_the_whole_conversion_of_generated_answers_in_random_pieces) {
  const auto listed = [](std::string_view text) {
    const std::vector<MessagePart> blocks = markdown_blocks(text);
    return QList<MessagePart>(blocks.begin(), blocks.end());
  };
  std::mt19937_64 random{test_support::run_seed("GrowingMarkdownPieces")};
  for (int run = 0; run < test_support::generated_cases(150); ++run) {
    const std::string text = generated_answer(random);
    const bool long_text = text.size() > 64 * 1024;
    GrowingMarkdown grown;
    GrowingMarkdown read;
    QList<MessagePart> parts;
    std::size_t end = 0;
    while (end < text.size()) {
      const std::size_t most = long_text ? 2048 : 64;
      end = std::min(text.size(), end + 1 + random() % most);
      const std::string_view shown = std::string_view(text).substr(0, end);
      grown.grow(shown, parts);
      const std::vector<MessagePart> blocks = read.blocks(shown);
      // A long text's steps are checked now and then (each whole conversion reads it all).
      if (end == text.size() || !long_text || random() % 16 == 0) {
        const std::vector<MessagePart> whole = markdown_blocks(shown);
        ASSERT_EQ(blocks, whole) << "run " << run << " after " << end << " bytes:\n" << shown;
        ASSERT_EQ(parts, QList<MessagePart>(whole.begin(), whole.end()))
            << "run " << run << " grown to " << end << " bytes:\n"
            << shown;
      }
    }
    ASSERT_EQ(parts, listed(text));
  }
}

}  // namespace
}  // namespace pane_ui
