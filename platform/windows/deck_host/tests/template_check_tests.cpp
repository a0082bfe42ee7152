// The template check's stand-ins: the scripted findings a JSON file names, the check of one slide
// or the whole deck over them, the UI thread's check state and the fix that changes nothing.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "deck_host/template_check.h"
#include "fixture.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

// Gives the checks a deck of three slides and a JSON script of findings, which an environment
// variable names. The variable and the UI thread's check state outlive a test, so the destructor
// clears both; otherwise the next test would start with this one's findings.
class TemplateCheckTest : public testing::SlideToolsTest {
 protected:
  TemplateCheckTest() {
    script_ = fs::temp_directory_path() / fmt::format("template-check-{}.json", ::getpid());
    // The address stays good when the third slide is added, because the deck holds its slides by
    // pointer.
    second_ = &host.add_slide(*presentation);
    host.add_slide(*presentation);
    presentation_object_ = host.dispatch_for(*presentation);
  }
  ~TemplateCheckTest() override {
    ::unsetenv(scripted_findings_variable);
    replace_check_state({});
    fs::remove(script_);
  }
  void script(const std::string& text) {
    // The stream is a temporary, so the script is written and closed before the variable names it.
    std::ofstream(script_) << text;
    ::setenv(scripted_findings_variable, script_.c_str(), 1);
  }
  // Three findings in a fixed order that the tests index: 0 can be fixed, 1 has no fix, and 2 has
  // a fix that fails. The first is on slide `first`, the other two on slide `second`. Doubled
  // braces are literal ones to the formatter.
  std::string findings_on(std::int32_t first, std::int32_t second) const {
    return fmt::format(R"({{"findings": [
      {{"kind": "font", "explanation": "Arial, not Calibri.", "slide": {0}, "shape": 2,
        "shape_name": "Title 1", "fixable": true}},
      {{"kind": "off_slide", "explanation": "Partly off the slide.", "slide": {1}, "shape": 3,
        "shape_name": "Picture 4"}},
      {{"kind": "color", "explanation": "Not a theme colour.", "slide": {1}, "shape": 5,
        "shape_name": "Box", "fixable": true, "fix_fails": true}}]}})",
                       first, second);
  }

  fs::path script_;
  hostsim::Slide* second_ = nullptr;
  ComPtr<IDispatch> presentation_object_;
};

// A finding needs its kind, slide and shape; the texts and the fix may be left out. Unknown kinds
// and fields, wrong types and numbers that don't fit are errors, such as 4294967296, which is
// 2^32. An error inside a finding names its index.
TEST(ScriptedFindings, a_script_is_read_strictly) {
  struct Case {
    const char* text;
    const char* failure;  // empty: read
  };
  const Case cases[] = {
      {R"({"findings": []})", ""},
      {R"({"findings": [{"kind": "title_position", "slide": 256, "shape": 1}]})", ""},
      {R"([])", "expected an object with a `findings` list"},
      {R"({"findings": [{"slide": 256, "shape": 1}]})", "finding 0: missing field `kind`"},
      {R"({"findings": [{"kind": "size", "slide": 256, "shape": 1}]})",
       "finding 0: unknown variant `size`"},
      {R"({"findings": [{"kind": "font", "slide": 256, "shape": 1, "fixed": true}]})",
       "finding 0: unknown field `fixed`"},
      {R"({"findings": [{"kind": "font", "slide": 4294967296, "shape": 1}]})",
       "finding 0: invalid value"},
      {R"({"findings": [{"kind": "font", "slide": 256, "shape": 1, "fixable": 1}]})",
       "finding 0: invalid type"},
      {R"({"findings": [)", "EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_scripted_findings(c.text);
    if (*c.failure == '\0') {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      // The expected text need only be part of the error, so a case doesn't depend on the words
      // around it.
      EXPECT_NE(read.error().find(c.failure), std::string::npos) << read.error();
    }
  }
  // `fixable` and `fix_fails` together become the FindingFix; the order of the fields in the
  // script doesn't matter.
  auto read = read_scripted_findings(
      R"({"findings": [{"kind": "color", "explanation": "a", "shape_name": "b", "slide": 257,
          "shape": 7, "fixable": true, "fix_fails": true}]})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read,
            (std::vector<CheckFinding>{{FindingKind::color, "a", "b", FindingFix{true}, 257, 7}}));
}

