// The tool dispatcher on a deck of the simulated presentation program: each tool through
// `run_tool_call`, with what it changes in the deck, the undo entries, the view and the touched
// shapes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>

#include "agent/chat/dispatcher.h"
#include "agent/chat/shape_refs.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "bridge/application.h"
#include "deck_host/deck_host.h"
#include "deck_host/program_input.h"
#include "desktop/desktop.h"
#include "desktop/image.h"
#include "desktop/win32.h"
#include "fixture.h"
#include "fs/client.h"
#include "hostsim/pptx.h"
#include "json/json.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;

// Runs the assistant's tools against a simulated presentation program and checks what each call
// leaves behind. Arguments written as JSON are parsed by `call`, passed with `state` and `deck` to
// `run_tool_call`, and `answer` folds the reply or its error into one string to compare. Tests
// then look at the simulated host (shapes, shown slide, undo entries, journal) and at `state`
// (touched shapes above all). Tests start from a deck of two slides, `slide` and `second`, with
// the first one shown. The last test needs no deck: it runs the file tools in a workspace folder
// of its own.
class DispatcherTest : public windows::testing::SlideToolsTest {
 protected:
  // The view is set to slide 1 after the second slide is added, because a call that names no slide
  // works on the shown one and many tests count on that being `slide`.
  DispatcherTest() {
    // What add_shape and edit_shapes draw is judged by the slide code runner.
    sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
    windows::set_ui_application(app.get());
    second = &host.add_slide(*presentation);
    host.go_to_slide(*presentation, 1);
  }
  // Unregisters the application before the base fixture's members are destroyed, so that no
  // pointer to `app` outlives it.
  ~DispatcherTest() override { windows::set_ui_application(nullptr); }

  // Malformed JSON here is a mistake in the test itself, so it throws instead of coming back as a
  // tool's refusal. Repeated keys survive the parse (`keep_all`), which lets the tool see them and
  // answer "duplicate field `slide`" itself.
  ToolReply call(std::string_view name, std::string_view arguments) {
    auto parsed = json::parse(arguments, {.duplicates = json::Duplicates::keep_all});
    if (!parsed) throw std::runtime_error(parsed.error().text());
    return run_tool_call(state, name, *parsed, deck);
  }

  // The answer's one text, or "error: " and its error.
  std::string answer(std::string_view name, std::string_view arguments) {
    ToolReply reply = call(name, arguments);
    // The prefix keeps a refusal from being mistaken for an answer with the same words, so one
    // string comparison covers both outcomes.
    if (!reply) return "error: " + reply.error();
    return join_text_items(*reply);
  }

  // The slide has to be the one that holds the shape: the ref joins both ids, as in "s268:7" for
  // shape 7 on the slide with id 268.
  std::string ref(const hostsim::Slide& on, const hostsim::Shape& shape) const {
    return windows::format_shape_ref(on.slide_id, shape.id);
  }

  windows::BridgeDeckHost deck;
  // One state serves all calls of a test, so what one call leaves in it (touched shapes, a cached
  // template, slide aliases) is there for the next. Each test gets a new one with its fixture.
  ToolState state;
  hostsim::Slide* second = nullptr;
};

TEST_F(DispatcherTest, get_selection_answers_the_selected_shapes_with_their_refs) {
  hostsim::Shape& box = add(10, 20, 300, 40, {.type = hostsim::mso::TextBox});
  box.name = "Title note";
  box.text_frame.text = "Hello";
  hostsim::Shape& other = add(400, 20, 100, 50);
  // Selected in the reverse of the order they were added, so the checks below show that the answer
  // follows the selection and not the slide's own order.
  select({&other, &box});

  const json::Value shapes = json::parse(answer("get_selection", "{}")).value();
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0]["ref"], ref(*slide, other));
  EXPECT_EQ(shapes[1]["ref"], ref(*slide, box));
  EXPECT_EQ(shapes[1]["text"], "Hello");
  // Reading must leave no trace: an undo entry here would give the user a step that undoes
  // nothing.
  EXPECT_EQ(host.undo_entry_count(), 0u);
  EXPECT_TRUE(state.touched_shapes.empty());
}

TEST_F(DispatcherTest, edit_shapes_changes_both_shapes_in_one_undo_entry_and_touches_them) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  hostsim::Shape& b = add(200, 10, 100, 50);
  EXPECT_EQ(
      answer("edit_shapes", fmt::format(R"({{"shapes":["{}","{}"],"top":80,"fill":"#FF0000"}})",
                                        ref(*slide, a), ref(*slide, b))),
      "Done.");
  EXPECT_FLOAT_EQ(a.top, 80);
  EXPECT_FLOAT_EQ(b.top, 80);
  // Two properties on two shapes make four changes, yet a single undo has to take them all back.
  EXPECT_EQ(host.undo_entry_count(), 1u);
  EXPECT_EQ(state.touched_shapes,
            (TouchedShapes{{slide->slide_id, a.id}, {slide->slide_id, b.id}}));
}

