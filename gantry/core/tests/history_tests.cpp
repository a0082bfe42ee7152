// History lowering pieces: unique call ids, native records, image sniffing, tool calls and
// results as text, system placement, the documents message and the context fingerprint.
#include <gtest/gtest.h>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/history/parts.h"
#include "gantry/core/driver/history/text_forms.h"
#include "gantry/core/driver/history/user_lowering.h"
#include "icu_calls/icu_calls.h"
#include "json/utf8.h"
#include "json_value_support.h"
#include "lowering_support.h"

namespace gantry_core::completion::history {
namespace {

namespace msg = message;
using msg::Message;

using test_support::parse;

msg::Text text_part(std::string text) {
  return msg::Text{std::move(text), {}, {}};
}

Message user_text(std::string text) {
  return Message::user({text_part(std::move(text))});
}

Message reply_text(std::string text) {
  return Message::assistant(msg::AssistantMessage{{text_part(std::move(text))}, {}, {}});
}

// Reads the text of one part, whichever role the message has. A part of another kind or an index
// out of range throws and so fails the test. A system message has one text, and `part` is ignored
// for it.
std::string only_text(const Message& m, std::size_t part = 0) {
  if (const auto* user = std::get_if<Message::User>(&m.value)) {
    return std::get<msg::Text>(user->content.at(part)).text;
  }
  if (const auto* system = std::get_if<Message::System>(&m.value)) return system->content;
  return std::get<msg::Text>(std::get<msg::AssistantMessage>(m.value).content.at(part)).text;
}

// Wraps the messages in optionals, the form `tools_as_text` takes. The list comes in by value, so
// moving out of it leaves the caller's vector whole; the placement test relies on this when it
// compares the result with the same `leading` and `anywhere` lists.
std::vector<std::optional<Message>> opt(std::vector<Message> list) {
  return {std::make_move_iterator(list.begin()), std::make_move_iterator(list.end())};
}

// Follows one id text through repeated use: the first use keeps it, and each later one gets a
// counter written over its end.
TEST(UniqueCallId, counter_replaces_last_characters) {
  IdSet seen, used;
  Renames renames;
  auto stored = msg::CallId::provider("call_abc");
  // Even an id that stays as it is gets recorded, as a pair of equal ids, so that the list has one
  // entry for each call and results can later be matched in order.
  EXPECT_EQ(unique_call_id("call_abc", stored, renames, seen, used), stored);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].first, renames[0].second);

  std::vector<std::string> given;
  // The counter goes over the last character of `call_abc`, starting at 1. After 9 it continues
  // with letters, so the tenth repeat ends in `a`, and the length stays the same throughout.
  for (int i = 0; i < 10; ++i) {
    given.push_back(call_id_text(unique_call_id("call_abc", stored, renames, seen, used)));
  }
  EXPECT_EQ(given[0], "call_ab1");
  EXPECT_EQ(given[1], "call_ab2");
  EXPECT_EQ(given[9], "call_aba");
  // One entry from the first use plus ten from the loop.
  EXPECT_EQ(renames.size(), 11u);
  EXPECT_EQ(renames[1].second, msg::CallId::provider("call_ab1"));

  // The ids of the cached lowering count as taken too; characters, not bytes, are replaced.
  IdSet taken{"x", "né"};
  // The whole one-character id gives way to the counter.
  EXPECT_EQ(call_id_text(unique_call_id("x", msg::CallId::provider("x"), renames, seen, taken)),
            "1");
  // `é` takes two bytes in UTF-8. Replacing only the last byte would leave half a character before
  // the counter and make the id invalid text.
  EXPECT_EQ(call_id_text(unique_call_id("né", msg::CallId::provider("né"), renames, seen, taken)),
            "n1");

