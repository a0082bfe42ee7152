/*
 * Checks the merge that carries a user's edits over into a newly written chart part, along with
 * the element tree it works on. Chart text is parsed into trees, merged and written back to text,
 * so most merge results are compared as whole strings. A merge takes three parts: the base the
 * program wrote before, the fresh one it writes now and the copied one holding the user's edits.
 * Reading, writing and the keys that pair children are tested first, since the merge cases depend
 * on them. The tests share helpers and constant text but no changing state, so their order is
 * free.
 */
#include "chart/merge.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace chart::merge_tests {
namespace {

// A parse failure is recorded with the text that caused it, and an empty element is returned
// instead of reading a missing value. The calling test therefore runs on and may report a second
// mismatch after the real cause.
XmlElement tree(std::string_view text) {
  auto t = parse_element_tree(text);
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error()) << "\n" << text;
  return t ? *t : XmlElement{};
}

std::string text_of(const XmlElement& e) {
  std::string out;
  write_element_text(e, out);
  return out;
}

TEST(ElementTree, reads_what_matters_and_writes_it_back_without_white_space_added) {
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a>\n"
      "<c:a xmlns:c=\"u\" v=\"1 &amp; &lt;2&gt; &quot;q&quot;\"><!-- note --><?pi x?>"
      "one <![CDATA[<two>]]>&#65;<c:b/>\n tail\r\n</c:a>\n";
  // The byte order mark, declaration, doctype, comment and processing instruction leave no trace
  // in the tree. The namespace declaration counts as an ordinary attribute, which puts v at index
  // 1.
  XmlElement a = tree(text);
  ASSERT_EQ(a.attributes.size(), 2u);
  EXPECT_EQ(a.attributes[1], (chart::XmlAttribute{"v", "1 & <2> \"q\""}));
  ASSERT_EQ(a.children.size(), 3u);
  // Plain text, CDATA and a character reference that touch become one string, so the element has
  // three children: text, c:b, text. The CR LF after "tail" is read as a single newline.
  EXPECT_EQ(std::get<std::string>(a.children[0]), "one <two>A");
  EXPECT_EQ(std::get<std::string>(a.children[2]), "\n tail\n");
  EXPECT_EQ(text_of(a),
            "<c:a xmlns:c=\"u\" v=\"1 &amp; &lt;2&gt; &quot;q&quot;\">one &lt;two&gt;A<c:b/>\n"
            " tail\n</c:a>");
  // XML readers turn a raw newline or tab in an attribute into a space and a raw carriage return
  // in text into a newline. The writer must put these out as references, or the second read would
  // differ. Trees are compared, so the spelling of the references is free.
  XmlElement odd = tree("<a v=\"x&#10;y&#9;\">r&#13;</a>");
  EXPECT_EQ(tree(text_of(odd)), odd);
}

TEST(ElementTree, reading_errors_are_worded_as_the_build_logs_them) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  // Offsets count from 0: in <a></b> the reported 5 is the b, just after the "</".
  for (const Case& c : {
           Case{"<a><b>", "an element isn't closed"},
           Case{"<a>&nbsp;</a>", "an unknown entity &nbsp;"},
           Case{"<a></b>", "not well-formed at 5: mismatched tag"},
           Case{"", "not well-formed at 0: no element found"},
       }) {
    auto t = parse_element_tree(c.text);
    ASSERT_FALSE(t.has_value()) << c.text;
    EXPECT_EQ(t.error(), c.error) << c.text;
  }
  // The 600 elements are also left unclosed, so this passes only if the depth limit stops the
  // reader before it reaches the end of the text.
  std::string deep;
  for (int i = 0; i < 600; ++i)
    deep += "<a>";
  auto t = parse_element_tree(deep);
  ASSERT_FALSE(t.has_value());
  EXPECT_NE(t.error().find("nested too deeply"), std::string::npos);
}

TEST(ChildKeys, pair_children_by_group_identity_and_occurrence) {
  XmlElement e = tree(
      "<r xmlns:c=\"c\" xmlns:a=\"a\">"
      "<c:ser><c:idx val=\"0\"/><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:pt idx=\"0\">"
      "<c:v>Revenue</c:v></c:pt></c:strCache></c:strRef></c:tx></c:ser>"
      "<c:ser><c:idx val=\"4\"/></c:ser><a:gradFill/><c:pt/><c:pt/><c:pt idx=\"2\"/>"
      "<c:valAx><c:axId val=\"77\"/></c:valAx>text</r>");
  // A series goes by its cached name even when it has an idx, and by its idx when it has no name.
  // The gradient fill gets the shared key #fill, so that fills of different kinds can pair. The
  // last number counts earlier siblings with the same name and identity: the two bare c:pt get 0
  // and 1, while the one with idx 2 starts again at 0.
  const auto keys = child_keys(e.children);
  const std::vector<ChildKey> expected{{"c:ser", "tx:Revenue", 0},
                                       {"c:ser", "idx:4", 0},
                                       {"#fill", "", 0},
                                       {"c:pt", "", 0},
                                       {"c:pt", "", 1},
                                       {"c:pt", "2", 0},
                                       {"c:valAx", "77", 0},
                                       {"#text", "", 0}};
  EXPECT_EQ(keys, expected);
}