TEST_F(DispatcherTest, edit_shapes_notes_what_it_could_not_do_and_goes_on) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  // A well-formed ref on a slide that exists, with a shape id that doesn't: it passes the parsing
  // of refs and fails only when the shape is looked up.
  const std::string missing = fmt::format("s{}:999", slide->slide_id);
  // The missing shape comes first in the list, so the move of `a` from 10 to 5 shows that the tool
  // went on after the failure.
  EXPECT_EQ(answer("edit_shapes",
                   fmt::format(R"({{"shapes":["{}","{}"],"left":5}})", missing, ref(*slide, a))),
            fmt::format("Done, except: there is no shape {}", missing));
  EXPECT_FLOAT_EQ(a.left, 5);
}

// 200,000 refs where six shapes exist: refused at once, before the deck is asked for any; at
// the limit the call runs, and its answer is cut for the model with a note of what was left out.
TEST_F(DispatcherTest, edit_shapes_refuses_more_refs_than_a_slide_holds_and_answers_are_cut) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  // Ids count up from 1000, far from that of the one real shape, so none of these refs finds
  // anything: `refs(3)` gives shapes 1000, 1001 and 1002 of the shown slide.
  const auto refs = [&](std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i)
      list += fmt::format("{}\"s{}:{}\"", i == 0 ? "" : ",", slide->slide_id, 1000 + i);
    return list;
  };
  // Refused before the deck is asked anything: nothing in the host's journal. The time bound
  // only rules out a hang; reading the 200,000 refs takes 0.35 s under the sanitizers and more
  // than 2 s on a loaded machine.
  const std::string too_many = fmt::format(R"({{"shapes":[{}],"delete":true}})", refs(200000));
  // Emptied just before the call, so that the size of 0 checked below speaks of the refused call
  // alone.
  host.journal().clear();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(answer("edit_shapes", too_many),
            "error: give at most 10000 shapes' refs at once, not 200000");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(host.journal().size(), 0u);

  // Exactly 10000 refs is still allowed. None of them exists, so the list of exceptions grows far
  // past the length an answer may have, which is what brings on the cut.
  ToolReply many = bounded_tool_reply(
      call("edit_shapes", fmt::format(R"({{"shapes":[{}],"left":5}})", refs(10000))));
  ASSERT_TRUE(many);
  const std::string text = join_text_items(*many);
  EXPECT_TRUE(text.starts_with("Done, except: there is no shape ")) << text.substr(0, 80);
  EXPECT_TRUE(
      std::regex_search(text, std::regex(R"(\n\n\[cut here: \d+ more characters left out\]$)")))
      << text.substr(text.size() - 80);
  // The 60 is room for the note that follows the cut text. The note takes 39 characters besides
  // its number, so 45 with a number of six digits.
  EXPECT_LE(text.size(), tool_answer_characters + 60);
  // No ref named `a`, so it must still stand where it was added.
  EXPECT_FLOAT_EQ(a.left, 10);
  // Errors are cut by the same rule as answers: of 120000 characters the first 100000 stay and the
  // note counts the other 20000.
  EXPECT_EQ(bounded_tool_reply(std::unexpected(std::string(120000, 'x'))).error(),
            std::string(100000, 'x') + "\n\n[cut here: 20000 more characters left out]");
}

TEST_F(DispatcherTest, deleting_shapes_is_one_undo_entry_and_touches_nothing) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  a.name = "A";
  hostsim::Shape& b = add(200, 10, 100, 50);
  b.name = "B";
  EXPECT_EQ(answer("edit_shapes", fmt::format(R"({{"shapes":["{}","{}"],"delete":true}})",
                                              ref(*slide, a), ref(*slide, b))),
            "Done.");
  // The shapes are looked up on the slide by the names given above, not through `a` and `b`, which
  // refer to shapes that were just deleted.
  EXPECT_EQ(slide->find("A"), nullptr);
  EXPECT_EQ(slide->find("B"), nullptr);
  EXPECT_EQ(host.undo_entry_count(), 1u);
  // A deleted shape can't be pointed at afterwards, so it must not be recorded as touched.
  EXPECT_TRUE(state.touched_shapes.empty());
}

