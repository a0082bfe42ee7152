// Ending turns: answering the unsettled calls of a failed or stopped turn, then, once nothing of
// a turn with an outcome runs, tidying its agent's conversation, telling the user and making the
// agent idle.
#include <unicode/ustring.h>

#include <algorithm>

#include "gantry/core/events.h"
#include "gantry/core/serve/turn_record.h"
#include "gantry/ecs/turn/systems.h"
#include "gantry/ecs/turn/texts.h"
#include "icu_calls/icu_calls.h"
#include "json/utf8.h"

namespace gantry_ecs::turn {

namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;
using gantry_core::serve::TurnEnd;

namespace {

const msg::Author gantry_author{msg::AuthorKind{msg::AuthorKind::Kind::gantry, {}}, {}, {}, {}};

bool is_substantive(const msg::AssistantContent& item) {
  if (std::holds_alternative<msg::ToolCall>(item) || std::holds_alternative<msg::Image>(item)) {
    return true;
  }
  const auto* text = std::get_if<msg::Text>(&item);
  return text && !prompt::trim_white_space(text->text).empty();
}

// A reply that answered: it ended normally, or at its length limit with something said.
bool is_answer(const msg::Message& message) {
  const auto* reply = std::get_if<msg::AssistantMessage>(&message.value);
  if (!reply) return false;
  if (!reply->stop) return true;
  switch (reply->stop->kind) {
    case msg::StopReason::Kind::stop:
    case msg::StopReason::Kind::tool_use:
      return true;
    case msg::StopReason::Kind::length:
      return std::ranges::any_of(reply->content, is_substantive);
    default:
      return false;
  }
}

bool is_stop_note(const msg::Message& message, const conv::Meta& meta) {
  const auto* user = std::get_if<msg::Message::User>(&message.value);
  if (!user || !meta.author || meta.author->kind.kind != msg::AuthorKind::Kind::gantry)
    return false;
  if (user->content.size() != 1) return false;
  const auto* text = std::get_if<msg::Text>(&user->content.front());
  return text && (text->text == conv::stop_note_text || text->text == conv::cut_note_text);
}

bool is_users_own(const conv::Meta& meta) {
  return !meta.author || meta.author->kind.kind == msg::AuthorKind::Kind::user;
}

// A file attached to a message, as its text form: <file path="...">\n...</file>.
bool is_file_block(std::string_view text) {
  constexpr std::string_view open = "<file path=\"";
  constexpr std::string_view close = "</file>";
  if (text.size() < open.size() + close.size() || !text.starts_with(open) ||
      !text.ends_with(close)) {
    return false;
  }
  const std::string_view inside =
      text.substr(open.size(), text.size() - open.size() - close.size());
  return inside.find("\">\n") != std::string_view::npos;
}

struct TakenBack {
  bool taken_out = false;
  std::vector<std::string> recalled;
};

// Takes the requests after the model's last answer (or the last stop note) back out of the
// conversation, keeping what others wrote and the results of the answer's own tool calls.
TakenBack take_tail_back(conv::Conversation& conversation) {
  const auto& messages = conversation.messages;
  const auto& meta = conversation.meta;
  std::optional<std::size_t> boundary;
  for (std::size_t i = messages.size(); i-- > 0;) {
    if (is_answer(*messages[i]) || is_stop_note(*messages[i], meta[i])) {
      boundary = i;
      break;
    }
  }
  std::vector<msg::CallId> noted;
  if (boundary) {
    if (const auto* reply = std::get_if<msg::AssistantMessage>(&messages[*boundary]->value)) {
      for (const auto& item : reply->content) {
        if (const auto* call = std::get_if<msg::ToolCall>(&item)) noted.push_back(call->id);
      }
    }
  }

  const std::size_t from = boundary ? *boundary + 1 : 0;
  TakenBack out;
  std::vector<conv::Entry> stay;
  bool changed = false;
  for (std::size_t i = from; i < messages.size(); ++i) {
    const msg::Message& message = *messages[i];
    conv::Entry entry{meta[i].id, meta[i].made, meta[i].author, messages[i]};
    const auto* user = std::get_if<msg::Message::User>(&message.value);
    if (std::holds_alternative<msg::AssistantMessage>(message.value)) {
      changed = true;
      continue;
    }
    if (!user || !is_users_own(meta[i])) {
      stay.push_back(std::move(entry));
      continue;
    }
    std::vector<msg::UserContent> kept;
    std::vector<std::string> typed;
    bool typed_any = false;
    bool own_words = false;
    for (const auto& part : user->content) {
      if (const auto* result = std::get_if<msg::ToolResult>(&part)) {
        if (std::ranges::find(noted, result->call) != noted.end()) kept.push_back(part);
        continue;
      }
      own_words = true;
      if (const auto* text = std::get_if<msg::Text>(&part); text && !is_file_block(text->text)) {
        typed.push_back(text->text);
        typed_any = true;
      }
    }
    if (kept.size() != user->content.size()) changed = true;
    if (own_words) {
      out.taken_out = true;
      const bool recallable = !meta[i].author || !meta[i].author->title;
      if (recallable && typed_any) {
        std::string joined;
        for (std::size_t t = 0; t < typed.size(); ++t) {
          if (t > 0) joined += "\n\n";
          joined += typed[t];
        }
        out.recalled.push_back(std::move(joined));
      }
    }
    if (!kept.empty()) {
      if (kept.size() != user->content.size()) {
        entry.message = std::make_shared<const msg::Message>(msg::Message::user(std::move(kept)));
      }
      stay.push_back(std::move(entry));
    }
  }

  if (changed) {
    conv::Edit::Splice splice;
    splice.from = from;
    splice.to = messages.size();
    for (std::size_t i = from; i < messages.size(); ++i)
      splice.removed.push_back(meta[i].id);
    splice.with = std::move(stay);
    conv::edit_conversation(conversation, conv::Edit{std::move(splice)}, gantry_author);
    conv::clear_halt(conversation);
  }
  return out;
}

// The first character in upper case (full case mapping), the rest as it is.
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t at = 0;
  const char32_t first = json::utf8::next_code_point(text, at);
  UChar in[2];
  int32_t in_length = 0;
  U16_APPEND_UNSAFE(in, in_length, static_cast<UChar32>(first));
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = icu_calls::str_to_upper(upper, 8, in, in_length, "", &status);
  std::string out;
  if (U_FAILURE(status)) {
    out = std::string(text.substr(0, at));
  } else {
    for (int32_t i = 0; i < length;) {
      UChar32 c;
      U16_NEXT_UNSAFE(upper, i, c);
      json::utf8::append_code_point(out, static_cast<char32_t>(c));
    }
  }
  out += text.substr(at);
  return out;
}

// The failure as a sentence: its one final ".", "!" or "?" dropped, its first character in upper
// case, a full stop at the end.
std::string failure_sentence(std::string_view reason) {
  if (!reason.empty() && (reason.back() == '.' || reason.back() == '!' || reason.back() == '?')) {
    reason.remove_suffix(1);
  }
  return upper_first(reason) + ".";
}

}  // namespace