  // A local id stays local only while its text is free. The repeat becomes a provider id with the
  // same 36 characters except for the last, which is now `1`.
  msg::Uuid uuid;
  uuid.bytes.fill(0xab);
  auto local = msg::CallId::local(uuid);
  EXPECT_EQ(unique_call_id(uuid.text(), local, renames, seen, used), local);
  auto again = unique_call_id(uuid.text(), local, renames, seen, used);
  ASSERT_FALSE(again.is_local());
  EXPECT_EQ(call_id_text(again).size(), 36u);
  EXPECT_EQ(call_id_text(again).back(), '1');

  // An empty id text that is still free becomes a fresh local id.
  auto empty = unique_call_id("", msg::CallId::provider("q"), renames, seen, used);
  EXPECT_TRUE(empty.is_local());
}

// A baseline is a second description of the call that is stored beside the fingerprint, and only
// when the arguments contain a floating-point number.
TEST(AttachNative, baseline_only_for_calls_with_floats) {
  auto call = [](msg::CallId id, std::string_view args) {
    return msg::AssistantContent(msg::ToolCall{id, {"f", parse(args), std::nullopt}, std::nullopt});
  };
  // The arguments hold an integer and a string, so the record is attached but its baseline stays
  // empty.
  auto ints = attach_native(call(msg::CallId::provider("c1"), R"({"a":1,"b":"t"})"), parse("{}"));
  ASSERT_TRUE(std::get<msg::ToolCall>(ints).native);
  EXPECT_FALSE(std::get<msg::ToolCall>(ints).native->baseline);
  // The fingerprint equals that of the part without its record, so attaching a record does not
  // change what the fingerprint describes.
  EXPECT_EQ(std::get<msg::ToolCall>(ints).native->fingerprint,
            msg::content_fingerprint(copy_without_native(ints)));

  // A float nested in an array is enough to bring in the baseline.
  auto floats = attach_native(call(msg::CallId::provider("c1"), R"({"x":[1.5,2]})"), parse("7"));
  const auto& native = *std::get<msg::ToolCall>(floats).native;
  EXPECT_EQ(native.item, parse("7"));
  ASSERT_TRUE(native.baseline);
  // The list holds a version, the kind, the id, the name, the arguments and a final null. Strings
  // get the prefix `s:` and integers `i:`, while floats stay plain numbers: `[1.5,2]` becomes
  // `[1.5,"i:2"]`. Object keys get no prefix.
  EXPECT_EQ(*native.baseline, parse(R"(["s:v1","s:call","s:c1","s:f",{"x":[1.5,"i:2"]},null])"));

  msg::Uuid uuid;
  // A local id is written as the fixed text `~local`, so the baseline does not depend on which
  // uuid the call was given.
  auto local = attach_native(call(msg::CallId::local(uuid), R"({"x":[1.5,2]})"), parse("7"));
  EXPECT_EQ((*std::get<msg::ToolCall>(local).native->baseline)[2], "s:~local");

  // An earlier record is replaced; an opaque part takes none.
  auto text = attach_native(attach_native(text_part("hi"), parse("1")), parse("2"));
  // The inner call stores 1 and the outer one 2; only the later record remains.
  EXPECT_EQ(std::get<msg::Text>(text).native->item, parse("2"));
  EXPECT_FALSE(std::get<msg::Text>(copy_without_native(text)).native);
  msg::AssistantContent opaque = msg::Opaque{parse("{}"), true};
  // The part comes back equal to what went in, without an error.
  EXPECT_EQ(attach_native(opaque, parse("1")), opaque);
}

