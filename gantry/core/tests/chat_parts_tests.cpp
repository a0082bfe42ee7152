// Content parts of the Chat Completions wire and the delta merge of message objects.
#include <gtest/gtest.h>

#include "gantry/core/providers/openai/wire/chat_parts.h"

namespace gantry_core::providers::openai {
namespace {

using json::Value;
namespace message = completion::message;
using Source = message::DocumentSourceKind;

// Base64 image with a PNG media type. Leaving `detail` out gives an image with no detail set,
// which the user-part and tool-content tests rely on to see what is written in that case.
message::Image png(std::optional<message::ImageDetail> detail = std::nullopt) {
  return {Source{Source::Base64{"QUJD"}}, message::ImageMediaType::png, detail, std::nullopt};
}

TEST(ChatParts, UserPartsTable) {
  struct Case {
    message::UserContent part;
    std::string out;
  };
  // Rows compare the dumped text exactly, so key order and added defaults count. A missing image
  // detail is written as "auto", audio without a media type as "mp3", and a PDF given by URL puts
  // the URL itself in `file_data` beside a supplied filename. The text document turns into an
  // ordinary text part although it is marked csv.
  const std::vector<Case> cases = {
      {message::Text{"hi", std::nullopt, {}}, R"({"type":"text","text":"hi"})"},
      {png(),
       R"({"type":"image_url","image_url":{"url":"data:image/png;base64,QUJD","detail":"auto"}})"},
      {message::Image{Source{Source::Url{"https://i/x"}}, std::nullopt, message::ImageDetail::low,
                      std::nullopt},
       R"({"type":"image_url","image_url":{"url":"https://i/x","detail":"low"}})"},
      {message::Audio{Source{Source::Base64{"AA"}}, std::nullopt},
       R"({"type":"input_audio","input_audio":{"data":"AA","format":"mp3"}})"},
      {message::Video{Source{Source::Base64{"AA"}}, message::VideoMediaType::mp4, std::nullopt},
       R"({"type":"video_url","video_url":{"url":"data:video/mp4;base64,AA"}})"},
      {message::Document{
           {Source{Source::Url{"https://d.pdf"}}}, message::DocumentMediaType::pdf, std::nullopt},
       R"({"type":"file","file":{"file_data":"https://d.pdf","filename":"document.pdf"}})"},
      {message::Document{
           {message::DocumentData::Text{"plain"}}, message::DocumentMediaType::csv, std::nullopt},
       R"({"type":"text","text":"plain"})"},
      {message::Document{
           {Source{Source::FileId{"f1"}}}, message::DocumentMediaType::csv, std::nullopt},
       R"({"type":"file","file":{"file_id":"f1"}})"},
  };
  for (const auto& c : cases) {
    auto out = lower_chat_user_part(c.part);
    ASSERT_TRUE(out) << c.out;
    EXPECT_EQ(out->dump(), c.out);
  }

  struct Refused {
    message::UserContent part;
    std::string text;
  };
  // These rows differ from accepted ones above in one respect: the inline image and video have no
  // media type to put in a data URL, the audio is a URL instead of inline data, and the document
  // URL is html instead of pdf.
  const std::vector<Refused> refused = {
      {message::Image{Source{Source::Base64{"A"}}, std::nullopt, std::nullopt, std::nullopt},
       "Chat Completions cannot carry an image in this form"},
      {message::Audio{Source{Source::Url{"u"}}, std::nullopt},
       "Chat Completions cannot carry audio in this form"},
      {message::Video{Source{Source::Base64{"A"}}, std::nullopt, std::nullopt},
       "Chat Completions cannot carry a video in this form"},
      {message::Document{
           {Source{Source::Url{"u"}}}, message::DocumentMediaType::html, std::nullopt},
       "Chat Completions cannot carry a document in this form"},
  };
  for (const auto& r : refused) {
    auto out = lower_chat_user_part(r.part);
    ASSERT_FALSE(out);
    // A substring search, so the error may carry a prefix or further detail around the sentence.
    EXPECT_NE(out.error().text().find(r.text), std::string::npos) << out.error().text();
  }
}

TEST(ChatParts, ToolContentStringOrArray) {
  std::vector<message::ToolResultContent> items = {message::Text{"a", std::nullopt, {}},
                                                   message::Json{Value::parse(R"({"k":1})")}};
  // With the flag false, texts are joined by a newline into one JSON string. The JSON item
  // contributes its compact text, so its quotes appear escaped. With the flag true, the same items
  // become two text parts.
  EXPECT_EQ(lower_chat_tool_content(items, false)->dump(), R"("a\n{\"k\":1}")");
  EXPECT_EQ(lower_chat_tool_content(items, true)->dump(),
            R"([{"type":"text","text":"a"},{"type":"text","text":"{\"k\":1}"}])");
  items.push_back(png());
  // One image forces the array form even with the flag false, because a string cannot hold it.
  // Index 2 is the image after the two text parts. Unlike in a user part, an unset detail is left
  // out here, not written as "auto".
  EXPECT_EQ(lower_chat_tool_content(items, false)->at(2).dump(),
            R"({"type":"image_url","image_url":{"url":"data:image/png;base64,QUJD"}})");
  // No items give an empty string, not an empty array.
  EXPECT_EQ(lower_chat_tool_content({}, false)->dump(), R"("")");
}

TEST(ChatParts, MergeJsonDeltaTable) {
  struct Case {
    std::string target;
    std::string source;
    std::string out;
  };
  // How values combine depends on key and type. `content` strings are appended, while `id` and the
  // nested `b` are replaced, and an empty `id` leaves the old one. A string arriving for a number
  // is ignored, null gives way to a value, arrays are appended and objects merge key by key. Text
  // followed by a parts array becomes a parts array with the text put in front, and an `arguments`
  // of "null" is a placeholder that the first real fragment replaces.
  const Case cases[] = {
      {R"({"content":"He"})", R"({"content":"llo"})", R"({"content":"Hello"})"},
      {R"({"id":"a"})", R"({"id":""})", R"({"id":"a"})"},
      {R"({"id":"a"})", R"({"id":"b"})", R"({"id":"b"})"},
      {R"({"n":1})", R"({"n":"x"})", R"({"n":1})"},
      {R"({"n":1,"m":null})", R"({"n":2,"m":3,"x":null})", R"({"n":2,"m":3,"x":null})"},
      {R"({"content":"Hi "})", R"({"content":[{"type":"text","text":"there"}]})",
       R"({"content":[{"type":"text","text":"Hi there"}]})"},
      {R"({"arguments":"null"})", R"({"arguments":"{\"a\""})", R"({"arguments":"{\"a\""})"},
      {R"({"a":{"b":"x"},"l":[1]})", R"({"a":{"b":"y"},"l":[2]})", R"({"a":{"b":"y"},"l":[1,2]})"},
  };
  for (const auto& c : cases) {
    // Parsed afresh per row because the merge changes its target in place.
    Value target = Value::parse(c.target);
    merge_json_delta(target, Value::parse(c.source));
    EXPECT_EQ(target.dump(), c.out) << c.target << " + " << c.source;
  }
}

}  // namespace
}  // namespace gantry_core::providers::openai
