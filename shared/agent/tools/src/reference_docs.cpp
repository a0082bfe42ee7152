// The five skills' texts and their front matter.
#include "agent/tools/reference_docs.h"

#include <string_view>
#include <vector>

namespace corvella::agent {

namespace {

// The front matter must begin at the literal's very first character, which is why "---" follows
// the opening bracket directly: front_matter_field returns nothing for text that starts otherwise,
// and the label and description would come out empty. Only )md" ends the literal, so quotes and
// brackets in the Python samples need no escaping. Tool and helper names such as get_slide and
// to_markdown are plain text here, which the compiler can't check: after a rename, this text has
// to be changed by hand.
constexpr std::string_view pptx_doc = R"md(---
name: pptx
label: Read a presentation
description: Reading another presentation the user attached (not the open deck): its slides' titles, text, tables and notes.
---
# Reading an attached presentation

This is for a presentation file the user attached. The deck open in PowerPoint is read with
get_slide and the python tool, not this way.

Start with `to_markdown`: each slide comes under "## Slide n: <title>", then its other text, its
tables as Markdown tables and its notes.

```python
text = to_markdown("attachments/old.pptx")
print(text[:5000])
```

For more, open the file with python-pptx and list each slide's number, layout name and shape
types:

```python
from pptx import Presentation
deck = Presentation("attachments/old.pptx")
for number, slide in enumerate(deck.slides, 1):
    print(number, slide.slide_layout.name, [shape.shape_type for shape in slide.shapes])
```

Rules:
- A chart's numbers are in `shape.chart.plots[0].categories` and each series' `.values`.
- Slides can't be copied from the attached file into the open deck. Rebuild the slides you need
  with the python tool on the open deck's own layouts: the open deck's template, not the file's
  look.
- A picture is `shape.image.blob`, its kind `shape.image.ext`. Save it in the workspace under
  `pictures/` (create the folder first), then look at it with `read` or put it on a slide.
- Save TIFF or BMP pictures as PNG with PIL first. An EMF or WMF drawing can't be shown.
)md";

// openpyxl reads what Excel stored and calculates no formulas itself, so values and formulas take
// two loads with different `data_only`, and a workbook that was never calculated gives None. The
// limit of 200 rows is stated only as prose; nothing in this text enforces it, so it must follow
// what to_markdown does.
constexpr std::string_view xlsx_doc = R"md(---
name: xlsx
label: Read a workbook
description: Reading an Excel workbook the user attached: its sheets, cell values and formulas, for tables and charts on slides.
---
# Reading a workbook

Look at `to_markdown` first: each sheet comes under "## Sheet <name>" as a Markdown table of its
values (what the formulas last calculated), up to 200 rows a sheet.

```python
text = to_markdown("attachments/data.xlsx")
print(text[:4000])
```

For more, use openpyxl:

```python
from openpyxl import load_workbook
book = load_workbook("attachments/data.xlsx", data_only=True)
sheet = book["Sales"]
print(sheet.dimensions, sheet.max_row, sheet.max_column)
for row in sheet.iter_rows(min_row=1, max_row=20, values_only=True):
    print(row)
```

Rules:
- `data_only=True` gives the values, `data_only=False` the formulas.
- A workbook saved by another program may hold no values for its formulas (they read as None):
  say so rather than guess.
- Find the table first: headers are often not in row 1, and a sheet may hold several tables.
  `book.defined_names` and `sheet.tables` name ranges.
- Dates come as `datetime`, percentages as fractions (0.25 is 25%); a cell's `number_format`
  says how Excel shows it.
- Pictures and charts in the workbook are not read.

A slide takes only what it needs, rounded as the workbook shows it. A series over time or across
categories reads best as a chart: build it with the python tool's `insert_chart` and
`CategoryChartData`.
)md";

