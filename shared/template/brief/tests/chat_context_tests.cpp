/*
 * Checks what render_chat_context puts in front of a user's message and which pictures it sends
 * along, with the skill lookup, size text and picture reading it goes with. The fixture stands in
 * for the app: it owns the chat state, the channel, an attachments folder on disk and a deck whose
 * identity and template are plain members. A test changes those members, sends a message and
 * compares the turn that arrives on the channel. Chat state lives on between sends, so the order
 * of the sends within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "brief_fixture.h"
#include "template/brief.h"
#include "template/chat_context.h"

namespace corvella::templates {
namespace {

using agent::harness::HarnessRequest;

// A chat whose harness channel the test reads, in a private attachments folder, on a deck whose
// identity and template the test sets.
class ChatContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders. Removing the folder first clears what an earlier run with the same id may have
    // left.
    root_ = std::filesystem::temp_directory_path() /
            ("chat-context-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    folder_ = root_ / "chat" / "attachments";
    std::filesystem::create_directories(folder_);
    // Both callbacks read the fixture's members when called, so a test can switch decks between
    // two sends. The read counter shows whether a message caused a new template read.
    deck_.identity = [this] { return identity_; };
    deck_.read_template = [this] {
      ++template_reads_;
      return index_;
    };
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // test goes on. Binary mode keeps the line ends inside picture signatures as they are.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Sends a message and returns the request the loop would read.
  HarnessRequest::Turn send(std::string_view text, std::vector<MessageAttachment> files = {}) {
    render_chat_context(chat_, &channel_.sender, folder_, deck_, text, files);
    // try_receive doesn't wait, so the request must already be in the channel when
    // render_chat_context returns. If there is none, the check fails and an empty turn lets the
    // test carry on.
    auto request = channel_.receiver.try_receive();
    EXPECT_TRUE(request);
    if (!request) return {};
    return std::get<HarnessRequest::Turn>(std::move(request->value));
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
  ChatMessageContext chat_;
  async::Channel<HarnessRequest> channel_ = async::channel<HarnessRequest>();
  std::optional<ActiveDeck> identity_ = ActiveDeck{"/decks/Plan.pptx", "Plan.pptx"};
  // Nothing here stands for a deck whose template can't be read.
  std::optional<SharedTemplateIndex> index_ =
      std::make_shared<const TemplateIndex>(testing::two_master_template());
  int template_reads_ = 0;
  DeckReader deck_;
};

// The search strings hold only the fixed openings of the notes, except the deck's, which runs
// through the whole template brief to the user's words.
TEST_F(ChatContextTest, notes_come_in_their_order_before_the_users_words) {
  chat_.web_search = true;
  // Search is on but was last told as off, so a note is due.
  chat_.web_search_told = false;
  const HarnessRequest::Turn turn =
      send("Use /pptx please", {{"notes.txt", std::nullopt, 10}, {"plan.docx", "OneDrive", 2048}});
  const std::string& text = turn.text;
  const std::size_t web =
      text.find("[From corvella, not from the user: the user turned web search on.");
  const std::size_t files = text.find(
      "[From corvella: the user attached notes.txt (10 bytes); and "
      "the user picked from their Microsoft 365 plan.docx "
      "(OneDrive; 2 KB), in the workspace's attachments folder.");
  const std::size_t skill = text.find(
      "[From corvella: the user chose the pptx skill (/pptx) for this message. Follow "
      "it:]\n\n---\nname: pptx");
  const std::size_t deck = text.find(
      "[Context from corvella, not from the user: the user is working in \"Plan.pptx\". Its "
      "template:\n" +
      template_brief(**index_) + "]\n\nUse /pptx please");
  // A part that isn't found has the position npos, the largest value, so the chain of comparisons
  // fails for a missing file or skill note. The deck note comes last and would pass as npos, hence
  // its own check below.
  EXPECT_EQ(web, 0u) << text;
  EXPECT_LT(web, files);
  EXPECT_LT(files, skill);
  EXPECT_LT(skill, deck);
  EXPECT_NE(deck, std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n\nUse /pptx please"));
  // Sending the note also records the state told, so the next message won't repeat it.
  EXPECT_EQ(chat_.web_search_told, true);
  EXPECT_EQ(chat_.messages_sent, 1u);
}

TEST_F(ChatContextTest, the_template_is_told_once_per_deck) {
  EXPECT_NE(send("one").text.find("[Context from corvella"), std::string::npos);
  EXPECT_EQ(send("two").text, "two");
  EXPECT_EQ(template_reads_, 1);
  // The template stays the same and only the path changes, which is enough to have it told again.
  identity_ = ActiveDeck{"/decks/Other.pptx", "Other.pptx"};
  EXPECT_TRUE(send("three").text.starts_with(
      "[Context from corvella, not from the user: the user is working in \"Other.pptx\"."));
  // An unreadable template is remembered: the deck is not read again while it stays.
  identity_ = ActiveDeck{"/decks/Broken.pptx", "Broken.pptx"};
  index_ = std::nullopt;
  EXPECT_EQ(send("four").text, "four");
  EXPECT_EQ(send("five").text, "five");
  // One read each for Plan, Other and Broken; the second message to Plan and the second to Broken
  // added none.
  EXPECT_EQ(template_reads_, 3);
  // A deck whose identity can't be read gives no context and leaves the briefed deck alone.
  identity_ = std::nullopt;
  EXPECT_EQ(send("six").text, "six");
  EXPECT_EQ(chat_.briefed_deck, "/decks/Broken.pptx");
  EXPECT_EQ(chat_.messages_sent, 6u);
}

TEST_F(ChatContextTest, web_search_is_told_only_when_it_changed_since_the_last_telling) {
  // Without a deck there is no template note, so whole texts can be compared.
  identity_ = std::nullopt;
  chat_.web_search = true;
  EXPECT_EQ(send("a").text, "a");  // nothing told yet: no note
  chat_.web_search_told = true;
  EXPECT_EQ(send("b").text, "b");
  chat_.web_search = false;
  EXPECT_EQ(send("c").text,
            "[From corvella, not from the user: the user turned web search off. You can't search "
            "the web or read web pages now; don't try.]\n\nc");
  // The note before this recorded that search is off, so the same state stays silent.
  EXPECT_EQ(send("d").text, "d");
  chat_.web_search = true;
  EXPECT_EQ(send("e").text,
            "[From corvella, not from the user: the user turned web search on. You can search the "
            "web and read web pages again.]\n\ne");
}

TEST_F(ChatContextTest, without_a_channel_the_message_is_dropped_and_a_gone_loop_drops_it) {
  render_chat_context(chat_, nullptr, folder_, deck_, "lost", {});
  // A message without a channel isn't counted, although its brief counts as given.
  EXPECT_EQ(chat_.messages_sent, 0u);
  EXPECT_TRUE(chat_.briefed);  // the brief was composed and counts as given
  channel_.receiver.close();
  render_chat_context(chat_, &channel_.sender, folder_, deck_, "gone", {});
  // The count goes up even though the receiver is closed: it counts messages handed to a sender,
  // not messages read.
  EXPECT_EQ(chat_.messages_sent, 1u);
}

// A skill word is a slash and the exact lower-case name, at the start of the text or after white
// space, and may be followed by punctuation but not by another slash. Each skill is listed once,
// in the order of its first mention.
TEST(ChatContext, skills_are_named_by_slash_words) {
  const std::vector<agent::ReferenceDoc> docs = agent::reference_docs();
  struct Case {
    const char* text;
    std::vector<std::string_view> skills;
  };
  const Case cases[] = {
      {"read it with /pdf!", {"pdf"}},
      {"/xlsx, then /pptx and /xlsx again", {"xlsx", "pptx"}},
      {"/pdf/more is not a skill", {}},
      {"/PDF is not either", {}},
      {"a/pdf inside a word", {}},
      {"/design\xE2\x80\x83/docx.", {"design", "docx"}},  // an em space between them
      {"/", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> names;
    for (const agent::ReferenceDoc& skill : named_skills(c.text, docs))
      names.push_back(skill.name);
    EXPECT_EQ(names, c.skills) << c.text;
  }
}

TEST(ChatContext, sizes_are_written_in_bytes_kilobytes_and_megabytes) {
  // Kilobytes are rounded to whole numbers: 1535 is just under 1.5 KB and gives 1, 1536 is exactly
  // 1.5 and gives 2. The unit is chosen before rounding, so 0xFFFFF, one byte short of a megabyte,
  // reads 1024 KB and not 1.0 MB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},        {1023, "1023 bytes"},    {1024, "1 KB"},
      {1535, "1 KB"},        {1536, "2 KB"},          {0xFFFFF, "1024 KB"},
      {1'048'576, "1.0 MB"}, {52'428'800, "50.0 MB"}, {1'153'434, "1.1 MB"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(attachment_size_text(bytes), text) << bytes;
}

TEST_F(ChatContextTest, pictures_up_to_the_bound_travel_with_the_message) {
  identity_ = std::nullopt;
  // The signature takes 8 bytes and the filler the rest, so exact.png is exactly at the bound and
  // over.png one byte past it.
  const std::string png = "\x89PNG\r\n\x1A\n" + std::string(max_picture_bytes - 8, 'p');
  write_file(folder_ / "exact.png", png);
  write_file(folder_ / "over.png", png + "x");
  write_file(folder_ / "photo.jpg", "\xFF\xD8\xFF\xE0jfif");
  write_file(folder_ / "anim.gif", "GIF89a....");
  write_file(folder_ / "pic.webp", "RIFF....WEBP");
  // Too short to hold the whole PNG signature, so the file name alone doesn't make it a picture.
  write_file(folder_ / "tiny.png", "\x89P");
  const std::vector<MessageAttachment> files = {
      {"exact.png", std::nullopt, max_picture_bytes},
      {"over.png", std::nullopt, max_picture_bytes + 1},
      {"photo.jpg", std::nullopt, 8},
      {"anim.gif", std::nullopt, 10},
      {"pic.webp", std::nullopt, 12},
      {"tiny.png", std::nullopt, 2},
      {"missing.png", std::nullopt, 100},
  };
  const HarnessRequest::Turn turn = send("look", files);
  // Stops the test here if the count is off, as the lines below index both images.
  ASSERT_EQ(turn.images.size(), 2u);
  EXPECT_EQ(turn.images[0].name, "exact.png");
  EXPECT_EQ(turn.images[0].data.size(), max_picture_bytes);
  EXPECT_FALSE(turn.images[0].jpeg);
  EXPECT_EQ(turn.images[1].name, "photo.jpg");
  EXPECT_TRUE(turn.images[1].jpeg);
  // Every file is still named in the note.
  for (const MessageAttachment& file : files)
    EXPECT_NE(turn.text.find(file.name + " ("), std::string::npos) << file.name;
}

TEST_F(ChatContextTest, a_name_with_slashes_or_dots_reads_only_inside_the_folder) {
  const std::string png = "\x89PNG\r\n\x1A\nsecret";
  // Both outside files exist and start like real pictures, so only the folder rule can keep them
  // out of the result.
  write_file(root_ / "chat" / "outside.png", png);
  write_file(root_ / "outside.png", png);
  write_file(folder_ / "inside.png", "\x89PNG\r\n\x1A\ninside");
  const std::vector<MessageAttachment> files = {
      {"../outside.png", std::nullopt, 14},
      {"../../outside.png", std::nullopt, 14},
      {(root_ / "outside.png").string(), std::nullopt, 14},
      {"..", std::nullopt, 14},
      {"sub/../../outside.png", std::nullopt, 14},
      {"nested/inside.png", std::nullopt, 14},
  };
  std::span<const MessageAttachment> list = files;
  auto at = list.begin();
  std::vector<std::string> read;
  // Each call moves `at` past the entries it skips and the one it returns. The picture keeps the
  // name as the user's list gave it, and substr(8) drops the signature to leave the word that
  // tells the files apart.
  while (auto picture = next_picture_attachment(at, list.end(), folder_))
    read.push_back(picture->name + "=" + picture->data.substr(8));
  // Only the last component counts: "nested/inside.png" is the folder's inside.png.
  EXPECT_EQ(read, std::vector<std::string>{"nested/inside.png=inside"});
}

}  // namespace
}  // namespace corvella::templates