TEST_F(DispatcherTest, edit_shapes_refusals_leave_the_deck_alone) {
  hostsim::Shape& a = add(10, 10, 100, 50);
  const std::string a_ref = ref(*slide, a);
  // Each case breaks one rule. 1e39 is valid JSON but beyond the largest float (about 3.4e38), so
  // it stands for a number that is no longer finite as a float. A negative width is named as
  // negative even at that size. An unknown key such as "colour" counts as no change at all, and a
  // null `delete` is a wrong type, not an absent field.
  const struct {
    std::string arguments;
    std::string expected;
  } cases[] = {
      {R"({"shapes":[]})", "give at least one shape's ref"},
      {R"({"shapes":["s1:2","7"],"left":1})",
       R"(a shape is its ref from get_slide ("s268:7"), not "7")"},
      {fmt::format(R"({{"shapes":["{}"],"colour":"Accent 1"}})", a_ref),
       "give something to change: text, left, top, width, height, fill, outline, text_color, "
       "font_size, bold, bullets or delete"},
      {fmt::format(R"({{"shapes":["{}"],"left":1e39}})", a_ref),
       "left, top, width and height must be finite numbers of points"},
      {fmt::format(R"({{"shapes":["{}"],"width":-1e39}})", a_ref),
       "width and height can't be negative"},
      {fmt::format(R"({{"shapes":["{}"],"font_size":1e39}})", a_ref),
       "font_size must be between 1 and 400 points"},
      {fmt::format(R"({{"shapes":["{}"],"fill":"purple"}})", a_ref),
       R"(unknown color "purple": use a theme color such as "Accent 2" or "Accent 1, lighter 40%", "none", or #RRGGBB)"},
      {fmt::format(R"({{"shapes":["{}"],"delete":null}})", a_ref),
       "invalid type: null, expected a boolean"},
  };
  // All cases run on the same deck and state, so the checks after the loop cover them together:
  // one refusal that changed something would show there.
  for (const auto& c : cases) {
    EXPECT_EQ(answer("edit_shapes", c.arguments), "error: " + c.expected) << c.arguments;
  }
  EXPECT_FLOAT_EQ(a.left, 10);
  EXPECT_EQ(host.undo_entry_count(), 0u);
  EXPECT_TRUE(state.touched_shapes.empty());
}

TEST_F(DispatcherTest, add_shape_adds_on_the_shown_slide_and_answers_its_snapshot) {
  // The call below names no slide, so the shape must land on slide 2 because that one is shown.
  host.go_to_slide(*presentation, 2);
  const json::Value added =
      json::parse(answer("add_shape", R"({"kind":"rectangle","name":"Box","left":10,"top":20,)"
                                      R"("width":100,"height":50,"text":"Hi","fill":"Accent 2"})"))
          .value();
  auto box = second->find("Box");
  ASSERT_NE(box, nullptr);
  EXPECT_FLOAT_EQ(box->top, 20);
  // The snapshot's ref has to name the new shape itself, since it is what a later call would use
  // to edit it.
  EXPECT_EQ(added["ref"], ref(*second, *box));
  EXPECT_EQ(added["fill"], "Accent 2");
  EXPECT_EQ(host.undo_entry_count(), 1u);
  EXPECT_EQ(state.touched_shapes, (TouchedShapes{{second->slide_id, box->id}}));

  // Without a chat turn after it the entry empties the touched shapes.
  auto entry = run_tool_call_entry(
      state, "add_shape",
      json::parse(R"({"kind":"oval","slide":1,"left":0,"top":0,"width":5,"height":5})").value(),
      deck);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_TRUE(state.touched_shapes.empty());
  // `"slide":1` outweighs the view, which is still on slide 2: the oval is the first shape on
  // `slide`.
  EXPECT_EQ(slide->shapes.size(), 1u);
}

TEST_F(DispatcherTest, a_drawing_whose_words_cannot_be_read_is_refused_and_taken_back) {
  hostsim::Shape& words = add(40, 140, 300, 60, {.type = hostsim::mso::TextBox});
  words.name = "Words";
  words.text_frame.text = "Quarterly revenue";
  const std::string shape = fmt::format(R"("shapes":["{}"])", ref(*slide, words));
  // Both ways of drawing are tried against both reasons for refusal, because taking back differs:
  // a new shape has to disappear, an edited one has to get its old values again. At left 900 the
  // added box would reach 1100 points and the edited one 1200, past the slide's right edge.
  const struct {
    std::string_view tool;
    std::string arguments;
    std::string_view reason;
  } cases[] = {
      {"add_shape",
       R"({"kind":"text box","name":"Tiny","left":40,"top":300,"width":200,"height":40,)"
       R"("text":"Small words","font_size":4})",
       R"(Tiny sets "Small words" at 4 pt)"},
      {"add_shape",
       R"({"kind":"rectangle","name":"Past","left":900,"top":300,"width":200,"height":40,)"
       R"("text":"Past the edge"})",
       "Past stands off the slide"},
      {"edit_shapes", "{" + shape + R"(,"font_size":4})",
       R"(Words sets "Quarterly revenue" at 4 pt)"},
      {"edit_shapes", "{" + shape + R"(,"left":900})", "Words stands off the slide"},
  };
  // The cases share one slide, so each depends on the one before having been fully taken back. A
  // shape left over from a refused `add_shape` would raise the count from 1 to 2.
  for (const auto& c : cases) {
    const std::string answered = answer(c.tool, c.arguments);
    // Only the start is compared; the answer may go on after the sentence that says nothing was
    // changed.
    EXPECT_TRUE(answered.starts_with(fmt::format(
        "error: what {} drew doesn't fit where it stands: {}. Nothing on the slide was changed",
        c.tool, c.reason)))
        << answered;
    EXPECT_EQ(slide->shapes.size(), 1u) << c.arguments;
    EXPECT_FLOAT_EQ(words.left, 40) << c.arguments;
    EXPECT_EQ(host.undo_entry_count(), 0u) << "its undo entry taken back: " << c.arguments;
    EXPECT_TRUE(state.touched_shapes.empty());
  }
}

