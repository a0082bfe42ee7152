// A history lowered for one wire and model: native replay only to the same wire while fresh,
// foreign parts rewritten, unique call ids, and the pairing check with its text-form fallback
// (lowering_prepare_tests.cpp has the connection's cache and request preparation).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/driver/history/lowering.h"
#include "gantry/core/driver/history/prepare.h"
#include "gantry/core/events.h"
#include "lowering_builders.h"
#include "lowering_support.h"

namespace gantry_core::completion::history {
namespace {

namespace msg = message;
using msg::Message;
using testing::call;
using testing::elsewhere;
using testing::first_text;
using testing::lower;
using testing::origin_of;
using testing::reply;
using testing::reply_parts;
using testing::result;
using testing::system;
using testing::TableWire;
using testing::text;
using testing::user;
using testing::user_parts;
using testing::with_tools;

// The reply comes from the wire itself, its call c1 is answered by the very next user message and
// no id repeats, so nothing needs rewriting and the expected output is the input vector. A step
// that changes messages without need fails here.
TEST(LowerHistory, same_wire_history_passes_the_same_shared_messages) {
  TableWire wire;
  auto native = attach_native(call("c1"), json::Value::parse(R"({"id":"c1"})"));
  std::vector<SharedMessage> history = {
      system("be brief"), user({text("hi")}), reply({text("x"), native}, origin_of(wire)),
      user({result("c1")}), reply({text("done")}, origin_of(wire))};
  auto lowered = lower(history, wire);
  EXPECT_EQ(lowered, history);
  EXPECT_TRUE(lower({}, wire).empty());
  // A system message holding nothing but white space is left out, so two messages go in and one
  // comes out.
  EXPECT_EQ(lower({system(" \n"), user({text("a")})}, wire).size(), 1u);
}

TEST(LowerHistory, native_items_replay_only_to_their_wire_while_fresh) {
  TableWire wire;
  wire.reasoning_items = true;
  auto item = json::Value::parse(R"({"type":"reasoning","enc":"zz"})");
  auto thought = attach_native(msg::Reasoning{"think", false, {}}, item);
  // The edited mark goes on a copy, so thought stays fresh for the other rows.
  auto stale = thought;
  std::get<msg::Reasoning>(stale).native->edited = true;
  // The text carries a native item on purpose: reasoning with nothing native after it is removed,
  // as the loose case below shows, and the rows would then find one part instead of two.
  auto answered = attach_native(text("answer"), json::Value::parse(R"({"type":"message"})"));

  struct Case {
    const char* name;
    std::optional<msg::Origin> origin;
    msg::AssistantContent first;
    bool keep_reasoning;
    std::size_t parts;
    bool first_is_native_reasoning;
  };
  // reasoning_allowed matters for the rows from elsewhere. With it the part stays Reasoning but
  // loses its native item; without it the part becomes a Text holding "think". Two parts come out
  // either way.
  const Case cases[] = {
      {"fresh, same wire", origin_of(wire), thought, true, 2, true},
      // A stale item stays with the part; the wire decides what of it to send.
      {"stale, same wire", origin_of(wire), stale, true, 2, true},
      {"other wire, reasoning kept", elsewhere, thought, true, 2, false},
      {"other wire, reasoning as text", elsewhere, thought, false, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = with_tools();
    options.reasoning_allowed = c.keep_reasoning;
    auto lowered = lower({user({text("q")}), reply({c.first, answered}, c.origin)}, wire, options);
    ASSERT_EQ(lowered.size(), 2u);
    const auto& parts = reply_parts(lowered[1]);
    ASSERT_EQ(parts.size(), c.parts);
    const auto* reasoning = std::get_if<msg::Reasoning>(&parts[0]);
    // When the reasoning became text the pointer is null and the left side is false, so one
    // comparison covers the kept, the stripped and the rewritten form.
    EXPECT_EQ(reasoning && reasoning->native.has_value(), c.first_is_native_reasoning);
    if (c.origin == elsewhere) {
      EXPECT_EQ(reasoning != nullptr, c.keep_reasoning);
      if (!c.keep_reasoning) {
        EXPECT_EQ(std::get<msg::Text>(parts[0]).text, "think");
      }
      EXPECT_FALSE(std::get<msg::Text>(parts[1]).native.has_value());
    }
  }
  // Redacted or blank foreign reasoning disappears.
  // A fresh reasoning item with nothing native after it goes.
  auto loose = lower({user({text("q")}), reply({text("a"), thought}, origin_of(wire))}, wire);
  EXPECT_EQ(reply_parts(loose[1]).size(), 1u);
  auto lowered = lower(
      {user({text("q")}),
       reply({msg::Reasoning{"", true, {}}, msg::Reasoning{" ", false, {}}, text("a")}, elsewhere)},
      wire);
  // Three parts go in: an empty redacted one, a blank one and the text. The text alone is left.
  EXPECT_EQ(reply_parts(lowered[1]).size(), 1u);

  // A wire that binds replies to their context treats a reply made for another context as
  // foreign.
  wire.binds_context = true;
  // The wire is the same in both runs and just the context number differs: a reply bound to 8
  // under a request for 7 loses its native item, a reply bound to 7 keeps it.
  auto options = with_tools();
  options.context = 7;
  auto bound = origin_of(wire);
  bound.context = 8;
  auto foreign = lower({user({text("q")}), reply({thought, answered}, bound)}, wire, options);
  EXPECT_FALSE(std::get<msg::Reasoning>(reply_parts(foreign[1])[0]).native.has_value());
  bound.context = 7;
  auto same = lower({user({text("q")}), reply({thought, answered}, bound)}, wire, options);
  EXPECT_TRUE(std::get<msg::Reasoning>(reply_parts(same[1])[0]).native.has_value());
}

TEST(LowerHistory, images_in_replies_per_capability) {
  msg::Image url{
      {msg::DocumentSourceKind::Url{"https://x/i.png"}}, msg::ImageMediaType::png, {}, {}};
  msg::Image unknown{{msg::DocumentSourceKind::Unknown{}}, {}, {}, {}};
  // The raw image has no media type, yet the row that sends it out expects one, so lowering must
  // fill it in as well as turn the bytes into base64.
  msg::Image raw{{msg::DocumentSourceKind::Raw{{0xFF, 0xD8, 0xFF, 0xE0}}}, {}, {}, {}};
  struct Case {
    const char* name;
    std::uint8_t assistant_images;
    msg::Image image;
    std::optional<msg::Origin> origin;
    std::string expect;  // the note, or "" when the image goes out
  };
  TableWire wire;
  const Case cases[] = {
      {"foreign, no images", 0, url, elsewhere, "(image omitted: model does not support images)"},
      {"same wire, no images: dropped", 0, url, origin_of(wire), "-"},
      {"images, url", 1, url, elsewhere, ""},
      {"unknown source", 1, unknown, elsewhere,
       "(image omitted: the provider cannot receive it in this form)"},
      {"raw bytes become base64", 1, raw, elsewhere, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The wire is shared by the rows, so the trait is set anew in each round and does not carry
    // over from the row before.
    wire.traits.second = c.assistant_images;
    // The wire takes base64 and URLs, not raw bytes (the table wire's default).
    auto lowered = lower({user({text("q")}), reply({text("see"), c.image}, c.origin)}, wire);
    const auto& parts = reply_parts(lowered.at(1));
    // A third value of expect: the image is gone without a note, which leaves the text "see"
    // alone. A reply from the same wire gets this, where a foreign one gets a note in the image's
    // place.
    if (c.expect == "-") {
      EXPECT_EQ(parts.size(), 1u);
    } else if (c.expect.empty()) {
      const auto& image = std::get<msg::Image>(parts.at(1));
      EXPECT_FALSE(std::holds_alternative<msg::DocumentSourceKind::Raw>(image.data.value));
      EXPECT_TRUE(image.media_type.has_value());
    } else {
      EXPECT_EQ(std::get<msg::Text>(parts.at(1)).text, c.expect);
    }
  }
}

TEST(LowerHistory, repeated_call_ids_are_renamed_and_their_results_follow) {
  TableWire wire;
  std::vector<SharedMessage> history;
  // User messages sit at even indexes and replies at odd ones. Each user message after the first
  // answers the reply before it, and the extra result after the loop answers the twelfth, so 25
  // messages go in and every call is paired. Origins alternate, so own and foreign replies are
  // both renamed.
  for (int i = 0; i < 12; ++i) {
    history.push_back(
        user({i == 0 ? msg::UserContent(text("go")) : msg::UserContent(result("call_abc"))}));
    history.push_back(reply({call("call_abc")}, i % 2 ? elsewhere : origin_of(wire)));
  }
  history.push_back(user({result("call_abc")}));
  auto lowered = lower(history, wire);
  ASSERT_EQ(lowered.size(), history.size());
  std::vector<std::string> ids;
  for (std::size_t i = 1; i < lowered.size(); i += 2) {
    const auto& id = std::get<msg::ToolCall>(reply_parts(lowered[i])[0]).id;
    ids.push_back(call_id_text(id));
    // A result left with the old id would point at the wrong call, since the twelve calls shared
    // it.
    EXPECT_EQ(std::get<msg::ToolResult>(user_parts(lowered[i + 1])[0]).call, id);
  }
  // The first use keeps its id. Later ones keep the length of eight and give up the last character
  // to a counter: the second ends in 1, the third in 2, and past 9 it goes on with letters, so the
  // eleventh ends in a and the twelfth in b.
  EXPECT_EQ(ids[0], "call_abc");
  EXPECT_EQ(ids[1], "call_ab1");
  EXPECT_EQ(ids[2], "call_ab2");
  EXPECT_EQ(ids[10], "call_aba");
  EXPECT_EQ(ids[11], "call_abb");

  // A foreign call's id goes through the wire's id rule first.
  wire.id_as_sent = [](std::string_view id) { return "w_" + std::string(id); };
  auto sent =
      lower({user({text("go")}), reply({call("c1")}, elsewhere), user({result("c1")})}, wire);
  EXPECT_EQ(call_id_text(std::get<msg::ToolCall>(reply_parts(sent[1])[0]).id), "w_c1");
  EXPECT_EQ(std::get<msg::ToolResult>(user_parts(sent[2])[0]).call, msg::CallId::provider("w_c1"));
}

TEST(LowerHistory, stopped_replies) {
  TableWire wire;
  // The blank text and the call are dropped. The next user message holds no result for c1, so a
  // kept call would be left unpaired. What stays is plain text without origin or stop reason.
  auto aborted = lower({user({text("q")}),
                        reply({text("partial"), text("  "), call("c1")}, origin_of(wire),
                              msg::StopReason::aborted("stopped")),
                        user({text("next")})},
                       wire);
  ASSERT_EQ(aborted.size(), 3u);
  const auto& kept = std::get<msg::AssistantMessage>(aborted[1]->value);
  EXPECT_EQ(kept.content, std::vector<msg::AssistantContent>{text("partial")});
  EXPECT_FALSE(kept.origin.has_value());
  EXPECT_FALSE(kept.stop.has_value());

  // An error reply leaves a hole: the history goes out through the text forms, where the two
  // user messages around it merge.
  auto failed =
      lower({user({text("q")}), reply({text("x")}, origin_of(wire), msg::StopReason::error("boom")),
             user({text("again")})},
            wire);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(user_parts(failed[0]).size(), 2u);
}

TEST(LowerHistory, server_items_replay_in_pairs_or_at_the_open_end) {
  TableWire wire;
  wire.server_items = true;
  // The use and the result with sid s1 form a pair; the result with s9 has no use before it and is
  // dropped below.
  auto use = msg::Opaque{json::Value::parse(R"({"type":"use","sid":"s1"})"), true};
  auto done = msg::Opaque{json::Value::parse(R"({"type":"result","sid":"s1"})"), true};
  auto lone_result = msg::Opaque{json::Value::parse(R"({"type":"result","sid":"s9"})"), true};

  auto paired = lower(
      {user({text("q")}), reply({use, done, text("a")}, origin_of(wire)), user({text("more")})},
      wire);
  EXPECT_EQ(reply_parts(paired[1]).size(), 3u);
  auto lone = lower({user({text("q")}), reply({lone_result, text("a")}, origin_of(wire))}, wire);
  EXPECT_EQ(reply_parts(lone[1]).size(), 1u);
  // A lone use stays only at the open end, followed by nothing but calls and opaque items.
  auto open = lower({user({text("q")}), reply({text("a"), use, call("c1")}, origin_of(wire)),
                     user({result("c1")})},
                    wire);
  EXPECT_EQ(reply_parts(open.at(1)).size(), 3u);
  // The same lone use with text after it is no longer at the open end, so it goes and the text
  // alone is left.
  auto closed = lower({user({text("q")}), reply({use, text("a")}, origin_of(wire))}, wire);
  EXPECT_EQ(reply_parts(closed[1]).size(), 1u);
}

TEST(LowerHistory, unpaired_calls_and_results_go_out_as_text) {
  TableWire wire;
  const auto two_calls = reply({call("c1"), call("c2")}, origin_of(wire));
  struct Case {
    const char* name;
    std::vector<SharedMessage> history;
    std::uint8_t tools_trait;
    bool tools_allowed;
  };
  // The first three rows break the pairing: a call without a result, a result without a call, and
  // text between two results. The last two are paired correctly, but the model or the request
  // takes no tools, so their calls have to become text all the same.
  const Case cases[] = {
      {"one of two answered", {user({text("q")}), two_calls, user({result("c1")})}, 1, true},
      {"unknown call answered",
       {user({text("q")}), two_calls, user({result("c1"), result("zz")})},
       1,
       true},
      {"result after text",
       {user({text("q")}), two_calls, user({result("c1"), text("t"), result("c2")})},
       1,
       true},
      {"model without tools",
       {user({text("q")}), two_calls, user({result("c1"), result("c2")})},
       0,
       true},
      {"request without tools",
       {user({text("q")}), two_calls, user({result("c1"), result("c2")})},
       1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wire.traits.tools = c.tools_trait;
    auto options = with_tools();
    options.tools_allowed = c.tools_allowed;
    // A fresh cache for each row, so that its emptiness afterwards speaks for this history alone:
    // none of these lowerings may leave an entry behind.
    LoweringCache cache;
    auto lowered = lower_history(c.history, wire, options, cache);
    EXPECT_TRUE(cache.empty());
    bool any_call = false;
    for (const auto& m : lowered) {
      if (const auto* r = std::get_if<msg::AssistantMessage>(&m->value)) {
        for (const auto& p : r->content)
          any_call = any_call || std::holds_alternative<msg::ToolCall>(p);
      }
    }
    // Without tools every call is text; with tools the pairing mends what it can.
    if (!c.tools_allowed || c.tools_trait == 0) {
      EXPECT_FALSE(any_call);
      EXPECT_EQ(first_text(lowered.at(1)), R"([called tool f with {"a":1}])");
    }
  }
}

TEST(LowerHistory, system_placement_in_the_text_forms) {
  // A system message after the start fails the pairing check; the text forms place it.
  struct Case {
    bool front;
    bool as_user;
    std::vector<std::string> kinds;
  };
  // The input is user, assistant, system, user. The third row has three kinds, not four, because
  // the late system message turns into a user message and merges with "q2" after it.
  const Case cases[] = {
      {false, false, {"user", "assistant", "system", "user"}},
      {true, false, {"system", "user", "assistant", "user"}},
      {false, true, {"user", "assistant", "user"}},
  };
  for (const auto& c : cases) {
    TableWire wire;
    wire.front_system = c.front;
    wire.later_as_user = c.as_user;
    auto lowered = lower({user({text("q")}), reply({text("a")}, origin_of(wire)), system("late"),
                          user({text("q2")})},
                         wire);
    std::vector<std::string> kinds;
    for (const auto& m : lowered) {
      kinds.push_back(std::holds_alternative<Message::System>(m->value) ? "system"
                      : std::holds_alternative<Message::User>(m->value) ? "user"
                                                                        : "assistant");
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(LowerHistory, user_media_per_capability_byte) {
  msg::Image url{
      {msg::DocumentSourceKind::Url{"https://x/i.png"}}, msg::ImageMediaType::png, {}, {}};
  auto tool_image = msg::ToolResult{msg::CallId::provider("c1"), "f", {text("r"), url}, false};
  struct Case {
    std::uint8_t images, tool_images;
    std::size_t parts_after_call;  // the result, and the attached images' note and image
    std::string result_text;
  };
  // Traced for {1, 0}: the model takes images but not inside tool results, so the result keeps "r"
  // plus a line pointing to the image, and a note and the image follow as parts of the same user
  // message, three in all. With {0, 0} the image turns into a note inside the result; with {1, 1}
  // the text is untouched and nothing is attached outside it.
  const Case cases[] = {
      {0, 0, 1, "r\n(tool image omitted: model does not support images)"},
      {1, 0, 3, "r\n(see attached image)"},
      {1, 1, 1, "r"},
  };
  for (const auto& c : cases) {
    TableWire wire;
    wire.traits.images = c.images;
    wire.traits.image_tool_results = c.tool_images;
    auto lowered =
        lower({user({text("q")}), reply({call("c1")}, origin_of(wire)), user({tool_image})}, wire);
    ASSERT_EQ(lowered.size(), 3u);
    EXPECT_EQ(user_parts(lowered[2]).size(), c.parts_after_call);
    const auto& r = std::get<msg::ToolResult>(user_parts(lowered[2])[0]);
    EXPECT_EQ(std::get<msg::Text>(r.content[0]).text, c.result_text);
  }
}

}  // namespace
}  // namespace gantry_core::completion::history
