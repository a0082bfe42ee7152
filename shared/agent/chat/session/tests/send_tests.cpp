// Sending a message: the files checked and copied, their names, the title, the deck's id, the
// chats row, the turn prepared and the message handed to the loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "agent/chat/chat_list.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/send.h"
#include "session_fixture.h"
#include "system/private_files.h"

namespace corvella::agent::testing {
namespace {

namespace fs = std::filesystem;

// Runs start_chat_turn against a session whose harness loop is held by the test, then checks what
// the send left behind: copies in the attachments folder, rows in the chat store, the session's
// turn fields, the tag on the deck, log lines and queued requests. Tests write source files under
// files() and send through send_message, and the helpers below read the results back. Reading
// requests consumes them, so whatever sent_texts() or appended() has taken is gone for the next
// reader. Chat rows are written on another thread, so a test that needs the latest row settles the
// store before listing.
class SendTest : public ChatSessionTest {
 protected:
  SendTest() {
    start_harness();
    fs::create_directories(files());
  }

  fs::path files() const { return root() / "files"; }

  // Replaces the content if the name was used before. The temporary stream closes at the end of
  // its statement, so the bytes are on disk before the path is returned.
  fs::path file(const std::string& name, std::string_view bytes = "data") {
    const fs::path path = files() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Grows an empty file to the wanted size without writing its content, so a file at the size
  // limit is cheap to make. The added part reads as zeros.
  fs::path sized(const std::string& name, std::uint64_t size) {
    const fs::path path = file(name, "");
    fs::resize_file(path, size);
    return path;
  }

  // Gives back what start_chat_turn returns: the paths of the copies in sending order, or the
  // notice that explains a refusal.
  auto send_message(std::string_view text, std::vector<fs::path> paths,
                    std::vector<Microsoft365File> drive = {}) {
    std::vector<LocalFile> local;
    for (fs::path& path : paths)
      local.push_back(LocalFile{std::move(path), false});
    return start_chat_turn(session, text, local, drive, deck);
  }

  // A folder that doesn't exist yet counts as empty: with an error code the iterator starts at its
  // end instead of throwing. The names are sorted because directory order is unspecified.
  std::vector<std::string> attached_names() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(session.attachments.folder, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }

  // The next message starts another chat.
  void reset_requests_and_chat() {
    (void)requests();
    set_session_chat(session, new_chat_id());
  }

  // Takes every waiting request and keeps only the turns' texts; an Append among them is dropped.
  // A second call sees only what was sent since the first.
  std::vector<std::string> sent_texts() {
    std::vector<std::string> texts;
    for (harness::HarnessRequest& request : requests()) {
      if (auto* turn = std::get_if<harness::HarnessRequest::Turn>(&request.value)) {
        texts.push_back(turn->text);
      }
    }
    return texts;
  }
};

// All cases share one session, so something left behind by one refusal would also show up in the
// next case.
TEST_F(SendTest, refusals_stop_the_send_before_anything_is_copied_or_sent) {
  std::vector<fs::path> eleven;
  // Eleven real files, one more than allowed, so nothing but the count can be the reason for the
  // refusal.
  for (int i = 0; i < 11; ++i)
    eleven.push_back(file(fmt::format("f{}.txt", i)));
  fs::create_directories(files() / "docs");
  // The link points to a file that exists, so it is refused for being a link and not for a missing
  // target.
  fs::create_symlink(file("real.pdf"), files() / "link.pdf");
  struct Case {
    std::string name;
    std::vector<fs::path> paths;
    std::string notice;
  };
  // One byte over the limit still rounds to 50.0, so that notice shows the same figure twice. In
  // the last case ok.txt passes its check before gone.txt fails; the empty attachments folder then
  // shows that all files are checked before the first is copied.
  const std::vector<Case> cases = {
      {"eleven files", eleven, "Attach at most 10 files to a message."},
      {"one byte over the limit",
       {sized("big.bin", max_attachment_bytes + 1)},
       "big.bin is 50.0 MB; files can be at most 50.0 MB."},
      {"a folder", {files() / "docs"}, "docs isn't a file."},
      {"a link", {files() / "link.pdf"}, "link.pdf isn't a file."},
      {"a later file missing",
       {file("ok.txt"), files() / "gone.txt"},
       "gone.txt can't be attached: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sent = send_message("hello", c.paths);
    // Must stop the test here, because reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), (ChatNotice{c.notice, ChatNotice::Kind::plain}));
    EXPECT_TRUE(attached_names().empty());
    EXPECT_TRUE(sent_texts().empty());
    // With no next turn and a zero count, the session is as idle as before the refused send.
    EXPECT_FALSE(session.next_turn);
    EXPECT_EQ(session.running_turns, 0u);
  }
  auto rows = list_chats(*session.store, "");
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
}

TEST_F(SendTest, a_file_of_exactly_the_limit_is_copied_privately_under_a_free_name) {
  // No message has been sent yet, so the test makes the folder itself. A result that tests true
  // would mean the folders couldn't be made.
  ASSERT_FALSE(corvella_system::make_private_folders(session.attachments.folder));
  std::ofstream(session.attachments.folder / "report.pdf") << "old";
  // The earlier attachment is both on disk and in the session's list, with 3 as the size of "old".
  session.attachments.files.push_back(Attachment{"report.pdf", std::nullopt, 3});
  auto sent = send_message("  ", {sized("limit.bin", max_attachment_bytes), file("Report.pdf"),
                                  file("REPORT.pdf", "x")});
  ASSERT_TRUE(sent) << sent.error().text;
  const fs::path folder = session.attachments.folder;
  // Names are compared without regard to case, and each chosen name counts as taken for the next
  // file. Report.pdf meets report.pdf and becomes Report (2).pdf; REPORT.pdf then meets report.pdf
  // and, at 2, Report (2).pdf, so it gets 3.
  EXPECT_EQ(*sent, (std::vector<fs::path>{folder / "limit.bin", folder / "Report (2).pdf",
                                          folder / "REPORT (3).pdf"}));
  EXPECT_EQ(fs::file_size(folder / "limit.bin"), max_attachment_bytes);
  // The whole mode is compared, so any right for group or others fails the test.
  EXPECT_EQ(fs::status(folder / "Report (2).pdf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(logged("chat: attached limit.bin, Report (2).pdf, REPORT (3).pdf"));
  ASSERT_TRUE(session.next_turn);
  // The message is kept as typed, even though its spaces are no use as a title.
  EXPECT_EQ(session.next_turn->turn.message, "  ");
  EXPECT_EQ(session.next_turn->turn.files,
            (std::vector<std::string>{"limit.bin", "Report (2).pdf", "REPORT (3).pdf"}));
  // The three new files join the one already listed; a send adds to the list and doesn't replace
  // it.
  EXPECT_EQ(session.attachments.files.size(), 4u);
  // A message of spaces is titled by its first file.
  auto rows = list_chats(*session.store, "");
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ((*rows)[0].title, "limit.bin");
  EXPECT_EQ(session.running_turns, 1u);
  EXPECT_EQ(sent_texts().size(), 1u);
}

TEST_F(SendTest, names_titles_and_sizes_follow_their_rules) {
  struct Name {
    std::string name;
    std::vector<std::string> taken;
    std::string chosen;
  };
  // The number goes before the last extension and counting starts at 2. A leading dot doesn't
  // start an extension, so .env and .. get the number at their end. The result keeps the case of
  // the offered name, not that of the taken one.
  for (const Name& c :
       std::vector<Name>{{"Report.pdf", {"report.pdf"}, "Report (2).pdf"},
                         {"Report.pdf", {"report.pdf", "Report (2).PDF"}, "Report (3).pdf"},
                         {".env", {".env"}, ".env (2)"},
                         {"..", {".."}, ".. (2)"},
                         {"notes", {"NOTES"}, "notes (2)"},
                         {"a.tar.gz", {"A.tar.gz"}, "a.tar (2).gz"},
                         {"free.txt", {"other.txt"}, "free.txt"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unused_attachment_name(c.name, c.taken), c.chosen);
  }
  const std::string seventy(70, 'w');
  // A title holds at most 60 characters with the ellipsis included: 70 letters become 59 and the
  // ellipsis, while exactly 60 stay uncut.
  EXPECT_EQ(chat_title(seventy, {}), std::string(59, 'w') + "\xE2\x80\xA6");
  EXPECT_EQ(chat_title(std::string(60, 'w'), {}), std::string(60, 'w'));
  // Each run of spaces, line breaks and tabs becomes one space, and the ends are trimmed.
  EXPECT_EQ(chat_title(" What  is\non\tslide 1? ", {}), "What is on slide 1?");
  EXPECT_EQ(chat_title("", {Attachment{"a.png", std::nullopt, 1}}), "a.png");
  // Characters, not bytes, are counted.
  std::string accents;
  // 61 characters of two bytes each make 122 bytes. The cut keeps 59 characters, or 118 bytes, and
  // so never splits one in half.
  for (int i = 0; i < 61; ++i)
    accents += "\xC3\xA9";
  EXPECT_EQ(chat_title(accents, {}), accents.substr(0, 59 * 2) + "\xE2\x80\xA6");
  EXPECT_EQ(megabytes_text(max_attachment_bytes), "50.0 MB");
  // 1,572,864 / 1,048,576 = 1.5, so a megabyte here is 1024 * 1024 bytes.
  EXPECT_EQ(megabytes_text(1'572'864), "1.5 MB");
}

// The result of check_attachment has to stand for the file that was checked, not for its path,
// since the path may lead elsewhere by the time of the copy.
TEST_F(SendTest, a_file_changed_after_its_check_is_not_what_gets_copied) {
  const fs::path target_folder = root() / "copies";
  fs::create_directories(target_folder);

  // Grown past the limit between the check and the copy: the copy stops with the size text.
  const fs::path big = sized("grows.bin", max_attachment_bytes);
  auto checked = check_attachment(big);
  ASSERT_TRUE(checked) << checked.error();
  // The file passed its check at exactly the limit and is now four bytes over, so the copy has to
  // watch the size itself.
  std::ofstream(big, std::ios::app) << "more";
  auto copied = copy_checked_attachment(*checked, target_folder / "grows.bin");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "grows.bin is 50.0 MB; files can be at most 50.0 MB.");

  // Replaced by a link to another file: the checked file's bytes are copied.
  const fs::path plain = file("plain.txt", "checked bytes");
  auto kept = check_attachment(plain);
  ASSERT_TRUE(kept);
  // The name must be free before the link can be made, as create_symlink fails on an existing one.
  fs::remove(plain);
  fs::create_symlink(file("secret.txt", "not for the agent"), plain);
  ASSERT_TRUE(copy_checked_attachment(*kept, target_folder / "plain.txt"));
  std::ifstream in(target_folder / "plain.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "checked bytes");

  // A copy never writes through a name that exists already.
  auto again = check_attachment(file("again.txt"));
  ASSERT_TRUE(again);
  // The link dangles on purpose. A test for existence that follows links would call the name free,
  // and an ordinary create would make elsewhere.txt through it.
  fs::create_symlink(root() / "elsewhere.txt", target_folder / "again.txt");
  EXPECT_FALSE(copy_checked_attachment(*again, target_folder / "again.txt"));
  EXPECT_FALSE(fs::exists(root() / "elsewhere.txt"));
}

TEST_F(SendTest, the_deck_gets_an_older_chats_tag_or_a_new_one_and_the_chat_is_listed) {
  // An older chat on the same deck path as the fixture's deck, stored with the tag that the send
  // is expected to reuse.
  ASSERT_TRUE(upsert_chat(
      *session.store,
      ChatListing{"0000000000a0001", "old", "/decks/Plan.pptx", "Plan.pptx", "feedbeefcafe"},
      1000));
  ASSERT_TRUE(send_message("What is on slide 1?", {}));
  EXPECT_EQ(deck.tags_set, (std::vector<std::string>{"feedbeefcafe"}));
  EXPECT_TRUE(logged("chat: Plan.pptx has the id feedbeefcafe"));
  // The chat's folders are made private, from the chats folder down.
  for (fs::path folder = session.attachments.folder; folder != session.chats_folder.parent_path();
       folder = folder.parent_path()) {
    // The walk goes up from the attachments folder and checks the chats folder last. It ends only
    // because the first lies beneath the second; a path outside would climb to the root and stay
    // there.
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  // The row is written on the store's writer thread.
  ASSERT_TRUE(session.store->settle(std::chrono::seconds(5)));
  auto rows = list_chats(*session.store, "");
  ASSERT_TRUE(rows && rows->size() == 2);
  EXPECT_EQ((*rows)[0].id, session.chat_id);
  EXPECT_EQ((*rows)[0].title, "What is on slide 1?");
  EXPECT_EQ((*rows)[0].deck, "/decks/Plan.pptx");
  EXPECT_EQ((*rows)[0].deck_tag, "feedbeefcafe");

  // A deck elsewhere gets a new id; one that can't keep it leaves the row's tag empty.
  deck.identity = windows::DeckIdentity{"/other/New.pptx", "New.pptx", ""};
  reset_requests_and_chat();
  ASSERT_TRUE(send_message("hi", {}));
  ASSERT_EQ(deck.tags_set.size(), 2u);
  // No stored chat has this deck's path, so there is no tag to reuse and a fresh one of 32
  // characters is set.
  EXPECT_EQ(deck.tags_set[1].size(), 32u);
  EXPECT_TRUE(logged("chat: New.pptx has the id " + deck.tags_set[1]));
  // From here the deck refuses the tag, yet the send below must still succeed: the failure is
  // logged and doesn't hold back the message.
  deck.tag_result = std::unexpected(std::string("PowerPoint: read-only"));
  deck.identity = windows::DeckIdentity{"/third/T.pptx", "T.pptx", ""};
  reset_requests_and_chat();
  ASSERT_TRUE(send_message("hi", {}));
  EXPECT_TRUE(logged("chat: T.pptx can't keep an id: PowerPoint: read-only"));
  // Without this wait the list could be read before the latest chat's row is written, and the
  // first row would belong to another chat.
  ASSERT_TRUE(session.store->settle(std::chrono::seconds(5)));
  rows = list_chats(*session.store, "");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0].deck_tag, "");
}

TEST_F(SendTest, microsoft_365_files_get_their_notes_and_their_downloads_are_removed) {
  fs::create_directories(root() / "download");
  // Q3.pptx is alone in its folder, so the test can tell that the emptied download folder goes
  // along with the file.
  const fs::path q3 = root() / "download" / "Q3.pptx";
  std::ofstream(q3) << "deck";
  const fs::path brief = file("brief.docx");
  auto sent = send_message(
      "Compare these", {file("local.txt")},
      {Microsoft365File{q3, false, "Q3", "OneDrive \xE2\x80\xBA Reports", "2024-05-01T10:00:00Z"},
       Microsoft365File{brief, false, "Brief", "Site", "2024"}});
  ASSERT_TRUE(sent) << sent.error().text;
  EXPECT_FALSE(fs::exists(q3));
  EXPECT_FALSE(fs::exists(root() / "download"));
  const std::vector<Attachment>& files = session.attachments.files;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_FALSE(files[0].note);
  // Only the day of the change time is shown, so 2024-05-01T10:00:00Z gives 2024-05-01. The other
  // file's "2024" is too short to hold a day, and its note leaves the change out.
  EXPECT_EQ(files[1].note, "@Q3 in the message; OneDrive \xE2\x80\xBA Reports, changed 2024-05-01");
  EXPECT_EQ(files[2].note, "@Brief in the message; Site");
  ASSERT_TRUE(session.last_message);
  // The session keeps the user's own words; the bracketed account of the files is added only to
  // the text sent to the loop.
  EXPECT_EQ(session.last_message->text, "Compare these");
  EXPECT_EQ(session.last_message->files, files);
  // Kept in a variable because the call empties the queue and several checks need the text.
  const std::vector<std::string> texts = sent_texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("[From corvella: the user attached local.txt ("));
  EXPECT_NE(texts[0].find("; and the user picked from their Microsoft 365 Q3.pptx (@Q3 in the "
                          "message; OneDrive \xE2\x80\xBA Reports, changed 2024-05-01; "),
            std::string::npos)
      << texts[0];
  EXPECT_TRUE(texts[0].ends_with("\n\nCompare these"));
}

// A message sent while the one before has not begun its turn (held behind the answer before it,
// or stopped and its end not taken yet) waits behind it: whenever the pumps take the loop's
// events, each stored turn holds its own message, and a new chat keeps each waiting one stopped.
TEST_F(SendTest, a_message_sent_before_the_ones_before_began_is_stored_under_its_own_turn) {
  using harness::HarnessEvent;
  struct Road {
    std::string name;
    std::vector<std::string> sent;    // the messages, no pump between them
    std::string events;               // then the loop's events,
    bool pump_each = false;           // each pumped alone, or all at once
    bool new_chat = false;            // then a new chat
    std::vector<std::string> stored;  // message: answer, of each stored turn
  };
  // The loop's events by letter: a turn begins (b), a held message stops before its prompt
  // (h), the answer's words (w) and its end (d).
  const auto event = [](char letter) -> HarnessEvent::Value {
    // The branches build different types, so the lambda has to declare the variant as its return
    // type.
    switch (letter) {
      case 'b':
        return HarnessEvent::TurnStarted{};
      case 'h':
        return HarnessEvent::Stopped{true};
      case 'w':
        return HarnessEvent::Words{"Slide 3."};
      default:
        return HarnessEvent::Done{};
    }
  };
  // In the first road, b begins T02 and h stops it before its prompt; the next b begins T03, w
  // gives its words and d ends it. The last road begins only T02, so the new chat has to store all
  // three as stopped.
  const std::vector<Road> roads = {
      {"a send before the held message's Stopped is pumped",
       {"T02", "T03"},
       "bhbwd",
       false,
       false,
       {"T02: stopped", "T03: Slide 3."}},
      {"the same, each event pumped alone",
       {"T02", "T03"},
       "bhbwd",
       true,
       false,
       {"T02: stopped", "T03: Slide 3."}},
      {"two sends behind the held message",
       {"T02", "T03", "T04"},
       "bhbhbwd",
       false,
       false,
       {"T02: stopped", "T03: stopped", "T04: Slide 3."}},
      {"a new chat while the sent ones wait",
       {"T02", "T03", "T04"},
       "b",
       false,
       true,
       {"T02: stopped", "T03: stopped", "T04: stopped"}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    for (const std::string& text : road.sent) {
      auto sent = send_message(text, {});
      ASSERT_TRUE(sent) << sent.error().text;
      // Compares addresses, so it picks the first message by its place and not by its text. The
      // stop comes before the second send, which therefore finds T02 stopped but its end not yet
      // taken.
      if (&text == &road.sent.front()) stop_chat_turn(session);
    }
    (void)requests();
    std::vector<ShownTurn> stored;
    for (const char letter : road.events) {
      // Events only queue up here. Unless each is pumped alone, the single pump after the loop
      // takes them all in one go.
      send(event(letter));
      if (road.pump_each) (void)pump();
    }
    (void)pump();
    if (road.new_chat) reset_chat_session(session);
    // Read after the reset, so that turns stored by the new chat are included.
    for (ShownTurn& turn : appended())
      stored.push_back(std::move(turn));
    // This replaces the loop's ends held by the test, and requests still unread in the old channel
    // go with them, so the stored turns must be taken first.
    if (road.new_chat) start_harness();
    std::vector<std::string> described;
    for (const ShownTurn& turn : stored) {
      std::string answer;
      for (const Shown& item : turn.answer) {
        // Pieces of an answer are joined, so the comparison doesn't depend on how the words were
        // split.
        if (const auto* said = std::get_if<Shown::Words>(&item.value)) answer += said->text;
        if (std::holds_alternative<Shown::Stopped>(item.value)) answer += "stopped";
      }
      described.push_back(turn.message.value_or("(none)") + ": " + answer);
    }
    EXPECT_EQ(described, road.stored);
    EXPECT_EQ(session.running_turns, 0u);
    EXPECT_FALSE(session.next_turn);
    EXPECT_TRUE(session.waiting_turns.empty());
    // A failed EXPECT above doesn't end the test, so the count is cleared by hand to keep one
    // road's failure from spilling into the next.
    session.running_turns = 0;
    reset_requests_and_chat();
  }
}

}  // namespace
}  // namespace corvella::agent::testing
