#include "agent/chat/session/turn_runner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "agent/account/harnesses.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/dispatcher.h"
#include "agent/chat/python_result.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/send.h"
#include "agent/chat/tool_call_step.h"
#include "agent/chat/tool_lines.h"
#include "agent/chat/tool_summary.h"
#include "agent/harness/forwarding.h"
#include "agent/harness/reporting.h"
#include "base/addin_log.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "bridge/shapes.h"
#include "check/template_check.h"

namespace corvella::agent {
namespace {

using harness::HarnessEvent;

constexpr std::string_view stopped_by_user_text = "stopped by the user";
constexpr std::string_view steps_limit_title =
    "Corvella reached its limit of steps for this message. Click Continue to carry on, or start "
    "a new chat.";
constexpr std::string_view provider_error_title = "The model's provider returned an error.";
constexpr std::string_view sign_in_title = "Sign in to Corvella to use its models.";

bool is_blank(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

std::string_view trim_white(std::string_view text) {
  constexpr std::string_view white = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(white);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(white);
  return text.substr(first, last - first + 1);
}

void lower(std::uint32_t& count) {
  if (count > 0) --count;
}

// Ends the running thinking item: its seconds are the time since it began, rounded half away
// from zero, at least 1, at most the largest 32-bit number.
void stop_thinking(TurnRecord& record, SteadyTime now) {
  const std::optional<SteadyTime> since = std::exchange(record.thinking_since, std::nullopt);
  if (!since || record.turn.answer.empty()) return;
  auto* thinking = std::get_if<Shown::Thinking>(&record.turn.answer.back().value);
  if (thinking == nullptr) return;
  const double seconds = std::chrono::duration<double>(now - *since).count();
  const double rounded = std::round(seconds);
  constexpr double most = std::numeric_limits<std::uint32_t>::max();
  thinking->seconds = rounded < 1      ? 1
                      : rounded > most ? std::numeric_limits<std::uint32_t>::max()
                                       : static_cast<std::uint32_t>(rounded);
}

// The record of the agent's message `id` in `record`, once.
void note_agent_message(TurnRecord& record, const std::string& id) {
  if (id.empty() || std::ranges::find(record.agent_messages, id) != record.agent_messages.end())
    return;
  record.agent_messages.push_back(id);
}

bool names(const TurnRecord& record, const std::string& id) {
  return std::ranges::find(record.agent_messages, id) != record.agent_messages.end();
}

// The turn that ended last, no longer taking late words as such: kept as an earlier turn when
// its messages are named (their words still find it).
void keep_as_earlier(ChatSession& session) {
  if (!session.ended_turn || session.ended_turn->agent_messages.empty()) return;
  session.earlier_turns.push_back(EarlierTurn{
      std::move(*session.ended_turn), session.turns_after_ended, session.stored_after_ended});
  if (session.earlier_turns.size() > kept_earlier_turns) {
    session.earlier_turns.erase(session.earlier_turns.begin(),
                                session.earlier_turns.end() - kept_earlier_turns);
  }
}

// A turn goes to be stored after the earlier turns.
void count_stored_turn(ChatSession& session) {
  for (EarlierTurn& earlier : session.earlier_turns)
    ++earlier.stored_after;
}

bool ends_turn(const ChatUpdate& update) {
  return std::holds_alternative<ChatUpdate::TurnEnded>(update.value) ||
         std::holds_alternative<ChatUpdate::Stopped>(update.value) ||
         std::holds_alternative<ChatUpdate::Failed>(update.value);
}

void deliver_deck_context(ChatSession& session, bool delivered) {
  if (!session.deck_context) return;
  DeckContext& context = *session.deck_context;
  if (!delivered) {
    context.context_sent = false;
    return;
  }
  if (context.context_sent && !context.context_delivered) context.context_delivered = true;
}

ChatUpdate tool_update(ToolLine line) {
  return ChatUpdate{ChatUpdate::Tool{std::move(line)}};
}

// A call's line while it runs, with the title it takes should the turn end first.
ChatUpdate running_update(const ChatToolCall& call) {
  ActivityTexts texts = tool_activity_line(call, std::nullopt);
  return ChatUpdate{
      ChatUpdate::Tool{tool_line(call, ToolLineState::Running, std::move(texts.running), ""),
                       std::move(texts.failed)}};
}

// The text of the compaction's end: none for success.
std::optional<std::string> compaction_end_text(const ChatSession& session,
                                               const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (session.stop_requested) return std::string("Stopped: the conversation is as it was.");
  if (*text == "Nothing to compress yet.") return *text;
  return "The conversation couldn't be compressed: " + *text;
}

// The pump's work on one event stream; the output list and the index of the first update not
// yet merged.
class Pump {
 public:
  Pump(ChatSession& session, const PumpContext& context)
      : session_(session),
        context_(context),
        deck_(context.deck != nullptr ? *context.deck : bridge_deck_host()) {}

  std::vector<ChatUpdate> run() {
    // The held store that opened chats.db by itself is the session's store from now on.
    if (!session_.store && session_.held_store && !session_.held_store->held())
      (void)ensure_chat_store(session_);
    out_ = std::exchange(session_.pending_updates, {});
    std::vector<HarnessEvent> events;
    if (session_.harness) {
      while (std::optional<HarnessEvent> event = session_.harness->events.try_receive()) {
        events.push_back(std::move(*event));
      }
    }
    for (HarnessEvent& event : events) {
      std::visit([&](auto& value) { handle(value); }, event.value);
    }
    poll_jobs();
    if (!context_.finishing) take_store_notices();
    merge();
    return std::move(out_);
  }

 private:
  // What the store's writer found about this chat (a row that couldn't be written).
  void take_store_notices() {
    ChatStore* const store = chat_store_for_writes(session_);
    if (!store) return;
    for (const std::string& line : store->take_log_lines())
      windows::write_addin_log("chat: " + line);
    for (auto& [chat_id, text] : store->take_notices_taken_back()) {
      windows::write_addin_log("chat: saved after all, so no longer: " + text);
      if (chat_id == session_.chat_id)
        append(ChatUpdate{ChatUpdate::Notice{std::move(text), true}});
    }
    for (auto& [chat_id, text] : store->take_notices()) {
      windows::write_addin_log("chat: " + text);
      // A notice of no chat (the file set aside while the history was read) is this one's too.
      if (chat_id.empty() || chat_id == session_.chat_id)
        append(ChatUpdate{ChatUpdate::Notice{std::move(text)}});
    }
  }

  void merge() {
    if (merged_ == out_.size()) return;
    const std::vector<ChatUpdate> batch(out_.begin() + static_cast<std::ptrdiff_t>(merged_),
                                        out_.end());
    merged_ = out_.size();
    merge_chat_updates(session_, batch, context_.now);
  }

  void append(ChatUpdate update) { out_.push_back(std::move(update)); }

  void handle(HarnessEvent::TurnStarted&) {
    session_.tools.touched_shapes.clear();
    merge();
    // A turn without a prepared record (the template check's feedback turn) is still stored.
    TurnRecord record = session_.next_turn ? std::move(*session_.next_turn) : TurnRecord{};
    session_.next_turn.reset();
    if (!session_.waiting_turns.empty()) {
      session_.next_turn = std::move(session_.waiting_turns.front());
      session_.waiting_turns.pop_front();
    }
    record.thinking_since.reset();
    record.started.reset();
    session_.current_turn = std::move(record);
    ++session_.turns_begun;
    if (session_.ended_turn) ++session_.turns_after_ended;
    for (EarlierTurn& earlier : session_.earlier_turns)
      ++earlier.turns_after;
    append(ChatUpdate{ChatUpdate::TurnStarted{}});
  }

  void handle(HarnessEvent::CompactStarted&) {
    append(ChatUpdate{ChatUpdate::CompactionStarted{}});
  }

  void handle(HarnessEvent::Summarized& summarized) {
    if (summarized.done) {
      if (!session_.next_turn) session_.next_turn = TurnRecord{};
      session_.next_turn->turn.summarized = true;
    }
    append(ChatUpdate{ChatUpdate::CompactionFinished{summarized.done}});
  }

  void handle(HarnessEvent::CompactResult& result) {
    std::optional<std::string> message = compaction_end_text(session_, result.text);
    session_.stop_requested = false;
    session_.compressing = false;
    lower(session_.running_turns);
    if (session_.next_turn && session_.next_turn->turn.summarized &&
        !session_.next_turn->turn.message) {
      // The summary marker is a turn of its own, stored so that a reopened chat shows it.
      ShownTurn marker = finish_turn_record(std::move(*session_.next_turn), context_.now);
      session_.next_turn.reset();
      if (session_.ended_turn) ++session_.stored_after_ended;
      if (session_.harness) {
        count_stored_turn(session_);
        (void)send_turn_to_store(session_, std::move(marker));
      }
    }
    append(ChatUpdate{ChatUpdate::Limit{std::move(message)}});
  }

  void handle(HarnessEvent::Withdrawn& withdrawn) {
    append(ChatUpdate{ChatUpdate::Withdrawn{withdrawn.words, withdrawn.reasoning}});
  }

  void handle(HarnessEvent::Words& words) {
    if (session_.current_turn) note_agent_message(*session_.current_turn, words.message);
    append(ChatUpdate{ChatUpdate::Words{std::move(words.text)}});
  }

  // Words the agent wrote for an answer after its end (the next turns may have run by then):
  // they lengthen that answer in the pane and in chats.db, never a later one. The answer is the
  // earlier turn that showed the message they name, else the one that ended last. The loop
  // stores the lengthened turn in order, before the running turn is stored.
  void handle(HarnessEvent::LateWords& late) {
    merge();
    if (!late.message.empty() &&
        !(session_.ended_turn && names(*session_.ended_turn, late.message))) {
      for (auto earlier = session_.earlier_turns.rbegin(); earlier != session_.earlier_turns.rend();
           ++earlier) {
        if (!names(earlier->record, late.message)) continue;
        lengthen(earlier->record, std::move(late.text), earlier->turns_after,
                 earlier->stored_after);
        return;
      }
    }
    if (!session_.ended_turn) {
      windows::write_addin_log(fmt::format(
          "chat: {} bytes of an answer came after its end with no answered turn to take them; "
          "dropped",
          late.text.size()));
      return;
    }
    note_agent_message(*session_.ended_turn, late.message);
    lengthen(*session_.ended_turn, std::move(late.text), session_.turns_after_ended,
             session_.stored_after_ended);
  }

  // `record`, an answered turn, lengthened by late words: shown past the `turns_after` turns
  // begun after it, stored again past the `stored_after` turns stored after it.
  void lengthen(TurnRecord& record, std::string text, std::uint32_t turns_after,
                std::uint32_t stored_after) {
    apply_chat_update(record, ChatUpdate{ChatUpdate::Words{text}}, context_.now);
    ShownTurn turn = finish_turn_record(record, context_.now);
    if (ChatStore* const store = chat_store_for_writes(session_)) {
      store->post_write([chat_id = session_.chat_id, text](ChatStore& on) {
        ShownTurn piece;
        piece.answer.emplace_back(Shown::Words{text});
        (void)index_turn_text(on, chat_id, piece);
      });
    }
    append(ChatUpdate{ChatUpdate::LateWords{std::move(text), turns_after}});
    if (!session_.harness) return;
    if (ChatStore* const store = chat_store_for_writes(session_))
      store->expect_turn(session_.chat_id);
    // The same road as the chat's turns: behind those still held (its own among them).
    (void)send_amend_to_store(session_, std::move(turn), stored_after);
  }

  void handle(HarnessEvent::Thinking& thinking) {
    if (session_.current_turn) note_agent_message(*session_.current_turn, thinking.message);
    append(ChatUpdate{ChatUpdate::Reasoning{std::move(thinking.text)}});
  }

  void handle(HarnessEvent::ToolCall& call) {
    if (session_.stop_requested) {
      (void)std::move(call.reply)
          .send(ToolReply(std::unexpected(std::string(stopped_by_user_text))));
      return;
    }
    forget_slide_picture_for(session_.tools, call.name);
    ChatToolCall record = tool_call_record(session_, call.name, call.arguments, deck_);
    append(running_update(record));
    if (is_long_tool(call.name)) {
      // The call works on a thread of its own; its outcome is taken up by `poll_jobs`.
      auto running = chat_tool_call_step(session_.tools, call.name, call.arguments, deck_);
      if (running) {
        session_.pending_jobs.push_back(
            PendingToolJob{std::move(record), std::move(*running), std::move(call.reply)});
        return;
      }
      finish_call(record, std::unexpected(std::move(running.error())), std::move(call.reply));
      return;
    }
    finish_call(record, run_tool_call(session_.tools, call.name, call.arguments, deck_),
                std::move(call.reply));
  }

  void finish_call(const ChatToolCall& record, ToolReply given,
                   async::OneshotSender<ToolReply> sender) {
    ToolReply reply = bounded_tool_reply(std::move(given));
    log_tool_call(record.name, record.args, reply);
    append(tool_update(tool_result_summary(record, reply)));
    (void)std::move(sender).send(std::move(reply));
  }

  void handle(HarnessEvent::ToolLine& line) {
    std::optional<ChatToolCall> record;
    if (line.state != ToolLineState::Running) {
      if (auto found = session_.stream_calls.find(line.call_id);
          found != session_.stream_calls.end()) {
        record = std::move(found->second);
        session_.stream_calls.erase(found);
      }
    }
    if (!record) {
      record =
          new_chat_tool_call(++session_.tool_line_counter, line.kind, line.input, std::nullopt);
    }
    if (line.state == ToolLineState::Running) {
      append(running_update(*record));
      session_.stream_calls.insert_or_assign(line.call_id, std::move(*record));
      return;
    }
    const ToolReply reply = line.state == ToolLineState::Failed
                                ? ToolReply(std::unexpected(line.output))
                                : text_tool_result(line.output);
    log_tool_call(record->name, record->args, reply);
    append(tool_update(tool_result_summary(*record, reply)));
  }

  void handle(HarnessEvent::Done&) {
    end_running_calls();
    session_.stop_requested = false;
    lower(session_.running_turns);
    deliver_deck_context(session_, true);
    append(ChatUpdate{ChatUpdate::TurnEnded{}});
    merge();
    check_changed_shapes();
  }

  void handle(HarnessEvent::Stopped& stopped) {
    end_running_calls();
    session_.stop_requested = false;
    lower(session_.running_turns);
    deliver_deck_context(session_, true);
    session_.tools.touched_shapes.clear();
    lower(session_.feedback_pending);
    append(ChatUpdate{ChatUpdate::Stopped{stopped.before_prompt}});
  }

  void handle(HarnessEvent::Failed& failed) {
    // The agent is gone or gave up: a call still running has nobody to answer.
    end_running_calls();
    session_.stop_requested = false;
    lower(session_.running_turns);
    windows::write_addin_log(
        fmt::format("chat failed: {}{}", failed.text, failed.kept ? " (what it did is kept)" : ""));
    deliver_deck_context(session_, failed.kept);
    lower(session_.feedback_pending);
    append(ChatUpdate{failure_update(failed.text, failed.steps_limit, failed.kept)});
  }

  void handle(HarnessEvent::Log& log) { windows::write_addin_log("chat: " + log.text); }

  void handle(HarnessEvent::AnswerRest& rest) { session_.answer_rest_coming = rest.coming; }

  void handle(HarnessEvent::Notice& notice) {
    append(
        ChatUpdate{ChatUpdate::Notice{std::move(notice.text), notice.taken_back, notice.passing}});
  }

  // Each tool line still running ends "Failed" under its own title: the add-in's long calls are
  // let go (their answer would reach no agent) and the agent's own calls are closed.
  void end_running_calls() {
    for (PendingToolJob& job : std::exchange(session_.pending_jobs, {})) {
      const ToolReply reply = std::unexpected(std::string(harness::ended_answer_text));
      append(tool_update(tool_result_summary(job.call, reply)));
      (void)std::move(job.reply).send(reply);
    }
    for (auto& [id, call] : std::exchange(session_.stream_calls, {})) {
      append(tool_update(tool_line(call, ToolLineState::Failed,
                                   tool_activity_line(call, std::nullopt).failed, "")));
    }
  }

  void poll_jobs() {
    std::vector<PendingToolJob> running;
    for (PendingToolJob& job : session_.pending_jobs) {
      std::optional<PythonOutcome> outcome = job.running.outcome.try_receive();
      if (!outcome && !job.running.outcome.finished()) {
        running.push_back(std::move(job));
        continue;
      }
      ToolReply reply =
          outcome ? apply_python_result(session_.tools, job.running.request, job.running.deck,
                                        std::move(*outcome), deck_)
                  : ToolReply(std::unexpected(std::string("the slide code runner stopped")));
      finish_call(job.call, std::move(reply), std::move(job.reply));
    }
    session_.pending_jobs = std::move(running);
  }

  // Checks the shapes the turn changed against the template and sends the agent one feedback
  // message about what the check found in them.
  void check_changed_shapes() {
    const auto changed = std::exchange(session_.tools.touched_shapes, {});
    if (session_.feedback_pending > 0) {
      // The turn that ended answered the feedback; what it changed is not checked again.
      --session_.feedback_pending;
      return;
    }
    if (changed.empty()) return;
    std::set<std::int32_t> slides;
    for (const auto& [slide, shape] : changed)
      slides.insert(slide);
    const DeckFacts& facts = context_.facts ? context_.facts : default_facts_;
    json::Value kept = json::Value::array();
    for (const std::int32_t slide : slides) {
      auto findings = facts(slide);
      if (!findings) {
        windows::write_addin_log(
            fmt::format("chat: the check of slide {} failed: {}", slide, findings.error()));
        continue;
      }
      for (const CheckFinding& finding : *findings) {
        const bool changed_shape = std::ranges::any_of(changed, [&](const auto& pair) {
          return pair.first == slide && pair.second == static_cast<std::int32_t>(finding.shape_id);
        });
        if (changed_shape) kept.push_back(finding_json(finding, true, slide));
      }
    }
    windows::write_addin_log(
        fmt::format("chat: checked the agent's edits, {} findings", kept.size()));
    if (!session_.harness || kept.empty()) return;
    session_.feedback_pending = 1;
    ++session_.running_turns;
    send_followup_message(session_, template_feedback_text(kept));
  }

  ChatSession& session_;
  const PumpContext& context_;
  const windows::DeckHost& deck_;
  DeckFacts default_facts_ = active_deck_facts;
  std::vector<ChatUpdate> out_;
  std::size_t merged_ = 0;
};

}  // namespace

std::expected<std::vector<CheckFinding>, std::string> active_deck_facts(std::int32_t slide_id) {
  auto application = windows::current_application();
  if (!application) return std::unexpected(std::move(application.error()));
  auto presentation = windows::dispatch_get_object(application->get(), "ActivePresentation");
  if (!presentation)
    return std::unexpected(windows::powerpoint_error(std::move(presentation.error())));
  auto checked = windows::check_slide_template(presentation->get(), true,
                                               static_cast<std::uint32_t>(slide_id));
  if (!checked) {
    if (checked.error().unreadable) {
      return std::unexpected(std::string("this presentation couldn't be read for the check"));
    }
    return std::unexpected(windows::powerpoint_error(std::move(checked.error().call)));
  }
  return std::move(checked->findings);
}

std::vector<ChatUpdate> pump_chat_session(ChatSession& session, const PumpContext& context) {
  if (!session.finishing_chats.empty() && !context.finishing) {
    // Whatever the step hands this chat (its notice taken back) comes first.
    (void)advance_finishing_chats(session);
  }
  return Pump(session, context).run();
}

void merge_chat_updates(ChatSession& session, const std::vector<ChatUpdate>& batch,
                        SteadyTime now) {
  if (!session.current_turn) return;
  for (const ChatUpdate& update : batch)
    apply_chat_update(*session.current_turn, update, now);
  if (std::ranges::none_of(batch, ends_turn)) return;
  stop_thinking(*session.current_turn, now);
  const bool answered = std::ranges::any_of(batch, [](const ChatUpdate& update) {
    return std::holds_alternative<ChatUpdate::TurnEnded>(update.value);
  });
  // A message stopped before its prompt was written never reached the agent: the answer before
  // it goes on taking the words the agent writes for it, and stays where it is stored.
  const bool before_prompt = std::ranges::any_of(batch, [](const ChatUpdate& update) {
    const auto* stopped = std::get_if<ChatUpdate::Stopped>(&update.value);
    return stopped != nullptr && stopped->before_prompt;
  });
  if (answered) {
    keep_as_earlier(session);
    session.ended_turn = *session.current_turn;
    session.turns_after_ended = 0;
    session.stored_after_ended = 0;
  } else if (before_prompt && session.ended_turn) {
    ++session.stored_after_ended;
  } else {
    keep_as_earlier(session);
    session.ended_turn.reset();
    session.turns_after_ended = 0;
    session.stored_after_ended = 0;
  }
  ShownTurn turn = finish_turn_record(std::move(*session.current_turn), now);
  session.current_turn.reset();
  ChatStore* const store = chat_store_for_writes(session);
  if (store) {
    // Off the UI thread: another program may hold chats.db locked.
    store->post_write([chat_id = session.chat_id, indexed = turn](ChatStore& on) {
      (void)index_turn_text(on, chat_id, indexed);
    });
  }
  if (!session.harness) return;
  if (store) store->expect_turn(session.chat_id);
  count_stored_turn(session);
  (void)send_turn_to_store(session, std::move(turn));
}

namespace {

// Cuts the bytes at the end of `text` that begin a UTF-8 character without ending it.
void drop_open_sequence(std::string& text) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, text.size()); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t length = (c & 0xE0) == 0xC0   ? 2
                               : (c & 0xF0) == 0xE0 ? 3
                               : (c & 0xF8) == 0xF0 ? 4
                                                    : 1;
    if (length > back) text.erase(text.size() - back);
    return;
  }
}