// A small chart part: series (name, fill, extra) and the gap width, with an optional plot layout.
struct Ser {
  // Written as the cached name, which is what pairs this series across the three parts.
  std::string name;
  std::string fill = "<a:schemeClr val=\"accent1\"/>";
  // Raw markup placed between the series' fill and its values.
  std::string extra;
};

// The idx and order of a series are its position in the list, so reordering renumbers them. The
// series share one name reference and one value, which leaves the cached name to tell them apart.
std::string part(const std::vector<Ser>& series, int gap, std::string_view layout = "",
                 std::string_view value = "0.25") {
  std::string out = "<c:chartSpace xmlns:c=\"c\" xmlns:a=\"a\"><c:chart><c:plotArea>" +
                    std::string(layout) + "<c:barChart>";
  int i = 0;
  for (const auto& s : series) {
    out += fmt::format(
        "<c:ser><c:idx val=\"{0}\"/><c:order val=\"{0}\"/><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f>"
        "<c:strCache><c:pt idx=\"0\"><c:v>{1}</c:v></c:pt></c:strCache></c:strRef></c:tx>"
        "<c:spPr><a:solidFill>{2}</a:solidFill></c:spPr>{3}<c:val><c:numRef><c:numCache>"
        "<c:pt idx=\"0\"><c:v>{4}</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>",
        i, s.name, s.fill, s.extra, value);
    ++i;
  }
  out += fmt::format("<c:gapWidth val=\"{}\"/></c:barChart></c:plotArea></c:chart></c:chartSpace>",
                     gap);
  return out;
}

// With `keep` true the copied side wins where both sides changed the same thing; with false the
// fresh side does.
std::string merged(const std::string& base, const std::string& fresh, const std::string& copied,
                   bool keep) {
  return text_of(merge_copied_chart(tree(base), tree(fresh), tree(copied), keep));
}

const std::string red = "<a:srgbClr val=\"FF0000\"/>";

TEST(MergeCopiedChart, a_users_colour_survives_a_command_that_left_its_series_alone) {
  const auto base = part({{"A"}, {"B", "<a:schemeClr val=\"accent2\"/>"}}, 150);
  const auto fresh = part({{"A"}, {"B", "<a:schemeClr val=\"accent2\"/>"}}, 80);
  const auto copied = part({{"A"}, {"B", red}}, 150);
  // Each side changed one thing: the program moved the gap from 150 to 80, the user recoloured B.
  // Neither touches the other's, so both land.
  EXPECT_EQ(merged(base, fresh, copied, false), part({{"A"}, {"B", red}}, 80));
}

TEST(MergeCopiedChart, a_colour_both_sides_changed_goes_by_where_the_change_came_from) {
  const auto base = part({{"A"}, {"B", "<a:schemeClr val=\"accent2\"/>"}}, 150);
  const auto fresh = part({{"A"}, {"B", "<a:schemeClr val=\"accent5\"/>"}}, 150);
  const auto copied = part({{"A"}, {"B", red}}, 150);
  EXPECT_EQ(merged(base, fresh, copied, false), fresh);
  EXPECT_EQ(merged(base, fresh, copied, true), copied);
}

TEST(MergeCopiedChart, layouts_follow_the_new_part) {
  const std::string user =
      "<c:layout><c:manualLayout><c:x val=\"0.2\"/></c:manualLayout></c:layout>";
  const auto base = part({{"A"}}, 150, "<c:layout/>");
  const auto copied = part({{"A"}}, 150, user);
  // Base stands in for the fresh part too, so the program changed nothing, and still the user's
  // layout is dropped whatever `keep` says.
  EXPECT_EQ(merged(base, base, copied, false), base);
  EXPECT_EQ(merged(base, base, copied, true), base);
}