TEST_F(DispatcherTest, add_shape_refuses_a_frame_that_is_not_finite_and_a_slide_beyond_32_bits) {
  EXPECT_EQ(answer("add_shape", R"({"kind":"oval","left":1e39,"top":0,"width":5,"height":5})"),
            "error: left, top, width and height must be finite numbers of points");
  // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1 and the oval would land on the first
  // slide, so the number must be refused before it is narrowed.
  EXPECT_EQ(
      answer("add_shape", R"({"kind":"oval","slide":4294967297,"left":0,"top":0,)"
                          R"("width":5,"height":5})"),
      R"(error: a slide is its number ("3") or its id from get_slide ("s268"), not 4294967297)");
  EXPECT_EQ(answer("add_shape", R"({"kind":"oval","left":0,"top":0,"width":5})"),
            "error: missing field `height`");
  // Both slides are checked, since a wrongly read slide number could have put the shape on either.
  EXPECT_TRUE(slide->shapes.empty());
  EXPECT_TRUE(second->shapes.empty());
  EXPECT_EQ(host.undo_entry_count(), 0u);
}

TEST_F(DispatcherTest, arrange_shows_the_slide_first_runs_the_tool_and_answers_the_selection) {
  hostsim::Shape& a = host.add_shape(*second, {.left = 10, .top = 10, .width = 100, .height = 40});
  hostsim::Shape& b =
      host.add_shape(*second, {.left = 300, .top = 200, .width = 100, .height = 40});
  // The shapes stand on slide 2 while slide 1 is shown. The check makes sure of that start,
  // without which the change of view below would prove nothing.
  ASSERT_EQ(host.current_slide(), slide);
  const std::string answered = answer(
      "arrange", fmt::format(R"({{"command":"stack_vertically","gap":10,"shapes":["{}","{}"]}})",
                             ref(*second, a), ref(*second, b)));
  // The refs come back in the order they were given, and `notice` is null when the command has
  // nothing to remark.
  EXPECT_EQ(answered, fmt::format(R"({{"notice":null,"selected":["{}","{}"]}})", ref(*second, a),
                                  ref(*second, b)));
  EXPECT_EQ(host.current_slide(), second);
  // The tops differ by one height and the gap, 40 + 10 = 50. The absolute value leaves open which
  // of the two ends up above.
  EXPECT_FLOAT_EQ(std::abs(a.top - b.top), 50) << "stacked 10 points apart";
  EXPECT_EQ(host.undo_entry_count(), 1u);
  EXPECT_EQ(state.touched_shapes,
            (TouchedShapes{{second->slide_id, a.id}, {second->slide_id, b.id}}));
}

TEST_F(DispatcherTest, arrange_refuses_shapes_of_two_slides_and_unknown_commands) {
  hostsim::Shape& a = add(10, 10, 100, 40);
  hostsim::Shape& b = host.add_shape(*second, {.left = 300, .top = 200});
  // A selection made beforehand, so that the end of the test can show that a refused call neither
  // selects its own shapes nor clears what the user had selected.
  select({&a});
  EXPECT_EQ(answer("arrange", fmt::format(R"({{"command":"align_left","shapes":["{}","{}"]}})",
                                          ref(*slide, a), ref(*second, b))),
            "error: arrange works on the shapes of one slide");
  // Command names are matched exactly, letter case included.
  EXPECT_EQ(answer("arrange",
                   fmt::format(R"({{"command":"Align_Left","shapes":["{}"]}})", ref(*slide, a))),
            "error: no arrange command named Align_Left");
  EXPECT_EQ(answer("arrange", R"({"command":"align_left","shapes":[]})"),
            "error: give at least one shape's ref");
  // Arguments may also come as an array of the fields in order, and then the array must be
  // complete: two elements are refused where ten are expected.
  EXPECT_EQ(answer("arrange", R"(["align_left",[]])"),
            "error: invalid length 2, expected struct Arrange with 10 elements");
  EXPECT_EQ(host.selected_shapes(), std::vector<hostsim::Shape*>{&a});
  EXPECT_EQ(host.current_slide(), slide);
  EXPECT_FLOAT_EQ(b.left, 300);
  EXPECT_TRUE(state.touched_shapes.empty());
}

