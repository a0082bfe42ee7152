// The icon index: the embedded text and its decoding, the decoder's refusals, the paths of a style.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "agent/icons/index.h"
#include "named_icon.h"

namespace corvella::agent {
namespace {

using icon_tests::named_icon;

// Whether `path` is the index's path form: "M", "L", "Q", "C" with 2, 2, 4, 6 whole numbers
// separated by single spaces, and "Z" with none; non-empty paths begin with M and end with Z.
bool is_index_path(std::string_view path) {
  // An empty path passes here, so callers that need a drawn path check for emptiness themselves.
  if (path.empty()) return true;
  if (path.front() != 'M' || path.back() != 'Z') return false;
  std::size_t at = 0;
  while (at < path.size()) {
    const char letter = path[at++];
    const std::size_t wanted = letter == 'M' || letter == 'L' ? 2
                               : letter == 'Q'                ? 4
                               : letter == 'C'                ? 6
                               : letter == 'Z'                ? 0
                                                              : 99;
    // 99 stands for a letter outside the path form. It has to be caught before the loop below,
    // which would otherwise look for 99 numbers.
    if (wanted == 99) return false;
    for (std::size_t number = 0; number < wanted; ++number) {
      // The separator is read only from the second number on, so "M0 0L1 1Z" passes and "M 0 0Z"
      // fails at the space after M. The length test comes first because `at` may already be at the
      // end.
      if (number > 0 && (at >= path.size() || path[at++] != ' ')) return false;
      if (at < path.size() && path[at] == '-') ++at;
      const std::size_t digits = at;
      while (at < path.size() && path[at] >= '0' && path[at] <= '9')
        ++at;
      // A number needs at least one digit after its optional minus, so "-" and "--1" fail. A
      // decimal such as "1.5" stops at the point, which is neither a space nor a known letter.
      if (at == digits) return false;
    }
  }
  return true;
}

TEST(IconIndex, the_program_carries_icons_phosphor_json_byte_for_byte) {
  // Binary mode keeps line endings as they are stored, which a byte-for-byte comparison needs.
  std::ifstream file(CORVELLA_ICONS_JSON, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  // A file that could not be opened also reads as empty text, so this stops the test there.
  ASSERT_FALSE(text.empty());
  // The comparison is made inside EXPECT_TRUE, so a failure does not print both whole texts as
  // EXPECT_EQ would.
  EXPECT_TRUE(builtin_icon_text() == text);
}

TEST(IconIndex, the_embedded_index_decodes_to_the_sets_1512_icons_in_name_order) {
  const IconIndex& index = icon_index();
  EXPECT_EQ(index.grid, 2560U);
  ASSERT_EQ(index.icons.size(), 1512U);
  std::set<std::string> categories;
  std::size_t brands = 0;
  for (std::size_t i = 0; i < index.icons.size(); ++i) {
    const Icon& icon = index.icons[i];
    SCOPED_TRACE(icon.name);
    if (i > 0) {
      // Strictly less, so this checks the order and also that no name occurs twice.
      EXPECT_LT(index.icons[i - 1].name, icon.name);
    }
    EXPECT_FALSE(icon.categories.empty());
    EXPECT_FALSE(icon.tags.empty());
    categories.insert(icon.categories.begin(), icon.categories.end());
    if (std::ranges::find(icon.categories, "brands") != icon.categories.end()) ++brands;
    // The duotone back layer is left out of this list because it may be empty; its form alone is
    // checked below.
    for (const auto& path : {icon.regular, icon.light, icon.bold, icon.fill, icon.duotone.front}) {
      EXPECT_FALSE(path.empty());
      EXPECT_TRUE(is_index_path(path));
    }
    EXPECT_TRUE(is_index_path(icon.duotone.back));
  }
  EXPECT_EQ(categories.size(), 18U);
  EXPECT_EQ(brands, 78U);
}

TEST(IconIndex, icon_paths_give_one_path_or_the_duotone_back_layer_then_the_outline) {
  const Icon& acorn = named_icon("acorn");
  EXPECT_EQ(icon_paths(acorn, IconStyle::fill), std::vector<std::string_view>{acorn.fill});
  EXPECT_EQ(icon_paths(acorn, IconStyle::light), std::vector<std::string_view>{acorn.light});
  const auto duotone = icon_paths(acorn, IconStyle::duotone);
  ASSERT_EQ(duotone.size(), 2U);
  EXPECT_EQ(duotone[0], acorn.duotone.back);
  EXPECT_EQ(duotone[1], acorn.duotone.front);
  // If the two layers were equal, the checks above would also pass with the layers swapped.
  EXPECT_NE(duotone[0], duotone[1]);

  // These icons have nothing in the back layer. The empty path still takes its place, so the first
  // entry is the back and the second the front for them too.
  for (std::string_view name : {"wifi-none", "cell-signal-none"}) {
    const auto paths = icon_paths(named_icon(name), IconStyle::duotone);
    ASSERT_EQ(paths.size(), 2U);
    EXPECT_TRUE(paths[0].empty()) << name;
    EXPECT_FALSE(paths[1].empty()) << name;
  }
}

TEST(IconIndex, threads_asking_at_once_share_one_index) {
  const IconIndex* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes its own element of `seen`, so the writes need no lock. The capture refers
  // to the array element itself, not to a variable of the loop.
  for (auto& slot : seen)
    threads.emplace_back([&slot] { slot = &icon_index(); });
  // Joining comes before the slots are read, and a thread that is still joinable when destroyed
  // would end the program.
  for (auto& thread : threads)
    thread.join();
  // Addresses are compared, so a second index with equal contents would fail.
  for (const auto* index : seen)
    EXPECT_EQ(index, &icon_index());
}

constexpr std::string_view acorn_icon =
    R"({"name":"acorn","categories":["nature"],"tags":["nut"],"regular":"M0 0L1 1Z",)"
    R"("light":"","bold":"","fill":"","duotone":["","M0 0Z"]})";

// `before_icons` goes straight in front of the "icons" key, so it must be empty or end with a
// comma: `"grid":2560,` gives `{"grid":2560,"icons":[...]}`.
std::string document(std::string_view before_icons, std::string_view icon = acorn_icon) {
  return "{" + std::string(before_icons) + R"("icons":[)" + std::string(icon) + "]}";
}

TEST(IconIndex, the_decoder_reads_grid_and_icons_and_refuses_what_is_malformed) {
  IconIndex acorn_index;
  acorn_index.grid = 2560;
  // The members not named here, light, bold and fill, stay empty, as they are in the JSON of
  // `acorn_icon`.
  acorn_index.icons.push_back(Icon{.name = "acorn",
                                   .categories = {"nature"},
                                   .tags = {"nut"},
                                   .regular = "M0 0L1 1Z",
                                   .duotone = {.back = "", .front = "M0 0Z"}});
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: decodes to acorn_index
  };
  const std::string acorn(acorn_icon);
  const Case cases[] = {
      {"the stored form",
       document(R"x("source":"Phosphor Icons 2.1.1 (MIT)","grid":2560,)x"
                R"("styles":["regular"],)"),
       ""},
      {"without source and styles", document(R"("grid":2560,)"), ""},
      {"an extra key, and source of any type", document(R"("source":7,"grid":2560,"more":[{}],)"),
       ""},
      {"white space after the document", document(R"("grid":2560,)") + " \n", ""},
      {"without grid", document(""), "missing field `grid`"},
      {"without icons", R"({"grid":2560})", "missing field `icons`"},
      {"a negative grid", document(R"("grid":-1,)"), "invalid value: integer `-1`, expected u32"},
      {"a grid beyond 32 bits", document(R"("grid":4294967296,)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"a duotone pair of one path",
       document(R"("grid":2560,)",
                [&] {
                  std::string one = acorn;
                  // 12 is the length of the pair searched for and must change with it. A pair that
                  // is not found makes `replace` throw, so the case cannot silently test the
                  // unchanged icon.
                  one.replace(one.find(R"(["","M0 0Z"])"), 12, R"(["M0 0Z"])");
                  return one;
                }()),
       "invalid length 1, expected 2 paths, back and front"},
      {"a duotone pair of three paths",
       document(R"("grid":2560,)",
                [&] {
                  std::string three = acorn;
                  three.replace(three.find(R"(["","M0 0Z"])"), 12, R"(["","M0 0Z","M0 0Z"])");
                  return three;
                }()),
       "invalid length 3, expected 2 paths, back and front"},
      {"an icon without fill",
       document(R"("grid":2560,)",
                [&] {
                  std::string without = acorn;
                  // The 10 bytes include the comma after the field, so the rest remains
                  // well-formed JSON and the missing field is what gets reported.
                  without.erase(without.find(R"("fill":"",)"), 10);
                  return without;
                }()),
       "missing field `fill`"},
      {"an icon as a positional array", document(R"("grid":2560,)", R"(["acorn"])"),
       "invalid type: sequence, expected struct Icon"},
      {"a text after the document", document(R"("grid":2560,)") + "{}", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = load_icon_index(c.text);
    if (c.error.empty()) {
      // This must be an ASSERT, since the next line reads the decoded value, which a failure does
      // not have.
      ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
      EXPECT_EQ(*decoded, acorn_index);
    } else {
      ASSERT_FALSE(decoded.has_value());
      // Only the message is compared; `text()`, printed above for an unexpected failure, is not
      // checked here.
      EXPECT_EQ(decoded.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace corvella::agent
