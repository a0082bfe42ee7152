// The catalogue: the shipped file's invariants, the design guide's rows and count ranges, the
// decoder's refusals and a size whose picture is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "agent/library/catalogue.h"

namespace corvella::agent {
namespace {

// Reads the raw bytes, so line endings count in the comparison. A file that can't be opened gives
// the empty text, not an exception.
std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Builds the name a picture must have from its place in the catalogue: "kpis", "tiles" and 4 give
// kpis-tiles-4.png, while a look without a kind uses "default" and a size without a count has no
// number at the end.
std::string preview_name(const LibraryComponent& component, const LibraryLook& look,
                         const LibrarySize& size) {
  std::string name = component.name + "-" + look.kind.value_or("default");
  if (size.count) name += "-" + std::to_string(*size.count);
  return name + ".png";
}

// Ties three texts together: the embedded one must equal the checked-in file, and the maker's
// output must equal the embedded one, so an edit to just one of them fails.
TEST(LibraryCatalogue, EmbeddedTextIsTheCheckedInFileAndWhatTheMakerWrites) {
  EXPECT_EQ(builtin_library_text(), read_text(CORVELLA_LIBRARY_JSON));
  const std::string command = std::string(CORVELLA_PYTHON3) + " " + CORVELLA_LIBRARY_MAKER;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string made;
  char buffer[65536];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
    made.append(buffer, n);
  // pclose also gives the maker's exit status. Asserting it first reports a crashed maker as such
  // and not as a long text difference.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(made, builtin_library_text()) << "run make_library_json.py > library.json";
}

// Walks the components and the freshly decoded records side by side by index, so it also relies on
// both having the same order.
TEST(LibraryCatalogue, ShippedCatalogueKeepsItsInvariants) {
  const auto& components = library_components();
  ASSERT_EQ(components.size(), 20u);
  EXPECT_EQ(components.front().name, "agenda");
  EXPECT_EQ(components.back().name, "vertical_timeline");
  std::size_t looks = 0, sizes = 0;
  std::set<std::string> names;
  // The records are needed beside the components because a record's size holds the picture's name,
  // whereas a component's size holds the picture's bytes.
  auto records = decode_library_records(builtin_library_text());
  ASSERT_TRUE(records) << records.error().text();
  for (std::size_t c = 0; c < components.size(); ++c) {
    const LibraryComponent& component = components[c];
    SCOPED_TRACE(component.name);
    EXPECT_FALSE(component.description.empty());
    ASSERT_FALSE(component.looks.empty());
    for (std::size_t l = 0; l < component.looks.size(); ++l) {
      const LibraryLook& look = component.looks[l];
      ++looks;
      // Asserted, not merely expected, because the code below calls front() on the sizes, which is
      // undefined for an empty vector.
      ASSERT_FALSE(look.sizes.empty());
      // A look whose first size has no count can't be scaled: it has that one size and no default
      // count.
      if (!look.sizes.front().count) {
        EXPECT_EQ(look.sizes.size(), 1u);
        EXPECT_FALSE(look.count);
      }
      // Starts out true for a look without a default count; otherwise one of the sizes has to
      // carry exactly that count.
      bool default_found = !look.count;
      for (std::size_t s = 0; s < look.sizes.size(); ++s) {
        const LibrarySize& size = look.sizes[s];
        ++sizes;
        if (look.sizes.front().count) {
          ASSERT_TRUE(size.count);
          // Counts run without gaps or repeats: if the first size has 2, the one at index 3 must
          // have 5.
          EXPECT_EQ(*size.count, *look.sizes.front().count + s);
          // Both ends of the range belong to it, and a component whose description gives no range
          // is not bounded.
          if (component.count_range) {
            EXPECT_GE(*size.count, component.count_range->first);
            EXPECT_LE(*size.count, component.count_range->second);
          }
        }
        if (look.count && size.count == look.count) default_found = true;
        const std::string& stored = (*records)[c].looks[l].sizes[s].preview;
        EXPECT_EQ(stored, preview_name(component, look, size));
        // The set spans the whole catalogue, so two components can't share a picture name either;
        // insert reports false for a name already there.
        EXPECT_TRUE(names.insert(stored).second) << stored;
        ASSERT_TRUE(size.inputs.is_object());
        if (component.name != "swot") {
          // Looks at the first member only, which means something because the inputs keep the
          // order in which the file lists them. The swot component is exempt from this rule.
          EXPECT_EQ(size.inputs.begin().key(), component.name == "takeaway" ? "text" : "items");
        }
      }
      EXPECT_TRUE(default_found);
    }
  }
  // These totals make any added or dropped look or size show up, even one that keeps every rule
  // above.
  EXPECT_EQ(looks, 61u);
  EXPECT_EQ(sizes, 249u);
}

TEST(LibraryCatalogue, RangesAndKeysAsTheGuideAndTheFileGiveThem) {
  const auto& components = library_components();
  // The reference return type matters: without it the lambda would return a copy, and the look
  // bound further down would dangle.
  const auto find = [&](std::string_view name) -> const LibraryComponent& {
    for (const auto& component : components)
      if (component.name == name) return component;
    // Records the failure and goes on with the first component, so that the caller still gets a
    // valid reference.
    ADD_FAILURE() << name;
    return components.front();
  };
  using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(find("process").count_range, (Range{{2, 7}}));
  EXPECT_EQ(find("venn").count_range, (Range{{2, 3}}));
  EXPECT_EQ(find("matrix").count_range, Range());
  EXPECT_EQ(find("swot").count_range, Range());
  EXPECT_EQ(find("kpis").description, "2-8 key figures, each with an icon");
  const LibraryLook& pillars = find("columns").looks[2];
  EXPECT_EQ(pillars.kind, "pillars");
  std::vector<std::string> keys;
  for (const auto& [key, value] : pillars.sizes.front().inputs.items())
    keys.push_back(key);
  // "roof" before "base" is not alphabetical, so this also shows that members stay in file order.
  EXPECT_EQ(keys, (std::vector<std::string>{"items", "roof", "base"}));
  EXPECT_FALSE(find("agenda").looks.front().kind);
}

TEST(LibraryCatalogue, CountRangeReadsOnlyTheFirstWord) {
  using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  // The first word must be exactly two numbers around one hyphen, though a leading plus is
  // accepted. The order of the two is not checked, so "7-2" gives {7, 2}. A number one above the
  // 64-bit maximum gives no range rather than wrapping to 0.
  const std::pair<std::string_view, Range> cases[] = {
      {"2-7 steps", Range{{2, 7}}},
      {"+2-7 steps", Range{{2, 7}}},
      {"-5 things", Range()},
      {"5- things", Range()},
      {"2-x things", Range()},
      {"2-3-4 things", Range()},
      {"", Range()},
      {"a SWOT 2-3", Range()},
      {"7-2 backwards", Range{{7, 2}}},
      {"18446744073709551616-2", Range()},
      {"3-8", Range{{3, 8}}},
  };
  for (const auto& [description, range] : cases)
    EXPECT_EQ(description_count_range(description), range) << description;
}

TEST(LibraryCatalogue, GuideLinesThatAreRows) {
  using Row = std::optional<std::pair<std::string, std::string>>;
  // Outer blanks and any run of outer pipes are dropped, the first cell must be wrapped in a pair
  // of backticks, and cells after the second are ignored: "||`a`|b|c||" gives a and b. An empty
  // name between two backticks still counts, but a lone backtick can't serve as both.
  const std::pair<std::string_view, Row> cases[] = {
      {"| `kpis` | 2-8 key figures |", Row{{"kpis", "2-8 key figures"}}},
      {"  ||`a`|b|c||  ", Row{{"a", "b"}}},
      {"| `` | empty name |", Row{{"", "empty name"}}},
      {"| `kpis` |", Row()},
      {"| Component | For |", Row()},
      {"|---|---|", Row()},
      {"Prose with `kpis` | in it", Row()},
      {"| kpis | no backticks |", Row()},
      {"| ` | one backtick |", Row()},
  };
  for (const auto& [line, row] : cases)
    EXPECT_EQ(component_table_row(line), row) << line;
}

TEST(LibraryCatalogue, DecoderRefusesBrokenRecords) {
  // The smallest valid list of looks, shared by the accepted record and by some of the broken
  // ones, so that those differ from it only in the part under test.
  const std::string_view look = R"("looks":[{"sizes":[{"preview":"p.png","inputs":{}}]}])";
  const auto with = [&](std::string_view record) { return "[{" + std::string(record) + "}]"; };
  const std::string fine =
      with(std::string(R"("name":"a","fields":[],"options":[],)") + std::string(look));
  auto decoded = decode_library_records(fine);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_FALSE(decoded->front().looks.front().kind);
  EXPECT_FALSE(decoded->front().looks.front().count);
  // In order: a repeated key, a size without its preview, one without its inputs, a field that is
  // not a string, missing options, a negative count, a kind that is not a string, a fractional
  // count, a record outside an array, and an array item that is not an object.
  const std::string broken[] = {
      with(std::string(R"("name":"a","name":"b","fields":[],"options":[],)") + std::string(look)),
      with(R"("name":"a","fields":[],"options":[],"looks":[{"sizes":[{"inputs":{}}]}])"),
      with(R"("name":"a","fields":[],"options":[],"looks":[{"sizes":[{"preview":"p"}]}])"),
      with(R"("name":"a","fields":[1],"options":[],"looks":[])"),
      with(R"("name":"a","fields":[],"looks":[])"),
      with(R"("name":"a","fields":[],"options":[],"looks":[{"count":-1,"sizes":[]}])"),
      with(R"("name":"a","fields":[],"options":[],"looks":[{"kind":3,"sizes":[]}])"),
      with(
          R"("name":"a","fields":[],"options":[],"looks":[{"sizes":[{"count":2.5,"preview":"p","inputs":{}}]}])"),
      R"({"name":"a"})",
      "[1]",
  };
  for (const std::string& text : broken)
    EXPECT_FALSE(decode_library_records(text)) << text;
  // Keys the format does not name are ignored.
  EXPECT_TRUE(decode_library_records(
      with(std::string(R"("extra":1,"name":"a","fields":[],"options":[],)") + std::string(look))));
}

TEST(LibraryCatalogue, EveryPreviewNameIsABuiltInPictureAndBack) {
  const auto built_in = builtin_preview_names();
  // A build may carry no pictures at all, and then there is nothing to compare the names with.
  if (built_in.empty()) GTEST_SKIP() << "no previews in this build";
  auto records = decode_library_records(builtin_library_text());
  ASSERT_TRUE(records);
  std::set<std::string> stored;
  for (const auto& component : *records)
    for (const auto& look : component.looks)
      for (const auto& size : look.sizes)
        stored.insert(size.preview);
  // Comparing whole sets catches both directions: a name without a picture and a picture that no
  // size uses.
  EXPECT_EQ(stored, (std::set<std::string>(built_in.begin(), built_in.end())));
  for (const auto& component : library_components())
    for (const auto& look : component.looks)
      for (const auto& size : look.sizes) {
        // The PNG signature is eight bytes long and has its 'P' at index 1; the length is asserted
        // first so that the index is valid.
        ASSERT_GE(size.preview.size(), 8u);
        EXPECT_EQ(size.preview[1], 'P');  // PNG signature
      }
  // An unknown name gives an empty picture instead of an error.
  EXPECT_TRUE(builtin_preview("kpis-tiles-9.png").empty());
  EXPECT_FALSE(builtin_preview("kpis-tiles-4.png").empty());
}

TEST(LibraryCatalogue, GuideRowsAndPicturesAreFoundByExactName) {
  auto records = decode_library_records(R"([
    {"name":"kpis","fields":[],"options":[],"looks":[{"kind":"tiles","count":2,"sizes":[
      {"count":2,"preview":"kpis-tiles-2.png","inputs":{}},
      {"count":3,"preview":"kpis-tiles-3-missing.png","inputs":{}}]}]},
    {"name":"hub","fields":[],"options":[],"looks":[{"sizes":[{"preview":"x","inputs":{}}]}]}])");
  ASSERT_TRUE(records) << records.error().text();
  // The guide mixes CRLF and LF line ends and its last row has none, so every form has to be split
  // properly. It also repeats one name and writes another in the wrong case.
  const std::string guide =
      "| Component | For |\r\n|---|---|\r\n| `kpis` | 2-8 key figures |\r\n"
      "| `kpis` | a later row |\n| `Hub` | wrong case |";
  const auto components = library_components_from(std::move(*records), guide);
  ASSERT_EQ(components.size(), 2u);
  // The first of two rows with the same name wins.
  EXPECT_EQ(components[0].description, "2-8 key figures");
  EXPECT_EQ(components[0].count_range,
            (std::optional<std::pair<std::uint64_t, std::uint64_t>>{{2, 8}}));
  // "Hub" does not match "hub", so the component stays in the list with an empty description, and
  // hence without a range.
  EXPECT_TRUE(components[1].description.empty());
  EXPECT_FALSE(components[1].count_range);
  const auto& sizes = components[0].looks[0].sizes;
  if (!builtin_preview_names().empty()) {
    EXPECT_FALSE(sizes[0].preview.empty());
    EXPECT_EQ(sizes[0].preview.data(), builtin_preview("kpis-tiles-2.png").data());  // not copied
  }
  // A size whose picture is missing is kept with an empty preview. This holds in builds without
  // pictures too, so it stands outside the condition.
  EXPECT_TRUE(sizes[1].preview.empty());
}

}  // namespace
}  // namespace corvella::agent