TEST_F(DispatcherTest, slide_tools_answer_their_refusals_and_the_deck_hosts_errors) {
  // These cases fix the exact wording of each refusal. 4294967299 is 2^32 + 3 and must not be
  // taken for slide 3. Slide 7 is an acceptable number that this deck of two doesn't have, so it
  // gets a different answer. A query of blanks counts as none, and tool names are matched with
  // their letter case.
  const struct {
    std::string_view name;
    std::string_view arguments;
    std::string expected;
  } cases[] = {
      {"get_slide", R"({"slide":"s999"})",
       "there is no slide s999 in this presentation (deleted?)"},
      {"get_slide", R"({"slide":"s256","slide":"s257"})", "duplicate field `slide`"},
      {"get_slide", R"({"slide":4294967299})",
       R"(a slide is its number ("3") or its id from get_slide ("s268"), not 4294967299)"},
      {"get_slide", R"({"slide":7})", "there is no slide 7; the deck has 2"},
      {"get_layout", "null", "missing field `layout`"},
      {"get_layout", R"({"layout":"Title"})", R"(the template has no layout named "Title")"},
      {"search_icons", R"({"query":"  "})", "give what the icon should show"},
      // Outside a chat there is no workspace for the long tools.
      {"python", R"j({"code":"print(1)"})j", "making the workspace: no chat is open"},
      {"insert_icon", "{}", "making the workspace: no chat is open"},
      {"read", "{}", "the file tools: no chat is open"},
      {"Get_Slide", "{}", "no tool named Get_Slide"},
      {"slide_image", "{}", "no tool named slide_image"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(c.name, c.arguments), "error: " + c.expected) << c.name << " " << c.arguments;
  }
  // The deck's own template: the shown slide departs from it nowhere.
  EXPECT_EQ(answer("check_slide", "[]"), "Nothing off the template on this slide.");
}

TEST_F(DispatcherTest, get_layout_answers_the_brief_of_the_slide_a_named_layout_gives) {
  templates::TemplateIndex index;
  index.slide_size = {960, 540};
  templates::Master master;
  master.name = "Brand";
  templates::Layout layout;
  layout.name = "Title Slide";
  templates::Placeholder title;
  title.kind = "ctrTitle";
  title.name = "Title 1";
  title.frame = templates::Frame{48, 30, 864, 60};
  // A copy of the title that differs only in its kind. Its absence from the answer below can
  // therefore come only from that kind, not from its name or frame.
  templates::Placeholder date = title;
  date.kind = "dt";
  layout.placeholders = {title, date};
  master.layouts = {layout};
  index.masters = {master};
  // Puts the index where the tool looks for a template it has already read, so the answer comes
  // from this small template and not from the deck's own.
  state.cached_template = std::optional<templates::SharedTemplateIndex>(
      std::make_shared<const templates::TemplateIndex>(index));
  // The layout is found by "master / layout" without regard to letter case. The "ctrTitle"
  // placeholder is answered with the role "title", and the whole text is compared, so the order of
  // the fields and the form of numbers such as 960.0 are fixed too.
  EXPECT_EQ(answer("get_layout", R"({"layout":"brand / title slide"})"),
            R"({"master":"Brand","layout":"Title Slide","size":{"width":960.0,"height":540.0},)"
            R"("content_area":null,"guides":[],"decorations":[],"shapes":[{"name":"Title 1",)"
            R"("kind":"placeholder","role":"title","left":48.0,"top":30.0,"width":864.0,)"
            R"("height":60.0}]})");
  // The layout's name alone isn't enough: once a master is named, it has to match as well.
  EXPECT_EQ(answer("get_layout", R"({"layout":"Other / Title Slide"})"),
            R"(error: the template has no layout named "Other / Title Slide")");
}

TEST_F(DispatcherTest, get_slide_answers_the_slides_facts_and_its_picture) {
  hostsim::Shape& box = add(10, 20, 300, 40);
  box.text_frame.text = "Revenue";
  select({&box});

  ToolReply reply = call("get_slide", "{}");
  ASSERT_TRUE(reply) << reply.error();
  // The facts come first as text and the picture second; the size is asserted because the lines
  // below index both items.
  ASSERT_EQ(reply->size(), 2u);
  const json::Value facts = json::parse(std::get<TextItem>((*reply)[0]).text).value();
  EXPECT_EQ(facts["slide"], 1);
  EXPECT_EQ(facts["id"], fmt::format("s{}", slide->slide_id));
  EXPECT_EQ(facts["slides"], 2);
  EXPECT_EQ(facts["master"], "Office Theme");
  ASSERT_EQ(facts["shapes"].size(), 1u);
  EXPECT_EQ(facts["shapes"][0]["ref"], ref(*slide, box));
  EXPECT_EQ(facts["shapes"][0]["text"], "Revenue");
  EXPECT_EQ(std::get<ImageItem>((*reply)[1]).media_type, "image/png");
}

