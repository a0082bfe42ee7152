// The session's updates path: flushing the agent's streamed text, and its notices.
#include "gantry/acp/session/output.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gantry/core/telemetry/secrets.h"
#include "gantry/ecs/restore/restore.h"

namespace gantry_acp::session::output {

namespace agent = gantry_ecs::agent;
namespace serve = gantry_core::serve;

void Out::flush() {
  const std::optional<ecs::Entity> main = agent();
  const ecs::Messages<gantry_ecs::turn::StreamDelta>& buffer = *deltas;

  // One chunk per run of one kind, cut into pieces as its text is read: a frame's text (a single
  // provider delta among them) may pass the line cap, and is not gathered whole first.
  std::optional<serve::BlockKind> kind;
  bool cutting = false;  // the cutter holds the run's text since its last long piece
  ChunkCutter cutter([&](std::string piece) {
    session->send_update(*kind == serve::BlockKind::text ? agent_message_chunk(std::move(piece))
                                                         : agent_thought_chunk(std::move(piece)));
  });
  // Pieces the buffer has dropped already are skipped; the position moves past them anyway.
  const std::uint64_t end = buffer.next_sequence();
  for (const auto& delta : buffer.since(read->count)) {
    if (delta.agent != main) continue;
    if (!calls.contains(delta.call)) continue;
    const auto* piece = std::get_if<serve::StreamItem::BlockDelta>(&delta.element.value);
    if (!piece) continue;
    if (piece->kind != serve::BlockKind::text && piece->kind != serve::BlockKind::reasoning) {
      continue;
    }
    if (kind != piece->kind) {
      if (kind && cutting) cutter.finish();
      kind = piece->kind;
      cutting = false;
    }
    // A long piece left in its item's text goes out in updates made from that text as they
    // are written; what was cut before it goes first.
    if (piece->source.holds_piece()) {
      if (cutting) cutter.finish();
      cutting = false;
      session->send_message_chunks(piece->source);
      continue;
    }
    cutter.add(piece->text);
    cutting = true;
  }
  if (read->count < end) read->count = end;
  if (kind && cutting) cutter.finish();
}

void Out::send(protocol::SessionUpdate update) {
  flush();
  session->send_update(std::move(update));
}

void stream(Out out) {
  out.flush();
}

void written_before_exit(Out out) {
  out.flush();
  if (const auto& connection = (*std::as_const(out.session)).connection) {
    (void)connection->wait_written(exit_write_limit);
  }
}

bool restore_word(std::string_view text) {
  constexpr std::string_view format = gantry_ecs::restore::problem_notice;
  return text.starts_with(format.substr(0, format.find("{}")));
}

void release_unsaved_marks(ecs::Opt<ecs::Res<gantry_ecs::session_log::UnsavedMarks>> marks,
                           ecs::Res<Session> session, ecs::Commands commands) {
  if (!marks) return;
  if (!session->restore_told || !session->is_open() || !session->held_texts.empty()) return;
  gantry_ecs::session_log::remove_unsaved_marks(marks->paths);
  commands.remove_resource<gantry_ecs::session_log::UnsavedMarks>();
}

bool stale_refusal(std::string_view text, const gantry_ecs::model::ModelChoice* current) {
  constexpr std::string_view refusal = "Cannot use ";
  if (!current || !text.starts_with(refusal)) return false;
  const std::string_view named = text.substr(refusal.size());
  return !(named.starts_with(current->reference) &&
           named.substr(current->reference.size()).starts_with(": "));
}

void notices(ecs::MessageReader<agent::Notice> notices,
             ecs::MessageReader<gantry_ecs::inbox::Recalled> recalled,
             ecs::Query<ecs::Opt<const gantry_ecs::model::ModelChoice&>,
                        ecs::Opt<const gantry_ecs::model::ModelAfterTurn&>>
                 choices,
             Out out) {
  const std::optional<ecs::Entity> main = out.agent();
  std::optional<gantry_ecs::model::ModelChoice> current;
  if (main) {
    if (auto row = choices.get(*main)) {
      const auto& [choice, after] = *row;
      if (after) {
        current = gantry_ecs::model::ModelChoice{after->reference};
      } else if (choice) {
        current = *choice;
      }
    }
  }

  struct Kept {
    std::string text;
    agent::NoticeLevel level;
    bool drops_streamed = false;
  };
  std::vector<Kept> kept;
  for (const agent::Notice& notice : notices.read()) {
    if (notice.agent && notice.agent != main) continue;
    if (stale_refusal(notice.text, current ? &*current : nullptr)) continue;
    if (restore_word(notice.text)) out.session->restore_told = true;
    kept.push_back({notice.text, notice.level, notice.drops_streamed});
  }
  const Session& session = *out.session;
  // A message taken back because the editor cancelled needs no word.
  const bool cancelled_prompt = session.running_prompt && session.cancelled;
  for (const gantry_ecs::inbox::Recalled& message : recalled.read()) {
    if (!main || message.agent != *main || cancelled_prompt) continue;
    if (!message.reason.empty()) {
      kept.push_back({message.reason, agent::NoticeLevel::Error});
      continue;
    }
    const std::string said =
        gantry_core::telemetry::mask_secrets_in_text(message.text).value_or(message.text);
    kept.push_back({std::string(recalled_text) + " It said: " + said, agent::NoticeLevel::Error});
  }
  if (kept.empty()) return;

  out.flush();
  for (Kept& item : kept) {
    if (item.drops_streamed) {
      out.session->fence_retry_text(std::move(item.text), item.level);
    } else {
      out.session->fence_text(std::move(item.text), item.level);
    }
  }
}

}  // namespace gantry_acp::session::output