void withdraw_streamed(TurnRecord& record, const ChatUpdate::Withdrawn& withdrawn) {
  std::vector<Shown>& answer = record.turn.answer;
  std::size_t words = withdrawn.words;
  std::size_t reasoning = withdrawn.reasoning;
  // From the end back over the streamed words and reasoning; anything else ends the search.
  while (!answer.empty() && (words > 0 || reasoning > 0)) {
    std::string* text = nullptr;
    std::size_t* left = nullptr;
    if (auto* said = std::get_if<Shown::Words>(&answer.back().value)) {
      text = &said->text;
      left = &words;
    } else if (auto* thought = std::get_if<Shown::Thinking>(&answer.back().value)) {
      text = &thought->text;
      left = &reasoning;
    } else {
      break;
    }
    if (*left == 0) break;
    const std::size_t cut = std::min(*left, text->size());
    text->resize(text->size() - cut);
    *left -= cut;
    // Never half a character: a cut inside one takes the rest of it too.
    drop_open_sequence(*text);
    if (!is_blank(*text)) break;
    if (std::holds_alternative<Shown::Thinking>(answer.back().value)) record.thinking_since.reset();
    answer.pop_back();
  }
}

}  // namespace

void apply_chat_update(TurnRecord& record, const ChatUpdate& update, SteadyTime now) {
  // A notice about the chat's storage is no part of the turn, nor are words of the turn before.
  if (std::holds_alternative<ChatUpdate::Notice>(update.value) ||
      std::holds_alternative<ChatUpdate::LateWords>(update.value))
    return;
  std::vector<Shown>& answer = record.turn.answer;
  if (const auto* withdrawn = std::get_if<ChatUpdate::Withdrawn>(&update.value)) {
    withdraw_streamed(record, *withdrawn);
    return;
  }
  if (const auto* reasoning = std::get_if<ChatUpdate::Reasoning>(&update.value)) {
    auto* last = answer.empty() ? nullptr : std::get_if<Shown::Thinking>(&answer.back().value);
    if (last != nullptr && record.thinking_since) {
      last->text += reasoning->text;
      return;
    }
    if (is_blank(reasoning->text)) return;
    record.thinking_since = answer.empty() && record.started ? *record.started : now;
    answer.push_back(Shown{Shown::Thinking{reasoning->text, 0}});
    return;
  }
  stop_thinking(record, now);
  std::visit(
      [&](const auto& value) {
        using U = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<U, ChatUpdate::TurnStarted>) {
          record.started = now;
        } else if constexpr (std::is_same_v<U, ChatUpdate::Words>) {
          auto* last = answer.empty() ? nullptr : std::get_if<Shown::Words>(&answer.back().value);
          if (last != nullptr) {
            last->text += value.text;
          } else if (!is_blank(value.text)) {
            answer.push_back(Shown{Shown::Words{value.text}});
          }
        } else if constexpr (std::is_same_v<U, ChatUpdate::Tool>) {
          if (value.line.state == ToolLineState::Running && !value.failed_title.empty()) {
            record.failed_titles.insert_or_assign(value.line.id, value.failed_title);
          } else if (value.line.state != ToolLineState::Running) {
            record.failed_titles.erase(value.line.id);
          }
          for (auto item = answer.rbegin(); item != answer.rend(); ++item) {
            auto* line = std::get_if<ToolLine>(&item->value);
            if (line != nullptr && line->id == value.line.id) {
              *line = value.line;
              return;
            }
          }
          answer.push_back(Shown{value.line});
        } else if constexpr (std::is_same_v<U, ChatUpdate::Stopped>) {
          answer.push_back(Shown{Shown::Stopped{}});
        } else if constexpr (std::is_same_v<U, ChatUpdate::Failed>) {
          if (value.special) {
            answer.emplace_back(Shown::Limit{value.text});
          } else {
            // The reason is kept under the title, so that a reopened chat shows both.
            answer.emplace_back(
                Shown::Error{value.detail.empty() ? value.text : value.text + "\n" + value.detail});
          }
        }
      },
      update.value);
}

