/*
 * Pins the built-in reference documents down to their wording, and the small front matter reader
 * they depend on. The first test sets each entry of reference_docs() beside a table of expected
 * values, once through the entry's own members and once by reading the same fields out of its text
 * with front_matter_field. The second walks the component table of the last document row by row,
 * so a new, dropped or moved component fails here until the expected rows follow. The third feeds
 * front_matter_field small texts that mark where a front matter block begins and ends and what
 * counts as a key.
 */
#include "agent/tools/reference_docs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using corvella::agent::front_matter_field;
using corvella::agent::reference_docs;
using corvella::agent::ReferenceDoc;

// What one document must show; heading is the first line of its body, the other members repeat its
// front matter.
struct ExpectedDoc {
  std::string_view name;
  std::string_view label;
  std::string_view description;
  std::string_view heading;
};

// The order matters: documents are compared by position, and the component table test takes the
// last one for the design document.
const ExpectedDoc expected_docs[] = {
    {"pptx", "Read a presentation",
     "Reading another presentation the user attached (not the open deck): its slides' titles, "
     "text, tables and notes.",
     "# Reading an attached presentation"},
    {"xlsx", "Read a workbook",
     "Reading an Excel workbook the user attached: its sheets, cell values and formulas, for "
     "tables and charts on slides.",
     "# Reading a workbook"},
    {"docx", "Read a Word document",
     "Reading a Word document the user attached (a brief, a memo, a report): its headings, "
     "paragraphs, lists and tables.",
     "# Reading a Word document"},
    {"pdf", "Read a PDF",
     "Reading a PDF the user attached (a report, an article, a printed deck): its text page by "
     "page, its tables, how many pages it has.",
     "# Reading a PDF"},
    {"design", "Design a graphic",
     "Building a graphic on a slide (steps, a timeline, a 2x2, a SWOT, key figures, a bento of "
     "facts, a hub of principles, a honeycomb of parts, a segmentation cube, phases with "
     "workstreams, nested layers, a takeaway beside a chart, a table of marks, a Venn diagram, "
     "progress bars or rings, a pyramid or funnel, side-by-side options, numbered points, an "
     "agenda, or a diagram of your own) from Corvella's components and design helpers. Read it "
     "before drawing shapes.",
     "# Designing a graphic"},
};

TEST(ReferenceDocs, FiveDocumentsInOrderWithTheirFrontMatter) {
  const std::vector<ReferenceDoc> docs = reference_docs();
  // Stops the test on a different count, as the loop below indexes expected_docs by a position
  // taken from docs.
  ASSERT_EQ(docs.size(), std::size(expected_docs));
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const ReferenceDoc& doc = docs[i];
    const ExpectedDoc& want = expected_docs[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(doc.name, want.name);
    EXPECT_EQ(doc.label, want.label);
    EXPECT_EQ(doc.description, want.description);
    // The same three values are read again from the text, so a member that drifts from the front
    // matter it describes is caught.
    EXPECT_EQ(front_matter_field(doc.text, "name"), want.name);
    EXPECT_EQ(front_matter_field(doc.text, "label"), want.label);
    EXPECT_EQ(front_matter_field(doc.text, "description"), want.description);
    // The front matter is closed and the body begins with the document's heading.
    const std::string head = "---\nname: " + std::string(want.name) + "\nlabel: ";
    // Fixes name as the first field and label as the second, right after the opening fence.
    EXPECT_TRUE(doc.text.starts_with(head));
    // The heading has to follow the closing fence directly; a blank line between the two would
    // fail.
    EXPECT_NE(doc.text.find("\n---\n" + std::string(want.heading) + "\n"), std::string::npos);
    EXPECT_TRUE(doc.text.ends_with("\n"));
  }
}

