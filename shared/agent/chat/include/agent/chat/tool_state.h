// What the tool calls of a chat share on the UI thread, and the cell that holds it.
//
// `ToolState` is borrowed by one user at a time: the chat code while it handles a chat's work,
// or the add-in's `Tool` member for one call. A borrow that finds the cell taken is refused at
// once, never waited for:
//
//   auto chat = borrow_chat_state();
//   if (!chat) return "Still busy, try again.";
//   run_tool_call_entry(chat->tools(), "get_selection", json::Value::object(), deck);
//
// Slide references resolve against the active presentation through the deck host, following
// the slides a python run replaced (`slide_aliases`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/tools/arguments.h"
#include "deck_host/deck_host.h"

namespace corvella::agent {

// The deck's template model as the deck host reads it: none when it can't be read.
using DeckTemplate = std::optional<std::shared_ptr<const windows::TemplateIndex>>;

struct ToolState {
  // The chat's workspace folder, where the file tools and python work; none outside a chat.
  std::optional<std::filesystem::path> workspace;
  // (slide id, shape id) of every shape the changing tools made, moved or edited, in order; the
  // chat turn takes them out to check them against the template.
  std::vector<std::pair<std::int32_t, std::int32_t>> touched_shapes;
  // Set by the chat code; unset, each call that needs the template reads it anew.
  std::optional<DeckTemplate> cached_template;
  // (the deck's FullName, an old slide id) -> the id of the slide that replaced it.
  std::map<std::pair<std::string, std::int32_t>, std::int32_t> slide_aliases;
};

// The UI thread's chat session state: the tools' state and the count of the tool calls the
// chat's agent made, which numbers their lines.
struct ChatState {
  ToolState tools;
  std::uint32_t tool_line_counter = 0;
};

// The borrow of this thread's chat state, given back when it ends.
class ChatStateBorrow {
 public:
  explicit ChatStateBorrow(ChatState& state);
  ~ChatStateBorrow();
  ChatStateBorrow(ChatStateBorrow&& other) noexcept;
  ChatStateBorrow(const ChatStateBorrow&) = delete;
  ChatStateBorrow& operator=(const ChatStateBorrow&) = delete;
  ChatStateBorrow& operator=(ChatStateBorrow&&) = delete;

  ChatState& state() const { return *state_; }
  ToolState& tools() const { return state_->tools; }

 private:
  ChatState* state_;
};

// This thread's chat state, made on first use; none while another borrow of it is alive.
std::optional<ChatStateBorrow> borrow_chat_state();

// The text of a refused borrow.
inline constexpr std::string_view still_busy_text = "Still busy, try again.";

// The slide id an old id stands for in the active deck: replacements followed from the first to
// the newest, at most as many steps as there are aliases; the id itself without a deck or
// aliases.
std::int32_t follow_slide_aliases(const ToolState& state, std::int32_t slide_id,
                                  const windows::DeckHost& deck);

// The id of the slide a reference names: a position through `slide_at_index`, an id through
// its aliases (not checked against the deck), the current slide through `current_slide_index`
// and then `slide_at_index`. The deck host's errors pass through unchanged.
windows::DeckResult<std::int32_t> resolve_slide_ref(const ToolState& state, const SlideRef& ref,
                                                    const windows::DeckHost& deck);

// The deck template a call uses: the cached one when set, else the deck's, read now.
DeckTemplate call_template(const ToolState& state, const windows::DeckHost& deck);

}  // namespace corvella::agent