TEST(MergeCopiedChart, a_series_the_user_deleted_comes_back_only_when_the_program_changed_it) {
  const auto base = part({{"A"}, {"B"}}, 150);
  const auto copied = part({{"A"}}, 150);
  // B is the same in base and fresh, so its absence from the copy counts as the user's deletion
  // and holds, while the new gap of 90 lands.
  EXPECT_EQ(merged(base, part({{"A"}, {"B"}}, 90), copied, false), part({{"A"}}, 90));
  // Here red is the program's own change: B now differs from the base, which brings it back.
  const auto changed = part({{"A"}, {"B", red}}, 150);
  EXPECT_EQ(merged(base, changed, copied, false), changed);
}

TEST(MergeCopiedChart, a_renamed_series_does_not_take_the_old_names_formatting) {
  const auto base = part({{"A"}}, 150);
  const auto copied = part({{"A", red}}, 150);
  // Z matches no series in base or copy, so it is written as the program has it. A is gone from
  // the fresh part and goes with its red fill, even with `keep` true.
  EXPECT_EQ(merged(base, part({{"Z"}}, 150), copied, true), part({{"Z"}}, 150));
}

TEST(MergeCopiedChart, swapped_series_follow_the_new_order_and_user_additions_stay_put) {
  const std::string added = "<c:invertIfNegative val=\"0\"/>";
  auto swapped = [](std::vector<Ser> s) {
    std::string text = part(s, 150);
    return text;
  };
  const auto base = part({{"A"}, {"B"}}, 150);
  const auto fresh = swapped({{"B"}, {"A"}});
  const auto copied = part({{"A", red, added}, {"B"}}, 150);
  // idx and order values follow the new part; A keeps the user's colour and addition.
  const std::string result = merged(base, fresh, copied, false);
  const auto b_at = result.find("<c:v>B</c:v>");
  const auto a_at = result.find("<c:v>A</c:v>");
  ASSERT_NE(a_at, std::string::npos);
  // npos is the largest value, so a missing B fails here as well.
  EXPECT_LT(b_at, a_at);
  EXPECT_NE(result.find("FF0000"), std::string::npos);
  EXPECT_NE(result.find(added), std::string::npos);
}

TEST(MergeCopiedChart, a_cached_number_within_rounding_counts_as_unchanged) {
  const auto base = part({{"A"}}, 150, "", "0.25");
  const auto fresh = part({{"A"}}, 150, "", "0.5");
  const auto copied = part({{"A"}}, 150, "", "0.2500000001");
  // The copy is off by 0.0000000001, which is no edit, so the program's 0.5 is written although
  // `keep` favours the copy.
  EXPECT_EQ(merged(base, fresh, copied, true), fresh);
}

TEST(MergeCopiedChart, caches_are_the_programs_even_where_it_changed_nothing) {
  // The part read back claims points and holds a number that is not finite where the program
  // wrote 0.25 both times: the program's caches are written, the user's colour stays.
  const auto base = part({{"A"}}, 150);
  const auto fresh = part({{"A"}}, 80);
  std::string copied = part({{"A", red}}, 150, "", "NaN");
  const std::string count = "<c:numCache><c:ptCount val=\"100000\"/>";
  // 12 is the length of the <c:numCache> tag being replaced.
  copied.replace(copied.find("<c:numCache>"), 12, count);
  for (const bool keep : {false, true}) {
    EXPECT_EQ(merged(base, fresh, copied, keep), part({{"A", red}}, 80)) << keep;
    EXPECT_EQ(merged(base, base, copied, keep), part({{"A", red}}, 150)) << keep;
  }
  EXPECT_FALSE(same_data_caches(tree(base), tree(copied)));
  // Fill and gap differ here too, but the comparison looks at cached data alone, and within
  // rounding.
  EXPECT_TRUE(same_data_caches(tree(base), tree(part({{"A", red}}, 90, "", "0.2500000001"))));
}