// The description has a colon in its value, "(a brief, a memo, a report): its headings", and still
// comes out whole, because the parser splits only at the colon directly after the key. The limit
// of 20,000 characters is also written in the PDF text, so a change to it belongs in both.
// python-docx lists paragraphs and tables separately, while to_markdown is described as keeping
// the document's order, which is why it comes first.
constexpr std::string_view docx_doc = R"md(---
name: docx
label: Read a Word document
description: Reading a Word document the user attached (a brief, a memo, a report): its headings, paragraphs, lists and tables.
---
# Reading a Word document

`to_markdown` gives the document in order: the title as "#", headings as "##", "###" and so on,
list items as "- ", tables as Markdown tables.

```python
text = to_markdown("attachments/brief.docx")
print(len(text))
print(text[:4000])
```

Rules:
- What comes back is cut at 20,000 characters. For a long document print the headings first,
  then the sections you need.
- For more (comments, headers and footers, merged cells, bold runs) use python-docx:
  `paragraphs`, `tables`, a section's `header`, `core_properties.title`.
- Pictures are in `inline_shapes`; reach their bytes through the part's related parts by the
  picture's embed id, and save them under `pictures/` to read or place them. Save TIFF or BMP
  pictures as PNG with PIL first; an EMF or WMF drawing can't be shown.

The headings make a good outline for a deck: one slide per main section, its points shortened.
Tables go on a slide with `insert_table` or `insert_chart`.
)md";

// Page numbers in this text count from 1, in `pages=[1, 2]` as in the "## Page n of m" headings,
// whereas indexing a pypdfium2 document counts from 0; an example that mixes the two needs care.
// The sample opens the PDF with pypdfium2 for its page count and hands to_markdown the path, not
// the open document.
constexpr std::string_view pdf_doc = R"md(---
name: pdf
label: Read a PDF
description: Reading a PDF the user attached (a report, an article, a printed deck): its text page by page, its tables, how many pages it has.
---
# Reading a PDF

Open it with pypdfium2, print the page count, then read the first pages:

```python
import pypdfium2
pdf = pypdfium2.PdfDocument("attachments/report.pdf")
print(len(pdf))
text = to_markdown("attachments/report.pdf", pages=[1, 2])
print(text[:3000])
```

Rules:
- `to_markdown(path, pages=[...])` gives each page's text under "## Page n of m"; without
  `pages` it gives all pages. The result is cut at 20,000 characters: read the first pages, find
  what matters, then read those pages.
- Search the text page by page rather than printing it all.
- Text comes in the PDF's stored reading order. Tables come as rows of words with spaces between
  cells: rebuild them and check them against their totals.
- A page that says "no text" is a scan or a picture. `render_page("attachments/report.pdf", n)`
  saves it as `pages/report-n.png` and returns that path for `read`. Do the same for a chart
  whose text doesn't explain it; the saved page can also go on a slide.
- `pdf.get_metadata_dict()` gives the title and author when the file has them.

Slides carry a few short points. Numbers stay exact; give the page when the user may want to
check one.
)md";

// The long description has to stay on one line: front_matter_field returns the rest of the key's
// line, so a line break would silently cut it there. The item ranges in the component table, such
// as 2-7 steps for `process`, and the names of marks, helpers and roles repeat what the Python
// library defines, so they must be kept in step with it by hand. Paths such as `reference/kpis.md`
// are text for the reader too, and moving those pages means changing them here.
constexpr std::string_view design_doc = R"md(---
name: design
label: Design a graphic
description: Building a graphic on a slide (steps, a timeline, a 2x2, a SWOT, key figures, a bento of facts, a hub of principles, a honeycomb of parts, a segmentation cube, phases with workstreams, nested layers, a takeaway beside a chart, a table of marks, a Venn diagram, progress bars or rings, a pyramid or funnel, side-by-side options, numbered points, an agenda, or a diagram of your own) from Corvella's components and design helpers. Read it before drawing shapes.
---
# Designing a graphic