// The program's export runs once for a slide as it stands: an unchanged slide is answered with
// the picture taken before, a changed one is pictured again.
TEST_F(DispatcherTest, get_slide_exports_a_slide_again_only_once_it_changed) {
  hostsim::Shape& box = add(10, 20, 300, 40);
  box.text_frame.text = "Revenue";
  const auto exports = [&] { return host.journal().calls_of("Export").size(); };
  const auto picture = [&](const ToolReply& reply) {
    return std::get<ImageItem>((*reply)[1]).data;
  };
  ToolReply first = call("get_slide", R"({"slide":"1"})");
  ASSERT_TRUE(first && first->size() == 2u);
  const std::size_t after_first = exports();
  // How many exports one picture takes is left open. The later checks compare with this count and
  // not with a fixed number.
  EXPECT_GE(after_first, 1u);
  ToolReply again = call("get_slide", R"({"slide":"1"})");
  ASSERT_TRUE(again && again->size() == 2u);
  EXPECT_EQ(exports(), after_first);
  EXPECT_EQ(picture(again), picture(first));
  // The text is among the slide's facts, so this change is visible without the picture being
  // compared.
  box.text_frame.text = "Costs";
  ToolReply changed = call("get_slide", R"({"slide":"1"})");
  ASSERT_TRUE(changed && changed->size() == 2u);
  EXPECT_GT(exports(), after_first);
}

// A deck with an unsaved change: its slide's picture is taken again only once the program took
// input for a window other than the pane's, or a tool that may change the deck ran; without the
// watch of that input, on every call.
TEST_F(DispatcherTest, an_unsaved_decks_picture_is_kept_until_input_or_a_change_of_the_agents) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcW;
  for (const char16_t* name : {u"UnsavedTestSlide", u"UnsavedTestPane"}) {
    window_class.lpszClassName = name;
    RegisterClassExW(&window_class);
  }
  HWND slide_window = CreateWindowExW(0, u"UnsavedTestSlide", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                                      300, nullptr, nullptr, nullptr, nullptr);
  HWND pane_window = CreateWindowExW(0, u"UnsavedTestPane", u"", WS_POPUP | WS_VISIBLE, 400, 0, 200,
                                     300, nullptr, nullptr, nullptr, nullptr);
  const auto exports = [&] { return host.journal().calls_of("Export").size(); };
  // Counts the exports of a single `get_slide` call: 1 means that the slide was pictured anew, 0
  // that the kept picture was used.
  const auto read = [&] {
    const std::size_t before = exports();
    EXPECT_TRUE(call("get_slide", R"({"slide":"1"})"));
    return exports() - before;
  };
  // A posted message only waits in the queue; pumping delivers it, so that the input has happened
  // before the next read.
  const auto click = [&](HWND window) {
    PostMessageW(window, WM_LBUTTONDOWN, 0, 0);
    desk.pump();
  };
  add(10, 20, 300, 40);
  // The flag stays false for the whole test, so the deck is never one whose saved state could
  // vouch for the picture.
  presentation->saved = false;
  EXPECT_EQ(read(), 1u);
  EXPECT_EQ(read(), 1u) << "no watch: pictured on every call";

  windows::watch_program_input(u"UnsavedTestPane");
  // The first read after the watch starts exports once more, since input before that moment went
  // unseen. Only from this picture on can "no input since" be relied on.
  EXPECT_EQ(read(), 1u);
  EXPECT_EQ(read(), 0u) << "no input since";
  click(pane_window);
  EXPECT_EQ(read(), 0u) << "typing in the pane changes no slide";
  click(slide_window);
  EXPECT_EQ(read(), 1u) << "input for the deck's window";
  EXPECT_EQ(read(), 0u);
  (void)call("edit_shapes", R"({"shapes":[],"fill":"Accent 1"})");  // refused or not
  EXPECT_EQ(read(), 1u) << "a tool that may change the deck ran";
  EXPECT_TRUE(call("get_selection", "{}"));
  EXPECT_EQ(read(), 0u) << "a read changes nothing";
  windows::note_program_change();  // a command of the pane's
  EXPECT_EQ(read(), 1u);
  windows::stop_watching_program_input();
  // No input came since the last read, which would have meant 0 under the watch. Getting 1 shows
  // that without it every call pictures the slide again.
  EXPECT_EQ(read(), 1u);
  DestroyWindow(slide_window);
  DestroyWindow(pane_window);
  // `desk` is a local object, so it must be uninstalled before the test returns, and after the
  // windows made on it are destroyed.
  desktop::install(nullptr);
}