// A part whose series names are cell references without a cache, or with an empty one (the
// caches are optional): the base's name caches are taken for them first, so that the merge pairs
// each series with the base's and the fresh part's rather than keeping both.
TEST(MergeCopiedChart, series_names_without_caches_take_the_bases_and_pair_up) {
  // Series B's name stands in C1.
  const auto named_apart = [](std::string text) {
    // part() writes $B$1 for both series; the second occurrence is moved to $C$1 so that the
    // references tell the series apart once the names are gone.
    const std::string first = "Sheet1!$B$1";
    text.replace(text.find(first, text.find(first) + 1), first.size(), "Sheet1!$C$1");
    return text;
  };
  const std::string accent = "<a:schemeClr val=\"accent2\"/>";
  const auto base = named_apart(part({{"A"}, {"B", accent}}, 150));
  const auto fresh = named_apart(part({{"A"}, {"B", accent}}, 80));
  const auto copied = named_apart(part({{"A"}, {"B", red}}, 150));
  for (const std::string_view left : {"", "<c:strCache></c:strCache>"}) {
    SCOPED_TRACE(left);
    std::string bare = copied;
    // The search resumes after the replacement, because the empty cache put in starts with the
    // very tag searched for and would be found forever.
    for (std::size_t at = bare.find("<c:strCache>"); at != std::string::npos;
         at = bare.find("<c:strCache>", at + left.size())) {
      const std::size_t end = bare.find("</c:strCache>", at) + 13;
      bare.replace(at, end - at, left);
    }
    ASSERT_EQ(bare.find("<c:pt idx=\"0\"><c:v>A"), std::string::npos);
    XmlElement adopted = tree(bare);
    adopt_name_caches(adopted, tree(base));
    // Only the names are taken from the base: the text equals the full copy, red fill included.
    EXPECT_EQ(text_of(adopted), copied);
    EXPECT_EQ(text_of(merge_copied_chart(tree(base), tree(fresh), adopted, false)),
              named_apart(part({{"A"}, {"B", red}}, 80)));
  }
}

TEST(MergeCopiedChart, attributes_follow_the_table_of_both_sides) {
  struct Case {
    std::string_view base, fresh, copied;
    bool keep;
    std::string_view result;
  };
  for (const Case& c : {
           // In order: both changed, fresh wins; the same with `keep`, the copy wins; a rounding
           // difference is no edit, and the user's u stays; the program's removal of a beats the
           // user's 5; the user's removal of a holds while the program drops u; u stays when the
           // program keeps it. Results list the copy's attributes first, then the program's new
           // ones.
           Case{"<e a=\"1\"/>", "<e a=\"2\"/>", "<e a=\"3\"/>", false, "<e a=\"2\"/>"},
           Case{"<e a=\"1\"/>", "<e a=\"2\"/>", "<e a=\"3\"/>", true, "<e a=\"3\"/>"},
           Case{"<e a=\"1\"/>", "<e a=\"2\"/>", "<e a=\"1.0000000001\" u=\"x\"/>", true,
                "<e a=\"2\" u=\"x\"/>"},
           Case{"<e a=\"1\" b=\"1\"/>", "<e b=\"1\"/>", "<e a=\"5\" b=\"1\" u=\"1\"/>", false,
                "<e b=\"1\" u=\"1\"/>"},
           Case{"<e a=\"1\" u=\"1\"/>", "<e a=\"1\" n=\"2\"/>", "<e u=\"1\" k=\"1\"/>", false,
                "<e k=\"1\" n=\"2\"/>"},
           Case{"<e a=\"1\" u=\"1\"/>", "<e a=\"1\" u=\"1\" n=\"2\"/>", "<e u=\"1\" k=\"1\"/>",
                false, "<e u=\"1\" k=\"1\" n=\"2\"/>"},
       }) {
    EXPECT_EQ(text_of(merge_copied_chart(tree(c.base), tree(c.fresh), tree(c.copied), c.keep)),
              c.result)
        << c.base << " " << c.fresh << " " << c.copied << " keep " << c.keep;
  }
}

TEST(ResetCellRangeLabels, puts_the_bases_labels_back_and_drops_those_it_lacks) {
  const std::string cell_label =
      "<c:dLbl><c:idx val=\"{}\"/><c:tx><c:rich><a:p><a:fld type=\"CELLRANGE\"/></a:p></c:rich>"
      "</c:tx></c:dLbl>";
  auto labels = [&](std::string inner) {
    return "<c:ser xmlns:c=\"c\" xmlns:a=\"a\"><c:dLbls>" + inner +
           "<c:showVal val=\"1\"/></c:dLbls></c:ser>";
  };
  const std::string plain0 = "<c:dLbl><c:idx val=\"0\"/><c:showVal val=\"1\"/></c:dLbl>";
  XmlElement copied = tree(labels(fmt::format(fmt::runtime(cell_label), 0) +
                                  fmt::format(fmt::runtime(cell_label), 1) +
                                  "<c:dLbl><c:idx val=\"2\"/></c:dLbl>"));
  const XmlElement base = tree(labels(plain0));
  reset_cell_range_labels(copied, &base);
  // Label 0 is replaced by the base's, label 1 has none there and is dropped, and label 2 stays
  // although the base lacks it, since it holds no cell range field.
  EXPECT_EQ(text_of(copied), labels(plain0 + "<c:dLbl><c:idx val=\"2\"/></c:dLbl>"));
}

}  // namespace
}  // namespace chart::merge_tests
