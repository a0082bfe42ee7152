/*
 * Keeps one ChatSession per thread and lends it out to one borrower at a time. borrow_chat_state
 * creates the session on first use, and the returned ChatStateBorrow holds the borrowed flag until
 * it is destroyed. The remaining functions translate slide references and templates through the
 * ToolState passed to them and the deck host.
 */
#include "agent/chat/tool_state.h"

#include <utility>

namespace corvella::agent {
namespace {

struct ChatStateCell {
  std::unique_ptr<ChatSession> state;
  bool borrowed = false;
};

ChatStateCell& chat_state_cell() {
  thread_local ChatStateCell cell;
  return cell;
}

}  // namespace

ChatStateBorrow::ChatStateBorrow(ChatSession& state) : state_(&state) {
  chat_state_cell().borrowed = true;
}

// A moved-from borrow has a null state_ and must not clear the flag, which now belongs to the new
// owner.
ChatStateBorrow::~ChatStateBorrow() {
  if (state_ != nullptr) chat_state_cell().borrowed = false;
}

ChatStateBorrow::ChatStateBorrow(ChatStateBorrow&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

std::optional<ChatStateBorrow> borrow_chat_state() {
  ChatStateCell& cell = chat_state_cell();
  // A nested borrow on the same thread gets nullopt instead of a second reference to the session.
  if (cell.borrowed) return std::nullopt;
  if (!cell.state) cell.state = std::make_unique<ChatSession>();
  return std::optional<ChatStateBorrow>(std::in_place, *cell.state);
}

std::int32_t follow_slide_aliases(const ToolState& state, std::int32_t slide_id,
                                  const windows::DeckHost& deck) {
  if (state.slide_aliases.empty()) return slide_id;
  const std::optional<windows::DeckIdentity> identity = deck.deck_identity();
  if (!identity) return slide_id;
  std::int32_t current = slide_id;
  // With aliases 5 to 9 and 9 to 12, id 5 resolves to 12. Bounding the steps by the number of
  // aliases ends a cycle.
  for (std::size_t step = 0; step < state.slide_aliases.size(); ++step) {
    const auto found = state.slide_aliases.find({identity->full_name, current});
    if (found == state.slide_aliases.end() || found->second == current) break;
    current = found->second;
  }
  return current;
}

windows::DeckResult<std::int32_t> resolve_slide_ref(const ToolState& state, const SlideRef& ref,
                                                    const windows::DeckHost& deck) {
  switch (ref.kind) {
    case SlideRef::Kind::number:
      return deck.slide_at_index(ref.value);
    case SlideRef::Kind::id:
      return follow_slide_aliases(state, ref.value, deck);
    case SlideRef::Kind::current:
      break;
  }
  auto shown = deck.current_slide_index();
  if (!shown) return std::unexpected(std::move(shown.error()));
  return deck.slide_at_index(*shown);
}

std::optional<templates::SharedTemplateIndex> call_template(const ToolState& state,
                                                            const windows::DeckHost& deck) {
  if (state.cached_template) return *state.cached_template;
  return deck.current_deck_template();
}

}  // namespace corvella::agent
