/*
 * Builds a conversation entirely through conversation::edit_conversation, so entries and asides
 * take their ids from the conversation's own counters. call_of makes one "read" call, push appends
 * one message, and crashed_mid_turn puts the two together into a user message, a reply with calls
 * and a single tool result. It then records the marks as asides on the same conversation and
 * returns it by value, so each test may change its copy.
 */
#include "reconcile_support.h"

namespace gantry_ecs::testing {

msg_alias::ToolCall call_of(std::string id) {
  return msg_alias::ToolCall{msg_alias::CallId::provider(std::move(id)),
                             msg_alias::ToolFunction{"read", json::Value::object(), std::nullopt},
                             std::nullopt};
}

void push(conversation::Conversation& conv, message::Message content) {
  // The entry's id is the conversation's current next_id, and the message moves into a shared
  // const object that the entry holds.
  conversation::edit_conversation(
      conv, conversation::Edit{conversation::Edit::Push{{conversation::Entry{
                conv.next_id, std::nullopt, std::nullopt,
                std::make_shared<const message::Message>(std::move(content))}}}});
}

conversation::Conversation crashed_mid_turn() {
  conversation::Conversation conv;
  push(conv, message::Message::user({message::Text{"look", {}, {}}}));
  push(conv, message::Message::assistant(message::AssistantMessage{
                 {call_of("c1"), call_of("c2"), call_of("c3")}, std::nullopt, std::nullopt}));
  push(conv,
       message::Message::user({message::ToolResult{
           msg_alias::CallId::provider("c2"), "read", {message::Text{"two", {}, {}}}, false}}));
  using conversation::CallMark;
  const message::Author author;
  // Both settled marks name c3 and differ only in their text, so a reader's choice between them
  // shows in the result.
  auto settled = [](std::string text) {
    return CallMark{CallMark::Settled{
        msg_alias::CallId::provider("c3"),
        msg_alias::ToolDisposition{
            msg_alias::ToolDisposition::Success{{message::Text{std::move(text), {}, {}}}}}}};
  };
  // Each mark as a new aside: a later one for the same call stands.
  auto add = [&](const CallMark& mark) {
    conversation::edit_conversation(
        conv, conversation::Edit{conversation::Edit::SetAside{
                  conv.next_aside,
                  conversation::Aside{std::string(conversation::call_mark_kind), std::nullopt,
                                      author, conversation::call_mark_value(mark)}}});
  };
  add(CallMark{CallMark::Started{msg_alias::CallId::provider("c1")}});
  // c2 has its tool result in the messages already, so this mark is left over. With it there are
  // four marks, of which reconciling keeps three.
  add(CallMark{CallMark::Started{msg_alias::CallId::provider("c2")}});
  add(settled("first"));
  add(settled("second"));
  return conv;
}

}  // namespace gantry_ecs::testing
