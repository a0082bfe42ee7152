// get_slide and slide_image over a deck host that can read slides and make their pictures, which
// the add-in's deck host can't do yet: the answer with its picture, the answer without one, and
// what the `Tool` member makes of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/chat/dispatcher.h"
#include "deck_host/deck_host.h"
#include "json/json.h"

namespace corvella::agent {
namespace {

using windows::DeckResult;

// A deck of three slides (ids 256, 257, 258) showing the second, with a template of none.
class SlideReadingDeck final : public windows::DeckHost {
 public:
  // What slide_picture hands back. It is a failure until a test assigns bytes, so a test reaches
  // the path without a picture by setting nothing.
  DeckResult<std::vector<std::uint8_t>> picture = std::unexpected(std::string("PowerPoint: Busy."));
  // Mutable because the DeckHost methods that record here are const. This one takes the lines of
  // deck_log, the next one the slide ids in the order their pictures were asked for.
  mutable std::vector<std::string> log;
  mutable std::vector<std::int32_t> pictured;

  std::optional<windows::DeckIdentity> deck_identity() const override {
    return windows::DeckIdentity{"C:\\Deck.pptx", "Deck.pptx", ""};
  }
  DeckResult<void> tag_new_chat_deck(std::string_view) const override { return {}; }
  std::optional<templates::SharedTemplateIndex> current_deck_template() const override {
    return std::nullopt;
  }
  windows::Styles template_look_roles(std::uint64_t) const override { return {}; }
  DeckResult<windows::SlideFacts> read_slide_facts(std::int32_t slide_id) const override {
    windows::SlideFacts facts;
    facts.slide_id = slide_id;
    // Ids begin at 256, so id 257 is number 2. slide_at_index and slide_index use the same offset
    // of 255, and the three must change together.
    facts.number = slide_id - 255;
    facts.slide_count = 3;
    facts.layout_name = "Title Only";
    facts.design_name = "Office Theme";
    facts.width = 960;
    facts.height = 540;
    return facts;
  }
  // Index 2 is id 257 under that offset, which is why the calls below that name no slide are
  // expected to reach slide 257.
  DeckResult<std::int32_t> current_slide_index() const override { return 2; }
  DeckResult<std::vector<std::uint8_t>> slide_picture(std::int32_t slide_id,
                                                      std::int32_t width) const override {
    // Checked inside the fake, so a picture asked for at another width fails whichever test asked
    // for it.
    EXPECT_EQ(width, 1280);
    pictured.push_back(slide_id);
    return picture;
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
    return std::vector<windows::CheckFinding>{{.message = "The title font is Arial, not Aptos."}};
  }
  DeckResult<windows::DeckCopy> save_deck_copy() const override { return windows::DeckCopy{}; }
  DeckResult<std::int32_t> insert_slide_from_file(std::string_view, std::string_view,
                                                  std::int32_t) const override {
    return 0;
  }
  DeckResult<std::int32_t> slide_at_index(std::int32_t number) const override {
    // A number outside 1 to 3 is an error and is not moved to the nearest slide.
    if (number < 1 || number > 3) return std::unexpected(std::string("no such slide"));
    return 255 + number;
  }
  DeckResult<std::int32_t> slide_index(std::int32_t slide_id) const override {
    return slide_id - 255;
  }
  DeckResult<std::int32_t> replace_slide_from_file(std::string_view, std::string_view,
                                                   std::int32_t) const override {
    return 0;
  }
  void deck_log(std::string_view text) const override { log.emplace_back(text); }
};

// A PNG's signature and the start of its header: 1280 x 720.
std::vector<std::uint8_t> png_header() {
  // The length matters to the tests: in a PNG the width ends with byte 20 and the height with byte
  // 24, so these 26 bytes hold both.
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0,    13, 'I',
          'H',  'D', 'R', 0,   0,    5,    0,    0,    0, 2, 0xD0, 8,  6};
}

TEST(SlideAnswerDispatch, get_slide_answers_the_shown_slide_with_its_picture) {
  SlideReadingDeck deck;
  deck.picture = png_header();
  ToolState state;
  ToolReply reply = run_tool_call(state, "get_slide", json::Value::object(), deck);
  ASSERT_TRUE(reply) << reply.error();
  // An ASSERT, because the two items are indexed below and a shorter reply must end the test here.
  ASSERT_EQ(reply->size(), 2u);
  const json::Value answer = json::parse(std::get<TextItem>((*reply)[0]).text).value();
  EXPECT_EQ(answer["id"], "s257");
  EXPECT_EQ(answer["layout"], "Title Only");
  const auto& image = std::get<ImageItem>((*reply)[1]);
  EXPECT_EQ(image.media_type, "image/png");
  // A PNG's fixed signature begins this way in Base64, so the prefix shows that the bytes were
  // encoded without spelling out the whole text.
  EXPECT_TRUE(image.data.starts_with("iVBORw0KGgo")) << image.data;
  // Checked before the next call, which uses the same deck for another slide.
  EXPECT_EQ(deck.pictured, std::vector<std::int32_t>{257});

  // Through the Tool member only the JSON text comes back.
  const std::string text = tool_member_answer("get_slide", R"({"slide":"s258"})", deck);
  EXPECT_EQ(json::parse(text).value()["id"], "s258");
  // The log line is the tool's name followed by the argument text as it was passed.
  EXPECT_EQ(deck.log.back(), R"(Tool get_slide {"slide":"s258"})");
}

TEST(SlideAnswerDispatch, a_failed_picture_leaves_the_answer_without_one) {
  SlideReadingDeck deck;
  ToolState state;
  // The deck still has its failing picture. The reply succeeds all the same with its text alone,
  // and slide number 3 comes back as id 258.
  ToolReply reply = run_tool_call(state, "get_slide", json::parse(R"({"slide":3})").value(), deck);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 1u);
  EXPECT_EQ(json::parse(std::get<TextItem>((*reply)[0]).text).value()["id"], "s258");
}

