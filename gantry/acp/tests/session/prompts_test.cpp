// The session's intake: content blocks become message parts or refuse the prompt, prompts that
// cannot run are refused with their code and text, an accepted prompt becomes one inbox entry,
// and cancels, closes and configuration changes act on the running prompt and the drain.
#include <gtest/gtest.h>

#include "gantry/acp/session/prompts.h"
#include "gantry/acp/session/settle.h"
#include "turns_world.h"

namespace gantry_acp::session {
namespace {

namespace msg = gantry_core::completion::message;
using gantry_ecs::inbox::Incoming;
using gantry_ecs::inbox::MessagePart;
using testing::error_of;
using testing::error_value;
using testing::TurnsWorld;

// The data is the same for each image, so the media type alone decides between an attachment and a
// refusal.
protocol::ContentBlock image(std::string mime, std::optional<std::string> uri = {}) {
  return protocol::ImageContent{{}, "aGk=", std::move(mime), std::move(uri), {}};
}
// Without a mime type this gives the case of a resource that does not say what it holds.
protocol::ContentBlock blob(std::string data, std::optional<std::string> mime) {
  return protocol::EmbeddedResource{
      {}, protocol::BlobResourceContents{std::move(data), std::move(mime), "file:///x", {}}, {}};
}
protocol::ContentBlock text_resource(std::string text) {
  return protocol::EmbeddedResource{
      {}, protocol::TextResourceContents{{}, std::move(text), "file:///a.md", {}}, {}};
}

// Anything but text reads as the marker, so one string comparison covers both kinds of part.
std::string text_of(const MessagePart& part) {
  const auto* text = std::get_if<MessagePart::Text>(&part.value);
  return text ? text->text : "<attachment>";
}
// Filters such as ecs::With go into Items beside the fetched types. Only rows already in the world
// are counted, so spawns deferred by a system need a flush before the call.
template <class... Items>
std::size_t count_rows(ecs::World& world) {
  const ecs::QueryState<Items...> state(world);
  std::size_t rows = 0;
  for (auto&& row : state.query(world)) {
    (void)row;
    ++rows;
  }
  return rows;
}

// Points into the part, so it lives no longer than the part does. It is null when the part is not
// an attachment.
const gantry_ecs::inbox::Attachment* attachment_of(const MessagePart& part) {
  return std::get_if<gantry_ecs::inbox::Attachment>(&part.value);
}

TEST(PromptParts, turn_each_block_into_its_part_or_refuse_it) {
  struct Case {
    protocol::ContentBlock block;
    std::string expected;  // a text part's text, "<attachment>", or the refusal
  };
  // Media types match by exact case, so image/PNG is refused. A fence is longer than the backtick
  // run inside it: four backticks in the text get a fence of five, and text without any gets
  // three. A blob becomes text only if its base64 is strict and its bytes are UTF-8. A missing
  // mime type is refused even though the data decodes, and shows as empty parentheses in the
  // message.
  const std::vector<Case> cases = {
      {TurnsWorld::text("hi"), "hi"},
      {image("image/png"), "<attachment>"},
      {image("image/bmp"), "this agent takes no image of this type in a prompt"},
      {image("image/PNG"), "this agent takes no image of this type in a prompt"},
      {protocol::AudioContent{{}, "aGk=", "audio/wav", {}},
       "this agent takes no audio in a prompt"},
      {protocol::ResourceLink{{}, {}, {}, "notes", {}, {}, "file:///n.md", {}},
       "[notes](file:///n.md)"},
      {text_resource("a\nb"), "file:///a.md:\n```\na\nb\n```"},
      {text_resource("x ```` y"), "file:///a.md:\n`````\nx ```` y\n`````"},
      {blob("eyJhIjoxfQ==", "application/json"), "file:///x:\n```\n{\"a\":1}\n```"},
      {blob("eyJhIjoxfQ", "application/json"),
       "the embedded resource file:///x is binary (application/json), which gantry cannot read"},
      {blob("/w==", "text/plain"),  // not UTF-8
       "the embedded resource file:///x is binary (text/plain), which gantry cannot read"},
      {blob("aGk=", "image/png"), "<attachment>"},
      {blob("aGk=", "image/bmp"), "this agent takes no image of this type in a prompt"},
      {blob("aGk=", std::nullopt),
       "the embedded resource file:///x is binary (), which gantry cannot read"},
  };
  for (const Case& c : cases) {
    auto parts = prompt_parts({c.block});
    // A refused block yields the refusal's text instead of parts, so folding both into one string
    // lets the table hold a single expected value.
    const std::string got = parts ? text_of(parts->at(0)) : parts.error();
    EXPECT_EQ(got, c.expected) << c.expected;
  }

  auto pictures = prompt_parts(
      {image("image/png"), image("image/gif", "file:///p.gif"), blob("aGk=", "image/webp")});
  ASSERT_TRUE(pictures);
  // An image without a URI gets the general label, one with a URI is labelled by it, and an
  // embedded blob takes the URI of its resource.
  EXPECT_EQ(attachment_of((*pictures)[0])->label, "the image");
  EXPECT_EQ(attachment_of((*pictures)[1])->label, "file:///p.gif");
  EXPECT_EQ(attachment_of((*pictures)[2])->label, "file:///x");
  const auto& data = std::get<msg::Image>(attachment_of((*pictures)[2])->content);
  EXPECT_EQ(data.media_type, msg::ImageMediaType::webp);
  // The base64 is carried over as it came, not decoded into bytes.
  EXPECT_EQ(data.data, (msg::DocumentSourceKind{msg::DocumentSourceKind::Base64{"aGk="}}));
}

TEST(PromptParts, decode_base64_only_in_its_strict_padded_form) {
  // Empty input is a success with an empty string, which differs from a refusal, so callers must
  // test the result for a value and not for content.
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aGV5"), "hey");
  EXPECT_EQ(decode_base64("aA=="), "h");
  // In order: a length that is no multiple of four, padding before data, three padding signs,
  // padding in the middle, a space inside, and a character of the URL-safe alphabet.
  for (std::string_view bad : {"aGk", "aG=k", "a===", "aGk=aGk=", "aG k", "aGk_"}) {
    EXPECT_FALSE(decode_base64(bad)) << bad;
  }
}

TEST(RequestsIn, refuse_prompts_that_cannot_run_and_leave_no_trace) {
  struct Case {
    std::string name;
    std::vector<protocol::ContentBlock> blocks;
    // Runs on a fresh world for each case, before the prompt is pushed, and brings about the state
    // that must refuse it.
    std::function<void(TurnsWorld&)> setup;
    json::Value error;
  };
  const auto none = [](TurnsWorld&) {};
  // The codes group the refusals: -32600 for a busy session or a quit command, -32602 for the
  // prompt's content, -32603 for a missing agent and -32000 for a model that cannot be reached. A
  // no-break space counts as blank, and neither leading spaces nor a space after the slash hide a
  // quit command. One refused block refuses the whole prompt, even after good text.
  const std::vector<Case> cases = {
      {"not open",
       {TurnsWorld::text("hi")},
       [](TurnsWorld& w) {
         w.session().opening.emplace(request::NewSession{{}, rpc::Responder({}, 9)});
       },
       error_value(-32600, busy_text)},
      {"running",
       {TurnsWorld::text("hi")},
       [](TurnsWorld& w) {
         w.session().running_prompt.emplace(RunningPrompt{{}, rpc::Responder({}, 9), {}});
       },
       error_value(-32600, busy_text)},
      {"blank", {TurnsWorld::text(" \t\u00a0\n")}, none, error_value(-32602, no_text_text)},
      {"empty", {}, none, error_value(-32602, no_text_text)},
      {"text then audio",
       {TurnsWorld::text("hi"), protocol::AudioContent{{}, "aGk=", "audio/wav", {}}},
       none,
       error_value(-32602, audio_text)},
      {"no agent",
       {TurnsWorld::text("hi")},
       [](TurnsWorld& w) { w.world.despawn(w.agent); },
       error_value(-32603, no_agent_text)},
      {"/quit now", {TurnsWorld::text("/quit now")}, none, error_value(-32600, quit_text)},
      {"  /quit", {TurnsWorld::text("  /quit")}, none, error_value(-32600, quit_text)},
      {"/ quit", {TurnsWorld::text("/ quit")}, none, error_value(-32600, quit_text)},
      {"no connection",
       {TurnsWorld::text("hi")},
       [](TurnsWorld& w) { w.world.remove<gantry_ecs::model::Connection>(w.agent); },
       error_value(-32000, no_model_text)},
      {"refused model",
       {TurnsWorld::text("hi")},
       [](TurnsWorld& w) {
         w.world.remove<gantry_ecs::model::Connection>(w.agent);
         // With a recorded refusal the answer carries its text instead of the generic one.
         w.world.insert(w.agent, gantry_ecs::model::ModelRefused{"Cannot use x/y: no key."});
       },
       error_value(-32000, "Cannot use x/y: no key.")},
      // The configuration's own reasons reach the editor, not only the generic text.
      {"no connection, with setup problems",
       {TurnsWorld::text("hi")},
       [](TurnsWorld& w) {
         w.world.remove<gantry_ecs::model::Connection>(w.agent);
         // The problems are joined by "; " in the order they were added, after one common lead.
         gantry_ecs::model::add_model_setup_problem(w.world, "CORVELLA_MODELS is not JSON (x)");
         gantry_ecs::model::add_model_setup_problem(w.world, "the gateway is not connected");
       },
       error_value(-32000,
                   "no model can be reached: CORVELLA_MODELS is not JSON (x); the "
                   "gateway is not connected")},
  };
  for (const Case& c : cases) {
    TurnsWorld w;
    // Seeded so that the checks below can show that a refusal neither sends nor drops the held
    // texts.
    w.session().held_texts = {"kept"};
    c.setup(w);
    // A prompt sent while a cancelled one ends waits for it instead (the test below): the
    // running row's prompt is one no one cancelled.
    const bool was_cancelled = false;
    w.session().cancelled = was_cancelled;
    w.push(w.prompt(5, c.blocks));
    w.world.run_system_cached(requests_in);
    EXPECT_EQ(error_of(w.router.next()), c.error) << c.name;
    // Spawns deferred by the system land only at a flush. Counting before it could miss an inbox
    // entry that a refused prompt had left behind.
    w.world.flush();
    EXPECT_EQ((count_rows<ecs::Entity, ecs::With<Incoming>>(w.world)), 0u) << c.name;
    EXPECT_EQ(w.session().held_texts, std::vector<std::string>{"kept"}) << c.name;
    EXPECT_EQ(w.session().cancelled, was_cancelled) << c.name;
  }
}

TEST(RequestsIn, accept_a_prompt_as_one_inbox_entry_after_the_held_texts) {
  // Only a prompt that begins with the word /quit is refused, so "/quitting" and a later "/quit"
  // pass. "/login" must pass without a connection, which is why the next lines remove it for that
  // case.
  for (std::string words : {"hello", "/login", "/quitting", "please /quit"}) {
    TurnsWorld w;
    if (words == "/login") w.world.remove<gantry_ecs::model::Connection>(w.agent);
    w.session().held_texts = {"one", "two\nlines"};
    // A mark left by an earlier prompt. Accepting the new one clears it, or the new prompt would
    // count as cancelled from the start.
    w.session().cancelled = true;
    w.push(w.prompt(5, {TurnsWorld::text(words), image("image/png")}));
    w.world.run_system_cached(requests_in);

    const json::Value first = w.router.next();
    EXPECT_EQ(first["method"], "session/update");
    // Each held text goes out as an update of its own, in the order held: a single line stays
    // bare, while a text with line breaks is put in a fence.
    EXPECT_EQ(first["params"]["update"]["content"]["text"], "\n\none\n\n");
    EXPECT_EQ(w.router.next()["params"]["update"]["content"]["text"],
              "\n\n```text\ntwo\nlines\n```\n\n");
    EXPECT_TRUE(w.router.quiet()) << words << ": an accepted prompt is answered only when it ends";

    Session& session = w.session();
    EXPECT_TRUE(session.held_texts.empty());
    EXPECT_FALSE(session.cancelled);
    ASSERT_TRUE(session.running_prompt);
    // Accepting only records the prompt with its responder. The outcome stays empty until the turn
    // ends, and no answer is sent before then.
    EXPECT_FALSE(session.running_prompt->outcome);

    w.world.flush();
    ASSERT_EQ((count_rows<ecs::Entity, ecs::With<Prompted>>(w.world)), 1u) << words;
    const ecs::QueryState<const Incoming&, const gantry_ecs::stage::ForAgent&, ecs::With<Prompted>>
        entries(w.world);
    // The row count asserted above is what makes begin() valid here.
    const auto& [incoming, for_agent] = *entries.query(w.world).begin();
    EXPECT_EQ(for_agent.agent, w.agent);
    EXPECT_EQ(incoming.mode, gantry_ecs::inbox::DeliveryMode::Steer);
    EXPECT_FALSE(incoming.literal);
    EXPECT_EQ(incoming.author, msg::Author{});
    ASSERT_EQ(incoming.parts.size(), 2u);
    EXPECT_EQ(text_of(incoming.parts[0]), words);
  }
}

TEST(RequestsIn, cancel_and_close_act_on_the_running_prompt) {
  TurnsWorld w;
  // Nothing runs: a cancel changes nothing; a close is answered and ends the process.
  w.push(request::Cancel{});
  // Pushed behind the cancel, so one run shows both acting on a session without a running prompt.
  w.push(request::Close{w.router.responder(7)});
  w.world.run_system_cached(requests_in);
  w.world.flush();
  EXPECT_FALSE(w.session().cancelled);
  EXPECT_TRUE(w.stops->empty());
  const json::Value closed = w.router.next();
  EXPECT_EQ(closed["id"], 7);
  EXPECT_EQ(closed["result"], json::Value::object());
  EXPECT_EQ(*w.exits, 1);

  // A prompt runs: the cancel stops the agent's turn; a close waits for the prompt.
  w.push(w.prompt(8, {TurnsWorld::text("go")}));
  w.push(request::Cancel{});
  w.push(request::Close{w.router.responder(9)});
  w.world.run_system_cached(requests_in);
  w.world.flush();
  EXPECT_TRUE(w.session().cancelled);
  // One stop comes from the cancel and one from the close: a close stops the turn too, although
  // its own answer has to wait.
  EXPECT_EQ(*w.stops, (std::vector<ecs::Entity>{w.agent, w.agent}));
  EXPECT_EQ(w.session().deferred_closes.size(), 1u);
  // This is still the exit from the first half of the test. The deferred close adds none while the
  // prompt is unanswered.
  EXPECT_EQ(*w.exits, 1);
  EXPECT_TRUE(w.router.quiet());
}

// The editor's "$/cancel_request" of the running prompt cancels it, as "session/cancel" does; one
// of another request does not.
TEST(RequestsIn, a_cancel_of_the_running_prompts_request_cancels_the_prompt) {
  TurnsWorld w;
  w.push(w.prompt(8, {TurnsWorld::text("go")}));
  // The id names the request to cancel. 7 is not the running prompt's, so nothing happens, while 8
  // below is. A Cancel without an id applies to whatever prompt runs.
  w.push(request::Cancel{json::Value(7)});
  w.world.run_system_cached(requests_in);
  w.world.flush();
  EXPECT_FALSE(w.session().cancelled);
  EXPECT_TRUE(w.stops->empty());
  w.push(request::Cancel{json::Value(8)});
  w.world.run_system_cached(requests_in);
  w.world.flush();
  EXPECT_TRUE(w.session().cancelled);
  EXPECT_EQ(*w.stops, std::vector<ecs::Entity>{w.agent});
}

// The editor cancels and sends its next prompt at once: the prompt waits for the cancelled one's
// answer instead of being refused as busy, and what came after it waits behind it. A prompt sent
// while one runs that no one cancelled is still refused.
TEST(RequestsIn, a_prompt_sent_after_a_cancel_waits_for_the_cancelled_prompts_answer) {
  TurnsWorld w;
  w.push(w.prompt(8, {TurnsWorld::text("first")}));
  // Drained in the same run as prompt 8, which has been accepted by then and is not cancelled, so
  // this one is refused at once.
  w.push(w.prompt(9, {TurnsWorld::text("while it runs")}));
  w.world.run_system_cached(requests_in);
  w.world.flush();
  EXPECT_EQ(testing::error_of(w.router.next())["code"], -32600);

  w.push(request::Cancel{});
  w.push(w.prompt(10, {TurnsWorld::text("second")}));
  w.push(request::Cancel{});  // the editor's cancel of the second prompt, behind it
  // Several frames show that holding is stable: the prompt is neither refused later nor held a
  // second time by repeated runs.
  for (int frame = 0; frame < 3; ++frame) {
    w.world.run_system_cached(requests_in);
    w.world.flush();
  }
  EXPECT_TRUE(w.router.quiet());
  // Only the prompt is held. The cancel behind it stays in the queue, because the drain stops
  // there; otherwise it would hit prompt 8 again and `stops` would have two entries.
  ASSERT_EQ(w.session().held_requests.size(), 1U);
  EXPECT_EQ(*w.stops, std::vector<ecs::Entity>{w.agent});
  EXPECT_TRUE(w.session().cancelled);
  EXPECT_EQ(w.session().running_prompt->responder.id(), 8);

  // The first prompt is answered ("cancelled": its message is left unsettled here, which holds
  // the answer no longer than the limit); the next frame takes the second, then its cancel.
  w.session().open_work_limit = std::chrono::milliseconds(0);
  for (int frame = 0; frame < 2; ++frame) {
    w.world.run_system_cached(settle);
    w.world.flush();
  }
  const json::Value first = w.router.next();
  EXPECT_EQ(first["id"], 8);
  EXPECT_EQ(first["result"], json::parse(R"({"stopReason":"cancelled"})").value());
  // One run takes the held prompt and goes on with the queue, so prompt 10 is accepted and then
  // cancelled in the same frame. That gives the second stop checked below.
  w.world.run_system_cached(requests_in);
  w.world.flush();
  EXPECT_TRUE(w.session().held_requests.empty());
  ASSERT_TRUE(w.session().running_prompt);
  EXPECT_EQ(w.session().running_prompt->responder.id(), 10);
  EXPECT_TRUE(w.session().cancelled);
  EXPECT_EQ(*w.stops, (std::vector<ecs::Entity>{w.agent, w.agent}));
  EXPECT_TRUE(w.router.quiet());
}

TEST(RequestsIn, keep_what_came_with_the_opening_request_until_the_session_opens) {
  TurnsWorld w;
  // A filled `opening` keeps the intake from draining, and `held_requests` carries what had
  // already been taken when the session began to open.
  w.session().opening.emplace(request::NewSession{{}, rpc::Responder({}, 9)});
  w.session().held_requests.push_back(w.prompt(4, {TurnsWorld::text("early")}));
  w.push(request::Cancel{});
  w.world.run_system_cached(requests_in);
  EXPECT_TRUE(w.router.quiet());
  // Still only the early prompt: the cancel stays in the queue and does not join the held
  // requests.
  EXPECT_EQ(w.session().held_requests.size(), 1u);

  // Held requests are taken before the queue. In the other order the cancel would find no prompt
  // running, change nothing and be gone, and the prompt would then run uncancelled.
  w.session().opening.reset();
  w.world.run_system_cached(requests_in);
  // The prompt first, then the cancel that came after it.
  EXPECT_TRUE(w.session().held_requests.empty());
  EXPECT_TRUE(w.session().running_prompt);
  EXPECT_TRUE(w.session().cancelled);
}

TEST(RequestsIn, stop_draining_while_a_configuration_change_waits) {
  TurnsWorld w;
  protocol::SetSessionConfigOptionRequest change;
  change.config_id = "reasoning";
  change.value = std::string("high");
  // The presence of this resource is what stops the drain. It carries the change together with its
  // responder, so the change can still be answered when it is concluded.
  w.world.insert_resource(options::Changing{
      std::string("x/y"), request::SetConfigOption{change, w.router.responder(3)}});
  w.push(w.prompt(4, {TurnsWorld::text("hi")}));
  w.world.run_system_cached(requests_in);
  EXPECT_FALSE(w.session().running_prompt);
  // Once the change is concluded the prompt is taken, in a later frame.
  w.world.remove_resource<options::Changing>();
  // Nothing is pushed again: the prompt stayed in the queue while the change was waiting, so this
  // run finds it.
  w.world.run_system_cached(requests_in);
  EXPECT_TRUE(w.session().running_prompt);
}

}  // namespace
}  // namespace gantry_acp::session