TEST(ImageSniff, table) {
  // These are 24 bytes, a multiple of three, so their base64 has no padding and the first case
  // below can append more characters and still be valid base64.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                         'I',  'H', 'D', 'R', 0,    0,    0,    1,    0, 0, 0, 1};
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
  const std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'};
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
  struct Case {
    std::string data;
    std::optional<msg::ImageMediaType> want;
  };
  // Eight bytes encode to twelve characters with one `=`. Dropping it checks that the signature
  // alone is enough and that missing padding is accepted.
  std::string short_png = base64_encode(std::span(png).first(8));  // "iVBORw0KGgo="
  short_png.pop_back();                                            // no padding, 11 characters
  // The last case cuts the WebP header to 11 bytes, which loses the `P` of `WEBP`, so no type may
  // be reported. Text that is not base64 also gives no type and no error.
  const Case cases[] = {
      {base64_encode(png) + "AAAAAAAA", msg::ImageMediaType::png},
      {short_png, msg::ImageMediaType::png},
      {base64_encode(jpeg), msg::ImageMediaType::jpeg},
      {base64_encode(webp), msg::ImageMediaType::webp},
      {base64_encode(gif), msg::ImageMediaType::gif},
      {"abc", std::nullopt},
      {"not base64!!", std::nullopt},
      {base64_encode(std::span(webp).first(11)), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sniff_image_type(c.data), c.want) << c.data;

  // Raw bytes come out as base64 together with the type read from their first bytes, so later
  // steps need to handle only the encoded form.
  msg::Image raw{{msg::DocumentSourceKind::Raw{jpeg}}, std::nullopt, std::nullopt, std::nullopt};
  auto normal = normalize_image_source(raw);
  EXPECT_EQ(normal.media_type, msg::ImageMediaType::jpeg);
  EXPECT_EQ(std::get<msg::DocumentSourceKind::Base64>(normal.data.value).value,
            base64_encode(jpeg));
}

TEST(ToolsAsText, calls_and_results_become_bracketed_text) {
  auto id = msg::CallId::provider("c1");
  // The call carries a native record on purpose, so that the test can see it disappear when the
  // call turns into text.
  msg::AssistantMessage reply{
      {msg::ToolCall{id,
                     {"t", parse(R"({"b":1,"a":{"d":2,"c":[3]}})"), std::nullopt},
                     msg::Native{parse("{}"), 1, std::nullopt, false, std::nullopt}}},
      {},
      {}};
  auto result = [&](bool error, std::vector<msg::ToolResultContent> content) {
    return Message::user({msg::ToolResult{id, "t", std::move(content), error}});
  };
  // The last argument tells whether tools are on; with false, both the call and its result are
  // rewritten as text.
  auto lowered = tools_as_text(opt({user_text("go"), Message::assistant(reply),
                                    result(false, {text_part("ok")}), user_text("next")}),
                               SystemPlacement::anywhere, false, false);
  // Four messages become three, because the rewritten result is now plain user text and joins the
  // user message after it.
  ASSERT_EQ(lowered.size(), 3u);
  // Argument keys are sorted at every level: `b` came before `a` and `d` before `c` in the input,
  // and both pairs are swapped here.
  EXPECT_EQ(only_text(lowered[1]), R"([called tool t with {"a":{"c":[3],"d":2},"b":1}])");
  // The record described a call, so it must not stay on the text that replaced it.
  EXPECT_FALSE(
      std::get<msg::Text>(std::get<msg::AssistantMessage>(lowered[1].value).content[0]).native);
  // The result and the following text merge into one user message.
  EXPECT_EQ(only_text(lowered[2], 0), "[tool t result] ok");
  EXPECT_EQ(only_text(lowered[2], 1), "next");

  EXPECT_EQ(tool_result_text({id, "t", {text_part("ok")}, true}), "[tool t error] ok");
  // Empty content still gives the bracketed head, including the space after it.
  EXPECT_EQ(tool_result_text({id, "name", {}, false}), "[tool name result] ");
  msg::Image image{{msg::DocumentSourceKind::Url{"u"}}, {}, {}, {}};
  // The pieces are joined by line breaks and the image is replaced by a note. Unlike call
  // arguments, JSON in a result keeps its own key order, so `b` stays before `a`.
  EXPECT_EQ(tool_result_text(
                {id, "t", {text_part("a"), image, msg::Json{parse(R"({"b":2,"a":1})")}}, false}),
            "[tool t result] a\n(tool image omitted: model does not support images)\n"
            R"({"b":2,"a":1})");

  // With tools on, calls and results stay.
  auto kept = tools_as_text(
      opt({user_text("go"), Message::assistant(reply), result(false, {text_part("ok")})}),
      SystemPlacement::anywhere, false, true);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<msg::ToolCall>(
      std::get<msg::AssistantMessage>(kept[1].value).content[0]));
  EXPECT_TRUE(
      std::holds_alternative<msg::ToolResult>(std::get<Message::User>(kept[2].value).content[0]));
}