TEST(SlideAnswerDispatch, slide_image_answers_the_pictures_size_and_its_errors) {
  SlideReadingDeck deck;
  deck.picture = png_header();
  // Empty argument text works like {}: both mean the shown slide, as the ids checked at the end
  // confirm.
  EXPECT_EQ(tool_member_answer("slide_image", "", deck), "png 1280x720 26 bytes");
  std::vector<std::uint8_t> cut = png_header();
  // At 22 bytes the width is whole and the height has lost two of its four bytes, so the height is
  // given as 0 while 1280 stays.
  cut.resize(22);
  deck.picture = cut;
  EXPECT_EQ(tool_member_answer("slide_image", "{}", deck), "png 1280x0 22 bytes")
      << "too short for its height";
  deck.picture = std::unexpected(std::string("PowerPoint: Busy."));
  // The picture is the whole answer of this tool, so its failure becomes the answer, where
  // get_slide goes on without it.
  EXPECT_EQ(tool_member_answer("slide_image", "{}", deck), "error: PowerPoint: Busy.");
  // The failed call is counted too, since the fake records the id before it returns its result.
  EXPECT_EQ(deck.pictured, (std::vector<std::int32_t>{257, 257, 257}));
}

TEST(SlideAnswerDispatch, check_slide_writes_the_findings_with_their_refs) {
  SlideReadingDeck deck;
  ToolState state;
  // Arguments may also come as an array read by position, so the 1 needs no member name.
  ToolReply reply = run_tool_call(state, "check_slide", json::parse("[1]").value(), deck);
  ASSERT_TRUE(reply) << reply.error();
  const json::Value findings = json::parse(join_text_items(*reply)).value();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0]["message"], "The title font is Arial, not Aptos.");
}

TEST(SlideAnswerDispatch, the_entry_joins_the_answers_texts_and_drops_its_pictures) {
  const ImageItem picture{ImageItem::Source::base64, "iVBORw0KGgo=", "image/png"};
  // The line feed goes between texts and not around pictures: "a", a picture and "" give "a\n",
  // because the empty text still counts as an item while the picture leaves no trace.
  const struct {
    std::vector<ContentItem> content;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{picture}, ""},
      {{TextItem{"a"}, TextItem{"b"}}, "a\nb"},
      {{TextItem{"a"}, picture, TextItem{""}}, "a\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_text_items(c.content), c.expected);
}

}  // namespace
}  // namespace corvella::agent