void stop_calls(
    ecs::Commands commands,
    ecs::Query<const agent::TurnOutcome&, const agent::Calls&, ecs::With<agent::TurnOf>> turns,
    ecs::Query<ecs::Has<stage::Outcome>, ecs::Opt<const stage::Holds&>,
               ecs::Opt<const stage::IfStopped&>, ecs::Has<tools::ToolRequest>,
               ecs::Has<stage::Started>, ecs::Opt<const tools::Footprint&>,
               ecs::With<stage::Admitted>, ecs::Without<stage::Settled>>
        calls) {
  for (auto [outcome, turn_calls] : turns) {
    const std::optional<std::string> reason = outcome.stop_reason();
    if (!reason) continue;
    for (const ecs::Entity call : turn_calls.entities) {
      auto row = calls.get(call);
      if (!row) continue;
      auto [answered, holds, if_stopped, is_tool, started, footprint] = *row;
      if (holds) {
        for (const ecs::Entity hold : holds->entities)
          commands.entity(hold).try_despawn();
      }
      if (answered) continue;
      stage::Outcome answer;
      if (if_stopped) {
        answer = if_stopped->outcome;
      } else if (is_tool) {
        const bool may_change = !(footprint && footprint->is_reads());
        answer = tool_text_answer(not_finished(*reason, started, may_change),
                                  msg::ToolErrorKind::cancelled);
      } else {
        answer = stage::Outcome::text(*reason);
      }
      commands.entity(call).try_insert(std::move(answer));
    }
  }
}

