/*
 * Checks that base64 image data of a logged conversation moves to files under blobs/ and comes
 * back when the session is opened. The store tests share one path: an edit pushed to a live
 * conversation is logged into the session's state, the log is marked due, run_store_call writes
 * it, and open_session_logs replays it through session_replayer. They also remove or overwrite the
 * blob before opening, and expect one repair beside a record that still loads. The decoding test
 * fixes which base64 texts count as canonical, which decides what may leave the log.
 */
#include "gantry/memory/blobs.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "gantry/memory/replay.h"
#include "scratch_folder.h"

using namespace gantry_memory;
namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;

TEST(Base64, StrictDecoding) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // Unused low bits must be zero: in "Zg==" the g is 32 (100000) and its last four bits are
  // dropped, while h in "Zh==" is 33 and would lose a set bit. Likewise 8 is 60 and passes in
  // "Zm8=", and 9 is 61 and fails in "Zm9=". The other refusals are wrong padding, a line break,
  // the URL alphabet's dash and text after the padding.
  const Case cases[] = {
      {"", std::string()},          {"Zg==", std::string("f")}, {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")}, {"Zh==", std::nullopt},     {"Zm9=", std::nullopt},
      {"Zg=", std::nullopt},        {"Zg===", std::nullopt},    {"Z===", std::nullopt},
      {"Zm9v\n", std::nullopt},     {"Zm-v", std::nullopt},     {"Zg==Zg==", std::nullopt},
      {"=Zg=", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
  for (std::string bytes : {"", "a", "ab", "abc", "\xff\x00\x10z"})
    EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes);
}

namespace {

message::Image png(std::string base64) {
  return message::Image{
      message::DocumentSourceKind{message::DocumentSourceKind::Base64{std::move(base64)}},
      message::ImageMediaType::png, std::nullopt, std::nullopt};
}

}  // namespace

TEST(Blobs, ImagesGoToBlobsAndComeBack) {
  const auto dir = test_support::scratch_folder("blobs");
  auto store = std::make_shared<LocalStore>(dir);
  SessionLog session;
  session.store = store;

  const std::string data = encode_base64("\x89PNG image bytes");
  message::ToolResult result{
      message::CallId{message::CallId::Provider{"call_1"}}, "shot", {png(data)}, false};
  // The same data appears as a direct image, as an image inside a tool result and as audio, so one
  // message shows both what is moved and what is left. "Zh==" does not decode strictly; encoding
  // its byte again would give "Zg==", so a blob could not give back the same text.
  auto m = std::make_shared<const message::Message>(message::Message::user(
      {png(data), result, png("Zh=="),
       message::Audio{message::DocumentSourceKind{message::DocumentSourceKind::Base64{data}},
                      std::nullopt}}));
  conversation::Conversation live;
  conversation::edit_conversation(
      live,
      conversation::Edit{conversation::Edit::Push{{conversation::Entry{0, 1, std::nullopt, m}}}});
  log_conversation_changes(session, "agent", live);
  // run_store_call passes over a log that is not due, so without this nothing would reach the
  // store and the checks below would find no log.
  session.state.logs["agent"].due = true;
  ASSERT_TRUE(run_store_call(session.state, *store));

  // Two equal images, one blob; the non-canonical one and the audio stay inline.
  const std::string name = blob_name("\x89PNG image bytes", message::ImageMediaType::png);
  EXPECT_EQ(*store->list_files(), std::vector<std::string>{"blobs/" + name});
  const std::string log = *store->read_log("agent");
  EXPECT_NE(log.find("\"blob:" + name + "\""), std::string::npos);
  EXPECT_NE(log.find("Zh=="), std::string::npos);
  // Equal first and last positions mean the quoted data stands in the log no more than once.
  EXPECT_EQ(log.find("\"" + data + "\""), log.rfind("\"" + data + "\""));  // only the audio's
  // This compares pointers, not contents: logging must not swap the live message for one that
  // holds references.
  EXPECT_EQ(live.messages[0], m);  // the conversation keeps its inline data

  std::map<std::string, Replayed, std::less<>> replayed;
  auto opened = open_session_logs(*store, session_replayer(*store, replayed));
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_TRUE(opened->repairs.empty());
  // Here the contents are compared, since replay builds a new message; the references must have
  // become inline data again, inside the tool result too.
  EXPECT_EQ(*replayed.at("agent").conversation.messages.at(0), *m);

  // A lost blob leaves its reference, is reported, and the record is still used.
  ASSERT_TRUE(store->remove_file("blobs/" + name));
  // Emptied so that the checks below see what the second load put there.
  replayed.clear();
  opened = open_session_logs(*store, session_replayer(*store, replayed));
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->repairs.size(), 1u);
  EXPECT_EQ(opened->repairs[0].text(),
            "an image of the log `agent` is lost: No such file or directory");
  EXPECT_EQ(replayed.at("agent").conversation.messages.size(), 1u);

  // The name starts with the 64 hex digits of the digest, so what follows them is the extension;
  // without a media type it is .bin.
  EXPECT_EQ(blob_name("x", std::nullopt).substr(64), ".bin");
}

// A blob whose bytes no longer match the digest its name holds is lost as a missing one is: its
// reference stays, the loss is reported, and the record is still used.
TEST(Blobs, BlobThatNoLongerMatchesItsNameIsLost) {
  const std::string bytes = "\x89PNG image bytes";
  const std::string name = blob_name(bytes, message::ImageMediaType::png);
  // One byte changed at the same length, no bytes at all, and one byte too many: neither the
  // file's presence nor its size is enough to accept it.
  for (const std::string& changed :
       {std::string("\x89PNG image bytez"), std::string(), bytes + "!"}) {
    SCOPED_TRACE(changed);
    const auto dir = test_support::scratch_folder("blob-digest");
    auto store = std::make_shared<LocalStore>(dir);
    SessionLog session;
    session.store = store;
    auto m = std::make_shared<const message::Message>(
        message::Message::user({png(encode_base64(bytes))}));
    conversation::Conversation live;
    conversation::edit_conversation(
        live,
        conversation::Edit{conversation::Edit::Push{{conversation::Entry{0, 1, std::nullopt, m}}}});
    log_conversation_changes(session, "agent", live);
    session.state.logs["agent"].due = true;
    ASSERT_TRUE(run_store_call(session.state, *store));
    // Written after the log, so the log's reference still carries the digest of the first bytes.
    ASSERT_TRUE(store->write_file("blobs/" + name, changed));

    std::map<std::string, Replayed, std::less<>> replayed;
    auto opened = open_session_logs(*store, session_replayer(*store, replayed));
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_EQ(opened->repairs.size(), 1u);
    EXPECT_EQ(opened->repairs[0].text(), "an image of the log `agent` is lost: the blob " + name +
                                             " no longer matches its digest");
    const auto& loaded =
        std::get<message::Message::User>(replayed.at("agent").conversation.messages.at(0)->value);
    const auto& image = std::get<message::Image>(loaded.content.at(0));
    // An image that could not be loaded keeps its reference as a URL source, so the name of its
    // blob is not lost with the bytes.
    EXPECT_EQ(std::get<message::DocumentSourceKind::Url>(image.data.value).value, "blob:" + name);
  }
}
