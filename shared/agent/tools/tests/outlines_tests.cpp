// Module outlines read from Python source as text, on small texts and on a fixture package.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/tools/outlines.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;

std::vector<PackageFile> fixture_package() {
  const fs::path root = CORVELLA_OUTLINE_PACKAGE;
  std::vector<PackageFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders and files of other kinds are passed over, so the package may hold data beside its
    // modules.
    if (!entry.is_regular_file() || entry.path().extension() != ".py") continue;
    // Binary mode keeps the line endings as they are in the file, leaving it to the outline code
    // to deal with them.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Paths are relative to the package and use forward slashes on every platform.
    files.push_back({fs::relative(entry.path(), root).generic_string(), text.str()});
  }
  // Directory iteration has no fixed order. The tests below pick outlines by index and compare
  // whole lists, so the files must be put in path order first.
  std::ranges::sort(files, {}, &PackageFile::path);
  return files;
}

// Without an export list, as here, no name is left out for being unlisted.
std::optional<ModuleOutline> outline_of(std::string text) {
  return python_module_outline({"box.py", std::move(text)}, std::nullopt);
}

TEST(TextLines, split_at_line_feeds_without_a_last_empty_line) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(text_lines(""), Lines{});
  // A carriage return is dropped only together with the line feed after it. The next case ends in
  // a bare one, which stays part of the line.
  EXPECT_EQ(text_lines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(text_lines("a\n\nb\r"), (Lines{"a", "", "b\r"}));
}

