/*
 * Pins the text of the line protocol in memory, without starting the helper: request lines go
 * through the decoder, and outcomes and errno values are turned into reply text. A decoded request
 * or its refusal is flattened to one string, so the request tests are plain string comparisons.
 * Refusals are compared in full, wording and column numbers included, so rewording one breaks a
 * case here. The tests share no state and can run in any order.
 */
#include "fs/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// What a line decodes to, as one text: the description of its refusal, or "ok <summary>".
std::string decoded_as(std::string_view line) {
  auto request = fs::decode_request(line);
  // A refusal is returned bare, without the "ok " prefix, so it cannot be mistaken for a decoded
  // request.
  if (!request) return request.error();
  return std::visit(
      [](const auto& op) -> std::string {
        using Op = std::decay_t<decltype(op)>;
        // The last branch takes whatever is not named before it, which is Files. A new kind of
        // request needs its own branch, or it lands there and compiles only if it has root, glob
        // and listing.
        if constexpr (std::is_same_v<Op, fs::Request::Stat>)
          return "ok stat " + op.path;
        else if constexpr (std::is_same_v<Op, fs::Request::Read>)
          return "ok read " + op.path + " " + std::to_string(op.limit);
        else if constexpr (std::is_same_v<Op, fs::Request::Write>)
          return "ok write " + op.path + " " + op.bytes;
        else if constexpr (std::is_same_v<Op, fs::Request::Remove>)
          return "ok remove " + op.path;
        else if constexpr (std::is_same_v<Op, fs::Request::Rename>)
          return "ok rename " + op.from + " " + op.to;
        else if constexpr (std::is_same_v<Op, fs::Request::Canonical>)
          return "ok canonical " + op.path;
        else
          return "ok files " + op.root + " " + (op.glob ? *op.glob : "<none>") + " " + op.listing;
      },
      request->op);
}

// The order of the names matters, since the refusal lists them this way; the cases append the
// position after it.
constexpr std::string_view variants =
    "expected one of `stat`, `read`, `write`, `remove`, `rename`, `canonical`, `files`";

// Columns count from 1. In {"op":"Stat" the closing quote of the value is character 12, hence
// column 12. Refusals about the other fields, such as a missing `limit`, carry no position.
TEST(RequestLine, decodes_and_refuses_as_the_protocol_says) {
  struct Case {
    std::string line;
    std::string expected;
  };
  // An empty path or root leaves two spaces in the summary. Unknown fields are skipped even when
  // repeated, while a repeated known field is refused. In the array form the lengths leave out the
  // operation's name, so ["stat"] has length 0, and a missing glob must be written as null to hold
  // its place. `bytes` stays undecoded base64, and any string passes as `listing`. In the last
  // case 28 characters precede the brackets, so column 155 is the 127th bracket, the 128th open
  // level counting the outer object.
  const Case cases[] = {
      {R"({"path":"a.txt","op":"stat"})", "ok stat a.txt"},
      {R"({"op":"stat","path":"a.txt","mode":[1,{"x":null}]})", "ok stat a.txt"},
      {R"({"op":"stat","m":1,"path":"a","m":{"x":1,"x":2}})", "ok stat a"},
      {R"( {"op":"read","path":"n","limit":18446744073709551615} )",
       "ok read n 18446744073709551615"},
      {R"(["read","notes.txt",4096])", "ok read notes.txt 4096"},
      {R"({"op":"write","path":"","bytes":"aGk="})", "ok write  aGk="},
      {R"({"op":"rename","to":"b","from":"a"})", "ok rename a b"},
      {R"(["canonical","/x"])", "ok canonical /x"},
      {R"({"op":"files","root":"","listing":"all"})", "ok files  <none> all"},
      {R"({"op":"files","root":"","glob":null,"listing":"all"})", "ok files  <none> all"},
      {R"(["files","r","*.md","hidden"])", "ok files r *.md hidden"},
      {R"(["files","r",null,"x"])", "ok files r <none> x"},
      {R"({"op":"stat","path":"\ud83d\ude00"})", "ok stat \xf0\x9f\x98\x80"},
      {R"({"op":"Stat","path":"a"})",
       "unknown variant `Stat`, " + std::string(variants) + " at line 1 column 12"},
      {R"({"op":1,"path":"a"})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 7"},
      {R"({})", "missing field `op` at line 1 column 2"},
      {R"([])", "missing field `op` at line 1 column 2"},
      {R"({"op":"read","path":"a"})", "missing field `limit`"},
      {R"({"op":"rename","to":"b"})", "missing field `from`"},
      {R"({"op":"stat","path":"a","path":"b"})", "duplicate field `path`"},
      {R"({"op":"stat","op":"stat","path":"b"})", "duplicate field `op` at line 1 column 18"},
      {R"({"op":"read","path":"a","limit":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"read","path":"a","limit":10.0})",
       "invalid type: floating point `10.0`, expected u64"},
      {R"({"op":"read","path":"a","limit":"10"})", R"(invalid type: string "10", expected u64)"},
      {R"({"op":"stat","path":"a\tb\u001b"})"
       "x",
       "trailing characters at line 1 column 34"},
      {R"({"op":"stat","path":["a"]})", "invalid type: sequence, expected path string"},
      {R"({"op":"write","path":"a","bytes":{}})", "invalid type: map, expected a string"},
      {R"({"op":"files","root":"","glob":true,"listing":"x"})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"op":"listing","x":1})",
       "unknown variant `listing`, " + std::string(variants) + " at line 1 column 15"},
      {R"({"op":"stat","path":"a"} {"op":"stat","path":"b"})",
       "trailing characters at line 1 column 26"},
      {R"(["stat"])", "invalid length 0, expected struct variant Request::Stat with 1 element"},
      {R"(["files","r"])",
       "invalid length 1, expected struct variant Request::Files with 3 elements"},
      {R"(["stat","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["rename","a","b","c"])", "invalid length 3, expected 2 elements in sequence"},
      {R"("stat")",
       R"(invalid type: string "stat", expected internally tagged enum Request at line 1 column 6)"},
      {"null", "invalid type: null, expected internally tagged enum Request at line 1 column 4"},
      {"\xef\xbb\xbf{\"op\":\"stat\",\"path\":\"a\"}", "expected value at line 1 column 1"},
      {"\xc2\xa0{\"op\":\"stat\",\"path\":\"a\"}", "expected value at line 1 column 1"},
      {R"({"op":"stat","path":"\udc00"})",
       "lone leading surrogate in hex escape at line 1 column 27"},
      {R"({"op":"stat","path":"a",})", "trailing comma at line 1 column 25"},
      {R"({"op":"stat","path":"a")", "EOF while parsing an object at line 1 column 23"},
      {R"(["stat","a")", "EOF while parsing a list at line 1 column 11"},
      {R"({"op":"stat","path":"a)", "EOF while parsing a string at line 1 column 22"},
      {R"({"op":"stat","path":"a","x":)" + std::string(200, '['),
       "recursion limit exceeded at line 1 column 155"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decoded_as(c.line), c.expected) << c.line;
}

TEST(RequestLine, a_string_in_a_type_error_is_escaped_for_reading) {
  EXPECT_EQ(decoded_as(R"({"op":"read","path":"a","limit":"t\tq\"\u0000\u001b"})"),
            R"(invalid type: string "t\tq\"\0\u{1b}", expected u64)");
}