TEST(ToolsAsText, system_placement) {
  // The second system message stands after a user message, so under `front_only` it moves up and
  // joins the first with an empty line between them.
  auto front = tools_as_text(
      opt({Message::system("A"), user_text("u"), Message::system("B"), reply_text("r")}),
      SystemPlacement::front_only, false, true);
  ASSERT_EQ(front.size(), 3u);
  EXPECT_EQ(only_text(front[0]), "A\n\nB");
  EXPECT_EQ(only_text(front[1]), "u");

  // Both system messages already stand at the front, so they are left as two separate messages and
  // not joined.
  std::vector<Message> leading = {Message::system("A"), Message::system("B"), user_text("u")};
  EXPECT_EQ(tools_as_text(opt(leading), SystemPlacement::front_only, false, true), leading);

  // Under `later_as_user` only a system message after the start changes: `B` becomes user text and
  // merges into the user message before it.
  auto later = tools_as_text(opt({Message::system("A"), user_text("U"), Message::system("B")}),
                             SystemPlacement::later_as_user, false, true);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(only_text(later[0]), "A");
  EXPECT_EQ(only_text(later[1], 0), "U");
  EXPECT_EQ(only_text(later[1], 1), "B");

  std::vector<Message> anywhere = {Message::system("A"), user_text("u"), Message::system("B")};
  EXPECT_EQ(tools_as_text(opt(anywhere), SystemPlacement::anywhere, false, true), anywhere);
}