void end_turns(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, const agent::TurnOf&, const agent::TurnOutcome&,
               ecs::Opt<const agent::Calls&>, ecs::Without<stage::Holds>>
        turns,
    ecs::Query<ecs::Entity, ecs::With<stage::Effect>, ecs::Without<stage::Settled>> unsettled,
    ecs::Query<ecs::Entity, ecs::With<TurnCall>, ecs::Added<stage::Settled>> just_settled,
    ecs::Query<const stage::Outcome&, ecs::With<TurnCall>, ecs::Without<stage::SupersededBy>>
        call_outcomes,
    ecs::Query<const agent::AgentId&, ecs::Mut<agent::Conversation>> agents, AgentWorkQuery work,
    StartedMessages started, ecs::MessageWriter<agent::Notice> notices) {
  for (auto [turn, turn_of, outcome, calls] : turns) {
    const ecs::Entity agent = turn_of.agent;
    auto agent_row = agents.get(agent);
    if (!agent_row) continue;
    auto& [agent_id, conversation] = *agent_row;

    // An answered turn stays open for a message in flight that asks for an answer.
    const auto* failed = std::get_if<agent::TurnOutcome::Failed>(&outcome.value);
    const auto* stopped = std::get_if<agent::TurnOutcome::Stopped>(&outcome.value);
    if (!failed && !stopped) {
      bool carried_on = false;
      if (auto list = work.get(agent)) {
        for (const ecs::Entity entity : list->entities) {
          auto message = started.get(entity);
          if (!message) continue;
          const auto& [_, effect, incoming, decision] = *message;
          if (incoming.mode != inbox::DeliveryMode::Inform && !decision.is_decided()) {
            carried_on = true;
          }
        }
      }
      if (carried_on) continue;
    }

    // Nothing of it may still run, and a model call settled in this very run gets its reply
    // committed first.
    if (calls && std::ranges::any_of(calls->entities, [&](ecs::Entity call) {
          return unsettled.contains(call) || just_settled.contains(call);
        })) {
      continue;
    }

    conv::Conversation& history = *conversation;
    // A failed turn takes its request back and tells the user.
    std::optional<std::vector<std::string>> unanswered;
    if (failed) {
      TakenBack taken = take_tail_back(history);
      // A turn whose last model call failed never got its words: a front that showed what it
      // streamed drops it, as it does for a call tried again.
      bool drops_streamed = false;
      if (calls) {
        for (auto call = calls->entities.rbegin(); call != calls->entities.rend(); ++call) {
          auto outcome = call_outcomes.get(*call);
          if (!outcome) continue;
          drops_streamed = outcome->is_failure();
          break;
        }
      }
      notices.write(agent::Notice{failure_sentence(failed->text), agent, agent::NoticeLevel::Error,
                                  drops_streamed});
      if (taken.taken_out && !taken.recalled.empty()) {
        unanswered = std::move(taken.recalled);
      } else if (taken.taken_out) {
        notices.write(agent::Notice{std::string(taken_out_text), agent, agent::NoticeLevel::Info});
      } else {
        notices.write(
            agent::Notice{std::string(send_to_go_on_text), agent, agent::NoticeLevel::Info});
      }
    }
    // A request left without an answer is marked kept.
    if (failed || stopped) conv::halt_if_unanswered(history, conv::Halt::kept);

    // The turn's record and the log.
    std::string_view kind = "answered";
    if (failed) {
      kind = "failed";
      gantry_core::serve::record_turn_end(history, TurnEnd{TurnEnd::Failed{failed->text}});
    } else if (stopped) {
      kind = "stopped";
      gantry_core::serve::record_turn_end(history,
                                          TurnEnd{TurnEnd::Stopped{stopped->reason, {}, {}}});
    } else {
      TurnEnd::Answered answered;
      if (!history.messages.empty() &&
          std::holds_alternative<msg::AssistantMessage>(history.messages.back()->value)) {
        answered.by = history.meta.back().id;
      }
      gantry_core::serve::record_turn_end(history, TurnEnd{answered});
    }
    gantry_core::events::emit({gantry_core::events::Level::info,
                               "gantry_ecs::turn",
                               "turn ended: " + std::string(kind),
                               {{"agent", agent_id.value}}});

    if (unanswered) commands.entity(agent).try_insert(inbox::Unanswered{std::move(*unanswered)});
    commands.entity(turn).try_remove<agent::TurnOf>();
    commands.entity(turn).try_insert(stage::Settled{});
  }
}

}  // namespace gantry_ecs::turn
