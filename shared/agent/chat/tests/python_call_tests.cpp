// The chat's python calls carried out end to end with the real runner in the real sandbox, over
// a deck host whose copy of the deck is the sample deck: the request's four kinds, the slide put
// in (a new one after the current slide, an edited one in place of the old), and the refusals.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/chat/dispatcher.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "deck_host/deck_host.h"
#include "json/json.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;
using windows::DeckResult;

// A deck of two slides (ids 256 and 257) showing the second; its copy is the sample deck.
class PythonDeck final : public windows::DeckHost {
 public:
  // Copies go into `scratch`, which the test sets up first.
  explicit PythonDeck(const fs::path& scratch) : scratch_(scratch) {}

  struct Placed {
    std::string file;
    std::int32_t where = 0;  // the slide after which, or the slide id replaced
    bool file_there = false;
    bool operator==(const Placed&) const = default;
  };
  mutable std::vector<Placed> inserted;
  mutable std::vector<Placed> replaced;

  std::optional<windows::DeckIdentity> deck_identity() const override {
    return windows::DeckIdentity{"C:\\Deck.pptx", "Deck.pptx", ""};
  }
  DeckResult<void> tag_new_chat_deck(std::string_view) const override { return {}; }
  std::optional<templates::SharedTemplateIndex> current_deck_template() const override {
    return std::nullopt;
  }
  windows::Styles template_look_roles(std::uint64_t) const override { return {}; }
  DeckResult<windows::SlideFacts> read_slide_facts(std::int32_t) const override {
    return windows::SlideFacts{};
  }
  DeckResult<std::int32_t> current_slide_index() const override { return 2; }
  DeckResult<std::vector<std::uint8_t>> slide_picture(std::int32_t, std::int32_t) const override {
    return std::vector<std::uint8_t>{};
  }
  DeckResult<std::vector<windows::ShapeDescription>> describe_selection() const override {
    return std::vector<windows::ShapeDescription>{};
  }
  DeckResult<std::vector<std::string>> replace_slide_shapes(
      const std::vector<windows::ShapeEdit>&) const override {
    return std::vector<std::string>{};
  }
  DeckResult<windows::ShapeDescription> insert_new_shapes(std::int32_t,
                                                          const windows::NewShape&) const override {
    return windows::ShapeDescription{};
  }
  DeckResult<windows::ToolRunResult> select_on_slide(std::int32_t, const std::vector<std::int32_t>&,
                                                     std::string_view) const override {
    return windows::ToolRunResult{};
  }
  DeckResult<std::vector<windows::CheckFinding>> slide_template_findings(
      std::int32_t) const override {
    return std::vector<windows::CheckFinding>{};
  }
  DeckResult<windows::DeckCopy> save_deck_copy() const override {
    const fs::path copy = scratch_ / ("copy-" + std::to_string(++copies_) + ".pptx");
    fs::copy_file(fs::path(CORVELLA_SOURCE_DIR) / "hostsim/app/decks/sample.pptx", copy);
    return windows::DeckCopy{copy.string(), true};
  }
  DeckResult<std::int32_t> insert_slide_from_file(std::string_view, std::string_view file,
                                                  std::int32_t after) const override {
    inserted.push_back({std::string(file), after, fs::is_regular_file(file)});
    return 300;
  }
  DeckResult<std::int32_t> slide_at_index(std::int32_t number) const override {
    if (number < 1 || number > 2) return std::unexpected(std::string("no such slide"));
    return 255 + number;
  }
  DeckResult<std::int32_t> slide_index(std::int32_t slide_id) const override {
    return slide_id - 255;
  }
  DeckResult<std::int32_t> replace_slide_from_file(std::string_view, std::string_view file,
                                                   std::int32_t slide_id) const override {
    replaced.push_back({std::string(file), slide_id, fs::is_regular_file(file)});
    return 301;
  }
  void deck_log(std::string_view) const override {}

 private:
  const fs::path& scratch_;
  mutable int copies_ = 0;
};