TEST(ReferenceDocs, DesignHoldsTheComponentTableInOrder) {
  // Relies on design being the last document, which the test above pins.
  const std::string_view text = reference_docs().back().text;
  const std::vector<std::string_view> rows = {
      "| `process` | 2-7 steps in order: chevrons, circles, pins on a road, or a loop (a cycle) |",
      "| `table` | rows against columns, each cell a mark (dots, ticks, Harvey balls, rings, bars) "
      "or a short text |",
      "| `takeaway` | the conclusion beside an analysis, behind a divider pointing to it |",
      "| `timeline` | 2-8 milestones, dated or not, on a line or a winding road |",
      "| `vertical_timeline` | 3-7 milestones, a sentence each |",
      "| `matrix` | two axes: a 2x2 or 3x3, zones, or points plotted |",
      "| `swot` | a SWOT |",
      "| `bento` | 2-8 facts in a mosaic, one or two big (with bars, a trend or points) |",
      "| `cube` | a segmentation by three criteria with one cell lit, or six facets of one thing |",
      "| `honeycomb` | the parts that make up a whole, as hexagons round a center or in a row |",
      "| `hub` | 2-6 principles or pillars a central idea rests on |",
      "| `kpis` | 2-8 key figures, each with an icon |",
      "| `progress` | 1-8 shares of a whole: bars, rings, dots, icons or gauges |",
      "| `lanes` | 1-5 phases, each with its workstreams as cards |",
      "| `pyramid` | 3-6 levels of a hierarchy, or a funnel |",
      "| `columns` | 2-5 options side by side: rules, cards, pillars under a roof, or split by "
      "arrows (before/after, cause and effect) |",
      "| `nested` | 2-5 layers one inside the next (what, why, how) |",
      "| `venn` | 2-3 overlapping sets, the sweet spot in the middle |",
      "| `numbered` | 3-8 points with big numbers |",
      "| `agenda` | the parts of a meeting |",
  };
  // Header and divider are searched as one piece, so a table with other columns is not taken for
  // this one.
  std::size_t at = text.find("| Component | For |\n|---|---|\n");
  ASSERT_NE(at, std::string_view::npos);
  // Moves from the header to the divider, then just past its line break, which leaves at on the
  // first character of the first row.
  at = text.find('\n', text.find("|---|---|", at)) + 1;
  for (std::string_view row : rows) {
    SCOPED_TRACE(row);
    // Each row must end in a line break; without this stop, end + 1 would wrap round to 0 and the
    // walk would start over at the top of the text.
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string_view::npos);
    // The line is taken without its line break, so the whole row has to match, not only its start.
    EXPECT_EQ(text.substr(at, end - at), row);
    at = end + 1;
  }
  // After the last expected row the next line must not be another table row; this is what catches
  // a component added at the end.
  EXPECT_FALSE(text.substr(at).starts_with("|"));
}

// A missing key and an empty value both read as an empty string, so callers can't tell them apart.
// The key must touch its colon: "labels: many" and "label :  spaced" give nothing for label, while
// indentation before the key is allowed. Only the first colon splits, so "label:a:b" gives "a:b".
// The first of two equal keys wins, and a block that is never closed is still read to its end.
TEST(FrontMatterField, Cases) {
  struct Case {
    std::string_view text;
    std::string_view key;
    std::string_view value;
  };
  const Case cases[] = {
      {"---\nname: a\nlabel:\n---\nbody", "label", ""},
      {"---\nlabels: many\nlabel: one\n---\n", "label", "one"},
      {"---\nlabels: many\n---\n", "label", ""},
      {"# No front matter\nlabel: x\n", "label", ""},
      {"---\n  label :  spaced\n---\n", "label", ""},
      {"---\n  label:  trimmed \t\r\n---\n", "label", "trimmed"},
      {"---\nlabel: first\nlabel: second\n---\n", "label", "first"},
      {"---\nname: open\nlabel: never closed", "label", "never closed"},
      {"---\nname: x\n---\nlabel: in the body\n", "label", ""},
      {"---\nlabel:a:b\n---\n", "label", "a:b"},
      {"", "label", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(front_matter_field(c.text, c.key), c.value);
  }
}

}  // namespace