// The check answers without ICU; ICU's White_Space is what it must agree with, code point by
// code point, alone and beside a letter.
TEST(IsBlank, a_text_is_blank_exactly_when_every_code_point_is_white_space_as_icu_has_it) {
  // Disagreements are counted over the full range, but only the first five are printed, so a
  // broadly wrong check does not flood the output. The total is still compared at the end.
  int disagreements = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters of their own and have no valid UTF-8 form, so they cannot be
    // tested as text.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    json::utf8::append_code_point(text, c);
    const bool white = icu_calls::is_white_space(static_cast<UChar32>(c));
    // Each code point is tried alone, doubled and followed by a letter. Doubling catches a check
    // that reads only the first character, and the letter must always make the text not blank.
    if (is_blank(text) != white || is_blank(text + text) != white || is_blank(text + "a")) {
      if (++disagreements <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(disagreements, 0);
  struct Case {
    std::string text;
    bool blank;
  };
  // The last case is the first two of the three bytes of U+3000. The full character is blank, but
  // cut short it is broken UTF-8 and is not.
  const Case cases[] = {
      {"", true},          {" \t\r\n\v\f", true}, {"\u3000\u00a0\u2028", true},
      {" x ", false},      {"\u200b", false},  // a zero width space is no White_Space
      {" \xff", false},                        // broken UTF-8 is never blank
      {"\xe3\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_blank(c.text), c.blank);
  }
}

TEST(DocumentsMessage, rendering) {
  // With no documents there is no message at all, not an empty one.
  EXPECT_FALSE(documents_message({}));
  // Renders one document by itself and copies its text out, since the message ends with the
  // lambda.
  auto text_of = [](const RequestDocument& d) {
    auto m = documents_message({d});
    const auto& doc = std::get<msg::Document>(std::get<Message::User>(m->value).content.at(0));
    EXPECT_EQ(doc.media_type, msg::DocumentMediaType::txt);
    return std::get<msg::DocumentData::Text>(doc.data.value).value;
  };
  EXPECT_EQ(text_of({"a1", "hello", {}}), "<file id: a1>\nhello\n</file>\n");
  // Metadata is written in key order, so `author` comes before `source` although it was given
  // second.
  EXPECT_EQ(text_of({"d", "body", {{"source", "notes"}, {"author", "Ann"}}}),
            "<file id: d>\n<metadata author: \"Ann\" source: \"notes\" />\nbody\n</file>\n");
  // Only the value is escaped: its quotes, line break and backslash are, while the quote inside
  // the key is written as it stands.
  EXPECT_EQ(text_of({"d", "b", {{"k\"", "say \"hi\"\nnow\\"}}}),
            "<file id: d>\n<metadata k\": \"say \\\"hi\\\"\\nnow\\\\\" />\nb\n</file>\n");
  EXPECT_EQ(quoted_text(std::string("\t\0\x01é", 5)), "\"\\t\\0\\u{1}é\"");
  auto two = documents_message({{"a", "1", {}}, {"b", "2", {}}});
  auto shared_list = [](std::vector<Message> list) {
    std::vector<std::shared_ptr<const Message>> out;
    for (auto& m : list)
      out.push_back(std::make_shared<const Message>(std::move(m)));
    return out;
  };
  // The documents go into the user message ahead of its own text: two documents and `u` make three
  // parts, with `u` at index 2.
  auto into_user = shared_list({Message::system("s"), user_text("u")});
  insert_documents(into_user, *two);
  ASSERT_EQ(into_user.size(), 2u);
  ASSERT_EQ(std::get<Message::User>(into_user[1]->value).content.size(), 3u);
  EXPECT_EQ(only_text(*into_user[1], 2), "u");
  // The first message after the system text is a reply, which cannot hold user content, so the
  // documents become a message of their own before it.
  auto before_reply = shared_list({Message::system("s"), reply_text("r")});
  insert_documents(before_reply, *two);
  ASSERT_EQ(before_reply.size(), 3u);
  EXPECT_EQ(*before_reply[1], *two);
  // With only a system message in the list, the documents are added at the end.
  auto at_end = shared_list({Message::system("s")});
  insert_documents(at_end, *two);
  EXPECT_EQ(*at_end.back(), *two);
  // Both documents share one message, and inserting it three times has not changed it.
  EXPECT_EQ(std::get<Message::User>(two->value).content.size(), 2u);
}

const std::vector<std::uint8_t> png_bytes = {0x89, 'P',  'N', 'G', 0x0D, 0x0A,
                                             0x1A, 0x0A, 0,   0,   0,    13};

SharedMessage shared(std::vector<msg::UserContent> parts) {
  return std::make_shared<const Message>(Message::user(std::move(parts)));
}

// Returns a reference into the message, so the shared pointer passed in, or another owner, must
// live as long as the result is used.
const std::vector<msg::UserContent>& parts_of(const SharedMessage& m) {
  return std::get<Message::User>(m->value).content;
}

// A wire that sends images (but not raw ones) and no other media.
struct AcceptingWire {
  AcceptingWire(bool images, bool result_images, bool parts)
      : wire(std::make_shared<testing::TableWire>()),
        view{*wire, "m1",
             driver::ModelTraits{std::uint8_t(images), 0, std::uint8_t(result_images), 1, 0}} {
    // Decides whether a tool result may keep several parts or is flattened into one text.
    wire->array_results = parts;
    // Raw images are refused here, so a test that sees one arrive shows that it was encoded to
    // base64 on the way.
    wire->accepts = [](const msg::UserContent& part) {
      const auto* image = std::get_if<msg::Image>(&part);
      return image && !std::holds_alternative<msg::DocumentSourceKind::Raw>(image->data.value);
    };
  }
  operator const LoweringWire&() const { return view; }
  // Must stay declared before `view`: members are initialized in declaration order, and the
  // initializer of `view` dereferences this pointer. The table lives on the heap, so copying the
  // struct does not move it.
  std::shared_ptr<testing::TableWire> wire;
  LoweringWire view;
};

AcceptingWire accepting_wire(bool images, bool result_images = false, bool parts = false) {
  return AcceptingWire(images, result_images, parts);
}

// Checks what becomes of media the wire cannot take. A note replaces it, so the model can still
// tell that something was there.
TEST(UserLowering, media_notes) {
  Renames renames;
  // A user message with nothing but blank text gives no message at all.
  EXPECT_TRUE(
      lower_user_message(shared({text_part("   ")}), renames, accepting_wire(true)).empty());

  msg::Image url{{msg::DocumentSourceKind::Url{"u"}}, std::nullopt, std::nullopt, std::nullopt};
  // Two omitted images in a row share a single note, so one part is left.
  auto two = lower_user_message(shared({url, url}), renames, accepting_wire(false));
  ASSERT_EQ(two.size(), 1u);
  ASSERT_EQ(parts_of(two[0]).size(), 1u);
  EXPECT_EQ(std::get<msg::Text>(parts_of(two[0])[0]).text,
            "(image omitted: model does not support images)");

  // A base64 image without a type and the same image as raw bytes must arrive in the same form,
  // base64 with its type read from the data.
  for (msg::DocumentSourceKind source :
       {msg::DocumentSourceKind{msg::DocumentSourceKind::Base64{base64_encode(png_bytes)}},
        msg::DocumentSourceKind{msg::DocumentSourceKind::Raw{png_bytes}}}) {
    auto sent =
        lower_user_message(shared({msg::Image{source, {}, {}, {}}}), renames, accepting_wire(true));
    const auto& image = std::get<msg::Image>(parts_of(sent.at(0)).at(0));
    EXPECT_EQ(image.media_type, msg::ImageMediaType::png);
    EXPECT_EQ(std::get<msg::DocumentSourceKind::Base64>(image.data.value).value,
              base64_encode(png_bytes));
  }
  // The wire's `accepts` function would let this image through, since it turns down only raw ones,
  // so the refusal comes from the lowering itself. The note speaks of the form, not of missing
  // image support.
  auto unknown =
      lower_user_message(shared({msg::Image{{msg::DocumentSourceKind::Unknown{}}, {}, {}, {}}}),
                         renames, accepting_wire(true));
  EXPECT_EQ(std::get<msg::Text>(parts_of(unknown.at(0))[0]).text,
            "(image omitted: the provider cannot receive it in this form)");

  // The same bytes are sent under two types. As plain text they are decoded and sent as a text
  // part; as a PDF, which this wire does not accept, they become a note.
  auto document = [&](msg::DocumentMediaType type) {
    msg::Document d{
        {msg::DocumentSourceKind{msg::DocumentSourceKind::Base64{"aMOpbGxv"}}}, type, std::nullopt};
    auto out = lower_user_message(shared({d}), renames, accepting_wire(true));
    return std::get<msg::Text>(parts_of(out.at(0)).at(0)).text;
  };
  EXPECT_EQ(document(msg::DocumentMediaType::txt), "h\xC3\xA9llo");
  EXPECT_EQ(document(msg::DocumentMediaType::pdf),
            "(document omitted: the provider cannot receive it in this form)");
}

TEST(UserLowering, tool_results) {
  auto id = msg::CallId::provider("x");
  auto result = [&](std::vector<msg::ToolResultContent> content, bool error = false) {
    return msg::ToolResult{id, "t", std::move(content), error};
  };
  // `renames` is taken by value with an empty default, so each call works on its own list and no
  // state passes between the checks.
  auto lowered = [&](msg::ToolResult r, const AcceptingWire& wire, Renames renames = {}) {
    return lower_user_message(shared({std::move(r)}), renames, wire);
  };
  // Returns a copy, so it can also be used on a message that lives only within the expression.
  auto content = [](const SharedMessage& m) {
    return std::get<msg::ToolResult>(parts_of(m).at(0)).content;
  };
  auto first_text = [&](const SharedMessage& m) {
    return std::get<msg::Text>(content(m).at(0)).text;
  };

  // A result never goes out blank: empty or white-space content is replaced by `(no tool output)`,
  // and a failed result also gets the `[tool error]` prefix.
  EXPECT_EQ(first_text(lowered(result({}), accepting_wire(true)).at(0)), "(no tool output)");
  EXPECT_EQ(first_text(lowered(result({text_part(" ")}, true), accepting_wire(true)).at(0)),
            "[tool error] (no tool output)");

  // This wire does not take several parts in a result, so text and JSON are joined into one text
  // by a line break.
  auto flat =
      lowered(result({text_part("a"), msg::Json{parse(R"({"b":2,"a":1})")}}), accepting_wire(true));
  ASSERT_EQ(content(flat.at(0)).size(), 1u);
  EXPECT_EQ(first_text(flat.at(0)), "a\n{\"b\":2,\"a\":1}");
  // With array results on, the two texts stay separate parts.
  EXPECT_EQ(
      content(lowered(result({text_part("a"), text_part("b")}), accepting_wire(true, false, true))
                  .at(0))
          .size(),
      2u);

  msg::Image url{{msg::DocumentSourceKind::Url{"u"}}, std::nullopt, std::nullopt, std::nullopt};
  // The model takes images but not inside results. The image moves to a second user message under
  // a short heading, and the result keeps a note that points to it.
  auto moved = lowered(result({text_part("see"), url}), accepting_wire(true));
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(std::get<msg::Text>(content(moved[0]).at(0)).text, "see\n(see attached image)");
  EXPECT_EQ(std::get<msg::Text>(parts_of(moved[1]).at(0)).text,
            "Attached image(s) from tool result:");
  EXPECT_EQ(std::get<msg::Image>(parts_of(moved[1]).at(1)), url);
  auto dropped = lowered(result({url}), accepting_wire(false));
  EXPECT_EQ(first_text(dropped.at(0)), "(tool image omitted: model does not support images)");
  // With images allowed in results nothing has to change. The comparison is between shared
  // pointers, so it demands the very same message and not an equal copy.
  auto stays = shared({result({text_part("a"), url})});
  Renames none;
  EXPECT_EQ(lower_user_message(stays, none, accepting_wire(true, true)).at(0), stays);

  // Two results for the stored id x that lowering renamed twice.
  Renames renames = {{id, msg::CallId::provider("x1")}, {id, msg::CallId::provider("x2")}};
  // Results are matched to renames in order: the first takes `x1` and the second `x2`.
  auto both = lower_user_message(shared({result({text_part("1")}), result({text_part("2")})}),
                                 renames, accepting_wire(true));
  EXPECT_EQ(std::get<msg::ToolResult>(parts_of(both.at(0))[0]).call, msg::CallId::provider("x1"));
  EXPECT_EQ(std::get<msg::ToolResult>(parts_of(both.at(0))[1]).call, msg::CallId::provider("x2"));
  // The entry for `x1` is removed once used, but the last one for an id stays, so a further result
  // for `x` would still find `x2`.
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].second, msg::CallId::provider("x2"));

  // An unchanged message is passed on as the same shared message.
  auto same = shared({text_part("hi"), result({text_part("ok")})});
  EXPECT_EQ(lower_user_message(same, none, accepting_wire(true)).at(0), same);
}

TEST(GeminiContent, parts_then_role) {
  json::Value contents = json::Value::array();
  // Without parts nothing is appended, so a message that lowered to nothing leaves no empty entry
  // in `contents`.
  gemini_content_object(contents, "user", {});
  EXPECT_TRUE(contents.empty());
  gemini_content_object(contents, "model", {parse(R"({"text":"hi"})")});
  EXPECT_EQ(json::write(contents), R"([{"parts":[{"text":"hi"}],"role":"model"}])");
}

CompletionRequest request_of(std::vector<Message> messages, std::vector<ToolDefinition> tools) {
  auto request = CompletionRequest::with_messages(std::move(messages));
  for (auto& tool : tools)
    request.tools.push_back(std::make_shared<const ToolDefinition>(tool));
  return request;
}

TEST(ContextFingerprint, what_changes_it) {
  using P = SystemPlacement;
  // Fixes the base form of the value that is fingerprinted: the label `context` and two lists,
  // both empty for an empty request.
  EXPECT_EQ(context_fingerprint(CompletionRequest{}, P::anywhere),
            msg::value_fingerprint(parse(R"(["context",[],[]])")));

  ToolDefinition a{"a", "first", parse(R"({"type":"object","properties":{}})"), {}};
  ToolDefinition b{"b", "second", parse("{}"), {}};
  auto fp = [](std::vector<Message> m, std::vector<ToolDefinition> t, P p = P::anywhere) {
    return context_fingerprint(request_of(std::move(m), std::move(t)), p);
  };
  const auto base = fp({user_text("u")}, {a, b});
  // The order in which tools are listed does not count, and neither does the key order inside a
  // schema, as the next check shows.
  EXPECT_EQ(fp({user_text("u")}, {b, a}), base);
  auto reordered = a;
  reordered.parameters = parse(R"({"properties":{},"type":"object"})");
  EXPECT_EQ(fp({user_text("u")}, {reordered, b}), base);
  auto described = a;
  described.description = "changed";
  EXPECT_NE(fp({user_text("u")}, {described, b}), base);
  auto flagged = a;
  // Annotations count as well: a hint set to false differs from one that was never set.
  flagged.annotations.read_only_hint = false;
  EXPECT_NE(fp({user_text("u")}, {flagged, b}), base);

  // A system message after the start counts only where all systems are merged to the front.
  EXPECT_EQ(fp({user_text("u"), Message::system("late")}, {a, b}), base);
  EXPECT_NE(fp({user_text("u"), Message::system("late")}, {a, b}, P::front_only),
            fp({user_text("u")}, {a, b}, P::front_only));
  // The same messages differ by placement: `front_only` counts the two system texts as one joined
  // text, `anywhere` as two separate ones.
  EXPECT_NE(fp({Message::system("A"), Message::system("B"), user_text("u")}, {}, P::front_only),
            fp({Message::system("A"), Message::system("B"), user_text("u")}, {}, P::anywhere));
  // One system message that already holds the joined text matches the two that `front_only`
  // merges, so the fingerprint follows the text after merging.
  EXPECT_EQ(fp({Message::system("A\n\nB"), user_text("u")}, {}, P::anywhere),
            fp({Message::system("A"), Message::system("B"), user_text("u")}, {}, P::front_only));
  // Blank system texts, including one made of U+3000, are skipped before merging, so the result
  // equals that of a request without any.
  EXPECT_EQ(fp({Message::system(" \n"), user_text("u"), Message::system("\u3000")}, {a, b},
               P::front_only),
            base);

  // Tools given through the extra parameters count only as an array with entries. An empty array
  // or an object leaves the fingerprint as it was.
  auto extra = [&](const char* params) {
    auto request = request_of({user_text("u")}, {a, b});
    request.additional_params = parse(params);
    return context_fingerprint(request, P::anywhere);
  };
  EXPECT_EQ(extra(R"({"tools":[]})"), base);
  EXPECT_EQ(extra(R"({"tools":{}})"), base);
  EXPECT_NE(extra(R"({"tools":[{"type":"web"}]})"), base);
}

}  // namespace
}  // namespace gantry_core::completion::history
