// A python call carried out end to end on the simulated presentation program through the add-in's
// deck host: the run in the real sandbox on a saved copy of the deck, the slide put in place of
// slide 2 in one undo step with the view moved to it and the old id kept as an alias, and the
// same run finished after the user switched to another presentation.
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent/chat/dispatcher.h"
#include "agent/chat/python_result.h"
#include "agent/chat/tool_call_step.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "bridge/application.h"
#include "deck_host/deck_host.h"
#include "fixture.h"
#include "json/json.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view add_box_code =
    "from pptx.util import Pt\n"
    "box = slide.shapes.add_textbox(Pt(40), Pt(40), Pt(200), Pt(50))\n"
    "box.name = 'Built'\n";

class PythonOnDeck : public windows::testing::SlideToolsTest {
 protected:
  PythonOnDeck() {
    sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
    host.add_shape(host.add_slide(*presentation), {.name = "Old"});
    host.activate(*presentation);
    windows::set_ui_application(app.get());
    scratch_ = fs::temp_directory_path() / ("python-deck-" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    state_.workspace = scratch_ / "workspace";
  }
  ~PythonOnDeck() override {
    windows::set_ui_application(nullptr);
    fs::remove_all(scratch_);
  }

  json::Value edit_slide_2() {
    json::Value arguments = json::Value::object();
    arguments["code"] = std::string(add_box_code);
    arguments["slide"] = 2;
    return arguments;
  }

  static bool holds_shape(const hostsim::Slide& slide, std::string_view name) {
    for (const auto& shape : slide.shapes) {
      if (shape->name == name) return true;
    }
    return false;
  }

  fs::path scratch_;
  windows::BridgeDeckHost deck_;
  ToolState state_;
};

TEST_F(PythonOnDeck, an_edited_slide_replaces_slide_2_in_one_undo_step_and_the_view_follows) {
  const std::int32_t old_id = presentation->slides[1]->slide_id;
  const std::size_t undo_before = host.undo_entry_count();

  ToolReply reply = run_tool_call(state_, "python", edit_slide_2(), deck_);
  ASSERT_TRUE(reply) << reply.error();
  const json::Value answer = *json::parse(std::get<TextItem>(reply->at(0)).text);
  EXPECT_EQ(answer["replaced"], 2);
  EXPECT_EQ(answer["check"], "Nothing off the template.");
  EXPECT_EQ(answer["slide"]["slide"], 2);
  EXPECT_EQ(reply->size(), 2u);  // and the slide's picture

  ASSERT_EQ(presentation->slides.size(), 2u);
  const hostsim::Slide& placed = *presentation->slides[1];
  EXPECT_TRUE(holds_shape(placed, "Old") && holds_shape(placed, "Built"));
  EXPECT_EQ(host.current_slide(), &placed);
  EXPECT_EQ(state_.slide_aliases.at({presentation->full_name, old_id}), placed.slide_id);
  EXPECT_EQ(answer["slide"]["id"], fmt::format("s{}", placed.slide_id));

  // One undo takes back the insertion and the deletion together.
  EXPECT_EQ(host.undo_entry_count(), undo_before + 1);
  ASSERT_TRUE(host.undo_last_entry());
  ASSERT_EQ(presentation->slides.size(), 2u);
  EXPECT_EQ(presentation->slides[1]->slide_id, old_id);
  EXPECT_FALSE(holds_shape(*presentation->slides[1], "Built"));
}

TEST_F(PythonOnDeck, a_run_finished_after_the_user_switched_decks_puts_the_slide_where_it_ran) {
  auto started = chat_tool_call_step(state_, "python", edit_slide_2(), deck_);
  ASSERT_TRUE(started) << started.error();
  hostsim::Presentation& other = host.new_presentation("Other.pptx");
  host.add_slide(other);
  host.activate(other);
  const hostsim::Slide* shown = host.current_slide();

  std::optional<PythonOutcome> outcome = started->outcome.wait();
  ASSERT_TRUE(outcome);
  ToolReply reply =
      apply_python_result(state_, started->request, started->deck, std::move(*outcome), deck_);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 1u);
  const json::Value answer = *json::parse(std::get<TextItem>(reply->at(0)).text);
  EXPECT_EQ(answer["replaced"], 2);
  EXPECT_EQ(answer["presentation"], "Deck.pptx");
  EXPECT_FALSE(answer.contains("slide"));
  EXPECT_TRUE(holds_shape(*presentation->slides[1], "Built"));
  EXPECT_EQ(other.slides.size(), 1u);
  EXPECT_EQ(host.current_slide(), shown);
  EXPECT_TRUE(state_.slide_aliases.empty());
}

}  // namespace
}  // namespace corvella::agent
