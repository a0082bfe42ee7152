// Streaming: each pass empties the feeds of the running model calls into the world.
#include "gantry/ecs/turn/stream.h"

#include <utility>

namespace gantry_ecs::turn {

namespace serve = gantry_core::serve;

namespace {

// The fragment of an answer or reasoning piece; other elements leave the partial text alone.
const serve::StreamItem::BlockDelta* text_piece(const serve::StreamItem& element) {
  const auto* piece = std::get_if<serve::StreamItem::BlockDelta>(&element.value);
  if (!piece || piece->kind == serve::BlockKind::tool_call) return nullptr;
  return piece;
}

}  // namespace

void stream_partials(StreamingCalls calls, ecs::MessageWriter<StreamDelta> deltas,
                     ecs::Commands commands) {
  for (auto [call, feed, partial, timing, for_agent, call_of, is_turn_call] : calls) {
    // Reading the channel is no change of the feed: views react to the partial text.
    Feed& channel = feed.bypass_change_detection();
    if (channel.waiting) channel.waiting->store(false);
    std::optional<StreamTiming> local;
    bool first_queued = false;
    const std::optional<ecs::Entity> agent =
        for_agent ? std::optional<ecs::Entity>(for_agent->agent) : std::nullopt;

    while (true) {
      auto received = channel.receiver.try_recv();
      if (!received) break;  // nothing ready, or the task has gone
      effects::FeedItem entry = std::move(*received);
      const auto at = entry.at;

      if (timing) {
        timing->last = at;
        ++timing->count;
      } else if (!local) {
        local = StreamTiming{at, at, 1};
      } else {
        local->last = at;
        ++local->count;
      }
      if (!entry.item) continue;

      // The first item of the run says when the turn first streamed; later ones could not.
      if (call_of && is_turn_call && !first_queued) {
        first_queued = true;
        const ecs::Entity turn = call_of->turn;
        commands.queue([turn, at](ecs::World& world) {
          if (!world.contains(turn) || world.has<FirstStreamed>(turn)) return;
          world.insert(turn, FirstStreamed{at});
        });
      }
      if (const auto* piece = text_piece(*entry.item); piece && partial) {
        agent::Partial& grown = *partial;  // marks it changed, an empty piece included
        if (piece->kind == serve::BlockKind::text) {
          grown.text.append(piece->text, piece->source);
        } else {
          grown.reasoning += piece->text;
        }
      }
      deltas.write(StreamDelta{std::move(*entry.item), call, agent});
    }

    if (local) commands.entity(call).try_insert(std::move(*local));
  }
}

}  // namespace gantry_ecs::turn
