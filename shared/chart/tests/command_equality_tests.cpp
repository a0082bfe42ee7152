/*
 * Checks the equality functions of the chart model with one table: a lambda builds the two
 * operands and returns the comparison, and the loop at the end holds that result against the
 * expected bool. Numbers compare by value as IEEE does it, so a NaN makes an object unequal even
 * to itself while 0 and -0 agree. An unset optional differs from a set one, even if the set one
 * holds only defaults, and lists must agree in length and order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "chart/equality.h"

namespace chart::command_equality_tests {
namespace {

using C = ChartCommand;
// Inside this namespace the name hides the C library function nan, so an unqualified nan in the
// cases below is this value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Returns a new object on each call, so a case can change one operand and compare it with an
// untouched second call.
ChartData sales() {
  ChartData data;
  data.categories = {"North", "South"};
  data.series = {{"Sales", {1.0, 2.0}}};
  return data;
}

// The comparison is stored as a function, not as a finished result, so that it runs inside the
// loop, where the trace with the case name is already set.
struct EqualityCase {
  const char* name;
  std::function<bool()> compare;
  bool equal;
};

TEST(ChartEquality, FieldByField) {
  const std::vector<EqualityCase> cases{
      {"equal data", [] { return data_eq(sales(), sales()); }, true},
      {"a series renamed",
       [] {
         ChartData other = sales();
         other.series[0].name = "sales";
         return data_eq(sales(), other);
       },
       false},
      {"a NaN never equals itself",
       [] {
         ChartData data = sales();
         data.series[0].values[1] = nan;
         // Both operands are the same object on purpose: a shortcut that returns true for equal
         // addresses would break this case.
         return data_eq(data, data);
       },
       false},
      {"0 equals -0",
       [] {
         ChartData a = sales();
         ChartData b = sales();
         a.series[0].values[0] = 0.0;
         // The two zeros have different bits but compare equal, so a bytewise comparison of the
         // values would fail here.
         b.series[0].values[0] = -0.0;
         return data_eq(a, b);
       },
       true},
      {"an empty cell is not 0",
       [] {
         ChartData a = sales();
         ChartData b = sales();
         a.series[0].values[0] = std::nullopt;
         b.series[0].values[0] = 0.0;
         return data_eq(a, b);
       },
       false},
      {"a scatter block on one side only",
       [] {
         ChartData a = sales();
         a.scatter = ScatterData{};
         return data_eq(a, sales());
       },
       false},
      {"colour lists of another length, the extra entry unset",
       [] {
         Style a;
         Style b;
         a.colors = {Paint{5, 0}};
         // Position 1 has no colour in either style, yet the lists differ because their lengths
         // are 1 and 2.
         b.colors = {Paint{5, 0}, std::nullopt};
         return style_eq(a, b);
       },
       false},
      {"annotations in another order",
       [] {
         Style a;
         a.annotations = {Annotation{Annotation::Totals{}}, Annotation{Annotation::Names{}}};
         Style b;
         b.annotations = {Annotation{Annotation::Names{}}, Annotation{Annotation::Totals{}}};
         return style_eq(a, b);
       },
       false},
      {"a typed text on a label against one on an annotation",
       [] {
         Style a;
         a.typed = {TypedText{TextAt{TextAt::Label{0, 1}}, "x", "y"}};
         Style b;
         b.typed = {TypedText{TextAt{TextAt::Annotation{0}}, "x", "y"}};
         // The or makes the case pass only if both functions return false, so it covers the list
         // comparison directly and through the style.
         return style_eq(a, b) || typed_texts_eq(a.typed, b.typed);
       },
       false},
      {"typed texts that differ in the text they cover",
       [] {
         const std::vector<TypedText> a{TypedText{TextAt{TextAt::Label{0, 1}}, "x", "y"}};
         const std::vector<TypedText> b{TypedText{TextAt{TextAt::Label{0, 1}}, "x", "Y"}};
         return typed_texts_eq(a, b);
       },
       false},
      {"moved labels with another offset",
       [] {
         const std::vector<MovedLabel> a{MovedLabel{0, 1, {0.1f, 0.2f}, 3, true}};
         const std::vector<MovedLabel> b{MovedLabel{0, 1, {0.1f, 0.25f}, 3, true}};
         return moved_labels_eq(a, b);
       },
       false},
      {"a moved label whose value is not a number",
       [] {
         const std::vector<MovedLabel> a{MovedLabel{0, 1, {0.1f, 0.2f}, nan, true}};
         return moved_labels_eq(a, a);
       },
       false},
      {"a format whose font size is not a number",
       [] {
         Format format;
         format.font = Font{};
         format.font->size = std::numeric_limits<float>::quiet_NaN();
         return format_eq(format, format);
       },
       false},
      {"an absent font against a font that sets nothing",
       [] {
         Format present;
         // The font is present but holds only defaults. Comparing just its settings would miss the
         // difference to a format without a font.
         present.font = Font{};
         return format_eq(Format{}, present);
       },
       false},
      {"a format entry of another series",
       [] {
         Style a;
         a.formats = {{Element{Element::Series{0}}, Format{}}};
         Style b;
         b.formats = {{Element{Element::Series{1}}, Format{}}};
         return style_eq(a, b);
       },
       false},
      {"commands of an Each in another order",
       [] {
         const C a{C::Each{{C{C::Labels{true}}, C{C::Gap{10}}}}};
         const C b{C::Each{{C{C::Gap{10}}, C{C::Labels{true}}}}};
         return command_eq(a, b);
       },
       false},
      {"equal nested commands",
       [] {
         const C a{C::Each{{C{C::Kind{ChartKind::pie}}, C{C::Scale{NumberPair{0, 100}}}}}};
         return command_eq(a, a);
       },
       true},
      {"a scale whose bound is not a number",
       [] {
         const C scale{C::Scale{NumberPair{nan, 1}}};
         return command_eq(scale, scale);
       },
       false},
      {"the same fields under another variant",
       [] { return command_eq(C{C::Separator{true}}, C{C::ValueAxis{true}}); }, false},
      {"two absent theme-font records", [] { return fonts_eq(nullptr, nullptr); }, true},
      {"theme fonts shared or copied",
       [] {
         auto a =
             std::make_shared<const ThemeFonts>(ThemeFonts{"Aptos Display", "Aptos", {"Aptos"}});
         // A copy in its own allocation: the pointers differ and the contents match, so comparing
         // pointers alone would fail. The second half of the return covers the shared pointer.
         auto b = std::make_shared<const ThemeFonts>(*a);
         return fonts_eq(a, b) && fonts_eq(a, a);
       },
       true},
      {"theme fonts against none",
       [] { return fonts_eq(std::make_shared<const ThemeFonts>(), nullptr); }, false},
  };
  for (const EqualityCase& one : cases) {
    SCOPED_TRACE(one.name);
    EXPECT_EQ(one.compare(), one.equal);
  }
}

}  // namespace
}  // namespace chart::command_equality_tests
