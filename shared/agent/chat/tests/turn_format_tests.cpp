// The stored turn: the writer's exact text and the reader's rules, on the forms old and new
// writers leave in the chat database.
#include "agent/chat/turn_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvella::agent {
namespace {

ToolLine line(std::uint32_t id, ToolIcon icon, ToolLineState state) {
  return ToolLine{id, icon, state, "Read slide 3", "slide: 3", "{\"a\":1}"};
}

TEST(TurnFormat, a_turn_is_written_compactly_with_every_field_in_order) {
  ShownTurn turn{"Tidy \"this\"",
                 {"notes.md"},
                 {Shown{Shown::Thinking{"Look first.", 3}}, Shown{Shown::Words{"Done."}},
                  Shown{line(4, ToolIcon::Check, ToolLineState::Failed)}, Shown{Shown::Stopped{}},
                  Shown{Shown::Error{"it broke"}}, Shown{Shown::Limit{"too long"}}},
                 true};
  const std::string text = serialize_shown_turn(turn);
  EXPECT_EQ(text, R"({"message":"Tidy \"this\"","files":["notes.md"],"answer":[)"
                  R"({"thinking":{"text":"Look first.","seconds":3}},{"words":"Done."},)"
                  R"({"tool":{"id":4,"icon":"Check","state":"Failed","title":"Read slide 3",)"
                  R"("input":"slide: 3","output":"{\"a\":1}"}},"stopped",{"error":"it broke"},)"
                  R"({"limit":"too long"}],"summarized":true})");
  auto read = deserialize_shown_turn(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, turn);
}

TEST(TurnFormat, a_turn_without_a_message_is_written_with_null_and_reads_back_without_one) {
  const ShownTurn turn;
  EXPECT_EQ(serialize_shown_turn(turn),
            R"({"message":null,"files":[],"answer":[],"summarized":false})");
  EXPECT_EQ(deserialize_shown_turn(serialize_shown_turn(turn)), turn);
}

TEST(TurnFormat, every_icon_and_state_reads_back_as_written) {
  for (std::uint8_t icon = 0; icon < tool_icon_names.size(); ++icon) {
    for (std::uint8_t state = 0; state < tool_line_state_names.size(); ++state) {
      ShownTurn turn{std::nullopt,
                     {},
                     {Shown{line(4294967295u, ToolIcon(icon), ToolLineState(state))}},
                     false};
      EXPECT_EQ(deserialize_shown_turn(serialize_shown_turn(turn)), turn);
    }
  }
}