ShownTurn finish_turn_record(TurnRecord record, SteadyTime now) {
  stop_thinking(record, now);
  for (Shown& item : record.turn.answer) {
    if (auto* words = std::get_if<Shown::Words>(&item.value)) {
      const std::size_t end = words->text.find_last_not_of(" \t\n\r\f\v");
      words->text.resize(end == std::string::npos ? 0 : end + 1);
    } else if (auto* line = std::get_if<ToolLine>(&item.value)) {
      // A line the turn's end left running never keeps its running title.
      if (line->state != ToolLineState::Running) continue;
      line->state = ToolLineState::Failed;
      if (auto failed = record.failed_titles.find(line->id); failed != record.failed_titles.end())
        line->title = failed->second;
    }
  }
  return std::move(record.turn);
}

std::string tool_call_log_line(std::string_view name, const json::Value& arguments,
                               const ToolReply& reply) {
  const std::string args = json::write(arguments);
  if (!reply) return fmt::format("chat tool {} {}: {}", name, args, reply.error());
  std::size_t chars = 0;
  bool picture = false;
  for (const ContentItem& item : *reply) {
    if (const auto* text = std::get_if<TextItem>(&item)) {
      chars += text->text.size();
    } else {
      picture = true;
    }
  }
  return fmt::format("chat tool {} {}: {} chars{}", name, args, chars,
                     picture ? " and a picture" : "");
}

