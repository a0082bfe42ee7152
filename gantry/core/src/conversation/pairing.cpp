// Pairing of tool calls and results: gather, move, drop and pad results so that each call's
// result stands right after it.
#include "gantry/core/conversation/pairing.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

namespace gantry_core::conversation {

namespace msg = completion::message;
using msg::Message;
using msg::UserContent;

namespace {

// Rebuilds a list of messages so that the results of an assistant message's calls stand in the
// user message right after it. pair_calls_and_results turns the messages into items, merging
// neighbouring non-empty user messages into one group, and feeds them in order to a Pairing, whose
// finish has to come last to emit what still waits. Between items, Pairing keeps the unanswered
// calls, the user parts put off for them and the system messages that came meanwhile. Its flush
// empties all three together, padding the unanswered calls if asked.
struct Hole {};
struct UserGroup {
  std::vector<UserContent> parts;
};
using Item = std::variant<Hole, Message, UserGroup>;  // Message: a system or assistant message

bool is_result(const UserContent& part) {
  return std::holds_alternative<msg::ToolResult>(part);
}

struct OpenCall {
  msg::CallId id;
  std::string name;
};

class Pairing {
 public:
  // leading_ is set only when results ahead of the first assistant message or hole are to be kept;
  // without it they match no open call and are dropped.
  Pairing(bool keep_leading, bool pad) : pad_(pad) {
    if (keep_leading) leading_.emplace();
  }

  void take(Item item) {
    if (std::holds_alternative<Hole>(item)) {
      flush();
      leading_.reset();
      after_hole_ = true;
      return;
    }
    if (auto* group = std::get_if<UserGroup>(&item)) {
      take_group(std::move(group->parts));
      return;
    }
    Message& message = std::get<Message>(item);
    if (std::holds_alternative<Message::System>(message.value)) {
      // A system message may not come between calls and their results, so while calls are open it
      // is held, and flush puts it after the results.
      if (!open_.empty()) {
        held_.push_back(std::move(message));
        return;
      }
      after_hole_ = false;
      out_.push_back(std::move(message));
      return;
    }
    // This has to run before open_calls, or calls of the earlier message would mix with the new
    // ones, and before the push, so that the earlier results land ahead of this message.
    flush();
    leading_.reset();
    after_hole_ = false;
    open_calls(std::get<msg::AssistantMessage>(message.value));
    out_.push_back(std::move(message));
  }

  std::vector<Message> finish() {
    flush();
    return std::move(out_);
  }

 private:
  void open_calls(const msg::AssistantMessage& reply) {
    using Kind = msg::StopReason::Kind;
    // A reply that ended in an error or was aborted opens no calls, so results naming them are
    // dropped later and none are padded.
    if (reply.stop && (reply.stop->kind == Kind::error || reply.stop->kind == Kind::aborted))
      return;
    for (const auto& part : reply.content) {
      if (const auto* call = std::get_if<msg::ToolCall>(&part)) {
        open_.push_back(OpenCall{call->id, call->function.name});
      }
    }
  }

  void take_group(std::vector<UserContent> parts) {
    if (parts.empty()) {
      flush();
      // Pushed directly, because emit_user drops an empty list.
      out_.push_back(Message::user({}));
      after_hole_ = false;
      return;
    }
    std::vector<UserContent> accepted;
    for (auto& part : parts) {
      if (accept(part)) accepted.push_back(std::move(part));
    }
    if (accepted.empty() && open_.empty()) return;
    // The first parts to wait decide about joining, since after_hole_ is cleared below and later
    // groups would read it as false.
    if (deferred_.empty()) join_ = after_hole_;
    const bool only_results =
        !accepted.empty() && std::all_of(accepted.begin(), accepted.end(), is_result);
    for (auto& part : accepted)
      deferred_.push_back(std::move(part));
    after_hole_ = false;
    // With calls a and b open, a group with only the result of a waits, so that the result of b,
    // coming after a system message, still lands in the same user message.
    if (only_results && !open_.empty()) return;  // wait for the other results
    flush();
  }