TEST(ReplyLine, escapes_control_characters_and_keeps_other_text_raw) {
  // The success value is already JSON text and goes into the reply as it is, so null appears
  // without quotes.
  const fs::Outcome ok = std::string("null");
  EXPECT_EQ(fs::reply_line(ok), R"({"ok":null})");
  // The length 13 counts bytes, with the two-byte é at the end as two.
  const fs::Outcome failed = std::unexpected(
      fs::Failure{fs::Kind::other, std::string("a\"\\\b\t\n\f\r\x01\x1b\x7f\xc3\xa9", 13)});
  // Control characters without a short escape take four hex digits, while 0x7f and the UTF-8 bytes
  // pass through raw.
  EXPECT_EQ(fs::reply_line(failed),
            "{\"error\":{\"kind\":\"other\",\"message\":\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001b"
            "\x7f\xc3\xa9\"}}");
}

TEST(ReplyLine, names_each_kind_from_errno_with_the_system_text) {
  struct Case {
    int error;
    std::string_view kind;
  };
  // EACCES and EPERM share one kind, and EBUSY stands for the errors that have no kind of their
  // own.
  const Case cases[] = {
      {ENOENT, "not_found"},        {EACCES, "permission_denied"},
      {EPERM, "permission_denied"}, {EEXIST, "already_exists"},
      {EINVAL, "invalid_input"},    {EISDIR, "is_a_directory"},
      {ENOTDIR, "not_a_directory"}, {ENOTEMPTY, "directory_not_empty"},
      {ENOSYS, "unsupported"},      {EXDEV, "crosses_devices"},
      {ENOSPC, "storage_full"},     {EBUSY, "other"},
  };
  for (const Case& c : cases) {
    const fs::Failure failure = fs::os_failure(c.error);
    EXPECT_EQ(fs::kind_name(failure.kind), c.kind) << c.error;
    // Only the ending is compared here, as the words before it come from the system; the ENOENT
    // check below pins one whole message.
    EXPECT_TRUE(failure.message.ends_with(" (os error " + std::to_string(c.error) + ")"))
        << failure.message;
  }
  EXPECT_EQ(fs::os_failure(ENOENT).message, "No such file or directory (os error 2)");
  // No errno in the table leads to this kind, so its name is checked directly.
  EXPECT_EQ(fs::kind_name(fs::Kind::invalid_data), "invalid_data");
}

}  // namespace