class PythonCall : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
    scratch_ = fs::path(::testing::TempDir()) / ("python-call-" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    state_.workspace = scratch_ / "chat";
  }
  void TearDown() override { fs::remove_all(scratch_); }

  json::Value answer(std::string_view arguments) {
    ToolReply reply = run_tool_call(state_, "python", *json::parse(arguments), deck_);
    EXPECT_TRUE(reply) << reply.error();
    if (!reply) return nullptr;
    return *json::parse(std::get<TextItem>(reply->at(0)).text);
  }

  fs::path scratch_;
  PythonDeck deck_{scratch_};
  ToolState state_;
};

TEST_F(PythonCall, code_that_touches_no_slide_runs_without_the_deck) {
  EXPECT_EQ(answer(R"j({"code": "print(6 * 7)"})j"), (json::Value{{"printed", "42\n"}}));
  EXPECT_TRUE(fs::is_directory(scratch_ / "chat" / "skills"));  // the workspace was prepared
  // A code that uses the deck reads the copy, on the current slide.
  EXPECT_EQ(answer(R"j({"code": "print(len(prs.slides), slide is not None)"})j"),
            (json::Value{{"printed", "2 True\n"}}));
  EXPECT_TRUE(deck_.inserted.empty() && deck_.replaced.empty());
}

TEST_F(PythonCall, a_new_slide_goes_in_after_the_current_one) {
  const json::Value placed =
      answer(R"j({"code": "print('made')", "layout": "Title and Content"})j");
  EXPECT_EQ(placed["changed"], true);
  EXPECT_EQ(placed["slide"], "s300");
  EXPECT_EQ(placed["printed"], "made\n");
  ASSERT_EQ(deck_.inserted.size(), 1u);
  EXPECT_EQ(deck_.inserted[0].where, 2);
  EXPECT_TRUE(deck_.inserted[0].file_there);
  EXPECT_TRUE(deck_.inserted[0].file.ends_with("/slide.pptx"));
  // The job folder is gone once the slide is in.
  EXPECT_FALSE(fs::exists(fs::path(deck_.inserted[0].file).parent_path()));
}

TEST_F(PythonCall, an_edited_slide_replaces_the_old_one_and_an_unchanged_one_stays) {
  const json::Value unchanged = answer(R"j({"code": "print(len(slide.shapes))", "slide": 1})j");
  EXPECT_EQ(unchanged["changed"], false);
  EXPECT_TRUE(deck_.replaced.empty());

  const json::Value edited = answer(
      R"j({"code": "from pptx.util import Pt\nslide.shapes.add_textbox(Pt(1), Pt(1), Pt(9), Pt(9))", "slide": 1})j");
  EXPECT_EQ(edited["changed"], true);
  EXPECT_EQ(edited["slide"], "s301");
  ASSERT_EQ(deck_.replaced.size(), 1u);
  EXPECT_EQ(deck_.replaced[0].where, 256);
  EXPECT_TRUE(deck_.replaced[0].file_there);
  // The old id now stands for the new slide.
  EXPECT_EQ(state_.slide_aliases.at({"C:\\Deck.pptx", 256}), 301);
}

TEST_F(PythonCall, refusals_come_before_anything_runs) {
  struct Case {
    std::string arguments;
    std::string text;
  };
  const std::vector<Case> cases = {
      {R"j({"code": "  \n"})j", "give the Python code to run"},
      {R"j({"code": "x = 1", "layout": "Nope"})j", "the deck has no layout Nope"},
      {R"j({"code": "x = 1", "layout": "Blank", "slide": 1})j",
       "give `layout` for a new slide or `slide` for an existing one, not both"},
      {R"j({"code": "x = 1", "slide": 9})j", "no such slide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolReply reply = run_tool_call(state_, "python", *json::parse(c.arguments), deck_);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.text);
  }
  ToolState outside;
  ToolReply reply = run_tool_call(outside, "python", *json::parse(R"j({"code": "x = 1"})j"), deck_);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "python isn't available yet");
}

}  // namespace
}  // namespace corvella::agent
