// The final line of an ended call: its state, its title and the summary of its answer.
#include "agent/chat/tool_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/chat/tool_lines.h"

namespace corvella::agent {
namespace {

ChatToolCall summary_call(std::string_view name, std::string_view args,
                          std::optional<std::uint32_t> slide = std::nullopt) {
  auto value = json::parse(args);
  EXPECT_TRUE(value) << args;
  return new_chat_tool_call(5, name, value ? *value : json::Value(), slide);
}

ToolReply text_answer(std::string text) {
  return std::vector<ContentItem>{TextItem{std::move(text)}};
}

TEST(ToolSummary, a_failure_is_a_failed_line_with_the_error_whatever_the_tool) {
  for (std::string tool : {"check_slide", "get_selection", "python", "render"}) {
    SCOPED_TRACE(tool);
    const ChatToolCall call = summary_call(tool, R"({"code":"x","layout":"L"})", 5);
    const ToolLine line = tool_result_summary(call, std::unexpected("PowerPoint: busy"));
    EXPECT_EQ(line, tool_line(call, ToolLineState::Failed,
                              tool_activity_line(call, std::nullopt).failed, "PowerPoint: busy"));
  }
  const ToolLine long_error =
      tool_result_summary(summary_call("read", "{}"), std::unexpected(std::string(4001, 'e')));
  EXPECT_EQ(long_error.output, std::string(4000, 'e') + "\u2026");
}

TEST(ToolSummary, each_tool_summarizes_its_answer) {
  struct Case {
    std::string name;
    std::string tool;
    std::string answer;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"python prints, cuts, checks and notes", "python",
       R"({"printed":"  done\n","cut":"the last 200 lines","check":[{"name":"Title 1",)"
       R"("message":"font is Arial"}],"notes":{"a":[1,2]}})",
       "done\n\n(the last 200 lines)\n\nCheck: \u2022 Title 1: font is Arial\n\n"
       "Notes: {\"a\":[1,2]}"},
      {"python printed only white space", "python", R"({"printed":" \n\t"})",
       "(the code printed nothing)"},
      {"python printed something else than a text", "python",
       R"({"printed":5,"check":"Nothing off the template on this slide.","notes":"kept"})",
       "(the code printed nothing)\n\nCheck: Nothing off the template on this slide.\n\n"
       "Notes: kept"},
      {"python answer that is not JSON", "python", "Traceback: boom", "Traceback: boom"},
      {"web search with sources", "web_search",
       R"({"sources":[{"title":"A","url":"https://a"},{"url":"https://b"}]})",
       "A\nhttps://a\n\nhttps://b"},
      {"web fetch with a links line", "web_fetch",
       "Page text\nLinks: [{\"title\":\"T\",\"url\":\"https://t\"}]", "T\nhttps://t"},
      {"web search whose provider named no pages", "web_search", R"({"sources":[]})",
       "The provider didn't say which pages."},
      {"web search in plain text", "web_search", "no results", "no results"},
      {"check answering its sentence", "check_slide", "Nothing off the template on this slide.",
       "Nothing off the template on this slide."},
      {"check answering two findings", "check_slide",
       R"([{"name":"Title 1","message":"font is Arial"},{"name":7}])",
       "\u2022 Title 1: font is Arial\n\u2022 ?: "},
      {"check answering no findings", "check_slide", "[]", ""},
      {"check answering another JSON value", "check_slide", R"({"a":1})", "{\"a\":1}"},
      {"icons inserted with nothing to say", "insert_icon", "{}", "Check: null"},
      {"icons inserted with a check and notes", "insert_icon", R"({"check":[],"notes":["a"]})",
       "Check: \n\nNotes: [\"a\"]"},
      {"icons inserted answering an array", "insert_icon", R"([{"notes":1}])", "Check: null"},
      {"icons found", "search_icons",
       R"({"icons":[{"icon":"star","tags":"favourite, rating"},{"icon":1}]})",
       "star (favourite, rating)\n? ()"},
      {"no icons found and no note", "search_icons", R"({"icons":[]})", "null"},
      {"no icons found with a note", "search_icons", R"({"icons":[],"note":"try plant"})",
       "try plant"},
      {"no icons found with a note that is not a text", "search_icons",
       R"({"note":{"try":"plant"}})", "{\"try\":\"plant\"}"},
      {"a JSON object is pretty-printed", "get_slide", R"({"shapes":[{"ref":"s1:2"}],"w":720})",
       "{\n  \"shapes\": [\n    {\n      \"ref\": \"s1:2\"\n    }\n  ],\n  \"w\": 720\n}"},
      {"a JSON number stays as it is", "get_slide", "42", "42"},
      {"a JSON string stays as written", "get_layout", "\"x\"", "\"x\""},
      {"plain text stays as it is", "edit_shapes", "Done, except: shape s1:2: gone",
       "Done, except: shape s1:2: gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatToolCall call = summary_call(c.tool, R"js({"code":"print(1)"})js", 3);
    const ToolLine line = tool_result_summary(call, text_answer(c.answer));
    EXPECT_EQ(line.output, c.output);
    EXPECT_EQ(line.state, ToolLineState::Done);
    EXPECT_EQ(line.title, tool_activity_line(call, c.answer).done);
  }
}

TEST(ToolSummary, the_title_is_the_done_sentence_read_from_the_answers_text_items) {
  const ChatToolCall call = summary_call("get_selection", "{}");
  const ToolLine line = tool_result_summary(
      call, std::vector<ContentItem>{TextItem{"[{\"ref\":\"s1:2\"},"}, TextItem{"{}]"}});
  EXPECT_EQ(line.title, "Read the selection: 2 shapes");
  EXPECT_EQ(line.output, "[\n  {\n    \"ref\": \"s1:2\"\n  },\n  {}\n]");
  EXPECT_EQ(line.id, 5u);
}

TEST(ToolSummary, a_readable_picture_adds_a_note_after_the_summary) {
  struct Case {
    std::string name;
    ImageItem picture;
    bool noted;
  };
  using Source = ImageItem::Source;
  const std::vector<Case> cases = {
      {"base64 that decodes", {Source::base64, "iVBORw0KGgo=", "image/png"}, true},
      {"base64 with two padding characters", {Source::base64, "QQ==", "image/png"}, true},
      {"empty base64", {Source::base64, "", "image/png"}, true},
      {"raw bytes, even none", {Source::bytes, "", "image/png"}, true},
      {"base64 with a bad character", {Source::base64, "iVBO*w0K", "image/png"}, false},
      {"base64 without its padding", {Source::base64, "QQ", "image/png"}, false},
      {"base64 with stray bits", {Source::base64, "QR==", "image/png"}, false},
      {"padding inside", {Source::base64, "QQ==QQ==", "image/png"}, false},
      {"a picture given elsewhere", {Source::elsewhere, "https://a/p.png", "image/png"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolLine line = tool_result_summary(
        summary_call("get_slide", "{}"), std::vector<ContentItem>{TextItem{"slide"}, c.picture});
    EXPECT_EQ(line.output, c.noted ? "slide\n\n(and a picture)" : "slide");
  }
  // The first readable picture counts, wherever it stands.
  const ToolLine later = tool_result_summary(
      summary_call("get_slide", "{}"),
      std::vector<ContentItem>{ImageItem{Source::base64, "%%", ""}, TextItem{"slide"},
                               ImageItem{Source::bytes, "\x89PNG", "image/png"}});
  EXPECT_EQ(later.output, "slide\n\n(and a picture)");
}

TEST(ToolSummary, a_long_summary_is_clipped_after_the_picture_note) {
  const ToolLine line = tool_result_summary(
      summary_call("read", "{}"),
      std::vector<ContentItem>{TextItem{std::string(3995, 'a')},
                               ImageItem{ImageItem::Source::bytes, "x", "image/png"}});
  EXPECT_EQ(line.output, std::string(3995, 'a') + "\n\n(an\u2026");
  const ToolLine exact =
      tool_result_summary(summary_call("read", "{}"), text_answer(std::string(4001, 'b')));
  EXPECT_EQ(exact.output, std::string(4000, 'b') + "\u2026");
}

TEST(ToolSummary, a_finding_is_written_member_by_member_with_its_reference_last_when_asked) {
  const CheckFinding font{"Title 1", "font is Arial", FontFix{"Arial", false}, 3, 268,
                          7,         CheckKind::font};
  EXPECT_EQ(json::write(finding_json(font, false, 268)),
            R"({"rule":"Font","shape":7,"name":"Title 1","message":"font is Arial",)"
            R"("fixable":true})");
  EXPECT_EQ(json::write(finding_json(font, true, 268)),
            R"({"rule":"Font","shape":7,"name":"Title 1","message":"font is Arial",)"
            R"("fixable":true,"ref":"s268:7"})");
  struct Case {
    CheckKind kind;
    CheckFix fix;
    std::string rule;
    bool fixable;
  };
  const std::vector<Case> cases = {
      {CheckKind::color, ColorFix{"#FF0000", 5, 0.4f, core::ColorTarget::fill}, "Color", true},
      {CheckKind::title_position, TitleBoxFix{{10, 20, 600, 80}}, "Title position", true},
      {CheckKind::off_slide, NoFix{}, "Off the slide", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const json::Value object =
        finding_json(CheckFinding{"Box", "m", c.fix, 1, 9, 4294967295u, c.kind}, false, 9);
    EXPECT_EQ(object["rule"], c.rule);
    EXPECT_EQ(object["fixable"], c.fixable);
    EXPECT_EQ(object["shape"], 4294967295u);
  }
}

}  // namespace
}  // namespace corvella::agent
