// An item's text shared between the reply's reader and the receivers of its pieces.
#include "gantry/core/completion/streamed_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace gantry_core::completion {
namespace {

// Appends `piece` as the reader does and hands it to `seen` with where it sits.
void hand_on(ItemText& text, StreamedText& seen, std::string_view piece) {
  const std::size_t end = text.append(piece);
  seen.append(piece, {text.shared(), end});
}

TEST(StreamedText, a_receiver_reads_the_bytes_it_was_handed_and_no_more) {
  ItemText text;
  StreamedText seen;
  hand_on(text, seen, "Hel");
  hand_on(text, seen, "lo");
  text.append(" world");  // read on, not handed on yet
  EXPECT_EQ(seen.str(), "Hello");
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(text.view(), "Hello world");
}

TEST(StreamedText, replacing_or_taking_a_shared_text_leaves_the_receiver_its_bytes) {
  ItemText text;
  StreamedText seen;
  hand_on(text, seen, "Hello");
  text.assign("Bye");
  EXPECT_EQ(seen.str(), "Hello");
  EXPECT_EQ(text.view(), "Bye");
  hand_on(text, seen, "!");  // a piece of the new text, after its first three bytes
  EXPECT_EQ(seen.str(), "Hello!");
  EXPECT_EQ(text.take(), "Bye!");
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(seen.str(), "Hello!");
}

TEST(StreamedText, a_text_no_receiver_holds_moves_out_whole) {
  const std::string long_text(1000, 'x');
  ItemText text;
  {
    StreamedText seen;
    hand_on(text, seen, long_text);
  }
  const char* held = text.view().data();
  const std::string taken = text.take();
  EXPECT_EQ(taken, long_text);
  EXPECT_EQ(taken.data(), held);  // the same bytes, not a copy
}

TEST(StreamedText, pieces_without_a_source_are_kept_and_each_item_is_a_part) {
  ItemText first;
  ItemText second;
  StreamedText seen("a ");
  hand_on(first, seen, "b");
  seen.append(" c");
  hand_on(second, seen, " d");
  hand_on(first, seen, "e");
  EXPECT_EQ(seen.str(), "a b c de");
  EXPECT_EQ(seen, StreamedText("a b c de"));
  std::vector<std::string> parts;
  EXPECT_FALSE(seen.any_part([&](std::string_view part) {
    parts.emplace_back(part);
    return false;
  }));
  EXPECT_EQ(parts, (std::vector<std::string>{"a ", "b", " c", " d", "e"}));
  EXPECT_TRUE(seen.any_part([](std::string_view part) { return part == " d"; }));
}

TEST(StreamedText, a_copied_item_text_is_its_own) {
  ItemText text;
  StreamedText seen;
  hand_on(text, seen, "one");
  ItemText copy = text;
  copy.assign("two");
  copy.append("!");
  EXPECT_EQ(text.view(), "one");
  EXPECT_EQ(copy.view(), "two!");
  EXPECT_EQ(seen.str(), "one");
}

// The receiver reads on another thread while the reader appends; each read sees the bytes
// handed on so far, never a torn or moved buffer (the sanitizer presets check the rest).
TEST(StreamedText, a_receiver_reads_while_the_reader_appends) {
  ItemText text;
  StreamedText seen;
  hand_on(text, seen, "start;");
  std::thread appending([&] {
    for (int i = 0; i < 2000; ++i)
      text.append(std::string(100, 'y'));
  });
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(seen.str(), "start;");
  appending.join();
  EXPECT_EQ(text.size(), 6u + 200000u);
}

}  // namespace
}  // namespace gantry_core::completion