The library has three layers: components (a whole graphic), marks (small pieces such as rings
and ratings) and helpers (boxes, shapes, text measuring). Use a component when one fits. Each
component has a page in `reference/` next to this document (`skills/design/reference/kpis.md`
for `kpis`); marks are in `reference/marks.md` and helpers in `reference/helpers.md`.

## Components

Give the items first, then options by name. Every component takes `box=` and `emphasis=`; most
take `kind=`.

| Component | For |
|---|---|
| `process` | 2-7 steps in order: chevrons, circles, pins on a road, or a loop (a cycle) |
| `table` | rows against columns, each cell a mark (dots, ticks, Harvey balls, rings, bars) or a short text |
| `takeaway` | the conclusion beside an analysis, behind a divider pointing to it |
| `timeline` | 2-8 milestones, dated or not, on a line or a winding road |
| `vertical_timeline` | 3-7 milestones, a sentence each |
| `matrix` | two axes: a 2x2 or 3x3, zones, or points plotted |
| `swot` | a SWOT |
| `bento` | 2-8 facts in a mosaic, one or two big (with bars, a trend or points) |
| `cube` | a segmentation by three criteria with one cell lit, or six facets of one thing |
| `honeycomb` | the parts that make up a whole, as hexagons round a center or in a row |
| `hub` | 2-6 principles or pillars a central idea rests on |
| `kpis` | 2-8 key figures, each with an icon |
| `progress` | 1-8 shares of a whole: bars, rings, dots, icons or gauges |
| `lanes` | 1-5 phases, each with its workstreams as cards |
| `pyramid` | 3-6 levels of a hierarchy, or a funnel |
| `columns` | 2-5 options side by side: rules, cards, pillars under a roof, or split by arrows (before/after, cause and effect) |
| `nested` | 2-5 layers one inside the next (what, why, how) |
| `venn` | 2-3 overlapping sets, the sweet spot in the middle |
| `numbered` | 3-8 points with big numbers |
| `agenda` | the parts of a meeting |

```python
from components import kpis
kpis([("currency-eur", "4.2m", "Revenue"), ("users", "18k", "Customers")], kind="cards")
```

Icons are Phosphor's: name the ones you know ("house", "currency-eur"), use search_icons when
unsure, and draw one alone with `add_icon(name, box)`. For two graphics side by side, split the
content area: `left, right = content_box().columns(2, 24, weights=[3, 1])`, then pass each as
`box=`. Keep text short: a few words per title, one sentence per description.

## Marks

- Ratings: `add_rating`, `add_check`, `add_harvey`, `add_score`, `add_traffic_light`.
- Shares: `add_ring`, `add_bar`, `add_gauge`, `add_dots`, `add_thermometer`.
- Pointing: `add_callout`, `add_bracket`, `add_divider`, `add_pin`.
- Badges and devices: `add_badge`, `add_device` (`device_screen` gives the box of a device's
  screen for a screenshot).

## Your own graphics

The main helpers, sizes in points: `Box`, `content_box`, `add_box`, `add_text`, `add_icon`,
`text_fit`, `item_texts`, `set_style`; `reference/helpers.md` has the rest. For an illustration
no component draws, use `add_svg(svg, box)` with role fills (`fill="primary-tint"`), put text on
top with `add_text`, and look at the returned slide to fix the SVG. To change a component, copy
it into a module of your own, name each shape ("Item 2: title") and keep `@component`, `FIELDS`
and `SHORT`, which redraw needs.

## Style, restyle and redraw

`style.py` beside `design/` sets `radius`, `shadow`, `look` ("light" or "filled") and `roles`;
it is written from the template the first time code imports `design`. Call `restyle()` once per
built slide: it updates corners, shadows and colours and skips hand-edited shapes unless
`hand_edits="change"`. A new `look` needs `redraw`, called with only what changes
(`redraw("KPIs", kind="cards")`, `redraw("Process", to="timeline")`), after get_slide has given
the component's ref.

