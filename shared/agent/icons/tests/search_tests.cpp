// Icon search: words and singulars, the scoring levels on a small icon, and the ranking and the
// tool's answers on the program's own index.
#include <gtest/gtest.h>

#include "agent/icons/search.h"
#include "named_icon.h"

namespace corvella::agent {
namespace {

using icon_tests::named_icon;

// Turns the found pointers into names in the same order, so that a ranking can be compared, and a
// failure printed, as plain words.
std::vector<std::string> names_of(const std::vector<const Icon*>& icons) {
  std::vector<std::string> names;
  for (const Icon* icon : icons)
    names.push_back(icon->name);
  return names;
}

// The score find_icons gives an icon for a query.
float score_of(std::string_view name, std::string_view query) {
  // Prepares the query as `rank_icons` does, because `match_icons` takes the words and the slug as
  // given. The two must stay in step, or the scores checked here are no longer those of the
  // search.
  std::vector<std::string> words = icon_words(query);
  std::string slug;
  for (auto& word : words) {
    // The slug takes the word before it is made singular. For "graphs" the slug is "graphs" while
    // the word matched is "graph", so the icon "graph" gets 3 for its name but not the 5 for a
    // name equal to the slug.
    slug += (slug.empty() ? "" : "-") + word;
    word = singular_word(word);
  }
  return match_icons(named_icon(name), words, slug);
}

// A search_icons call's arguments.
struct Query {
  std::string query;
  std::optional<std::size_t> top;
};

json::Value answer_of(Query arguments) {
  auto answer = run_search_icons(arguments.query, arguments.top);
  // A refused query becomes an exception, which fails the test that expected an answer.
  if (!answer) throw std::runtime_error(answer.error());
  return *answer;
}

TEST(IconWords, words_are_runs_of_letters_and_numbers_lowercased_in_full) {
  struct Case {
    std::string_view text;
    std::vector<std::string> words;
  };
  // Lowercasing is not case folding, so "ß" stays and does not become "ss". Each word is
  // lowercased by itself, which is why the sigma at its end takes the final form.
  const Case cases[] = {
      {"Rocket Launch!", {"rocket", "launch"}},
      {"health & wellness", {"health", "wellness"}},
      {"snake_case-and.dots", {"snake", "case", "and", "dots"}},
      {"3rd place", {"3rd", "place"}},
      {"ÄPFEL Straße", {"äpfel", "straße"}},
      {"\u0130stanbul", {"i\u0307stanbul"}},  // full case mapping: I with a combining dot
      {"\u03a3\u039f\u03a6\u039f\u03a3", {"\u03c3\u03bf\u03c6\u03bf\u03c2"}},  // a final sigma
      {"½ Ⅻ", {"½", "ⅻ"}},  // numbers of the categories No and Nl
      {"∞ ± 🄯 — ...", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(icon_words(c.text), c.words);
  }
}

TEST(IconWords, singulars_drop_ies_for_y_and_a_final_s_of_longer_words) {
  // "ties" has 4 bytes, too few for the "ies" rule, so it only loses its "s". "bus" is below the 4
  // bytes the "s" rule asks for, and "glass" is kept by its "ss".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"batteries", "battery"}, {"users", "user"}, {"glass", "glass"}, {"bus", "bus"},
      {"ties", "tie"},          {"ies", "ies"},    {"s", "s"},         {"chart", "chart"},
  };
  for (const auto& [word, singular] : cases)
    EXPECT_EQ(singular_word(word), singular) << word;
}

TEST(MatchIcons, each_query_word_counts_its_best_level_of_name_tags_or_categories) {
  // The icon's own words are made singular when it is matched: "keyboards" counts as "keyboard",
  // which "keyboarding" begins with.
  const Icon icon{.name = "rocket-launch",
                  .categories = {"technology & development"},
                  .tags = {"Space travel", "keyboards"}};
  // The name is 5 bytes longer than the slug "acme" and ends in "-logo", so that query names the
  // brand and keeps its whole score. The slug "acme-logo" is the entire name, which fails the
  // length test, and 13 becomes 3.9.
  const Icon brand{.name = "acme-logo", .categories = {"brands"}, .tags = {"logos"}};
  struct Case {
    const char* what;
    const Icon& icon;
    std::vector<std::string> words;  // already singular
    std::string_view slug;
    float score;
  };
  const Case cases[] = {
      {"a name word", icon, {"rocket"}, "rocket", 3.0F},
      {"a name word beginning with the query", icon, {"roc"}, "roc", 1.5F},
      {"two bytes are too short to be a beginning", icon, {"ro"}, "ro", 0.0F},
      {"the query beginning with a long name word", icon, {"launcher"}, "launcher", 0.75F},
      {"a tag word", icon, {"travel"}, "travel", 2.0F},
      {"a tag word beginning with the query", icon, {"trav"}, "trav", 1.0F},
      {"the query beginning with a long tag word", icon, {"keyboarding"}, "keyboarding", 0.5F},
      {"a category word", icon, {"development"}, "development", 0.5F},
      {"the best level counts, not their sum", icon, {"space"}, "space", 2.0F},
      {"the name as the slug, and every word found",
       icon,
       {"rocket", "launch"},
       "rocket-launch",
       3.0F + 3.0F + 5.0F + 2.0F},
      {"no bonus when a word is not found", icon, {"rocket", "zebra"}, "rocket-zebra", 3.0F},
      {"a brand counts 0.3 of its score",
       brand,
       {"acme", "logo"},
       "acme-logo",
       (3.0F + 3.0F + 5.0F + 2.0F) * 0.3F},
      {"a brand named by the query counts whole", brand, {"acme"}, "acme", 3.0F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact equality of floats holds here: the levels and bonuses are multiples of 0.25 and add up
    // without rounding, and the brand case multiplies the same 13 by the same 0.3.
    EXPECT_EQ(match_icons(c.icon, c.words, c.slug), c.score);
  }
}

TEST(FindIcons, rocket_gives_the_rocket_and_then_the_rocket_launch) {
  EXPECT_EQ(names_of(find_icons("rocket", 20)),
            (std::vector<std::string>{"rocket", "rocket-launch"}));
  // 3 for the name word and 5 for the name equal to the slug. The bonus of 2 needs a query of two
  // words or more.
  EXPECT_EQ(score_of("rocket", "rocket"), 8.0F);
  EXPECT_EQ(score_of("rocket-launch", "rocket"), 3.0F);
}

// The release tags none of its icons "growth" (the chart and plant icons say "graphs",
// "increase", "sprout"): the word finds nothing, and the answer's note points to "plant".
TEST(FindIcons, growth_finds_nothing_in_this_release_and_plant_finds_the_plant) {
  EXPECT_TRUE(find_icons("growth", 20).empty());
  // The key stays in the answer as an empty list when nothing matches.
  EXPECT_EQ(json::write(answer_of({.query = "growth"})["icons"]), "[]");
  EXPECT_EQ(names_of(find_icons("plant", 1)), std::vector<std::string>{"plant"});
}

TEST(FindIcons, equal_scores_rank_fewer_name_words_first_then_by_name) {
  // "graph" names one icon (3); "graphs" is a tag of the chart icons (2 each).
  EXPECT_EQ(
      names_of(find_icons("graphs", 12)),
      (std::vector<std::string>{"graph", "chart-bar", "chart-donut", "chart-line", "chart-pie",
                                "chart-polar", "chart-scatter", "presentation-chart", "trend-down",
                                "trend-up", "chart-bar-horizontal", "chart-line-down"}));
}

// The slug "bar-chart" equals neither name, so both icons get 3 + 3 for the words and 2 for
// finding both, whatever their order. The tie goes to the name of two words over that of three.
TEST(FindIcons, bar_chart_ranks_the_bar_charts_first) {
  const auto found = names_of(find_icons("bar chart", 10));
  // Stops the test before the first two entries are read from a shorter list.
  ASSERT_GE(found.size(), 2U);
  EXPECT_EQ(found[0], "chart-bar");
  EXPECT_EQ(found[1], "chart-bar-horizontal");
  EXPECT_EQ(score_of("chart-bar", "bar chart"), 8.0F);
  EXPECT_EQ(score_of("chart-bar-horizontal", "bar chart"), 8.0F);
}

TEST(FindIcons, a_brand_named_by_its_logo_is_not_ranked_down) {
  EXPECT_EQ(names_of(find_icons("github", 1)), std::vector<std::string>{"github-logo"});
  EXPECT_EQ(score_of("github-logo", "github"), 3.0F);
  EXPECT_EQ(score_of("github-logo", "github logo"), (3.0F + 3.0F + 5.0F + 2.0F) * 0.3F);
}

TEST(FindIcons, the_limit_bounds_the_list_and_a_query_without_words_finds_nothing) {
  EXPECT_EQ(find_icons("arrow", 7).size(), 7U);
  EXPECT_TRUE(find_icons("arrow", 0).empty());
  EXPECT_TRUE(find_icons("?! ...", 10).empty());
  EXPECT_TRUE(find_icons("", 10).empty());
}

TEST(RunSearchIcons, the_answer_names_each_icon_with_its_first_six_tags) {
  const auto rocket_tags = [] {
    const auto& tags = named_icon("rocket").tags;
    std::string text;
    for (std::size_t i = 0; i < std::min<std::size_t>(tags.size(), 6); ++i)
      text += (i ? ", " : "") + tags[i];
    return text;
  }();
  // The ideographic space at the end is Unicode white space and is trimmed like the plain one in
  // front.
  const json::Value answer = answer_of({.query = " Rocket\u3000"});
  ASSERT_EQ(answer["icons"].size(), 2U);
  EXPECT_EQ(json::write(answer["icons"][0]),
            json::write(json::Value{{"icon", "rocket"}, {"tags", rocket_tags}}));
  // "icons" is the only key, as the note is added only when nothing was found.
  EXPECT_EQ(answer.size(), 1U);

  // An icon of seven tags or more shows its first six.
  const Icon& many = named_icon("math-operations");
  // Without a seventh tag the cut at six would go untested, and the comparison below reads the
  // tags up to index 5.
  ASSERT_GE(many.tags.size(), 7U);
  // The slug keeps the plural "operations" and so equals the name, while query and name words are
  // both compared as "operation".
  const json::Value operations = answer_of({.query = "math operations", .top = 1});
  const std::string shown = operations["icons"][0]["tags"];
  EXPECT_EQ(shown, many.tags[0] + ", " + many.tags[1] + ", " + many.tags[2] + ", " + many.tags[3] +
                       ", " + many.tags[4] + ", " + many.tags[5]);
}

TEST(RunSearchIcons, top_is_ten_when_absent_one_at_zero_and_at_most_twenty) {
  // The counts hold only while "arrow" matches at least 20 icons. A top of 0 gives one icon here,
  // whereas a limit of 0 given to `find_icons` gives none.
  const std::pair<std::optional<std::size_t>, std::size_t> cases[] = {
      {std::nullopt, 10}, {0, 1}, {3, 3}, {20, 20}, {50, 20}};
  for (const auto& [top, count] : cases)
    EXPECT_EQ(answer_of({.query = "arrow", .top = top})["icons"].size(), count);
}

TEST(RunSearchIcons, a_query_without_words_gets_the_note_and_an_empty_one_fails) {
  // "?!" is not blank, so it passes the check for an empty query, yields no words and gets a
  // normal answer with the note.
  EXPECT_EQ(json::write(answer_of({.query = "?!"})),
            R"({"icons":[],"note":"No icon matches. Try a simpler word for something the icon )"
            R"(would show (\"plant\" for growth, \"handshake\" for a deal)."})");
  // The no-break and ideographic spaces count as white space too, so each of these is trimmed to
  // nothing and refused.
  for (std::string_view blank : {"", "   ", "\t\n", "\u00a0\u3000"}) {
    auto answer = run_search_icons(blank, std::nullopt);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "give what the icon should show");
  }
}

}  // namespace
}  // namespace corvella::agent
