/*
 * Checks the lookups that turn identifiers from slide files and harness settings into the
 * program's own names and numbers. Each test is a table of inputs with the expected answer,
 * including near misses. Matching is exact: different case, stray spaces and longer or shorter
 * forms are not accepted as the known name.
 */
#include "core/names.h"

#include <gtest/gtest.h>

namespace corvella::core {
namespace {

// For a graphicFrame only the part of the URI after the last slash decides, so "/chart", a bare
// "chartex" and the full schema address all give a chart. An unknown ending or no URI at all falls
// back to "embedded object", while an unknown element, even one that differs only in case, is
// "other".
TEST(ShapeKindNames, elements_and_graphic_frames_by_uri) {
  using Uri = std::optional<std::string_view>;
  struct Case {
    std::string_view element;
    Uri uri;
    std::string_view kind;
  } cases[] = {
      {"sp", {}, "shape"},
      {"pic", {}, "picture"},
      {"grpSp", {}, "group"},
      {"cxnSp", {}, "line"},
      {"graphicframe", {}, "other"},
      {"contentPart", {}, "other"},
      {"graphicFrame", {}, "embedded object"},
      {"graphicFrame", "/chart", "chart"},
      {"graphicFrame", "abc", "embedded object"},
      {"graphicFrame", "http://schemas.openxmlformats.org/drawingml/2006/table", "table"},
      {"graphicFrame", "http://schemas.openxmlformats.org/drawingml/2006/chart", "chart"},
      {"graphicFrame", "chartex", "chart"},
      {"graphicFrame", "http://schemas.microsoft.com/office/drawing/2014/chartex", "chart"},
      {"graphicFrame", "http://schemas.openxmlformats.org/drawingml/2006/diagram", "smartart"},
      {"graphicFrame", "http://schemas.openxmlformats.org/presentationml/2006/ole",
       "embedded object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape_kind_name(c.element, c.uri), c.kind) << c.element << " " << c.uri.value_or("");
  }
}

// An empty type reads as content, just like "obj", whereas an unknown one is "other". Date,
// footer, slide number and header are the furniture.
TEST(PlaceholderKinds, slide_xml_types_read_exactly_into_roles) {
  struct Case {
    std::string_view type;
    std::string_view role;
    bool furniture;
  } cases[] = {
      {"title", "title", false},  {"ctrTitle", "title", false},  {"subTitle", "subtitle", false},
      {"body", "text", false},    {"obj", "content", false},     {"", "content", false},
      {"pic", "picture", false},  {"clipArt", "picture", false}, {"chart", "chart", false},
      {"tbl", "table", false},    {"dgm", "smartart", false},    {"media", "media", false},
      {"dt", "date", true},       {"ftr", "footer", true},       {"sldNum", "slide number", true},
      {"hdr", "header", true},    {"sldImg", "other", false},    {"Title", "other", false},
      {" title", "other", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Role and furniture are both derived from this one kind, so the type string is read only
    // once.
    const PlaceholderKind kind = placeholder_kind(c.type);
    EXPECT_EQ(placeholder_role_name(kind), c.role);
    EXPECT_EQ(is_slide_furniture(kind), c.furniture);
  }
}

// 0 is a real harness number, so an unknown id has to give an empty optional; a caller testing the
// number for zero would mix the two up.
TEST(HarnessNames, whole_exact_ids_only) {
  struct Case {
    std::string_view id;
    std::optional<std::uint8_t> number;
  } cases[] = {
      {"corvella", 0},
      {"openrouter", 1},
      {"claude-code", 2},
      {"codex", 3},
      {"copilot", 4},
      {"opencode", 5},
      {"", std::nullopt},
      {"claude", std::nullopt},
      {"Codex", std::nullopt},
      {"codex ", std::nullopt},
      {"opencode2", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(harness_number(c.id), c.number) << c.id;
}

}  // namespace
}  // namespace corvella::core