// A change the slide's facts don't show, a picture's image replaced at the same size: the slide
// is pictured again, whether the change is still unsaved or was saved since; a saved deck's
// unchanged slide is then answered with that picture.
TEST_F(DispatcherTest, get_slide_pictures_a_slide_again_after_a_change_its_facts_dont_show) {
  // Makes a tiny PNG of one pixel value. The shape's frame stays 480 by 270 whatever the image, so
  // only the picture can tell two of them apart.
  const auto solid = [](std::uint32_t pixel) {
    auto png = desktop::encode_png(desktop::Image(2, 2, pixel));
    if (!png) throw std::runtime_error(png.error());
    return std::string(png->begin(), png->end());
  };
  const auto photo_of = [](std::string data) {
    auto part = std::make_shared<hostsim::PackagePart>();
    part->data = std::move(data);
    return part;
  };
  const auto exports = [&] { return host.journal().calls_of("Export").size(); };
  const auto picture = [](const ToolReply& reply) { return std::get<ImageItem>((*reply)[1]).data; };
  // The process id in the name keeps test programs running at the same time out of each other's
  // files.
  const fs::path folder = fs::temp_directory_path() / fmt::format("picture-key-{}", ::getpid());
  fs::create_directories(folder);
  presentation->full_name = (folder / "Photo.pptx").string();
  hostsim::Shape& photo = host.add_shape(
      *slide, {.type = hostsim::mso::Picture, .left = 0, .top = 0, .width = 480, .height = 270});
  photo.part = photo_of(solid(0xFFFF0000));
  ASSERT_TRUE(hostsim::pptx::save_file(*presentation, presentation->full_name));

  ToolReply last = call("get_slide", R"({"slide":"1"})");
  ASSERT_TRUE(last && last->size() == 2u);
  const struct {
    const char* change;
    std::uint32_t pixel;
    bool saved_after;
  } cases[] = {
      {"replaced, not saved", 0xFF00FF00, false},
      {"replaced and saved", 0xFF0000FF, true},
  };
  // `last` moves on with each round, so each picture is compared with the one just before it: the
  // second case must differ from the first replacement, not only from the original image.
  for (const auto& [change, pixel, saved_after] : cases) {
    const std::size_t before = exports();
    photo.part = photo_of(solid(pixel));
    presentation->saved = false;  // as the program marks every change
    if (saved_after) {
      // The file is written before the flag is set, so that `saved` is true only once the file
      // holds the new image.
      ASSERT_TRUE(hostsim::pptx::save_file(*presentation, presentation->full_name));
      presentation->saved = true;
    }
    ToolReply again = call("get_slide", R"({"slide":"1"})");
    ASSERT_TRUE(again && again->size() == 2u) << change;
    EXPECT_GT(exports(), before) << change;
    EXPECT_TRUE(picture(again) != picture(last)) << change;  // (pictures too long to print)
    last = std::move(again);
  }
  // The last case left the deck saved and already pictured, so the next call should find its
  // picture and add no export.
  const std::size_t saved_exports = exports();
  ToolReply unchanged = call("get_slide", R"({"slide":"1"})");
  ASSERT_TRUE(unchanged && unchanged->size() == 2u);
  EXPECT_EQ(exports(), saved_exports);
  EXPECT_TRUE(picture(unchanged) == picture(last));
  fs::remove_all(folder);
}

TEST_F(DispatcherTest, search_icons_answers_the_icon_search_as_compact_json) {
  const json::Value found =
      json::parse(answer("search_icons", R"({"query":"rocket","top":1})")).value();
  ASSERT_EQ(found["icons"].size(), 1u);
  EXPECT_EQ(found["icons"][0]["icon"], "rocket");
}

TEST_F(DispatcherTest, the_tool_member_parses_borrows_and_prefixes_errors) {
  // Only the beginning is compared (`rfind` at position 0 tests for a prefix), since the parser's
  // own words follow it.
  EXPECT_EQ(
      tool_member_answer("get_slide", "", deck).rfind("error: the arguments aren't JSON: ", 0), 0u);
  EXPECT_EQ(tool_member_answer("Get_Selection", "{}", deck), "error: no tool named Get_Selection");
  EXPECT_EQ(tool_member_answer("get_selection", "{}", deck), "[]");
  EXPECT_EQ(
      tool_member_answer("get_slide", R"({"slide":4294967299})", deck),
      R"(error: a slide is its number ("3") or its id from get_slide ("s268"), not 4294967299)");
  {
    // While `chat` holds the state, a second borrow fails, and a tool that needs the state answers
    // that it is busy instead of waiting. The end of this block gives the state back, which the
    // borrow after it confirms.
    auto chat = borrow_chat_state();
    ASSERT_TRUE(chat);
    EXPECT_FALSE(borrow_chat_state());
    EXPECT_EQ(tool_member_answer("get_selection", "{}", deck), "error: Still busy, try again.");
    // slide_image needs neither JSON nor the chat state.
    EXPECT_TRUE(tool_member_answer("slide_image", "not json", deck).starts_with("png 1280x720 "));
  }
  EXPECT_TRUE(borrow_chat_state());
  // The log keeps the arguments as they were received, even when they aren't JSON.
  EXPECT_EQ(log_texts().back(), "Tool slide_image not json");
}

TEST_F(DispatcherTest, the_tool_call_record_numbers_calls_and_finds_their_slide) {
  ChatSession chat;
  host.go_to_slide(*presentation, 2);
  // Without a slide argument the shown one is recorded. A number is taken as it is, so 3 stands
  // although the deck has two slides, while an id is looked up and turned into its number. An
  // unknown id or a word gives none, and `edit_shapes` gives none even when a slide is passed.
  const struct {
    std::string_view name;
    std::string arguments;
    std::optional<std::uint32_t> slide;
  } cases[] = {
      {"get_slide", "{}", 2},
      {"get_slide", R"({"slide":3})", 3},
      {"check_slide", R"({"slide":"3"})", 3},
      {"python", fmt::format(R"({{"code":"x","slide":"s{}"}})", slide->slide_id), 1},
      {"get_slide", R"({"slide":"s4242"})", std::nullopt},
      {"get_slide", R"({"slide":"third"})", std::nullopt},
      {"edit_shapes", R"({"slide":1})", std::nullopt},
  };
  std::uint32_t number = 0;
  for (const auto& c : cases) {
    const json::Value arguments = json::parse(c.arguments).value();
    // `chat` does the numbering: the calls get 1 to 7 in turn, and those whose slide isn't found
    // use up a number too.
    const ChatToolCall record = tool_call_record(chat, c.name, arguments, deck);
    EXPECT_EQ(record, new_chat_tool_call(++number, c.name, arguments, c.slide)) << c.arguments;
  }
}