TEST_F(TemplateCheckTest, without_a_script_every_deck_is_unreadable) {
  auto checked = check_slide_template(presentation_object_.get(), true, 0);
  ASSERT_FALSE(checked.has_value());
  EXPECT_TRUE(checked.error().unreadable);
  // A script that can't be read is no list of findings either.
  script("{\"findings\": 3}");
  EXPECT_FALSE(check_slide_template(presentation_object_.get(), true, 0).has_value());
}

// With true the whole deck is checked and the slide id of 0 plays no part: three slides count as
// checked, though only two have findings. With false only the given slide counts, and it keeps its
// own two findings in script order.
TEST_F(TemplateCheckTest, the_whole_deck_answers_every_finding_and_one_slide_its_own) {
  script(findings_on(slide->slide_id, second_->slide_id));
  auto deck = check_slide_template(presentation_object_.get(), true, 0);
  ASSERT_TRUE(deck.has_value());
  EXPECT_EQ(deck->slides_checked, 3);
  ASSERT_EQ(deck->findings.size(), 3u);
  EXPECT_EQ(deck->findings[1].kind, FindingKind::off_slide);
  EXPECT_FALSE(deck->findings[1].fix.has_value());

  auto one = check_slide_template(presentation_object_.get(), false, second_->slide_id);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->slides_checked, 1);
  ASSERT_EQ(one->findings.size(), 2u);
  EXPECT_EQ(one->findings[0].shape_name, "Picture 4");

  // The agents' slot reads the same findings, one text each.
  const std::int32_t ids[] = {slide->slide_id};
  // This overload takes a list of slide ids and joins kind, shape name and explanation into one
  // sentence.
  auto texts = check_slide_template(presentation_object_.get(), ids);
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(*texts, (std::vector<TemplateFinding>{{"Font on \"Title 1\": Arial, not Calibri."}}));
}

// A fix has three answers: true when it marks the finding, false when there is nothing to do, and
// an error when the script says it fails. A failed fix leaves the finding unmarked.
TEST_F(TemplateCheckTest, a_fix_marks_its_finding_once_and_a_scripted_failure_fails) {
  script(findings_on(slide->slide_id, second_->slide_id));
  // A finding is fixed by its index in this list, so the list must be in place before the first
  // fix.
  replace_check_state(check_slide_template(presentation_object_.get(), true, 0)->findings);
  host.journal().clear();
  EXPECT_EQ(fix_listed_finding(app.get(), 0), true);
  EXPECT_TRUE(listed_finding_fixed(0));
  EXPECT_EQ(fix_listed_finding(app.get(), 0), false);  // fixed already
  EXPECT_EQ(fix_listed_finding(app.get(), 1), false);  // no fix
  EXPECT_EQ(fix_listed_finding(app.get(), 9), false);  // past the end
  EXPECT_FALSE(fix_listed_finding(app.get(), 2).has_value());
  EXPECT_FALSE(listed_finding_fixed(2));
  // Nothing on the slide changed.
  EXPECT_EQ(host.journal().size(), 0u);
  // Three findings have the indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(listed_finding(3), std::nullopt);
  // A new list also drops the old marks: finding 0 was fixed above and no longer counts as such.
  replace_check_state({});
  EXPECT_EQ(listed_finding_count(), 0u);
  EXPECT_FALSE(listed_finding_fixed(0));
}

}  // namespace
}  // namespace corvella::windows