## Colors

Roles: `primary`, `secondary`, `tertiary`, `text`, `background`, `muted`, `subtle`, `surface`,
`line`, `positive`, `negative`, `warning`. Add `-tint`, `-soft` or `-strong` for a variant, put
`on-` before a fill's role for text on it (`on-primary`), and adjustments after a comma
("primary, lighter 30%"). Use `#RRGGBB` only for a colour the template lacks.

## Good graphics

- One accent colour and greys for the rest; one highlighted item.
- White space and thin lines instead of panels.
- No outlines on filled shapes and no gradients: corners and shadows come from `style.py`.
- No half-empty slide: `Box.of(g).bottom` tells where a graphic ends.
- Make your own text boxes tall enough for their wrapped text (`text_height`).
)md";

// Tests six ASCII characters directly. Unlike std::isspace it doesn't depend on the locale, and it
// takes a negative char, as UTF-8 bytes may be, without undefined behaviour.
constexpr bool is_blank_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Works byte by byte, which suits UTF-8: each byte of a multi-byte character is 0x80 or above and
// can't equal a blank.
std::string_view trim_blank(std::string_view text) {
  // The empty test comes first because front() on an empty view is undefined. Text that is all
  // blank is used up here, and the second loop then does nothing.
  while (!text.empty() && is_blank_char(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank_char(text.back()))
    text.remove_suffix(1);
  return text;
}

// Reads the label and description out of the text, so they are edited in the front matter and
// nowhere else. The name isn't read from there: it is passed in and has to match the `name` line
// by hand. The last field gets the full text, front matter included.
ReferenceDoc make_doc(std::string_view name, std::string_view text) {
  return {name, front_matter_field(text, "label"), front_matter_field(text, "description"), text};
}

}  // namespace

// Looks up one "key: value" line between the "---" fences. In "---\nlabel: Read a PDF\n---" the
// key "label" gives "Read a PDF". An empty result can mean no front matter, no such key or an
// empty value, and the caller can't tell which. The view returned for a value points into `text`.
std::string_view front_matter_field(std::string_view text, std::string_view key) {
  constexpr std::string_view fence = "---";
  // The fence has to be the first thing in the text; even a blank line before it gives an empty
  // result.
  if (!text.starts_with(fence)) return {};
  // What remains still starts with the newline after the fence. This lets the search below find a
  // closing fence that follows at once, as in "---\n---", and costs one pass of the loop on an
  // empty line.
  std::string_view matter = text.substr(fence.size());
  // Stops at the closing fence so that a line of the body such as "label: x" isn't taken for a
  // field. When there is no closing fence, the whole remaining text is searched.
  if (const auto end = matter.find("\n---"); end != std::string_view::npos)
    matter = matter.substr(0, end);
  while (!matter.empty()) {
    const auto line_end = matter.find('\n');
    // Trimming drops a '\r' before the newline and lets an indented key match. On a last line
    // without a newline, npos makes substr take the rest.
    const std::string_view line = trim_blank(matter.substr(0, line_end));
    // The npos case needs its own branch: npos + 1 wraps round to 0, which would leave `matter`
    // unchanged and the loop running forever.
    matter = line_end == std::string_view::npos ? std::string_view() : matter.substr(line_end + 1);
    // The size test keeps line[key.size()] in range. The colon must follow the key directly, so
    // "label" doesn't match "labels: x". The first matching line wins.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':')
      return trim_blank(line.substr(key.size() + 1));
  }
  return {};
}

// Builds a new list on each call and parses the front matter again each time. A new document needs
// its literal above and an entry here, under the same name as in its front matter.
std::vector<ReferenceDoc> reference_docs() {
  return {make_doc("pptx", pptx_doc), make_doc("xlsx", xlsx_doc), make_doc("docx", docx_doc),
          make_doc("pdf", pdf_doc), make_doc("design", design_doc)};
}

}  // namespace corvella::agent