TEST_F(DispatcherTest, shape_ref_helpers_follow_aliases_and_record_what_was_kept) {
  const std::int32_t old_id = 4242;
  // The two aliases form a chain, 4242 to 5000 to the slide's present id, so following just one
  // step would stop at 5000. The third belongs to another deck: if the deck's name were ignored,
  // the present id would lead on to 1 and the first check would fail.
  state.slide_aliases[{"Deck.pptx", old_id}] = 5000;
  state.slide_aliases[{"Deck.pptx", 5000}] = slide->slide_id;
  state.slide_aliases[{"Other.pptx", slide->slide_id}] = 1;
  const std::vector<ShapeRef> refs = {{old_id, 2}, {slide->slide_id, 3}};
  EXPECT_FALSE(refs_leave_slide(state, refs, slide->slide_id, deck)) << "replaced twice";
  EXPECT_TRUE(refs_leave_slide(state, refs, second->slide_id, deck));
  // An id without an alias comes back unchanged.
  EXPECT_EQ(follow_slide_aliases(state, second->slide_id, deck), second->slide_id);

  // The first bad ref is the one named: "s1" has no shape part, and "nope" after it isn't
  // mentioned.
  EXPECT_EQ(parse_shape_ref_list(std::vector<std::string>{"s1:2", "s1", "nope"}).error(),
            R"(a shape is its ref from get_slide ("s268:7"), not "s1")");
  TouchedShapes touched;
  // The two edits differ in shape id and in the flag; the one with true is left out of the touched
  // shapes.
  const std::vector<windows::ShapeEdit> edits = {{1, 2, true, {}}, {1, 3, false, {}}};
  add_edited_shapes(touched, edits);
  EXPECT_EQ(touched, (TouchedShapes{{1, 3}}));
  // A text that is present but empty stays an empty string; only an absent one becomes null.
  EXPECT_EQ(json::write(optional_text_value(std::string())), R"("")");
  EXPECT_EQ(json::write(optional_text_value(std::nullopt)), "null");
  // Letter case is ignored beyond ASCII as well, but an accent still makes a different letter.
  EXPECT_TRUE(same_text_ignoring_case("\u00c9t\u00c9", "\u00e9t\u00e9"));
  EXPECT_TRUE(same_text_ignoring_case("\u00c9T\u00c9", "\u00e9t\u00e9"));
  EXPECT_FALSE(same_text_ignoring_case("\u00c9", "e"));
}

}  // namespace
}  // namespace corvella::agent

namespace corvella::agent {
namespace {

// A chat's file tools run through its workspace's file helper in the sandbox; a new workspace
// (another chat) gets tools of its own.
TEST(FileToolDispatch, a_chats_file_tools_work_in_its_workspace_through_the_helper) {
  // Recorded before the first tool call, because the file tools do their work through this
  // program.
  fs_client::record_helper_program_path(std::filesystem::path(CORVELLA_FS_PROGRAM));
  const auto base = std::filesystem::canonical(std::filesystem::temp_directory_path()) /
                    ("corvella-dispatch-files-" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  ToolState state;
  // The test doesn't create this folder, and anything left under `base` was just removed, so the
  // successful write below also shows that the workspace is made when needed.
  state.workspace = base / "chats" / "1" / "workspace";
  auto wrote =
      run_tool_call(state, "write", json::parse(R"({"path":"a.md","content":"one"})").value());
  ASSERT_TRUE(wrote) << wrote.error();
  auto read = run_tool_call(state, "read", json::parse(R"({"path":"a.md"})").value());
  ASSERT_TRUE(read) << read.error();
  EXPECT_NE(join_text_items(*read).find("one"), std::string::npos);
  // This copy keeps the first chat's tools alive, so the comparison further down can't be misled
  // by new tools that happen to get the same address.
  const auto first = state.file_tools;

  state.workspace = base / "chats" / "2" / "workspace";
  // The same relative path that was readable a moment ago must not be found now: it is resolved in
  // the second chat's workspace, where nothing was written.
  auto missing = run_tool_call(state, "read", json::parse(R"({"path":"a.md"})").value());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("a.md"), std::string::npos) << missing.error();
  EXPECT_NE(state.file_tools, first);
  // Lets go of the second chat's tools before the folders they work in are deleted.
  state.file_tools.reset();
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace corvella::agent