void log_tool_call(std::string_view name, const json::Value& arguments, const ToolReply& reply) {
  windows::write_addin_log(tool_call_log_line(name, arguments, reply));
}

ToolReply text_tool_result(std::string text) {
  return std::vector<ContentItem>{TextItem{std::move(text)}};
}

ChatUpdate::Failed failure_update(std::string_view text, bool steps_limit, bool kept) {
  (void)kept;  // the chat view's notice looks the same either way
  ChatUpdate::Failed failed;
  failed.special = steps_limit;
  if (steps_limit) {
    failed.text = std::string(steps_limit_title);
    failed.action = 1;
    return failed;
  }
  constexpr std::array<std::string_view, 5> harness_names = {"Claude", "Codex", "GitHub Copilot",
                                                             "OpenCode", "OpenRouter"};
  const bool named = std::ranges::any_of(
      harness_names, [&](std::string_view prefix) { return text.starts_with(prefix); });
  // The sign-in refusal is the built-in agent's own notice whichever harness table is installed.
  const bool own = text.starts_with(sign_in_title) ||
                   text.starts_with(harness::local_fault_title) ||
                   account::harness_of(0).owns_text(text);
  if (named || own) {
    const std::size_t line_break = text.find('\n');
    failed.text = std::string(text.substr(0, line_break));
    if (line_break != std::string_view::npos) {
      failed.detail = std::string(trim_white(text.substr(line_break + 1)));
    }
  } else {
    failed.text = std::string(provider_error_title);
    failed.detail = std::string(text);
  }
  failed.action = failed.text == sign_in_title ? 2 : 0;
  return failed;
}

std::string template_feedback_text(const json::Value& findings) {
  return fmt::format(
      "[From Corvella, not from the user: the template check found this in the shapes you "
      "changed: {}. Fix what goes against the template, or tell the user in a sentence why it "
      "stays.]",
      json::write(findings));
}

}  // namespace corvella::agent
