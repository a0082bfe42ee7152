// The sentences, pictures and texts of a tool call's line in the chat.
#include "agent/chat/tool_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/chat/arguments.h"
#include "agent/tools/sandbox/python_request.h"

namespace corvella::agent {
namespace {

// EXPECT_TRUE records a bad text without leaving the function, so a default Value is returned in
// place of dereferencing a failed parse.
json::Value args_of(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

// The slide is handed over apart from the arguments, as the record keeps it. The id is fixed at 1
// because the tests using this helper look at sentences and icons only.
ChatToolCall call_of(std::string_view name, std::string_view args,
                     std::optional<std::uint32_t> slide = std::nullopt) {
  return new_chat_tool_call(1, name, args_of(args), slide);
}

// The count is of units, not bytes: 4000 rockets make 16000 bytes of UTF-8.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += unit;
  return text;
}

// Each row is run twice, with its answer and without one, and its running sentence is then turned
// into the failed one. A new tool or a changed verb therefore has to agree in tool_activity_line
// and in failed_sentence_of_running.
TEST(ToolLines, each_tool_has_its_running_done_and_failed_sentences_and_picture) {
  struct Case {
    // Matched in exact case: "Read" gets the general "Running Read", just as a name without
    // sentences of its own, such as render, does.
    std::string tool;
    // A member that is missing or of the wrong type is replaced by general words: edit with the
    // path 7 says "a file", and move without its `to` says "?". An empty string counts as given,
    // so the kind "" leaves nothing after the article. The string "true" is not the boolean, so
    // edit_shapes with it says "Changing" and not "Deleting".
    std::string args;
    // The number the titles name for get_slide, insert_icon, check_slide and an edit by python. It
    // comes from the call record, not from the arguments: get_slide with {} and 4 says "slide 4",
    // and without a number it says "the slide".
    std::optional<std::uint32_t> slide;
    // Changes the done sentence alone. For get_selection the elements of the array are counted:
    // two give "2 shapes", one "1 shape", none "nothing selected", and a text that is no JSON
    // gives the sentence without a count.
    std::optional<std::string> answer;
    // The sentences stand in the order running, done, failed, followed by the icon.
    ActivityTexts texts;
  };
  using enum ToolIcon;
  // For python the arguments decide first: a layout alone is a build, a slide alone an edit, and
  // both together, or blank or missing code, give the general "Running Python". With neither, the
  // words in the code decide, and a skill and attachments can be named together. In the answer,
  // {"inserted":7} puts the number into "Built slide 7", while "7" as a string doesn't. For
  // web_search a count of 4 is told as "4 times", while 1 and 2.5 are left out; web_fetch likewise
  // names 3 pages but says "a web page" for 1 and 2.5.
  const std::vector<Case> cases = {
      {"read",
       R"({"path":"notes.md"})",
       {},
       {},
       {"Reading notes.md\u2026", "Read notes.md", "Failed to read notes.md", Look}},
      {"write",
       "{}",
       {},
       {},
       {"Writing a file\u2026", "Wrote a file", "Failed to write a file", Edit}},
      {"edit",
       R"({"path":7})",
       {},
       {},
       {"Editing a file\u2026", "Edited a file", "Failed to edit a file", Edit}},
      {"delete",
       R"({"path":"x"})",
       {},
       {},
       {"Deleting x\u2026", "Deleted x", "Failed to delete x", Edit}},
      {"move",
       R"({"from":"notes.md"})",
       {},
       {},
       {"Moving notes.md to ?\u2026", "Moved notes.md to ?", "Failed to move notes.md to ?", Edit}},
      {"move",
       "{}",
       {},
       {},
       {"Moving a file to ?\u2026", "Moved a file to ?", "Failed to move a file to ?", Edit}},
      {"list",
       "{}",
       {},
       {},
       {"Listing the workspace\u2026", "Listed the workspace", "Failed to list the workspace",
        Look}},
      {"list",
       R"({"path":"docs"})",
       {},
       {},
       {"Listing the workspace's docs\u2026", "Listed the workspace's docs",
        "Failed to list the workspace's docs", Look}},
      {"search",
       R"({"pattern":"a+b"})",
       {},
       {},
       {"Searching the workspace for \"a+b\"\u2026", "Searched the workspace for \"a+b\"",
        "Failed to search the workspace for \"a+b\"", Search}},
      {"get_slide",
       "{}",
       4,
       {},
       {"Reading slide 4\u2026", "Read slide 4", "Failed to read slide 4", Look}},
      {"get_slide",
       "{}",
       {},
       {},
       {"Reading the slide\u2026", "Read the slide", "Failed to read the slide", Look}},
      {"get_selection",
       "{}",
       {},
       "[{},{}]",
       {"Reading the selection\u2026", "Read the selection: 2 shapes",
        "Failed to read the selection", Look}},
      {"get_selection",
       "{}",
       {},
       "[{}]",
       {"Reading the selection\u2026", "Read the selection: 1 shape",
        "Failed to read the selection", Look}},
      {"get_selection",
       "{}",
       {},
       "[]",
       {"Reading the selection\u2026", "Read the selection: nothing selected",
        "Failed to read the selection", Look}},
      {"get_selection",
       "{}",
       {},
       "PowerPoint: busy",
       {"Reading the selection\u2026", "Read the selection", "Failed to read the selection", Look}},
      {"get_layout",
       R"({"layout":"Title Only"})",
       {},
       {},
       {"Reading the \"Title Only\" layout\u2026", "Read the \"Title Only\" layout",
        "Failed to read the \"Title Only\" layout", Look}},
      {"get_layout",
       "{}",
       {},
       {},
       {"Reading the \"?\" layout\u2026", "Read the \"?\" layout",
        "Failed to read the \"?\" layout", Look}},
      {"edit_shapes",
       R"({"shapes":["s268:7"],"delete":true})",
       {},
       {},
       {"Deleting 1 shape\u2026", "Deleted 1 shape", "Failed to delete 1 shape", Edit}},
      {"edit_shapes",
       R"({"delete":true})",
       {},
       {},
       {"Deleting 0 shapes\u2026", "Deleted 0 shapes", "Failed to delete 0 shapes", Edit}},
      {"edit_shapes",
       R"({"shapes":["a","b"],"delete":"true"})",
       {},
       {},
       {"Changing 2 shapes\u2026", "Changed 2 shapes", "Failed to change 2 shapes", Edit}},
      {"add_shape",
       R"({"kind":"oval"})",
       {},
       {},
       {"Adding an oval\u2026", "Added an oval", "Failed to add an oval", Edit}},
      {"add_shape",
       R"({"kind":"Oval"})",
       {},
       {},
       {"Adding a Oval\u2026", "Added a Oval", "Failed to add a Oval", Edit}},
      {"add_shape",
       R"({"kind":"rounded rectangle"})",
       {},
       {},
       {"Adding a rounded rectangle\u2026", "Added a rounded rectangle",
        "Failed to add a rounded rectangle", Edit}},
      {"add_shape",
       "{}",
       {},
       {},
       {"Adding a shape\u2026", "Added a shape", "Failed to add a shape", Edit}},
      {"add_shape",
       R"({"kind":""})",
       {},
       {},
       {"Adding a \u2026", "Added a ", "Failed to add a ", Edit}},
      {"arrange",
       R"({"command":"grid_rows","shapes":["a","b","c"]})",
       {},
       {},
       {"Running grid rows on 3 shapes\u2026", "Ran grid rows on 3 shapes",
        "Failed to run grid rows on 3 shapes", Edit}},
      {"arrange",
       "{}",
       {},
       {},
       {"Running a layout tool on 0 shapes\u2026", "Ran a layout tool on 0 shapes",
        "Failed to run a layout tool on 0 shapes", Edit}},
      {"search_icons",
       R"({"query":"rocket"})",
       {},
       R"({"icons":[{},{},{}]})",
       {"Searching icons for \"rocket\"\u2026", "Found 3 icons for \"rocket\"",
        "Failed to search icons for \"rocket\"", Look}},
      {"search_icons",
       R"({"query":"rocket"})",
       {},
       R"({"icons":[{}]})",
       {"Searching icons for \"rocket\"\u2026", "Found 1 icon for \"rocket\"",
        "Failed to search icons for \"rocket\"", Look}},
      {"search_icons",
       "{}",
       {},
       R"({"icons":[]})",
       {"Searching icons for \"?\"\u2026", "Found no icons for \"?\"",
        "Failed to search icons for \"?\"", Look}},
      {"search_icons",
       R"({"query":"x"})",
       {},
       "give what the icon should show",
       {"Searching icons for \"x\"\u2026", "Searched icons for \"x\"",
        "Failed to search icons for \"x\"", Look}},
      {"insert_icon",
       R"({"icons":"star"})",
       2,
       {},
       {"Adding an icon to slide 2\u2026", "Added an icon to slide 2",
        "Failed to add an icon to slide 2", Edit}},
      {"insert_icon",
       R"({"icons":["star"]})",
       2,
       {},
       {"Adding an icon to slide 2\u2026", "Added an icon to slide 2",
        "Failed to add an icon to slide 2", Edit}},
      {"insert_icon",
       R"({"icons":["a","b","c"]})",
       2,
       {},
       {"Adding 3 icons to slide 2\u2026", "Added 3 icons to slide 2",
        "Failed to add 3 icons to slide 2", Edit}},
      {"insert_icon",
       R"({"icons":[]})",
       {},
       {},
       {"Adding 0 icons to the slide\u2026", "Added 0 icons to the slide",
        "Failed to add 0 icons to the slide", Edit}},
      {"check_slide",
       "{}",
       5,
       "Nothing off the template on this slide.",
       {"Checking slide 5\u2026", "Checked slide 5: nothing off the template",
        "Failed to check slide 5", Check}},
      {"check_slide",
       "{}",
       5,
       "[{},{}]",
       {"Checking slide 5\u2026", "Checked slide 5: 2 findings", "Failed to check slide 5", Check}},
      {"check_slide",
       "{}",
       5,
       "[{}]",
       {"Checking slide 5\u2026", "Checked slide 5: 1 finding", "Failed to check slide 5", Check}},
      {"check_slide",
       "{}",
       5,
       "[]",
       {"Checking slide 5\u2026", "Checked slide 5: 0 findings", "Failed to check slide 5", Check}},
      {"web_search",
       R"({"query":"slide tips"})",
       {},
       {},
       {"Searching the web for \"slide tips\"\u2026", "Searched the web for \"slide tips\"",
        "Failed to search the web for \"slide tips\"", Search}},
      {"web_search",
       R"({"searches":4})",
       {},
       R"({"sources":[{"url":"https://a.example"},{"title":"B","url":"https://b.example"}]})",
       {"Searching the web\u2026", "Searched the web 4 times: 2 sources",
        "Failed to search the web", Search}},
      {"web_search",
       R"({"searches":1})",
       {},
       "no pages",
       {"Searching the web\u2026", "Searched the web", "Failed to search the web", Search}},
      {"web_search",
       R"({"searches":2.5})",
       {},
       "Links: [{\"url\":\"https://a.example\"}]",
       {"Searching the web\u2026", "Searched the web: 1 source", "Failed to search the web",
        Search}},
      {"web_fetch",
       R"({"url":"https://www.example.com/a/b?q=1#top"})",
       {},
       {},
       {"Reading example.com\u2026", "Read example.com", "Failed to read example.com", Web}},
      {"web_fetch",
       R"({"pages":3})",
       {},
       {},
       {"Reading 3 web pages\u2026", "Read 3 web pages", "Failed to read 3 web pages", Web}},
      {"web_fetch",
       R"({"pages":1})",
       {},
       {},
       {"Reading a web page\u2026", "Read a web page", "Failed to read a web page", Web}},
      {"web_fetch",
       R"({"pages":2.5})",
       {},
       {},
       {"Reading a web page\u2026", "Read a web page", "Failed to read a web page", Web}},
      {"python",
       R"js({"code":"x()","layout":" Title Only "})js",
       {},
       R"js({"inserted":7})js",
       {"Building a slide on Title Only\u2026", "Built slide 7 on Title Only",
        "Failed to build a slide on Title Only", Slide}},
      {"python",
       R"js({"code":"x()","layout":"Title Only"})js",
       {},
       R"js({"inserted":"7"})js",
       {"Building a slide on Title Only\u2026", "Built a slide on Title Only",
        "Failed to build a slide on Title Only", Slide}},
      {"python",
       R"js({"code":"x()","slide":"3"})js",
       3,
       R"js({"unchanged":null})js",
       {"Editing slide 3\u2026", "Ran code on slide 3: nothing changed", "Failed to edit slide 3",
        Slide}},
      {"python",
       R"js({"code":"x()","slide":3})js",
       3,
       R"js({"inserted":1})js",
       {"Editing slide 3\u2026", "Edited slide 3", "Failed to edit slide 3", Slide}},
      {"python",
       R"js({"code":"print(open('attachments/report.pdf').read())"})js",
       {},
       {},
       {"Reading the attached files\u2026", "Read the attached files",
        "Failed to read the attached files", Look}},
      {"python",
       R"js({"code":"to_markdown('x')"})js",
       {},
       {},
       {"Reading the attached files\u2026", "Read the attached files",
        "Failed to read the attached files", Look}},
      {"python",
       R"js({"code":"to_markdown(open('skills/SKILL.md'))"})js",
       {},
       {},
       {"Reading a skill and the attached files\u2026", "Read a skill and the attached files",
        "Failed to read a skill and the attached files", Look}},
      {"python",
       R"js({"code":"open('SKILL.md')"})js",
       {},
       {},
       {"Reading a skill\u2026", "Read a skill", "Failed to read a skill", Look}},
      {"python",
       R"js({"code":"open('SKILL.md'); open('attachments/a')"})js",
       {},
       {},
       {"Reading a skill and the attached files\u2026", "Read a skill and the attached files",
        "Failed to read a skill and the attached files", Look}},
      {"python",
       R"js({"code":"print(len(prs.slides))"})js",
       {},
       {},
       {"Reading the deck\u2026", "Read the deck", "Failed to read the deck", Look}},
      {"python",
       R"js({"code":"print(1 + 1)"})js",
       {},
       {},
       {"Running Python\u2026", "Ran Python", "Failed to run Python", Look}},
      {"python",
       R"({"code":"   "})",
       {},
       {},
       {"Running Python\u2026", "Ran Python", "Failed to run Python", Look}},
      {"python",
       R"js({"code":"x()","layout":"L","slide":"3"})js",
       {},
       {},
       {"Running Python\u2026", "Ran Python", "Failed to run Python", Look}},
      {"python",
       R"({"layout":"L"})",
       {},
       {},
       {"Running Python\u2026", "Ran Python", "Failed to run Python", Look}},
      {"render",
       "{}",
       {},
       {},
       {"Running render\u2026", "Ran render", "Failed to run render", Look}},
      {"Read",
       R"({"path":"x"})",
       {},
       {},
       {"Running Read\u2026", "Ran Read", "Failed to run Read", Look}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args + " " + c.answer.value_or("(no answer)"));
    const ChatToolCall call = call_of(c.tool, c.args, c.slide);
    const ActivityTexts texts = tool_activity_line(call, c.answer);
    EXPECT_EQ(texts, c.texts);
    // The running and failed sentences never read the answer.
    const ActivityTexts without = tool_activity_line(call, std::nullopt);
    // The done sentence is left out of this comparison because it may lose its count without the
    // answer, as "Read the selection: 2 shapes" does.
    EXPECT_EQ(without.running, c.texts.running);
    EXPECT_EQ(without.failed, c.texts.failed);
    EXPECT_EQ(without.icon, c.texts.icon);
    // A line stored failed with its running title is shown with its failed one.
    EXPECT_EQ(failed_sentence_of_running(c.texts.running), c.texts.failed);
  }
  // Only a running title has a failed form. This one is a done title, and the next has the
  // ellipsis of a running title but a verb that no tool uses.
  EXPECT_EQ(failed_sentence_of_running("Edited slide 1"), std::nullopt);
  EXPECT_EQ(failed_sentence_of_running("Pondering slide 1\u2026"), std::nullopt);
}

TEST(ToolLines, done_sentences_that_read_the_answer_take_their_plain_form_without_one) {
  // With no answer this reads the same as with the answer that nothing is off the template,
  // whereas an empty array of findings says "0 findings".
  EXPECT_EQ(tool_activity_line(call_of("check_slide", "{}", 5), std::nullopt).done,
            "Checked slide 5: nothing off the template");
  EXPECT_EQ(tool_activity_line(call_of("get_selection", "{}"), std::nullopt).done,
            "Read the selection");
  // The 3 comes from the arguments and so stays; what goes missing without an answer is the number
  // of sources after the colon.
  EXPECT_EQ(tool_activity_line(call_of("web_search", R"({"searches":3})"), std::nullopt).done,
            "Searched the web 3 times");
  // The new slide's number is known only from the answer, so the sentence falls back from "Built
  // slide 7 on" to "Built a slide on".
  EXPECT_EQ(
      tool_activity_line(call_of("python", R"({"code":"x","layout":"L"})"), std::nullopt).done,
      "Built a slide on L");
}

TEST(ToolLines, clipping_counts_characters_not_bytes) {
  struct Case {
    std::string name;
    std::string text;
    std::string clipped;
  };
  // One character that takes four bytes in UTF-8. A limit of 4000 bytes would already cut after
  // 1000 of them.
  const std::string rocket = "\U0001F680";
  // The ellipsis comes on top of the limit: 4001 characters become 4000 and the ellipsis. In the
  // mixed text the accented letter is one of the 4000, which leaves room for 3999 of the 4000 b's,
  // although that letter takes two bytes.
  const std::vector<Case> cases = {
      {"4000 characters stay", repeated("a", 4000), repeated("a", 4000)},
      {"4001 lose the last", repeated("a", 4001), repeated("a", 4000) + "\u2026"},
      {"4000 four-byte characters stay", repeated(rocket, 4000), repeated(rocket, 4000)},
      {"4001 four-byte characters are cut between characters", repeated(rocket, 4001),
       repeated(rocket, 4000) + "\u2026"},
      {"a mixed text", "\u00e9" + repeated("b", 4000), "\u00e9" + repeated("b", 3999) + "\u2026"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_tool_text(c.text), c.clipped);
  }
}

TEST(ToolLines, a_line_shows_the_calls_input_and_carries_what_it_is_given) {
  struct Case {
    std::string name;
    std::string tool;
    std::string args;
    std::string input;
  };
  // Arguments are written as name, colon and value, joined by line feeds with none at the end. The
  // code of a python call takes the place of that list only when it is a string, so a null code
  // brings the list back. The code keeps its own line feed at the end, and 10000 characters of it
  // are cut to 4000 and the ellipsis.
  const std::vector<Case> cases = {
      {"python shows its code alone", "python", R"({"slide":"3","code":"print(1)\n","layout":"L"})",
       "print(1)\n"},
      {"python without code shows its arguments", "python", R"({"slide":3,"code":null})",
       "slide: 3\ncode: null"},
      {"strings as they are, other values as compact JSON", "read",
       R"({"path":"notes.md","limit":20,"range":{"from":1,"to":[2,3]}})",
       "path: notes.md\nlimit: 20\nrange: {\"from\":1,\"to\":[2,3]}"},
      {"members in the order sent", "arrange", R"({"shapes":["s1:2"],"command":"swap"})",
       "shapes: [\"s1:2\"]\ncommand: swap"},
      {"arguments that are not an object show nothing", "arrange", R"(["swap",["s1:2"]])", ""},
      {"a long code is clipped", "python", "{\"code\":\"" + repeated("x", 10000) + "\"}",
       repeated("x", 4000) + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatToolCall call = new_chat_tool_call(9, c.tool, args_of(c.args), std::nullopt);
    // State, title and output are passed through as given, so the title need not be one of the
    // tool's sentences. The input and the icon are worked out from the call.
    const ToolLine line = tool_line(call, ToolLineState::Done, "title", "output");
    EXPECT_EQ(line.input, c.input);
    EXPECT_EQ(line.id, 9u);
    EXPECT_EQ(line.state, ToolLineState::Done);
    EXPECT_EQ(line.title, "title");
    EXPECT_EQ(line.output, "output");
    // Compared with tool_activity_line and not with a fixed icon, so the table of sentences stays
    // the one place that spells out which tool has which icon.
    EXPECT_EQ(line.icon, tool_activity_line(call, std::nullopt).icon);
  }
}

TEST(ToolLines, a_call_record_keeps_a_deep_copy_of_the_arguments) {
  json::Value args = args_of(R"({"b":{"c":[1,2]},"a":null})");
  ChatToolCall call = new_chat_tool_call(3, "render", args, 8);
  // Changes the caller's value two levels down after the record was made. If the record shared the
  // inner array, the 3 would show up in the text compared next.
  args["b"]["c"].push_back(3);
  // The b before the a also shows that members keep the order they were sent in, which the input
  // of a tool line relies on.
  EXPECT_EQ(json::write(call.args), R"({"b":{"c":[1,2]},"a":null})");
  EXPECT_EQ(call.name, "render");
  EXPECT_EQ(call.slide, 8u);
  EXPECT_EQ(call.id, 3u);
}

TEST(ToolLines, the_host_of_a_link_is_shown_without_scheme_path_or_www) {
  struct Case {
    std::string url;
    std::string host;
  };
  const std::vector<Case> cases = {
      {"https://www.example.com/a/b?q=1", "example.com"},
      {"example.com:8080/x", "example.com:8080"},
      {"http://host?x=1", "host"},
      {"http://host#top", "host"},
      {"www", "www"},
      {"www.", ""},
      {"https://WWW.example.com", "WWW.example.com"},
      {"", ""},
      {"a://b://c/d", "b:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(link_host(c.url), c.host);
  }
}

TEST(ToolLines, sources_are_read_from_a_json_result_or_from_its_links_line) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<WebSource> sources;
  };
  // A text that is JSON gives sources only through the `sources` member of an object, so a bare
  // array gives none even when its elements have a url. An element must be an object with a url,
  // while its title is optional: the title 3 is not a string and becomes empty. In other text the
  // first line that begins with "Links: " decides alone. If it holds an object, the result is
  // empty although a good array follows on the next line.
  const std::vector<Case> cases = {
      {"JSON sources, elements without a url skipped",
       R"({"sources":[{"title":"A","url":"https://a"},{"url":"https://b","title":3},)"
       R"({"title":"C"},"https://d"]})",
       {{"A", "https://a"}, {"", "https://b"}}},
      {"JSON without sources", R"({"results":[]})", {}},
      {"a JSON array", R"([{"url":"https://a"}])", {}},
      {"the first links line only",
       "Found:\r\nLinks: [{\"url\":\"https://a\"}]\r\nLinks: []",
       {{"", "https://a"}}},
      {"a first links line that is not an array",
       "Links: {\"url\":\"https://a\"}\nLinks: [{\"url\":\"https://b\"}]",
       {}},
      {"a links line must begin the line", "see Links: [{\"url\":\"https://a\"}]", {}},
      {"plain text", "nothing here", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result_sources(c.text), c.sources);
  }
  // The texts are joined by line feeds before the links line is looked for.
  EXPECT_EQ(
      source_count({TextItem{"Found two."}, ImageItem{ImageItem::Source::base64, "", "image/png"},
                    TextItem{"Links: [{\"url\":\"https://a\"},{\"url\":\"https://b\"}]"}}),
      2u);
}

TEST(ToolLines, counts_and_places_read_as_the_titles_use_them) {
  // Zero takes the plural; 1 alone takes the singular.
  EXPECT_EQ(shapes_text(0), "0 shapes");
  EXPECT_EQ(shapes_text(1), "1 shape");
  EXPECT_EQ(shapes_text(12), "12 shapes");
  // A path turns the place into a possessive, which is how the list titles come to say "the
  // workspace's docs".
  EXPECT_EQ(workspace_place("docs/a.md", "the workspace"), "the workspace's docs/a.md");
  EXPECT_EQ(workspace_place(std::nullopt, "the workspace"), "the workspace");
  // The count is a signed 64-bit integer taken as it is, so negatives pass. 9223372036854775807 is
  // the largest that fits, and one more gives no count and does not wrap to a negative one. 7.0 is
  // refused although it is whole, and an array is refused because the member is looked up in an
  // object.
  EXPECT_EQ(inserted_count(args_of(R"({"inserted":-4})")), -4);
  EXPECT_EQ(inserted_count(args_of(R"({"inserted":9223372036854775807})")), 9223372036854775807);
  EXPECT_EQ(inserted_count(args_of(R"({"inserted":9223372036854775808})")), std::nullopt);
  EXPECT_EQ(inserted_count(args_of(R"({"inserted":7.0})")), std::nullopt);
  EXPECT_EQ(inserted_count(args_of("[7]")), std::nullopt);
}

TEST(ToolLines, a_python_call_is_sorted_by_its_layout_and_slide) {
  struct Case {
    std::string name;
    std::string args;
    std::optional<sandbox::Target> target;  // none: refused with `refusal`
    std::string refusal;
  };
  // The first row has a usable layout as well, yet the blank code is what gets reported, so a
  // request without code is refused whatever else it holds. A layout of blanks counts as not given
  // and doesn't clash with a slide, and a real one is trimmed, U+00A0 included. `after` is read as
  // a slide reference, so "s9" is the slide with id 9. By position, the fourth element is the
  // slide.
  const std::vector<Case> cases = {
      {"blank code", R"({"code":" \n ","layout":"L"})", {}, "give the Python code to run"},
      {"a blank layout with a slide", R"({"code":"x","layout":"  ","slide":3})",
       sandbox::ExistingSlide{SlideRef::number(3)}, ""},
      {"a layout and a slide",
       R"({"code":"x","layout":"L","slide":"3"})",
       {},
       "give `layout` for a new slide or `slide` for an existing one, not both"},
      {"a layout, trimmed", R"({"code":"x","layout":"\u00a0Title Only ","after":"s9"})",
       sandbox::NewSlide{"Title Only", SlideRef::id(9)}, ""},
      {"null means not given", R"({"code":"x","layout":null,"slide":null})", sandbox::NoDeck{}, ""},
      {"the positional form", R"(["x",null,null,"2"])", sandbox::ExistingSlide{SlideRef::number(2)},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto python = read_arguments<Python>(args_of(c.args));
    // Reading checks which members are there and their types; python_request then judges what they
    // mean together. Even the refused rows must pass this first stage, so a failure here ends the
    // test.
    ASSERT_TRUE(python) << python.error();
    auto request = sandbox::python_request(*python, std::nullopt);
    if (!c.target) {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error(), c.refusal);
      // A refused request holds an error and no target or code, so the comparisons below must not
      // be reached.
      continue;
    }
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->target, *c.target);
    EXPECT_EQ(request->code, python->code);
  }
  // These calls fail while the arguments are read, before python_request sees them: `code` is
  // required, and the number 1 is not converted to a string.
  EXPECT_EQ(read_arguments<Python>(args_of(R"js({"layout":"L"})js")).error(),
            "missing field `code`");
  EXPECT_EQ(read_arguments<Python>(args_of(R"js({"code":1})js")).error(),
            "invalid type: integer `1`, expected a string");
  // A slide that cannot be a reference, such as an object, is also refused at this stage.
  EXPECT_FALSE(read_arguments<Python>(args_of(R"({"code":"x","slide":{}})")));
  // The row by position above has four elements; a fifth is refused and not ignored, even when it
  // is null.
  EXPECT_FALSE(read_arguments<Python>(args_of(R"(["x",null,null,null,null])")));
}

}  // namespace
}  // namespace corvella::agent