  bool accept(const UserContent& part) {
    const auto* result = std::get_if<msg::ToolResult>(&part);
    if (!result) return true;
    if (leading_) {
      if (std::find(leading_->begin(), leading_->end(), result->call) != leading_->end()) {
        return false;
      }
      leading_->push_back(result->call);
      return true;
    }
    auto call = std::find_if(open_.begin(), open_.end(),
                             [&](const OpenCall& open) { return open.id == result->call; });
    if (call == open_.end()) return false;
    // An answered call is closed, so a second result with its id is refused unless another open
    // call has the same id.
    open_.erase(call);
    return true;
  }

  void flush() {
    std::vector<UserContent> parts = std::move(deferred_);
    std::vector<OpenCall> calls = std::move(open_);
    deferred_.clear();
    open_.clear();
    const bool join = std::exchange(join_, false);
    if (pad_ && !calls.empty()) {
      auto at = std::find_if_not(parts.begin(), parts.end(), is_result);
      std::vector<UserContent> padded;
      for (auto& call : calls) {
        msg::Text text{std::string(missing_result_text), std::nullopt, std::nullopt};
        padded.push_back(msg::ToolResult{std::move(call.id), std::move(call.name), {text}, true});
      }
      parts.insert(at, std::make_move_iterator(padded.begin()),
                   std::make_move_iterator(padded.end()));
    }
    // With call a unanswered and parts [text, result b], padding gives [pad a, text, result b] and
    // this step [pad a, result b, text]. It is stable, so the order within each kind is kept.
    std::stable_partition(parts.begin(), parts.end(), is_result);
    std::vector<UserContent> rest;
    if (!held_.empty()) {
      // With system messages held, only the results go ahead of them; the other parts follow as a
      // user message of their own.
      auto split = std::find_if_not(parts.begin(), parts.end(), is_result);
      rest.assign(std::make_move_iterator(split), std::make_move_iterator(parts.end()));
      parts.erase(split, parts.end());
    }
    emit_user(std::move(parts), join);
    for (auto& system : held_)
      out_.push_back(std::move(system));
    held_.clear();
    emit_user(std::move(rest), false);
  }

  void emit_user(std::vector<UserContent> parts, bool join) {
    if (parts.empty()) return;
    // Two user messages with just a hole between them become one, provided the last message
    // already out is a user message.
    if (join && !out_.empty()) {
      if (auto* user = std::get_if<Message::User>(&out_.back().value)) {
        for (auto& part : parts)
          user->content.push_back(std::move(part));
        return;
      }
    }
    out_.push_back(Message::user(std::move(parts)));
  }

  bool pad_;
  std::optional<std::vector<msg::CallId>> leading_;
  std::vector<OpenCall> open_;
  std::vector<Message> held_;
  std::vector<UserContent> deferred_;
  bool after_hole_ = false;
  bool join_ = false;
  std::vector<Message> out_;
};

}  // namespace

std::vector<Message> pair_calls_and_results(std::vector<std::optional<Message>> messages,
                                            bool keep_leading_results, bool pad_missing_results) {
  std::vector<Item> items;
  for (auto& entry : messages) {
    if (!entry) {
      items.emplace_back(Hole{});
      continue;
    }
    if (auto* user = std::get_if<Message::User>(&entry->value)) {
      auto* group = items.empty() ? nullptr : std::get_if<UserGroup>(&items.back());
      // An empty user message neither joins a group nor is joined to, because take_group treats
      // empty parts as a case of its own.
      if (!user->content.empty() && group && !group->parts.empty()) {
        for (auto& part : user->content)
          group->parts.push_back(std::move(part));
        continue;
      }
      items.emplace_back(UserGroup{std::move(user->content)});
      continue;
    }
    items.emplace_back(std::move(*entry));
  }
  Pairing pairing(keep_leading_results, pad_missing_results);
  for (auto& item : items)
    pairing.take(std::move(item));
  return pairing.finish();
}

}  // namespace gantry_core::conversation