TEST(TurnFormat, stored_texts_read_as_these_turns) {
  struct Case {
    std::string name;
    std::string text;
    ShownTurn turn;
  };
  const ToolLine edit{7, ToolIcon::Edit, ToolLineState::Running, "Changing 1 shape\u2026", "", ""};
  const std::vector<Case> cases = {
      {"an empty object is an empty turn", "{}", {}},
      {"only an answer",
       R"({"answer":[{"words":"hi"}]})",
       {std::nullopt, {}, {Shown{Shown::Words{"hi"}}}, false}},
      {"white space around the value", " \t\r\n{\"message\":\"m\"}\n ", {"m", {}, {}, false}},
      {"keys in any order",
       R"({"summarized":true,"files":["a"],"message":null})",
       {std::nullopt, {"a"}, {}, true}},
      {"stopped as a name and as an object",
       R"({"answer":["stopped",{"stopped":null}]})",
       {std::nullopt, {}, {Shown{Shown::Stopped{}}, Shown{Shown::Stopped{}}}, false}},
      {"unknown keys at every level are skipped, whatever their value",
       R"({"later":{"x":[1,{"y":null,"y":2}],"x":0},"answer":[{"thinking":{"seconds":0,"text":"t","z":1}},)"
       R"({"tool":{"output":"","input":"","title":"Changing 1 shape\u2026","state":"Running",)"
       R"("icon":"Edit","id":7,"new":true}}],"old":false})",
       {std::nullopt, {}, {Shown{Shown::Thinking{"t", 0}}, Shown{edit}}, false}},
      {"the positional forms",
       R"([null,[],[{"thinking":["t",0]},{"tool":[7,{"Edit":null},)"
       R"("Running","Changing 1 shape\u2026","",""]}]])",
       {std::nullopt, {}, {Shown{Shown::Thinking{"t", 0}}, Shown{edit}}, false}},
      {"a positional turn may end early", R"(["m"])", {"m", {}, {}, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = deserialize_shown_turn(c.text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, c.turn);
  }
}

TEST(TurnFormat, texts_that_break_a_rule_fail_with_the_readers_message) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  auto tool = [](std::string_view id, std::string_view icon, std::string_view state) {
    return std::string(R"({"answer":[{"tool":{"id":)") + std::string(id) + R"(,"icon":)" +
           std::string(icon) + R"(,"state":)" + std::string(state) +
           R"(,"title":"","input":"","output":""}}]})";
  };
  auto thinking = [](std::string_view seconds) {
    return std::string(R"({"answer":[{"thinking":{"text":"t","seconds":)") + std::string(seconds) +
           "}}]}";
  };
  const std::vector<Case> cases = {
      {"words without a text", R"({"answer":[{"words":null}]})",
       "invalid type: null, expected a string"},
      {"words as a bare name", R"({"answer":["words"]})",
       "invalid type: unit variant, expected newtype variant"},
      {"thinking as a bare name", R"({"answer":["thinking"]})",
       "invalid type: unit variant, expected struct variant"},
      {"stopped with a value", R"({"answer":[{"stopped":1}]})",
       "invalid type: integer `1`, expected unit variant"},
      {"a shown object with two keys", R"({"answer":[{"words":"a","error":"b"}]})",
       "expected value"},
      {"an unknown kind of shown thing", R"({"answer":[{"note":"a"}]})",
       "unknown variant `note`, expected one of `thinking`, `words`, `tool`, `stopped`, "
       "`error`, `limit`"},
      {"an icon in lower case", tool("1", "\"look\"", "\"Done\""),
       "unknown variant `look`, expected one of `Look`, `Edit`, `Slide`, `Check`, `Search`, "
       "`Web`"},
      {"a state that is not one of the three", tool("1", "\"Look\"", "\"Pending\""),
       "unknown variant `Pending`, expected one of `Running`, `Done`, `Failed`"},
      {"an id beyond 32 bits", tool("4294967296", "\"Look\"", "\"Done\""),
       "invalid value: integer `4294967296`, expected u32"},
      {"an id in quotes", tool("\"4\"", "\"Look\"", "\"Done\""),
       "invalid type: string \"4\", expected u32"},
      {"negative seconds", thinking("-1"), "invalid value: integer `-1`, expected u32"},
      {"fractional seconds", thinking("1.5"), "invalid type: floating point `1.5`, expected u32"},
      {"thinking without seconds", R"({"answer":[{"thinking":{"text":"t"}}]})",
       "missing field `seconds`"},
      {"a tool line without its output",
       R"({"answer":[{"tool":{"id":1,"icon":"Look","state":"Done","title":"","input":""}}]})",
       "missing field `output`"},
      {"a short positional tool line", R"({"answer":[{"tool":[1,"Look","Done"]}]})",
       "invalid length 3, expected struct ToolLine with 6 elements"},
      {"a key of the turn twice", R"({"files":[],"files":[]})", "duplicate field `files`"},
      {"a key of a tool line twice", tool("1", "\"Look\",\"icon\":\"Look\"", "\"Done\""),
       "duplicate field `icon`"},
      {"a positional turn of five values", R"([null,[],[],false,1])",
       "invalid length 5, expected fewer elements in array"},
      {"a message that is not a text", R"({"message":3})",
       "invalid type: integer `3`, expected a string"},
      {"text after the turn", "{} {}", "trailing characters"},
      {"nothing at all", "", "EOF while parsing a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = deserialize_shown_turn(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(TurnFormat, texts_that_are_not_valid_utf8_are_written_so_that_they_read_back) {
  // A tool's output may hold any bytes; the stored form must still be a turn the reader takes.
  ShownTurn turn{std::string("caf\xC3", 4), {}, {Shown{Shown::Words{"\xFF ok"}}}, false};
  auto read = deserialize_shown_turn(serialize_shown_turn(turn));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->message, "caf\uFFFD");
  EXPECT_EQ(read->answer, (std::vector<Shown>{Shown{Shown::Words{"\uFFFD ok"}}}));
}

}  // namespace
}  // namespace corvella::agent