TEST(Docstrings, one_line_and_spread_forms) {
  // nullopt means there is no docstring at all, while an empty string means there is one with
  // nothing in it.
  struct Case {
    std::string text;
    std::optional<std::string> docstring;
  };
  const Case cases[] = {
      {R"(    """  One line.  """)", "One line."},
      {"\"\"\"Opens\n    more\n    \"\"\"\nx = 1", "Opens\nmore"},
      {"\"\"\"Opens\n  less indented\n    ends here.\"\"\"", "Opens\nless indented\nends here."},
      {"\"\"\"Never closed\n    goes on", "Never closed\ngoes on"},
      {R"("""""")", ""},
      {"x = 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto lines = text_lines(c.text);
    // Up to the given indent is removed from the later lines. A line with only two spaces loses
    // just those, and a docstring that never closes runs to the end of the text.
    EXPECT_EQ(docstring_at(lines, 0, "    "), c.docstring);
  }
  // Unlike docstring_at, this gives an empty string when the module has no docstring.
  EXPECT_EQ(module_docstring("x = 1"), "");
}

TEST(Signatures, lose_def_annotations_and_self) {
  // An empty `class_name` stands for a function outside any class, whose signature gets no prefix.
  struct Case {
    std::string text;
    std::string class_name;
    std::string signature;
  };
  // The parameters may spread over lines and are joined with single spaces. Brackets inside a
  // default must not end the list, so a=(1, 2) stays whole, and a def that never closes is given
  // as far as it goes.
  const Case cases[] = {
      {"    def columns(self, n, gap=0) -> list[Box]:", "Box", "Box.columns(n, gap=0)"},
      {"def add_box(\n    box,\n    text=None):", "", "add_box(box, text=None)"},
      {"    def make(cls) -> Box:", "Box", "Box.make()"},
      {"def f(a=(1, 2),\n      b=3):\n    pass", "", "f(a=(1, 2), b=3)"},
      {"def open_ended(", "", "open_ended("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto lines = text_lines(c.text);
    EXPECT_EQ(python_signature_text(lines, 0, "", c.class_name).signature, c.signature);
  }
}

TEST(Identifiers, take_letters_and_numbers_of_any_script) {
  EXPECT_EQ(identifier_at("columns(self)"), "columns");
  EXPECT_EQ(identifier_at("größe_2 = 1"), "größe_2");
  // The superscript two counts as a number here, so the name goes on past it and stops at the
  // colon.
  EXPECT_EQ(identifier_at("x²y:"), "x²y");
  EXPECT_EQ(identifier_at("(a)"), "");
  // The byte 0xFF never occurs in valid UTF-8, so it ends the name instead of being taken into it.
  EXPECT_EQ(identifier_at("a\xff"), "a");
}

TEST(ModuleOutlines, the_fixture_package_gives_its_public_names) {
  const std::vector<PackageFile> files = fixture_package();
  const std::vector<ModuleOutline> outlines = module_outlines(files, std::nullopt);
  ASSERT_EQ(outlines.size(), 3u);  // _internal.py and components/__init__.py give none

  const ModuleOutline& timeline = outlines[0];
  // The title is the part of the docstring's first line before the colon, as the summaries further
  // down show for "Design helpers: boxes, text and colours measured in points."
  EXPECT_EQ(timeline.title, "Timeline");
  // A class without a docstring is still listed, with nullopt in place of a text.
  EXPECT_EQ(timeline.entries,
            (std::vector<OutlineEntry>{
                {"Timeline", std::nullopt},
                {"Timeline.draw(slide, steps)", "Draws the steps from left to right."},
            }));

  const ModuleOutline& design = outlines[1];
  EXPECT_EQ(design.title, "Design helpers");
  EXPECT_EQ(design.entries,
            (std::vector<OutlineEntry>{
                {"Box(NamedTuple)", "A rectangle on the slide, in points."},
                {"Box.right", "The right edge."},
                {"Box.columns(n, gap=0)",
                 "Splits the box into `n` columns.\n\nThe columns share the width less the gaps."},
                {"add_box(box, text=None)", "Adds a rectangle at `box`, with `text` in it."},
                {"measure(text, size)", "Measures `text` in points."},
            }));

  EXPECT_EQ(outlines[2].title, "Marks");
  EXPECT_EQ(outlines[2].entries.size(), 2u);
}

TEST(ModuleOutlines, an_export_list_leaves_out_other_names_and_their_classes) {
  // hidden() stands between the classes and ends Box, so the indented def after it must not turn
  // up as a method of Box.
  const std::string text =
      "\"\"\"Shapes.\"\"\"\nclass Box:\n    def grow(self):\n        pass\n"
      "def hidden():\n    pass\n    def after_hidden(self):\n        pass\n"
      "class Other:\n    def method(self):\n        pass\n";
  // Only the classes are named. Their methods come along without being listed, so grow and method
  // are still expected.
  const std::vector<std::string> exported{"Box", "Other"};
  auto outline = python_module_outline({"shapes.py", text}, exported);
  ASSERT_TRUE(outline);
  std::vector<std::string> signatures;
  for (const auto& entry : outline->entries)
    signatures.push_back(entry.signature);
  EXPECT_EQ(signatures, (std::vector<std::string>{"Box", "Box.grow()", "Other", "Other.method()"}));

  const std::vector<std::string> only_box{"Box"};
  auto without_other = python_module_outline({"shapes.py", text}, only_box);
  ASSERT_TRUE(without_other);
  EXPECT_EQ(without_other->entries.size(), 2u);  // Other's method goes with Other
}

TEST(ModuleOutlines, other_lines_end_a_class_unless_indented_commented_or_closing) {
  // The comment and the lone bracket at the margin leave Box open, so kept() still belongs to it.
  // The assignment x = 1 closes it, and lost() is dropped.
  auto outline = outline_of(
      "class Box:\n# note\n)\n    def kept(self):\n        pass\nx = 1\n    def lost(self):\n");
  ASSERT_TRUE(outline);
  ASSERT_EQ(outline->entries.size(), 2u);
  EXPECT_EQ(outline->entries[1].signature, "Box.kept()");
  // A module with nothing to list gives no outline at all, not an empty one. The next line shows
  // the same for a file whose name starts with an underscore, even though it defines a function.
  EXPECT_EQ(outline_of("x = 1\n"), std::nullopt);
  EXPECT_EQ(python_module_outline({"_box.py", "def f():\n"}, std::nullopt), std::nullopt);
}

TEST(ModuleOutlines, entries_render_as_markdown_headings) {
  std::string page = "# Helpers\n";
  // Entries are appended to what the page already holds, each heading after a blank line. An entry
  // without a docstring is only its heading.
  render_entries(page, std::vector<OutlineEntry>{{"Box.left", "The left edge."}, {"f(x)", {}}});
  EXPECT_EQ(page, "# Helpers\n\n### `Box.left`\n\nThe left edge.\n\n### `f(x)`\n");
}

TEST(ModuleSummaries, name_each_top_level_module_with_its_first_line) {
  using Summaries = std::vector<std::pair<std::string, std::string>>;
  // Modules that get no outline, such as _internal, do have a summary. A package appears once
  // under its folder's name, and the modules inside it are not listed.
  EXPECT_EQ(module_summaries(fixture_package()),
            (Summaries{{"_internal", "Internal: never outlined."},
                       {"components", "Components: the slide library's drawn parts."},
                       {"design", "Design helpers: boxes, text and colours measured in points."},
                       {"marks", "Marks: small drawn signs beside text."}}));
  // __main__ and files that are not Python are left out. In plain.py the blank first line is
  // skipped and the quotes and outer spaces are removed, while the double space inside the text
  // stays.
  const std::vector<PackageFile> odd{{"__main__.py", "\"\"\"Main.\"\"\""},
                                     {"notes.txt", "Notes"},
                                     {"plain.py", "  \r\n\"\"\"\"\"\" Two  quotes sets \r\nmore"}};
  EXPECT_EQ(module_summaries(odd), (Summaries{{"plain", "Two  quotes sets"}}));
}

}  // namespace
}  // namespace corvella::agent
